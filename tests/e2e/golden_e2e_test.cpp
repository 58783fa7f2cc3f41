// The classic run pinned byte for byte: every public deck (examples/, tests/data/, tests/data/bench/)
// run by the real qir as QIRINP.DAT in a folder of its own, and what it leaves (the report, the card
// listing, any other file), its screen, error output and exit status compared with the reference
// under tests/golden/GROUP/NAME/. The reference changes only by `make golden CONFIRM=yes`, for a
// change of the report that is meant, and its diff is reviewed like code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::ScratchDir;

const fs::path kGolden = fs::path(QIR_SOURCE) / "tests" / "golden";
// The captured streams of a run; every other file of a reference is a file the run wrote.
const std::set<std::string> kStreams = {"SCREEN", "STDERR", "STATUS"};

struct Deck {
  std::string group;  // examples, data or bench: the folder of its reference
  fs::path file;
  std::string name() const { return file.stem().string(); }
  fs::path reference() const { return kGolden / group / name(); }
  std::string shown() const { return group + "/" + file.filename().string(); }
};

std::vector<Deck> public_decks() {
  const std::pair<std::string, fs::path> groups[] = {
      {"examples", QIR_EXAMPLES},
      {"data", QIR_TESTDATA},
      {"bench", fs::path(QIR_TESTDATA) / "bench"},
  };
  std::vector<Deck> decks;
  for (const auto& [group, dir] : groups) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file() && e.path().extension() == ".dat") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (auto& f : files) decks.push_back({group, f});
  }
  return decks;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Empty when the bytes agree; otherwise the first differing line of the two, numbered from 1.
std::string first_difference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  const auto e = split_lines(expected), a = split_lines(actual);
  std::ostringstream s;
  for (std::size_t i = 0; i < std::max(e.size(), a.size()); ++i) {
    const bool has_e = i < e.size(), has_a = i < a.size();
    if (has_e && has_a && e[i] == a[i]) continue;
    s << "first difference at line " << i + 1 << " (reference " << e.size() << " lines, run " << a.size()
      << ")\n  reference: " << (has_e ? "[" + e[i] + "]" : "(ends)") << "\n  run:       "
      << (has_a ? "[" + a[i] + "]" : "(ends)");
    return s.str();
  }
  return "the lines agree but the bytes differ (line ends, or a last line without its end)";
}

class GoldenClassicRun : public ::testing::TestWithParam<Deck> {};

TEST_P(GoldenClassicRun, LeavesTheReferenceBytes) {
  const Deck& deck = GetParam();
  const fs::path ref = deck.reference();
  ASSERT_TRUE(fs::is_directory(ref)) << deck.shown() << " has no reference " << ref.string()
                                     << ": a new deck gets one from make golden CONFIRM=yes.";

  ScratchDir run, streams;
  fs::copy_file(deck.file, run / "QIRINP.DAT");
  fs::path keys = deck.file;
  keys.replace_filename(deck.name() + "_keyboard.txt");
  const std::string input = fs::exists(keys) ? read_file(keys) : "\n";
  const auto r = testing_support::run_command("{ '" + std::string(QIR_BIN) + "' >'" + (streams / "SCREEN").string() +
                                                  "' 2>'" + (streams / "STDERR").string() + "'; }",
                                              run.path(), input);

  std::set<std::string> expected_files, run_files;
  for (const auto& e : fs::directory_iterator(ref))
    if (!kStreams.count(e.path().filename().string())) expected_files.insert(e.path().filename().string());
  for (const auto& e : fs::directory_iterator(run.path()))
    if (e.path().filename() != "QIRINP.DAT") run_files.insert(e.path().filename().string());
  EXPECT_EQ(run_files, expected_files) << deck.shown() << ": the run leaves other files than the reference";

  EXPECT_EQ(std::to_string(r.status) + "\n", read_file(ref / "STATUS")) << deck.shown() << ": exit status";
  for (const std::string& f : expected_files) {
    if (!run_files.count(f)) continue;
    const std::string d = first_difference(read_file(ref / f), read_file(run / f));
    if (!d.empty())
      ADD_FAILURE() << deck.shown() << ": " << f << " differs from tests/golden/" << deck.group << "/" << deck.name()
                    << "/" << f << ", " << d;
  }
  for (const std::string f : {"SCREEN", "STDERR"}) {
    const std::string d = first_difference(read_file(ref / f), read_file(streams / f));
    if (!d.empty())
      ADD_FAILURE() << deck.shown() << ": the " << (f == "SCREEN" ? "screen" : "error output")
                    << " differs from tests/golden/" << deck.group << "/" << deck.name() << "/" << f << ", " << d;
  }
}

INSTANTIATE_TEST_SUITE_P(Decks, GoldenClassicRun, ::testing::ValuesIn(public_decks()),
                         [](const ::testing::TestParamInfo<Deck>& info) {
                           std::string n = info.param.group + "_" + info.param.name();
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// A reference whose deck is gone pins nothing; it goes with its deck.
TEST(GoldenReference, EveryReferenceHasItsDeck) {
  std::set<std::string> decks;
  for (const auto& d : public_decks()) decks.insert(d.group + "/" + d.name());
  int references = 0;
  for (const std::string group : {"examples", "data", "bench"}) {
    ASSERT_TRUE(fs::is_directory(kGolden / group)) << "no reference folder tests/golden/" << group;
    for (const auto& e : fs::directory_iterator(kGolden / group)) {
      ++references;
      const std::string key = group + "/" + e.path().filename().string();
      EXPECT_TRUE(decks.count(key)) << "tests/golden/" << key << " has no deck: make golden CONFIRM=yes removes it.";
      for (const std::string f : {"SCREEN", "STDERR", "STATUS", "QIRUT.LST"})
        EXPECT_TRUE(fs::exists(e.path() / f)) << "tests/golden/" << key << " lacks " << f;
    }
  }
  EXPECT_EQ(references, static_cast<int>(decks.size()));
}

}  // namespace
