// JSON, CIF, CSV and summaries of a run, all made from the same JSON objects of the decks.
#include "qir/cli/outputs.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "qir/cli/version.h"
#include "qir/cryst/crystal_system.h"
#include "qir/cryst/lines.h"

namespace qir::cli {
namespace {

using namespace cryst;
using record::LatticeRec;
using record::ProblemRec;
using robust::Observed;
using robust::Rated;

// Numbers as the program has them, rounded to what the measurement carries.
double r(double x, int places) {
  if (!std::isfinite(x)) return 0.0;
  const double f = std::pow(10.0, places);
  return std::round(x * f) / f;
}

}  // namespace

Json cell_json(const cryst::UnitCell& d) {
  return Json{{"a", r(d.a, 5)},         {"b", r(d.b, 5)},        {"c", r(d.c, 5)},
              {"alpha", r(d.alpha, 4)}, {"beta", r(d.beta, 4)},  {"gamma", r(d.gamma, 4)}};
}

namespace {

Json reciprocal_json(const Reciprocal& q) {
  return Json{{"A", r(q[0], 3)}, {"B", r(q[1], 3)}, {"C", r(q[2], 3)},
              {"D", r(q[3], 3)}, {"E", r(q[4], 3)}, {"F", r(q[5], 3)}};
}

Json lattice_json(const LatticeRec& l, double eqlim) {
  Json j;
  j["cell"] = cell_json(l.cell);
  j["volume"] = r(l.cell.volume, 3);
  j["reciprocal"] = reciprocal_json(l.q);
  j["system"] = std::string(name(system_of(l.q, eqlim)));
  j["bravais"] = std::string(1, l.bravais);
  j["lines_indexed"] = l.lines_indexed;
  j["figure_of_merit"] = r(l.merit, 2);
  j["zero_shift"] = r(l.zero_shift, 4);
  j["pedigree"] = r(l.pedigree, 0);
  return j;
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

std::string block_name(const std::string& deck, int n) {
  std::string stem = std::filesystem::path(deck).stem().string();
  if (stem.empty() || deck == "-") stem = "stdin";
  std::string out;
  for (char c : stem) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') ? c : '_';
  return out + "_" + std::to_string(n);
}

std::string fmt(const char* f, double x) {
  char b[64];
  std::snprintf(b, sizeof b, f, x);
  return b;
}

}  // namespace

const Json& answer_of(const Json& p) {
  static const Json none;
  if (p.contains("robust") && p["robust"]["best"].is_object()) return p["robust"]["best"];
  if (p.contains("best") && p["best"].is_object()) return p["best"];
  return none;
}

Json problem_json(const ProblemRec& p) {
  Json j;
  j["cell"] = p.best ? cell_json(p.best->cell) : Json(nullptr);
  j["problem"] = p.index;
  j["title"] = p.title;
  j["state"] = p.state;
  j["reason"] = p.reason;
  j["parameters"] = Json{{"wavelength", r(p.params.wavelength, 5)},
                         {"tol2", r(p.params.tol2, 3)},
                         {"tol3", r(p.params.tol3, 3)},
                         {"tolg", r(p.params.tolg, 4)},
                         {"eqlim", r(p.params.eqlim, 3)},
                         {"qlow", r(p.params.qlow, 3)},
                         {"zone_lines", p.params.zone_lines},
                         {"systems", Json{{"orthorhombic", p.params.systems[0]},
                                          {"monoclinic", p.params.systems[1]},
                                          {"triclinic", p.params.systems[2]}}}};
  Json lines = Json::array();
  for (const auto& l : p.lines)
    lines.push_back(Json{{"n", l.n}, {"two_theta", r(l.two_theta, 4)}, {"d", r(l.d, 5)}, {"q", r(l.q, 2)},
                         {"code", l.code}});
  j["lines"] = lines;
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
  if (p.best) {
    const auto& b = *p.best;
    Json best{{"cell", cell_json(b.cell)},
              {"volume", r(b.cell.volume, 3)},
              {"system", b.system},
              {"centring", std::string(1, b.centring)},
              {"source", b.source},
              {"reciprocal", reciprocal_json(b.q)},
              {"lines_indexed", b.lines_indexed},
              {"figure_of_merit", r(b.merit, 2)},
              {"n20", b.n20 ? Json(*b.n20) : Json(nullptr)},
              {"x20", b.x20 ? Json(*b.x20) : Json(nullptr)},
              {"zero_shift", r(b.zero_shift, 4)}};
    Json il = Json::array();
    for (const auto& l : b.lines) {
      Json e{{"n", l.n}, {"two_theta_obs", r(l.two_theta_obs, 4)}, {"indexed", l.indexed}};
      if (l.indexed) {
        e["h"] = l.h;
        e["k"] = l.k;
        e["l"] = l.l;
        e["two_theta_calc"] = r(l.two_theta_calc, 4);
      }
      il.push_back(e);
    }
    best["observed_lines"] = il;
    Json calc = Json::array();
    for (const auto& c : b.calculated)
      calc.push_back(Json{{"h", c.h}, {"k", c.k}, {"l", c.l}, {"two_theta", r(c.two_theta, 4)}});
    best["calculated_lines"] = calc;
    j["best"] = best;
  } else {
    j["best"] = nullptr;
  }
  // every direct cell of the problem, the best first
  Json cells = Json::array();
  if (p.best) cells.push_back(cell_json(p.best->cell));
  for (const auto& l : p.solutions) cells.push_back(cell_json(l.cell));
  j["cells"] = cells;
  return j;
}

Json run_json(const Json& decks) {
  return Json{{"format", "qir-results"}, {"version", 1}, {"program", std::string("qir ") + kVersion},
              {"decks", decks}};
}

std::string run_cif(const Json& decks) {
  std::string out = "#\\#CIF_1.1\n# Unit cells found by qir " + std::string(kVersion) + "\n";
  for (const auto& d : decks) {
    for (const auto& p : d["problems"]) {
      const auto& b = answer_of(p);
      if (!b.is_object()) continue;
      const auto& c = b["cell"];
      out += "\ndata_" + block_name(text(d, "deck"), p["problem"].get<int>()) + "\n";
      out += "_pd_phase_name " + cif_text(text(p, "title")) + "\n";
      out += "_cell_length_a " + fmt("%.5f", c["a"].get<double>()) + "\n";
      out += "_cell_length_b " + fmt("%.5f", c["b"].get<double>()) + "\n";
      out += "_cell_length_c " + fmt("%.5f", c["c"].get<double>()) + "\n";
      out += "_cell_angle_alpha " + fmt("%.4f", c["alpha"].get<double>()) + "\n";
      out += "_cell_angle_beta " + fmt("%.4f", c["beta"].get<double>()) + "\n";
      out += "_cell_angle_gamma " + fmt("%.4f", c["gamma"].get<double>()) + "\n";
      out += "_cell_volume " + fmt("%.3f", b["volume"].get<double>()) + "\n";
      out += "_space_group_crystal_system " + text(b, "system") + "\n";
      out += "_space_group_centring_type " + text(b, "centring") + "\n";
      out += "_diffrn_radiation_wavelength " + fmt("%.5f", p["parameters"]["wavelength"].get<double>()) + "\n";
      out += "_qir_figure_of_merit " + fmt("%.2f", b["figure_of_merit"].get<double>()) + "\n";
      out += "_qir_zero_shift_2theta " + fmt("%.4f", b["zero_shift"].get<double>()) + "\n";
      out += "\nloop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_qir_refln_2theta_obs\n"
             "_qir_refln_2theta_calc\n";
      for (const auto& l : b["observed_lines"]) {
        if (!l["indexed"].get<bool>()) continue;
        char row[160];
        std::snprintf(row, sizeof row, "%4d %4d %4d %10.4f %10.4f\n", l["h"].get<int>(), l["k"].get<int>(),
                      l["l"].get<int>(), l["two_theta_obs"].get<double>(), l["two_theta_calc"].get<double>());
        out += row;
      }
    }
  }
  return out;
}

namespace {
struct Row {
  std::string deck, title, system, centring, state;
  int problem = 0, lines = 0;
  double cell[6] = {0, 0, 0, 0, 0, 0}, volume = 0, merit = 0;
  bool has_cell = false;
};

std::vector<Row> rows_of(const Json& decks) {
  std::vector<Row> rows;
  for (const auto& d : decks) {
    if (d["problems"].empty()) {
      Row r;
      r.deck = text(d, "deck");
      r.state = d["exit_status"].get<int>() == 0 ? "empty" : "failed";
      rows.push_back(r);
      continue;
    }
    for (const auto& p : d["problems"]) {
      Row r;
      r.deck = text(d, "deck");
      r.problem = p["problem"].get<int>();
      r.title = text(p, "title");
      r.state = text(p, "state");
      // the answer, else the first of the classic table (whose centring is its Bravais letter)
      const bool answered = answer_of(p).is_object();
      if (answered || !p["solutions"].empty()) {
        const auto& b = answered ? answer_of(p) : p["solutions"][0];
        r.has_cell = true;
        r.system = text(b, "system");
        r.centring = text(b, answered ? "centring" : "bravais");
        const char* k[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
        for (int i = 0; i < 6; ++i) r.cell[i] = b["cell"][k[i]].get<double>();
        r.volume = b["volume"].get<double>();
        r.lines = b["lines_indexed"].get<int>();
        r.merit = b["figure_of_merit"].get<double>();
      }
      rows.push_back(r);
    }
  }
  return rows;
}

std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}
}  // namespace

std::string run_summary(const Json& decks) {
  std::string out;
  char line[400];
  std::snprintf(line, sizeof line, "%-24s %3s %-30s %-12s %1s %9s %9s %9s %8s %8s %8s %10s %5s %7s  %s\n", "deck",
                "nr", "title", "system", "", "a", "b", "c", "alpha", "beta", "gamma", "volume", "lines", "merit",
                "state");
  out += line;
  for (const auto& r : rows_of(decks)) {
    const std::string title = r.title.substr(0, 30);
    if (r.has_cell) {
      std::snprintf(line, sizeof line,
                    "%-24s %3d %-30s %-12s %1s %9.4f %9.4f %9.4f %8.3f %8.3f %8.3f %10.2f %5d %7.1f  %s\n",
                    r.deck.c_str(), r.problem, title.c_str(), r.system.c_str(), r.centring.c_str(), r.cell[0],
                    r.cell[1], r.cell[2], r.cell[3], r.cell[4], r.cell[5], r.volume, r.lines, r.merit,
                    r.state.c_str());
    } else {
      std::snprintf(line, sizeof line, "%-24s %3d %-30s %-12s %1s %9s %9s %9s %8s %8s %8s %10s %5s %7s  %s\n",
                    r.deck.c_str(), r.problem, title.c_str(), "-", "", "-", "-", "-", "-", "-", "-", "-", "-", "-",
                    r.state.c_str());
    }
    out += line;
  }
  return out;
}

std::string run_csv(const Json& decks) {
  std::string out = "deck,problem,title,system,centring,a,b,c,alpha,beta,gamma,volume,lines_indexed,figure_of_merit,state\n";
  for (const auto& r : rows_of(decks)) {
    out += csv_field(r.deck) + "," + std::to_string(r.problem) + "," + csv_field(r.title) + "," + r.system + "," +
           r.centring;
    if (r.has_cell) {
      for (double v : r.cell) out += "," + fmt("%.5f", v);
      out += "," + fmt("%.3f", r.volume) + "," + std::to_string(r.lines) + "," + fmt("%.2f", r.merit);
    } else {
      out += ",,,,,,,,,";
    }
    out += "," + r.state + "\n";
  }
  return out;
}

namespace {
Json rated_json(const Rated& r) {
  Json found = Json::array();
  for (const auto& s : r.found_by) found.push_back(s);
  return Json{{"cell", cell_json(r.conventional)},
              {"system", std::string(name(r.system))},
              {"centring", std::string(1, r.centring)},
              {"volume", std::round(r.conventional.volume * 1000) / 1000},
              {"reduced_cell", cell_json(r.reduced)},
              {"m20", std::round(r.m20 * 100) / 100},
              {"figure_all_lines", std::round(r.m_all * 100) / 100},
              {"lines_indexed_first20", r.indexed20},
              {"lines_indexed", r.indexed_all},
              {"lines", r.lines},
              {"unindexed_lines", r.unindexed},
              {"zero_shift", std::round(r.zero_shift * 10000) / 10000},
              {"found_by", found},
              {"key", std::round(r.key * 100) / 100},
              {"calculated_lines", r.n_all},
              {"note", r.note}};
}

// The merged best in the layout of a problem's "best": its conventional cell, each observed line indexed.
Json best_json(const Rated& r, const Observed& o) {
  const auto rr = [](double x, int p) {
    const double s = std::pow(10.0, p);
    return std::round(x * s) / s;
  };
  const Reciprocal q = r.conventional.reciprocal();
  const auto calc = calculated_lines(q, centring_from_letter(r.centring), o.q.back() * 1.05 + 1.0, o.wavelength,
                                     r.zero_shift, 20000, true);
  const auto ix = index_lines(o.two_theta, calc, o.tolg);
  Json obs = Json::array();
  int indexed = 0;
  for (std::size_t i = 0; i < ix.size(); ++i) {
    Json e{{"n", static_cast<int>(i) + 1}, {"two_theta_obs", rr(o.two_theta[i], 4)}, {"indexed", ix[i].indexed}};
    if (ix[i].indexed) {
      ++indexed;
      e["h"] = ix[i].calc.h;
      e["k"] = ix[i].calc.k;
      e["l"] = ix[i].calc.l;
      e["two_theta_calc"] = rr(ix[i].calc.two_theta, 4);
    }
    obs.push_back(e);
  }
  Json cl = Json::array();
  for (const auto& c : calc) cl.push_back(Json{{"h", c.h}, {"k", c.k}, {"l", c.l}, {"two_theta", rr(c.two_theta, 4)}});
  return Json{{"cell", cell_json(r.conventional)},
              {"volume", rr(r.conventional.volume, 3)},
              {"system", std::string(name(r.system))},
              {"centring", std::string(1, r.centring)},
              {"source", "robust search"},
              {"reciprocal", Json{{"A", rr(q[0], 3)}, {"B", rr(q[1], 3)}, {"C", rr(q[2], 3)},
                                  {"D", rr(q[3], 3)}, {"E", rr(q[4], 3)}, {"F", rr(q[5], 3)}}},
              {"lines_indexed", indexed},
              {"figure_of_merit", rr(r.m20, 2)},
              {"n20", r.n20},
              {"x20", r.first20 - r.indexed20},
              {"zero_shift", rr(r.zero_shift, 4)},
              {"observed_lines", obs},
              {"calculated_lines", cl}};
}

}  // namespace

void add_robust(Json& problem, const robust::Problem& p, const robust::Result& r) {
  Json list = Json::array();
  for (const auto& m : r.merged) list.push_back(rated_json(m));
  Json names = Json::array();
  for (const auto& n : r.variants) names.push_back(n);
  Json dicho = nullptr;
  if (r.dichotomy)
    dicho = Json{{"cells", r.dichotomy->cells},
                 {"budget_cut", r.dichotomy->budget_cut},
                 {"seconds", std::round(r.dichotomy->seconds * 1000) / 1000},
                 {"note", r.dichotomy->note}};
  problem["robust"] = Json{{"variants", names},
                           {"merged", list},
                           {"confidence", r.confidence},
                           {"verdict", r.verdict},
                           {"best", r.merged.empty() ? Json(nullptr) : best_json(r.merged.front(), p.observed)},
                           {"dichotomy", dicho}};
  if (!r.merged.empty()) problem["cell"] = cell_json(r.merged.front().conventional);
}

}  // namespace qir::cli
