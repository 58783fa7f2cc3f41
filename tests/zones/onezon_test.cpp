// ONEZON: line pairs from the rows of a zone and the lines it does not index.
#include <gtest/gtest.h>

#include "qir/core/workspace.h"
#include "qir/zones/zones.h"

namespace {
void set_lines() {
  qir::ws = {};
  auto& L = qir::ws.LINES;
  L.NLIN = 8;
  for (int n = 1; n <= 8; ++n) L.QOBS(n) = 10.0f * static_cast<float>(n);
  // lines 2 and 4 are indexed by the zone
  qir::ws.ROST.INDX(2) = 1;
  qir::ws.ROST.INDX(4) = 1;
  qir::ws.ROST.LINCO = 5;
}
}  // namespace

TEST(ONEZON, RectangularZoneGivesPairsForThreeRows) {
  set_lines();
  float A = 100.0f, B = 150.0f, F = 0.004f;
  qir::zones::ONEZON(A, B, F);
  const auto& R = qir::ws.ROST;
  ASSERT_EQ(R.LINCO, 5 + 12);
  const float rows[3] = {100.0f, 150.0f, 250.004f};
  const float lines[4] = {10.0f, 30.0f, 50.0f, 60.0f};  // the first four not indexed
  for (int r = 0; r < 3; ++r)
    for (int n = 0; n < 4; ++n) {
      const int i = 6 + 4 * r + n;
      EXPECT_FLOAT_EQ(R.ROSTER(i, 1), rows[r]) << i;
      EXPECT_FLOAT_EQ(R.ROSTER(i, 2), lines[n]) << i;
      EXPECT_EQ(R.ROSTER(i, 3), 0.0f);
      EXPECT_EQ(R.ROSTER(i, 4), 0.0f);
    }
}

TEST(ONEZON, ObliqueZoneUsesFourRowsAndFewerLinesWhenFewAreLeft) {
  set_lines();
  auto& R = qir::ws.ROST;
  for (int n = 1; n <= 8; ++n) R.INDX(n) = n <= 6 ? 1 : 0;  // only lines 7 and 8 unexplained
  float A = 100.0f, B = 150.0f, F = 20.0f;
  qir::zones::ONEZON(A, B, F);
  ASSERT_EQ(R.LINCO, 5 + 8);
  EXPECT_FLOAT_EQ(R.ROSTER(12, 1), 230.0f);  // A + B - F
  EXPECT_FLOAT_EQ(R.ROSTER(13, 2), 80.0f);
}

TEST(ONEZON, StopsAtTheEndOfTheRoster) {
  set_lines();
  auto& R = qir::ws.ROST;
  R.LINCO = 147;
  float A = 100.0f, B = 150.0f, F = 20.0f;
  qir::zones::ONEZON(A, B, F);
  EXPECT_EQ(R.LINCO, 150);
  EXPECT_FLOAT_EQ(R.ROSTER(150, 2), 50.0f);
}
