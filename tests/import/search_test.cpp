// The peak search: simulated doublet profiles of a known cell, and the measured fixtures against their cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "import/import.h"
#include "tests/import/lines.h"
#include "tests/support/test_support.h"

namespace {

using qir::import::find_peaks;
using qir::import::Peak;
using qir::import::read_profile;
using namespace import_testing;

// Runs the peak search on profiles whose true lines are known and compares the positions found
// with calculated ones. Simulated text from simulate_cubic, or a measured file, passes through
// read_profile into find_peaks by way of search, which keeps the accepted and the dropped peaks
// together. For the measured files the expected angles come from cell_lines, fed with the
// reciprocal metric of the cell. Fixed random seeds make the simulated cases repeatable.
const std::string kData = QIR_TESTDATA;

struct Search {
  std::vector<Peak> peaks, dropped;
};

// ka2 is the ratio of the two wavelengths, about 1.0025 for Cu; nullopt turns the doublet handling
// off, and then nothing may land in dropped.
Search search(const std::string& name, const std::string& text, double threshold, std::optional<double> ka2) {
  Search s;
  s.peaks = find_peaks(read_profile(name, text), threshold, ka2, s.dropped);
  return s;
}

TEST(FindPeaks, DoubletProfileGivesKAlpha1LinesOnly) {
  // Equal steps, and unequal steps of 0.015 to 0.025 degrees.
  for (const double jitter : {0.0, 0.25}) {
    SCOPED_TRACE(jitter);
    // A jitter of 0.25 moves each point by at most 0.005 degrees, a quarter of the step, so the
    // angles still rise as the reader demands.
    const auto sim = simulate_cubic(4.5, 15, 125, 0.02, 7, jitter);
    const auto s = search("cubic.xy", sim.xy, 4.0, kCu2 / kCu1);
    // Equal counts come first, since the peaks are then compared pair by pair in order of angle.
    ASSERT_EQ(s.peaks.size(), sim.kalpha1.size());
    for (std::size_t i = 0; i < s.peaks.size(); ++i) EXPECT_NEAR(s.peaks[i].two_theta, sim.kalpha1[i], 0.006);
    // Above about 60 degrees the doublet is resolved: its K-alpha2 halves were seen and left out.
    EXPECT_GE(s.dropped.size(), 6u);
    for (const auto& d : s.dropped) {
      const double t1 = sim.kalpha1[static_cast<std::size_t>(
          std::min_element(sim.kalpha1.begin(), sim.kalpha1.end(),
                           [&](double a, double b) { return std::abs(a - d.two_theta) < std::abs(b - d.two_theta); }) -
          sim.kalpha1.begin())];
      // Turns the parent line back into d and forward again with the second wavelength. A line at
      // 90 degrees has its partner about 0.29 degrees higher.
      const double t2 = two_theta(kCu1 / (2 * std::sin(t1 * kDeg / 2)), kCu2);
      EXPECT_NEAR(d.two_theta, t2, 0.03);
    }
  }
}

TEST(FindPeaks, WithoutDoubletHandlingTheKAlpha2HalvesAreLines) {
  const auto sim = simulate_cubic(4.5, 15, 125, 0.02, 7);
  const auto s = search("cubic.xy", sim.xy, 4.0, std::nullopt);
  // Same profile as the unjittered case above, where at least six halves were dropped; here they
  // have to appear as peaks.
  EXPECT_GE(s.peaks.size(), sim.kalpha1.size() + 6);
  EXPECT_TRUE(s.dropped.empty());
}

TEST(FindPeaks, NoiseAloneGivesNoPeaksAndTheThresholdCuts) {
  // A flat Poisson background of 500 counts: nothing stands 4 sigma above it in the second derivative.
  std::mt19937 rng(3);
  // The generator's sequence is fixed by the standard but the distribution's method is not, so the
  // counts can differ between standard libraries.
  std::poisson_distribution<int> counts(500);
  std::string flat;
  for (int i = 0; i < 4000; ++i) flat += std::to_string(10 + 0.02 * i) + " " + std::to_string(counts(rng)) + "\n";
  EXPECT_TRUE(search("flat.xy", flat, 4.0, std::nullopt).peaks.empty());

  const auto sim = simulate_cubic(4.5, 15, 125, 0.02, 7);
  // Starts above any expected count so that the first threshold passes; after that a higher
  // threshold may never give more peaks.
  std::size_t last = 1000;
  for (const double t : {2.0, 4.0, 50.0, 400.0}) {
    const auto n = search("cubic.xy", sim.xy, t, kCu2 / kCu1).peaks.size();
    EXPECT_LE(n, last) << t;
    last = n;
  }
  // Without this a search that ignored its threshold would pass the loop with equal counts.
  EXPECT_LT(last, sim.kalpha1.size());
}

// Hexagonal cell: 1/d^2 = 4/3 (h^2 + hk + k^2) / a^2 + l^2 / c^2.
auto hexagonal(double a, double c) {
  // The captures are copies because the function object outlives this call's parameters.
  return [=](int h, int k, int l) { return 4.0 / 3.0 * (h * h + h * k + k * k) / (a * a) + l * l / (c * c); };
}
auto orthorhombic(double a, double b, double c) {
  return [=](int h, int k, int l) { return h * h / (a * a) + k * k / (b * b) + l * l / (c * c); };
}
// Monoclinic, b unique.
auto monoclinic(double a, double b, double c, double beta) {
  const double s = std::sin(beta * kDeg), co = std::cos(beta * kDeg);
  return [=](int h, int k, int l) {
    // At beta = 90 the cosine vanishes and the sine is 1, which leaves the orthorhombic formula.
    return (h * h / (a * a) + k * k * s * s / (b * b) + l * l / (c * c) - 2 * h * l * co / (a * c)) / (s * s);
  };
}

struct Fixture {
  const char* file;
  double ka2;  // 0: none
  std::vector<double> lines;
  double tol;  // degrees, after the common zero shift
  std::size_t least_peaks, least_matched;
};

TEST(FindPeaks, MeasuredProfilesMatchTheirKnownCells) {
  // The angle limits of the line lists, 130, 160 and 4 degrees, cover the measured ranges, so
  // peaks near the end still find their line.
  const Fixture cases[] = {
      // fluorapatite, laboratory Cu K-alpha1/2, a = 9.3717, c = 6.8859
      {"profile_fap.xra", kCu2 / kCu1, cell_lines(hexagonal(9.3717, 6.8859), kCu1, 130), 0.03, 60, 58},
      // anglesite, laboratory Cu K-alpha1/2, a = 8.480, b = 5.398, c = 6.958
      {"profile_pbso4.xra", kCu2 / kCu1, cell_lines(orthorhombic(8.480, 5.398, 6.958), kCu1, 160), 0.03, 60, 57},
      // sucrose at 100 K, synchrotron 0.413259, a = 10.809, b = 8.663, c = 7.714, beta = 102.98
      {"profile_sucrose_2.9_3.6.fxye", 0, cell_lines(monoclinic(10.809, 8.663, 7.714, 102.98), 0.413259, 4), 0.004, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::optional<double> ka2;
    if (c.ka2 > 0) ka2 = c.ka2;
    const auto s = search(c.file, testing_support::read_file(kData + "/" + c.file), 4.0, ka2);
    ASSERT_GE(s.peaks.size(), c.least_peaks);
    std::vector<double> off;
    for (const auto& p : s.peaks) off.push_back(nearest_offset(c.lines, p.two_theta));
    std::vector<double> sorted = off;
    std::sort(sorted.begin(), sorted.end());
    // The median serves as the common zero shift because a few peaks that belong to no line hardly
    // move it: offsets 0.020, 0.021 and 0.300 give 0.021, where the mean would be 0.114.
    const double zero = sorted[sorted.size() / 2];
    std::size_t matched = 0;
    // The nearest line is looked up again after the shift, since the shift can change which one is
    // nearest. Each true comparison adds 1.
    for (const auto& p : s.peaks) matched += std::abs(nearest_offset(c.lines, p.two_theta - zero)) <= c.tol;
    EXPECT_GE(matched, c.least_matched) << "of " << s.peaks.size() << ", zero " << zero;
    EXPECT_LT(std::abs(zero), 0.06);
  }
}

TEST(FindPeaks, SucroseFirstLineIsItsZeroZeroOne) {
  // d(001) = c sin(beta) = 7.714 sin(102.98) = 7.5169 Angstrom: two-theta 3.1504 at 0.413259 Angstrom.
  const auto s = search("s.fxye", testing_support::read_file(kData + "/profile_sucrose_2.9_3.6.fxye"), 4.0, std::nullopt);
  ASSERT_FALSE(s.peaks.empty());
  // With h = k = 0 the monoclinic formula reduces to 1/d^2 = l^2 / (c sin(beta))^2.
  const double d001 = 7.714 * std::sin(102.98 * kDeg);
  EXPECT_NEAR(s.peaks.front().two_theta, two_theta(d001, 0.413259), 0.002);
}

TEST(FindPeaks, ShortOrRaggedProfilesGiveNothing) {
  std::vector<Peak> dropped;
  EXPECT_TRUE(find_peaks({}, 4.0, std::nullopt, dropped).empty());
  qir::import::Profile p;
  // Three angles but two counts: the search must return nothing rather than read past the shorter
  // column.
  p.x = {1, 2, 3};
  p.y = {1, 2};
  p.esd = {1, 1, 1};
  EXPECT_TRUE(find_peaks(p, 4.0, 1.0025, dropped).empty());
}

}  // namespace
