// EVALU8 and TEXT1: the choice among the reformulations, the stored row in each mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "qir/core/workspace.h"
#include "qir/zones/zones.h"
#include "tests/zones/zone_problem.h"

namespace {
// Zone (100, 150, 0) with lines at its quarter zone's points (1,0) = 25, (2,0) = 100, (0,2) = 150 only;
// the points (0,1), (1,1), (2,1) lie in regions of probability 0 and do not count. Then the unchanged
// zone has the rows (2,0), (0,2): figure 1 / (p20 p2); "A and B doubled" has (1,0), (0,2): 1 / (p10 p2).
void quarter_zone_problem(float p10) {
  zone_test::fresh_workspace();
  struct Line {
    float q, bound, prob;
  };
  const Line ls[] = {{25.0f, 30.0f, p10}, {50.0f, 90.0f, 0.0f}, {100.0f, 120.0f, 0.625f},
                     {130.0f, 145.0f, 0.0f}, {150.0f, 155.0f, 0.5f}};
  auto& ws = qir::ws;
  ws.LINES.NLIN = 5;
  ws.ROST.NQ2 = 5;
  for (int n = 1; n <= 5; ++n) {
    const Line& l = ls[n - 1];
    ws.LINES.QOBS(n) = l.q;
    ws.PARAMS.QLO(n) = l.q - 0.1f;
    ws.PARAMS.QHI(n) = l.q + 0.1f;
    ws.ZEVAL.QBOUND(n) = l.bound;
    ws.ZEVAL.PROB(n) = l.prob;
  }
  auto& Z = ws.ZONES.ZON;
  Z(1, 1) = 100.0f, Z(1, 2) = 150.0f, Z(1, 3) = 0.0f, Z(1, 5) = 1.0f, Z(1, 9) = 0.3f;
}
void evalu8(int k, int mode) { qir::zones::EVALU8(k, mode); }
float col(int j) { return qir::ws.ZONES.ZON(1, j); }
}  // namespace

TEST(EVALU8, ReformulationExactlyTenTimesBetterIsNotAdopted) {
  // 1 / (0.0625 * 0.5) = 32 = 10 * 1 / (0.625 * 0.5)
  quarter_zone_problem(0.0625f);
  evalu8(1, 1);
  EXPECT_EQ(col(1), 100.0f);
  EXPECT_EQ(col(2), 150.0f);
  EXPECT_EQ(col(3), 0.0f);
  EXPECT_FLOAT_EQ(col(4), 3.2f);
  EXPECT_EQ(col(6), 0.0f);
  EXPECT_EQ(col(7), 0.0f);  // both rows observed, both discounted
  EXPECT_EQ(col(8), 0.0f);
  EXPECT_EQ(col(9), 0.0f);  // modes 1 and 2 store a zero shift of 0
}

TEST(EVALU8, ReformulationMoreThanTenTimesBetterIsAdopted) {
  // 1 / (0.05 * 0.5) = 40 > 32: the axes are doubled, the zone becomes (25, 37.5, 0); "A doubled"
  // has the same figure but comes later and does not displace it
  quarter_zone_problem(0.05f);
  evalu8(1, 1);
  EXPECT_EQ(col(1), 25.0f);
  EXPECT_EQ(col(2), 37.5f);
  EXPECT_NEAR(col(4), 40.0f, 1e-4f);
  EXPECT_EQ(col(6), 0.0f);
}

TEST(EVALU8, CentredRectangularZoneKeepsItsCentredForm) {
  // quarter zone (25, 37.5, 0): matched (2,0) 100, (1,1) 62.5, (0,2) 150; calculated but unmatched
  // (1,0) 25, (0,1) 37.5, (2,1) 137.5. Unchanged: 1 / (p20 p2) = 4. A and B doubled: four rows, three
  // observed (two via their second orders): 1 - 2 discounted, C(2,1) = 2, 1 / (2 p20 p2 p11) = 50.
  // Centred: the rows (2,0), (1,1), (0,2) only: 1 / (p20 p11 p2) = 200 wins.
  zone_test::fresh_workspace();
  struct Line {
    float q, bound, prob;
  };
  const Line ls[] = {{30.0f, 50.0f, 0.5f}, {62.5f, 80.0f, 0.02f}, {100.0f, 120.0f, 0.5f},
                     {130.0f, 145.0f, 0.5f}, {150.0f, 155.0f, 0.5f}};
  auto& ws = qir::ws;
  ws.LINES.NLIN = 5;
  ws.ROST.NQ2 = 5;
  for (int n = 1; n <= 5; ++n) {
    const Line& l = ls[n - 1];
    ws.LINES.QOBS(n) = l.q;
    ws.PARAMS.QLO(n) = l.q - 0.1f;
    ws.PARAMS.QHI(n) = l.q + 0.1f;
    ws.ZEVAL.QBOUND(n) = l.bound;
    ws.ZEVAL.PROB(n) = l.prob;
  }
  auto& Z = ws.ZONES.ZON;
  Z(1, 1) = 100.0f, Z(1, 2) = 150.0f, Z(1, 3) = 0.0f;
  evalu8(1, 1);
  EXPECT_EQ(col(1), 25.0f);
  EXPECT_EQ(col(2), 37.5f);
  EXPECT_EQ(col(3), 0.0f);  // below 0.01: no primitive re-expression
  EXPECT_EQ(col(6), 1.0f);
  EXPECT_NEAR(col(4), 200.0f, 1e-3f);
  EXPECT_EQ(col(7), 1.0f);  // three rows, two discounted for a rectangular zone
  EXPECT_EQ(col(8), 1.0f);
}

TEST(EVALU8, CentredSkewZoneIsReexpressedAndEvaluatedAgain) {
  // lines of the oblique zone (100, 150, 40); the zone handed in is its centred description on the
  // diagonals: A + B - F = 210, A + B + F = 290, cross term 2 (A - B) = -100, taken as +100.
  // Lines up to Q = 1000 only: with many more exact lines every figure reaches the cap and they tie.
  zone_test::fresh_workspace();
  zone_test::set_lines(zone_test::zone_lines(100.0, 150.0, 40.0, 6, 1000.0));
  qir::ws.PARAMS.TESTO = true;
  auto& Z = qir::ws.ZONES.ZON;
  Z(1, 1) = 210.0f, Z(1, 2) = 290.0f, Z(1, 3) = 100.0f;
  zone_test::Capture cap;
  evalu8(1, 1);
  // the quarter zone (52.5, 72.5, 25) wins centred; its primitive cell is the true zone, which then
  // stands on its own
  EXPECT_NEAR(col(1), 100.0f, 0.05f);
  EXPECT_NEAR(col(2), 150.0f, 0.05f);
  EXPECT_NEAR(col(3), 40.0f, 0.05f);
  EXPECT_EQ(col(6), 0.0f);
  const std::string rep = cap.report();
  EXPECT_EQ(zone_test::count_of(rep, "0A CENTERED SKEW ZONE HAS BEEN REFORMULATED    100.00    150.00     40.00   1"), 1);
  EXPECT_EQ(zone_test::count_of(rep, "ORIGINAL  VALUES"), 2);
}

TEST(EVALU8, TestOutputTableMarksTheReformulationUsed) {
  quarter_zone_problem(0.0625f);
  qir::ws.PARAMS.TESTO = true;
  zone_test::Capture cap;
  evalu8(1, 1);
  const auto recs = cap.records();
  const auto at = std::find(recs.begin(), recs.end(), "0 NO  NC    FORMULATION OF ZONE            QUALITY ");
  ASSERT_NE(at, recs.end());
  ASSERT_GE(recs.end() - at, 9);
  EXPECT_EQ(at[2], "   0   0     A  AND  B  DOUBLED                32.00");
  EXPECT_EQ(at[5], "   0   0     UNCHANGED ZONE                     3.20");
  EXPECT_EQ(at[6], "+" + std::string(53, ' ') + "  ** USED ** ");
  EXPECT_EQ(at[8], "  -2  -2     UNCHANGED ZONE,  CENTERED          0.01");
  EXPECT_EQ(recs.front(), "1 ZONE NR    1     ORIGINAL  VALUES    100.00    150.00      0.00  0.0000");
}

TEST(EVALU8, ModeTwoRefinesAndCountsModeThreeOnlyShifts) {
  // zone (100, 150, 20) observed through a zero shift of 1e-4 rad, lines 0.2 above in Q
  zone_test::fresh_workspace();
  zone_test::set_lines(zone_test::zone_lines(100.0, 150.0, 20.0, 4, 1500.0));
  for (int n = 1; n <= qir::ws.LINES.NLIN; ++n) {
    qir::ws.ANGLES.THETA(n) += 1.0e-4f;
    qir::ws.ANGLES.THU(n) += 1.0e-4f;
    qir::ws.ANGLES.THL(n) += 1.0e-4f;
  }
  auto& Z = qir::ws.ZONES.ZON;
  const float row[9] = {100.0f, 150.0f, 20.0f, 55.0f, 3.0f, 0.0f, 5.0f, 6.0f, 0.25f};
  for (int j = 1; j <= 9; ++j) Z(1, j) = row[j - 1];
  evalu8(1, 3);
  for (int j = 1; j <= 8; ++j) EXPECT_EQ(Z(1, j), row[j - 1]) << j;
  EXPECT_NEAR(Z(1, 9), 1.0e-4f, 2e-6f);
  evalu8(1, 2);
  EXPECT_EQ(Z(1, 9), 0.0f);
  EXPECT_EQ(Z(1, 4), 55.0f);  // mode 2 keeps the figure
  EXPECT_NEAR(Z(1, 1), 100.0f, 0.05f);
  EXPECT_EQ(qir::ws.ROST.NINDX, 6);
}

TEST(EVALU8, ZoneBelowTheLowerLimitIsStoredAsNormalised) {
  quarter_zone_problem(0.05f);
  auto& Z = qir::ws.ZONES.ZON;
  Z(1, 1) = 150.0f, Z(1, 2) = 1.5f, Z(1, 3) = 0.2f, Z(1, 4) = 0.5f;
  evalu8(1, 1);
  // exchanged and the small cross term cleared in the same pass; below QLOW 2 it goes no further
  EXPECT_EQ(Z(1, 1), 1.5f);
  EXPECT_EQ(Z(1, 2), 150.0f);
  EXPECT_EQ(Z(1, 3), 0.0f);
  EXPECT_EQ(Z(1, 4), 0.5f);
}
