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

using namespace cryst;
using answer::Source;
using answer::State;
using record::LatticeRec;
using record::ProblemRec;
using robust::Rated;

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
