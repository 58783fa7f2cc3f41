// The command line end to end: the real qir on decks given as arguments, its folders, summaries, JSON
// (validated against the schema), CIF (read back by a CIF reader), decks side by side and its errors.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::count_of;
using testing_support::read_file;
using testing_support::run_command;
using testing_support::run_program;
using testing_support::ScratchDir;
using Json = nlohmann::ordered_json;

const std::string kExamples = QIR_EXAMPLES;
// The macro is wrapped in std::string first because + does not join two string literals. The draft
// the schema is checked against is chosen in the Python scripts below.
const std::string kSchema = std::string(QIR_SOURCE) + "/schema/qir-results-1.schema.json";

// The run of the deck as QIRINP.DAT, as it has always been made.
struct Classic {
  // The tests compare report with a run's QIRUT.LST and listing with its QIRDOC.LST, byte for
  // byte.
  std::string report, listing;
};
// Gives the reference text for a deck: a copy named QIRINP.DAT is run without arguments in a
// scratch folder of its own, so it cannot touch the files of the test that asks for it. The
// newline on standard input answers the pause that a run without arguments makes.
Classic classic(const std::string& deck) {
  ScratchDir dir;
  fs::copy_file(deck, dir / "QIRINP.DAT");
  run_program(QIR_BIN, dir.path(), "\n");
  // Both files are read into strings here, so the result does not depend on the folder once dir
  // goes out of scope.
  return {dir.report(), dir.read("QIRDOC.LST")};
}

// The arguments are one string as typed at a shell, which splits it; a name with a space in it
// would need its own quotes.
std::string qir(const std::string& args) { return std::string(QIR_BIN) + " " + args; }

// A script for the Debian python with its packages (jsonschema, gemmi); empty output when it is missing.
testing_support::RunResult python(const ScratchDir& dir, const std::string& script) {
  // The script is written into the test's own folder and run from there, so plain names in it such
  // as out.json open what the run under test left.
  dir.write("check.py", script);
  return testing_support::run_command("/usr/bin/python3 check.py", dir.path(), "");
}

// No case puts nacl.dat into the folder. A missing deck alone gives status 1 (see
// BadDecksFailAloneAndTheOthersStand), so status 2 shows that the options are refused before a
// deck is looked for.
TEST(QirCommandLine, HelpVersionAndUsageErrors) {
  const struct {
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {"--help", 0, "Exit status: 0 every deck ran"},
      {"--version", 0, "qir 1.1.0"},
      {"--no-such-option nacl.dat", 2, "qir: "},
      {"--json out.json", 2, "decks is required"},
      {"-j -1 nacl.dat", 2, "qir: "},
      {"--json - --summary nacl.dat", 2, "two outputs would go to standard output"},
      {"- -", 2, "standard input (-) can be read as one deck only"},
      // ranges let NaN through: the options are checked to be numbers
      {"--budget nan nacl.dat", 2, "--budget: not a finite number: nan"},
      {"--wavelength inf nacl.dat", 2, "--wavelength: not a finite number: inf"},
      {"--engines some nacl.dat", 2, "qir: --engines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // A new folder for each case, so the check at the end of the loop speaks for this case alone.
    ScratchDir dir;
    const auto r = run_command(qir(c.args), dir.path(), "");
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    // Only the errors are held to one line; the help text may run over several.
    if (c.status == 2) {
      EXPECT_EQ(count_of(r.out, "\n"), 1) << r.out;  // one sentence
    }
    // The card listing is what a run without arguments leaves in the current folder, so its
    // absence shows that no such run was started.
    EXPECT_FALSE(dir.exists("QIRDOC.LST"));
  }
}

TEST(QirCommandLine, DeckGivenRunsWithoutPauseIntoAFolderBesideIt) {
  ScratchDir dir;
  fs::copy_file(kExamples + "/nacl.dat", dir / "nacl.dat");
  // Standard input is empty: the run has to finish without an answer from the keyboard.
  const auto r = run_command(qir("--classic nacl.dat"), dir.path(), "");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Execution suspended"), std::string::npos);
  // the screen summary of the classic run, on the screen
  EXPECT_NE(r.out.find("MOST PROBABLE SOLUTIONS"), std::string::npos);
  // The same deck run the old way is the reference; naming the deck on the command line may change
  // where the files go but not their bytes.
  const Classic c = classic(kExamples + "/nacl.dat");
  EXPECT_EQ(read_file(dir / "nacl_qir" / "QIRUT.LST"), c.report);
  EXPECT_EQ(read_file(dir / "nacl_qir" / "QIRDOC.LST"), c.listing);
  // no part files left behind
  for (const auto& e : fs::directory_iterator(dir / "nacl_qir"))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

// The folder is named after the deck file without its extension, so a/x.dat and b/x.dat both ask
// for x_qir under results; the second on the command line gets x_qir-2. The two files hold
// different decks, so a swapped or overwritten folder would show in the reports.
TEST(QirCommandLine, DecksOfTheSameNameNeverShareAFolder) {
  ScratchDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  fs::copy_file(kExamples + "/nacl.dat", dir / "a" / "x.dat");
  fs::copy_file(kExamples + "/zno.dat", dir / "b" / "x.dat");
  const auto r = run_command(qir("--classic --out results a/x.dat b/x.dat"), dir.path(), "");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(dir / "results" / "x_qir" / "QIRUT.LST"), classic(kExamples + "/nacl.dat").report);
  EXPECT_EQ(read_file(dir / "results" / "x_qir-2" / "QIRUT.LST"), classic(kExamples + "/zno.dat").report);
  // two decks: the summary is on by default, one line per problem after the header
  EXPECT_EQ(count_of(r.out, "\n"), 3) << r.out;
  // The summary gives the path as typed; the file name alone would not tell the two decks apart.
  EXPECT_NE(r.out.find("a/x.dat"), std::string::npos);
  EXPECT_NE(r.out.find("cubic        F    5.64"), std::string::npos) << r.out;  // NaCl, a = 5.6402
  EXPECT_NE(r.out.find("hexagonal    P    3.24"), std::string::npos) << r.out;  // ZnO, a = 3.2498
}

TEST(QirCommandLine, BadDecksFailAloneAndTheOthersStand) {
  ScratchDir dir;
  fs::copy_file(kExamples + "/nacl.dat", dir / "nacl.dat");
  // cut inside its line cards
  const std::string zno = read_file(kExamples + "/zno.dat");
  // Each round moves at to the start of the next line, so after four rounds it stands at the fifth
  // and substr keeps the first four lines. The deck must have at least four line ends for this to
  // hold.
  std::size_t at = 0;
  for (int k = 0; k < 4; ++k) at = zno.find('\n', at) + 1;
  dir.write("cut.dat", zno.substr(0, at));
  // A folder with a deck's name exists but cannot be read as a deck, which is a different message
  // from the missing file's.
  fs::create_directories(dir / "folder.dat");
  const auto r = run_command(qir("--classic --json out.json --csv out.csv missing.dat nacl.dat cut.dat folder.dat"),
                             dir.path(), "");
  // One failed deck is enough for status 1, even though nacl.dat runs to its end.
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(count_of(r.out, "qir: missing.dat: no such deck; give the path of a deck file."), 1) << r.out;
  EXPECT_EQ(count_of(r.out, "qir: folder.dat: not a deck file"), 1) << r.out;
  EXPECT_EQ(count_of(r.out, "qir: cut.dat: "), 1) << r.out;
  const Json j = Json::parse(read_file(dir / "out.json"));
  // Failed decks keep their place: the array follows the command line, so index 0 is missing.dat,
  // 1 nacl.dat, 2 cut.dat and 3 folder.dat. ASSERT stops the test here, before the indexing below
  // could go past the end.
  ASSERT_EQ(j["decks"].size(), 4u);
  EXPECT_EQ(j["decks"][0]["exit_status"], 1);
  EXPECT_EQ(j["decks"][1]["exit_status"], 0);
  EXPECT_EQ(j["decks"][1]["problems"][0]["state"], "solved");
  EXPECT_EQ(j["decks"][2]["exit_status"], 1);
  EXPECT_EQ(j["decks"][2]["problems"].size(), 0u);
  EXPECT_NE(j["decks"][2]["message"].get<std::string>().find(""), std::string::npos);
  EXPECT_EQ(read_file(dir / "nacl_qir" / "QIRUT.LST"), classic(kExamples + "/nacl.dat").report);
  // Five line ends for four decks: a header and a row for each deck, the failed ones included.
  EXPECT_EQ(count_of(read_file(dir / "out.csv"), "\n"), 5);
}

TEST(QirCommandLine, UnwritableOutputsGiveTheirSentence) {
  ScratchDir dir;
  fs::copy_file(kExamples + "/nacl.dat", dir / "nacl.dat");
  // An ordinary file takes the name that --out asks for, so no folder can be made there; in the
  // second case the folder nowhere does not exist and the run is not expected to make it.
  dir.write("plainfile", "x");
  const struct {
    std::string args;
    std::string says;
  } cases[] = {
      {"--out plainfile nacl.dat", "qir: plainfile: the output folder cannot be made"},
      {"--json nowhere/out.json nacl.dat", "qir: nowhere/out.json: --json could not be written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = run_command(qir(c.args), dir.path(), "");
    // Status 1 and not 2: the command line is well formed, and it is the writing that fails.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(count_of(r.out, c.says), 1) << r.out;
  }
}

TEST(QirCommandLine, JsonMatchesTheSchemaAndTheKnownCells) {
  ScratchDir dir;
  for (const char* d : {"nacl", "zno", "c10h12o4", "scheelite"})
    fs::copy_file(kExamples + "/" + d + ".dat", dir / (std::string(d) + ".dat"));
  const auto r = run_command(qir("--classic --json out.json nacl.dat zno.dat c10h12o4.dat scheelite.dat"), dir.path(), "");
  ASSERT_EQ(r.status, 0) << r.out;
  // The schema itself is checked first, so a mistake in it is not taken for one in the results.
  // Either check raises an exception on failure, which ends Python with a non-zero status.
  const auto v = python(dir, "import json, jsonschema\n"
                             "s = json.load(open('" + kSchema + "'))\n"
                             "jsonschema.Draft202012Validator.check_schema(s)\n"
                             "jsonschema.validate(json.load(open('out.json')), s, cls=jsonschema.Draft202012Validator)\n"
                             "print('valid')\n");
  EXPECT_EQ(v.status, 0) << v.out;
  EXPECT_NE(v.out.find("valid"), std::string::npos) << v.out;

  // Json is ordered_json, which keeps the keys in the order of the file. The plain json type sorts
  // them, and the test of the first key below would then say nothing about what was written.
  const Json j = Json::parse(read_file(dir / "out.json"));
  ASSERT_EQ(j["decks"].size(), 4u);
  EXPECT_EQ(j["decks"][0]["deck"], "nacl.dat");
  const Json& nacl = j["decks"][0]["problems"][0];
  // the best cell is the first key of its problem
  EXPECT_EQ(nacl.begin().key(), "cell");
  EXPECT_NEAR(nacl["cell"]["a"].get<double>(), 5.6402, 0.002);
  EXPECT_EQ(nacl["best"]["system"], "cubic");
  EXPECT_EQ(nacl["best"]["centring"], "F");
  const Json& zno = j["decks"][1]["problems"][0]["best"];
  EXPECT_EQ(zno["system"], "hexagonal");
  EXPECT_NEAR(zno["cell"]["a"].get<double>(), 3.2498, 0.002);
  EXPECT_NEAR(zno["cell"]["c"].get<double>(), 5.2066, 0.003);
  // The volume of a hexagonal cell is a * a * c * sqrt(3) / 2, here 3.2498 * 3.2498 * 5.2066 *
  // 0.8660 = 47.62.
  EXPECT_NEAR(zno["volume"].get<double>(), 3.2498 * 3.2498 * 5.2066 * std::sqrt(3.0) / 2, 0.1);
  // every line the best cell indexes lies within the tolerance of its calculated angle
  for (const auto& d : j["decks"])
    for (const auto& p : d["problems"]) {
      // A problem without a best cell has no object here and is passed over, for the cell checks
      // below as well.
      if (!p["best"].is_object()) continue;
      const double tolg = p["parameters"]["tolg"].get<double>();
      for (const auto& l : p["best"]["observed_lines"]) {
        if (!l["indexed"].get<bool>()) continue;
        EXPECT_LE(std::fabs(l["two_theta_obs"].get<double>() - l["two_theta_calc"].get<double>()), tolg + 1e-4);
      }
      // the answer's cell, stated with its system and centring
      Json cell = p["cell"];
      // cell is a copy, so the two keys can be erased without touching j. What is left must equal
      // the first entry of cells, and with ordered_json the order of the keys counts too.
      EXPECT_EQ(cell["system"], p["best"]["system"]);
      cell.erase("system");
      cell.erase("centring");
      EXPECT_EQ(p["cells"][0], cell);
    }
  // the triclinic problem refined on all lines reports N20 and X20
  const Json& tri = j["decks"][2]["problems"][0]["best"];
  // tri comes from decks[2], which is c10h12o4.dat, the third deck on the command line.
  EXPECT_EQ(tri["source"], "all lines");
  EXPECT_TRUE(tri["n20"].is_number_integer());
}

TEST(QirCommandLine, CifIsReadBackByACifReader) {
  ScratchDir dir;
  fs::copy_file(kExamples + "/nacl.dat", dir / "nacl.dat");
  fs::copy_file(kExamples + "/rutile.dat", dir / "rutile.dat");
  // Both files come from one run, so the script can hold the CIF against the JSON instead of
  // against fixed numbers.
  const auto r = run_command(qir("--cif cells.cif --json out.json nacl.dat rutile.dat"), dir.path(), "");
  ASSERT_EQ(r.status, 0) << r.out;
  // Blocks and decks are paired by position, which works because each deck's first problem matches
  // one block. For the brackets, a text such as 5.6402(3) has four decimals, so it stands for 3 *
  // 0.0001 = 0.0003, and the JSON's value may differ by half a unit of the last digit, 0.00005,
  // plus 1e-6 for rounding.
  const auto v = python(dir,
                        "import gemmi, json\n"
                        "doc = gemmi.cif.read('cells.cif')\n"
                        "j = json.load(open('out.json'))\n"
                        "for block, deck in zip(doc, j['decks']):\n"
                        "    best = deck['problems'][0]['best']\n"
                        "    a = gemmi.cif.as_number(block.find_value('_cell_length_a'))\n"
                        "    assert abs(a - best['cell']['a']) < 1e-4, (a, best['cell']['a'])\n"
                        "    # the uncertainty in brackets is the JSON's, in the last digits of the value\n"
                        "    text = block.find_value('_cell_length_a')\n"
                        "    su = deck['problems'][0]['answer']['uncertainties']\n"
                        "    assert su is not None and '(' in text, text\n"
                        "    digits = len(text.split('(')[0].split('.')[1])\n"
                        "    assert abs(int(text.split('(')[1].rstrip(')')) * 10 ** -digits - su['a']) <= 0.5 * 10 ** -digits + 1e-6, (text, su)\n"
                        "    assert block.find_value('_space_group_crystal_system') == best['system']\n"
                        "    rows = len(block.find_loop('_refln_index_h'))\n"
                        "    assert rows == sum(l['indexed'] for l in best['observed_lines']), rows\n"
                        "    print(block.name, a, rows)\n");
  EXPECT_EQ(v.status, 0) << v.out;
  // zip stops at the shorter of its two lists, so a missing block would raise no assertion; the
  // printed names show that both blocks were reached.
  EXPECT_NE(v.out.find("nacl_1 5.64"), std::string::npos) << v.out;
  EXPECT_NE(v.out.find("rutile_1 4.59"), std::string::npos) << v.out;
}

TEST(QirCommandLine, DecksSideBySideGiveTheBytesOfSerialRuns) {
  ScratchDir dir;
  std::string names;
  for (const auto& e : fs::directory_iterator(kExamples)) {
    if (e.path().extension() != ".dat") continue;
    fs::copy_file(e.path(), dir / e.path().filename());
    // directory_iterator gives no fixed order, but both runs are handed this same string, so their
    // decks come in the same order.
    names += " " + e.path().filename().string();
  }
  const auto serial = run_command(qir("--classic --out one --json one.json -j 1" + names), dir.path(), "");
  const auto parallel = run_command(qir("--classic --out four --json four.json -j 4" + names), dir.path(), "");
  ASSERT_EQ(serial.status, 0) << serial.out;
  ASSERT_EQ(parallel.status, 0) << parallel.out;
  // With four at a time the decks may finish in any order; the screen text must not show it.
  EXPECT_EQ(serial.out, parallel.out);
  int decks = 0;
  for (const auto& e : fs::directory_iterator(dir / "one")) {
    const auto other = dir / "four" / e.path().filename();
    for (const char* f : {"QIRUT.LST", "QIRDOC.LST", "QIRSCR.LST"})
      EXPECT_EQ(read_file(e.path() / f), read_file(other / f)) << e.path() << f;
    // a worker runs deck after deck: each still reports as the classic run of that deck alone
    std::string stem = e.path().filename().string();
    // Takes off the four characters of _qir, so nacl_qir becomes nacl and names the example deck
    // again.
    stem.erase(stem.size() - 4);  // NAME_qir
    const Classic c = classic(kExamples + "/" + stem + ".dat");
    EXPECT_EQ(read_file(e.path() / "QIRUT.LST"), c.report) << stem;
    EXPECT_EQ(read_file(e.path() / "QIRDOC.LST"), c.listing) << stem;
    ++decks;
  }
  // The loop would pass on an empty folder, so the count is pinned. It has to change when a deck
  // is added to or taken from the examples folder.
  EXPECT_EQ(decks, 12);
  std::string a = read_file(dir / "one.json"), b = read_file(dir / "four.json");
  // The two JSON files name different output folders, so those of the second are renamed before
  // comparing. The opening quote limits the change to strings that begin with the folder, and 6 is
  // the length of the searched text, quote and slash included. The search restarts from the
  // beginning each time and ends because the new text does not contain the old.
  for (std::string* s : {&a, &b})
    for (auto at = s->find("\"four/"); at != std::string::npos; at = s->find("\"four/")) s->replace(at, 6, "\"one/");
  EXPECT_EQ(a, b);
}

TEST(QirCommandLine, DeckFromStandardInput) {
  ScratchDir dir;
  const auto r = run_command(qir("--classic --json - -"), dir.path(), read_file(kExamples + "/nacl.dat"));
  ASSERT_EQ(r.status, 0) << r.out;
  // The whole output is parsed, so any summary or screen text mixed into it would make the parse
  // throw.
  const Json j = Json::parse(r.out);
  EXPECT_EQ(j["decks"][0]["deck"], "-");
  EXPECT_NEAR(j["decks"][0]["problems"][0]["cell"]["a"].get<double>(), 5.6402, 0.002);
  // A deck without a file name gets its folder from the word stdin, in the current folder.
  EXPECT_EQ(read_file(dir / "stdin_qir" / "QIRUT.LST"), classic(kExamples + "/nacl.dat").report);
}

}  // namespace

namespace {

// A crystal system's setting on card 1 other than -1, 0 or +1 acts by its sign (a 3 prints like a 1): the
// JSON states that, within its schema.
TEST(QirCommandLine, ASystemSettingBeyondOneIsStatedByItsSign) {
  ScratchDir dir;
  std::string deck = read_file(kExamples + "/rutile.dat");
  // The first line is the title, so card 1 is the second line and starts just after the first line
  // end.
  const auto card1 = deck.find('\n') + 1;
  const auto end1 = deck.find('\n', card1);
  std::string c1 = deck.substr(card1, end1 - card1);
  // The card is filled with blanks to its 80 columns, so the columns to be replaced exist even
  // when the line in the file is shorter.
  c1.resize(80, ' ');
  // Index 4 is column 5, and the six characters are three fields of two columns: " 0", "-3" and "
  // 3".
  c1.replace(4, 6, " 0-3 3");  // NSYST = 0, -3, 3 in columns 5-10
  deck.replace(card1, end1 - card1, c1);
  dir.write("deck.dat", deck);
  const auto r = run_command(qir("--classic --json out.json deck.dat"), dir.path(), "");
  ASSERT_EQ(r.status, 0) << r.out;
  // s is a copy, because the parsed document is a temporary that is gone after this statement.
  const Json s = Json::parse(read_file(dir / "out.json"))["decks"][0]["problems"][0]["parameters"]["systems"];
  EXPECT_EQ(s["orthorhombic"], 0);
  // The -3 is stated as -1 and the 3 below as 1, while 0 stays 0; the fields stand in the order
  // orthorhombic, monoclinic, triclinic.
  EXPECT_EQ(s["monoclinic"], -1);
  EXPECT_EQ(s["triclinic"], 1);
  const auto v = python(dir, "import json, jsonschema\n"
                             "jsonschema.validate(json.load(open('out.json')), json.load(open('" + kSchema + "')),"
                             " cls=jsonschema.Draft202012Validator)\nprint('valid')\n");
  EXPECT_NE(v.out.find("valid"), std::string::npos) << v.out;
}

}  // namespace
