// SRTZON: descending order, near-duplicates dropped with key 4, adjacent exchanges with key 7, the cut.
#include <gtest/gtest.h>

#include "qir/core/workspace.h"
#include "qir/zones/zones.h"
#include "tests/zones/zone_problem.h"

namespace {
// Row i of ZON: A, B, F, QUALITY, OLDNR, CENTER, NOBS, NCALC.
void zone(int i, float a, float b, float f, float q, float nobs = 0.0f, float ncalc = 0.0f) {
  auto& Z = qir::ws.ZONES.ZON;
  Z(i, 1) = a, Z(i, 2) = b, Z(i, 3) = f, Z(i, 4) = q, Z(i, 5) = static_cast<float>(i);
  Z(i, 7) = nobs, Z(i, 8) = ncalc;
}
float col(int i, int j) { return qir::ws.ZONES.ZON(i, j); }
int srtzon(int key, int nz, int nz2) {
  qir::zones::SRTZON(key, nz, nz2);
  return nz;
}
}  // namespace

TEST(SRTZON, QualityOrderDropsNearDuplicatesAndMarksTheEnd) {
  zone_test::fresh_workspace();
  zone(1, 300.0f, 400.0f, 10.0f, 5.0f);
  zone(2, 100.2f, 150.1f, 20.1f, 40.0f);  // 0.4 from zone 3 in sum: a duplicate once sorted below it
  zone(3, 100.0f, 150.0f, 20.0f, 50.0f);
  zone(4, 200.0f, 250.0f, 0.0f, 40.0f);   // ties with zone 2: the first of equal values is taken
  zone(5, 100.3f, 150.3f, 20.0f, 1.0f);   // 0.6 in sum from zone 3: not a duplicate
  zone_test::Capture cap;
  const int nz = srtzon(4, 5, 6);
  EXPECT_EQ(nz, 4);
  EXPECT_EQ(col(1, 5), 3.0f);
  // zone 2, first of the two 40s, is a duplicate of zone 3 and goes; zone 4 moves up
  EXPECT_EQ(col(2, 1), 200.0f);
  EXPECT_EQ(col(3, 1), 300.0f);
  EXPECT_EQ(col(4, 1), 100.3f);
  EXPECT_EQ(col(5, 1), 0.0f);  // end mark
  const std::string rep = cap.report();
  EXPECT_EQ(zone_test::count_of(rep, "ZONES SELECTED FOR FURTHER REFINEMENT"), 1);
  EXPECT_EQ(zone_test::count_of(rep, "DESCENDING ORDER"), 0);  // INTERM off
  EXPECT_NE(rep.find("    1   100.0   150.0    20.0            50.0    3.    0.    0.    0.    0.0000"),
            std::string::npos);
  EXPECT_NE(rep.find(" NOTE--SOME OF THESE ZONES ARE PROBABLY CORRECT"), std::string::npos);
}

TEST(SRTZON, QualityOrderCutsToNZ2PlusTwo) {
  zone_test::fresh_workspace();
  for (int i = 1; i <= 6; ++i) zone(i, 100.0f * static_cast<float>(i), 1000.0f, 0.0f, static_cast<float>(i));
  zone_test::Capture cap;
  EXPECT_EQ(srtzon(4, 6, 2), 4);
  EXPECT_EQ(col(1, 4), 6.0f);
  EXPECT_EQ(col(7, 1), 0.0f);  // the end mark follows the six kept, not the four handed on
}

TEST(SRTZON, RowCountOrderExchangesNeighboursAndKeepsDuplicates) {
  zone_test::fresh_workspace();
  zone(1, 100.0f, 150.0f, 20.0f, 9.0f, 5.0f, 9.0f);
  zone(2, 100.1f, 150.1f, 20.0f, 8.0f, 5.0f, 7.0f);  // as many rows with fewer calculated: moves up
  zone(3, 300.0f, 400.0f, 0.0f, 7.0f, 4.0f, 9.0f);
  zone(4, 400.0f, 500.0f, 0.0f, 6.0f, 3.0f, 2.0f);   // fewer rows: stays below
  zone_test::Capture cap;
  EXPECT_EQ(srtzon(7, 4, 6), 4);
  EXPECT_EQ(col(1, 5), 2.0f);
  EXPECT_EQ(col(2, 5), 1.0f);
  EXPECT_EQ(col(3, 5), 3.0f);
  EXPECT_EQ(col(4, 5), 4.0f);
}

TEST(SRTZON, NoZonesPrintsHeadingsAndNote) {
  zone_test::fresh_workspace();
  qir::ws.PARAMS.INTERM = true;
  zone_test::Capture cap;
  EXPECT_EQ(srtzon(4, 0, 6), 0);
  const std::string rep = cap.report();
  EXPECT_EQ(zone_test::count_of(rep, "DESCENDING ORDER OF  RELIABILITY"), 1);
  EXPECT_EQ(zone_test::count_of(rep, "ZONES SELECTED FOR FURTHER REFINEMENT"), 1);
  EXPECT_EQ(zone_test::count_of(rep, "NOTE--SOME"), 1);
}
