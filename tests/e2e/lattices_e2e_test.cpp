// The lattice stage end to end: a trial-lattice problem and zone-search problems run by the real qir.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using testing_support::read_file;
using testing_support::run_program;
using testing_support::ScratchDir;

struct Lattice {
  double q[6];  // A..F
  int type;     // 1..6: A, B, C, I, F, P
};

// The rows of the phase-C table that end in "LATTICE ACCEPTED.": I5, 6F8.1, 4F8.0 after column 1.
std::vector<Lattice> accepted(const std::string& report) {
  std::vector<Lattice> out;
  std::istringstream in(report);
  std::string r;
  while (std::getline(in, r)) {
    if (r.find(" LATTICE ACCEPTED.") == std::string::npos || r.size() < 86) continue;
    Lattice l{};
    for (int c = 0; c < 6; ++c) l.q[c] = std::stod(r.substr(6 + 8 * static_cast<std::size_t>(c), 8));
    l.type = static_cast<int>(std::lround(std::stod(r.substr(70, 8))));
    out.push_back(l);
  }
  return out;
}

bool allowed(int type, int h, int k, int l) {
  switch (type) {
    case 1: return (k + l) % 2 == 0;
    case 2: return (h + l) % 2 == 0;
    case 3: return (h + k) % 2 == 0;
    case 4: return (h + k + l) % 2 == 0;
    case 5: return (k + l) % 2 == 0 && (h + k) % 2 == 0;
    default: return true;
  }
}

// The first n distinct Q-values of a lattice's allowed points: the same list means the same lattice,
// whatever axes describe it.
std::vector<double> pattern(const Lattice& t, int n) {
  std::vector<double> q;
  for (int h = -6; h <= 6; ++h)
    for (int k = -6; k <= 6; ++k)
      for (int l = -6; l <= 6; ++l) {
        if (!allowed(t.type, h, k, l)) continue;
        const double v = h * h * t.q[0] + k * k * t.q[1] + l * l * t.q[2] + k * l * t.q[3] + l * h * t.q[4] +
                         h * k * t.q[5];
        if (v > 1.0) q.push_back(v);
      }
  std::sort(q.begin(), q.end());
  std::vector<double> d;
  for (double v : q)
    if (d.empty() || v > d.back() * 1.002) d.push_back(v);
  d.resize(std::min<std::size_t>(d.size(), static_cast<std::size_t>(n)));
  return d;
}

bool same_lattice(const Lattice& a, const Lattice& b) {
  const auto pa = pattern(a, 12), pb = pattern(b, 12);
  if (pa.size() != pb.size()) return false;
  for (std::size_t i = 0; i < pa.size(); ++i)
    if (std::fabs(pa[i] - pb[i]) > 0.004 * pb[i]) return false;
  return true;
}

// Reciprocal constants (Q-units) of a direct cell, by inverting its metric.
Lattice reciprocal(double a, double b, double c, double al, double be, double ga, int type) {
  const double r = std::acos(-1.0) / 180.0;
  const double ca = std::cos(al * r), cb = std::cos(be * r), cg = std::cos(ga * r);
  const double g[3][3] = {{a * a, a * b * cg, a * c * cb}, {a * b * cg, b * b, b * c * ca}, {a * c * cb, b * c * ca, c * c}};
  const double det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) - g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
                     g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
  auto inv = [&](int i, int j) {
    const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
    return (g[i1][j1] * g[i2][j2] - g[i1][j2] * g[i2][j1]) / det;
  };
  return {{1e4 * inv(0, 0), 1e4 * inv(1, 1), 1e4 * inv(2, 2), 2e4 * inv(1, 2), 2e4 * inv(2, 0), 2e4 * inv(0, 1)},
          type};
}

// A bench deck with intermediate results switched on (column 34 of parameter card 1).
std::string with_intermediate_results(const std::string& deck) {
  std::string out = deck;
  const std::size_t e1 = out.find('\n');
  const std::size_t e2 = out.find('\n', e1 + 1);
  std::string card = out.substr(e1 + 1, e2 - e1 - 1);
  if (!card.empty() && card.back() == '\r') card.pop_back();
  if (card.size() < 34) card.resize(34, ' ');
  card[33] = '1';
  return out.substr(0, e1 + 1) + card + "\n" + out.substr(e2 + 1);
}

}  // namespace

TEST(LatticesE2E, TrialLatticeGivenAsDirectConstants) {
  ScratchDir dir;
  dir.write("QIRINP.DAT", read_file(std::string(QIR_TESTDATA) + "/lattices_trial_nacl.dat"));
  const auto run = run_program(QIR_BIN, dir.path(), "\n");
  EXPECT_EQ(run.status, 0);
  const std::string report = dir.report();
  // no building phase: the lattice goes straight to refinement and judgement
  EXPECT_EQ(report.find("POSSIBLE LATTICES BASED ON THE ABOVE COMBINATION OF ZONES"), std::string::npos);
  EXPECT_NE(report.find("LATTICES REDUCED AND PUT INTO STANDARD FORM"), std::string::npos);
  const auto acc = accepted(report);
  ASSERT_EQ(acc.size(), 1u);
  // a = 5.6402: Q(100) = 10000 / a^2 = 314.35 on each axis, F-centred
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(acc[0].q[c], 314.35, 0.2);
  for (int c = 3; c < 6; ++c) EXPECT_EQ(acc[0].q[c], 0.0);
  EXPECT_EQ(acc[0].type, 5);
  // a trial-lattice problem runs once: no second pass
  EXPECT_EQ(report.find("PROBLEM IS RERUN"), std::string::npos);
}

TEST(LatticesE2E, ZoneSearchFindsTheTrueLatticeAmongTheAccepted) {
  // monoclinic P, a = 5.1505, b = 5.2116, c = 5.3173, beta = 99.23
  ScratchDir dir;
  dir.write("QIRINP.DAT",
            with_intermediate_results(testing_support::bench_deck("baddeleyite")));
  const auto run = run_program(QIR_BIN, dir.path(), "\n");
  EXPECT_EQ(run.status, 0);
  const std::string report = dir.report();
  EXPECT_NE(report.find(" POSSIBLE LATTICES BASED ON THE ABOVE COMBINATION OF ZONES"), std::string::npos);
  const auto acc = accepted(report);
  ASSERT_FALSE(acc.empty());
  const Lattice truth = reciprocal(5.1505, 5.2116, 5.3173, 90.0, 99.23, 90.0, 6);
  EXPECT_TRUE(std::any_of(acc.begin(), acc.end(), [&](const Lattice& l) { return same_lattice(l, truth); }));
}

TEST(LatticesE2E, NoAcceptedLatticeGetsOneSecondPass) {
  // With a minimum figure of merit no lattice reaches (parameter card 2, columns 11-20), the first
  // lattice search ends without an accepted lattice; the zones are re-sorted once, and the problem
  // ends after the second pass.
  std::string deck = testing_support::bench_deck("baddeleyite");
  const std::size_t e1 = deck.find('\n'), e2 = deck.find('\n', e1 + 1), e3 = deck.find('\n', e2 + 1);
  ASSERT_NE(e3, std::string::npos) << "the deck has fewer than three cards";
  deck = deck.substr(0, e2 + 1) + "       0.0     999.0" + deck.substr(e3);
  ScratchDir dir;
  dir.write("QIRINP.DAT", deck);
  const auto run = run_program(QIR_BIN, dir.path(), "\n");
  EXPECT_EQ(run.status, 0);
  const std::string report = dir.report();
  auto count = [&](const std::string& what) { return testing_support::count_of(report, what); };
  EXPECT_EQ(count("PROBLEM IS RERUN WITH A DIFFERENT"), 1);
  EXPECT_EQ(count(" NOT ONE ACCEPTABLE LATTICE HAS BEEN FOUND FOR THIS "), 2);
  EXPECT_EQ(count(" POSSIBLE LATTICES BASED ON THE ABOVE COMBINATION OF ZONES"), 2);
  EXPECT_NE(report.find("0END OF INPUT,  NORMAL END OF PROGRAM"), std::string::npos);
}
