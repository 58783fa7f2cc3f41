// The rating of one lattice on the observed lines: the figures, the zero shift, the ranking key with its
// weight for symmetry, the lines left unindexed, and the more symmetric supercells of a lead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "qir/robust/rating.h"
#include "tests/robust/lines.h"

namespace {

using namespace robust_testing;
using qir::robust::Rated;
using qir::robust::Rating;

const UnitCell kNaCl = cell(5.6402, 5.6402, 5.6402, 90, 90, 90);
const UnitCell kCsCl = cell(4.123, 4.123, 4.123, 90, 90, 90);
// The rating on six free constants, without the refinement in each lattice's symmetry.
constexpr bool kSixConstants = false;
// A cubic Q-value: 10^4 (h^2 + k^2 + l^2) / a^2.
double cubic_q(double a, double n) { return 1e4 * n / (a * a); }

// An exact pattern refines to residuals far below the floor of 0.001 on the mean error, so that
// M20 = Q20 / (2 * 0.001 * N20), N20 the calculated lines up to the 20th observed one, lines closer
// than 2e-4 in Q counted once.
TEST(RobustRate, ExactPatternsHaveTheFigureOfTheErrorFloor) {
  const struct {
    const char* why;
    UnitCell d;
    char centring;      // of the lines
    char as;            // of the candidate
    double wl;
    double merge;       // lines this close (relative) are one measured line
    int n20;            // counted by hand
  } cases[] = {
      // 111, 200, ... 642: the F lines are the h^2+k^2+l^2 = 3, 4, 8, 11, 12, 16, ... 56, every one seen
      {"NaCl F on Mo", kNaCl, 'F', 'F', kMo, 1e-9, 20},
      // the same lines rated as the primitive cube: every h^2+k^2+l^2 up to 56 but 7, 15, 23, 28, 31,
      // 39, 47, 55 is a calculated line, seen or not
      {"NaCl lines as cubic P", kNaCl, 'F', 'P', kMo, 1e-9, 48},
      // h^2+k^2+l^2 = 1..22 but 7 and 15
      {"CsCl P on Cu", kCsCl, 'P', 'P', kCu, 1e-9, 20},
      // b exceeds a by 5e-5: hkl and khl lie at most 1e-4 apart and are one line, while 003 and 120 (4.6e-4
      // apart) are two
      {"pseudo-tetragonal orthorhombic", cell(4.0, 4.0002, 5.368, 90, 90, 90), 'P', 'P', kCu, 1.5e-4, 20},
      // its 19th and 20th lines are 1.7e-3 apart in Q: two lines
      {"ZnO hexagonal", cell(3.2498, 3.2498, 5.2066, 90, 90, 120), 'P', 'P', kCu, 1e-9, 20},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    const Observed o = observed(seen_high(q_values(k.d, k.centring, 20, k.merge), 20), k.wl, 0.03, kTinyZero);
    ASSERT_EQ(o.q.size(), 20u);
    Rating rating(true, kSixConstants);
    Rated r;
    ASSERT_TRUE(rating.rate(o, candidate(k.d, k.as), r));
    EXPECT_EQ(r.first20, 20);
    EXPECT_EQ(r.indexed20, 20);
    EXPECT_TRUE(r.unindexed.empty());
    EXPECT_EQ(r.n20, k.n20);
    const double m20 = o.q[19] / (2 * 1e-3 * k.n20);
    EXPECT_NEAR(r.m20, m20, 1e-6 * m20);
    EXPECT_NEAR(r.m_all, m20, 1e-6 * m20);
    EXPECT_NEAR(r.zero_shift, kTinyZero, 1e-6);
  }
}

// key = M(all lines) / (1 + unindexed) * 1.5^(6 - free) for a credible cell; without parsimony no weight.
// Each pattern indexes all its lines, each a calculated line no other lies within 2e-4 of (their first 22
// or 25): M(all) = Q_last / (2 * 0.001 * n).
TEST(RobustRate, KeyIsTheFigureOnAllLinesWeightedByTheFreeConstants) {
  const struct {
    const char* why;
    UnitCell d;
    char centring;
    double wl;
    int n;
    const char* system;
    int free;
  } cases[] = {
      {"NaCl: 25 lines, the key from all of them", kNaCl, 'F', kMo, 25, "cubic", 1},
      {"rutile", cell(4.5937, 4.5937, 2.9587, 90, 90, 90), 'P', kCu, 22, "tetragonal", 2},
      {"ZnO", cell(3.2498, 3.2498, 5.2066, 90, 90, 120), 'P', kCu, 22, "hexagonal", 2},
      {"calcite, hexagonal axes", cell(4.9896, 4.9896, 17.0610, 90, 90, 120), 'R', kCu, 22, "rhombohedral", 2},
      {"aragonite", cell(4.9614, 7.9671, 5.7404, 90, 90, 90), 'P', kCu, 22, "orthorhombic", 3},
      {"baddeleyite", cell(5.1505, 5.2116, 5.3173, 90, 99.23, 90), 'P', kCu, 22, "monoclinic", 4},
      {"chalcanthite", cell(6.1224, 10.7223, 5.9681, 82.35, 107.33, 102.60), 'P', kCu, 22, "triclinic", 6},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    const Observed o = observed(seen_high(q_values(k.d, k.centring, k.n), k.n), k.wl, 0.03, kTinyZero);
    ASSERT_EQ(static_cast<int>(o.q.size()), k.n);
    const double m_all = o.q.back() / (2 * 1e-3 * k.n);
    const double weight = std::pow(1.5, 6 - k.free);
    for (const bool parsimony : {true, false}) {
      SCOPED_TRACE(parsimony ? "parsimony" : "no parsimony");
      Rating rating(parsimony);
      Rated r;
      ASSERT_TRUE(rating.rate(o, candidate(k.d, k.centring), r));
      EXPECT_EQ(qir::cryst::name(r.system), k.system);
      EXPECT_EQ(r.free, k.free);
      EXPECT_EQ(r.indexed_all, k.n);
      EXPECT_EQ(r.n_all, k.n);
      EXPECT_NEAR(r.m_all, m_all, 1e-6 * m_all);
      const double key = m_all * (parsimony ? weight : 1.0);
      EXPECT_NEAR(r.key, key, 1e-6 * key);
    }
  }
}

// The weight applies from M20 = 10. Eight lines leave the cell unrefined (9 are needed), so that the errors
// put into the lines are the residuals: CsCl's first eight lines (h^2+k^2+l^2 = 1..9 but 7) rated as a
// cube of four times the edge, each line off by e * Q / Q8 in Q, alternately up and down, the last up.
// That cube calls for the h^2+k^2+l^2 = 1..144 but the 23 of the form 4^a (8b + 7): N8 = 121. The mean
// error is e (1+2+3+4+5+6+8+9) / 9 / 8, and M = (Q8 + e) / (2 * 121 * mean) gives e for the figure wanted.
TEST(RobustRate, SymmetryWeightStartsAtAFigureOfTen) {
  const struct {
    double m20;
    bool parsimony;
    double weight;
  } cases[] = {
      {10.01, true, std::pow(1.5, 5)},
      {9.99, true, 1.0},
      {10.01, false, 1.0},
  };
  const double n[8] = {1, 2, 3, 4, 5, 6, 8, 9};
  const double q8 = cubic_q(4.123, 9);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.m20);
    const double e = q8 / (k.m20 * 2 * 121 * 38.0 / 72.0 - 1);
    std::vector<double> qs;
    for (int i = 0; i < 8; ++i) qs.push_back(cubic_q(4.123, n[i]) * (1 + ((i % 2 == 0 || i == 7) ? e : -e) / q8));
    Observed o;
    o.wavelength = kCu;
    o.tolg = 0.06;
    for (double q : qs) {
      o.q.push_back(q);
      o.two_theta.push_back(two_theta(q, kCu));
    }
    Rating rating(k.parsimony, kSixConstants);
    Rated r;
    ASSERT_TRUE(rating.rate(o, candidate(cell(4 * 4.123, 4 * 4.123, 4 * 4.123, 90, 90, 90), 'P'), r));
    EXPECT_EQ(r.first20, 8);
    EXPECT_EQ(r.indexed20, 8);
    EXPECT_EQ(r.n20, 121);
    EXPECT_EQ(r.zero_shift, 0.0);
    EXPECT_NEAR(r.m20, k.m20, 1e-6);
    EXPECT_EQ(r.system, qir::cryst::CrystalSystem::Cubic);
    EXPECT_NEAR(r.key, k.m20 * k.weight, 1e-5);
  }
}

// The start of the zero shift: the candidate's own, or the step of 0.02 degrees within +/-0.2 that indexes
// the most lines; then refined with the constants.
TEST(RobustRate, ZeroErrorIsRefinedFromTheScanOrTheCandidatesOwn) {
  const struct {
    const char* why;
    double error, own;
    double within;  // the refinement takes the zero to first order in the angles
  } cases[] = {
      {"none", 0.0, 0.0, 1e-6},
      {"small", 0.05, 0.0, 1e-3},
      {"negative", -0.13, 0.0, 1e-3},
      {"at the scan's reach", 0.19, 0.0, 2e-3},
      {"at the scan's reach, negative", -0.19, 0.0, 2e-3},
      {"beyond the scan, the candidate knows it", 0.35, 0.35, 5e-3},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    const Observed o = observed(q_values(kCsCl, 'P', 20), kCu, 0.03, k.error);
    Rating rating(true);
    Rated r;
    ASSERT_TRUE(rating.rate(o, candidate(kCsCl, 'P', k.own), r));
    EXPECT_EQ(r.indexed_all, 20);
    EXPECT_NEAR(r.zero_shift, k.error, k.within);
    EXPECT_NEAR(r.reduced.a, 4.123, 4.123e-4);
  }
}

// The first two cycles index within twice the tolerance: a candidate 0.12 % too large puts 7 of CsCl's 20
// lines within 0.03 degrees at the best step of the zero scan (too few to refine) but 13 within 0.06.
TEST(RobustRate, RefinementStartsFromTwiceTheTolerance) {
  const Observed o = observed(q_values(kCsCl, 'P', 20), kCu, 0.03);
  const double a = 4.123 * 1.0012;
  Rating rating(true);
  Rated r;
  ASSERT_TRUE(rating.rate(o, candidate(cell(a, a, a, 90, 90, 90), 'P'), r));
  EXPECT_EQ(r.indexed_all, 20);
  EXPECT_NEAR(r.reduced.a, 4.123, 4.123e-5);
  EXPECT_NEAR(r.zero_shift, 0.0, 1e-3);
}

// Fewer than 8 lines are not rated; fewer than 9 indexed are not refined: the zero stays where the scan
// (or the candidate) put it, with the candidate's own winning a tie.
TEST(RobustRate, FewLinesAreRatedButNotRefined) {
  const struct {
    const char* why;
    int n;
    double error, own;
    bool rated;
    double zero;
  } cases[] = {
      {"7 lines: too few to rate", 7, 0.055, 0.0, false, 0},
      // 0.02 and earlier steps miss every line by more than 0.03, 0.04 hits all eight
      {"8 lines: the first step of the scan that indexes all", 8, 0.055, 0.0, true, 0.04},
      {"8 lines: the candidate's own zero ties and wins", 8, 0.055, 0.055, true, 0.055},
      {"9 lines: refined", 9, 0.055, 0.0, true, 0.055},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    const Observed o = observed(q_values(kCsCl, 'P', k.n), kCu, 0.03, k.error);
    Rating rating(true, kSixConstants);
    Rated r;
    ASSERT_EQ(rating.rate(o, candidate(kCsCl, 'P', k.own), r), k.rated);
    if (!k.rated) continue;
    EXPECT_EQ(r.indexed_all, k.n);
    EXPECT_NEAR(r.zero_shift, k.zero, k.n < 9 ? 1e-12 : 2e-3);
  }
}

// Lines no calculated line explains are numbered from 1 in the list as given, and cost the key one more
// divisor each; N20 and M20 run up to the 20th line given, the figure on all lines up to the last.
TEST(RobustRate, ImpurityLinesAreLeftUnindexedAndCountedOut) {
  const UnitCell chalcanthite = cell(6.1224, 10.7223, 5.9681, 82.35, 107.33, 102.60);
  // Twenty lines at most, or an impurity last, so that a single line decides both counts.
  const struct {
    const char* why;
    UnitCell d;
    char centring;
    double wl;
    int free;
    int n;                                           // lines of the pattern
    std::vector<std::pair<int, double>> impurities;  // two-theta this far above line i of the pattern
    std::vector<int> unindexed;
    int n20, n_all;  // calculated lines up to the 20th and the last line given, by hand
    bool weighted = true;  // by its symmetry: at most two of the first 20 lines unindexed
  } cases[] = {
      // NaCl on Mo: 220 at 20.49, 311 at 24.07 degrees
      {"between 220 and 311", kNaCl, 'F', kMo, 1, 19, {{3, 1.0}}, {4}, 19, 19},
      // 440 at 46.87, 531 at 48.70
      {"two of them", kNaCl, 'F', kMo, 1, 18, {{3, 1.0}, {14, 0.5}}, {4, 16}, 18, 18},
      // and one between 400 at 29.14 and 331 at 31.82: three among the first 20 are more than impurities,
      // no credible cell, no weight for its symmetry
      {"three of them", kNaCl, 'F', kMo, 1, 17, {{3, 1.0}, {6, 1.2}, {14, 0.5}}, {4, 8, 17}, 17, 17, false},
      // 642 at 56.15, 731/553 at 57.76: the last line given is the impurity, and the figure on all lines
      // runs up to it
      {"beyond the last line", kNaCl, 'F', kMo, 1, 20, {{20, 1.0}}, {21}, 20, 20},
      // wide windows at first, the last cycles within the tolerance: 1.5 tolerances is no hit. Triclinic:
      // its lines are single reflections, which the refinement cannot split to reach the impurity.
      {"1.5 tolerances above a line", chalcanthite, 'P', kCu, 6, 19, {{11, 1.5 * 0.03}}, {12}, 19, 19},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    const std::vector<double> lines = q_values(k.d, k.centring, k.n);
    std::vector<double> qs = lines;
    for (const auto& [i, above] : k.impurities) qs.push_back(q_of(two_theta(lines[i - 1], k.wl) + above, k.wl));
    std::sort(qs.begin(), qs.end());
    const Observed o = observed(seen_high(qs, 20), k.wl, 0.03, kTinyZero);
    Rating rating(true);
    Rated r;
    ASSERT_TRUE(rating.rate(o, candidate(k.d, k.centring), r));
    EXPECT_EQ(r.unindexed, k.unindexed);
    const auto in20 = std::count_if(k.unindexed.begin(), k.unindexed.end(), [](int i) { return i <= 20; });
    EXPECT_EQ(r.indexed20, 20 - static_cast<int>(in20));
    EXPECT_EQ(r.indexed_all, k.n);
    EXPECT_EQ(r.n20, k.n20);
    EXPECT_EQ(r.n_all, k.n_all);
    const double m20 = o.q[19] / (2e-3 * k.n20);
    const double m_all = o.q.back() / (2e-3 * k.n_all);
    EXPECT_NEAR(r.m20, m20, 1e-6 * m20);
    EXPECT_NEAR(r.m_all, m_all, 1e-6 * m_all);
    const double key =
        m_all / (1.0 + static_cast<double>(k.unindexed.size())) * (k.weighted ? std::pow(1.5, 6 - k.free) : 1.0);
    EXPECT_NEAR(r.key, key, 1e-6 * key);
  }
}

// The 20th line's own calculated line belongs to N20 whatever the sign of the zero error (the count once
// ran up to the Q measured, not corrected for the zero, and a negative error dropped the line).
TEST(RobustRate, N20CountsTheTwentiethLinesOwnLineWhateverTheSignOfTheZeroError) {
  for (const double error : {-0.05, 0.05}) {
    SCOPED_TRACE(error);
    const Observed o = observed(q_values(kCsCl, 'P', 20), kCu, 0.03, error);
    Rating rating(true);
    Rated r;
    ASSERT_TRUE(rating.rate(o, candidate(kCsCl, 'P'), r));
    EXPECT_NEAR(r.zero_shift, error, 1e-3);
    EXPECT_EQ(r.n20, 20);
  }
}

// Superlattices of index 2 to 4 of a lead whose own lattice is more symmetric: a cubic P lattice of edge a
// described by smaller tetragonal or orthorhombic cells.
TEST(RobustSupercells, ProposeTheMoreSymmetricLatticeOfUpToFourTimesTheVolume) {
  const double a = 4.123;
  const struct {
    const char* why;
    UnitCell lead;
    int free;
    bool cubic;  // the cube of edge a among the proposals
  } cases[] = {
      {"tetragonal, a / sqrt 2 across: index 2", cell(a / std::sqrt(2.0), a / std::sqrt(2.0), a, 90, 90, 90), 2, true},
      {"tetragonal, one edge halved: index 2", cell(a / 2, a, a, 90, 90, 90), 2, true},
      {"tetragonal, one edge a third: index 3", cell(a / 3, a, a, 90, 90, 90), 2, true},
      {"tetragonal, one edge a quarter: index 4", cell(a / 4, a, a, 90, 90, 90), 2, true},
      {"tetragonal, one edge a fifth: index 5 is beyond the search", cell(a / 5, a, a, 90, 90, 90), 2, false},
      {"orthorhombic, two edges halved: index 4", cell(a / 2, a / 2, a, 90, 90, 90), 3, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    Rated lead;
    lead.reduced = k.lead;
    lead.free = k.free;
    lead.zero_shift = 0.07;
    lead.found_by = {"plain"};
    Rating rating(true);
    bool cubic = false;
    for (const auto& c : rating.symmetric_supercells(lead)) {
      EXPECT_EQ(c.found_by, "plain, supercell");
      EXPECT_EQ(c.zero_shift, 0.07);
      const UnitCell d = qir::cryst::UnitCell::from_reciprocal(c.q);
      ASSERT_TRUE(d.valid);
      // 2 to 4 times the lead's volume
      EXPECT_GE(d.volume, 1.99 * k.lead.volume);
      EXPECT_LE(d.volume, 4.01 * k.lead.volume);
      cubic = cubic || (std::fabs(d.a - a) < 1e-6 && std::fabs(d.b - a) < 1e-6 && std::fabs(d.c - a) < 1e-6 &&
                        std::fabs(d.alpha - 90) < 1e-6 && std::fabs(d.beta - 90) < 1e-6 &&
                        std::fabs(d.gamma - 90) < 1e-6);
    }
    EXPECT_EQ(cubic, k.cubic);
  }
}

TEST(RobustSupercells, ACubicLeadOrOneWithoutAMoreSymmetricSuperlatticeHasNone) {
  Rating rating(true);
  Rated cubic;
  cubic.reduced = kCsCl;
  cubic.free = 1;
  EXPECT_TRUE(rating.symmetric_supercells(cubic).empty());
  // a tetragonal lead: the supercells that are tetragonal again are no more symmetric
  Rated tetragonal;
  tetragonal.reduced = cell(3.1, 3.1, 7.3, 90, 90, 90);
  tetragonal.free = 2;
  EXPECT_TRUE(rating.symmetric_supercells(tetragonal).empty());
  // a rhombohedral lead: its hexagonal cell of three times the volume has as many free constants
  Rated rhombohedral;
  rhombohedral.reduced = cell(5, 5, 5, 70, 70, 70);
  rhombohedral.free = 2;
  EXPECT_TRUE(rating.symmetric_supercells(rhombohedral).empty());
}

}  // namespace

namespace {

// Every lattice is rated in its own symmetry: refined with its system's constraints and centring, its
// figures on its own calculated lines, its system the highest the lines bear out. A symmetry found only at
// a wider tolerance must not lose a line nor fit clearly worse than the narrower one: a triclinic lattice
// whose alpha is 0.8 degree off 90 (within the widest tolerance, 1.2) shows the splitting of its 0kl and
// 0k-l lines and stays triclinic. A pseudo-symmetric metric whose lines show the splitting its higher
// symmetry forbids (spglib's tolerance sees the higher system, whose refinement loses high-angle lines) is
// stated in the symmetry of the operations the metric keeps more closely, refined in it.
TEST(RobustRateInSymmetry, TheSystemTheLinesBearOutWithItsOwnFigures) {
  using qir::cryst::CrystalSystem;
  const struct {
    const char* why;
    UnitCell d;
    char centring;  // of the lines
    CrystalSystem system;
    char stated;
    int n20;  // distinct calculated lines up to the 20th, counted by hand where given
    double wl;
    bool edges = false;  // the stated edges are the cell's, in some order, within 1e-4
  } cases[] = {
      {"NaCl: cubic F from its primitive cell", kNaCl, 'F', CrystalSystem::Cubic, 'F', 20, kMo},
      {"ZnO: hexagonal", cell(3.2498, 3.2498, 5.2066, 90, 90, 120), 'P', CrystalSystem::Hexagonal, 'P', 20, kCu},
      {"monoclinic P", cell(5.1, 7.3, 8.9, 90, 101.5, 90), 'P', CrystalSystem::Monoclinic, 'P', -1, kCu},
      {"alpha 0.8 degree off 90", cell(5.1, 7.3, 8.9, 90.8, 101.5, 90), 'P', CrystalSystem::Triclinic, 'P', -1, kCu},
      {"tetragonal P, c = a (1 - 0.14 %)", cell(6.81817, 6.81817, 6.80857, 90, 90, 90), 'P', CrystalSystem::Tetragonal,
       'P', -1, kCu, true},
      {"tetragonal I, c = a (1 + 0.2 %)", cell(7.2, 7.2, 7.2144, 90, 90, 90), 'I', CrystalSystem::Tetragonal, 'I', -1,
       kCu, true},
      {"orthorhombic P, b = a (1 + 0.16 %)", cell(5.0, 5.008, 7.3, 90, 90, 90), 'P', CrystalSystem::Orthorhombic, 'P',
       -1, kCu, true},
      {"the cubic P cell of c = a itself", cell(6.81817, 6.81817, 6.81817, 90, 90, 90), 'P', CrystalSystem::Cubic, 'P',
       -1, kCu, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    const Observed o = observed(q_values(k.d, k.centring, 30), k.wl, 0.03);
    Rating rating(true);
    Rated r;
    ASSERT_TRUE(rating.rate(o, candidate(k.d, k.centring), r));
    EXPECT_EQ(r.system, k.system);
    EXPECT_EQ(r.centring, k.stated);
    EXPECT_EQ(r.indexed_all, 30);
    EXPECT_NEAR(r.conventional.volume, k.d.volume, 1e-3 * k.d.volume);
    if (k.n20 > 0) {
      EXPECT_EQ(r.n20, k.n20);
      const double m20 = o.q[19] / (2 * 1e-3 * k.n20);
      EXPECT_NEAR(r.m20, m20, 1e-6 * m20);
    }
    if (k.edges) {
      EXPECT_NEAR(r.conventional.volume, k.d.volume, 1e-4 * k.d.volume);
      double got[3] = {r.conventional.a, r.conventional.b, r.conventional.c}, want[3] = {k.d.a, k.d.b, k.d.c};
      std::sort(got, got + 3);
      std::sort(want, want + 3);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-4 * want[i]);
    }
  }
}

// A start whose right angles are a few tenths off, as a six-constant refinement on few noisy lines leaves
// them: the rating states the monoclinic lattice with its right angles exact.
TEST(RobustRateInSymmetry, AnglesATenthOffNinetyAreTheLinesRounding) {
  const UnitCell mono = cell(9.85, 15.85, 17.94, 90, 106.4, 90);
  // the lines' own noise, a few parts in 10^4 of each Q
  const double kNoise[5] = {-8e-4, 6e-4, 1e-3, -5e-4, 3e-4};
  auto qs = q_values(mono, 'P', 14);
  for (std::size_t i = 0; i < qs.size(); ++i) qs[i] *= 1 + kNoise[i % 5];
  const Observed o = observed(qs, kCu, 0.06);
  // the candidate as a six-constant refinement leaves it
  const UnitCell skew = cell(9.85, 15.85, 17.94, 90.25, 106.4, 89.8);
  Rating rating(true);
  Rated r;
  ASSERT_TRUE(rating.rate(o, candidate(skew, 'P'), r));
  EXPECT_EQ(r.system, qir::cryst::CrystalSystem::Monoclinic);
  EXPECT_NEAR(r.conventional.alpha, 90, 1e-9);
  EXPECT_NEAR(r.conventional.gamma, 90, 1e-9);
}

}  // namespace

namespace {

// No crystal has a lattice translation shorter than 2 Angstrom: a reduced cell with a shorter edge is not
// rated, however well its many calculated lines fit.
TEST(RobustRate, NoLatticeWithATranslationBelowTwoAngstrom) {
  const struct {
    double a;
    bool rated;
  } cases[] = {{1.99, false}, {2.01, true}, {3.0, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.a);
    const UnitCell d = cell(k.a, 5.3, 7.1, 90, 90, 90);
    const Observed o = observed(q_values(d, 'P', 20), kMo, 0.03);
    Rating rating(true);
    Rated r;
    EXPECT_EQ(rating.rate(o, candidate(d, 'P'), r), k.rated);
  }
}

}  // namespace

namespace {

// The smaller lattice a lead hides and the larger one its unindexed lines need: NaCl's lines rated on a
// cubic P cell of its edge propose the F lattice (a subcell of a quarter of the volume that indexes every
// line the lead does, and the lead refined with F centring); a tetragonal cell of half the true c
// proposes the cell of twice its volume that reaches the lines of odd l, but no cell reaches a line of
// 40 Angstrom, beyond three times any edge.
TEST(RobustSmallerAndLargerLattices, TheSubcellAndSupercellTheLinesAskFor) {
  {
    const Observed o = observed(q_values(kNaCl, 'F', 24), kMo, 0.03);
    Rating rating(true);
    Rated lead;
    ASSERT_TRUE(rating.rate(o, candidate(kNaCl, 'P'), lead));
    ASSERT_EQ(lead.centring, 'P');
    ASSERT_EQ(lead.indexed_all, 24);
    bool primitive_f = false;
    for (const auto& c : rating.subcells(o, lead)) {
      const UnitCell d = UnitCell::from_reciprocal(c.q);
      primitive_f = primitive_f || (std::fabs(d.volume - kNaCl.volume / 4) < 1e-3 * kNaCl.volume &&
                                    std::fabs(d.a - kNaCl.a / std::sqrt(2.0)) < 1e-3);
    }
    EXPECT_TRUE(primitive_f);
    Rated f;
    ASSERT_TRUE(rating.rate_centred(o, lead, 'F', f));
    EXPECT_EQ(f.system, qir::cryst::CrystalSystem::Cubic);
    EXPECT_EQ(f.centring, 'F');
    EXPECT_EQ(f.indexed_all, 24);
    EXPECT_LT(f.n20, lead.n20);
    EXPECT_NEAR(f.reduced.volume, kNaCl.volume / 4, 1e-3 * kNaCl.volume);
  }
  const UnitCell half = cell(4.0, 4.0, 5.1, 90, 90, 90), full = cell(4.0, 4.0, 10.2, 90, 90, 90);
  const struct {
    const char* why;
    std::vector<double> qs;
    bool doubled;  // the cell of twice the c among the proposals
    bool any;
  } cases[] = {
      {"the lines of odd l", q_values(full, 'P', 30), true, true},
      {"a line of 40 Angstrom", [&] {
         auto qs = q_values(half, 'P', 30);
         qs.insert(qs.begin(), 1e4 / (40.0 * 40.0));
         return qs;
       }(), false, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    const Observed o = observed(k.qs, kCu, 0.03);
    Rating rating(true);
    Rated lead;
    ASSERT_TRUE(rating.rate(o, candidate(half, 'P'), lead));
    ASSERT_FALSE(lead.unindexed.empty());
    const auto sup = rating.supercells_for_lines(o, lead);
    bool doubled = false;
    for (const auto& c : sup) {
      const UnitCell d = UnitCell::from_reciprocal(c.q);
      doubled = doubled || (std::fabs(d.volume - full.volume) < 1e-3 * full.volume &&
                            std::fabs(std::max({d.a, d.b, d.c}) - 10.2) < 1e-3);
    }
    EXPECT_EQ(doubled, k.doubled);
    EXPECT_EQ(!sup.empty(), k.any);
  }
}

}  // namespace

namespace {

// A lattice far below the best so far, even with all its symmetry could add, is not rated in symmetry:
// it is stated in its metric's symmetry with its figures on six constants. NaCl's lines on a tetragonal
// cell of c 1.5 a index 20 of 24; rated first, the lines decide (its tetragonal refinement loses lines, the
// orthorhombic symmetry its six-constant metric keeps closest holds them); after NaCl's own cell, its
// metric's tetragonal symmetry is stated with the figures of its rating on six constants.
TEST(RobustRate, ALatticeFarBelowTheBestKeepsItsFiguresOnSixConstants) {
  const Observed o = observed(q_values(kNaCl, 'F', 24), kMo, 0.03);
  const Candidate far = candidate(cell(5.6402, 5.6402, 1.5 * 5.6402, 90, 90, 90), 'P');
  Rating first(true);
  Rated alone;
  ASSERT_TRUE(first.rate(o, far, alone));
  EXPECT_EQ(alone.system, qir::cryst::CrystalSystem::Orthorhombic);
  Rating six_only(true, kSixConstants);
  Rated six;
  ASSERT_TRUE(six_only.rate(o, far, six));
  Rating after(true);
  Rated best, below;
  ASSERT_TRUE(after.rate(o, candidate(kNaCl, 'F'), best));
  ASSERT_TRUE(after.rate(o, far, below));
  EXPECT_LT(2 * 40.5 * below.six_key, best.key);  // 1.5^4 times 16/2 operations, twice over
  EXPECT_EQ(below.system, qir::cryst::CrystalSystem::Tetragonal);
  EXPECT_EQ(below.n20, six.n20);
  EXPECT_EQ(below.indexed_all, six.indexed_all);
  EXPECT_DOUBLE_EQ(below.m20, six.m20);
  EXPECT_NE(alone.m20, six.m20);
  // the same lattice again, from a start no better on six constants, is not rated again
  Rated again;
  EXPECT_FALSE(after.rate(o, far, again, below.six_key));
  EXPECT_TRUE(after.rate(o, far, again, 0.999 * below.six_key));
}

}  // namespace

namespace {

// The subcells of a symmetric lead: an orthorhombic P cell with b = a sqrt(3) exactly has the lines of a
// hexagonal cell of twice its edge a, which is rated hexagonal; in that lead's metric, whose equivalent
// reflections are many, the orthorhombic cell of half its volume indexes every line and is proposed.
TEST(RobustSmallerAndLargerLattices, TheSubcellOfASymmetricLead) {
  const UnitCell ortho = cell(4.0, 4.0 * std::sqrt(3.0), 6.3, 90, 90, 90);
  const UnitCell hexagonal = cell(8.0, 8.0, 6.3, 90, 90, 120);
  const Observed o = observed(q_values(ortho, 'P', 30), kCu, 0.03);
  Rating rating(true);
  Rated lead;
  ASSERT_TRUE(rating.rate(o, candidate(hexagonal, 'P'), lead));
  ASSERT_EQ(lead.system, qir::cryst::CrystalSystem::Hexagonal);
  ASSERT_EQ(lead.indexed_all, 30);
  bool found = false;
  for (const auto& c : rating.subcells(o, lead)) {
    const UnitCell d = UnitCell::from_reciprocal(c.q);
    double e[3] = {d.a, d.b, d.c};
    std::sort(e, e + 3);
    const bool it = std::fabs(d.volume - ortho.volume) < 1e-3 * ortho.volume && std::fabs(e[0] - 4.0) < 1e-3 &&
                    std::fabs(e[1] - 6.3) < 1e-3 && std::fabs(e[2] - ortho.b) < 1e-3;
    // of fewer operations than its lead: another answer, which must reach the lead's key
    if (it) {
      EXPECT_EQ(c.reach, lead.key);
    }
    found = found || it;
  }
  EXPECT_TRUE(found);
}

// A candidate that must reach a key is rated only where twice its six-constant key, weighted for the fewest
// free constants its metric allows (cubic: 1.5^5), reaches it; NaCl's F subcell of its cubic P cell is of
// the lead's symmetry and need reach nothing.
TEST(RobustSmallerAndLargerLattices, ASubcellThatMustReachTheLeadsKey) {
  const Observed o = observed(q_values(kNaCl, 'F', 24), kMo, 0.03);
  Rating rating(true);
  Rated lead, free;
  ASSERT_TRUE(rating.rate(o, candidate(kNaCl, 'P'), lead));
  bool primitive_f = false;
  for (const auto& c : rating.subcells(o, lead)) {
    const UnitCell d = UnitCell::from_reciprocal(c.q);
    const double e = kNaCl.a / std::sqrt(2.0);
    if (std::fabs(d.a - e) > 1e-3 || std::fabs(d.b - e) > 1e-3 || std::fabs(d.c - e) > 1e-3) continue;
    primitive_f = true;
    EXPECT_EQ(c.reach, 0);
  }
  EXPECT_TRUE(primitive_f);
  Candidate f = candidate(kNaCl, 'F');
  ASSERT_TRUE(rating.rate(o, f, free));
  const double bound = 2 * std::pow(1.5, 5) * free.six_key;
  const struct {
    double reach;
    bool rated;
  } cases[] = {{0, true}, {bound * (1 - 1e-9), true}, {bound * (1 + 1e-9), false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.reach);
    f.reach = k.reach;
    Rated r;
    EXPECT_EQ(rating.rate(o, f, r), k.rated);
  }
}

}  // namespace

namespace {

// A primitive orthorhombic lead whose lines are those of a lattice centred on its ac or bc face: the
// centred lattice is stated in the standard setting, C-centred on ab (the axes relabelled cyclically).
TEST(RobustSmallerAndLargerLattices, AOneFaceCentredLatticeInItsStandardSetting) {
  const UnitCell lead_cell = cell(4.0, 5.0, 7.0, 90, 90, 90);
  const struct {
    char centring;
    UnitCell standard;  // C-centred
  } cases[] = {{'B', cell(7.0, 4.0, 5.0, 90, 90, 90)}, {'A', cell(5.0, 7.0, 4.0, 90, 90, 90)}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(1, k.centring));
    const Observed o = observed(q_values(k.standard, 'C', 30), kCu, 0.03);
    Rating rating(true);
    Rated lead;
    ASSERT_TRUE(rating.rate(o, candidate(lead_cell, 'P'), lead));
    ASSERT_EQ(lead.system, qir::cryst::CrystalSystem::Orthorhombic);
    ASSERT_EQ(lead.centring, 'P');
    Rated r;
    ASSERT_TRUE(rating.rate_centred(o, lead, k.centring, r));
    EXPECT_EQ(r.centring, 'C');
    EXPECT_EQ(r.indexed_all, 30);
    EXPECT_NEAR(r.conventional.a, k.standard.a, 1e-4);
    EXPECT_NEAR(r.conventional.b, k.standard.b, 1e-4);
    EXPECT_NEAR(r.conventional.c, k.standard.c, 1e-4);
    EXPECT_NEAR(r.reduced.volume, k.standard.volume / 2, 1e-3);
  }
}

}  // namespace
