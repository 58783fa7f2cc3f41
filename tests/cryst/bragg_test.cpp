// Bragg's law: known lines, round trips, and the reach of the wavelength.
#include <gtest/gtest.h>

#include <cmath>

#include "qir/cryst/bragg.h"

namespace qir::cryst {
namespace {

constexpr double kCu = 1.5406;

TEST(Bragg, KnownLinesOfRockSalt) {
  // NaCl, a = 5.64: (200) has d = 2.82, Q = 4 10^4 / 5.64^2, and lies at 31.70 degrees with Cu K-alpha
  const double q200 = 4e4 / (5.64 * 5.64);
  EXPECT_NEAR(q_of_d(2.82), q200, 1e-9 * q200);
  EXPECT_NEAR(d_of_q(q200), 2.82, 1e-12);
  EXPECT_NEAR(two_theta_of_q(q200, kCu), 31.70, 0.01);
  EXPECT_NEAR(two_theta_of_d(2.82, kCu), 31.70, 0.01);
  EXPECT_NEAR(q_of_two_theta(31.705, kCu), q200, 1e-4 * q200);
  EXPECT_NEAR(d_of_two_theta(31.705, kCu), 2.82, 1e-4);
}

TEST(Bragg, ConversionsRoundTrip) {
  for (double tt : {2.0, 20.0, 45.0, 90.0, 150.0, 179.0}) {
    SCOPED_TRACE(tt);
    const double q = q_of_two_theta(tt, kCu);
    EXPECT_NEAR(two_theta_of_q(q, kCu), tt, 1e-9);
    const double d = d_of_two_theta(tt, kCu);
    EXPECT_NEAR(two_theta_of_d(d, kCu), tt, 1e-9);
    // the Q and the d forms of one line agree
    EXPECT_NEAR(d_of_q(q), d, 1e-12 * d);
    EXPECT_NEAR(q_of_d(d), q, 1e-9 * q);
  }
}

TEST(Bragg, BeyondTheWavelengthsReachIsNaN) {
  // With wavelength 2, Q = 10^4 (d = 1 = wavelength / 2) is the back-scattered line at 180 degrees.
  struct Case {
    double q;
    bool reached;
  };
  const Case cases[] = {{0.99e4, true}, {1e4, true}, {1.01e4, false}, {-1.0, false}, {NAN, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.q);
    const double tt = two_theta_of_q(c.q, 2.0);
    EXPECT_EQ(std::isfinite(tt), c.reached) << tt;
    if (c.reached) {
      EXPECT_LE(tt, 180.0);
    }
    const double d = c.q > 0 ? d_of_q(c.q) : -1.0;
    EXPECT_EQ(std::isfinite(two_theta_of_d(d, 2.0)), c.reached);
  }
  EXPECT_EQ(two_theta_of_q(1e4, 2.0), 180.0);
  EXPECT_EQ(two_theta_of_d(1.0, 2.0), 180.0);
  EXPECT_TRUE(std::isnan(two_theta_of_d(0.0, 2.0)));
}

}  // namespace
}  // namespace qir::cryst
