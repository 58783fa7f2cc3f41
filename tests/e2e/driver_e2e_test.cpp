// The run driver end to end: the real qir in a scratch directory, its card listing, report and screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace {

using testing_support::crlf;
using testing_support::run_program;
using testing_support::ScratchDir;

const std::string kListingHeading = crlf({
    " ON THIS PAGE THE CARD IMAGES OF THE INPUT CARDS ARE PRINTED. ",
    "",
    "  NR     CONTENTS   ",
    "",
    "        0        10        20        30        40        50        60        70        80",
    "        I....|....I....|....I....|....I....|....I....|....I....|....I....|....I....|....I",
});

// A listing row: carriage control, the card number in three columns, five blanks, the card in 80.
std::string row(const std::string& number, const std::string& card) {
  return " " + number + "     " + card + std::string(80 - card.size(), ' ') + "\r\n";
}

const std::string kNormalEnd = "0END OF INPUT,  NORMAL END OF PROGRAM\r\n";
const std::string kUnexpectedEnd = "0UNEXPECTED END OF INPUT, PROGRAM STOPS\r\n";

TEST(QirDriver, DeckOfOnlyAnEndCard) {
  ScratchDir dir;
  dir.write("QIRINP.DAT", "END\r\n");
  const auto r = run_program(QIR_BIN, dir.path(), "\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("QIRDOC.LST"), kListingHeading + row("  1", "END"));
  EXPECT_EQ(dir.report(), kNormalEnd);
  // the start notice, then the one pause; the open line is closed at the end
  EXPECT_EQ(r.out.substr(0, 33), "\r\nTHE QIR-PROGRAM STARTS NOW.\r\n\r\n");
  EXPECT_NE(r.out.find("the calculations.\r\nExecution suspended : \r\n"), std::string::npos) << r.out;
}

TEST(QirDriver, AReplyFromAFileAtThePauseEndsItAndRunsNothing) {
  // `printf 'touch X\n' | qir`, or the deck given as standard input by mistake: no line goes to the shell
  for (const std::string& input : {std::string("touch X\n"), std::string("touch X\n\ntouch Y\n")}) {
    SCOPED_TRACE(input);
    ScratchDir dir;
    dir.write("QIRINP.DAT", "END\r\n");
    const auto r = run_program(QIR_BIN, dir.path(), input);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(dir.exists("X"));
    EXPECT_FALSE(dir.exists("Y"));
    EXPECT_EQ(dir.report(), kNormalEnd);
  }
}

TEST(QirDriver, DeckEndingWithoutAnEndCardFailsAndKeepsWhatRan) {
  // A whole problem, then a problem cut short after its first parameter card.
  std::string nacl = testing_support::read_file(std::string(QIR_EXAMPLES) + "/nacl.dat");
  nacl.erase(nacl.rfind("END"));
  const struct {
    std::string deck;
    bool solved_first;
  } cases[] = {
      {std::string(), false},
      {crlf({"A TITLE WITHOUT ITS END"}), false},
      {nacl + crlf({"A PROBLEM CUT SHORT", "9"}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deck.substr(0, 40));
    ScratchDir dir;
    dir.write("QIRINP.DAT", c.deck);
    const auto r = run_program(QIR_BIN, dir.path(), "");  // no operator: the pause resumes at once
    EXPECT_EQ(r.status, 1);
    const std::string report = dir.report();
    ASSERT_GE(report.size(), kUnexpectedEnd.size());
    EXPECT_EQ(report.substr(report.size() - kUnexpectedEnd.size()), kUnexpectedEnd);
    EXPECT_EQ(report.find("MOST PROBABLE SOLUTIONS") != std::string::npos, c.solved_first);
  }
}

TEST(QirDriver, EndCountsOnlyInColumnOneOrTwoInCapitals) {
  struct Case {
    std::string first;  // read as the title when it is not an end card
    bool ends;
  };
  const Case cases[] = {
      {"END", true},          {" END OF DECK", true}, {"XEND", true},         {"AEND  END", true},
      {"  END", false},       {"end", false},         {"  ENDEND", false},    {"THE END", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    ScratchDir dir;
    dir.write("QIRINP.DAT", crlf({c.first, " END"}));
    const auto r = run_program(QIR_BIN, dir.path(), "");
    EXPECT_EQ(r.status, 0);
    const std::string listing = dir.read("QIRDOC.LST");
    const std::string expected =
        kListingHeading + row("  1", c.first) + (c.ends ? std::string() : row("  2", " END"));
    EXPECT_EQ(listing, expected);
    const std::string report = dir.report();
    EXPECT_EQ(report.substr(report.size() - kNormalEnd.size()), kNormalEnd);
  }
}

TEST(QirDriver, LongRecordsAreCutAndTheThousandthCardIsStarred) {
  // Problems of three lines are skipped by the reader, so the cards run on to the thousandth.
  std::string deck;
  const std::string title = "SHORT PROBLEM " + std::string(86, 'X');  // 100 columns: only 80 count
  for (int p = 0; p < 200; ++p) {
    deck += crlf({title, "9", "       0.0", "   12.5065   14.4468   20.4875", ""});
  }
  deck += "END\r\n";
  ScratchDir dir;
  dir.write("QIRINP.DAT", deck);
  const auto r = run_program(QIR_BIN, dir.path(), "");
  EXPECT_EQ(r.status, 0);
  const std::string listing = dir.read("QIRDOC.LST");
  EXPECT_NE(listing.find(row("  1", title.substr(0, 80))), std::string::npos);
  EXPECT_NE(listing.find(row("999", "   12.5065   14.4468   20.4875")), std::string::npos);
  EXPECT_NE(listing.find(row("***", "")), std::string::npos);     // card 1000, the blank end of lines
  EXPECT_NE(listing.find(row("***", "END")), std::string::npos);  // card 1001
  EXPECT_EQ(listing.find(title), std::string::npos);
  const std::string report = dir.report();
  EXPECT_EQ(report.substr(report.size() - kNormalEnd.size()), kNormalEnd);
}

TEST(QirDriver, MissingDeckIsAnOrderlyFailure) {
  ScratchDir dir;
  const auto r = run_program(QIR_BIN, dir.path(), "\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("QIRINP.DAT: the file cannot be read (no such file)."), std::string::npos) << r.out;
}

TEST(QirDriver, ReportThatCannotBeCreatedIsAnOrderlyFailure) {
  ScratchDir dir;
  dir.write("QIRINP.DAT", "END\r\n");
  std::filesystem::create_directory(dir / "QIRUT.LST");
  const auto r = run_program(QIR_BIN, dir.path(), "\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("QIRUT.LST: the file cannot be opened for writing"), std::string::npos) << r.out;
}

}  // namespace
