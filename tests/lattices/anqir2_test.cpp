// ANQIR2, phases A to C: building, refining and judging lattices from combinations or trial lattices.
#include <gtest/gtest.h>

#include <string>

#include "qir/core/core.h"
#include "qir/lattices/lattices.h"
#include "qir/run/run.h"
#include "qir/core/workspace.h"
#include "tests/refine/lattice_problem.h"

using lattice_test::Capture;
using lattice_test::Cell6;
using lattice_test::count_of;
using lattice_test::lines_of;
using lattice_test::set_lines;
using qir::ws;

namespace {
// An orthorhombic cell of 3.33, 3.77 and 4.81 Angstrom; its standard form puts the shortest
// reciprocal axis in B and the second in A.
const Cell6 kCell{float(1e4 / (3.33 * 3.33)), float(1e4 / (3.77 * 3.77)), float(1e4 / (4.81 * 4.81)), 0, 0, 0};
const Cell6 kStandard{kCell.B, kCell.C, kCell.A, 0, 0, 0};

struct Args {
  bool ZSKIP = false;
  int NR = 0, NSOLMX = 1, NTST = 0, NRUN = 1;
  float WMOL = 0.0f, DOBS = 0.0f, PRNTMR = 4.0f, PRNTLN = 14.0f;
  void run() { qir::lattices::ANQIR2(ZSKIP, NR, NSOLMX, WMOL, DOBS, PRNTMR, PRNTLN, NTST, NRUN); }
};

void problem() {
  ws = {};
  set_lines(lines_of(kCell, 6, 30));
  ws.CARDS.TITLE = "LATTICE STAGE TEST";
  ws.PARAMS.TOL3 = 4.5f;
  ws.PARAMS.LIST = 1;
  // intermediate results on, as the deck reader leaves them for every stage
  ws.PARAMS.INTERM = true;
  int ntst = 0, k = 1;
  qir::core::NTEST(ntst, k);
}

void trial(int n, const Cell6& c) {
  auto& R = ws.ROST.ROSTER;
  R(n, 1) = c.A, R(n, 2) = c.B, R(n, 3) = c.C, R(n, 4) = c.D, R(n, 5) = c.E, R(n, 6) = c.F;
  R(n, 7) = 99.0f;
  R(n, 8) = float(n);
}

void combination(int c, const Cell6& z, int code) {
  auto& R = ws.ROST.ROSTER;
  R(4 * c, 1) = z.A, R(4 * c, 2) = z.B, R(4 * c, 3) = z.C, R(4 * c, 5) = z.E, R(4 * c, 6) = z.F;
  R(4 * c, 8) = float(code);
  ws.ROST.LINCO = 4 * c;
}

void expect_standard(int row) {
  const auto& R = ws.ROST.ROSTER;
  EXPECT_NEAR(R(row, 1), kStandard.A, 0.05f);
  EXPECT_NEAR(R(row, 2), kStandard.B, 0.05f);
  EXPECT_NEAR(R(row, 3), kStandard.C, 0.05f);
  EXPECT_EQ(R(row, 4), 0.0f);
  EXPECT_EQ(R(row, 5), 0.0f);
  EXPECT_EQ(R(row, 6), 0.0f);
}
}  // namespace

TEST(ANQIR2, TrialLatticesAreRefinedNormalisedAndJudged) {
  problem();
  trial(1, {kCell.A * 1.001f, kCell.B * 0.999f, kCell.C, 0, 0, 0});
  trial(2, {kCell.A, kCell.B, 1313.0f, 0, 0, 0});  // indexes only the lines with l = 0
  // indexes every line, but its constant C is far below QLOW: rejected by the normalisation
  trial(3, {kCell.A, kCell.B, kCell.C / 25.0f, 0, 0, 0});
  Args a;
  a.ZSKIP = true;
  a.NR = 3;
  Capture cap;
  a.run();
  const std::string r = cap.report();
  EXPECT_EQ(count_of(r, "POSSIBLE LATTICES BASED ON"), 0);  // no building phase for trial lattices
  EXPECT_EQ(count_of(r, "0               LATTICES REDUCED AND PUT INTO STANDARD FORM "), 1);
  EXPECT_EQ(count_of(r, " LATTICE ACCEPTED.  "), 1);
  EXPECT_EQ(count_of(r, " NOT ENOUGH LINES INDEXED"), 1);
  EXPECT_EQ(count_of(r, "\n     3     0.0 "), 1);
  EXPECT_EQ(count_of(r, " DISCARDED BY NORM3 "), 1);
  EXPECT_EQ(count_of(r, "***  NOTES  ***"), 1);
  EXPECT_EQ(a.NR, 1);
  expect_standard(1);
  EXPECT_EQ(ws.ROST.ROSTER(1, 7), 20.0f);
  EXPECT_EQ(ws.ROST.ROSTER(1, 9), 6.0f);
  EXPECT_EQ(ws.ROST.ROSTER(1, 10), 1.0f);  // the pedigree moved to column 10
  EXPECT_FALSE(a.ZSKIP && a.NRUN == 1);
}

TEST(ANQIR2, LinesIndexedEqualToPRNTLNIsNotEnough) {
  problem();
  trial(1, kCell);
  Args a;
  a.ZSKIP = true;
  a.NR = 1;
  a.PRNTLN = 20.0f;
  a.NRUN = 0;
  Capture cap;
  a.run();
  const std::string r = cap.report();
  EXPECT_EQ(count_of(r, " NOT ENOUGH LINES INDEXED"), 1);
  EXPECT_EQ(count_of(r, " NOT ONE ACCEPTABLE LATTICE HAS BEEN FOUND FOR THIS "), 1);
  EXPECT_NE(cap.screen().find("NOT ONE ACCEPTABLE LATTICE HAS BEEN FOUND. "), std::string::npos);
  EXPECT_EQ(a.NR, 0);
  EXPECT_EQ(a.NRUN, 0);
  // it was still normalised after its refinement
  expect_standard(1);
}

TEST(ANQIR2, CombinationsBecomeLatticesAndDuplicatesAreDropped) {
  problem();
  // the zone paired with itself twice gives the same lattices twice
  combination(1, kCell, 11);
  combination(2, kCell, 11);
  Args a;
  Capture cap;
  a.run();
  const std::string r = cap.report();
  EXPECT_EQ(count_of(r, " POSSIBLE LATTICES BASED ON THE ABOVE COMBINATION OF ZONES  "), 1);
  // the list of phase A shows the lattices as built; the twin with equal hits, the later one, is dropped
  EXPECT_EQ(count_of(r, "\n     1   901.8   703.6   432.2     0.0     0.0     0.0 "), 1);
  EXPECT_EQ(count_of(r, "    111.\n     2   901.8   703.6   432.2     0.0     0.0     0.0 "), 1);
  EXPECT_EQ(count_of(r, "\n     2   703.6   432.2   901.8     0.0     0.0     0.0      0.                    116. IS "
                        "THE SAME AS LATTICE  111.\n"),
            1);
  EXPECT_GE(a.NR, 1);
  // the D = 0 lattice of the first combination survives with pedigree 111, its twin 116 is dropped
  bool found = false;
  for (int i = 1; i <= a.NR; ++i) {
    const auto& R = ws.ROST.ROSTER;
    if (std::fabs(R(i, 1) - kStandard.A) < 0.05f && std::fabs(R(i, 2) - kStandard.B) < 0.05f &&
        std::fabs(R(i, 3) - kStandard.C) < 0.05f && R(i, 4) == 0.0f && R(i, 5) == 0.0f && R(i, 6) == 0.0f) {
      found = true;
      EXPECT_EQ(R(i, 7), 20.0f);
    }
  }
  EXPECT_TRUE(found);
}

TEST(ANQIR2, NoLatticeFromTheCombinationsSkipsTheProblem) {
  problem();
  combination(1, {900, 600, 400, 0, 120, 1500}, 12);  // not positive definite
  Args a;
  a.NR = 7;
  Capture cap;
  a.run();
  const std::string r = cap.report();
  EXPECT_EQ(count_of(r, " NO LATTICES HAVE BEEN FOUND. TRY AGAIN WITH E.G. LARGER TOL3 (COL. 16-20).  THIS PROBLEM "
                        "IS SKIPPED"),
            1);
  EXPECT_EQ(count_of(r, "LATTICES REDUCED AND PUT INTO STANDARD FORM"), 0);
  EXPECT_EQ(a.NRUN, 1);
  EXPECT_EQ(a.NR, 7);
}
