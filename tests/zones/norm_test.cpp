// NORM: the standard form of a zone, rule by rule, and its end on a zone that would cycle.
#include <gtest/gtest.h>

#include "qir/core/workspace.h"
#include "qir/zones/zones.h"
#include "tests/zones/zone_problem.h"

namespace {
struct NormCase {
  const char* what;
  float a, b, f;     // in
  float A, B, F;     // expected
};
}  // namespace

TEST(NORM, RulesTakeTheZoneToStandardForm) {
  const NormCase cases[] = {
      // exchange, then b* - a*: (40, 50, 45) -> B' = 45, F' = |80 - 45| = 35; nothing more applies
      {"exchange and b*-a*", 50.0f, 40.0f, 45.0f, 40.0f, 45.0f, 35.0f},
      {"negative cross term", 40.0f, 50.0f, -5.0f, 40.0f, 50.0f, 0.0f},
      {"small cross term", 40.0f, 50.0f, 0.4f, 40.0f, 50.0f, 0.0f},
      // |B - F| < EQLIM: (B/4, A - B/4, 0) = (10, 20, 0)
      {"centred part, B = F", 30.0f, 40.0f, 40.3f, 10.0f, 20.0f, 0.0f},
      // rhombic: ((A + B - F)/4, (A + B + F)/4, 0)
      {"rhombic", 40.0f, 40.5f, 20.0f, 15.125f, 25.125f, 0.0f},
      // |A - F| <= EQLIM: (A/4, B - A/4, 0)
      {"A = F", 40.0f, 60.0f, 40.0f, 10.0f, 50.0f, 0.0f},
      // below QLOW: nothing changes, not even a negative F
      {"below QLOW", 1.0f, 5.0f, -3.0f, 1.0f, 5.0f, -3.0f},
      {"standard already", 40.0f, 50.0f, 30.0f, 40.0f, 50.0f, 30.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qir::ws = {};
    qir::ws.PARAMS.EQLIM = 1.0f;
    qir::ws.PARAMS.QLOW = 2.0f;
    float A = c.a, B = c.b, F = c.f;
    qir::zones::NORM(A, B, F);
    EXPECT_FLOAT_EQ(A, c.A);
    EXPECT_FLOAT_EQ(B, c.B);
    EXPECT_FLOAT_EQ(F, c.F);
  }
}

TEST(NORM, ZoneThatWouldCycleEnds) {
  // With QLOW 0 the zone (0, 50, 0) meets rule 5 (|A - F| <= EQLIM) in every pass and maps to itself.
  qir::ws = {};
  qir::ws.PARAMS.EQLIM = 1.0f;
  qir::ws.PARAMS.QLOW = 0.0f;
  float A = 0.0f, B = 50.0f, F = 0.0f;
  qir::zones::NORM(A, B, F);
  EXPECT_EQ(A, 0.0f);
  EXPECT_EQ(B, 50.0f);
  EXPECT_EQ(F, 0.0f);
}

TEST(NORM, TestOutputShowsInputAndResult) {
  zone_test::fresh_workspace();
  qir::ws.PARAMS.EQLIM = 1.0f;
  qir::ws.PARAMS.TESTO = true;
  zone_test::Capture cap;
  float A = 50.0f, B = 40.0f, F = 45.0f;
  qir::zones::NORM(A, B, F);
  const auto recs = cap.records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0], " INPUT OF NORM      50.00     40.00     45.00");
  EXPECT_EQ(recs[1], "+" + std::string(50, ' ') + " OUTPUT      40.00     45.00     35.00");
}
