// Units: the screen's carriage control, file records, reads with status or end branch, pause and stop.
#include "layout/units.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using testing_support::crlf;
using testing_support::ScratchDir;

// Units and the captured screen are state of the layout library, not of the fixture, so they are
// reset before and after each test. The library is given a pointer to `screen`, which as a member
// outlives TearDown.
class Units : public ::testing::Test {
 protected:
  void SetUp() override {
    layout::reset_units();
    layout::capture_screen(&screen);
  }
  void TearDown() override { layout::reset_units(); }
  std::string screen;
};

// The first character is not shown but chooses the bytes sent ahead of the text: blank starts a
// new line, 0 skips one more, 1 starts a page, + returns to the start of the same line and - goes
// on where the cursor is. Other characters act like a blank. Nothing follows the text, so the line
// stays open.
TEST_F(Units, ScreenCarriageControlAsBytes) {
  struct Case {
    std::string_view record;
    std::string_view bytes;
  };
  const Case cases[] = {
      {" TEXT", "\r\nTEXT"},   {"0TEXT", "\r\n\r\nTEXT"}, {"1TEXT", "\f\rTEXT"}, {"+TEXT", "\rTEXT"},
      {"-TEXT", "TEXT"},       {"XTEXT", "\r\nTEXT"},     {"", "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.record));
    // Output is appended to the capture, so it has to be emptied for each row.
    screen.clear();
    layout::put_record(layout::kScreen, c.record);
    EXPECT_EQ(screen, c.bytes);
  }
}

TEST_F(Units, StopClosesTheOpenScreenLine) {
  const int status = layout::run([] {
    layout::write(layout::kScreen, layout::Format{"(' A'/'+B')"});
    layout::stop();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(screen, "\r\nA\rB\r\n");  // the second record overprints the first line
}

// Unlike the screen, a file gets the control character as plain text in column 1, and the line end
// comes after each record instead of before it.
TEST_F(Units, FilesKeepColumnOneAndEndRecordsWithCrLf) {
  ScratchDir dir;
  const auto name = (dir / "OUT.LST").string();
  layout::connect(16, name);
  layout::write(16, layout::Format{"('0TITLE'/' ',I3)"}, 42);
  // The unit is closed before the file is looked at, so that records still held in a buffer are in
  // it.
  layout::close(16);
  EXPECT_EQ(testing_support::read_file(name), crlf({"0TITLE", "  42"}));

  // a file written again holds only the new records
  layout::connect(16, name);
  layout::write(16, layout::Format{"(' X')"});
  layout::close(16);
  EXPECT_EQ(testing_support::read_file(name), crlf({" X"}));
}

// The carriage return is taken off with the line end, and a last line without a line end still
// counts as a record. Only the read after it gives the negative status.
TEST_F(Units, ReadsAcceptCrLfAndLfAndGiveTheEndStatus) {
  ScratchDir dir;
  dir.write("IN.DAT", "first\r\nsecond\nlast without end");
  layout::connect(15, (dir / "IN.DAT").string(), true);
  const layout::Format a80{"(A80)"};
  layout::Chars<80> card;
  std::vector<std::string> got;
  int st;
  while ((st = layout::read_status(15, a80, card)) == 0) got.push_back(std::string(card.view().substr(0, 20)));
  EXPECT_LT(st, 0);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "first               ");
  EXPECT_EQ(got[1], "second              ");
  EXPECT_EQ(got[2], "last without end    ");
  // the end branch leaves the items as they were
  EXPECT_FALSE(layout::read_end(15, a80, card));
  EXPECT_EQ(card.view().substr(0, 4), "last");
}

// The access mode of the descriptor this process holds on `name`, from /proc; -1 when none is open.
int open_mode(const std::filesystem::path& name) {
  // Each entry here is a link from a descriptor to its file. The link holds the resolved absolute
  // path, so `name` must be absolute and free of symbolic links to match.
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    // With an error code a link that cannot be read gives an empty path, which matches nothing,
    // instead of an exception.
    std::error_code ec;
    if (std::filesystem::read_symlink(e.path(), ec) != name) continue;
    std::ifstream info("/proc/self/fdinfo/" + e.path().filename().string());
    for (std::string key; info >> key;)
      if (key == "flags:") {
        std::string octal;
        info >> octal;
        // The flags are printed in octal and include other bits; the mask leaves the access mode
        // alone.
        return static_cast<int>(std::stol(octal, nullptr, 8) & O_ACCMODE);
      }
  }
  // O_RDONLY is 0 on Linux, so zero could not stand for "not open".
  return -1;
}

TEST_F(Units, AFileOnlyReadIsOpenedForReadingAlone) {
  // The deck is never the run's to change, even where the file system would let it (as root it does).
  ScratchDir dir;
  dir.write("IN.DAT", crlf({"card"}));
  dir.write("OUT.LST", "");
  layout::connect(15, (dir / "IN.DAT").string(), true);
  layout::connect(16, (dir / "OUT.LST").string());
  EXPECT_EQ(open_mode(dir / "IN.DAT"), O_RDONLY);
  // A unit connected without the third argument can be read, rewound and written, so it needs both
  // directions.
  EXPECT_EQ(open_mode(dir / "OUT.LST"), O_RDWR);
  layout::Chars<80> card;
  EXPECT_TRUE(layout::read_end(15, layout::Format{"(A80)"}, card));
  EXPECT_EQ(card.view().substr(0, 4), "card");
}

// The first write after a rewind discards the old contents as a whole. If it just overwrote the
// first card, "two" and "three" would still follow.
TEST_F(Units, RewindThenWriteReplacesTheFile) {
  ScratchDir dir;
  dir.write("DECK.DAT", crlf({"one", "two", "three"}));
  layout::connect(0, (dir / "DECK.DAT").string());
  layout::Chars<80> card;
  ASSERT_TRUE(layout::read_end(0, layout::Format{"(A80)"}, card));
  layout::rewind(0);
  layout::write(0, layout::Format{"(A3)"}, std::string_view("new"));
  layout::close(0);
  EXPECT_EQ(dir.read("DECK.DAT"), crlf({"new"}));
}

// A read without a status has no way to tell its caller, so it ends the run, and run puts the
// message on the screen. Records are counted from 1, and the field is quoted padded to its ten
// columns.
TEST_F(Units, ABadFieldWithoutStatusEndsTheRunNamingWhere) {
  ScratchDir dir;
  dir.write("IN.DAT", crlf({"  1.0", "  X.5"}));
  const int status = layout::run([&] {
    layout::connect(15, (dir / "IN.DAT").string(), true);
    float x = 0;
    const layout::Format f{"(F10.2)"};
    layout::read(15, f, x);
    layout::read(15, f, x);
  });
  EXPECT_NE(status, 0);
  EXPECT_NE(screen.find("IN.DAT, record 2, columns 1-10: '  X.5     ' is not a number."), std::string::npos)
      << screen;
}

TEST_F(Units, TheEndOfFileWithoutStatusEndsTheRun) {
  ScratchDir dir;
  dir.write("IN.DAT", "");
  const int status = layout::run([&] {
    layout::connect(15, (dir / "IN.DAT").string(), true);
    float x = 0;
    layout::read(15, layout::Format{"(F10.2)"}, x);
  });
  EXPECT_NE(status, 0);
  // No record had been read yet, hence number 0.
  EXPECT_NE(screen.find("IN.DAT, record 0"), std::string::npos) << screen;
}

TEST_F(Units, AMissingInputFileEndsTheRunNamingIt) {
  ScratchDir dir;
  const auto name = (dir / "QIRINP.DAT").string();
  const int status = layout::run([&] { layout::connect(15, name, true); });
  EXPECT_NE(status, 0);
  EXPECT_NE(screen.find(name + ": the file cannot be read (no such file)."), std::string::npos) << screen;
  // A failed connect for reading must not leave an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(name));
}

// The runner records the commands instead of executing them. A typed line is run as a command and
// the pause goes on; an empty line or the end of the input ends it.
TEST_F(Units, PauseWaitsForAnEmptyLineRunningTypedCommandsFirst) {
  std::vector<std::string> ran;
  layout::set_command_runner([&](const std::string& c) { ran.push_back(c); });

  layout::feed_keyboard("\nnot read\n", /*typed=*/true);
  layout::pause();
  EXPECT_EQ(screen, "\r\nExecution suspended : \r\n");
  EXPECT_TRUE(ran.empty());

  screen.clear();
  // New input replaces what was left over: "not read" is still waiting from the first pause and
  // must not turn up among the commands.
  layout::feed_keyboard("dir\nls -l\n\nafter\n", true);
  layout::pause(" Read the above, then press ENTER  ");
  EXPECT_EQ(screen, "\r\nExecution suspended :  Read the above, then press ENTER  \r\n");
  EXPECT_EQ(ran, (std::vector<std::string>{"dir", "ls -l"}));
  // the line after the empty one is left for the next read
  layout::Chars<10> next;
  ASSERT_EQ(layout::read_status(layout::kKeyboard, layout::Format{"(A10)"}, next), 0);
  EXPECT_EQ(next, "after     ");

  // the end of the keyboard input resumes the run
  ran.clear();
  layout::feed_keyboard("echo\n", true);
  layout::pause();
  EXPECT_EQ(ran, (std::vector<std::string>{"echo"}));
}

// Input that does not come from a terminal is meant for the program, so the pause takes one line
// as its answer and does not run it.
TEST_F(Units, PauseTakesAnyLineFromAFileOrPipeAsTheEndOfThePause) {
  std::vector<std::string> ran;
  layout::set_command_runner([&](const std::string& c) { ran.push_back(c); });
  layout::feed_keyboard("touch X\nnext\n");  // not typed: what standard input is when it is not a terminal
  layout::pause();
  EXPECT_TRUE(ran.empty());
  // the one line is taken by the pause, the next is left for the next read
  layout::Chars<4> next;
  ASSERT_EQ(layout::read_status(layout::kKeyboard, layout::Format{"(A4)"}, next), 0);
  EXPECT_EQ(next, "next");
}

// No runner is set here, so the command goes to the real shell. The marker is checked right after
// the pause, which therefore has to wait for the command to finish.
TEST_F(Units, PauseRunsTheCommandThroughTheShell) {
  ScratchDir dir;
  const auto marker = (dir / "marker").string();
  layout::feed_keyboard("touch '" + marker + "'\n\n", true);
  layout::pause();
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST_F(Units, AFileThatCannotBeWrittenFailsTheRun) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const int status = layout::run([] {
    layout::connect(16, "/dev/full");
    // Records may be buffered, so one write need not show the fault; these come to 70000 bytes.
    for (int i = 0; i < 10000; ++i) layout::write(16, layout::Format{"(' LINE')"});
  });
  EXPECT_NE(status, 0);
  EXPECT_NE(screen.find("/dev/full: the file could not be written"), std::string::npos) << screen;
}

// Both bounds belong to the table and may be negative. Outside a run the fault reaches the caller
// as an exception; run turns it into status 3 and a message with the index and the bounds.
TEST_F(Units, TableIndexOutOfRangeIsAFault) {
  layout::Table<float, 1, 40> q;
  EXPECT_THROW(q(41), layout::Fault);
  EXPECT_THROW(q(0), layout::Fault);
  layout::Table2<float, -8, 8, 0, 8> eval;
  EXPECT_NO_THROW(eval(-8, 0) = 1.0f);
  EXPECT_THROW(eval(9, 0), layout::Fault);
  EXPECT_THROW(eval(0, -1), layout::Fault);
  const int status = layout::run([&] { q(41) = 0.0f; });
  EXPECT_EQ(status, 3);
  EXPECT_NE(screen.find("PROGRAM FAULT: index 41 outside 1..40"), std::string::npos) << screen;
}

}  // namespace
