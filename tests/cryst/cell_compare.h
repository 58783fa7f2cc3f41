// Comparing cells in the crystallography's tests.
#pragma once

#include <gtest/gtest.h>

#include "qir/cryst/unit_cell.h"

namespace cryst_testing {

struct Constants {
  double a, b, c, alpha, beta, gamma;
};

// Lengths within a relative `rel`, angles within `deg` degrees.
inline void expect_cell(const qir::cryst::UnitCell& got, const Constants& want, double rel = 1e-9, double deg = 1e-7) {
  EXPECT_TRUE(got.valid);
  EXPECT_NEAR(got.a, want.a, rel * want.a);
  EXPECT_NEAR(got.b, want.b, rel * want.b);
  EXPECT_NEAR(got.c, want.c, rel * want.c);
  EXPECT_NEAR(got.alpha, want.alpha, deg);
  EXPECT_NEAR(got.beta, want.beta, deg);
  EXPECT_NEAR(got.gamma, want.gamma, deg);
}

inline qir::cryst::UnitCell cell(const Constants& k) { return {k.a, k.b, k.c, k.alpha, k.beta, k.gamma}; }

}  // namespace cryst_testing
