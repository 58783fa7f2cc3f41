// Batch runs end to end: a deck of many problems reports each of them exactly as a run of that problem
// alone does, and the same deck run twice gives the same bytes. These guard the fast paths (buffers,
// caches, tables kept from one problem to the next) without pinning any report's contents, which the
// stages own; the byte-for-byte check against an earlier binary is bench/same_reports.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using testing_support::read_file;
using testing_support::run_program;
using testing_support::ScratchDir;

const std::string kNormalEnd = "0END OF INPUT,  NORMAL END OF PROGRAM\r\n";

// The single-problem decks of examples/, by name; each suppresses the manual page (9 in column 1 of
// parameter card 1), which a deck prints only before its first problem.
std::vector<std::filesystem::path> example_decks() {
  std::vector<std::filesystem::path> decks;
  for (const auto& e : std::filesystem::directory_iterator(QIR_EXAMPLES))
    if (e.path().extension() == ".dat") decks.push_back(e.path());
  std::sort(decks.begin(), decks.end());
  return decks;
}

// The deck's cards up to its END card (END in column 1 or 2), each with its line end.
std::string cards_before_end(const std::string& deck) {
  std::istringstream in(deck);
  std::string out, card;
  while (std::getline(in, card)) {
    if (card.rfind("END", 0) == 0 || (!card.empty() && card.find("END", 1) == 1)) break;
    out += card + "\n";
  }
  return out;
}

// The report without its closing line, which only the last problem of a deck is followed by.
std::string without_normal_end(std::string report) {
  for (auto at = report.find(kNormalEnd); at != std::string::npos; at = report.find(kNormalEnd, at))
    report.erase(at, kNormalEnd.size());
  return report;
}

struct Outputs {
  int status = -1;
  std::string screen, report, listing;
};

Outputs run_deck(const std::string& deck) {
  ScratchDir dir;
  dir.write("QIRINP.DAT", deck);
  const auto r = run_program(QIR_BIN, dir.path(), "\n");
  return {r.status, r.out, dir.report(), dir.read("QIRDOC.LST")};
}

TEST(QirBatch, EachProblemOfAJoinedDeckReportsAsItDoesAlone) {
  const auto decks = example_decks();
  ASSERT_GE(decks.size(), 2u) << "examples/ should hold several single-problem decks";
  std::string joined;
  std::vector<std::string> alone_reports;
  for (const auto& d : decks) {
    const std::string deck = read_file(d);
    const Outputs alone = run_deck(deck);
    ASSERT_EQ(alone.status, 0) << d;
    ASSERT_NE(alone.report.find(kNormalEnd), std::string::npos) << d << ": the run did not end normally";
    joined += cards_before_end(deck);
    alone_reports.push_back(without_normal_end(alone.report));
  }
  joined += "END\n";
  const Outputs all = run_deck(joined);
  ASSERT_EQ(all.status, 0);
  // one closing line, at the very end
  ASSERT_GE(all.report.size(), kNormalEnd.size());
  EXPECT_EQ(all.report.substr(all.report.size() - kNormalEnd.size()), kNormalEnd);
  const std::string body = without_normal_end(all.report);
  EXPECT_EQ(body.size() + kNormalEnd.size(), all.report.size());
  // compared problem by problem first, so that a failure names the first problem that differs
  std::size_t at = 0;
  for (std::size_t k = 0; k < decks.size(); ++k) {
    const std::string& alone = alone_reports[k];
    ASSERT_EQ(body.compare(at, alone.size(), alone), 0)
        << decks[k].filename() << " reports differently after the problems before it";
    at += alone.size();
  }
  EXPECT_EQ(at, body.size()) << "the joined deck reports more than its problems do alone";
}

TEST(QirBatch, TheSameDeckRunTwiceGivesTheSameBytes) {
  std::string joined;
  for (const auto& d : example_decks()) joined += cards_before_end(read_file(d));
  joined += "END\n";
  const Outputs first = run_deck(joined), second = run_deck(joined);
  EXPECT_EQ(first.status, second.status);
  EXPECT_TRUE(first.screen == second.screen) << "screen";
  EXPECT_TRUE(first.report == second.report) << "QIRUT.LST";
  EXPECT_TRUE(first.listing == second.listing) << "QIRDOC.LST";
}

}  // namespace
