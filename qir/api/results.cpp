// A problem's results as the command line's JSON holds them: the record's lines, lattices and solutions,
// the robust search's result and the answer; the one writer of that layout, which the command line and
// the Python module both use.
#include "qir/api/results.h"

#include <cmath>
#include <string>

#include "qir/cryst/crystal_system.h"

namespace qir::results {
namespace {

using answer::Answer;
using answer::cell_json;
using answer::Source;
using record::LatticeRec;
using record::ProblemRec;
using robust::Rated;

// A crystal system's setting on card 1 as the search acts on it: the lattices of a system are printed or
// left out by the sign of its value (a 3 prints like a 1, a -3 is left out like a -1), so the results
// state +1 favoured, -1 suppressed, 0 indifferent.
int preference(int nsyst) { return nsyst > 0 ? 1 : nsyst < 0 ? -1 : 0; }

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
  const Json obs = answer::lines_json(a.lines);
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
  // the answer's cell with the system and centring it is stated in, as a reader takes them together
  Json cell = nullptr;
  if (a.lattice) {
    cell = cell_json(a.lattice->cell);
    cell["system"] = a.lattice->system;
    cell["centring"] = std::string(1, a.lattice->centring);
  }
  problem["cell"] = cell;
  problem["state"] = answer::word(a.state);
  problem["reason"] = a.reason;
  problem["answer"] = answer::to_json(a);
}

// What the import made of a peak list or profile: its peaks, the K-alpha2 peaks left out, and the profile
// (every n-th point, at most 4000) for the plots.
Json import_json(const import::Imported& im, const std::string& file) {
  const auto peaks = [](const std::vector<import::Peak>& ps) {
    Json a = Json::array();
    for (const auto& p : ps)
      a.push_back(Json{{"two_theta", std::round(p.two_theta * 1e5) / 1e5},
                       {"d", std::round(p.d * 1e6) / 1e6},
                       {"intensity", std::round(p.intensity * 1e3) / 1e3}});
    return a;
  };
  Json j{{"file", file},
         {"kind", im.profile ? "profile" : "peaks"},
         {"wavelength", im.wavelength},
         {"peaks", peaks(im.peaks)},
         {"kalpha2_dropped", peaks(im.kalpha2_dropped)},
         {"profile", nullptr}};
  if (im.profile && !im.profile->x.empty()) {
    const auto& pr = *im.profile;
    const std::size_t step = pr.x.size() / 4000 + 1;
    Json x = Json::array(), y = Json::array();
    for (std::size_t i = 0; i < pr.x.size(); i += step) {
      x.push_back(std::round(pr.x[i] * 1e5) / 1e5);
      y.push_back(std::round(pr.y[i] * 1e3) / 1e3);
    }
    j["profile"] = Json{{"two_theta", x}, {"counts", y}};
  }
  return j;
}

Json problem_json(const Indexed& p) {
  Json j = problem_json(p.classic, p.classic_answer);
  if (p.robust) add_robust(j, *p.robust, p.answer);
  add_answer(j, p.answer);
  return j;
}

}  // namespace qir::results
