// Standard uncertainties of cell constants against the least squares worked by hand, and their CIF form.
#include <gtest/gtest.h>

#include <cmath>

#include "qir/cryst/bragg.h"
#include "qir/cryst/lines.h"
#include "qir/cryst/uncertainty.h"

namespace {

using namespace qir::cryst;

// Cubic P, a = 4 A: the lines up to N = h^2 + k^2 + l^2 = 14, their Q shifted by a known scatter.
struct CubicLines {
  Observations obs;
  std::vector<int> n;
};
CubicLines cubic_lines(double a, const std::vector<double>& scatter) {
  CubicLines out;
  out.obs.wavelength = 1.5406;
  out.obs.tolerance = 0.05;
  const double A = 1e4 / (a * a);
  int k = 0;
  for (int N : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14}) {
    const double q = A * N + scatter[static_cast<std::size_t>(k++) % scatter.size()];
    out.n.push_back(N);
    out.obs.q.push_back(q);
    out.obs.two_theta.push_back(two_theta_of_q(q, out.obs.wavelength));
  }
  return out;
}

TEST(CellUncertainty, CubicAgreesWithTheLeastSquaresWorkedByHand) {
  const double a = 4.0;
  const auto l = cubic_lines(a, {0.05, -0.08, 0.02, 0.06, -0.04});
  // Q = A N: A = sum(N Q) / sum(N^2), s^2 = sum(r^2) / (n - 1), var(A) = s^2 / sum(N^2)
  double snq = 0, snn = 0;
  for (std::size_t i = 0; i < l.n.size(); ++i) {
    snq += l.n[i] * l.obs.q[i];
    snn += double(l.n[i]) * l.n[i];
  }
  const double A = snq / snn;
  double ss = 0;
  for (std::size_t i = 0; i < l.n.size(); ++i) ss += std::pow(l.obs.q[i] - A * l.n[i], 2);
  const double sigma_A = std::sqrt(ss / double(l.n.size() - 1) / snn);
  // a = 100 / sqrt(A): sigma_a = 50 A^(-3/2) sigma_A; V = a^3: sigma_V = 3 a^2 sigma_a
  const double fitted_a = 100 / std::sqrt(A);
  const double sigma_a = 50 * std::pow(A, -1.5) * sigma_A;
  const auto u = cell_uncertainty(UnitCell(a, a, a, 90, 90, 90), CrystalSystem::Cubic, Centring::P, 0.0, false, l.obs);
  ASSERT_TRUE(u.known);
  EXPECT_EQ(u.lines, 13);
  EXPECT_NEAR(u.a, sigma_a, 1e-3 * sigma_a);
  EXPECT_NEAR(u.b, sigma_a, 1e-3 * sigma_a);
  EXPECT_NEAR(u.volume, 3 * fitted_a * fitted_a * sigma_a, 2e-3 * 3 * a * a * sigma_a);
  // the angles are fixed by the system
  EXPECT_EQ(u.alpha, 0.0);
  EXPECT_EQ(u.zero_shift, 0.0);
}

TEST(CellUncertainty, ExactLinesHaveNoScatterAndTooFewLinesTellNothing) {
  const auto exact = cubic_lines(4.0, {0.0});
  const auto u = cell_uncertainty(UnitCell(4, 4, 4, 90, 90, 90), CrystalSystem::Cubic, Centring::P, 0.0, true, exact.obs);
  ASSERT_TRUE(u.known);
  EXPECT_LT(u.a, 1e-6);
  // two parameters (the constant and the zero) need three lines
  Observations two = exact.obs;
  two.q.resize(2);
  two.two_theta.resize(2);
  EXPECT_FALSE(cell_uncertainty(UnitCell(4, 4, 4, 90, 90, 90), CrystalSystem::Cubic, Centring::P, 0.0, true, two).known);
  two = exact.obs;
  two.q.resize(3);
  two.two_theta.resize(3);
  EXPECT_TRUE(cell_uncertainty(UnitCell(4, 4, 4, 90, 90, 90), CrystalSystem::Cubic, Centring::P, 0.0, true, two).known);
}

TEST(CellUncertainty, WrittenAsCifWritesIt) {
  const struct {
    double value, sigma;
    const char* text;
  } cases[] = {
      {5.64019, 0.00003, "5.64019(3)"},
      {5.640190, 0.000015, "5.640190(15)"},
      {101.2345, 0.0012, "101.2345(12)"},
      // the first digit 1 keeps two digits, 2 and above one
      {2.0, 0.19, "2.00(19)"},
      {2.0, 0.2, "2.0(2)"},
      {1234.4, 25, "1234(25)"},
      // no uncertainty: the value alone
      {90.0, 0.0, "90.00000"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_uncertainty(c.value, c.sigma), c.text) << c.value << " " << c.sigma;
}

}  // namespace
