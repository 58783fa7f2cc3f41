// ZERCHK: the count of higher orders under trial zero shifts, on lines with known orders.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "layout/units.h"
#include "qir/advice/advice.h"
#include "qir/core/workspace.h"
#include "tests/run/deck_fixture.h"

namespace {

using qir::ws;

void set_lines(const std::vector<float>& q) {
  ws.PARAMS.WAVEL = 1.5406f;
  ws.PARAMS.TOLG = 0.06f;
  ws.LINES.NLIN = static_cast<int>(q.size());
  for (int k = 1; k <= ws.LINES.NLIN; ++k) {
    ws.LINES.QOBS(k) = q[static_cast<std::size_t>(k - 1)];
    ws.PARAMS.TWOTH(k) = deck::two_theta(q[static_cast<std::size_t>(k - 1)]);
    ws.PARAMS.QHI(k) = 1.0f + static_cast<float>(k);
  }
}

// The three rows of the shift table: the shifts, the fits, the mean deviations.
std::vector<std::string> table(const std::string& report) {
  const auto r = deck::records(report);
  for (std::size_t i = 0; i + 2 < r.size(); ++i)
    if (r[i].rfind("0SHIFTS (X0.01)", 0) == 0) return {r[i], r[i + 1], r[i + 2]};
  return {};
}

// Column of shift s (-10..10) in a row: 15 columns of heading, then 5 per shift.
std::string cell(const std::string& row, int s) { return row.substr(15 + 5 * static_cast<std::size_t>(s + 10), 5); }

TEST(ZERCHK, ExactOrdersFitAtShiftZero) {
  deck::InProcess run("");
  // Q, 4Q, 9Q, 16Q, 25Q, 36Q of Q = 300. Line 1 finds its orders 2..6, line 2 (1200) its orders 2 and 3,
  // line 3 (2700) its order 2; line 4's second order lies beyond the last line: 8 fits.
  set_lines({300, 1200, 2700, 4800, 7500, 10800});
  qir::advice::ZERCHK();
  const auto t = table(run.report());
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0], layout::format_record("(15H0SHIFTS (X0.01),21I5)", -10, -9, -8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2,
                                        3, 4, 5, 6, 7, 8, 9, 10));
  EXPECT_EQ(t[1].size(), 15u + 105u);
  EXPECT_EQ(cell(t[1], 0), "    8");
  EXPECT_EQ(cell(t[2], 0), "  0.0");
}

TEST(ZERCHK, NoSecondOrderInRangeGivesNoFits) {
  deck::InProcess run("");
  std::vector<float> q;
  for (int k = 0; k < 20; ++k) q.push_back(1000.0f + 100.0f * static_cast<float>(k));  // 4 * 1000 > 2900 + 10
  set_lines(q);
  const auto before_q = ws.LINES.QOBS;
  const auto before_t = ws.PARAMS.TWOTH;
  const auto before_h = ws.PARAMS.QHI;
  qir::advice::ZERCHK();
  const auto t = table(run.report());
  ASSERT_EQ(t.size(), 3u);
  std::string zeros = " NR OF FITS    ", means = " MEAN DELTA Q  ";
  for (int s = -10; s <= 10; ++s) {
    zeros += "    0";
    means += "  0.0";
  }
  EXPECT_EQ(t[1], zeros);
  EXPECT_EQ(t[2], means);
  // the problem's data are left as they were
  EXPECT_EQ(ws.LINES.QOBS.v, before_q.v);
  EXPECT_EQ(ws.PARAMS.TWOTH.v, before_t.v);
  EXPECT_EQ(ws.PARAMS.QHI.v, before_h.v);
}

TEST(ZERCHK, ALineFittingOrdersOfTwoLinesCountsTwice) {
  deck::InProcess run("");
  // 3600 is the 6th order of 100, the 3rd order of 400 and the 2nd of 900; 1600 is the 4th of 100 and the 2nd
  // of 400; 400 the 2nd of 100; 900 the 3rd of 100; 2500 the 5th of 100.
  set_lines({100, 400, 900, 1600, 2500, 3600});
  qir::advice::ZERCHK();
  const auto t = table(run.report());
  ASSERT_EQ(t.size(), 3u);
  // line 1: orders 2..6 (5); line 2: orders 2, 3 (2); line 3: order 2 (1); line 4: 6400 > 3610, stop
  EXPECT_EQ(cell(t[1], 0), "    8");
  const std::string report = run.report();
  EXPECT_EQ(deck::count_of(report, " WARNING.   MESSING AROUND WITH MEDIOCRE DATA IS NO (REPEAT NO) SUBSTITUTE"), 2);
}

}  // namespace
