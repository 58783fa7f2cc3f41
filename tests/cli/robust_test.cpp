// The robust search's rating and merging on line lists made from known cells.
#include <gtest/gtest.h>

#include <cmath>

#include "qir/cryst/crystal.h"
#include "qir/robust/merge.h"

namespace {

using namespace qir::cryst;
using namespace qir::robust;

// The first n distinct lines of a cell, as two-theta and Q, with a zero error added to the angles.
Observed lines_of(const Direct& d, Centring c, double wl, int n, double zero = 0.0) {
  Observed o;
  o.wavelength = wl;
  o.tolg = 0.03;
  for (const auto& l : calculated_lines(reciprocal_of(d), c, 1e5, wl, 0.0, 2000)) {
    if (static_cast<int>(o.q.size()) == n) break;
    const double tt = l.two_theta + zero;
    const double s = std::sin(tt * M_PI / 360);
    o.two_theta.push_back(tt);
    o.q.push_back(4e4 * s * s / (wl * wl));
  }
  return o;
}

Direct cell(double a, double b, double c, double al, double be, double ga) {
  Direct d{a, b, c, al, be, ga, 0, true};
  d.volume = direct_cell(reciprocal_of(d)).volume;
  return d;
}

TEST(RobustRate, KnownCellsComeBackInTheirOwnSymmetry) {
  Rating rating(true);
  const struct {
    const char* name;
    Direct d;
    Centring c;
    const char* system;
    char centring;
  } cases[] = {
      {"NaCl", cell(5.6402, 5.6402, 5.6402, 90, 90, 90), Centring::F, "cubic", 'F'},
      {"CsCl", cell(4.123, 4.123, 4.123, 90, 90, 90), Centring::P, "cubic", 'P'},
      {"rutile", cell(4.5937, 4.5937, 2.9587, 90, 90, 90), Centring::P, "tetragonal", 'P'},
      {"ZnO", cell(3.2498, 3.2498, 5.2066, 90, 90, 120), Centring::P, "hexagonal", 'P'},
      {"baddeleyite", cell(5.1505, 5.2116, 5.3173, 90, 99.23, 90), Centring::P, "monoclinic", 'P'},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const Observed o = lines_of(k.d, k.c, 1.5406, 25, 0.05);
    Candidate cand{reciprocal_of(k.d), qir::cryst::centring_letter(k.c), 0.0, "test"};
    Rated r;
    ASSERT_TRUE(rating.rate(o, cand, r));
    EXPECT_GE(r.lines, 19);
    EXPECT_EQ(r.indexed_all, r.lines);
    EXPECT_STREQ(r.system.c_str(), k.system);
    EXPECT_EQ(r.centring, k.centring);
    EXPECT_NEAR(r.conventional.volume, k.d.volume, 0.002 * k.d.volume);
    // the zero error is refined away
    EXPECT_NEAR(r.zero_shift, 0.05, 0.005);
    EXPECT_GT(r.m20, 50.0);
  }
}

TEST(RobustMerge, TheSameLatticeFoundTwiceIsOneEntryAndSubcellsMustEarnTheirVolume) {
  const Direct nacl = cell(5.6402, 5.6402, 5.6402, 90, 90, 90);
  const Observed o = lines_of(nacl, Centring::F, 1.5406, 22);
  std::vector<Rated> all;
  Rating rating(true);
  Rated r;
  // the conventional F cell and the primitive rhombohedral one describe one lattice
  ASSERT_TRUE(rating.rate(o, {reciprocal_of(nacl), 'F', 0.0, "plain"}, r));
  all.push_back(r);
  ASSERT_TRUE(rating.rate(o, {reciprocal_of(cell(3.9882, 3.9882, 3.9882, 60, 60, 60)), 'P', 0.0, "larger search"}, r));
  all.push_back(r);
  // twice the cell edge along c: eight times the volume, a supercell that indexes no more lines
  ASSERT_TRUE(rating.rate(o, {reciprocal_of(cell(5.6402, 5.6402, 11.2804, 90, 90, 90)), 'F', 0.0, "zero +0.05"}, r));
  all.push_back(r);
  const auto m = merge(all);
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m[0].system, "cubic");
  EXPECT_EQ(m[0].found_by.size(), 2u);
  EXPECT_NEAR(m[0].conventional.a, 5.6402, 0.002);
}

}  // namespace
