// TETCAL: Bragg angles of Q-values, and the clamp with its console note for Q beyond the wavelength's reach.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "layout/units.h"
#include "qir/core/core.h"
#include "qir/run/run.h"
#include "qir/core/workspace.h"

namespace {

using qir::ws;

TEST(TETCAL, AnglesFollowBraggsLaw) {
  layout::reset_units();
  ws = {};
  ws.ZONES.WL200 = 1.5406f / 200.0f;
  struct Case {
    float q;
    double theta_deg;  // asin(lambda / (2 d)), d = 100 / sqrt(Q)
  };
  const Case cases[] = {
      {400.0f, 8.8623},     // d = 5: sin = 0.15406
      {10000.0f, 50.3808},  // d = 1: sin = 0.7703
      {16853.0f, 89.85},    // just below 40000 / lambda^2 = 16853.2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.q);
    float q = c.q;
    const double theta = static_cast<double>(qir::core::TETCAL(q)) * 180.0 / M_PI;
    EXPECT_NEAR(theta, c.theta_deg, c.q > 16000.0f ? 0.05 : 2e-4);
    EXPECT_EQ(q, c.q);  // the argument is not changed
  }
  layout::reset_units();
}

TEST(TETCAL, QBeyondReachGivesNinetyDegreesAndAConsoleNote) {
  layout::reset_units();
  std::string screen;
  layout::capture_screen(&screen);
  ws = {};
  ws.ZONES.WL200 = 1.5406f / 200.0f;
  float q = 20000.0f;  // sqrt(Q) * WL200 = 1.089
  EXPECT_FLOAT_EQ(qir::core::TETCAL(q), static_cast<float>(M_PI / 2));
  // the console has no carriage control: the record is shown whole on a new line
  EXPECT_EQ(screen, "\r\n Q-VALUE TOO BIG FOR TETCAL, Q=  20000.00");
  layout::reset_units();
}

}  // namespace
