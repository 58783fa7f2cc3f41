// A run writes where it is told and nowhere else: the robust search with both engines, from a folder
// holding only its input, leaves that folder as it was but for the outputs beside the input.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Disabled while the dichotomy worker leaves a file ObjCryst<date>.xml in the folder it was started
// from: the library's exception, made when its least squares refuses a cell with too few free
// parameters (and caught inside the library), saves all its objects there, once per process, while
// ObjCrystException::verbose is set, its default. The anglesite peaks reach that refinement in the
// tetragonal I step. Enable this once the worker clears the flag or runs in a folder of its own.
TEST(RobustSearchFolder, DISABLED_BothEnginesWriteNothingIntoTheCurrentFolder) {
  testing_support::ScratchDir dir;
  fs::create_directory(dir / "in");
  fs::copy_file(fs::path(QIR_TESTDATA) / "peaks_pbso4.csv", dir / "in" / "peaks_pbso4.csv");
  const auto r = testing_support::run_command(
      "'" + std::string(QIR_BIN) + "' --anode Cu --robust --engines all in/peaks_pbso4.csv", dir.path(), "");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"in"}) << "the current folder holds more than the input's";
  EXPECT_EQ(entries(dir / "in"), (std::set<std::string>{"peaks_pbso4.csv", "peaks_pbso4_qir"}));
}

}  // namespace
