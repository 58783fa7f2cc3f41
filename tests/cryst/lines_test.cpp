// Calculated lines of small cubic cells, counted by hand, and the indexing of observed lines.
#include "qir/cryst/lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "qir/cryst/bragg.h"

namespace qir::cryst {
namespace {

// cubic a = 4: Q = 625 (h^2 + k^2 + l^2)
const Reciprocal kCubic4{625, 625, 625, 0, 0, 0};

TEST(CalculatedLines, CountsOfCubicCellsUpToAQLimit) {
  // N = h^2 + k^2 + l^2 up to 8, the Q of (220): P has 1 2 3 4 5 6 8 (no 7), I the even N 2 4 6 8,
  // F unmixed indices 3 (111) 4 (200) 8 (220)
  struct Case {
    Centring c;
    double qmax, wavelength;
    std::size_t lines;
  };
  const Case cases[] = {
      {Centring::P, 5000, 1.5406, 7},
      {Centring::P, 4999, 1.5406, 6},   // (220) just beyond the limit
      {Centring::I, 5000, 1.5406, 4},
      {Centring::F, 5000, 1.5406, 3},
      {Centring::F, 2499, 1.5406, 1},
      {Centring::P, 5000, 3.0, 6},      // Q 5000 beyond (200 / 3)^2: the wavelength stops at N = 7
      {Centring::P, 0, 1.5406, 0},
      {Centring::P, NAN, 1.5406, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, letter(c.c)) + " " + std::to_string(c.qmax));
    const auto lines = calculated_lines(kCubic4, c.c, c.qmax, c.wavelength, 0.0);
    EXPECT_EQ(lines.size(), c.lines);
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_GT(lines[i].q, lines[i - 1].q);
    for (const auto& l : lines) EXPECT_TRUE(allows(c.c, l.h, l.k, l.l));
  }
}

TEST(CalculatedLines, TidyIndicesAnglesAndLimit) {
  const double shift = 0.1;
  const auto lines = calculated_lines(kCubic4, Centring::P, 5000, 1.5406, shift, 20000, true);
  ASSERT_EQ(lines.size(), 7u);
  const int want[7][3] = {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {2, 0, 0}, {2, 1, 0}, {2, 1, 1}, {2, 2, 0}};
  const int n[7] = {1, 2, 3, 4, 5, 6, 8};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].h, want[i][0]);
    EXPECT_EQ(lines[i].k, want[i][1]);
    EXPECT_EQ(lines[i].l, want[i][2]);
    EXPECT_NEAR(lines[i].q, 625.0 * n[i], 1e-9);
    // 2 asin(wavelength / 2d) with d = 4 / sqrt(N), and the zero shift added
    const double d = 4 / std::sqrt(double(n[i]));
    EXPECT_NEAR(lines[i].two_theta, 2 * std::asin(1.5406 / (2 * d)) * 180 / M_PI + shift, 1e-9);
  }
  EXPECT_NEAR(lines[0].two_theta, 22.206 + shift, 1e-3);
  EXPECT_EQ(calculated_lines(kCubic4, Centring::P, 5000, 1.5406, 0, 3).size(), 3u);
  // constants of no lattice have no lines
  EXPECT_TRUE(calculated_lines({625, 625, -625, 0, 0, 0}, Centring::P, 5000, 1.5406, 0).empty());
}

TEST(IndexLines, NearestWithinTheWindow) {
  const std::vector<CalcLine> calc = {{1, 0, 0, 100, 20.0}, {1, 1, 0, 200, 30.0}, {1, 1, 1, 300, 40.0}};
  struct Case {
    double obs, tol;
    bool indexed;
    int h, k, l;
  };
  const Case cases[] = {
      {20.0, 0.25, true, 1, 0, 0},
      {20.25, 0.25, true, 1, 0, 0},   // at the window's edge
      {20.375, 0.25, false, 0, 0, 0},
      {19.75, 0.25, true, 1, 0, 0},
      {33.0, 5.0, true, 1, 1, 0},     // nearer the second than the third
      {35.0, 5.0, true, 1, 1, 1},     // as near both: the later
      {10.0, 5.0, false, 0, 0, 0},
      {45.5, 5.0, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.obs);
    const auto ix = index_lines({c.obs}, calc, c.tol);
    ASSERT_EQ(ix.size(), 1u);
    EXPECT_EQ(ix[0].indexed, c.indexed);
    if (!c.indexed) continue;
    EXPECT_EQ(ix[0].calc.h, c.h);
    EXPECT_EQ(ix[0].calc.k, c.k);
    EXPECT_EQ(ix[0].calc.l, c.l);
  }
  EXPECT_FALSE(index_lines({20.0}, {}, 1.0)[0].indexed);
  EXPECT_TRUE(index_lines({}, calc, 1.0).empty());
}

TEST(IndexLines, ObservedLinesOfACellAreIndexedByItsLines) {
  // the lines of cubic F a = 5.64 seen with a zero shift of 0.05 degrees
  const double a = 5.64, wl = 1.5406, shift = 0.05;
  const Reciprocal q{1e4 / (a * a), 1e4 / (a * a), 1e4 / (a * a), 0, 0, 0};
  // up to N = 17: 111 200 220 311 222 400, N = 3 4 8 11 12 16
  const auto calc = calculated_lines(q, Centring::F, 1e4 * 17 / (a * a), wl, shift, 20000, true);
  ASSERT_EQ(calc.size(), 6u);
  std::vector<double> obs;
  const int n[] = {3, 4, 8, 11, 12, 16};
  for (int N : n) obs.push_back(two_theta_of_q(1e4 * N / (a * a), wl) + shift + 0.01);
  const auto ix = index_lines(obs, calc, 0.02);
  for (std::size_t i = 0; i < obs.size(); ++i) {
    ASSERT_TRUE(ix[i].indexed);
    const auto& c = ix[i].calc;
    EXPECT_EQ(c.h * c.h + c.k * c.k + c.l * c.l, n[i]);
  }
}

}  // namespace
}  // namespace qir::cryst
