// The robust search end to end: the real qir with --robust on bench decks whose classic answer is wrong,
// checked against their known cells; the classic report kept byte for byte ahead of the robust page.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_command;
using testing_support::run_program;
using testing_support::ScratchDir;
using Json = nlohmann::ordered_json;

std::string qir(const std::string& args) { return std::string(QIR_BIN) + " " + args; }

std::string classic_report(const fs::path& deck) {
  ScratchDir dir;
  fs::copy_file(deck, dir / "QIRINP.DAT");
  run_program(QIR_BIN, dir.path(), "\n");
  return dir.report();
}

// A bench deck and its known cell.
struct KnownCell {
  const char* deck;
  const char* system;
  const char* centring;
  double a, c;
};

// A stated cell (the JSON's cell with its system and centring) against the known one, edges within `rel`.
void expect_known(const Json& cell, const KnownCell& k, double rel) {
  EXPECT_EQ(cell["system"], k.system);
  EXPECT_EQ(cell["centring"], k.centring);
  EXPECT_NEAR(cell["cell"]["a"].get<double>(), k.a, rel * k.a);
  EXPECT_NEAR(cell["cell"]["c"].get<double>(), k.c, rel * k.c);
}

TEST(RobustSearch, FindsTheKnownCellsTheClassicSearchMisses) {
  const KnownCell cases[] = {
      // the classic answer doubles c
      {"rutile", "tetragonal", "P", 4.5937, 2.9587},
      // the classic answer is a monoclinic derivative
      {"scheelite", "tetragonal", "I", 5.243, 11.376},
      // right already, and stays right
      {"zno", "hexagonal", "P", 3.2498, 5.2066},
      // pseudo-hexagonal (b = a sqrt 3 within 0.03 %): the hexagonal cell of twice the volume indexes no
      // line more and fits clearly worse
      {"ba2nani3o6", "orthorhombic", "F", 8.31, 14.397},
      // a rhombohedral cell of a quarter the volume indexes every line too, with a better figure that comes
      // from its freedom: the cubic one's is beyond doubt
      {"la2zr2o7", "cubic", "F", 10.786, 10.786},
      // tetragonal and orthorhombic cells of half the volume index every line, with figures no better
      {"y2o3", "cubic", "I", 10.604, 10.604},
      {"si_apatite", "hexagonal", "P", 9.4417, 6.9396},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.deck);
    ScratchDir dir;
    const fs::path deck = fs::path(QIR_TESTDATA) / "bench" / (std::string(k.deck) + ".dat");
    fs::copy_file(deck, dir / "deck.dat");
    const auto r = run_command(qir("--robust --json out.json deck.dat"), dir.path(), "");
    ASSERT_EQ(r.status, 0) << r.out;
    const Json p = Json::parse(read_file(dir / "out.json"))["decks"][0]["problems"][0];
    ASSERT_TRUE(p["robust"].is_object());
    const Json& best = p["robust"]["merged"][0];
    expect_known(best, k, 0.003);
    // the merged best is the problem's cell
    EXPECT_EQ(p.begin().key(), "cell");
    for (const char* x : {"a", "b", "c", "alpha", "beta", "gamma"}) EXPECT_EQ(p["cell"][x], best["cell"][x]) << x;
    EXPECT_EQ(p["cell"]["system"], k.system);
    EXPECT_EQ(p["cell"]["centring"], k.centring);
    EXPECT_FALSE(p["robust"]["verdict"].get<std::string>().empty());
    // the classic report, unchanged, then the page of the robust search
    const std::string report = read_file(dir / "deck_qir" / "QIRUT.LST");
    const std::string classic = classic_report(deck);
    ASSERT_GT(report.size(), classic.size());
    EXPECT_EQ(report.substr(0, classic.size()), classic);
    EXPECT_NE(report.find("0ROBUST SEARCH: THE CLASSIC SEARCH RUN ON", classic.size()), std::string::npos);
    EXPECT_NE(report.find("0VERDICT: the cell is " + std::string(k.system), classic.size()), std::string::npos);
  }
}

TEST(RobustSearch, VariantsSideBySideGiveTheSerialAnswerAndTheJsonMatchesTheSchema) {
  ScratchDir dir;
  fs::copy_file(fs::path(QIR_TESTDATA) / "bench" / "scheelite.dat", dir / "deck.dat");
  ASSERT_EQ(run_command(qir("--robust --out one --json one.json -j 1 deck.dat"), dir.path(), "").status, 0);
  ASSERT_EQ(run_command(qir("--robust --out four --json four.json -j 4 deck.dat"), dir.path(), "").status, 0);
  std::string a = read_file(dir / "one.json"), b = read_file(dir / "four.json");
  for (std::string* s : {&a, &b})
    for (auto at = s->find("\"four/"); at != std::string::npos; at = s->find("\"four/")) s->replace(at, 6, "\"one/");
  EXPECT_EQ(a, b);
  EXPECT_EQ(read_file(dir / "one" / "deck_qir" / "QIRUT.LST"), read_file(dir / "four" / "deck_qir" / "QIRUT.LST"));
  dir.write("check.py", "import json, jsonschema\n"
                        "s = json.load(open('" + std::string(QIR_SOURCE) + "/schema/qir-results-1.schema.json'))\n"
                        "jsonschema.validate(json.load(open('one.json')), s, cls=jsonschema.Draft202012Validator)\n"
                        "print('valid')\n");
  const auto v = run_command("/usr/bin/python3 check.py", dir.path(), "");
  EXPECT_EQ(v.status, 0) << v.out;
}

TEST(RobustSearch, RobustAndClassicTogetherIsAUsageError) {
  ScratchDir dir;
  const auto r = run_command(qir("--robust --classic deck.dat"), dir.path(), "");
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("qir: "), std::string::npos);
}

}  // namespace

namespace {

// The second engine inside the robust search: its cells rated in the same merge, marked with their
// engine, and its time budget kept.
TEST(RobustSearch, TheDichotomyEngineJoinsTheMergeWithinItsBudget) {
  ScratchDir dir;
  fs::copy_file(fs::path(QIR_TESTDATA) / "bench" / "zno.dat", dir / "zno.dat");
  fs::copy_file(fs::path(QIR_TESTDATA) / "bench" / "lactone.dat", dir / "lactone.dat");
  const auto r = run_command(qir("--robust --engines all --budget 0.5 --json out.json zno.dat lactone.dat"),
                             dir.path(), "");
  ASSERT_EQ(r.status, 0) << r.out;
  const Json j = Json::parse(read_file(dir / "out.json"));
  const Json& zno = j["decks"][0]["problems"][0]["robust"];
  if (zno["dichotomy"].is_null()) GTEST_SKIP() << "built without the dichotomy engine";
  // ZnO, hexagonal a = 3.2498, c = 5.2066: both engines find it, and it stays first
  EXPECT_GT(zno["dichotomy"]["cells"].get<int>(), 0);
  const Json& best = zno["merged"][0];
  EXPECT_EQ(best["system"], "hexagonal");
  EXPECT_NEAR(best["cell"]["a"].get<double>(), 3.2498, 0.003 * 3.2498);
  bool by_dicho = false;
  for (const auto& f : best["found_by"]) by_dicho = by_dicho || f == "dichotomy";
  EXPECT_TRUE(by_dicho) << best["found_by"].dump();
  // the monoclinic lactone keeps the dichotomy busy beyond half a second: cut, and said so
  const Json& lac = j["decks"][1]["problems"][0]["robust"]["dichotomy"];
  ASSERT_TRUE(lac.is_object());
  EXPECT_TRUE(lac["budget_cut"].get<bool>());
  EXPECT_LT(lac["seconds"].get<double>(), 30.0);  // held to its budget, whatever the load of the machine
  const std::string report = read_file(dir / "lactone_qir" / "QIRUT.LST");
  EXPECT_NE(report.find("CUT SHORT BY ITS TIME BUDGET"), std::string::npos);
}

// Fewer than 20 lines: the classic search refuses the problem, the other engine finds the lattice and
// the rating judges it, the answer saying that so few lines give a weaker one. NaCl on Cu K-alpha1 has
// 16 lines below 140 degrees (the file's angles computed from a = 5.6402).
TEST(RobustSearch, SixteenLinesAreSearchedWithTheOtherEngineAndSaidToBeFew) {
  ScratchDir dir;
  fs::copy_file(fs::path(QIR_TESTDATA) / "nacl_cu_16_lines.dat", dir / "nacl.dat");
  const auto r = run_command(qir("--json out.json nacl.dat"), dir.path(), "");
  ASSERT_EQ(r.status, 0) << r.out;
  const Json p = Json::parse(read_file(dir / "out.json"))["decks"][0]["problems"][0];
  // every line the deck gave, and the classic refusal with the count it hid
  EXPECT_EQ(p["lines"].size(), 16u);
  ASSERT_EQ(run_command(qir("--classic --json classic.json nacl.dat"), dir.path(), "").status, 0);
  const Json c = Json::parse(read_file(dir / "classic.json"))["decks"][0]["problems"][0];
  EXPECT_EQ(c["state"], "skipped");
  EXPECT_EQ(c["lines"].size(), 16u);
  EXPECT_NE(c["reason"].get<std::string>().find("only 16 useful lines"), std::string::npos) << c["reason"];
  if (!p["robust"].is_object() || p["robust"]["dichotomy"].is_null()) GTEST_SKIP() << "built without the dichotomy engine";
  const Json& a = p["answer"];
  EXPECT_EQ(a["lattice"]["system"], "cubic");
  EXPECT_EQ(a["lattice"]["centring"], "F");
  EXPECT_NEAR(a["lattice"]["cell"]["a"].get<double>(), 5.6402, 5.6402e-4);
  EXPECT_NE(a["reason"].get<std::string>().find("only 16 lines"), std::string::npos) << a["reason"];
  EXPECT_NE(r.out.find("ANSWER 1: cubic F"), std::string::npos) << r.out;
}

// Twelve lines of a cubic F and a tetragonal I substance: cells of lower symmetry and a smaller volume fit so
// few lines as well, and the symmetric cell, whose many weak lines go unseen, lies beyond the volume the
// lines suggest; it is found beyond it and stated in its system.
TEST(RobustSearch, TwelveLinesOfACubicAndATetragonalSubstanceGiveTheirCell) {
  const KnownCell cases[] = {
      {"la2zr2o7_12", "cubic", "F", 10.786, 10.786},
      {"zn_cyanamide_12", "tetragonal", "I", 8.8047, 5.4329},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.deck);
    ScratchDir dir;
    fs::copy_file(fs::path(QIR_TESTDATA) / "bench12" / (std::string(k.deck) + ".dat"), dir / "deck.dat");
    const auto r = run_command(qir("--json out.json deck.dat"), dir.path(), "");
    ASSERT_EQ(r.status, 0) << r.out;
    const Json p = Json::parse(read_file(dir / "out.json"))["decks"][0]["problems"][0];
    EXPECT_EQ(p["lines"].size(), 12u);
    if (!p["robust"].is_object() || p["robust"]["dichotomy"].is_null()) GTEST_SKIP() << "built without the dichotomy engine";
    expect_known(p["answer"]["lattice"], k, 0.003);
    EXPECT_NE(p["answer"]["reason"].get<std::string>().find("only 12 lines"), std::string::npos) << p["answer"]["reason"];
  }
}

// Pseudo-symmetric metrics, synthetic patterns of known cells (bench/synthetic.py, seed 1), stated in their
// own system: a tetragonal P cell with c = a (1 - 0.14 %), whose high-angle lines show the splitting a
// cubic cell forbids and whose tetragonal cell of half the volume places them clearly worse; an
// orthorhombic P cell with b = a sqrt(3) (1 + 0.03 %), which a hexagonal cell of twice its volume
// indexes too, in whose metric the orthorhombic cell indexes every line.
TEST(RobustSearch, PseudoSymmetricMetricsInTheirOwnSystem) {
  const KnownCell cases[] = {
      {"pseudo_cubic_tp", "tetragonal", "P", 6.81817, 6.80857},
      {"pseudo_hexagonal_op", "orthorhombic", "P", 3.98083, 12.10109},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.deck);
    ScratchDir dir;
    fs::copy_file(fs::path(QIR_TESTDATA) / "pseudo" / (std::string(k.deck) + ".dat"), dir / "deck.dat");
    const auto r = run_command(qir("--robust --json out.json deck.dat"), dir.path(), "");
    ASSERT_EQ(r.status, 0) << r.out;
    const Json p = Json::parse(read_file(dir / "out.json"))["decks"][0]["problems"][0];
    expect_known(p["answer"]["lattice"], k, 0.002);
  }
}

// A synthetic tetragonal I pattern (bench/synthetic.py, seed 1; a = 7.38697, c = 4.45017) that the zone
// search answers with a monoclinic cell of another volume at a fair figure, all lines indexed, other
// lattices close behind: an answer short of high confidence, for which the second engine is asked, and
// finds the cell.
TEST(RobustSearch, AnAnswerShortOfHighConfidenceAsksTheSecondEngine) {
  ScratchDir dir;
  fs::copy_file(fs::path(QIR_TESTDATA) / "synthetic" / "tetragonal_i_medium.dat", dir / "deck.dat");
  const auto r = run_command(qir("--json out.json deck.dat"), dir.path(), "");
  ASSERT_EQ(r.status, 0) << r.out;
  const Json p = Json::parse(read_file(dir / "out.json"))["decks"][0]["problems"][0];
  if (!p["robust"].is_object() || p["robust"]["dichotomy"].is_null()) GTEST_SKIP() << "built without the dichotomy engine";
  expect_known(p["answer"]["lattice"], {"tetragonal_i_medium", "tetragonal", "I", 7.38697, 4.45017}, 0.002);
}

}  // namespace
