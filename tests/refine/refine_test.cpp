// REFINE: indexing and refinement of lattices computed from known cells with exact lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "qir/refine/refine.h"
#include "qir/core/workspace.h"
#include "tests/refine/lattice_problem.h"

using lattice_test::Capture;
using lattice_test::Cell6;
using lattice_test::count_of;
using lattice_test::lines_of;
using lattice_test::set_cel;
using lattice_test::set_lines;
using qir::ws;

namespace {
Cell6 ortho(double a, double b, double c) {
  return {float(1e4 / (a * a)), float(1e4 / (b * b)), float(1e4 / (c * c)), 0, 0, 0};
}

double min_gap(const std::vector<double>& q) {
  double g = 1e9;
  for (std::size_t i = 1; i < q.size(); ++i) g = std::min(g, q[i] - q[i - 1]);
  return g;
}

// A fresh lattice as the lattice stage hands it over: nothing indexed yet, no zero shift.
void fresh(const Cell6& c) {
  set_cel(c);
  ws.LINES.CEL(7) = 0.0f;
  ws.LINES.CEL(8) = 0.0f;
  ws.LINES.CEL(9) = 0.0f;
  ws.LINES.CEL(10) = 55.0f;
  ws.ANGLES.ZSHIFT = 0.0f;
}

void refine(int ncyc, bool all = false, bool print = false, bool map = false, bool list = false) {
  qir::refine::REFINE(ncyc, all, print, map, list);
}

struct CentringCase {
  const char* what;
  double a, b, c;
  int type;
};
}  // namespace

TEST(REFINE, IndexesExactLinesKeepsTheCellAndFindsTheCentring) {
  const CentringCase cases[] = {
      {"primitive", 3.33, 3.77, 4.81, 6},
      {"C-centred", 4.88, 4.98, 8.29, 3},
      {"I-centred", 3.68, 4.20, 8.77, 4},
      {"F-centred", 3.01, 4.22, 7.80, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ws = {};
    const Cell6 cell = ortho(c.a, c.b, c.c);
    const auto q = lines_of(cell, c.type, 20);
    ASSERT_EQ(q.size(), 20u);
    ASSERT_GT(min_gap(q), 20.0);  // one reflection family per line
    set_lines(q);
    fresh(cell);
    refine(3);
    const auto& CEL = ws.LINES.CEL;
    EXPECT_EQ(CEL(7), 20.0f);
    EXPECT_EQ(CEL(9), float(c.type));
    EXPECT_NEAR(CEL(1), cell.A, 1e-3f * cell.A);
    EXPECT_NEAR(CEL(2), cell.B, 1e-3f * cell.B);
    EXPECT_NEAR(CEL(3), cell.C, 1e-3f * cell.C);
    EXPECT_EQ(CEL(4), 0.0f);
    EXPECT_EQ(CEL(5), 0.0f);
    EXPECT_EQ(CEL(6), 0.0f);
    EXPECT_NEAR(ws.ANGLES.ZSHIFT, 0.0f, 1e-5f);
    EXPECT_EQ(CEL(10), 55.0f);  // the pedigree is not REFINE's
    EXPECT_EQ(ws.REFBLK.X20, 0);
    EXPECT_EQ(ws.REFBLK.NLUSE, 20);
    // the last cycle's windows are one TOLG wide on each side
    const float w = 0.03f / 2.0f * ws.ZONES.RAD;
    EXPECT_NEAR(ws.ANGLES.THU(5) - ws.ANGLES.THETA(5), w, 1e-7f);
  }
}

TEST(REFINE, RefinesAMonoclinicCellWithItsCrossTerm) {
  ws = {};
  // one cross term, in E as the normalisation leaves it; started 0.3 % off
  const Cell6 cell{900.0f, 600.0f, 400.0f, 0.0f, 150.0f, 0.0f};
  const auto q = lines_of(cell, 6, 20);
  ASSERT_GT(min_gap(q), 5.0);
  set_lines(q);
  fresh({cell.A * 1.003f, cell.B * 0.997f, cell.C * 1.002f, 0.0f, cell.E * 1.01f, 0.0f});
  refine(3);
  const auto& CEL = ws.LINES.CEL;
  EXPECT_EQ(CEL(7), 20.0f);
  EXPECT_NEAR(CEL(1), cell.A, 0.1f);
  EXPECT_NEAR(CEL(2), cell.B, 0.1f);
  EXPECT_NEAR(CEL(3), cell.C, 0.1f);
  EXPECT_NEAR(CEL(5), cell.E, 0.1f);
  EXPECT_EQ(CEL(4), 0.0f);
  EXPECT_EQ(CEL(6), 0.0f);
}

TEST(REFINE, FindsAZeroShift) {
  ws = {};
  const Cell6 cell = ortho(3.33, 3.77, 4.81);
  auto q = lines_of(cell, 6, 20);
  set_lines(q);
  // every observed angle 0.01 degrees two-theta too high
  const float shift = 0.01f / 2.0f * ws.ZONES.RAD;
  for (int i = 1; i <= 20; ++i) ws.ANGLES.THETA(i) += shift;
  fresh(cell);
  refine(3);
  EXPECT_EQ(ws.LINES.CEL(7), 20.0f);
  EXPECT_NEAR(ws.ANGLES.ZSHIFT, shift, 0.05f * shift);
  EXPECT_NEAR(ws.LINES.CEL(1), cell.A, 1e-3f * cell.A);
}

TEST(REFINE, NZLeavesTheZeroShiftAlone) {
  ws = {};
  const Cell6 cell = ortho(3.33, 3.77, 4.81);
  set_lines(lines_of(cell, 6, 20));
  const float shift = 0.01f / 2.0f * ws.ZONES.RAD;
  for (int i = 1; i <= 20; ++i) ws.ANGLES.THETA(i) += shift;
  ws.MARKS.NZFLAG = "NZ";
  fresh(cell);
  ws.ANGLES.ZSHIFT = 0.0001f;
  Capture cap;
  refine(3, false, true);
  EXPECT_EQ(ws.ANGLES.ZSHIFT, 0.0001f);
  EXPECT_EQ(ws.LINES.CEL(7), 20.0f);
  EXPECT_EQ(count_of(cap.report(), "ZEROSHIFT IS"), 0);
}

TEST(REFINE, FigureOfMeritFollowsItsDefinition) {
  // Lines of a primitive cell, ten of them observed 0.2 too high. With the zero shift fixed and one
  // cycle, the statistics come from the starting constants: each line has one candidate, the
  // discrepancies add to S = 0.001 + 10 x 0.2, and the 20 reflections below QHI(20) give N20 = 20,
  // so M = 20 Q(20) / (2 N20 S).
  ws = {};
  const Cell6 cell = ortho(3.33, 3.77, 4.81);
  auto q = lines_of(cell, 6, 20);
  for (int i = 0; i < 19; i += 2) q[static_cast<std::size_t>(i)] += 0.2;
  set_lines(q);
  ws.MARKS.NZFLAG = "NZ";
  fresh(cell);
  ws.LINES.CEL(7) = 20.0f;  // refined before: centring applied, not determined
  ws.LINES.CEL(9) = 6.0f;
  refine(1);
  EXPECT_EQ(ws.REFBLK.N20, 20);
  EXPECT_EQ(ws.LINES.CEL(7), 20.0f);
  const double S = 0.001 + 10 * 0.2;
  const double M = 20.0 * q[19] / (2.0 * 20.0 * S);
  EXPECT_NEAR(ws.LINES.CEL(8), M, 1e-3 * M);
}

TEST(REFINE, LatticeWithoutLinesBelowQ20HasMeritZero) {
  ws = {};
  set_lines(lines_of(ortho(3.33, 3.77, 4.81), 6, 20));
  fresh({90000.0f, 90000.0f, 90000.0f, 0, 0, 0});
  refine(3);
  EXPECT_EQ(ws.REFBLK.N20, 0);
  EXPECT_EQ(ws.LINES.CEL(7), 0.0f);
  EXPECT_EQ(ws.LINES.CEL(8), 0.0f);
  EXPECT_FALSE(std::isnan(ws.LINES.CEL(8)));
}

TEST(REFINE, UnindexedLinesCountInX20AndTheListing) {
  ws = {};
  const Cell6 cell = ortho(3.33, 3.77, 4.81);
  auto q = lines_of(cell, 6, 25);
  // an impurity line between lines 3 and 4, far from every reflection
  q.insert(q.begin() + 3, (q[2] + q[3]) / 2.0);
  set_lines(q);
  fresh(cell);
  Capture cap;
  refine(3, false, true);
  EXPECT_EQ(ws.LINES.CEL(7), 19.0f);  // 19 of the first 20 lines
  EXPECT_EQ(ws.SYMTAB.NCAND(4), 0);
  EXPECT_EQ(ws.REFBLK.X20, 1);
  const std::string r = cap.report();
  EXPECT_EQ(count_of(r, "*OBSERVED**"), 20 * 3);  // three cycles print
  EXPECT_EQ(count_of(r, "  NOT INDEXED"), 3);
  // all lines: the 20th indexed line is line 21
  ws.LINES.CEL(7) = 19.0f;
  refine(1, true);
  EXPECT_EQ(ws.REFBLK.NLUSE, 26);
  EXPECT_EQ(ws.LINES.CEL(7), 20.0f);
  EXPECT_EQ(ws.REFBLK.X20, 1);
}

TEST(REFINE, AReflectionInTwoWindowsIsMarkedUsedBefore) {
  ws = {};
  const Cell6 cell = ortho(3.33, 3.77, 4.81);
  auto q = lines_of(cell, 6, 20);
  // a second observed line 0.3 above line 5: reflection of line 5 falls in both windows
  q.insert(q.begin() + 5, q[4] + 0.3);
  q.resize(20);
  set_lines(q);
  fresh(cell);
  ws.LINES.CEL(7) = 20.0f;
  ws.LINES.CEL(9) = 6.0f;
  Capture cap;
  refine(1, false, true);
  EXPECT_EQ(ws.SYMTAB.NCAND(5), 1);
  EXPECT_EQ(ws.SYMTAB.NCAND(6), 1);
  EXPECT_EQ(ws.REFBLK.ILC(6) > 900, true);
  EXPECT_EQ(count_of(cap.report(), "   HKL-COMBINATION WAS USED BEFORE"), 1);
}

TEST(REFINE, AMarkedReflectionWithNegativeLIsStillMarked) {
  ws = {};
  // monoclinic, cross term in E: (1,0,-1) at Q = A + C - E = 1150 is a reflection of its own
  const Cell6 cell{900.0f, 600.0f, 400.0f, 0.0f, 150.0f, 0.0f};
  auto q = lines_of(cell, 6, 20);
  const auto at = std::find_if(q.begin(), q.end(), [](double v) { return std::fabs(v - 1150.0) < 0.01; });
  ASSERT_NE(at, q.end());
  q.insert(at + 1, *at + 0.3);  // in both windows: stored with l + 1000 = 999 for the second line
  q.resize(20);
  set_lines(q);
  fresh(cell);
  ws.LINES.CEL(7) = 20.0f;
  ws.LINES.CEL(9) = 6.0f;
  Capture cap;
  refine(1, false, true);
  const std::string rep = cap.report();
  EXPECT_EQ(count_of(rep, "    1    0   -1   HKL-COMBINATION WAS USED BEFORE"), 1) << rep;
  EXPECT_EQ(rep.find("  999"), std::string::npos);
}

TEST(REFINE, ListModeCountsPastTheStoreWithoutOverwriting) {
  ws = {};
  set_lines(lines_of(ortho(3.33, 3.77, 4.81), 6, 20));
  // a cell so large that far more than 200 lines lie below the generation limit
  fresh({40.0f, 30.0f, 20.0f, 0, 0, 0});
  ws.LINES.CEL(7) = 20.0f;
  ws.LINES.CEL(9) = 6.0f;
  const auto before = ws.LINES.CEL;
  const float zs = ws.ANGLES.ZSHIFT;
  ws.SYMTAB.NCAND(3) = 4;
  Capture cap;
  refine(1, false, true, false, true);
  EXPECT_GT(ws.REFBLK.NCTOT, 200);
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(ws.LINES.CEL(i), before(i));
  EXPECT_EQ(ws.ANGLES.ZSHIFT, zs);
  EXPECT_EQ(ws.SYMTAB.NCAND(3), 4);  // the candidate counts survive a list
  const std::string r = cap.report();
  EXPECT_EQ(count_of(r, "CALCULATED LINES COULD BE STORED"), 1);
  // the 200 stored lines are sorted and listed, each once
  for (int j = 2; j <= 200; ++j) EXPECT_LE(ws.REFBLK.QCAL(j - 1), ws.REFBLK.QCAL(j));
}

TEST(REFINE, MapShowsTheLayers) {
  ws = {};
  const Cell6 cell = ortho(3.33, 3.77, 4.81);
  set_lines(lines_of(cell, 6, 20));
  fresh(cell);
  ws.LINES.CEL(7) = 20.0f;
  ws.LINES.CEL(9) = 6.0f;
  Capture cap;
  refine(1, false, false, true);
  const std::string r = cap.report();
  EXPECT_EQ(count_of(r, "0LATTICE PRINTED OUT FOR INSPECTION"), 1);
  EXPECT_EQ(count_of(r, " ***  H  0  L  ***"), 1);
  EXPECT_EQ(count_of(r, " ***  H  1  L  ***"), 1);
  // the origin carries its mark, an observed point its X
  EXPECT_NE(r.find("***0***"), std::string::npos);
  EXPECT_NE(r.find("X"), std::string::npos);
}
