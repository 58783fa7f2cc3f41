// The page and the plot from answers made by hand: the answer's table first, the overview, advice that
// applies, the strongest lines labelled, the scale of a measured profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>

#include "qir/cli/plots.h"

namespace {

using namespace qir;
using answer::Answer;
using answer::Source;
using answer::State;
using cli::Json;

// NaCl as a robust answer: cubic F, its first lines indexed at the angles of Cu K-alpha 1.
Answer nacl(int lines = 12) {
  Answer a;
  a.problem = 1;
  a.title = "NaCl";
  a.state = State::Solved;
  a.source = Source::Robust;
  a.robust = true;
  a.confidence = "high";
  a.verdict = "the cell is cubic F";
  answer::Lattice l;
  l.cell = cryst::UnitCell(5.64019, 5.64019, 5.64019, 90, 90, 90);
  // The volume is set by hand to 5.64019 cubed, the figure that the page is expected to round to
  // 179.424.
  l.cell.volume = 179.4243;
  l.system = "cubic";
  l.centring = 'F';
  l.zero_shift = 0.0123;
  a.lattice = l;
  cryst::CellUncertainty u;
  u.known = true;
  u.a = u.b = u.c = 0.00003;
  u.volume = 0.0028;
  u.zero_shift = 0.0012;
  u.lines = lines;
  a.uncertainty = u;
  a.figures.m20 = 45.2;
  a.figures.n20 = 22;
  a.figures.fn = 120.5;
  a.figures.fn_n = 30;
  a.figures.fn_delta = 0.0052;
  a.figures.fn_possible = 48;
  // Both counts come from the parameter. Tests that later clear a line's indexed flag leave them
  // alone, so the number of unindexed lines in the advice has to come from the flags.
  a.figures.indexed = a.figures.lines = lines;
  a.wavelength = 1.5406;
  for (int i = 0; i < lines; ++i) {
    answer::Line x;
    x.n = i + 1;
    x.two_theta_obs = 20.0 + 4.0 * i;
    x.indexed = true;
    x.h = i + 1;
    x.two_theta_calc = x.two_theta_obs - 0.003;
    a.lines.push_back(x);
    a.calculated.push_back({x.h, 0, 0, 0.0, x.two_theta_calc});
  }
  return a;
}

// The part of a problem's JSON that these tests need. The default robust block has an empty merged
// list and a null dichotomy, which stands for a second engine that did not run. Line codes start
// blank, and a test that needs intensities fills them in afterwards.
Json problem_json(const Answer& a, Json robust = Json{{"merged", Json::array()}, {"dichotomy", nullptr}}) {
  Json lines = Json::array();
  for (const auto& l : a.lines) lines.push_back(Json{{"n", l.n}, {"code", ""}});
  return Json{{"problem", a.problem}, {"lines", lines}, {"solutions", Json::array()}, {"robust", robust}};
}

Json deck_json(const std::string& name, const std::vector<Json>& problems) {
  Json ps = Json::array();
  for (const auto& p : problems) ps.push_back(p);
  // The import is null, meaning no measured profile. The profile test replaces it.
  return Json{{"deck", name}, {"import", nullptr}, {"problems", ps}};
}

std::string page_of(const Json& deck, const std::vector<Answer>& answers) {
  // The deck is handed over by pointer, so the JSON must outlive the call.
  return cli::run_html({cli::Deck{&deck, answers}});
}

// The text of the answer table's cell of key k.
std::string cell_text(const std::string& page, const std::string& k) {
  // Group 2 is the cell's text with at most one subscript inside it, enough for "F<sub>30</sub> =
  // 120.5 (0.0052, 48)". Any other tag inside the cell makes the match fail. The key goes into the
  // expression unescaped, so it must be plain letters and digits.
  const std::regex re("<(td|span) data-k=\"" + k + "\"[^>]*>([^<]*(<sub>[^<]*</sub>[^<]*)?)</(td|span)>");
  std::smatch m;
  // A missing cell gives "(none)", which then shows in the failure message beside the expected
  // text.
  return std::regex_search(page, m, re) ? m[2].str() : "(none)";
}

TEST(Page, LeadsEachProblemWithItsAnswerInCifNotation) {
  // Thirty lines here instead of the default twelve, so that the count reads "30 of 30".
  const Answer a = nacl(30);
  const Json deck = deck_json("nacl.dat", {problem_json(a)});
  const std::string page = page_of(deck, {a});
  const struct {
    const char* key;
    const char* text;
  } cells[] = {
      {"system", "cubic"},
      {"centring", "F"},
      {"a", "5.64019(3)"},          // one digit of uncertainty: it is not a 1
      {"alpha", "90"},              // fixed by the system: no uncertainty
      {"gamma", "90"},
      {"volume", "179.424(3)"},     // 0.0028 rounds to 3 in the third decimal
      {"m20", "45.2 (22)"},
      {"fn", "F<sub>30</sub> = 120.5 (0.0052, 48)"},
      {"indexed", "30 of 30"},
      {"zero", "0.0123(12)"},       // a first digit 1 keeps two
      {"state", "solved"},
      {"confidence", "high"},
  };
  for (const auto& c : cells) EXPECT_EQ(cell_text(page, c.key), c.text) << c.key;
  // the answer's table leads; no overview for a single problem
  EXPECT_LT(page.find("class=\"answer\""), page.find("<svg"));
  EXPECT_EQ(page.find("class=\"overview\""), std::string::npos);
  EXPECT_NE(page.find("conventional cell"), std::string::npos);
}

TEST(Page, MergedListComesBeforeTheClassicTableWhichSaysItsCellsAreReduced) {
  const Answer a = nacl();
  Json merged = Json::array();
  merged.push_back(Json{{"cell", {{"a", 5.64019}, {"b", 5.64019}, {"c", 5.64019}, {"alpha", 90.0}, {"beta", 90.0}, {"gamma", 90.0}}},
                        {"system", "cubic"}, {"centring", "F"}, {"volume", 179.424}, {"m20", 45.2},
                        {"lines_indexed", 12}, {"lines", 12}, {"zero_shift", 0.0123}, {"found_by", {"plain"}}});
  Json p = problem_json(a, Json{{"merged", merged}, {"dichotomy", nullptr}});
  // The same lattice in its reduced form: the primitive cell of a cubic F lattice has edges of
  // about a / sqrt(2), angles of 60 degrees and a quarter of the volume, 179.424 / 4 = 44.856.
  p["solutions"].push_back(Json{{"cell", {{"a", 3.98819}, {"b", 3.98819}, {"c", 3.98819}, {"alpha", 60.0}, {"beta", 60.0}, {"gamma", 60.0}}},
                                {"system", "triclinic"}, {"bravais", "P"}, {"volume", 44.856}, {"lines_indexed", 12},
                                {"figure_of_merit", 40.1}, {"zero_shift", 0.01}});
  const Json deck = deck_json("nacl.dat", {p});
  const std::string page = page_of(deck, {a});
  const auto answer = page.find("class=\"answer\""), robust = page.find("class=\"merged\""),
             classic = page.find("class=\"solutions\"");
  // One check for npos is enough. It is the largest value of its type, so if either of the other
  // two tables were missing, one of the comparisons below would fail.
  ASSERT_NE(classic, std::string::npos);
  EXPECT_LT(answer, robust);
  EXPECT_LT(robust, classic);
  // The search starts at the classic table, so the same words higher up the page would not count.
  EXPECT_NE(page.find("reduced cells", classic), std::string::npos);
  // every table of cells says the units of its columns
  for (const std::string head : {"<th>a (\u00c5)</th>", "<th>volume (\u00c5\u00b3)</th>", "<th>\u03b2 (\u00b0)</th>"}) {
    int n = 0;
    // Each search resumes one character after the last hit, which lets the loop count every
    // occurrence and end at npos.
    for (auto at = page.find(head); at != std::string::npos; at = page.find(head, at + 1)) ++n;
    EXPECT_EQ(n, 3) << head;
  }
}

TEST(Page, OverviewLinksEveryProblemWhenThereAreSeveral) {
  Answer a = nacl(), b = nacl();
  // The second problem has no lattice and no uncertainty at all, so the page must write its row
  // and its table without reading either.
  b.problem = 2;
  b.title = "NaCl again";
  b.state = State::NoLattice;
  b.source = Source::None;
  b.reason = "no lattice indexes the lines";
  b.lattice.reset();
  b.uncertainty.reset();
  const Json one = deck_json("one.dat", {problem_json(a), problem_json(b)});
  const Json two = deck_json("two.dat", {problem_json(a)});
  // A deck that failed before giving a problem. It has no problem number to link to, so its anchor
  // is just "deck3".
  Json failed{{"deck", "gone.dat"}, {"message", "gone.dat: no such deck."}, {"import", nullptr}, {"problems", Json::array()}};
  const std::string page = cli::run_html({cli::Deck{&one, {a, b}}, cli::Deck{&two, {a}}, cli::Deck{&failed, {}}});
  const auto overview = page.find("class=\"overview\"");
  ASSERT_NE(overview, std::string::npos);
  EXPECT_LT(overview, page.find("class=\"answer\""));
  // Decks and problems are numbered from one in the order given. Both the link and its target are
  // checked, since either alone would leave a dead link.
  for (const char* id : {"deck1-problem1", "deck1-problem2", "deck2-problem1", "deck3"}) {
    SCOPED_TRACE(id);
    EXPECT_NE(page.find("href=\"#" + std::string(id) + "\""), std::string::npos);
    EXPECT_NE(page.find("id=\"" + std::string(id) + "\""), std::string::npos);
  }
  // a problem without a cell has its row and its table all the same, its state stated
  EXPECT_NE(page.find(">no_lattice</td>", overview), std::string::npos);
  // The searches below start at the second problem's anchor, so the overview and the first problem
  // cannot satisfy them.
  const auto second = page.find("id=\"deck1-problem2\"");
  EXPECT_NE(page.find("No search found a cell", second), std::string::npos);
  EXPECT_NE(page.find("data-k=\"state\" class=\"state no_lattice\">no_lattice<", second), std::string::npos);
}

TEST(Page, AdvisesOnlyWhatApplies) {
  // A finished run of the second engine. The two copies below each change what the advice turns
  // on: one was cut by its budget, the other could not start and has a note saying why.
  const Json ran{{"cells", 3}, {"budget_cut", false}, {"seconds", 1.2}, {"note", "18 plan steps finished"}, {"ran", true}};
  Json cut = ran;
  cut["budget_cut"] = true;
  Json missing = ran;
  missing["ran"] = false;
  missing["cells"] = 0;
  missing["note"] = "the dichotomy search cannot run: its worker was looked for at /x/qir-dicho-worker";
  // Each case lists the phrases that the page must hold and those that it must not. The second
  // list matters as much: a user who already ran the second engine to its end should not be told
  // to run it.
  const struct {
    const char* name;
    State state;
    bool robust;
    int unindexed;
    Json dichotomy;
    std::vector<std::string> says, never;
  } cases[] = {
      {"solved, every line indexed", State::Solved, true, 0, nullptr, {"Every line is indexed"},
       {"left unindexed (red", "--robust", "--engines all"}},
      {"solved, one line left", State::Solved, true, 1, nullptr, {"Check the line left unindexed (red in the plot)"}, {}},
      {"solved, two lines left", State::Solved, true, 2, nullptr, {"Check the 2 lines left unindexed (red in the plot)"}, {}},
      {"weak, the second engine ran", State::Weak, true, 0, ran, {"larger tolerance"},
       {"(--robust)", "--engines all", "--budget SECONDS", "left unindexed (red"}},
      {"weak, the second engine did not run", State::Weak, true, 0, nullptr, {"--engines all"}, {"(--robust)"}},
      {"weak, the second engine cut short", State::Weak, true, 0, cut, {"--budget SECONDS"}, {"--engines all"}},
      {"weak, no worker", State::Weak, true, 0, missing, {"Install the second engine's worker", "looked for at /x/"},
       {"--engines all"}},
      {"weak, the classic search alone", State::Weak, false, 0, nullptr, {"(--robust)", "zero check"}, {"--engines all"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = nacl();
    a.state = c.state;
    a.robust = c.robust;
    a.reason = "M20 below 20";
    for (int i = 0; i < c.unindexed; ++i) a.lines[static_cast<std::size_t>(2 * i + 1)].indexed = false;
    const Json deck = deck_json("nacl.dat", {problem_json(a, Json{{"merged", Json::array()}, {"dichotomy", c.dichotomy}})});
    const std::string page = page_of(deck, {a});
    for (const auto& s : c.says) EXPECT_NE(page.find(s), std::string::npos) << s;
    for (const auto& s : c.never) EXPECT_EQ(page.find(s), std::string::npos) << s;
  }
}

TEST(Page, HigherSymmetryIsComparedOnlyWhenItDiffersFromTheAnswer) {
  for (const bool same : {true, false}) {
    SCOPED_TRACE(same ? "the same lattice" : "another lattice");
    Answer a = nacl();
    answer::Row row;
    row.lattice = *a.lattice;
    // System, centring and volume are changed while the edges stay the same. Half of 179.4243 is
    // 89.71, the volume ratio of a body-centred tetragonal cell to the cubic F cell of the same
    // lattice.
    if (!same) {
      row.lattice.system = "tetragonal";
      row.lattice.centring = 'I';
      row.lattice.cell.volume /= 2;
    }
    row.calculated = a.calculated;
    a.higher_symmetry = row;
    const Json deck = deck_json("nacl.dat", {problem_json(a)});
    // Comparing with !same tests both directions in one line: the advice must appear for another
    // lattice and be absent for the same one.
    EXPECT_EQ(page_of(deck, {a}).find("Compare the cell with the classic search's higher-symmetry") != std::string::npos,
              !same);
  }
}

// The indices printed in the plot, by line number.
std::set<int> labelled(const std::string& svg) {
  std::set<int> out;
  // Matches the class and the line number in this exact order of attributes. The result is a set,
  // so it tells which lines are labelled, not how often or in what order.
  const std::regex re("class=\"label hkl\" data-line=\"(\\d+)\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), re); it != std::sregex_iterator(); ++it)
    out.insert(std::stoi((*it)[1].str()));
  return out;
}

TEST(Plot, PrintsTheIndicesOfTheEightStrongestIndexedLines) {
  const char* codes[] = {"VW", "VS", "W", "S", "M", "VS", "VW", "S", "VS", "W", "M", "VW"};
  const struct {
    const char* name;
    bool with_codes;
    int unindexed;  // line number left unindexed, 0 for none
    std::set<int> expected;
  } cases[] = {
      // VS 2 6 9, S 4 8, M 5 11, then the first W: 3
      {"by the deck's codes", true, 0, {2, 3, 4, 5, 6, 8, 9, 11}},
      // line 9 is strong but has no indices: the next W, line 10, is printed instead
      {"an unindexed line is not labelled", true, 9, {2, 3, 4, 5, 6, 8, 10, 11}},
      {"without intensities the first ones", false, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = nacl(12);
    // The flag is cleared in the answer alone, and the JSON keeps the line with its code. The plot
    // must therefore combine the two: strength from the deck, indices from the answer.
    if (c.unindexed) a.lines[static_cast<std::size_t>(c.unindexed - 1)].indexed = false;
    Json p = problem_json(a);
    if (c.with_codes)
      for (std::size_t i = 0; i < 12; ++i) p["lines"][i]["code"] = codes[i];
    const Json deck = deck_json("nacl.dat", {p});
    const std::string svg = cli::problem_svg(deck, a);
    EXPECT_EQ(labelled(svg), c.expected);
    // every line keeps its indices on hover
    EXPECT_NE(svg.find("line 12: 64.000\u00b0, 12 0 0"), std::string::npos);
  }
}

TEST(Plot, MeasuredProfileHasAScaleOfCounts) {
  // The tick step is a quarter of the peak raised to a round number. For 800 the quarter is 200,
  // round already, so the last tick falls on the peak itself. For 2.5 million it is 625000, raised
  // to 1M, and a tick at 3M would lie above the peak.
  const struct {
    double peak;
    std::vector<std::string> ticks;
  } cases[] = {
      {12000, {"0", "5k", "10k"}},          // steps of 5000 for a quarter of 12000 = 3000
      {800, {"0", "200", "400", "600", "800"}},
      {2.5e6, {"0", "1M", "2M"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peak);
    const Answer a = nacl(4);
    Json x = Json::array(), y = Json::array();
    // 401 points from 19 to 39 degrees, which takes in the four lines at 20, 24, 28 and 32. Just
    // the point at 24 reaches the peak, since its neighbours are 0.05 away and the window is 0.03.
    // The rest are a background of 10 counts.
    for (int i = 0; i <= 400; ++i) {
      const double t = 19.0 + 0.05 * i;
      x.push_back(t);
      y.push_back(std::fabs(t - 24.0) < 0.03 ? c.peak : 10.0);
    }
    Json deck = deck_json("p.xy", {problem_json(a)});
    deck["import"] = Json{{"peaks", Json::array()}, {"profile", {{"two_theta", x}, {"counts", y}}}};
    const std::string svg = cli::problem_svg(deck, a);
    const auto g = svg.find("<g class=\"counts-axis\"");
    ASSERT_NE(g, std::string::npos);
    // Cuts out the axis group up to its first closing tag, so the plot's other texts are not taken
    // for ticks. This needs the group to have no group nested in it.
    const std::string axis = svg.substr(g, svg.find("</g>", g) - g);
    std::vector<std::string> got;
    const std::regex re(">([^<]+)</text>");
    for (auto it = std::sregex_iterator(axis.begin(), axis.end(), re); it != std::sregex_iterator(); ++it)
      got.push_back((*it)[1].str());
    EXPECT_EQ(got, c.ticks);
  }
}

TEST(Plot, ALongTitleOrCellIsCutInsideTheFrame) {
  // Title and system name are both made far too long, since the two are written in separate texts
  // of the plot and each has to be cut by itself.
  Answer a = nacl(4);
  a.title = std::string(300, 'W');
  a.lattice->system = std::string(200, 'm');
  const Json deck = deck_json("nacl.dat", {problem_json(a)});
  const std::string svg = cli::problem_svg(deck, a);
  // both cut, with the whole text kept on hover
  const std::regex cut("\u2026</text>|\u2026<title>");
  EXPECT_EQ(std::distance(std::sregex_iterator(svg.begin(), svg.end(), cut), std::sregex_iterator()), 2);
  EXPECT_NE(svg.find("<title>" + a.title + "</title>"), std::string::npos);
}

}  // namespace
