// AAQIR1: the whole zone search on lines of a known orthorhombic cell, and the second pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "qir/core/workspace.h"
#include "qir/zones/zones.h"
#include "tests/zones/zone_problem.h"

namespace {
// Reciprocal constants of a primitive orthorhombic cell with no extinctions, Q-units.
constexpr double kA = 50.0, kB = 80.0, kC = 123.0;

void ortho_problem() {
  zone_test::fresh_workspace();
  const auto q = zone_test::ortho_lines(kA, kB, kC, 40);
  zone_test::set_lines(q, /*regions=*/false);
  auto& P = qir::ws.PARAMS;
  // equality limit and lower limit as the line list makes them
  float eq = std::max(0.8f, 0.0005f * static_cast<float>(q[19]));
  float dmin = 8.0f * eq;
  for (std::size_t k = 0; k + 1 < q.size(); ++k) dmin = std::min(dmin, static_cast<float>(q[k + 1] - q[k]));
  P.EQLIM = std::max(dmin / 8.0f, 0.5f);
  P.QLOW = static_cast<float>(q[0]) / 17.0f;
  zone_test::seed_pairs();
}

// The row of ZON (1..nr) whose A, B, F lie within `tol` (in sum) of the zone given, or 0.
int find_zone(int nr, float a, float b, float f, float tol) {
  const auto& Z = qir::ws.ZONES.ZON;
  for (int i = 1; i <= nr; ++i)
    if (std::fabs(Z(i, 1) - a) + std::fabs(Z(i, 2) - b) + std::fabs(Z(i, 3) - f) < tol) return i;
  return 0;
}
}  // namespace

TEST(AAQIR1, FindsTheZonesOfTheCellAndPairsThem) {
  ortho_problem();
  int NZ1 = 6, NZ2 = 6, NR = 0, MAXZON = 200, NTST = 0, NRUN = 1;
  zone_test::Capture cap;
  qir::zones::AAQIR1(NZ1, NZ2, NR, MAXZON, NTST, NRUN);
  ASSERT_GE(NR, 3);
  // the three principal zones (hk0), (h0l), (0kl)
  EXPECT_NE(find_zone(NR, 50.0f, 80.0f, 0.0f, 1.0f), 0);
  EXPECT_NE(find_zone(NR, 50.0f, 123.0f, 0.0f, 1.0f), 0);
  EXPECT_NE(find_zone(NR, 80.0f, 123.0f, 0.0f, 1.0f), 0);
  const auto& R = qir::ws.ROST;
  const int NC = R.LINCO / 4;
  EXPECT_EQ(R.LINCO % 4, 0);
  EXPECT_GE(NC, 6);
  EXPECT_LE(NC, 36);
  // zone 1 with itself: exchanged axes first (common row B), then in its own order (common row A)
  const auto& Z = qir::ws.ZONES.ZON;
  EXPECT_EQ(R.ROSTER(4, 8), 11.0f);
  EXPECT_EQ(R.ROSTER(8, 8), 11.0f);
  EXPECT_EQ(R.ROSTER(4, 1), Z(1, 2));
  EXPECT_EQ(R.ROSTER(8, 1), Z(1, 1));
  EXPECT_EQ(R.ROSTER(5, 8), 0.0f);  // rows between the combinations are left alone
  EXPECT_LE(NZ1, NR);
  EXPECT_LE(NZ2, NR);
  const std::string rep = cap.report();
  EXPECT_EQ(zone_test::count_of(rep, "ZONES AFTER REFINEMENT ON TWOTHETA"), 1);
  EXPECT_EQ(zone_test::count_of(cap.screen(), "ZONES AFTER EVALUATION AND REFINEMENT ON TWOTHETA"), 1);
}

TEST(AAQIR1, SecondPassResortsTheSameZones) {
  ortho_problem();
  int NZ1 = 6, NZ2 = 6, NR = 0, MAXZON = 200, NTST = 0, NRUN = 1;
  {
    zone_test::Capture cap;
    qir::zones::AAQIR1(NZ1, NZ2, NR, MAXZON, NTST, NRUN);
  }
  const int nz1 = NZ1, nz2 = NZ2;
  // every zone left in the table, up to its end mark (more than the NR handed on)
  std::vector<std::array<float, 3>> before;
  for (int i = 1; i <= 200 && qir::ws.ZONES.ZON(i, 1) >= 0.1f; ++i)
    before.push_back({qir::ws.ZONES.ZON(i, 1), qir::ws.ZONES.ZON(i, 2), qir::ws.ZONES.ZON(i, 3)});
  qir::ws.ROST.ROSTER(150, 12) = 7.0f;  // what the lattice search left
  NRUN = 2;
  int nr2 = 0;
  zone_test::Capture cap;
  qir::zones::AAQIR1(NZ1, NZ2, nr2, MAXZON, NTST, NRUN);
  const std::string rep = cap.report();
  EXPECT_EQ(zone_test::count_of(rep, "NO REALLY SATISFACTORY LATTICE HAS BEEN FOUND"), 1);
  EXPECT_EQ(zone_test::count_of(cap.screen(), "PROBLEM IS RERUN WITH A DIFFERENT SORTING OF THE ZONES"), 1);
  EXPECT_EQ(zone_test::count_of(rep, "THE SEARCH FOR ZONES COMMENCES"), 0);
  EXPECT_EQ(qir::ws.ROST.ROSTER(150, 12), 0.0f);
  EXPECT_LE(NZ1, nz1 + 2);
  EXPECT_LE(NZ2, nz2 + 2);
  ASSERT_GE(nr2, 1);
  // no zone finding: the zones are those of the first pass, re-sorted and refined once more
  for (int i = 1; i <= nr2; ++i) {
    const auto& Z = qir::ws.ZONES.ZON;
    const bool known = std::any_of(before.begin(), before.end(), [&](const std::array<float, 3>& z) {
      return std::fabs(z[0] - Z(i, 1)) + std::fabs(z[1] - Z(i, 2)) + std::fabs(z[2] - Z(i, 3)) < 1.0f;
    });
    EXPECT_TRUE(known) << i;
  }
  EXPECT_GE(qir::ws.ROST.LINCO, 4 * 6);
}

TEST(AAQIR1, TestOutputPrintsRegionsAndStopsZoneLinesAfterZoneFive) {
  ortho_problem();
  qir::ws.PARAMS.TESTO = true;
  int NZ1 = 6, NZ2 = 6, NR = 0, MAXZON = 200, NTST = 2, NRUN = 1;
  zone_test::Capture cap;
  qir::zones::AAQIR1(NZ1, NZ2, NR, MAXZON, NTST, NRUN);
  const std::string rep = cap.report();
  ASSERT_GE(NR, 1);
  EXPECT_EQ(zone_test::count_of(rep, "0UPPER BOUNDARIES FOR THE REGIONS OF THE PROBABILITIES GIVEN BELOW"), 1);
  EXPECT_EQ(zone_test::count_of(rep, "0PROBABILITIES OF FINDING A CALCULATED LINE IN THE "), 1);
  // the test lines of the first evaluation: " ZONE", the number in two columns, five blanks
  int zone_lines = 0;
  for (const auto& r : cap.records())
    if (r.size() > 13 && r.compare(0, 6, " ZONE ") == 0 && r.compare(8, 5, "     ") == 0) ++zone_lines;
  EXPECT_EQ(zone_lines, 5);
  EXPECT_EQ(zone_test::count_of(rep, "TEST OUTPUT, MAINLY FROM SUBROUTINE  ** EVALU8 **"), 1);
  // the regions: half-way boundaries, the window over the region's width, at most 0.5
  const auto& L = qir::ws.LINES;
  const auto& Z = qir::ws.ZEVAL;
  EXPECT_FLOAT_EQ(Z.QBOUND(1), (L.QOBS(1) + L.QOBS(2)) / 2.0f);
  EXPECT_FLOAT_EQ(Z.PROB(2), std::min(0.5f, 2.0f * (qir::ws.PARAMS.QHI(2) - qir::ws.PARAMS.QLO(2)) /
                                                 (L.QOBS(3) - L.QOBS(1))));
  EXPECT_FLOAT_EQ(Z.QBOUND(40), (L.QOBS(40) + 2.0f * L.QOBS(40) - L.QOBS(39)) / 2.0f);
}

TEST(AAQIR1, ZoneExplainingTheSeedLinesRestartsZoneFindingOnce) {
  // with C large the first six lines all lie in (hk0): that zone indexes them, and zone finding starts
  // again from its rows paired with the lines it leaves unexplained
  zone_test::fresh_workspace();
  const auto q = zone_test::ortho_lines(50.0, 80.0, 400.0, 40);
  zone_test::set_lines(q, /*regions=*/false);
  qir::ws.PARAMS.EQLIM = 0.5f;
  qir::ws.PARAMS.QLOW = static_cast<float>(q[0]) / 17.0f;
  zone_test::seed_pairs();
  int NZ1 = 6, NZ2 = 6, NR = 0, MAXZON = 200, NTST = 0, NRUN = 1;
  zone_test::Capture cap;
  qir::zones::AAQIR1(NZ1, NZ2, NR, MAXZON, NTST, NRUN);
  const std::string rep = cap.report();
  EXPECT_EQ(zone_test::count_of(rep, "ZONE-FINDING IS RESTARTED WITH OTHER LINES."), 1);
  EXPECT_EQ(zone_test::count_of(rep, "INDEXES  6 LINES FROM THE  6 USED FOR ZONEFINDING"), 1);
  EXPECT_EQ(find_zone(1, 50.0f, 80.0f, 0.0f, 1.0f), 1);
  EXPECT_EQ(zone_test::count_of(rep, "ZONES SELECTED FOR FURTHER REFINEMENT"), 2);
  EXPECT_EQ(zone_test::count_of(rep, "THE SEARCH FOR ZONES COMMENCES"), 0);  // INTERM off
  // a second pass does not restart again
  NRUN = 2;
  zone_test::Capture cap2;
  qir::zones::AAQIR1(NZ1, NZ2, NR, MAXZON, NTST, NRUN);
  EXPECT_EQ(zone_test::count_of(cap2.report(), "ZONE-FINDING IS RESTARTED"), 0);
}

TEST(AAQIR1, CapacityMessagesForZonesAndCombinations) {
  ortho_problem();
  // a zone table of 5: zone finding ends at the sixth zone
  int NZ1 = 6, NZ2 = 6, NR = 0, MAXZON = 5, NTST = 0, NRUN = 1;
  {
    zone_test::Capture cap;
    qir::zones::AAQIR1(NZ1, NZ2, NR, MAXZON, NTST, NRUN);
    const std::string rep = cap.report();
    EXPECT_EQ(zone_test::count_of(rep, " SEARCH FOR ZONES TERMINATED - STORAGE FOR   5 ZONES MAXIMUM"), 1);
    EXPECT_LE(NR, 5);
  }
  // many zones paired: the 36th combination ends the pairing and fills roster rows 4 to 144
  ortho_problem();
  NZ1 = 12, NZ2 = 12, NR = 0, MAXZON = 200;
  zone_test::Capture cap;
  qir::zones::AAQIR1(NZ1, NZ2, NR, MAXZON, NTST, NRUN);
  ASSERT_GE(NR, 9);
  const std::string rep = cap.report();
  EXPECT_EQ(zone_test::count_of(rep, " MAXIMUM CAPACITY OF ROSTER IS REACHED"), 1);
  EXPECT_EQ(zone_test::count_of(rep, " NUMBER OF COMBINATIONS IS  36   THE LAST COMBINATION WAS  "), 1);
  EXPECT_EQ(qir::ws.ROST.LINCO, 144);
  EXPECT_GT(qir::ws.ROST.ROSTER(144, 8), 0.0f);
  EXPECT_EQ(qir::ws.ROST.ROSTER(148, 8), 0.0f);
}
