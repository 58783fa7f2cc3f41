// Bragg's law. Each conversion keeps the order of operations its first caller had, so that moving a
// caller here changes none of its numbers.
#include "qir/cryst/bragg.h"

#include <cmath>
#include <limits>

namespace qir::cryst {
namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

double q_of_two_theta(double two_theta_deg, double wavelength) {
  const double s = std::sin(two_theta_deg * kPi / 360);
  return 4e4 * s * s / (wavelength * wavelength);
}

double two_theta_of_q(double q, double wavelength) {
  // sin(theta) = wavelength sqrt(Q) / 200
  const double s = wavelength * std::sqrt(q) / 200.0;
  if (!(s <= 1.0)) return kNaN;
  return 2.0 * (std::asin(s) * 180.0 / kPi);
}

double d_of_q(double q) { return 100.0 / std::sqrt(q); }

double q_of_d(double d) { return 1e4 / (d * d); }

double two_theta_of_d(double d, double wavelength) {
  const double s = wavelength / (2.0 * d);
  if (!(d > 0) || !(s <= 1.0)) return kNaN;
  return 2.0 * std::asin(s) / kDeg;
}

double d_of_two_theta(double two_theta_deg, double wavelength) {
  return wavelength / (2.0 * std::sin(two_theta_deg * kDeg / 2.0));
}

}  // namespace qir::cryst
