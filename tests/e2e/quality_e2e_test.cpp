// Bench problems whose zone search misses the true cell: given that cell as a trial lattice, the lattice stage
// refines it into a good solution and the symmetry tests report it. The losses of these problems therefore lie
// in the zone search (which zones rank high enough to be paired), not in the refinement or the symmetry tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using testing_support::run_program;
using testing_support::ScratchDir;

const std::string kNormalEnd = "0END OF INPUT,  NORMAL END OF PROGRAM\r\n";

struct TrueCell {
  const char* name;
  double cell[6];  // a, b, c, alpha, beta, gamma of the case file
  bool tetragonal;
};

// The shared bench deck of a case, with its true direct cell added as the one trial lattice
// (columns 43-44 of parameter card 1; the card follows the end-of-lines card).
std::string deck_with_cell(const TrueCell& t) {
  std::istringstream in(testing_support::bench_deck(t.name));
  std::vector<std::string> cards;
  std::string r;
  while (std::getline(in, r)) {
    if (!r.empty() && r.back() == '\r') r.pop_back();
    cards.push_back(r);
  }
  EXPECT_GE(cards.size(), 5u);
  EXPECT_EQ(cards.back().substr(0, 3), "END");
  std::string& card1 = cards[1];
  card1.resize(80, ' ');
  card1.replace(42, 2, " 1");
  char lattice[81];
  std::snprintf(lattice, sizeof lattice, "%10.4f%10.4f%10.4f%10.4f%10.4f%10.4f", t.cell[0], t.cell[1], t.cell[2],
                t.cell[3], t.cell[4], t.cell[5]);
  cards.insert(cards.end() - 1, lattice);
  cards.insert(cards.end() - 1, "");
  std::string deck;
  for (const auto& c : cards) deck += c + "\n";
  return deck;
}

// The numbers that follow `label` up to the end of the next record holding one, at the first occurrence of
// `label` after `from`; a word that is not a number (such as "C=") is passed over.
std::vector<double> numbers_after(const std::string& report, const std::string& from, const std::string& label) {
  std::vector<double> out;
  const std::size_t start = report.find(from);
  if (start == std::string::npos) return out;
  std::size_t at = report.find(label, start);
  if (at == std::string::npos) return out;
  at += label.size();
  while (out.empty() && at < report.size()) {
    const std::size_t end = std::min(report.find('\r', at), report.size());
    std::istringstream line(report.substr(at, end - at));
    std::string word;
    while (line >> word) {
      char* stop = nullptr;
      const double v = std::strtod(word.c_str(), &stop);
      if (stop != word.c_str() && *stop == '\0') out.push_back(v);
    }
    at = end + 2;
  }
  return out;
}

TEST(QualityEndToEnd, TrueCellsOfMissedBenchProblemsRefineIntoGoodSolutions) {
  const TrueCell cases[] = {
      {"rutile", {4.5937, 4.5937, 2.9587, 90.0, 90.0, 90.0}, true},
      {"scheelite", {5.243, 5.243, 11.376, 90.0, 90.0, 90.0}, true},
      {"pyridine_n_oxide", {5.816, 5.816, 13.747, 90.0, 90.0, 90.0}, true},
      {"lactone", {5.2387, 34.215, 6.69174, 90.0, 118.00218, 90.0}, false},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    ScratchDir dir;
    dir.write("QIRINP.DAT", deck_with_cell(t));
    const auto run = run_program(QIR_BIN, dir.path(), "\n");
    EXPECT_EQ(run.status, 0);
    const std::string report = dir.report();
    ASSERT_GE(report.size(), kNormalEnd.size());
    EXPECT_EQ(report.substr(report.size() - kNormalEnd.size()), kNormalEnd);

    // These patterns hold no impurity line: the true cell indexes each of the first 20 lines,
    // with a figure of merit above the limit of a good solution (10).
    const auto best = numbers_after(report, "MOST PROBABLE SOLUTIONS", "  LATTICE  ZEROSHIFT ");
    ASSERT_GE(best.size(), 8u);
    EXPECT_EQ(best[6], 20.0);
    EXPECT_GT(best[7], 10.0);

    if (t.tetragonal) {
      // The high-symmetry report gives the true cell back.
      const auto ac = numbers_after(report, "TETRAGONAL INDEXING", " THE DIRECT CONSTANTS ARE  A=");
      ASSERT_EQ(ac.size(), 2u);
      EXPECT_NEAR(ac[0], t.cell[0], 0.005 * t.cell[0]);
      EXPECT_NEAR(ac[1], t.cell[2], 0.005 * t.cell[2]);
    }
  }
}

}  // namespace
