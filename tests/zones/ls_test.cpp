// LS and LSTET: points of a zone, their regions and matches, one least-squares step, the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "qir/core/workspace.h"
#include "qir/zones/zones.h"
#include "tests/zones/zone_problem.h"

namespace {
struct Line {
  float q, lo, hi, bound, prob;
};
void lines(const std::vector<Line>& ls) {
  zone_test::fresh_workspace();
  auto& ws = qir::ws;
  ws.LINES.NLIN = static_cast<int>(ls.size());
  ws.ROST.NQ2 = ws.LINES.NLIN;
  for (int n = 1; n <= ws.LINES.NLIN; ++n) {
    const Line& l = ls[static_cast<std::size_t>(n - 1)];
    ws.LINES.QOBS(n) = l.q;
    ws.PARAMS.QLO(n) = l.lo;
    ws.PARAMS.QHI(n) = l.hi;
    ws.ZEVAL.QBOUND(n) = l.bound;
    ws.ZEVAL.PROB(n) = l.prob;
  }
}
}  // namespace

TEST(LS, RectangularZoneFitsItsMatchesExactly) {
  // zone (100, 150, 0.05) is rectangular; its points (0,1) 150, (1,0) 100, (1,1) 250 meet lines
  // 0.3, 0.4 and 0.7 higher: A + 0.4 and B + 0.3 fit all three
  lines({{100.4f, 99.9f, 100.9f, 125.0f, 0.1f}, {150.3f, 149.8f, 150.8f, 200.0f, 0.2f},
         {250.7f, 250.0f, 251.4f, 400.0f, 0.3f}});
  bool pr = false;
  float A = 100.0f, B = 150.0f, F = 0.05f, ZS = 0.0f, QMAX = 300.0f;
  int K = 1;
  qir::zones::LS(pr, A, B, F, ZS, QMAX, K);
  EXPECT_EQ(F, 0.0f);
  EXPECT_TRUE(qir::ws.ZEVAL.RECTZ);
  EXPECT_NEAR(A, 100.4f, 1e-4f);
  EXPECT_NEAR(B, 150.3f, 1e-4f);
  const auto& E = qir::ws.ZEVAL.EVAL;
  EXPECT_EQ(E(1, 0), 0.1f);
  EXPECT_EQ(E(0, 1), 0.2f);
  EXPECT_EQ(E(1, 1), 0.3f);
  EXPECT_EQ(E(-1, 1), 0.0f);  // only h >= 0 for a rectangular zone
  EXPECT_EQ(E(2, 0), 0.0f);   // 400 is beyond QMAX
  EXPECT_EQ(qir::ws.ROST.NINDX, 3);
}

TEST(LS, PointInTwoWindowsMatchesOnlyTheLowerLine) {
  lines({{249.8f, 249.0f, 250.5f, 250.0f, 0.25f}, {250.2f, 249.6f, 251.0f, 300.0f, 0.3f},
         {900.0f, 899.0f, 901.0f, 1000.0f, 0.1f}});
  bool pr = false;
  float A = 250.0f, B = 1000.0f, F = 0.0f, ZS = 0.0f, QMAX = 260.0f;
  int K = 1;
  qir::zones::LS(pr, A, B, F, ZS, QMAX, K);
  const auto& R = qir::ws.ROST;
  EXPECT_EQ(R.INDX(1), 1);
  EXPECT_EQ(R.INDX(2), 0);
  EXPECT_EQ(qir::ws.ZEVAL.EVAL(1, 0), 0.25f);
  // one match for two constants: singular, the zone comes back unrefined
  EXPECT_EQ(A, 250.0f);
  EXPECT_EQ(B, 1000.0f);
}

TEST(LS, MapHasOneRowPerIndexWithTheNearestIntegerLimit) {
  lines({{100.4f, 99.9f, 100.9f, 125.0f, 0.1f}, {150.3f, 149.8f, 150.8f, 200.0f, 0.2f},
         {250.7f, 250.0f, 251.4f, 400.0f, 0.3f}});
  bool pr = true;
  float A = 100.0f, B = 150.0f, F = 0.0f, ZS = 0.0f, QMAX = 300.0f;  // QMAX / A = 3: HMX = 2, not 1
  int K = 7;
  zone_test::Capture cap;
  qir::zones::LS(pr, A, B, F, ZS, QMAX, K);
  const auto recs = cap.records();
  ASSERT_EQ(recs.size(), 6u);
  EXPECT_EQ(recs[0], "0 ZONE NR  7 PRINTED OUT FOR INSPECTION");
  EXPECT_EQ(recs[1], "   *A*  UP THE PAGE,  *B* ACROSS THE  PAGE");
  ASSERT_EQ(recs[2].size(), 133u);
  // h = 0: the origin's cell stays blank; a cell is eight characters of value and the mark
  EXPECT_EQ(recs[2].substr(0, 18), "0" + std::string(8, ' ') + "   150.0X");
  EXPECT_EQ(recs[3].substr(0, 18), "0  100.0X   250.0X");
  EXPECT_EQ(recs[4], "0" + std::string(132, ' '));  // h = 2: (2,0) = 400 beyond QMAX, an empty row
  EXPECT_EQ(recs[5], " ZONE  7  AFTER REFINEMENT (LS)    0.1004E+03    0.1503E+03    0.0000E+00");
}

TEST(LS, ObliqueZoneWithTooFewMatchesIsNotRefined) {
  lines({{100.0f, 99.5f, 100.5f, 125.0f, 0.1f}, {150.0f, 149.5f, 150.5f, 200.0f, 0.2f}});
  bool pr = true;
  float A = 100.0f, B = 150.0f, F = 30.0f, ZS = 0.0f, QMAX = 160.0f;
  int K = 3;
  zone_test::Capture cap;
  qir::zones::LS(pr, A, B, F, ZS, QMAX, K);
  EXPECT_FALSE(qir::ws.ZEVAL.RECTZ);
  EXPECT_EQ(F, 30.0f);
  const std::string rep = cap.report();
  EXPECT_NE(rep.find(" ZONE   3  NOT REFINED"), std::string::npos);
  EXPECT_EQ(rep.find("AFTER REFINEMENT"), std::string::npos);
}

TEST(LS, SmallestNonZeroDeterminantIsRefined) {
  // The normal matrix sums products of h^2, k^2 and hk: its determinant is a whole number, and 1 is the
  // smallest that is not singular. Rectangular (A, B): (1,0) and (0,1) give det [[1,0],[0,1]] = 1. Oblique
  // (A, B, F): (1,0), (0,1) and (1,1) give det [[2,1,1],[1,2,1],[1,1,1]] = 1. One point fewer: 0.
  const struct {
    const char* what;
    float F;
    std::vector<Line> lines;
    bool refined;
  } cases[] = {
      {"rectangular, det 1", 0.0f, {{100.2f, 99.7f, 100.7f, 125, 0.1f}, {150.3f, 149.8f, 150.8f, 200, 0.2f}}, true},
      {"rectangular, det 0", 0.0f, {{100.2f, 99.7f, 100.7f, 125, 0.1f}}, false},
      {"oblique, det 1", 30.0f,
       {{100.2f, 99.7f, 100.7f, 125, 0.1f}, {150.3f, 149.8f, 150.8f, 200, 0.2f}, {280.0f, 279.5f, 280.5f, 300, 0.3f}},
       true},
      {"oblique, det 0", 30.0f, {{100.2f, 99.7f, 100.7f, 125, 0.1f}, {150.3f, 149.8f, 150.8f, 200, 0.2f}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lines(c.lines);
    bool pr = false;
    float A = 100.0f, B = 150.0f, F = c.F, ZS = 0.0f, QMAX = 300.0f;
    int K = 1;
    qir::zones::LS(pr, A, B, F, ZS, QMAX, K);
    if (c.refined) {
      EXPECT_GT(std::fabs(A - 100.0f) + std::fabs(B - 150.0f), 0.1f);
    } else {
      EXPECT_EQ(A, 100.0f);
      EXPECT_EQ(B, 150.0f);
    }
  }
}

TEST(LSTET, FindsTheZeroShiftOfExactLines) {
  zone_test::fresh_workspace();
  // zone (100, 150, 20): the points up to 1500, observed with a zero shift of 1e-4 rad
  zone_test::set_lines(zone_test::zone_lines(100.0, 150.0, 20.0, 4, 1500.0));
  auto& G = qir::ws.ANGLES;
  const float shift = 1.0e-4f;
  for (int n = 1; n <= qir::ws.LINES.NLIN; ++n) {
    G.THETA(n) += shift;
    G.THU(n) += shift;
    G.THL(n) += shift;
  }
  bool pr = false;
  float A = 100.0f, B = 150.0f, F = 20.0f, ZS = 0.0f, QMAX = 1500.0f;
  int K = 1;
  qir::zones::LSTET(pr, A, B, F, ZS, QMAX, K);
  EXPECT_NEAR(ZS, shift, 2e-6f);
  EXPECT_NEAR(A, 100.0f, 0.02f);
  EXPECT_NEAR(B, 150.0f, 0.02f);
  EXPECT_NEAR(F, 20.0f, 0.02f);
  EXPECT_EQ(qir::ws.ROST.NINDX, std::min(6, qir::ws.LINES.NLIN));
}
