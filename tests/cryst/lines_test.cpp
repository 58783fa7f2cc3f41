// Calculated lines of small cubic cells, counted by hand, and the indexing of observed lines.
#include "qir/cryst/lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "qir/cryst/bragg.h"
#include "tests/cryst/lines_reference.h"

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

// Every reflection, those of equal Q each: one of each +/- pair of {100} (3), {110} (6), {111} (4), {200}
// (3), {210} (12), {211} (12), {220} (6) of cubic P up to N = 8; F keeps {111}, {200} and {220}.
TEST(CalculatedReflections, EquivalentReflectionsEach) {
  const struct {
    Centring c;
    std::size_t reflections, lines;
  } cases[] = {{Centring::P, 46, 7}, {Centring::F, 13, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, letter(c.c)));
    const auto all = calculated_reflections(kCubic4, c.c, 5000, 1.5406, 0.0);
    EXPECT_EQ(all.size(), c.reflections);
    EXPECT_EQ(calculated_lines(kCubic4, c.c, 5000, 1.5406, 0.0).size(), c.lines);
    for (std::size_t i = 1; i < all.size(); ++i) EXPECT_GE(all[i].q, all[i - 1].q * (1 - 1e-12));
    for (std::size_t i = 0; i < all.size(); ++i)
      for (std::size_t j = 0; j < i; ++j) {
        const bool same = all[i].h == all[j].h && all[i].k == all[j].k && all[i].l == all[j].l;
        const bool opposite = all[i].h == -all[j].h && all[i].k == -all[j].k && all[i].l == -all[j].l;
        EXPECT_FALSE(same || opposite);
      }
  }
  EXPECT_EQ(calculated_reflections(kCubic4, Centring::P, 5000, 1.5406, 0.0, 10).size(), 10u);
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

TEST(CalculatedLines, TheSameLinesAsEveryTripleOfTheBoxSorted) {
  // Only the triples inside Q <= qmax are visited; the list must be the one of the whole box sorted.
  // Up to 8 times the cut below qmax (about 2 pi / 3 V Q^(3/2) lines) equal Q come as the sort leaves
  // them, as before; beyond, only the lines up to the cut are sorted, equal Q in index order.
  struct Case {
    const char* what;
    UnitCell cell;
    Centring c;
    double qmax, wavelength, zero;
    std::size_t limit;
    bool partial;  // beyond 8 times the cut
  };
  const Case cases[] = {
      {"cubic P, many ties", UnitCell(4, 4, 4, 90, 90, 90), Centring::P, 20000, 0.7093, 0, 20000, false},
      {"cubic F", UnitCell(5.64, 5.64, 5.64, 90, 90, 90), Centring::F, 15000, 1.5406, 0.05, 20000, false},
      {"hexagonal", UnitCell(3.25, 3.25, 5.21, 90, 90, 120), Centring::P, 12000, 1.5406, 0, 20000, false},
      {"monoclinic C", UnitCell(9, 6, 5, 90, 105, 90), Centring::C, 8000, 1.5406, -0.02, 20000, false},
      {"triclinic, skewed", UnitCell(5, 6, 7, 61, 117, 72), Centring::P, 9000, 1.5406, 0, 20000, false},
      {"needle", UnitCell(0.7071, 0.7071, 40, 90, 90, 90), Centring::P, 30000, 0.7093, 0, 20000, false},
      {"large cell, cut at the limit", UnitCell(31.3, 17.2, 23.2, 81, 97.8, 103), Centring::P, 9000, 1.5406, 0, 20000,
       false},
      {"beyond the wavelength's reach", UnitCell(6, 7, 8, 90, 95, 90), Centring::P, 40000, 1.5406, 0, 20000, false},
      {"box beyond 4 10^6 triples", UnitCell(100, 100, 100, 90, 90, 90), Centring::P, 40000, 0.5, 0, 20000, false},
      // about 5400 lines: sorted whole below 8 x 1000, partly above 8 x 600
      {"cubic I cut at 1000, ties", UnitCell(10, 10, 10, 90, 90, 90), Centring::I, 30000, 0.7093, 0, 1000, false},
      {"cubic I cut at 600, ties", UnitCell(10, 10, 10, 90, 90, 90), Centring::I, 30000, 0.7093, 0, 600, true},
      {"cubic P cut at 2", UnitCell(10, 10, 10, 90, 90, 90), Centring::P, 30000, 0.7093, 0, 2, true},
      {"limit 0", UnitCell(10, 10, 10, 90, 90, 90), Centring::P, 30000, 0.7093, 0, 0, true},
      {"large cell, a million lines below qmax", UnitCell(31.3, 17.2, 23.2, 81, 97.8, 103), Centring::P, 80000, 0.5,
       0, 20000, true},
      {"large cell, beyond the wavelength's reach", UnitCell(31.3, 17.2, 23.2, 81, 97.8, 103), Centring::P, 80000,
       1.5406, 0, 20000, false},
  };
  for (const auto& c : cases) {
    for (const bool tidy : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (tidy ? ", tidy" : ""));
      const Reciprocal q = c.cell.reciprocal();
      const auto got = calculated_lines(q, c.c, c.qmax, c.wavelength, c.zero, c.limit, tidy);
      const auto want = cryst_testing::reference_lines(q, c.c, c.qmax, c.wavelength, c.zero, c.limit, tidy, c.partial);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].h, want[i].h);
        EXPECT_EQ(got[i].k, want[i].k);
        EXPECT_EQ(got[i].l, want[i].l);
        EXPECT_EQ(got[i].q, want[i].q);
        EXPECT_EQ(got[i].two_theta, want[i].two_theta);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  // the large cells reach the cut; the box of 100 Angstrom edges is refused
  const Reciprocal large = UnitCell(31.3, 17.2, 23.2, 81, 97.8, 103).reciprocal();
  EXPECT_EQ(calculated_lines(large, Centring::P, 9000, 1.5406, 0).size(), 20000u);
  EXPECT_EQ(calculated_lines(large, Centring::P, 80000, 0.5, 0).size(), 20000u);
  EXPECT_TRUE(calculated_lines(UnitCell(100, 100, 100, 90, 90, 90).reciprocal(), Centring::P, 40000, 0.5, 0).empty());
}

TEST(LineScatter, RootMeanSquareOfTheIndexedLinesAboutTheLattice) {
  // the lines of cubic a = 4 up to (220), seven lines, read off by fixed amounts
  const auto calc = calculated_lines(kCubic4, Centring::P, 5000, 1.5406, 0.0);
  ASSERT_EQ(calc.size(), 7u);
  const auto observed = [&](std::initializer_list<double> off) {
    std::vector<double> t;
    std::size_t i = 0;
    for (double o : off) t.push_back(calc[i++].two_theta + o);
    return t;
  };
  struct Case {
    const char* what;
    std::vector<double> obs;
    double tol;
    std::size_t min_indexed;
    double rms;  // negative: none
  };
  const double e = 0.004;
  const Case cases[] = {
      {"on the lines", observed({0, 0, 0, 0, 0, 0, 0}), 0.05, 7, 0},
      {"each off by e either way", observed({e, -e, e, -e, e, -e, e}), 0.05, 7, e},
      {"a zero shift left in", observed({0.03, 0.03, 0.03, 0.03, 0.03, 0.03, 0.03}), 0.05, 7, 0.03},
      // a line beyond the window is not indexed and not counted
      {"one line off the window", observed({e, e, e, e, e, e, 0.2}), 0.05, 6, e},
      {"fewer indexed than asked, at the boundary", observed({e, e, e, e, e, e, 0.2}), 0.05, 7, -1},
      {"nothing indexed", observed({0.3, 0.3, 0.3}), 0.05, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto s = line_scatter(c.obs, calc, c.tol, c.min_indexed);
    ASSERT_EQ(s.has_value(), c.rms >= 0);
    if (s) {
      EXPECT_NEAR(*s, c.rms, 1e-12);
    }
  }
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
