// REAR: two zones with a common row become a partial lattice.
#include <gtest/gtest.h>

#include "qir/core/workspace.h"
#include "qir/zones/zones.h"

namespace {
void set_cel(float a1, float b1, float f1, float a2, float b2, float f2) {
  qir::ws = {};
  auto& C = qir::ws.LINES.CEL;
  C(1) = a1, C(2) = b1, C(3) = f1, C(4) = a2, C(5) = b2, C(6) = f2;
}
}  // namespace

TEST(REAR, CommonRowBecomesTheFirstAxis) {
  // zone 1's row 2 (150) meets zone 2's row 1 (150.5)
  set_cel(100.0f, 150.0f, 20.0f, 150.5f, 300.0f, 10.0f);
  qir::zones::REAR();
  const auto& C = qir::ws.LINES.CEL;
  EXPECT_FLOAT_EQ(C(1), 150.25f);
  EXPECT_FLOAT_EQ(C(2), 100.0f);
  EXPECT_FLOAT_EQ(C(3), 300.0f);
  EXPECT_FLOAT_EQ(C(4), 150.5f);  // D's place keeps A2: the pair was found
  EXPECT_FLOAT_EQ(C(5), 10.0f);
  EXPECT_FLOAT_EQ(C(6), 20.0f);
}

TEST(REAR, DiagonalRowsCarryTheirCrossTerms) {
  // zone 1 row 3: A + B + F = 270, partner A = 100, cross 2A + F = 220;
  // zone 2 row 4: A + B - F = 270.5, partner A = 200, cross 2A - F = 170.5
  set_cel(100.0f, 150.0f, 20.0f, 200.0f, 300.0f, 229.5f);
  qir::zones::REAR();
  const auto& C = qir::ws.LINES.CEL;
  EXPECT_FLOAT_EQ(C(1), 270.25f);
  EXPECT_FLOAT_EQ(C(2), 100.0f);
  EXPECT_FLOAT_EQ(C(3), 200.0f);
  EXPECT_FLOAT_EQ(C(6), 220.0f);
  EXPECT_FLOAT_EQ(C(5), 170.5f);
}

TEST(REAR, NoCommonRowClearsOnlyD) {
  // rows 100, 150, 270, 230 against 500, 600, 1110, 1090; a difference of exactly 1.0 is not common
  set_cel(100.0f, 150.0f, 20.0f, 500.0f, 600.0f, 10.0f);
  qir::zones::REAR();
  const auto& C = qir::ws.LINES.CEL;
  EXPECT_EQ(C(4), 0.0f);
  EXPECT_EQ(C(1), 100.0f);
  EXPECT_EQ(C(2), 150.0f);
  EXPECT_EQ(C(3), 20.0f);
  EXPECT_EQ(C(5), 600.0f);
  EXPECT_EQ(C(6), 10.0f);
  set_cel(100.0f, 150.0f, 20.0f, 101.0f, 600.0f, 10.0f);
  qir::zones::REAR();
  EXPECT_EQ(qir::ws.LINES.CEL(4), 0.0f);
}
