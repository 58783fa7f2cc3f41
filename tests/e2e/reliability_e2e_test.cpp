// Reliability end to end: the real qir on decks found by fuzzing and on files that cannot be read or
// written. Every run must end in an orderly way: its own end message or a clear message on the screen,
// a status that says whether the run succeeded, and no NaN or Inf in the report.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::run_program;
using testing_support::ScratchDir;

const std::string kData = QIR_TESTDATA;
const std::string kExamples = QIR_EXAMPLES;
const std::string kNormalEnd = "0END OF INPUT,  NORMAL END OF PROGRAM\r\n";

using testing_support::count_of;

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool has_nan_or_inf(const std::string& text) {
  return text.find("NaN") != std::string::npos || text.find("Inf") != std::string::npos;
}

TEST(Reliability, QValuesBeyondTheReachOfTheWavelengthKeepThePositiveTolerance) {
  // Four of the first 20 Q-values lie beyond (200 / 1.5406)^2 = 16853, the largest Q the wavelength
  // reaches. Their windows fold back past 180 degrees and the sum of the windows turns negative; the
  // tolerance once became 2 * (a negative mean error) and no line could be matched any more.
  ScratchDir dir;
  fs::copy_file(kData + "/fuzz_q_beyond_reach.dat", dir / "QIRINP.DAT");
  const auto r = run_program(QIR_BIN, dir.path(), "\n");
  const std::string report = dir.report();
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(ends_with(report, kNormalEnd));
  EXPECT_FALSE(has_nan_or_inf(report));
  EXPECT_FALSE(has_nan_or_inf(r.out));
  // the tolerance stays at its default of 0.06 degrees
  EXPECT_EQ(count_of(report, " (COL 71-78) TOLG, THE TOLERANCE ON TWO THETA IS 0.060  DEGREES.\r\n"), 1);
  EXPECT_EQ(count_of(report, "THE OVERALL TOLERANCE IS CHANGED INTO"), 0);
}

TEST(Reliability, DecksFoundByFuzzingEndNormally) {
  // fuzz_far_lines_slow.dat: nineteen lines below Q = 108 and two beyond 54000; its tiny trial
  // lattices predicted over a million lines each and the run took 27 s. They are now given up.
  for (const char* deck : {"fuzz_q_beyond_reach.dat", "fuzz_far_lines_slow.dat"}) {
    SCOPED_TRACE(deck);
    ScratchDir dir;
    fs::copy_file(kData + "/" + deck, dir / "QIRINP.DAT");
    const auto r = run_program(QIR_BIN, dir.path(), "\n");
    const std::string report = dir.report();
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(ends_with(report, kNormalEnd));
    EXPECT_FALSE(has_nan_or_inf(report));
    EXPECT_FALSE(has_nan_or_inf(r.out));
  }
}

TEST(Reliability, EqualLinesAtTheReachOfTheWavelengthGiveRegionsOfNoChance) {
  // Three Q-values clipped to 16852.95, the largest the wavelength reaches, leave regions of zero width
  // between them; their chance was once 1/0 and the test output printed -Inf.
  ScratchDir dir;
  fs::copy_file(kData + "/fuzz_zero_width_region.dat", dir / "QIRINP.DAT");
  const auto r = run_program(QIR_BIN, dir.path(), "\n");
  const std::string report = dir.report();
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(ends_with(report, kNormalEnd));
  EXPECT_FALSE(has_nan_or_inf(report));
  EXPECT_FALSE(has_nan_or_inf(r.out));
  // The table is printed (test output is on) and its regions of no width hold 0.
  const auto at = report.find("0PROBABILITIES OF FINDING A CALCULATED LINE IN THE");
  ASSERT_NE(at, std::string::npos);
  const std::string rows = report.substr(at, report.find("0TEST OUTPUT", at) - at);
  EXPECT_NE(rows.find("   0.219E-02   0.159E-02   0.800E-03   0.166E-03  -0.213E-05   0.000E+00   0.000E+00"),
            std::string::npos)
      << rows;
}

TEST(Reliability, TabInACardStopsTheRunNamingCardAndColumn) {
  // The example deck with its columns laid out by tabs, as some editors do.
  struct Case {
    std::string deck;
    std::string where;
  };
  std::string nacl = testing_support::read_file(kExamples + "/nacl.dat");
  std::string lines = nacl;
  const auto third = [&](const std::string& d) {
    std::size_t at = 0;
    for (int k = 0; k < 3; ++k) at = d.find('\n', at) + 1;
    return at;
  };
  lines.replace(third(lines), 3, "\t");  // the first line card starts with a tab
  std::string card2 = nacl;
  card2.replace(card2.find('\n') + 1, 0, "\t");  // parameter card 1 starts with a tab
  const Case cases[] = {
      {lines, "QIRINP.DAT, card 4, column 1: a tab character"},
      {card2, "QIRINP.DAT, card 2, column 1: a tab character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    ScratchDir dir;
    dir.write("QIRINP.DAT", c.deck);
    const auto r = run_program(QIR_BIN, dir.path(), "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count_of(r.out, c.where + "; the columns of a deck must be filled with spaces"), 1) << r.out;
    // nothing is computed from the problem: the report stops at the error
    const std::string report = dir.report();
    EXPECT_TRUE(ends_with(report, "0ERROR IN INPUT, PROGRAM STOPS.\r\n"));
    EXPECT_EQ(report.find("THE PROGRAM WILL COMBINE"), std::string::npos);
  }
}

struct FileFault {
  const char* name;    // the file replaced
  bool directory;      // by a directory, else by a link to a full disk
  std::string message; // shown once on the screen
};

TEST(Reliability, ReportOrListingThatCannotBeWrittenEndsTheRunWithAMessage) {
  const FileFault cases[] = {
      {"QIRUT.LST", true, "QIRUT.LST: the file cannot be opened for writing (Is a directory)."},
      {"QIRDOC.LST", true, "QIRDOC.LST: the file cannot be opened for writing (Is a directory)."},
      {"QIRUT.LST", false, "QIRUT.LST: the file could not be written (No space left on device)."},
      {"QIRDOC.LST", false, "QIRDOC.LST: the file could not be written (No space left on device)."},
  };
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.directory ? " a directory" : " on a full disk"));
    ScratchDir dir;
    fs::copy_file(kExamples + "/nacl.dat", dir / "QIRINP.DAT");
    if (c.directory)
      fs::create_directory(dir / c.name);
    else
      fs::create_symlink("/dev/full", dir / c.name);
    const auto r = run_program(QIR_BIN, dir.path(), "\n");
    EXPECT_EQ(r.status, 1);
    // once: the close at the end of the run adds no second message for the same fault
    EXPECT_EQ(count_of(r.out, c.message), 1) << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
    EXPECT_EQ(count_of(r.out, "the file could not be written"), c.directory ? 0 : 1);
  }
}

TEST(Reliability, DeckThatCannotBeReadEndsTheRunInOrder) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  // A missing deck: the message names the file.
  {
    ScratchDir dir;
    const auto r = run_program(QIR_BIN, dir.path(), "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count_of(r.out, "QIRINP.DAT: the file cannot be read (no such file)."), 1);
  }
  // A directory, and a device that gives NUL characters without end and never ends a line (reading
  // it once ran out of memory): the first card cannot be read, which the report says.
  for (bool directory : {true, false}) {
    SCOPED_TRACE(directory ? "a directory" : "an endless record");
    ScratchDir dir;
    if (directory)
      fs::create_directory(dir / "QIRINP.DAT");
    else
      fs::create_symlink("/dev/full", dir / "QIRINP.DAT");
    const auto r = run_program(QIR_BIN, dir.path(), "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ends_with(dir.report(), "0ERROR IN INPUT, PROGRAM STOPS.\r\n"));
  }
}

}  // namespace
