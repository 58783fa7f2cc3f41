// FINZON: the histogram of trial cross terms, its fold at zero, the windows, ranking and merging.
#include <gtest/gtest.h>

#include <vector>

#include "qir/core/workspace.h"
#include "qir/zones/zones.h"
#include "tests/zones/zone_problem.h"

namespace {
void lines(const std::vector<float>& q) {
  zone_test::fresh_workspace();
  auto& L = qir::ws.LINES;
  L.NLIN = static_cast<int>(q.size());
  for (int n = 1; n <= L.NLIN; ++n) L.QOBS(n) = q[static_cast<std::size_t>(n - 1)];
}
void finzon(float qa, float qb) { qir::zones::FINZON(qa, qb); }
float cel(int j) { return qir::ws.LINES.CEL(j); }
auto& ITL() { return qir::ws.HIST.ITL; }
}  // namespace

TEST(FINZON, BinsOfHalfAUnitUpToFMax) {
  // QA = QB = 100, TOL2 = 3: S = 2 bins per unit, FMAX = 1.95 * 100 = 195, NBIN = 390.
  // 2000 >= 4 (100 + 100 + 195): the standard search over h, k = 1, 2.
  lines({394.9f, 395.5f, 2000.0f});
  finzon(100.0f, 100.0f);
  // 394.9: (1,1) |F| = 194.9 -> bin 389.8 = 390, still inside; (1,2) and (2,1) 105.1 -> 105;
  //        (2,2) |394.9 - 800| / 4 * 2 = 202.55 -> 203
  // 395.5: (1,1) 195.5 -> bin 391, beyond NBIN; (1,2), (2,1) 104.5 -> 105 (half away from zero); (2,2) 202.25 -> 202
  EXPECT_EQ(ITL()(390), 1);
  EXPECT_EQ(ITL()(391), 0);
  EXPECT_EQ(ITL()(105), 4);
  EXPECT_EQ(ITL()(203), 1);
  EXPECT_EQ(ITL()(202), 1);
  int total = 0;
  for (int i = 1; i <= 5000; ++i) total += ITL()(i);
  EXPECT_EQ(total, 7);  // the line at 2000 asks for no |F| below 195
}

// Below 4 QA and 4 QB only (1,1) is searched (MH = MK = 1): each line at 200 + F votes once, in bin 2F.
TEST(FINZON, RectangularBinIsFoldedAndDoubled) {
  lines({200.0f, 200.2f, 200.6f, 260.0f, 260.2f});
  finzon(100.0f, 100.0f);
  // bins 0, 0, 1 (0.4 and 1.2 rounded): F = 0 gets 2 * (2 + 1) = 6 hits; the window from bin 1 holds
  // only one vote and is not a candidate; bins 120 and 120.4 -> 120 give F = 60 with 2 hits
  EXPECT_FLOAT_EQ(cel(1), 0.0f);
  EXPECT_FLOAT_EQ(cel(6), 6.0f);
  EXPECT_FLOAT_EQ(cel(2), 60.0f);
  EXPECT_FLOAT_EQ(cel(7), 2.0f);
  EXPECT_EQ(cel(8), 0.0f);
}

TEST(FINZON, EqualHitsRankTheSmallerCrossTermFirst) {
  // clusters at F = 100.25 (two lines) and F = 40.25 (two lines); the larger F comes first in the list
  lines({300.0f, 300.5f, 240.0f, 240.5f});
  finzon(100.0f, 100.0f);
  EXPECT_NEAR(cel(1), 40.25f, 1e-4f);
  EXPECT_NEAR(cel(2), 100.25f, 1e-4f);
  EXPECT_FLOAT_EQ(cel(6), 2.0f);
  EXPECT_FLOAT_EQ(cel(7), 2.0f);
  // the F = 0 entry has no hits; it is last in the list and not reported
  EXPECT_EQ(cel(3), 0.0f);
  EXPECT_EQ(cel(8), 0.0f);
  // a third line in the cluster at 40 puts it first; its windows give F = 40 (bins 80, 80) and
  // 40.1667 (80, 80, 81), merged as the running mean (40.1667 + 40) / 2
  lines({300.0f, 300.5f, 240.0f, 240.5f, 240.2f});
  finzon(100.0f, 100.0f);
  EXPECT_NEAR(cel(1), (40.0f + 0.5f * 241.0f / 3.0f) / 2.0f, 1e-4f);
  EXPECT_FLOAT_EQ(cel(6), 3.0f);
  EXPECT_NEAR(cel(2), 100.25f, 1e-4f);
  EXPECT_FLOAT_EQ(cel(7), 2.0f);
}

TEST(FINZON, NearEqualCandidatesMergeIntoTheBetter) {
  // bins 80, 81 (F = 40, 40.5): the windows starting at 77 and 79 both hold them, F = 40.25 each;
  // merged into one candidate whose hits are not added up. The cluster 200, 200, 201 ranks first:
  // windows 197 and 199 (F = 100.1667, 3 hits) and 195 (F = 100, 2 hits) merge into it.
  lines({240.0f, 240.5f, 300.0f, 300.5f, 300.2f});
  finzon(100.0f, 100.0f);
  EXPECT_FLOAT_EQ(cel(7), 2.0f);
  EXPECT_NEAR(cel(2), 40.25f, 1e-4f);
  EXPECT_EQ(cel(3), 0.0f);
  EXPECT_NEAR(cel(1), (100.0f + 0.5f * 601.0f / 3.0f) / 2.0f, 1e-4f);
  EXPECT_FLOAT_EQ(cel(6), 3.0f);
}

TEST(FINZON, TrueCrossTermOfAnObliqueZone) {
  // zone A = 100, B = 150, F = 40: the points (h, +-k) up to about 1600
  std::vector<float> q;
  for (int h = 0; h <= 4; ++h)
    for (int k = -4; k <= 4; ++k) {
      const float v = static_cast<float>(h * h) * 100.0f + static_cast<float>(k * k) * 150.0f +
                      static_cast<float>(h * k) * 40.0f;
      if ((h > 0 || k > 0) && v < 1650.0f) q.push_back(v);
    }
  std::sort(q.begin(), q.end());
  q.erase(std::unique(q.begin(), q.end()), q.end());
  lines(q);
  finzon(100.0f, 150.0f);
  EXPECT_NEAR(cel(1), 40.0f, 0.5f);  // within one bin width, TOL2 / 6
  EXPECT_GE(cel(6), 6.0f);
}

TEST(FINZON, NonStandardSearchIsNotedInTheTestOutput) {
  lines({200.0f, 200.4f, 260.0f, 260.2f});
  qir::ws.PARAMS.TESTO = true;
  zone_test::Capture cap;
  finzon(100.0f, 100.0f);
  const auto recs = cap.records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0], "+" + std::string(40, ' ') +
                         " NON-STANDARD ZONE SEARCH   100.0  100.0 /H/ FROM 1-1 K FROM 1-1 MINIMUM NUMBER OF HITS  0");
}
