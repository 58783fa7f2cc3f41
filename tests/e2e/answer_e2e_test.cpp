// One answer per problem, end to end: the summary, CSV, CIF, JSON and page of a run state the same cell,
// system, centring and state, the known cells of the bench decks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_command;
using testing_support::ScratchDir;
using Json = nlohmann::ordered_json;

std::string qir(const std::string& args) { return std::string(QIR_BIN) + " " + args; }

// What one output states about a problem's answer.
struct Stated {
  std::string system, centring, state;
  double a = 0, c = 0;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The summary's columns after the title (which has blanks): system, centring, a, b, c, ..., state.
std::map<std::string, Stated> from_summary(const std::string& out) {
  std::map<std::string, Stated> m;
  const auto rows = lines_of(out);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    Stated s;
    std::istringstream in(rows[i].substr(60));
    double b, alpha, beta, gamma, volume, merit;
    int lines;
    in >> s.system >> s.centring >> s.a >> b >> s.c >> alpha >> beta >> gamma >> volume >> lines >> merit >> s.state;
    m[rows[i].substr(0, rows[i].find(' '))] = s;
  }
  return m;
}

// CSV fields, a quoted field holding commas.
std::vector<std::string> csv_fields(const std::string& row) {
  std::vector<std::string> f(1);
  bool quoted = false;
  for (char ch : row) {
    if (ch == '"') quoted = !quoted;
    else if (ch == ',' && !quoted) f.emplace_back();
    else f.back() += ch;
  }
  return f;
}

std::map<std::string, Stated> from_csv(const std::string& text) {
  std::map<std::string, Stated> m;
  const auto rows = lines_of(text);
  const auto head = csv_fields(rows.at(0));
  const auto col = [&](const char* name) {
    return static_cast<std::size_t>(std::find(head.begin(), head.end(), name) - head.begin());
  };
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto f = csv_fields(rows[i]);
    m[f[col("deck")]] = {f[col("system")], f[col("centring")], f[col("state")], std::stod(f[col("a")]),
                         std::stod(f[col("c")])};
  }
  return m;
}

// Each data block's tags, by the deck stem of its name (data_STEM_1).
std::map<std::string, Stated> from_cif(const std::string& text) {
  std::map<std::string, Stated> m;
  Stated* s = nullptr;
  for (const auto& l : lines_of(text)) {
    std::istringstream in(l);
    std::string tag, value;
    in >> tag >> value;
    if (tag.rfind("data_", 0) == 0) s = &m[tag.substr(5, tag.rfind('_') - 5) + ".dat"];
    if (!s) continue;
    if (tag == "_cell_length_a") s->a = std::stod(value);
    if (tag == "_cell_length_c") s->c = std::stod(value);
    if (tag == "_space_group_crystal_system") s->system = value;
    if (tag == "_space_group_centring_type") s->centring = value;
    if (tag == "_qir_state") s->state = value;
  }
  return m;
}

std::map<std::string, Stated> from_json(const Json& j) {
  std::map<std::string, Stated> m;
  for (const auto& d : j["decks"]) {
    const Json& p = d["problems"][0];
    const Json& l = p["answer"]["lattice"];
    if (!l.is_object()) {
      ADD_FAILURE() << d["deck"] << ": the answer has no cell";
      continue;
    }
    // the problem's cell, state and answer agree within the JSON itself
    for (const char* x : {"a", "b", "c", "alpha", "beta", "gamma"}) EXPECT_EQ(p["cell"][x], l["cell"][x]) << x;
    EXPECT_EQ(p["cell"]["system"], l["system"]);
    EXPECT_EQ(p["cell"]["centring"], l["centring"]);
    EXPECT_EQ(p["state"], p["answer"]["state"]);
    if (p.contains("robust") && p["robust"]["best"].is_object()) {
      EXPECT_EQ(p["robust"]["best"]["cell"], l["cell"]);
    }
    m[d["deck"].get<std::string>()] = {l["system"], l["centring"], p["state"], l["cell"]["a"].get<double>(),
                                       l["cell"]["c"].get<double>()};
  }
  return m;
}

TEST(OneAnswer, SummaryCsvCifAndJsonStateTheSameKnownCell) {
  const struct {
    const char* deck;
    const char* system;
    const char* centring;
    double a, c;  // the known cell
  } known[] = {
      {"scheelite.dat", "tetragonal", "I", 5.243, 11.376},  // CaWO4; the classic search alone leaves it weak
      {"rutile.dat", "tetragonal", "P", 4.594, 2.959},      // TiO2
  };
  ScratchDir dir;
  for (const auto& k : known) fs::copy_file(fs::path(QIR_TESTDATA) / "bench" / k.deck, dir / k.deck);
  const auto r = run_command(qir("--robust --summary --csv out.csv --cif out.cif --json out.json --html page.html "
                                 "scheelite.dat rutile.dat"),
                             dir.path(), "");
  ASSERT_EQ(r.status, 0) << r.out;
  const Json j = Json::parse(read_file(dir / "out.json"));
  const std::map<std::string, std::map<std::string, Stated>> outputs = {
      {"summary", from_summary(r.out)},
      {"csv", from_csv(read_file(dir / "out.csv"))},
      {"cif", from_cif(read_file(dir / "out.cif"))},
      {"json", from_json(j)}};
  for (const auto& k : known) {
    for (const auto& [name, stated] : outputs) {
      SCOPED_TRACE(std::string(k.deck) + " in the " + name);
      ASSERT_EQ(stated.count(k.deck), 1u);
      const Stated& s = stated.at(k.deck);
      EXPECT_EQ(s.system, k.system);
      EXPECT_EQ(s.centring, k.centring);
      EXPECT_EQ(s.state, "solved");
      EXPECT_NEAR(s.a, k.a, 0.003 * k.a);
      EXPECT_NEAR(s.c, k.c, 0.003 * k.c);
      // the same digits everywhere, to the places each output prints
      EXPECT_NEAR(s.a, outputs.at("json").at(k.deck).a, 6e-5);
      EXPECT_NEAR(s.c, outputs.at("json").at(k.deck).c, 6e-5);
    }
  }
  // the answer's lines indexed within the robust search's window, which is not narrower than the classic's
  for (const auto& d : j["decks"]) {
    const Json& p = d["problems"][0];
    const Json& a = p["answer"];
    EXPECT_EQ(a["source"], "robust search");
    EXPECT_GE(a["tolerance"].get<double>(), p["parameters"]["tolg"].get<double>());
    for (const auto& l : a["observed_lines"]) {
      if (!l["indexed"].get<bool>()) continue;
      EXPECT_LE(std::fabs(l["two_theta_obs"].get<double>() - l["two_theta_calc"].get<double>()),
                a["tolerance"].get<double>() + 1e-4);
    }
  }
  // the page: the robust search is not advised where it ran, nor red lines where every line is indexed
  const std::string page = read_file(dir / "page.html");
  EXPECT_EQ(page.find("(--robust)"), std::string::npos);
  EXPECT_EQ(page.find("left unindexed (red"), std::string::npos);
  EXPECT_NE(page.find("Solved by the robust search, confidence high."), std::string::npos);
}

TEST(OneAnswer, TheClassicAloneStatesItsWeakAnswerAlikeEverywhere) {
  ScratchDir dir;
  fs::copy_file(fs::path(QIR_TESTDATA) / "bench" / "scheelite.dat", dir / "scheelite.dat");
  const auto r = run_command(qir("--classic --summary --csv out.csv --cif out.cif --json out.json --html page.html scheelite.dat"),
                             dir.path(), "");
  ASSERT_EQ(r.status, 0) << r.out;
  const Json j = Json::parse(read_file(dir / "out.json"));
  const Json& p = j["decks"][0]["problems"][0];
  // its first most probable solution is the answer: a cell in the JSON, a CIF block, a CSV row
  EXPECT_EQ(p["answer"]["source"], "first solution");
  ASSERT_TRUE(p["cell"].is_object());
  const Stated json = from_json(j).at("scheelite.dat");
  EXPECT_EQ(json.state, "weak");
  for (const Stated& s : {from_summary(r.out).at("scheelite.dat"), from_csv(read_file(dir / "out.csv")).at("scheelite.dat"),
                          from_cif(read_file(dir / "out.cif")).at("scheelite.dat")}) {
    EXPECT_EQ(s.system, json.system);
    EXPECT_EQ(s.centring, json.centring);
    EXPECT_EQ(s.state, "weak");
    EXPECT_NEAR(s.a, json.a, 6e-5);
    EXPECT_NEAR(s.c, json.c, 6e-5);
  }
  // without the robust search the page advises it
  EXPECT_NE(read_file(dir / "page.html").find("(--robust)"), std::string::npos);
}

}  // namespace
