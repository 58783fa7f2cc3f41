// CRITER: the reliability figure from a point table, rows counted once, defining rows discounted.
#include <gtest/gtest.h>

#include "qir/core/workspace.h"
#include "qir/zones/zones.h"

namespace {
struct Figure {
  float qual;
  int nobs, ncalc;
};
Figure criter(int m1, int m2, bool cent) {
  Figure r{};
  qir::zones::CRITER(m1, m2, cent, r.qual, r.nobs, r.ncalc);
  return r;
}
void fresh(bool rect) {
  qir::ws = {};
  qir::ws.ZEVAL.MAXMUL = 4;
  qir::ws.ZEVAL.RECTZ = rect;
}
auto& EVAL() { return qir::ws.ZEVAL.EVAL; }
}  // namespace

TEST(CRITER, EmptyTableGivesTheFloor) {
  for (bool rect : {false, true}) {
    SCOPED_TRACE(rect);
    fresh(rect);
    const Figure f = criter(1, 1, false);
    EXPECT_EQ(f.nobs, rect ? -2 : -3);
    EXPECT_EQ(f.ncalc, rect ? -2 : -3);
    EXPECT_FLOAT_EQ(f.qual, 0.01f);
  }
}

TEST(CRITER, AllRowsObservedIsTheInverseProduct) {
  // unchanged zone (2, 2): rows (2,0), (0,2), (2,2), (-2,2), all matched: 4 - 3 = 1 of 1, no binomial
  fresh(false);
  EVAL()(2, 0) = 0.5f;
  EVAL()(0, 2) = 0.5f;
  EVAL()(2, 2) = 0.25f;
  EVAL()(-2, 2) = 0.2f;
  EVAL()(1, 1) = 0.5f;  // not a point of this reformulation
  const Figure f = criter(2, 2, false);
  EXPECT_EQ(f.nobs, 1);
  EXPECT_EQ(f.ncalc, 1);
  EXPECT_FLOAT_EQ(f.qual, 1.0f / (0.5f * 0.5f * 0.25f * 0.2f));
  // the table itself is not changed by the count
  EXPECT_EQ(EVAL()(2, 2), 0.25f);
}

TEST(CRITER, ExactlyAQuarterObservedUsesTheBinomial) {
  // rectangular, (1,1): matched rows (1,0), (0,1), (1,1); unmatched (2,1), (3,1), (1,2):
  // 3 - 2 = 1 of 6 - 2 = 4, 4 * 1 = 4: QUAL = 1 / (C(4,1) * 0.5 * 0.5 * 0.1) = 10
  fresh(true);
  EVAL()(1, 0) = 0.5f;
  EVAL()(2, 0) = 0.5f;  // second order of (1,0): adds nothing
  EVAL()(0, 1) = 0.5f;
  EVAL()(1, 1) = 0.1f;
  EVAL()(2, 1) = -0.3f;
  EVAL()(3, 1) = -0.3f;
  EVAL()(1, 2) = -0.3f;
  Figure f = criter(1, 1, false);
  EXPECT_EQ(f.nobs, 1);
  EXPECT_EQ(f.ncalc, 4);
  EXPECT_NEAR(f.qual, 10.0f, 1e-4f);
  // one more unmatched row: fewer than a quarter
  EVAL()(4, 1) = -0.3f;
  f = criter(1, 1, false);
  EXPECT_EQ(f.ncalc, 5);
  EXPECT_FLOAT_EQ(f.qual, 0.01f);
}

TEST(CRITER, HigherOrdersOfARowCountOnce) {
  // (1,0) unmatched but its second order matched: the row is observed with the probability of (2,0)
  fresh(true);
  EVAL()(1, 0) = -0.5f;
  EVAL()(2, 0) = 0.25f;
  EVAL()(0, 1) = 0.5f;
  const Figure f = criter(1, 1, false);
  EXPECT_EQ(f.nobs, 0);
  EXPECT_EQ(f.ncalc, 0);
  EXPECT_FLOAT_EQ(f.qual, 1.0f / (0.25f * 0.5f));
}

TEST(CRITER, CentredSelectionVisitsTheEvenPointsWithTheirMultiples) {
  // centred, M1 = M2 = 1: rows (2,0) [via its multiple (4,0)], (1,1), (-1,1) unmatched, (0,2), (1,3);
  // (2,2) and (-2,2) are multiples of (1,1) and (-1,1); (1,0), (0,1) are not in the centred subset.
  // 4 of 5 rows matched: 5 - 3 = 2 rows, 4 - 3 = 1 observed: C(2,1) = 2, product 0.25*0.5*0.5*0.5
  fresh(false);
  EVAL()(2, 0) = -0.5f;
  EVAL()(4, 0) = 0.25f;
  EVAL()(1, 1) = 0.5f;
  EVAL()(2, 2) = 0.5f;
  EVAL()(-1, 1) = -0.5f;
  EVAL()(-2, 2) = -0.5f;
  EVAL()(0, 2) = 0.5f;
  EVAL()(1, 3) = 0.5f;
  EVAL()(1, 0) = 0.5f;
  EVAL()(0, 1) = 0.5f;
  const Figure f = criter(1, 1, true);
  EXPECT_EQ(f.ncalc, 2);
  EXPECT_EQ(f.nobs, 1);
  EXPECT_FLOAT_EQ(f.qual, 1.0f / (2.0f * 0.25f * 0.5f * 0.5f * 0.5f));
}

TEST(CRITER, CentredDoubledSelectionKeepsMultiplesOfFour) {
  // centred, M1 = M2 = 2: k' even and h' + k' divisible by 4; (2,0) and (0,2) are not visited
  fresh(false);
  EVAL()(4, 0) = 0.5f;
  EVAL()(2, 2) = 0.5f;
  EVAL()(-2, 2) = 0.5f;
  EVAL()(0, 4) = 0.5f;
  EVAL()(2, 0) = 0.5f;
  EVAL()(0, 2) = 0.5f;
  const Figure f = criter(2, 2, true);
  EXPECT_EQ(f.ncalc, 1);
  EXPECT_EQ(f.nobs, 1);
  EXPECT_FLOAT_EQ(f.qual, 16.0f);
}

TEST(CRITER, TinyProductIsCapped) {
  fresh(true);
  EVAL()(1, 0) = 1e-4f;
  EVAL()(0, 1) = 1e-4f;
  EVAL()(1, 1) = 1e-3f;
  const Figure f = criter(1, 1, false);
  EXPECT_EQ(f.qual, 9.999E9f);
}
