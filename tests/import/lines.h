// Lines of known cells and profiles made from them, for the import tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace import_testing {

constexpr double kDeg = 3.14159265358979323846 / 180.0;
constexpr double kCu1 = 1.540593, kCu2 = 1.544427;

inline double two_theta(double d, double wl) { return 2 * std::asin(wl / (2 * d)) / kDeg; }

// d of the distinct lines of a primitive cubic cell, descending: d = a / sqrt(N), N a sum of three squares.
inline std::vector<double> cubic_d(double a, double dmin) {
  std::vector<double> d;
  for (int n = 1; a / std::sqrt(n) >= dmin; ++n) {
    bool sum = false;
    for (int h = 0; h * h <= n && !sum; ++h)
      for (int k = 0; h * h + k * k <= n && !sum; ++k) {
        const int r = n - h * h - k * k;
        const int l = static_cast<int>(std::lround(std::sqrt(r)));
        sum = l * l == r;
      }
    if (sum) d.push_back(a / std::sqrt(n));
  }
  return d;
}

// Two-theta of every reflection of a cell with reciprocal metric 1/d^2 = f(h, k, l), ascending, merged
// within 1e-4 degrees.
template <class F>
std::vector<double> cell_lines(F inv_d2, double wl, double tth_max, int nmax = 12) {
  std::vector<double> t;
  for (int h = -nmax; h <= nmax; ++h)
    for (int k = -nmax; k <= nmax; ++k)
      for (int l = -nmax; l <= nmax; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;
        const double s = wl * std::sqrt(inv_d2(h, k, l)) / 2;
        if (s >= 1) continue;
        const double x = 2 * std::asin(s) / kDeg;
        if (x <= tth_max) t.push_back(x);
      }
  std::sort(t.begin(), t.end());
  std::vector<double> out;
  for (double x : t)
    if (out.empty() || x - out.back() > 1e-4) out.push_back(x);
  return out;
}

inline double nearest_offset(const std::vector<double>& lines, double x) {
  double best = 1e9;
  for (double t : lines)
    if (std::abs(x - t) < std::abs(best)) best = x - t;
  return best;
}

// A laboratory profile of the cubic cell's lines: pseudo-Voigt peaks of the K-alpha1/K-alpha2 doublet
// (K-alpha2 half as high), width 0.08 + 0.03 tan(theta) degrees, a sloping background and Poisson noise.
struct Simulated {
  std::string xy;                 // "angle counts" lines
  std::vector<double> kalpha1;    // the lines' two-theta at K-alpha1 within the range
};

inline Simulated simulate_cubic(double a, double lo, double hi, double step, unsigned seed, double jitter = 0) {
  Simulated s;
  std::vector<std::pair<double, double>> peaks;  // two-theta K-alpha1, height
  const auto ds = cubic_d(a, kCu2 / 2 / std::sin(hi * kDeg / 2));
  for (std::size_t i = 0; i < ds.size(); ++i) {
    const double t = two_theta(ds[i], kCu1);
    if (t < lo + 0.5 || t > hi - 0.5) continue;
    s.kalpha1.push_back(t);
    peaks.emplace_back(t, 4000.0 / (1 + 0.3 * static_cast<double>(i % 5)));
  }
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jit(-jitter, jitter);
  char buf[64];
  for (double x = lo; x <= hi; x += step) {
    const double xx = x + jit(rng) * step;
    double y = 300 - 1.5 * xx;
    for (const auto& [t1, h] : peaks) {
      const double t2 = two_theta(kCu1 / (2 * std::sin(t1 * kDeg / 2)), kCu2);
      const double f = 0.08 + 0.03 * std::tan(t1 * kDeg / 2);
      for (const auto& [t, share] : {std::pair{t1, 1.0}, std::pair{t2, 0.5}}) {
        const double u = (xx - t) / f;
        y += h * share * (0.5 / (1 + 4 * u * u) + 0.5 * std::exp(-4 * std::log(2.0) * u * u));
      }
    }
    std::poisson_distribution<int> noise(y);
    std::snprintf(buf, sizeof buf, "%.4f %d\n", xx, noise(rng));
    s.xy += buf;
  }
  return s;
}

}  // namespace import_testing
