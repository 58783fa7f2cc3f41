// The import end to end: the check entry on real files, then the real qir on the deck it wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <vector>
#include <algorithm>
#include <string>

#include "tests/import/lines.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::run_program;
using testing_support::ScratchDir;
using namespace import_testing;

const std::string kData = QIR_TESTDATA;

// Imports `file` in `dir` to QIRINP.DAT; the tool's output and status.
testing_support::RunResult import_to_deck(const ScratchDir& dir, const std::string& file, const std::string& args) {
  // The command goes to sh as its standard input, and the echoed line carries the tool's exit
  // status back inside the output, since the shell's own status would be that of echo. `file` is
  // quoted and stays one word; `args` is left bare so that "--anode Cu" splits into two.
  return run_program("sh", dir.path(),
                     "'" + std::string(QIR_IMPORT_TOOL) + "' '" + file + "' " + args + " -o QIRINP.DAT >/dev/null\necho status $?\n");
}

// Searches from the end, so the echoed line counts even if the tool printed the word earlier; stoi
// stops at the newline. Without the marker the result is -1, which matches neither status the
// tests expect.
int status_of(const testing_support::RunResult& r) {
  const auto at = r.out.rfind("status ");
  return at == std::string::npos ? -1 : std::stoi(r.out.substr(at + 7));
}

// The A= and C= of the report's last indexing of the given kind, or 0.
std::pair<double, double> indexing(const std::string& report, const std::string& kind) {
  // `kind` becomes part of the pattern. The dot does not match a line end, so exactly one line may
  // stand between the heading and the constants. The optional parts take both wordings: "CONSTANT
  // IS" with A alone, and "CONSTANTS ARE" with A and C.
  const std::regex re(kind + " INDEXING *\r?\n.*\r?\n THE DIRECT CONSTANTS? (?:ARE|IS) +A= *([0-9.]+)(?:  C= *([0-9.]+))?");
  std::pair<double, double> out{0, 0};
  // Each match overwrites the one before, so the last indexing in the report wins; with no match
  // the zeros stay and the callers' EXPECT_NEAR fails.
  for (auto it = std::sregex_iterator(report.begin(), report.end(), re); it != std::sregex_iterator(); ++it) {
    out.first = std::stod((*it)[1]);
    // A cubic heading gives no C, so the second value repeats A.
    out.second = (*it)[2].matched ? std::stod((*it)[2]) : out.first;
  }
  return out;
}

TEST(ImportE2E, FluorapatiteProfileGivesItsHexagonalCell) {
  ScratchDir dir;
  const auto imp = import_to_deck(dir, kData + "/profile_fap.xra", "--anode Cu");
  ASSERT_EQ(status_of(imp), 0) << imp.out;
  const auto run = run_program(QIR_BIN, dir.path(), "\n");
  EXPECT_EQ(run.status, 0);
  const std::string report = dir.read("QIRUT.LST");
  EXPECT_NE(report.find("THE WAVELENGTH IS    1.5406"), std::string::npos);
  EXPECT_NE(report.find("THE NUMBER OF LINES THAT WILL BE USED IS  40"), std::string::npos);
  const auto [a, c] = indexing(report, "HEXAGONAL");
  EXPECT_NEAR(a, 9.3717, 0.02);
  EXPECT_NEAR(c, 6.8859, 0.02);
}

TEST(ImportE2E, AnglesiteProfileGivesItsOrthorhombicCell) {
  ScratchDir dir;
  ASSERT_EQ(status_of(import_to_deck(dir, kData + "/profile_pbso4.xra", "--anode Cu")), 0);
  run_program(QIR_BIN, dir.path(), "\n");
  const std::string report = dir.read("QIRUT.LST");
  // The first row of the last table of direct constants: the edges 5.398, 6.958, 8.480 in some order.
  const auto at = report.rfind("THE DIRECT CONSTANTS OF THESE LATTICES");
  ASSERT_NE(at, std::string::npos);
  const auto row = report.find("VOLUME", at);
  // Reading starts after the line end of the heading that holds VOLUME, at the first row: three
  // edges, then three angles.
  std::istringstream in(report.substr(report.find('\n', row) + 1));
  double e[6];
  for (double& x : e) in >> x;
  // Sorted because the program may name the axes in another order. The angles need no matching
  // reorder, as all three must be 90.
  std::vector<double> edges{e[0], e[1], e[2]};
  std::sort(edges.begin(), edges.end());
  EXPECT_NEAR(edges[0], 5.398, 0.02);
  EXPECT_NEAR(edges[1], 6.958, 0.02);
  EXPECT_NEAR(edges[2], 8.480, 0.02);
  for (int k = 3; k < 6; ++k) EXPECT_NEAR(e[k], 90.0, 0.05);
}

TEST(ImportE2E, PeakListOfACubicCellIsIndexedCubic) {
  ScratchDir dir;
  std::string list = "# two-theta, intensity\n";
  // For d >= 0.8, h2 + k2 + l2 goes up to 31 (4.5 / 0.8 = 5.625, squared 31.6); without 7, 15, 23,
  // 28 and 31, which no three squares add up to, that leaves 26 lines.
  for (double d : cubic_d(4.5, 0.8)) list += std::to_string(two_theta(d, kCu1)) + ", 50\n";
  dir.write("cubic.csv", list);
  ASSERT_EQ(status_of(import_to_deck(dir, "cubic.csv", "--wavelength 1.540593")), 0);
  const auto run = run_program(QIR_BIN, dir.path(), "\n");
  EXPECT_EQ(run.status, 0);
  // The blank in "CUBIC " is needed: the report puts two blanks before INDEXING and the pattern
  // supplies only one.
  EXPECT_NEAR(indexing(dir.read("QIRUT.LST"), "CUBIC ").first, 4.5, 0.002);
}

TEST(ImportE2E, BadFilesStopWithOneSentenceAndNoDeck) {
  struct Case {
    const char* what;
    std::string text, args, says;
  };
  const Case cases[] = {
      {"no wavelength", "10 1\n10.02 2\n", "", "in.xy: a measured profile needs the wavelength; give --wavelength"},
      {"unreadable line", "10 1\n10.02 2\n10.04 two\n", "--anode Cu", "in.xy, line 3: 'two' is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("in.xy", c.text);
    // Unlike import_to_deck, this keeps standard output, because the message is searched for in
    // it.
    const auto r = run_program("sh", dir.path(),
                               "'" + std::string(QIR_IMPORT_TOOL) + "' in.xy " + c.args + " -o QIRINP.DAT\necho status $?\n");
    EXPECT_EQ(status_of(r), 1);
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    // A refused file must leave no deck behind that a following qir run could pick up.
    EXPECT_FALSE(dir.exists("QIRINP.DAT"));
  }
}

}  // namespace

namespace {

using testing_support::read_file;
using testing_support::run_command;
const std::string kSamples = QIR_TESTDATA;

std::string qir_in(const std::string& args) { return "'" + std::string(QIR_BIN) + "' " + args; }

// The lines of the cubic cell a = 4.5 as a csv in UTF-16 with its mark, Mo K-alpha1 two-theta.
std::string utf16_csv() {
  std::string text = "2theta,intensity\r\n";
  for (double d : cubic_d(4.5, 0.8)) text += std::to_string(two_theta(d, 0.709317)) + ",50\r\n";
  std::string out = "\xFF\xFE";
  // Little endian, as the mark says: '2' becomes the bytes 32 00. This widening holds for ASCII
  // only. The zero is appended as a char, since a "\0" literal would append nothing.
  for (char c : text) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST(ImportRunE2E, FilesOfEveryKindRunFromFileToCell) {
  const struct {
    const char* what;
    std::string file, bytes, args, says;
  } cases[] = {
      {"UTF-16 csv with --anode Mo", "peaks_utf16.csv", utf16_csv(), "--anode Mo",
       "qir: peaks_utf16.csv: read as a peak list of 26 lines (positions not in even steps); give --profile if it is a "
       "measured profile."},
      {"a RAW file's own wavelength", "cubic.raw", read_file(kSamples + "/import/cubic_v3.raw"), "",
       "qir: cubic.raw: Cu Ka1 1.54059 A, with its K-alpha2, as the file states; give --wavelength or --anode if it is "
       "not what was measured."},
      {"pdCIF", "cubic.cif", read_file(kSamples + "/import/cubic.cif"), "--anode Cu", "cubic.cif: 23 peaks of the profile, Cu Ka1 1.54059 A"},  // the file agrees with the anode: nothing said
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write(c.file, c.bytes);
    const auto r = run_command(qir_in(c.args + " --robust --json out.json " + c.file), dir.path(), "");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    const std::string json = dir.read("out.json");
    // the cubic cell, a = 4.5
    const std::regex a("\"system\": \"cubic\"");
    EXPECT_TRUE(std::regex_search(json, a)) << json.substr(0, 2000);
    // A match on the leading digits: 4.5003 passes, 4.4998 does not.
    const auto at = json.find("\"a\": 4.5");
    EXPECT_NE(at, std::string::npos) << json.substr(0, 3000);
  }
}

TEST(ImportRunE2E, PeaksAndProfileSayWhatAFileIs) {
  ScratchDir dir;
  // an evenly stepped profile named .txt: a profile by what it holds, a peak list when told
  dir.write("scan.txt", simulate_cubic(4.5, 15, 125, 0.02, 5).xy);
  // 15 to 125 degrees in steps of 0.02 is 5500 steps, hence 5501 points in the notice.
  const auto guessed = run_command(qir_in("import scan.txt -o deck.dat --anode Cu"), dir.path(), "");
  EXPECT_EQ(guessed.status, 0) << guessed.out;
  EXPECT_NE(guessed.out.find("read as a measured profile of 5501 points (even steps of 0.02 degrees); give --peaks if it "
                             "is a list of peaks."),
            std::string::npos)
      << guessed.out;
  const auto told = run_command(qir_in("import scan.txt -o deck2.dat --anode Cu --peaks"), dir.path(), "");
  EXPECT_EQ(told.status, 0) << told.out;
  EXPECT_EQ(told.out.find("read as"), std::string::npos) << told.out;  // nothing guessed
  EXPECT_NE(told.out.find("deck2.dat: 40 lines from scan.txt"), std::string::npos) << told.out;
  // Contradictory options end with status 2, apart from the 1 expected above for a file that
  // cannot be imported.
  const auto both = run_command(qir_in("import scan.txt -o deck3.dat --peaks --profile"), dir.path(), "");
  EXPECT_EQ(both.status, 2) << both.out;
}

}  // namespace
