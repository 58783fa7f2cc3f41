// Observed lines made from known cells for the tests of the robust rating: the reflections of a cell
// worked out here from its metric, apart from the program's own line generator.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "qir/robust/problem.h"

namespace robust_testing {

using qir::cryst::UnitCell;
using qir::cryst::Reciprocal;
using qir::robust::Candidate;
using qir::robust::Observed;

constexpr double kPi = 3.14159265358979323846;
constexpr double kCu = 1.5406;    // Cu K-alpha1, Angstrom
constexpr double kMo = 0.70932;   // Mo K-alpha1

inline UnitCell cell(double a, double b, double c, double alpha, double beta, double gamma) {
  const double ca = std::cos(alpha * kPi / 180), cb = std::cos(beta * kPi / 180), cg = std::cos(gamma * kPi / 180);
  UnitCell d(a, b, c, alpha, beta, gamma);
  d.volume = a * b * c * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  return d;
}

// Q = 10^4 / d^2 = A h^2 + B k^2 + C l^2 + D kl + E hl + F hk: 10^4 times the inverse metric.
inline Reciprocal reciprocal(const UnitCell& d) {
  const double ca = std::cos(d.alpha * kPi / 180), cb = std::cos(d.beta * kPi / 180),
               cg = std::cos(d.gamma * kPi / 180);
  const double g[3][3] = {{d.a * d.a, d.a * d.b * cg, d.a * d.c * cb},
                          {d.a * d.b * cg, d.b * d.b, d.b * d.c * ca},
                          {d.a * d.c * cb, d.b * d.c * ca, d.c * d.c}};
  const double det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) -
                     g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
                     g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
  const double i00 = (g[1][1] * g[2][2] - g[1][2] * g[2][1]) / det, i11 = (g[0][0] * g[2][2] - g[0][2] * g[2][0]) / det,
               i22 = (g[0][0] * g[1][1] - g[0][1] * g[1][0]) / det, i12 = (g[0][2] * g[1][0] - g[0][0] * g[1][2]) / det,
               i02 = (g[0][1] * g[1][2] - g[0][2] * g[1][1]) / det, i01 = (g[0][2] * g[2][1] - g[0][1] * g[2][2]) / det;
  return {1e4 * i00, 1e4 * i11, 1e4 * i22, 2e4 * i12, 2e4 * i02, 2e4 * i01};
}

inline bool passes(char centring, int h, int k, int l) {
  switch (centring) {
    case 'I': return (h + k + l) % 2 == 0;
    case 'F': return (h + k) % 2 == 0 && (k + l) % 2 == 0;
    case 'C': return (h + k) % 2 == 0;
    case 'R': return ((-h + k + l) % 3 + 3) % 3 == 0;
    default: return true;
  }
}

// The first n distinct Q-values of a cell, ascending. Reflections within `merge` of each other (relative)
// are one line, at the lowest of them: by default only the symmetry-equivalent ones.
inline std::vector<double> q_values(const UnitCell& d, char centring, int n, double merge = 1e-9, int hmax = 12) {
  const Reciprocal r = reciprocal(d);
  std::vector<double> all;
  for (int h = -hmax; h <= hmax; ++h)
    for (int k = -hmax; k <= hmax; ++k)
      for (int l = -hmax; l <= hmax; ++l) {
        if ((h == 0 && k == 0 && l == 0) || !passes(centring, h, k, l)) continue;
        all.push_back(r[0] * h * h + r[1] * k * k + r[2] * l * l + r[3] * k * l + r[4] * h * l + r[5] * h * k);
      }
  std::sort(all.begin(), all.end());
  std::vector<double> out;
  double last = -1;
  for (double q : all) {
    if (!out.empty() && q - last <= merge * q) {
      last = q;
      continue;
    }
    last = q;
    if (static_cast<int>(out.size()) == n) break;
    out.push_back(q);
  }
  return out;
}

// Line `line` (from 1) 1e-9 high in Q. An exact line falls on either side of its calculated one by
// rounding alone, and N20 counts the calculated lines up to the 20th observed one (N up to the last); the
// nudge stays far below the floor of the mean error. One line only: the fit moves each line by a share of
// every error, and two could move this one by more than its own.
inline std::vector<double> seen_high(std::vector<double> qs, std::size_t line) {
  qs.at(line - 1) *= 1 + 1e-9;
  return qs;
}

// The zero error of the exact patterns, degrees: with the nudge above, the closing line lies above its
// calculated one whether or not the count corrects it for the zero shift.
constexpr double kTinyZero = 1e-4;

inline double two_theta(double q, double wl) { return 360 / kPi * std::asin(wl * std::sqrt(q) / 200); }
inline double q_of(double tt, double wl) {
  const double s = std::sin(tt * kPi / 360);
  return 4e4 * s * s / (wl * wl);
}

// Lines at the Q-values given, measured with a zero error (degrees two-theta, added to every angle):
// Q is what the shifted angle says, as a deck's line would be.
inline Observed observed(const std::vector<double>& qs, double wl, double tolg, double zero_error = 0) {
  Observed o;
  o.wavelength = wl;
  o.tolg = tolg;
  for (double q : qs) {
    const double tt = two_theta(q, wl) + zero_error;
    o.two_theta.push_back(tt);
    o.q.push_back(q_of(tt, wl));
  }
  return o;
}

inline Candidate candidate(const UnitCell& d, char centring, double zero = 0, const char* found_by = "test") {
  return {reciprocal(d), centring, zero, found_by};
}

}  // namespace robust_testing
