// Units at their limits: records too long to be cards, and a write fault reported once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "layout/types.h"
#include "layout/units.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ScratchDir;

class UnitLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    layout::reset_units();
    layout::capture_screen(&screen);
  }
  void TearDown() override { layout::reset_units(); }
  std::string screen;
};

TEST_F(UnitLimits, RecordsLongerThan65536BytesCannotBeRead) {
  ScratchDir dir;
  // A record of 65535 characters and its CR is read; a longer one is refused, not stored.
  dir.write("ok.dat", std::string(65535, 'x') + "\r\nNEXT\r\n");
  dir.write("long.dat", std::string(65537, 'x'));
  static const layout::Format f{"(A80)"};
  layout::Chars<80> card;
  layout::connect(20, (dir / "ok.dat").string(), true);
  EXPECT_EQ(layout::read_status(20, f, card), 0);
  EXPECT_EQ(card.view(), std::string(80, 'x'));
  EXPECT_EQ(layout::read_status(20, f, card), 0);
  EXPECT_EQ(std::string(card.view().substr(0, 5)), "NEXT ");
  layout::connect(21, (dir / "long.dat").string(), true);
  EXPECT_GT(layout::read_status(21, f, card), 0);
}

TEST_F(UnitLimits, WriteFaultIsReportedOnceAndFailsTheRun) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  ScratchDir dir;
  std::filesystem::create_symlink("/dev/full", dir / "OUT.LST");
  static const layout::Format line{"(1H ,A70)"};
  const int status = layout::run([&] {
    layout::connect(16, (dir / "OUT.LST").string());
    // enough records to fill the file buffer, so the fault comes up while writing
    for (int i = 0; i < 2000; ++i) layout::write(16, line, "A LINE OF THE REPORT");
  });
  EXPECT_EQ(status, 1);
  const std::string name = (dir / "OUT.LST").string();
  EXPECT_EQ(testing_support::count_of(screen, "the file could not be written"), 1) << screen;
  EXPECT_NE(screen.find(name + ": the file could not be written (No space left on device)."), std::string::npos);
}

}  // namespace
