// REFPAR: the three refinement paths and what each prints.
#include <gtest/gtest.h>

#include <string>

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
const Cell6 kCell{float(1e4 / (3.33 * 3.33)), float(1e4 / (3.77 * 3.77)), float(1e4 / (4.81 * 4.81)), 0, 0, 0};

void problem(int lines = 20) {
  ws = {};
  set_lines(lines_of(kCell, 6, lines));
  ws.CARDS.TITLE = "REFPAR TEST";
  ws.PARAMS.LIST = 1;
}

// A solution as the solution tables hand it over: refined once, with its figures.
void solution(const Cell6& c = kCell) {
  set_cel(c);
  auto& CEL = ws.LINES.CEL;
  CEL(7) = 20.0f;
  CEL(8) = 50.0f;
  CEL(9) = 6.0f;
  CEL(10) = 111.0f;
  ws.ANGLES.ZSHIFT = 0.0f;
}

void refpar(int nsol, bool all) { qir::refine::REFPAR(nsol, all); }
}  // namespace

TEST(REFPAR, ANewLatticeIsRefinedSilently) {
  problem();
  set_cel(kCell);
  ws.LINES.CEL(7) = 0.0f;
  Capture cap;
  refpar(1, false);
  EXPECT_EQ(ws.LINES.CEL(7), 20.0f);
  EXPECT_EQ(ws.LINES.CEL(9), 6.0f);
  EXPECT_TRUE(cap.records().empty());
  EXPECT_TRUE(cap.screen().empty());
  // a stored solution with one line indexed takes the same path, also when printing was asked for
  problem();
  solution();
  ws.LINES.CEL(7) = 1.0f;
  Capture cap2;
  refpar(1, true);
  EXPECT_TRUE(cap2.records().empty());
  EXPECT_EQ(ws.LINES.CEL(7), 20.0f);
}

TEST(REFPAR, PrintedSolutionGetsTheListUpToLIST) {
  const struct {
    int nsol, list;
    bool listed;
  } cases[] = {{1, 1, true}, {2, 2, true}, {2, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nsol);
    problem();
    ws.PARAMS.LIST = c.list;
    solution();
    Capture cap;
    refpar(c.nsol, false);
    const std::string r = cap.report();
    EXPECT_EQ(count_of(r, "SOLUTION NR  " + std::to_string(c.nsol)), c.listed ? 3 : 2);
    EXPECT_EQ(count_of(r, " RECIPROCAL LATTICE CONSTANTS AFTER REFINEMENT"), c.listed ? 2 : 1);
    EXPECT_EQ(count_of(r, "0LIST OF ALL OBSERVED AND CALCULATED LINES"), c.listed ? 1 : 0);
    EXPECT_EQ(count_of(r, "*OBSERVED**"), 20);  // the printed cycle lists the first 20 lines
    EXPECT_EQ(count_of(r, " ZEROSHIFT IS "), 1);
    EXPECT_EQ(ws.LINES.CEL(7), 20.0f);
    EXPECT_EQ(ws.LINES.CEL(10), 111.0f);
  }
}

TEST(REFPAR, NoListWhenN20ExceedsHundred) {
  // a superlattice whose every eighth point is a line: all lines indexed, far too many calculated
  problem();
  solution({kCell.A / 4.0f, kCell.B / 4.0f, kCell.C / 4.0f, 0, 0, 0});
  Capture cap;
  refpar(1, false);
  EXPECT_GT(ws.REFBLK.N20, 100);
  const std::string r = cap.report();
  EXPECT_EQ(count_of(r, " THE NUMBER OF CALCULATED LINES (N20) IS "), 1);
  EXPECT_EQ(count_of(r, "0LIST OF ALL OBSERVED"), 0);
  EXPECT_NE(cap.screen().find("NO LISTING IS PRINTED WHEN N20 IS MORE THAN 100 "), std::string::npos);
}

TEST(REFPAR, AllLinesPassListsWhenFewLinesAreCalculated) {
  problem(30);
  solution();
  Capture cap;
  refpar(1, true);
  const std::string r = cap.report();
  EXPECT_EQ(count_of(r, "0THE BEST SOLUTION IS NOW USED TO TRY AND INDEX ALL LINES. "), 1);
  EXPECT_EQ(count_of(r, "0TWO CYCLES OF REFINEMENT WITH ALL LINES HAVE BEEN CARRIED OUT."), 1);
  EXPECT_EQ(ws.REFBLK.NLUSE, 30);
  EXPECT_LE(ws.REFBLK.NCTOT, 4 * 30);
  EXPECT_EQ(count_of(r, "0LIST OF ALL OBSERVED AND CALCULATED LINES UP TO AND INCLUDING THE  30ST."), 1);
  EXPECT_NE(cap.screen().find("THERE ARE  0 UNINDEXED LINES AMONGST THE FIRST 20 INDEXED LINES. "),
            std::string::npos);

  // a superlattice generates more than four lines per observed one: a second cycle instead of the list
  problem(30);
  solution({kCell.A / 4.0f, kCell.B / 4.0f, kCell.C / 4.0f, 0, 0, 0});
  Capture cap2;
  refpar(1, true);
  const std::string r2 = cap2.report();
  EXPECT_GT(ws.REFBLK.NCTOT, 4 * 30);
  EXPECT_EQ(count_of(r2, "0LIST OF ALL OBSERVED"), 0);
  EXPECT_EQ(count_of(r2, "*OBSERVED**"), 30);
  EXPECT_NE(cap2.screen().find("THE NUMBER OF CALCULATED LINES IS "), std::string::npos);
}
