// The point table EVAL(-8:8, 0:8) at its capacity: a zone whose constants are small against the
// evaluation limit would need indices beyond 8; the table holds the points up to 8 and no more.
#include <gtest/gtest.h>

#include <vector>

#include "qir/core/workspace.h"
#include "qir/zones/zones.h"
#include "tests/zones/zone_problem.h"

namespace {

// Lines whose regions reach Q = 2750, beyond every point (h, k) with |h|, k <= 8 of the zones below.
void wide_regions() {
  zone_test::fresh_workspace();
  zone_test::set_lines({500.0, 1000.0, 1500.0, 2000.0, 2500.0});
}

// Points of the table that were calculated (an entry of -PROB or +PROB, never 0).
int calculated(int hlo) {
  int n = 0;
  for (int h = hlo; h <= 8; ++h)
    for (int k = 0; k <= 8; ++k)
      if (qir::ws.ZEVAL.EVAL(h, k) != 0.0f) ++n;
  return n;
}

}  // namespace

TEST(LS, PointTableStopsAtIndex8ForTinyZones) {
  // sqrt(2000 / 10) = 14.1 and sqrt(2000 / 12) = 12.9 would give limits of 14 and 13; both are cut
  // to 8. The largest point kept, (8, 8), has Q = 64 * 10 + 64 * 12 (+ 64 F) <= 1472, all below QMAX.
  for (float F0 : {0.0f, 1.0f}) {
    SCOPED_TRACE(F0 == 0.0f ? "rectangular" : "oblique");
    wide_regions();
    bool pr = false;
    float A = 10.0f, B = 12.0f, F = F0, ZS = 0.0f, QMAX = 2000.0f;
    int K = 1;
    qir::zones::LS(pr, A, B, F, ZS, QMAX, K);
    // rectangular: h = 0..8 without the origin, 9 * 9 - 1 = 80 points; oblique: h = -8..8 without
    // the origin and the negative h axis, 17 * 9 - 9 = 144 points
    EXPECT_EQ(calculated(-8), F0 == 0.0f ? 80 : 144);
    EXPECT_NE(qir::ws.ZEVAL.EVAL(8, 8), 0.0f);
  }
}

TEST(LSTET, PointTableStopsAtIndex8ForTinyZones) {
  wide_regions();
  bool pr = false;
  float A = 10.0f, B = 12.0f, F = 1.0f, ZS = 0.0f, QMAX = 2000.0f;
  int K = 1;
  qir::zones::LSTET(pr, A, B, F, ZS, QMAX, K);
  EXPECT_EQ(calculated(-8), 144);
  EXPECT_NE(qir::ws.ZEVAL.EVAL(-8, 8), 0.0f);
}
