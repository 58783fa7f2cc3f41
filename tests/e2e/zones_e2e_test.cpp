// End to end: the zone search of a real orthorhombic problem lists the zones of its true cell.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {
struct Zone {
  float a, b, f;
};

// The zone rows of the first "ZONES AFTER REFINEMENT ON TWOTHETA" listing of a report.
std::vector<Zone> zone_listing(const std::string& report) {
  std::vector<Zone> zones;
  const std::size_t at = report.find("0ZONES AFTER REFINEMENT ON TWOTHETA");
  if (at == std::string::npos) return zones;
  std::istringstream in(report.substr(at));
  std::string line;
  int seen_heading = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find(" NEWNR") == 0) {
      seen_heading = 1;
      continue;
    }
    if (!seen_heading) continue;
    if (line.find("THE ZEROSHIFTS") != std::string::npos) break;
    std::istringstream row(line);
    int nr = 0;
    Zone z{};
    if (row >> nr >> z.a >> z.b >> z.f) zones.push_back(z);
  }
  return zones;
}

bool holds(const std::vector<Zone>& zones, float a, float b, float tol) {
  for (const Zone& z : zones)
    if (std::fabs(z.a - a) <= tol && std::fabs(z.b - b) <= tol && std::fabs(z.f) <= tol) return true;
  return false;
}
}  // namespace

TEST(ZonesE2E, OrthorhombicProblemListsTheZonesOfItsCell) {
  // C10H20ClNO3, orthorhombic P, a = 7.123, b = 11.237, c = 14.989 Angstrom (Cu K-alpha 1).
  // Reciprocal constants 10000 / a^2 etc.: A = 197.10, B = 79.19, C = 44.51.
  const float A = 10000.0f / (7.123f * 7.123f);
  const float B = 10000.0f / (11.237f * 11.237f);
  const float C = 10000.0f / (14.989f * 14.989f);
  testing_support::ScratchDir dir;
  dir.write("QIRINP.DAT", testing_support::bench_deck("c10h20clno3"));
  const auto run = testing_support::run_program(QIR_BIN, dir.path(), "\n");
  ASSERT_EQ(run.status, 0);
  const std::string report = dir.report();
  const auto zones = zone_listing(report);
  ASSERT_FALSE(zones.empty());
  // Listed with A <= B and the cross term 0; the listing prints one decimal, the windows are a few
  // tenths wide at these Q-values. (0kl) and (h0l) have their axes among the observed lines; the
  // (hk0) zone has neither h00 nor 0k0 with odd index observed and is not found as such.
  EXPECT_TRUE(holds(zones, C, B, 0.5f)) << "(0kl)";
  EXPECT_TRUE(holds(zones, C, A, 0.5f)) << "(h0l)";
  // the screen carries the same zones in its shorter layout
  EXPECT_NE(run.out.find("ZONES AFTER EVALUATION AND REFINEMENT ON TWOTHETA"), std::string::npos);
}
