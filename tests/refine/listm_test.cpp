// LISTM: observed and calculated lines merged by Q, in blocks separated where two-theta jumps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "layout/format.h"
#include "qir/refine/refine.h"
#include "qir/core/workspace.h"
#include "tests/refine/lattice_problem.h"

using lattice_test::Capture;
using lattice_test::set_lines;
using qir::ws;

namespace {
// What a record of the list is: blank, calculated, observed, observed and unindexed.
char kind(const std::string& r) {
  if (r == "   ") return 'B';
  if (r.find("XXXXXXXX") != std::string::npos) return 'U';
  if (r.find("*OBSERVED") != std::string::npos) return 'O';
  return 'C';
}

void store(int j, int h, int k, int l, float q) {
  ws.REFBLK.IHC(j) = h;
  ws.REFBLK.IKC(j) = k;
  ws.REFBLK.ILC(j) = l;
  ws.REFBLK.QCAL(j) = q;
}
}  // namespace

TEST(LISTM, MergesByQWithBlankLinesBetweenBlocks) {
  ws = {};
  set_lines({500.0, 800.0, 1200.0}, 1.5406f, 0.1f);
  ws.REFBLK.NLUSE = 3;
  ws.SYMTAB.NCAND(1) = 1;
  ws.SYMTAB.NCAND(2) = 0;
  ws.SYMTAB.NCAND(3) = 2;
  ws.MARKS.ICODE(1) = "VS";
  // generation order, not sorted; the first equals line 1 and is listed before it
  ws.REFBLK.NCTOT = 3;
  store(1, 1, 1, 1, 1210.0f);
  store(2, 1, 0, 0, 500.0f);
  store(3, 0, 1, 1, 805.0f);
  Capture cap;
  qir::refine::LISTM();
  const auto recs = cap.records();
  ASSERT_GE(recs.size(), 3u);
  EXPECT_EQ(recs[0], "0LIST OF ALL OBSERVED AND CALCULATED LINES UP TO AND INCLUDING THE   3ST.");
  EXPECT_EQ(recs[1], " IF THE TWOTHETAS DIFFER MORE THAN 0.100  DEGREES, A BLANK LINE IS INSERTED. ");
  EXPECT_EQ(recs[2], "0  TWOTHETA       D       H   K   L     Q    ");
  std::string kinds;
  for (std::size_t i = 3; i < recs.size(); ++i) kinds += kind(recs[i]);
  // 500 calc, 500 obs | 800 obs (unindexed), 805 calc | 1200 obs | 1210 calc
  EXPECT_EQ(kinds, "BCOBUCBOBC");
  // the sorted list stays in the store
  EXPECT_EQ(ws.REFBLK.QCAL(1), 500.0f);
  EXPECT_EQ(ws.REFBLK.QCAL(2), 805.0f);
  EXPECT_EQ(ws.REFBLK.IKC(3), 1);
  EXPECT_EQ(ws.REFBLK.IHC(3), 1);
  // a calculated line: two-theta from sin(theta) = sqrt(Q) lambda / 200, d = 100 / sqrt(Q)
  const float s = std::sqrt(805.0f) * 1.5406f / 200.0f;
  const float tt = std::atan(s / std::sqrt(1.0f - s * s)) * ws.ZONES.TDEG;
  EXPECT_EQ(recs[8], layout::format_record("(1H ,F10.2,F10.3,2X,3I4,F8.1)", tt, 100.0f / std::sqrt(805.0f), 0, 1,
                                           1, 805.0f));
  EXPECT_NE(recs[5].find("  VS"), std::string::npos);
  // the screen gets the same list under its own heading
  EXPECT_NE(cap.screen().find("USE THE LIST TO FIND SYSTEMATIC ABSENCES"), std::string::npos);
  EXPECT_NE(cap.screen().find("XXXXXXXX"), std::string::npos);
}

TEST(LISTM, EqualCalculatedValuesTakeTheLastFirstAndNoCalculatedLinesListsTheObserved) {
  ws = {};
  set_lines({500.0, 800.0}, 1.5406f, 0.1f);
  ws.REFBLK.NLUSE = 2;
  ws.REFBLK.NCTOT = 2;
  store(1, 1, 0, 0, 600.0f);
  store(2, 0, 1, 0, 600.0f);
  {
    Capture cap;
    qir::refine::LISTM();
  }
  // the selection takes the last of equal values, so the two change places
  EXPECT_EQ(ws.REFBLK.IKC(1), 1);
  EXPECT_EQ(ws.REFBLK.IHC(2), 1);

  ws.REFBLK.NCTOT = 0;
  Capture cap;
  qir::refine::LISTM();
  const auto recs = cap.records();
  std::string kinds;
  for (std::size_t i = 3; i < recs.size(); ++i) kinds += kind(recs[i]);
  EXPECT_EQ(kinds, "BUBU");
}
