// REFINE on a lattice far too small for its lines: nineteen lines below Q = 108 and the twentieth at
// 54633 (molybdenum radiation) make a cubic lattice of A = 3 predict about (pi/6) * 135^3 = 1.3 million
// lines up to the twentieth; generating them took seconds for each cycle. Such a lattice is given up.
#include <gtest/gtest.h>

#include <vector>

#include "qir/refine/refine.h"
#include "qir/core/workspace.h"
#include "tests/refine/lattice_problem.h"

namespace {

using namespace lattice_test;
using qir::ws;

const std::vector<double> kFarLines = {12.5065, 14.4468, 20.4875, 24.0765, 25.1642, 29.1376, 41.6743,
                                       44.3243, 46.8653, 49.3014, 53.9273, 56.1433, 62.4630, 64.4903,
                                       66.4805, 70.3779, 80.7730, 85.2518, 107.2705, 54632.6, 64435.8};

}  // namespace

TEST(REFINE, LatticePredictingTooManyLinesIsGivenUp) {
  ws = {};
  set_lines(kFarLines, 0.7093f, 0.06f);
  set_cel({3.0f, 3.0f, 3.0f, 0.0f, 0.0f, 0.0f});
  ws.LINES.CEL(7) = 0.0f;
  ws.LINES.CEL(10) = 55.0f;
  ws.ANGLES.ZSHIFT = 0.0f;
  int ncyc = 3;
  bool all = false, print = false, map = false, list = false;
  qir::refine::REFINE(ncyc, all, print, map, list);
  // generation stops at the 50001st line; no line counts as indexed and there is no figure of merit
  EXPECT_EQ(ws.REFBLK.NCTOT, 50001);
  EXPECT_EQ(ws.LINES.CEL(7), 0.0f);
  EXPECT_EQ(ws.LINES.CEL(8), 0.0f);
  for (int i = 1; i <= 21; ++i) EXPECT_EQ(ws.SYMTAB.NCAND(i), 0) << i;
  // the lattice and the zero shift are left as they came
  EXPECT_EQ(ws.LINES.CEL(1), 3.0f);
  EXPECT_EQ(ws.ANGLES.ZSHIFT, 0.0f);
  // every cycle still sets its windows: after three, the last one's, one TOLG wide in two-theta
  const float w = 1.0f * 0.06f / 2.0f * ws.ZONES.RAD;
  EXPECT_NEAR(ws.ANGLES.THU(1) - ws.ANGLES.THETA(1), w, 1.0e-6f);  // two and three TOLG are 5e-4 and 1e-3 away
  EXPECT_NEAR(ws.ANGLES.THETA(20) - ws.ANGLES.THL(20), w, 1.0e-6f);
}

TEST(REFINE, ListModeIsNotCutAtTheGenerationLimit) {
  // In list mode every line is counted for the listing's decision, however many there are.
  ws = {};
  set_lines(kFarLines, 0.7093f, 0.06f);
  set_cel({3.0f, 3.0f, 3.0f, 0.0f, 0.0f, 0.0f});
  ws.LINES.CEL(7) = 20.0f;
  ws.LINES.CEL(9) = 6.0f;
  ws.ANGLES.ZSHIFT = 0.0f;
  Capture cap;
  int ncyc = 1;
  bool all = false, print = false, map = false, list = true;
  qir::refine::REFINE(ncyc, all, print, map, list);
  EXPECT_GT(ws.REFBLK.NCTOT, 50001);
}
