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

// The dichotomy worker runs in the user's folder: a library exception (made when its least squares
// refuses a cell with too few free parameters, and caught inside the library) once saved all the
// library's objects there as ObjCryst<date>.xml. The anglesite peaks reach that refinement.
TEST(RobustSearchFolder, BothEnginesWriteNothingIntoTheCurrentFolder) {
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
