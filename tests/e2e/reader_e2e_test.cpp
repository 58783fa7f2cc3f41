// The deck reader end to end: the real qir on small decks, its report pages, skipped and refused problems.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "layout/format.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::read_file;
using testing_support::run_program;
using testing_support::ScratchDir;

const std::string kData = QIR_TESTDATA;
const std::string kNormalEnd = "0END OF INPUT,  NORMAL END OF PROGRAM\r\n";
const std::string kHeader = "1THIS PROGRAM TRIES TO FIND THE UNIT CELL FROM THE  POWDER PATTERN OF\r\n";

using testing_support::count_of;

// Records of a write as the report file holds them.
std::string crlf(std::string records) {
  for (auto at = records.find('\n'); at != std::string::npos; at = records.find('\n', at + 2)) records.replace(at, 1, "\r\n");
  return records + "\r\n";
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct DeckRun {
  testing_support::RunResult result;
  std::string report, listing;
};

DeckRun run_deck(const std::string& deck_file, const std::string& keyboard = "\n") {
  ScratchDir dir;
  std::filesystem::copy_file(kData + "/" + deck_file, dir / "QIRINP.DAT");
  DeckRun r;
  r.result = run_program(QIR_BIN, dir.path(), keyboard);
  r.report = dir.report();
  r.listing = dir.read("QIRDOC.LST");
  return r;
}

// Q = 400 N of the primitive cubic cell a = 5 Angstrom that the fixture decks hold, ten to a record.
std::string first_q_record() {
  return layout::format_record("(10(1X,F7.1,2X,A2,1X))", 400.0f, "  ", 800.0f, "  ", 1200.0f, "  ", 1600.0f, "  ",
                               2000.0f, "  ", 2400.0f, "  ", 3200.0f, "  ", 3600.0f, "  ", 4000.0f, "  ", 4400.0f,
                               "  ") +
         "\r\n";
}

TEST(ReaderEndToEnd, TwoProblemsWithTheManualOnlyOnTheFirst) {
  const DeckRun r = run_deck("input_two_problems.dat");
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(count_of(r.report, kHeader), 2);
  EXPECT_EQ(count_of(r.report, "***  INSTRUCTION  MANUAL  ***"), 1);  // both problems ask for it
  EXPECT_LT(r.report.find("***  INSTRUCTION  MANUAL  ***"), r.report.find(kHeader));
  EXPECT_EQ(count_of(r.report, layout::format_record("(37H0THE INPUT CONSISTED OF THE FOLLOWING,I4,7H LINES )", 30)), 2);
  EXPECT_EQ(count_of(r.report, first_q_record()), 2);
  // QOBS(1) = 400 > 34: QLOW = 400 / 17, the largest edge 100 / sqrt(QLOW)
  EXPECT_EQ(count_of(r.report, crlf(layout::format_record("(44H0THE LOWER LIMIT FOR THE VALUES OF A,B,C IS ,F8.2/40H THE "
                                                       "MAXIMUM EDGE OF THE UNIT CELL IS   ,F6.1,10H ANGSTROM )",
                                                       400.0f / 17.0f, 100.0f / std::sqrt(400.0f / 17.0f)))),
            2);
  EXPECT_NE(r.report.find("0THE GIVEN MOLECULAR WEIGHT IS    58.440\r\n0THE GIVEN OBSERVED DENSITY IS    2.1650\r\n"),
            std::string::npos);
  EXPECT_TRUE(ends_with(r.report, kNormalEnd)) << r.report.substr(r.report.size() - 200);
  EXPECT_EQ(count_of(r.result.out, "PROGRAM TO FIND THE UNIT CELL OF"), 2);
  EXPECT_NE(r.listing.find("\r\n  17     END"), std::string::npos);  // 2 x (3 + 4 line cards + blank) + END
}

TEST(ReaderEndToEnd, ProblemWithNineteenLinesIsSkippedAndTheNextRead) {
  const DeckRun r = run_deck("input_19_lines.dat");
  EXPECT_EQ(r.result.status, 0);
  const auto skipped = r.report.find("0THE NUMBER OF USEFUL LINES  IS   19\r\n");
  ASSERT_NE(skipped, std::string::npos);
  EXPECT_NE(r.report.find(" THIS PROBLEM IS SKIPPED\r\n", skipped), std::string::npos);
  const auto second = r.report.find(kHeader, skipped);
  ASSERT_NE(second, std::string::npos);
  EXPECT_NE(r.report.find("THIRTY LINES", second), std::string::npos);
  EXPECT_EQ(count_of(r.report, "0THE GIVEN MOLECULAR WEIGHT IS"), 1);  // only the problem that was read to its end
  EXPECT_EQ(count_of(r.report, "***  INSTRUCTION  MANUAL  ***"), 0);  // MAN = 9
  EXPECT_TRUE(ends_with(r.report, kNormalEnd));
}

TEST(ReaderEndToEnd, ProblemWithOneUserZoneIsRefused) {
  const DeckRun r = run_deck("input_one_zone.dat");
  EXPECT_EQ(r.result.status, 0);
  const std::string box = "0" + std::string(53, '*') +
                          "\r\n **  ERROR,  THE INPUT CONSISTED OF ONLY ONE ZONE.  **"
                          "\r\n **  THE PROGRAM NEEDS MORE ZONES TO FIND A LATTICE.**"
                          "\r\n **            PLEASE ENTER MORE ZONES.             **\r\n " +
                          std::string(53, '*') + "\r\n";
  const auto refused = r.report.find(box);
  ASSERT_NE(refused, std::string::npos) << r.report;
  // the next thing in the report is the next problem's header
  EXPECT_EQ(r.report.find(kHeader, refused), refused + box.size());
  EXPECT_EQ(r.report.find("INPUT ZONE NR."), std::string::npos);
  EXPECT_EQ(count_of(r.report, "0THE GIVEN MOLECULAR WEIGHT IS"), 1);
  EXPECT_TRUE(ends_with(r.report, kNormalEnd));
}

TEST(ReaderEndToEnd, LinesFromTheKeyboardWhenIndatIsFive) {
  // the pause takes the first line; then parameter card 2, the line cards and the blank card
  const DeckRun r = run_deck("input_indat5.dat", "\n" + read_file(kData + "/input_indat5_keyboard.txt"));
  EXPECT_EQ(r.result.status, 0);
  EXPECT_NE(r.report.find(layout::format_record("(37H0THE INPUT CONSISTED OF THE FOLLOWING,I4,7H LINES )", 30)),
            std::string::npos);
  EXPECT_NE(r.report.find(first_q_record()), std::string::npos);
  EXPECT_TRUE(ends_with(r.report, kNormalEnd));  // the next title, END, comes from the deck again
  // every card is listed, from whichever unit: 2 from the deck, 6 from the keyboard, END
  EXPECT_NE(r.listing.find("\r\n   3     " + std::string(80, ' ') + "\r\n"), std::string::npos);
  EXPECT_NE(r.listing.find("\r\n   4        17.7246   25.1684"), std::string::npos);
  EXPECT_NE(r.listing.find("\r\n   9     END"), std::string::npos);
}

TEST(ReaderEndToEnd, MalformedNumberEndsTheRunWithItsPlace) {
  ScratchDir dir;
  dir.write("QIRINP.DAT", "BAD TOLERANCE\r\n9         X.5\r\n\r\nEND\r\n");
  const auto r = run_program(QIR_BIN, dir.path(), "\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("QIRINP.DAT, card 2, columns 11-15: 'X.5  ' is not a number."), std::string::npos) << r.out;
}

}  // namespace
