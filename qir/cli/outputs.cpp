// JSON, CIF, CSV and summaries of a run: the record's tables as JSON, and every statement about a
// problem's answer from its Answer.
#include "qir/cli/outputs.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "qir/cli/version.h"
#include "qir/cryst/bragg.h"
#include "qir/cryst/centring.h"
#include "qir/cryst/crystal_system.h"
#include "qir/cryst/lines.h"
#include "qir/cryst/uncertainty.h"
#include "qir/cryst/unit_cell.h"

namespace qir::cli {
namespace {

// A crystal system's setting on card 1 as the search acts on it: the lattices of a system are printed or
// left out by the sign of its value (a 3 prints like a 1, a -3 is left out like a -1), so the results
// state +1 favoured, -1 suppressed, 0 indifferent.
int preference(int nsyst) { return nsyst > 0 ? 1 : nsyst < 0 ? -1 : 0; }

using namespace cryst;
using answer::Source;
using answer::State;
using record::LatticeRec;
using record::ProblemRec;
using robust::Rated;

// Numbers as the program has them, rounded to what the measurement carries.
double r(double x, int places) {
  if (!std::isfinite(x)) return 0.0;
  const double f = std::pow(10.0, places);
  return std::round(x * f) / f;
}

Json lattice_json(const LatticeRec& l, double eqlim) {
  Json j;
  j["cell"] = cell_json(l.cell);
  j["volume"] = r(l.cell.volume, 3);
  j["reciprocal"] = answer::reciprocal_json(l.q);
  j["system"] = std::string(cryst::name(cryst::system_of(l.q, eqlim)));
  j["bravais"] = std::string(1, l.bravais);
  j["lines_indexed"] = l.lines_indexed;
  j["figure_of_merit"] = r(l.merit, 2);
  j["zero_shift"] = r(l.zero_shift, 4);
  j["pedigree"] = r(l.pedigree, 0);
  return j;
}

// An answer in the layout of a problem's "best": its cell, figures and each observed line indexed.
Json best_from_answer(const Answer& a) {
  const auto& l = *a.lattice;
  Json obs = Json::array();
  for (const auto& x : a.lines) {
    Json e{{"n", x.n}, {"two_theta_obs", r(x.two_theta_obs, 4)}, {"indexed", x.indexed}};
    if (x.indexed) {
      e["h"] = x.h;
      e["k"] = x.k;
      e["l"] = x.l;
      e["two_theta_calc"] = r(x.two_theta_calc, 4);
    }
    obs.push_back(e);
  }
  Json calc = Json::array();
  for (const auto& c : a.calculated)
    calc.push_back(Json{{"h", c.h}, {"k", c.k}, {"l", c.l}, {"two_theta", r(c.two_theta, 4)}});
  const auto optional = [](const std::optional<int>& v) { return v ? Json(*v) : Json(nullptr); };
  return Json{{"cell", cell_json(l.cell)},
              {"volume", r(l.cell.volume, 3)},
              {"system", l.system},
              {"centring", std::string(1, l.centring)},
              {"source", answer::word(a.source)},
              {"reciprocal", answer::reciprocal_json(l.q)},
              {"lines_indexed", a.figures.indexed},
              {"figure_of_merit", r(a.figures.m20, 2)},
              {"n20", optional(a.figures.n20)},
              {"x20", optional(a.figures.x20)},
              {"zero_shift", r(l.zero_shift, 4)},
              {"observed_lines", obs},
              {"calculated_lines", calc}};
}

bool classic_best(const Answer& a) {
  return a.lattice && (a.source == Source::AllLines || a.source == Source::HighSymmetry);
}

Json rated_json(const Rated& m) {
  Json found = Json::array();
  for (const auto& s : m.found_by) found.push_back(s);
  return Json{{"cell", cell_json(m.conventional)},
              {"system", std::string(cryst::name(m.system))},
              {"centring", std::string(1, m.centring)},
              {"volume", r(m.conventional.volume, 3)},
              {"reduced_cell", cell_json(m.reduced)},
              {"m20", r(m.m20, 2)},
              {"figure_all_lines", r(m.m_all, 2)},
              {"lines_indexed_first20", m.indexed20},
              {"lines_indexed", m.indexed_all},
              {"lines", m.lines},
              {"unindexed_lines", m.unindexed},
              {"zero_shift", r(m.zero_shift, 4)},
              {"found_by", found},
              {"key", r(m.key, 2)},
              {"calculated_lines", m.n_all},
              {"note", m.note}};
}

std::string text(const Json& j, const char* key) {
  return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// A CIF value: bare when it is a plain word, quoted, or a text field when it holds quotes.
std::string cif_text(const std::string& s) {
  if (s.empty()) return "?";
  if (s.find_first_of(" \t'\"#$_;[]") == std::string::npos) return s;
  if (s.find('\'') == std::string::npos) return "'" + s + "'";
  return "\n;" + s + "\n;";
}

std::string fmt(const char* f, double x) {
  char b[64];
  std::snprintf(b, sizeof b, f, x);
  return b;
}

}  // namespace

Json problem_json(const ProblemRec& p, const Answer& classic) {
  Json j;
  j["cell"] = classic.lattice ? cell_json(classic.lattice->cell) : Json(nullptr);
  j["problem"] = p.index;
  j["title"] = p.title;
  j["state"] = answer::word(classic.state);
  j["reason"] = classic.reason;
  j["parameters"] = Json{{"wavelength", r(p.params.wavelength, 5)},
                         {"tol2", r(p.params.tol2, 3)},
                         {"tol3", r(p.params.tol3, 3)},
                         {"tolg", r(p.params.tolg, 4)},
                         {"eqlim", r(p.params.eqlim, 3)},
                         {"qlow", r(p.params.qlow, 3)},
                         {"zone_lines", p.params.zone_lines},
                         {"systems", Json{{"orthorhombic", preference(p.params.systems[0])},
                                          {"monoclinic", preference(p.params.systems[1])},
                                          {"triclinic", preference(p.params.systems[2])}}}};
  Json lines = Json::array();
  for (const auto& l : p.lines)
    lines.push_back(Json{{"n", l.n}, {"two_theta", r(l.two_theta, 4)}, {"d", r(l.d, 5)}, {"q", r(l.q, 2)},
                         {"code", l.code}});
  j["lines"] = lines;
  // what the search left out of what the deck gave
  Json notes = Json::array();
  if (p.values_read > 190)
    notes.push_back("the deck gives " + std::to_string(p.values_read) +
                    " line values; the program reads the first 190 of them and uses at most the 40 lowest");
  j["notes"] = notes;
  Json acc = Json::array();
  for (const auto& l : p.accepted) acc.push_back(lattice_json(l, p.params.eqlim));
  j["accepted_lattices"] = acc;
  Json sol = Json::array();
  for (const auto& l : p.solutions) sol.push_back(lattice_json(l, p.params.eqlim));
  j["solutions"] = sol;
  if (p.symmetry) {
    const auto& s = *p.symmetry;
    j["higher_symmetry"] = Json{{"system", s.system},          {"qx", r(s.qx, 3)},
                                {"qz", r(s.qz, 3)},            {"cell", cell_json(s.cell)},
                                {"volume", r(s.volume, 2)},    {"lines_indexed", s.lines_indexed},
                                {"zero_shift", r(s.zero_shift, 4)}};
  } else {
    j["higher_symmetry"] = nullptr;
  }
  j["best"] = classic_best(classic) ? best_from_answer(classic) : Json(nullptr);
  // every direct cell of the classic search, its best first
  Json cells = Json::array();
  if (classic_best(classic)) cells.push_back(cell_json(classic.lattice->cell));
  for (const auto& l : p.solutions) cells.push_back(cell_json(l.cell));
  j["cells"] = cells;
  return j;
}

void add_robust(Json& problem, const robust::Result& res, const Answer& a) {
  Json list = Json::array();
  for (const auto& m : res.merged) list.push_back(rated_json(m));
  Json names = Json::array();
  for (const auto& n : res.variants) names.push_back(n);
  Json dicho = nullptr;
  if (res.dichotomy)
    dicho = Json{{"cells", res.dichotomy->cells},
                 {"budget_cut", res.dichotomy->budget_cut},
                 {"seconds", r(res.dichotomy->seconds, 3)},
                 {"note", res.dichotomy->note},
                 {"ran", res.dichotomy->ran}};
  problem["robust"] = Json{{"variants", names},
                           {"merged", list},
                           {"confidence", res.confidence},
                           {"verdict", res.verdict},
                           {"best", a.source == Source::Robust ? best_from_answer(a) : Json(nullptr)},
                           {"dichotomy", dicho}};
}

void add_answer(Json& problem, const Answer& a) {
  problem["cell"] = a.lattice ? cell_json(a.lattice->cell) : Json(nullptr);
  problem["state"] = answer::word(a.state);
  problem["reason"] = a.reason;
  problem["answer"] = answer::to_json(a);
}

std::vector<Answer> answers_of(const Json& deck) {
  std::vector<Answer> out;
  for (const auto& p : deck.at("problems")) out.push_back(answer::from_json(p.at("answer")));
  return out;
}

Json run_json(const Json& decks) {
  return Json{{"format", "qir-results"}, {"version", 1}, {"program", std::string("qir ") + kVersion},
              {"decks", decks}};
}

std::string json_head() {
  // the whole run's layout with no decks, cut at its empty array
  const std::string empty = run_json(Json::array()).dump(2);
  return empty.substr(0, empty.rfind("[]") + 1);
}

std::string json_deck(const Json& deck, bool first) {
  // an element of the array at depth 2: each of its lines four columns in (a line end inside a JSON
  // string is written as \n, so every line end here is the layout's)
  // texts the run took from files (a message quoting a card, a file name) may hold any bytes
  std::string text = deck.dump(2, ' ', false, Json::error_handler_t::replace);
  std::string out = first ? "\n    " : ",\n    ";
  out.reserve(out.size() + text.size() + text.size() / 8);
  for (char c : text) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

std::string json_tail(bool any) { return std::string(any ? "\n  ]" : "]") + "\n}\n"; }

std::string deck_stem(const Json& deck) {
  const std::string name = text(deck, "deck");
  std::string stem = name == "-" ? "stdin" : std::filesystem::path(name).stem().string();
  if (stem.empty()) stem = "deck";
  for (char& c : stem)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') c = '_';
  return stem;
}

std::string cif_head() { return "#\\#CIF_1.1\n# Unit cells found by qir " + std::string(kVersion) + "\n"; }

std::string cif_blocks(const Deck& d, const std::string& stem) {
  std::string out;
  for (const auto& a : d.answers) {
    if (!a.lattice) continue;
    const auto& l = *a.lattice;
    out += "\ndata_" + stem + "_" + std::to_string(a.problem) + "\n";
    out += "_pd_phase_name " + cif_text(a.title) + "\n";
    // each constant with its standard uncertainty in CIF's notation, 5.64019(3), where it is known
    const cryst::CellUncertainty su = a.uncertainty.value_or(cryst::CellUncertainty{});
    out += "_cell_length_a " + cryst::with_uncertainty(l.cell.a, su.a, 5) + "\n";
    out += "_cell_length_b " + cryst::with_uncertainty(l.cell.b, su.b, 5) + "\n";
    out += "_cell_length_c " + cryst::with_uncertainty(l.cell.c, su.c, 5) + "\n";
    out += "_cell_angle_alpha " + cryst::with_uncertainty(l.cell.alpha, su.alpha, 4) + "\n";
    out += "_cell_angle_beta " + cryst::with_uncertainty(l.cell.beta, su.beta, 4) + "\n";
    out += "_cell_angle_gamma " + cryst::with_uncertainty(l.cell.gamma, su.gamma, 4) + "\n";
    out += "_cell_volume " + cryst::with_uncertainty(l.cell.volume, su.volume, 3) + "\n";
    out += "_space_group_crystal_system " + l.system + "\n";
    out += "_space_group_centring_type " + std::string(1, l.centring) + "\n";
    out += "_diffrn_radiation_wavelength " + fmt("%.5f", a.wavelength) + "\n";
    out += "_qir_state " + std::string(answer::word(a.state)) + "\n";
    out += "_qir_answer_source " + cif_text(std::string(answer::word(a.source))) + "\n";
    out += "_qir_confidence " + a.confidence + "\n";
    out += "_qir_figure_of_merit " + fmt("%.2f", a.figures.m20) + "\n";
    if (a.figures.fn) {
      // F_N with its mean |delta two-theta| and the lines possible, as journals quote it
      out += "_qir_figure_of_merit_FN " + fmt("%.1f", *a.figures.fn) + "\n";
      out += "_qir_figure_of_merit_FN_N " + std::to_string(a.figures.fn_n) + "\n";
      out += "_qir_figure_of_merit_FN_delta_2theta " + fmt("%.5f", a.figures.fn_delta) + "\n";
      out += "_qir_figure_of_merit_FN_possible " + std::to_string(a.figures.fn_possible) + "\n";
    }
    out += "_qir_zero_shift_2theta " + fmt("%.4f", l.zero_shift) + "\n";
    out += "\nloop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_qir_refln_2theta_obs\n"
           "_qir_refln_2theta_calc\n";
    for (const auto& x : a.lines) {
      if (!x.indexed) continue;
      char row[160];
      std::snprintf(row, sizeof row, "%4d %4d %4d %10.4f %10.4f\n", x.h, x.k, x.l, x.two_theta_obs,
                    x.two_theta_calc);
      out += row;
    }
  }
  return out;
}

namespace {

// One line of the summary and of the CSV: a problem's answer, or a deck that gave none.
struct Row {
  std::string deck, title, state;
  int problem = 0;
  const Answer* answer = nullptr;
};

std::vector<Row> rows_of(const Deck& d) {
  std::vector<Row> rows;
  const std::string deck = text(*d.json, "deck");
  if (d.answers.empty()) {
    rows.push_back({deck, "", (*d.json)["exit_status"].get<int>() == 0 ? "empty" : "failed", 0, nullptr});
    return rows;
  }
  for (const auto& a : d.answers) rows.push_back({deck, a.title, std::string(answer::word(a.state)), a.problem, &a});
  return rows;
}

std::string csv_quoted(const std::string& s) {
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

}  // namespace

std::string csv_text(const std::string& s) {
  // A spreadsheet takes a cell that starts with = + - @ (or a tab or carriage return before them) for a
  // formula and runs it: such a text is marked as text by a leading apostrophe. "-" alone, the deck read
  // from standard input, is no formula.
  if (!s.empty() && s != "-" && std::string_view("=+-@\t\r").find(s[0]) != std::string_view::npos)
    return csv_quoted("'" + s);
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  return csv_quoted(s);
}

std::string summary_header() {
  char line[400];
  std::snprintf(line, sizeof line, "%-24s %3s %-30s %-12s %1s %9s %9s %9s %8s %8s %8s %10s %5s %7s  %s\n", "deck",
                "nr", "title", "system", "", "a", "b", "c", "alpha", "beta", "gamma", "volume", "lines", "merit",
                "state");
  return line;
}

std::string summary_rows(const Deck& d) {
  std::string out;
  char line[400];
  for (const auto& row : rows_of(d)) {
    const std::string title = row.title.substr(0, 30);
    if (row.answer && row.answer->lattice) {
      const Answer& a = *row.answer;
      const auto& l = *a.lattice;
      const std::string centring(1, l.centring);
      std::snprintf(line, sizeof line,
                    "%-24s %3d %-30s %-12s %1s %9.4f %9.4f %9.4f %8.3f %8.3f %8.3f %10.2f %5d %7.1f  %s\n",
                    row.deck.c_str(), row.problem, title.c_str(), l.system.c_str(), centring.c_str(), l.cell.a,
                    l.cell.b, l.cell.c, l.cell.alpha, l.cell.beta, l.cell.gamma, l.cell.volume, a.figures.indexed,
                    a.figures.m20, row.state.c_str());
    } else {
      std::snprintf(line, sizeof line, "%-24s %3d %-30s %-12s %1s %9s %9s %9s %8s %8s %8s %10s %5s %7s  %s\n",
                    row.deck.c_str(), row.problem, title.c_str(), "-", "", "-", "-", "-", "-", "-", "-", "-", "-", "-",
                    row.state.c_str());
    }
    out += line;
  }
  return out;
}

std::string csv_header() {
  return "deck,problem,title,system,centring,a,b,c,alpha,beta,gamma,volume,lines_indexed,figure_of_merit,"
         "state,source,confidence\n";
}

std::string csv_rows(const Deck& d) {
  std::string out;
  for (const auto& row : rows_of(d)) {
    const Answer* a = row.answer;
    const bool cell = a && a->lattice;
    out += csv_text(row.deck) + "," + std::to_string(row.problem) + "," + csv_text(row.title) + "," +
           (cell ? a->lattice->system + "," + std::string(1, a->lattice->centring) : std::string(","));
    if (cell) {
      const auto& c = a->lattice->cell;
      for (double v : {c.a, c.b, c.c, c.alpha, c.beta, c.gamma}) out += "," + fmt("%.5f", v);
      out += "," + fmt("%.3f", c.volume) + "," + std::to_string(a->figures.indexed) + "," + fmt("%.2f", a->figures.m20);
    } else {
      out += ",,,,,,,,,";
    }
    out += "," + row.state + ",";
    if (a) out += std::string(answer::word(a->source)) + "," + a->confidence;
    else out += ",";
    out += "\n";
  }
  return out;
}

std::string answer_lines(const Json& deck, const std::vector<Answer>& answers) {
  std::string out = "\n";
  for (const auto& a : answers) {
    out += "ANSWER " + std::to_string(a.problem) + ": ";
    if (!a.lattice) {
      out += "no cell; " + std::string(answer::word(a.state)) + (a.reason.empty() ? "" : ", " + a.reason) + "\n";
      continue;
    }
    const auto& l = *a.lattice;
    const cryst::CellUncertainty su = a.uncertainty.value_or(cryst::CellUncertainty{});
    std::string line = l.system + " " + std::string(1, l.centring) + "  a=" + cryst::with_uncertainty(l.cell.a, su.a, 5) +
                       " b=" + cryst::with_uncertainty(l.cell.b, su.b, 5) + " c=" +
                       cryst::with_uncertainty(l.cell.c, su.c, 5) + " A  alpha=" +
                       cryst::with_uncertainty(l.cell.alpha, su.alpha, 3) + " beta=" +
                       cryst::with_uncertainty(l.cell.beta, su.beta, 3) + " gamma=" +
                       cryst::with_uncertainty(l.cell.gamma, su.gamma, 3) + " deg  V=" +
                       cryst::with_uncertainty(l.cell.volume, su.volume, 2) + " A^3";
    if (l.reduced)
      line += " (reduced " + fmt("%.4f", l.reduced->a) + " " + fmt("%.4f", l.reduced->b) + " " + fmt("%.4f", l.reduced->c) +
              " " + fmt("%.3f", l.reduced->alpha) + " " + fmt("%.3f", l.reduced->beta) + " " +
              fmt("%.3f", l.reduced->gamma) + ")";
    // with fewer than 20 lines the figure is that of all of them, and named so
    const std::string m = a.figures.first20 > 0 && a.figures.first20 < 20 ? std::to_string(a.figures.first20) : "20";
    line += "  M" + m + "=" + fmt("%.1f", a.figures.m20);
    if (a.figures.n20) line += " (N" + m + " " + std::to_string(*a.figures.n20) + ")";
    if (a.figures.fn)
      line += "  F" + std::to_string(a.figures.fn_n) + "=" + fmt("%.1f", *a.figures.fn) + " (" +
              fmt("%.4f", a.figures.fn_delta) + ", " + std::to_string(a.figures.fn_possible) + ")";
    line += "  " + std::to_string(a.figures.indexed) + " of " + std::to_string(a.figures.lines) + " lines  " +
            std::string(answer::word(a.state));
    if (a.confidence != "none") line += ", confidence " + a.confidence;
    out += line + "\n";
  }
  if (deck.contains("report") && deck["report"].is_string()) out += "REPORT " + deck["report"].get<std::string>() + "\n";
  return out;
}

}  // namespace qir::cli
