// The sentence a deck's run ends with is one, whatever the mode: alone, among other decks, with --json.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_command;
using testing_support::ScratchDir;

std::string qir(const std::string& args) { return std::string(QIR_BIN) + " --classic " + args; }

TEST(RunMessages, OneSentenceInEveryMode) {
  const struct {
    const char* why;
    const char* deck;
    const char* says;
  } cases[] = {
      {"a value that is no number", "TITLE\n9\n       0.0\n   12.x45   14.447\n\nEND\n",
       "bad.dat, card 4, columns 1-10: '   12.x45 ' is not a number."},
      {"a deck cut before its END card", "TITLE\n9\n       0.0\n   12.345   14.447\n",
       "bad.dat ends after card 4 before its END card; add an END card in column 1"},
      {"an end card in lower case", "TITLE\n9\n       0.0\n   12.345   14.447\n\nend\n",
       "card 6 reads 'end', which ends a deck only as END in capitals."},
      // the sentence quotes the card, whose bytes are no UTF-8 (a Latin-1 currency sign): valid text in the JSON
      {"a value with a byte that is no text", "TITLE\n9\n       0.0\n   12.x\xA4" "5   14.447\n\nEND\n",
       "bad.dat, card 4, columns 1-10: '   12.x\xC2\xA4" "5 ' is not a number."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDir dir;
    dir.write("bad.dat", c.deck);
    fs::copy_file(fs::path(QIR_EXAMPLES) / "nacl.dat", dir / "nacl.dat");
    const auto alone = run_command(qir("bad.dat"), dir.path(), "");
    EXPECT_EQ(alone.status, 1);
    EXPECT_NE(alone.out.find(c.says), std::string::npos) << alone.out;
    const auto batch = run_command(qir("--summary bad.dat nacl.dat"), dir.path(), "");
    EXPECT_EQ(batch.status, 1);
    EXPECT_NE(batch.out.find("qir: bad.dat: bad.dat"), std::string::npos) << batch.out;
    EXPECT_NE(batch.out.find(c.says), std::string::npos) << batch.out;
    const auto json = run_command(qir("--json out.json bad.dat"), dir.path(), "");
    EXPECT_EQ(json.status, 1);
    const auto j = nlohmann::json::parse(read_file(dir / "out.json"));
    EXPECT_NE(j["decks"][0]["message"].get<std::string>().find(c.says), std::string::npos) << j["decks"][0]["message"];
  }
}

}  // namespace

namespace {

// A deck of more line values than the search reads says so, on the screen and in the results; 190 is read
// without a word.
TEST(RunMessages, LinesBeyondWhatTheSearchReadsAreNoted) {
  for (const int values : {190, 240}) {
    SCOPED_TRACE(values);
    std::string deck = "BIG\n9\n       0.0\n";
    for (int i = 0; i < values; ++i) {
      char v[16];
      std::snprintf(v, sizeof v, "%10.4f", 10 + 0.05 * i);
      deck += v;
      if (i % 8 == 7 || i + 1 == values) deck += "\n";
    }
    deck += "\nEND\n";
    ScratchDir dir;
    dir.write("big.dat", deck);
    const auto r = run_command(qir("--json out.json big.dat"), dir.path(), "");
    const auto notes = nlohmann::json::parse(read_file(dir / "out.json"))["decks"][0]["problems"][0]["notes"];
    const bool said = r.out.find("the deck gives 240 line values; the program reads the first 190") != std::string::npos;
    EXPECT_EQ(said, values > 190) << r.out;
    EXPECT_EQ(notes.size(), values > 190 ? 1u : 0u);
  }
}

}  // namespace

namespace {

// A deck run alone ends its screen with its answer and where its report is: rutile, tetragonal P a = 4.594,
// c = 2.959 with their uncertainties in brackets.
TEST(RunMessages, ADeckRunAloneEndsWithItsAnswer) {
  ScratchDir dir;
  fs::copy_file(fs::path(QIR_EXAMPLES) / "rutile.dat", dir / "rutile.dat");
  const auto r = run_command(std::string(QIR_BIN) + " rutile.dat", dir.path(), "");
  ASSERT_EQ(r.status, 0) << r.out;
  const auto at = r.out.rfind("ANSWER 1: tetragonal P  a=4.59");
  ASSERT_NE(at, std::string::npos) << r.out.substr(r.out.size() > 600 ? r.out.size() - 600 : 0);
  const std::string tail = r.out.substr(at);
  EXPECT_NE(tail.find(" c=2.95"), std::string::npos) << tail;
  EXPECT_NE(tail.find("("), std::string::npos) << tail;
  EXPECT_NE(tail.find("M20="), std::string::npos) << tail;
  EXPECT_NE(tail.find("solved"), std::string::npos) << tail;
  EXPECT_NE(tail.find("REPORT rutile_qir/QIRUT.LST"), std::string::npos) << tail;
  // several decks: the summary table states them, no screen
  fs::copy_file(fs::path(QIR_EXAMPLES) / "zno.dat", dir / "zno.dat");
  const auto many = run_command(std::string(QIR_BIN) + " rutile.dat zno.dat", dir.path(), "");
  EXPECT_EQ(many.out.find("ANSWER 1:"), std::string::npos) << many.out;
}

}  // namespace
