// Linear least squares: exact recovery of synthetic constants, a fit by hand, rank deficiency, refusals.
#include "qir/cryst/least_squares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "qir/cryst/bragg.h"
#include "qir/cryst/crystal_system.h"
#include "qir/cryst/error.h"

namespace qir::cryst {
namespace {

// The lines of a cell in its system's constraints plus a zero-shift column (dQ per degree two-theta at
// the line), as the robust search refines them: the constants and the zero come back exactly.
TEST(LeastSquares, RecoversConstantsAndZeroShiftOfSyntheticLines) {
  struct Case {
    CrystalSystem s;
    UnitCell cell;
  };
  const Case cases[] = {
      {CrystalSystem::Cubic, UnitCell(5.64, 5.64, 5.64, 90, 90, 90)},
      {CrystalSystem::Tetragonal, UnitCell(4.59, 4.59, 2.96, 90, 90, 90)},
      {CrystalSystem::Hexagonal, UnitCell(3.25, 3.25, 5.21, 90, 90, 120)},
      {CrystalSystem::Orthorhombic, UnitCell(8.48, 5.40, 6.96, 90, 90, 90)},
      {CrystalSystem::Monoclinic, UnitCell(5.15, 5.21, 5.31, 90, 99.2, 90)},
      {CrystalSystem::Triclinic, UnitCell(5.0, 6.0, 7.0, 80, 85, 95)},
  };
  const int hkl[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1},  {0, 1, 1},  {1, -1, 0},
                        {1, 0, -1}, {0, 1, -1}, {1, 1, 1}, {2, 0, 0}, {1, -1, 2}, {2, 1, -3}, {3, 1, 2}};
  const double wl = 1.0, zero = 0.043;  // a wavelength that reaches every line of the list
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(name(c.s)));
    const Reciprocal q = c.cell.reciprocal();
    const Parameters p = symmetric_start(c.s, q);
    const std::size_t np = static_cast<std::size_t>(free_constants(c.s));
    LeastSquares ls(std::size(hkl), np + 1);
    for (std::size_t i = 0; i < std::size(hkl); ++i) {
      const auto& r = hkl[i];
      const double Q = q_of(q, r[0], r[1], r[2]);
      const double th = two_theta_of_q(Q, wl) * M_PI / 360;
      const double dq = 4e4 * std::sin(2 * th) / (wl * wl) * M_PI / 360;
      ASSERT_TRUE(std::isfinite(dq));
      const Parameters g = design_row(c.s, r[0], r[1], r[2]);
      std::vector<double> row(g.begin(), g.begin() + static_cast<long>(np));
      row.push_back(dq);
      ls.set_row(i, row, Q + dq * zero);
    }
    const Fit f = ls.solve();
    ASSERT_TRUE(f.full_rank());
    EXPECT_EQ(f.rank, np + 1);
    for (std::size_t j = 0; j < np; ++j) EXPECT_NEAR(f.parameters[j], p[j], 1e-9 * std::fabs(p[0]));
    EXPECT_NEAR(f.parameters[np], zero, 1e-9);
    EXPECT_NEAR(f.chisq, 0, 1e-12);
  }
}

TEST(LeastSquares, FitByHandWithItsStandardError) {
  // y = p x through (1, 1), (2, 2), (3, 4): p = sum xy / sum x^2 = 17/14, chisq = sum y^2 - p sum xy = 5/14,
  // var(p) = chisq / (3 - 1) / sum x^2 = 5/392
  LeastSquares ls(3, 1);
  const double x[] = {1, 2, 3}, y[] = {1, 2, 4};
  for (std::size_t i = 0; i < 3; ++i) {
    ls.set(i, 0, x[i]);
    ls.set_observation(i, y[i]);
  }
  const Fit f = ls.solve();
  ASSERT_TRUE(f.full_rank());
  EXPECT_NEAR(f.parameters[0], 17.0 / 14, 1e-12);
  EXPECT_NEAR(f.chisq, 5.0 / 14, 1e-12);
  EXPECT_NEAR(f.covariance[0], 5.0 / 392, 1e-12);
  EXPECT_NEAR(f.sigma(0), std::sqrt(5.0 / 392), 1e-12);
}

TEST(LeastSquares, RankDeficientFitIsSolvedButNotFullRank) {
  // two equal columns: y = 2x is met by p1 + p2 = 2, the least-norm answer is (1, 1)
  LeastSquares ls(4, 2);
  for (std::size_t i = 0; i < 4; ++i) {
    const double x = double(i) + 1;
    const double row[] = {x, x};
    ls.set_row(i, row, 2 * x);
  }
  const Fit f = ls.solve();
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.rank, 1u);
  EXPECT_FALSE(f.full_rank());
  EXPECT_NEAR(f.parameters[0], 1, 1e-12);
  EXPECT_NEAR(f.parameters[1], 1, 1e-12);
}

TEST(LeastSquares, ProblemsItCannotSolveAreRefused) {
  EXPECT_THROW(LeastSquares(0, 3), Error);
  EXPECT_THROW(LeastSquares(3, 0), Error);
  LeastSquares few(2, 3);  // fewer rows than columns
  EXPECT_FALSE(few.solve().ok);
  EXPECT_THROW(few.set(2, 0, 1.0), Error);
  EXPECT_THROW(few.set(0, 3, 1.0), Error);
  EXPECT_THROW(few.set_observation(2, 1.0), Error);
  LeastSquares nan(3, 1);
  for (std::size_t i = 0; i < 3; ++i) nan.set(i, 0, 1.0);
  nan.set_observation(1, NAN);
  EXPECT_FALSE(nan.solve().ok);
}

TEST(LeastSquares, MovesKeepTheProblem) {
  LeastSquares a(2, 1);
  a.set(0, 0, 1);
  a.set(1, 0, 1);
  a.set_observation(0, 3);
  a.set_observation(1, 5);
  LeastSquares b(std::move(a));
  EXPECT_EQ(b.rows(), 2u);
  EXPECT_NEAR(b.solve().parameters[0], 4, 1e-12);
  LeastSquares c(1, 1);
  c = std::move(b);
  EXPECT_NEAR(c.solve().parameters[0], 4, 1e-12);
}

}  // namespace
}  // namespace qir::cryst
