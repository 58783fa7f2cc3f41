// The import's cost against the number of points: one simulated profile sampled from 5 000 to 5 000 000
// points, each imported from its text as a file would be (reading, peak search, deck), timed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "import/import.h"

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;
// Angstrom. Line positions are computed for the first; the second places the weaker partner of
// each doublet.
constexpr double kCu1 = 1.540593, kCu2 = 1.544427;

// The lines of a primitive tetragonal cell a = 6.2, c = 9.1 Angstrom from 10 to 100 degrees, merged within
// 0.001 degrees, with heights from 2000 to 20000.
std::vector<std::pair<double, double>> lines() {
  std::vector<double> t;
  // Exchanging h and k leaves d unchanged in a tetragonal cell, so k stops at h. At 100 degrees
  // 1/d is 0.994, which h = 7 or l = 10 already exceeds, so the limits cut off no line.
  for (int h = 0; h <= 8; ++h)
    for (int k = 0; k <= h; ++k)
      for (int l = 0; l <= 12; ++l) {
        if (h + k + l == 0) continue;
        const double inv_d2 = (h * h + k * k) / (6.2 * 6.2) + l * l / (9.1 * 9.1);
        const double s = kCu1 * std::sqrt(inv_d2) / 2;
        // Such a reflection cannot be observed at this wavelength, and asin would give NaN. As a
        // passing case, 1 0 1 has 1/d^2 = 0.0381 and s = 0.150, hence 17.29 degrees.
        if (s >= 1) continue;
        const double tt = 2 * std::asin(s) / kDeg;
        if (tt > 10 && tt < 100) t.push_back(tt);
      }
  // The merge below compares each position with the last one kept, which works only in rising
  // order.
  std::sort(t.begin(), t.end());
  std::vector<std::pair<double, double>> out;
  // A fixed seed gives the same heights on each run, so the timings compare like with like.
  std::mt19937 rng(7);
  for (double x : t)
    if (out.empty() || x - out.back().first > 1e-3) out.push_back({x, 2000 + 18000 * std::uniform_real_distribution<>(0, 1)(rng)});
  return out;
}

// Equal parts of a Lorentzian and a Gaussian, with height 1 at the centre. At t = fwhm / 2, u is
// 0.5 and each part gives 0.25, so the sum is one half as a full width at half maximum requires.
double pv(double t, double fwhm) {
  const double u = t / fwhm;
  return 0.5 / (1 + 4 * u * u) + 0.5 * std::exp(-4 * std::log(2.0) * u * u);
}

// Counts at n points from 10 to 100 degrees: doublets of FWHM 0.085 + 0.03 tan(theta) degrees over a
// falling background, with counting noise.
std::string profile(std::size_t n, const std::vector<std::pair<double, double>>& ls) {
  std::vector<double> y(n);
  // n points span n - 1 steps, which puts the last one at 100 degrees; n must be at least 2.
  const double h = 90.0 / static_cast<double>(n - 1);
  for (std::size_t i = 0; i < n; ++i) y[i] = 400 * (1 - 0.003 * (10 + h * i)) + 300 * std::exp(-(10 + h * i) / 8);
  for (const auto& [t1, height] : ls) {
    const double f = 0.085 + 0.03 * std::tan(t1 * kDeg / 2);
    // Both wavelengths are diffracted by the same d, so sin(theta) grows in the ratio of the
    // wavelengths.
    const double t2 = 2 * std::asin(kCu2 / kCu1 * std::sin(t1 * kDeg / 2)) / kDeg;
    // Adding each doublet over 30 widths to either side keeps the work far below lines times
    // points. At the cut the profile is down to about 0.00014 of its height.
    const double lo = t1 - 30 * f, hi = t2 + 30 * f;
    // Clamped before the conversion, since a negative double has no defined value as an unsigned
    // integer. b is one past the last point.
    const auto a = static_cast<std::size_t>(std::max(0.0, (lo - 10) / h));
    const auto b = std::min(n, static_cast<std::size_t>(std::max(0.0, (hi - 10) / h)) + 1);
    for (std::size_t i = a; i < b; ++i) {
      const double x = 10 + h * i;
      y[i] += height * (pv(x - t1, f) + 0.5 * pv(x - t2, f));
    }
  }
  std::mt19937 rng(1);
  std::string text;
  // The longest usual row, such as 100.0000000 20000 with its newline, has 18 characters, so the
  // text grows without being copied again.
  text.reserve(n * 20);
  char buf[64];
  for (std::size_t i = 0; i < n; ++i) {
    // Noise with the square root of the counts as its deviation; the background keeps y positive
    // for the root. Rounding and the floor at 0 leave whole counts.
    const double c = std::max(0.0, std::round(y[i] + std::normal_distribution<>(0, std::sqrt(y[i]))(rng)));
    text.append(buf, static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%.7f %.0f\n", 10 + h * i, c)));
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes{5'000, 20'000, 50'000, 200'000, 500'000, 1'000'000, 2'000'000, 5'000'000};
  // Sizes on the command line replace the whole list; atof also accepts the form 2e5.
  if (argc > 1) {
    sizes.clear();
    for (int i = 1; i < argc; ++i) sizes.push_back(static_cast<std::size_t>(std::atof(argv[i])));
  }
  const auto ls = lines();
  std::printf("%10s %10s %12s %7s %10s %13s\n", "points", "seconds", "us/point", "peaks", "true (40)", "K-alpha2 out");
  for (const std::size_t n : sizes) {
    // Built before the clock starts, so the simulation is not part of the time.
    const std::string text = profile(n, ls);
    qir::import::Options opt;
    opt.anode = "Cu";
    const auto t0 = std::chrono::steady_clock::now();
    std::size_t peaks = 0, dropped = 0, hits = 0;
    std::string fault;
    try {
      const auto r = qir::import::import_text("scaling.xy", text, opt);
      peaks = r.peaks.size();
      dropped = r.kalpha2_dropped.size();
      // Counts found peaks, not true lines: a peak within 0.01 degrees of a K-alpha 1 position
      // counts once, and two peaks near one line count twice.
      for (const auto& p : r.peaks)
        for (const auto& l : ls)
          if (std::abs(p.two_theta - l.first) < 0.01) {
            ++hits;
            break;
          }
    } catch (const qir::import::Error& e) {
      // A refused import leaves the counts at 0, prints its message at the end of the row, and the
      // next size still runs.
      fault = e.what();
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%10zu %10.3f %12.3f %7zu %10zu %13zu %s\n", n, s, 1e6 * s / static_cast<double>(n), peaks, hits, dropped,
                fault.c_str());
    std::fflush(stdout);
  }
  return 0;
}
