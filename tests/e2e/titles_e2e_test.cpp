// Titles are bytes from an 80-column card: an old deck's Latin-1 title and a UTF-8 one cut at column 80
// come into every output as valid text, and the decks after them still run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_command;
using testing_support::ScratchDir;

// nacl.dat with its title card replaced.
std::string with_title(const std::string& title) {
  const std::string deck = read_file(fs::path(QIR_EXAMPLES) / "nacl.dat");
  return title + deck.substr(deck.find('\n'));
}

TEST(Titles, LatinOneAndCutCharactersBecomeValidTextInEveryOutput) {
  ScratchDir dir;
  // "café" in Latin-1 (0xE9), and a title of 79 columns ending with the first byte of a UTF-8 "é"
  std::ofstream(dir / "latin.dat", std::ios::binary) << with_title("NaCl caf\xE9");
  std::ofstream(dir / "cut.dat", std::ios::binary) << with_title(std::string(79, 'X') + "\xC3");
  fs::copy_file(fs::path(QIR_EXAMPLES) / "nacl.dat", dir / "plain.dat");
  const auto r = run_command(std::string(QIR_BIN) + " --classic -j 1 --json out.json --csv out.csv latin.dat cut.dat plain.dat",
                             dir.path(), "");
  ASSERT_EQ(r.status, 0) << r.out;
  const auto j = nlohmann::json::parse(read_file(dir / "out.json"));
  ASSERT_EQ(j["decks"].size(), 3u);
  EXPECT_EQ(j["decks"][0]["problems"][0]["title"], "NaCl caf\xC3\xA9");
  EXPECT_EQ(j["decks"][1]["problems"][0]["title"], std::string(79, 'X'));
  // every deck ran and has its answer
  for (const auto& d : j["decks"]) EXPECT_TRUE(d["problems"][0]["cell"].is_object()) << d["deck"];
  EXPECT_NE(read_file(dir / "out.csv").find("NaCl caf\xC3\xA9"), std::string::npos);
}

}  // namespace
