// The answer of a problem from its classic record and its robust result, and the answer's JSON.
#include "qir/answer/answer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "qir/cryst/error.h"
#include "qir/robust/merge.h"

namespace qir::answer {
namespace {

using namespace cryst;
using record::LatticeRec;
using record::ProblemRec;
using robust::Rated;

// Builds one answer per problem and carries it to JSON and back. make_answer takes the first
// merged cell of the robust search when there is one, otherwise the classic record's best cell or
// its first solution. Either way the state, lattice, wavelength and figures are set first, and
// index_lines_of then matches the observed lines to the cell, overwrites the line counts and adds
// the Smith and Snyder figure and the uncertainties. to_json rounds the numbers it writes, so
// from_json gives back the rounded answer, not the computed one.
constexpr std::string_view kStateWords[] = {"solved", "weak", "no_lattice", "skipped", "cut_short"};
// Both word tables are indexed by the enum's integer value and searched back by position, so their
// order must follow State and Source. The words also go into the JSON: after one is reworded,
// from_json throws on JSON written with the old word.
constexpr std::string_view kSourceWords[] = {"none", "robust search", "all lines", "high symmetry",
                                             "first solution"};

// The calculated lines run a little beyond the last observed line, so that a last line measured high
// still finds its reflection, as the rating has it.
double q_limit(const ProblemRec& p) {
  // Takes the maximum instead of the last entry, so the order of the lines does not matter here. A
  // highest Q of 400 gives a limit of 421; without lines the limit is 1.
  double qmax = 0;
  for (const auto& l : p.lines) qmax = std::max(qmax, l.q);
  return qmax * 1.05 + 1.0;
}

// Used for the answer's own cell and for the symmetric row alike, so both lists are computed with
// the same settings and with the zero shift of their own lattice.
std::vector<CalcLine> calculated_of(const Lattice& l, double qmax, double wavelength) {
  return calculated_lines(l.q, centring_from_letter(l.centring), qmax, wavelength, l.zero_shift, 20000, true);
}

// The figure of Smith and Snyder on the answer's table: F_N = N / (<|delta two-theta|> N_possible), N the
// first 30 lines (or all, when fewer), the mean over those indexed, N_possible the distinct calculated
// lines up to the N-th observed one. The mean is floored at 0.0001 degree, the table's resolution.
void smith_snyder(Answer& a) {
  // Needs a.lines and a.calculated filled already. Each early return leaves fn empty, which the
  // JSON shows as null.
  const std::size_t n = std::min<std::size_t>(30, a.lines.size());
  if (n == 0) return;
  double sum = 0;
  int indexed = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // An unindexed line adds nothing to the mean but still counts in N, so it does not lower the
    // figure through the deviation.
    if (!a.lines[i].indexed) continue;
    sum += std::fabs(a.lines[i].two_theta_obs - a.lines[i].two_theta_calc);
    ++indexed;
  }
  // Taking the N-th entry as the upper end relies on the observed lines being in ascending
  // two-theta.
  const double last = a.lines[n - 1].two_theta_obs;
  int possible = 0;
  for (const auto& c : a.calculated) possible += c.two_theta <= last ? 1 : 0;
  if (indexed == 0 || possible == 0) return;
  a.figures.fn_n = static_cast<int>(n);
  a.figures.fn_delta = sum / indexed;
  a.figures.fn_possible = possible;
  // With 30 lines, a mean of 0.01 degree and 40 possible lines this is 30 / (0.01 * 40) = 75. The
  // floor avoids a division by zero on an exact match and caps that case at 7500; fn_delta keeps
  // the mean without the floor.
  a.figures.fn = static_cast<double>(n) / (std::max(a.figures.fn_delta, 1e-4) * possible);
}

// The one indexing of an answer: the cell's lines, and each observed line matched to the nearest of them
// within `tol` degrees of two-theta; the table's count goes into the figures.
void index_lines_of(const ProblemRec& p, double tol, Answer& a) {
  // The caller must have set the lattice, source and wavelength, since all three are used below,
  // and the figures too, since indexed and lines are overwritten here with the table's counts.
  a.tolerance = tol;
  a.lines.clear();
  a.calculated.clear();
  std::vector<double> obs;
  for (const auto& l : p.lines) obs.push_back(l.two_theta);
  // Without a lattice or without observed lines the calculated list stays empty, and the function
  // returns before the figure and the uncertainties.
  if (a.lattice && !obs.empty()) a.calculated = calculated_of(*a.lattice, q_limit(p), a.wavelength);
  const auto ix = index_lines(obs, a.calculated, tol);
  a.figures.indexed = 0;
  a.figures.lines = static_cast<int>(obs.size());
  a.figures.fn.reset();
  a.uncertainty.reset();
  // obs, ix and p.lines run in parallel: entry i of each is the same observed line, so none of
  // them may be sorted or filtered on its own.
  for (std::size_t i = 0; i < obs.size(); ++i) {
    Line r;
    r.n = p.lines[i].n;
    r.two_theta_obs = obs[i];
    r.indexed = ix[i].indexed;
    if (r.indexed) {
      r.h = ix[i].calc.h;
      r.k = ix[i].calc.k;
      r.l = ix[i].calc.l;
      r.two_theta_calc = ix[i].calc.two_theta;
      ++a.figures.indexed;
    }
    a.lines.push_back(r);
  }
  if (!a.lattice || obs.empty()) return;
  smith_snyder(a);
  cryst::Observations o{obs, {}, a.wavelength, tol};
  for (const auto& l : p.lines) o.q.push_back(l.q);
  // Only this local value is widened to triclinic below; the lattice keeps the system name it is
  // reported with.
  CrystalSystem sys = crystal_system_from_name(a.lattice->system);
  // a classic reduced cell's one cross term may be any of the three: fitted with all six constants
  if (a.source != Source::Robust && sys == CrystalSystem::Monoclinic) sys = CrystalSystem::Triclinic;
  const auto u = cryst::cell_uncertainty(a.lattice->cell, sys, centring_from_letter(a.lattice->centring),
                                         a.lattice->zero_shift, a.lattice->zero_shift != 0.0, o);
  // An unknown result is dropped, so a present uncertainty is a known one; uncertainty_from relies
  // on this when it sets known again.
  if (u.known) a.uncertainty = u;
}

// The denominator for the classic's counts over the first 20 lines: 14 measured lines give 14, 35
// give 20.
int first20_of(const ProblemRec& p) { return std::min<int>(20, static_cast<int>(p.lines.size())); }

// A most probable solution as the classic table shows it: its system from the cross terms, its Bravais
// letter as the centring.
Lattice lattice_of(const LatticeRec& s, double eqlim) {
  return {s.cell, s.q, std::string(name(system_of(s.q, eqlim))), s.bravais, s.zero_shift, std::nullopt};
}

Lattice lattice_of(const record::BestRec& b) {
  return {b.cell, b.q, b.system, b.centring, b.zero_shift, std::nullopt};
}

// The reciprocal constants are computed from the conventional cell, so cell and q describe the
// same setting.
Lattice lattice_of(const Rated& r) {
  Lattice l{r.conventional, r.conventional.reciprocal(), std::string(cryst::name(r.system)), r.centring, r.zero_shift,
            std::nullopt};
  // For the other systems reduced stays empty and the JSON has null in its place.
  if (r.system == cryst::CrystalSystem::Monoclinic || r.system == cryst::CrystalSystem::Triclinic)
    l.reduced = r.reduced;
  return l;
}

// The fn group stays unset. For the best cell index_lines_of fills it in and replaces indexed and
// lines; a runner-up is not indexed again and keeps the search's own counts.
Figures figures_of(const Rated& r) {
  Figures g;
  g.m20 = r.m20;
  g.n20 = r.n20;
  // Lines left unindexed among the first ones: 20 lines with 18 indexed give 2.
  g.x20 = r.first20 - r.indexed20;
  g.m_all = r.m_all;
  g.indexed20 = r.indexed20;
  g.first20 = r.first20;
  g.indexed = r.indexed_all;
  g.lines = r.lines;
  return g;
}

// The second of the most probable solutions: the classic orders them by merit / (21 - lines indexed).
std::optional<RunnerUp> classic_runner_up(const ProblemRec& p) {
  // In that order a second solution can have the higher merit: 20 lines with merit 15 rank at 15 /
  // 1 = 15, 18 lines with merit 30 only at 30 / 3 = 10. The text below therefore gives both
  // numbers for both solutions.
  if (p.solutions.size() < 2) return std::nullopt;
  const LatticeRec& first = p.solutions[0];
  const LatticeRec& second = p.solutions[1];
  RunnerUp r;
  r.lattice = lattice_of(second, p.params.eqlim);
  r.figures.m20 = second.merit;
  // The single count of the record serves for the first 20 lines and for all lines.
  r.figures.indexed20 = r.figures.indexed = second.lines_indexed;
  r.figures.first20 = r.figures.lines = first20_of(p);
  char b[240];
  std::snprintf(b, sizeof b,
                "its rank among the most probable solutions: %d of the first 20 lines indexed with a figure of "
                "merit of %.1f, against %d with %.1f",
                second.lines_indexed, second.merit, first.lines_indexed, first.merit);
  r.why = b;
  return r;
}

// The classic's symmetric cell (SYMTST's), when the classic found one.
std::optional<Row> symmetry_row(const ProblemRec& p, double wavelength) {
  // The source is compared as text, here and in classic_answer, so the wording in the record must
  // stay exactly "high symmetry".
  if (!p.best || p.best->source != "high symmetry" || p.lines.empty()) return std::nullopt;
  Row r;
  r.lattice = lattice_of(*p.best);
  // The symmetry record's system name takes precedence over the one in the best record; cell and
  // centring stay those of the best record.
  if (p.symmetry) r.lattice.system = p.symmetry->system;
  r.calculated = calculated_of(r.lattice, q_limit(p), wavelength);
  return r;
}

State classic_state(const std::string& s) {
  try {
    return state_of(s);
  } catch (const Error&) {
    // a record the run left without a word was not finished
    return State::CutShort;
  }
}

// The state and reason are taken over from the record and not judged again from the figures. With
// neither a best cell nor a solution the lattice stays empty and the line table has no indices.
Answer classic_answer(const ProblemRec& p) {
  Answer a;
  a.problem = p.index;
  a.title = p.title;
  a.state = classic_state(p.state);
  a.reason = p.reason;
  a.wavelength = p.params.wavelength;
  if (p.best) {
    const auto& b = *p.best;
    // Any other source text counts as the all-lines cell.
    a.source = b.source == "high symmetry" ? Source::HighSymmetry : Source::AllLines;
    a.lattice = lattice_of(b);
    a.figures.m20 = b.merit;
    a.figures.n20 = b.n20;
    a.figures.x20 = b.x20;
    // a symmetric cell carries the figures of the solution it came from
    a.figures.indexed20 = a.source == Source::HighSymmetry && !p.solutions.empty() ? p.solutions[0].lines_indexed
                                                                                   : b.lines_indexed;
  } else if (!p.solutions.empty()) {
    // n20 and x20 are not set on this path, so they are null in the JSON.
    const auto& s = p.solutions.front();
    a.source = Source::FirstSolution;
    a.lattice = lattice_of(s, p.params.eqlim);
    a.figures.m20 = s.merit;
    a.figures.indexed20 = s.lines_indexed;
  }
  a.figures.first20 = first20_of(p);
  // Must follow the choice of source and lattice: the source decides whether a monoclinic cell is
  // fitted with all six constants.
  index_lines_of(p, p.params.tolg, a);
  if (a.lattice) a.runner_up = classic_runner_up(p);
  return a;
}

// The verdict's own words on why the runner-up loses: "...; it loses on WHY", a note on the best in
// brackets after it.
std::string why_it_loses(const std::string& verdict) {
  static constexpr std::string_view kLoses = "; it loses on ";
  // For "...; it loses on volume (a note)" the result is "volume". A verdict without the phrase
  // gives an empty string, so a change to its wording would silently empty the runner-up's reason.
  const auto at = verdict.find(kLoses);
  if (at == std::string::npos) return {};
  std::string why = verdict.substr(at + kLoses.size());
  if (const auto note = why.find(" ("); note != std::string::npos) why.erase(note);
  return why;
}

// Needs at least one merged cell, as front() on an empty list is undefined; make_answer checks
// this before calling.
Answer robust_answer(const ProblemRec& p, const robust::Problem& problem, const robust::Result& result) {
  const Rated& best = result.merged.front();
  Answer a;
  a.problem = p.index;
  a.title = p.title;
  a.robust = true;
  a.verdict = result.verdict;
  a.confidence = result.confidence;
  a.source = Source::Robust;
  a.lattice = lattice_of(best);
  a.wavelength = problem.observed.wavelength;
  a.figures = figures_of(best);
  // Comes after figures_of, whose indexed and lines it replaces with the counts of the table
  // shown, so that figures and table agree.
  index_lines_of(p, problem.observed.tolg, a);
  const int missed = best.first20 - best.indexed20;
  char b[300];
  // The state is decided on the whole merged list, while the numbers in the text are those of its
  // first cell.
  if (robust::weak(result.merged)) {
    a.state = State::Weak;
    std::snprintf(b, sizeof b,
                  "the robust search's best cell leaves %d of the first %d lines unindexed with M20 %.1f; a "
                  "convincing one leaves at most one unindexed with M20 of 20 or more",
                  missed, best.first20, best.m20);
  } else {
    a.state = State::Solved;
    std::snprintf(b, sizeof b, "the robust search's best cell indexes %d of the first %d lines with M20 %.1f",
                  best.indexed20, best.first20, best.m20);
  }
  a.reason = b;
  // Appended after the reason is set, so it follows either wording, weak or solved.
  if (best.lines < 20)
    a.reason += "; only " + std::to_string(best.lines) +
                " lines were measured, and fewer than 20 give a weaker answer: the classic search did not run and "
                "a sub- or superlattice explains few lines as well";
  if (result.merged.size() > 1) {
    const Rated& next = result.merged[1];
    a.runner_up = RunnerUp{lattice_of(next), figures_of(next), why_it_loses(result.verdict)};
  }
  // Uses the robust search's wavelength, so the symmetric cell's angles are comparable with those
  // of the answer's own table.
  a.higher_symmetry = symmetry_row(p, a.wavelength);
  return a;
}

// JSON has no notation for NaN or infinity, so such a value is written as 0. Otherwise the number
// is scaled, rounded and scaled back: 5.43088 to 3 places goes through 5430.88 and 5431 to 5.431.
double r(double x, int places) {
  if (!std::isfinite(x)) return 0.0;
  const double s = std::pow(10.0, places);
  return std::round(x * s) / s;
}

Json optional_json(const std::optional<int>& v) { return v ? Json(*v) : Json(nullptr); }

// The keys must match those lattice_from reads. The volume stands here and not in cell_json, so a
// reduced cell is written without one.
Json lattice_json(const Lattice& l) {
  return Json{{"cell", cell_json(l.cell)},
              {"volume", r(l.cell.volume, 3)},
              {"reciprocal", reciprocal_json(l.q)},
              {"system", l.system},
              {"centring", std::string(1, l.centring)},
              {"zero_shift", r(l.zero_shift, 4)},
              {"reduced_cell", l.reduced ? cell_json(*l.reduced) : Json(nullptr)}};
}

// fn decides for its group: fn_n, fn_delta_two_theta and fn_possible are written even when fn is
// null, but figures_from then ignores them.
Json figures_json(const Figures& g) {
  return Json{{"m20", r(g.m20, 2)},
              {"n20", optional_json(g.n20)},
              {"x20", optional_json(g.x20)},
              {"figure_all_lines", g.m_all ? Json(r(*g.m_all, 2)) : Json(nullptr)},
              {"lines_indexed_first20", g.indexed20},
              {"first20", g.first20},
              {"lines_indexed", g.indexed},
              {"lines", g.lines},
              {"fn", g.fn ? Json(r(*g.fn, 1)) : Json(nullptr)},
              {"fn_n", g.fn_n},
              {"fn_delta_two_theta", r(g.fn_delta, 5)},
              {"fn_possible", g.fn_possible}};
}

// The known flag is not written; null takes its place, and any object is read back as known.
Json uncertainty_json(const std::optional<cryst::CellUncertainty>& u) {
  if (!u) return nullptr;
  return Json{{"a", r(u->a, 6)},         {"b", r(u->b, 6)},          {"c", r(u->c, 6)},
              {"alpha", r(u->alpha, 5)}, {"beta", r(u->beta, 5)},    {"gamma", r(u->gamma, 5)},
              {"volume", r(u->volume, 4)}, {"zero_shift", r(u->zero_shift, 5)}, {"lines", u->lines}};
}

std::optional<cryst::CellUncertainty> uncertainty_from(const Json& j) {
  if (j.is_null()) return std::nullopt;
  cryst::CellUncertainty u;
  u.known = true;
  u.a = j.at("a").get<double>();
  u.b = j.at("b").get<double>();
  u.c = j.at("c").get<double>();
  u.alpha = j.at("alpha").get<double>();
  u.beta = j.at("beta").get<double>();
  u.gamma = j.at("gamma").get<double>();
  u.volume = j.at("volume").get<double>();
  u.zero_shift = j.at("zero_shift").get<double>();
  u.lines = j.at("lines").get<int>();
  return u;
}

Json calculated_json(const std::vector<CalcLine>& calc) {
  Json a = Json::array();
  for (const auto& c : calc) a.push_back(Json{{"h", c.h}, {"k", c.k}, {"l", c.l}, {"two_theta", r(c.two_theta, 4)}});
  return a;
}

Lattice lattice_from(const Json& j) {
  Lattice l;
  const Json& c = j.at("cell");
  l.cell = cryst::UnitCell(c.at("a").get<double>(), c.at("b").get<double>(), c.at("c").get<double>(),
                           c.at("alpha").get<double>(), c.at("beta").get<double>(), c.at("gamma").get<double>());
  // the volume as the JSON states it, so that every writer prints the same digits
  l.cell.volume = j.at("volume").get<double>();
  // Validity follows the stated volume, replacing what the constructor had set.
  l.cell.valid = l.cell.volume > 0;
  // Read as written instead of being recomputed from the cell, whose rounded lengths and angles
  // would give slightly different constants.
  const Json& q = j.at("reciprocal");
  l.q = {q.at("A").get<double>(), q.at("B").get<double>(), q.at("C").get<double>(),
         q.at("D").get<double>(), q.at("E").get<double>(), q.at("F").get<double>()};
  l.system = j.at("system").get<std::string>();
  const std::string cen = j.at("centring").get<std::string>();
  // An empty centring falls back to primitive; of a longer text only the first letter counts.
  l.centring = cen.empty() ? 'P' : cen[0];
  l.zero_shift = j.at("zero_shift").get<double>();
  // An absent key and a null both leave reduced empty. The reduced cell has no stated volume, so
  // it keeps what the constructor gives it.
  if (j.contains("reduced_cell") && j.at("reduced_cell").is_object()) {
    const Json& d = j.at("reduced_cell");
    l.reduced = cryst::UnitCell(d.at("a").get<double>(), d.at("b").get<double>(), d.at("c").get<double>(),
                                d.at("alpha").get<double>(), d.at("beta").get<double>(), d.at("gamma").get<double>());
  }
  return l;
}

std::optional<int> optional_int(const Json& j) {
  return j.is_null() ? std::nullopt : std::optional<int>(j.get<int>());
}

Figures figures_from(const Json& j) {
  Figures g;
  g.m20 = j.at("m20").get<double>();
  g.n20 = optional_int(j.at("n20"));
  g.x20 = optional_int(j.at("x20"));
  if (!j.at("figure_all_lines").is_null()) g.m_all = j.at("figure_all_lines").get<double>();
  g.indexed20 = j.at("lines_indexed_first20").get<int>();
  g.first20 = j.at("first20").get<int>();
  g.indexed = j.at("lines_indexed").get<int>();
  g.lines = j.at("lines").get<int>();
  // Figures without an fn key still load, with the whole group left at its defaults.
  if (j.contains("fn") && !j.at("fn").is_null()) {
    g.fn = j.at("fn").get<double>();
    g.fn_n = j.at("fn_n").get<int>();
    g.fn_delta = j.at("fn_delta_two_theta").get<double>();
    g.fn_possible = j.at("fn_possible").get<int>();
  }
  return g;
}

// The JSON keeps a calculated line's indices and angle; its Q is not carried.
std::vector<CalcLine> calculated_from(const Json& j) {
  std::vector<CalcLine> out;
  for (const auto& c : j)
    out.push_back({c.at("h").get<int>(), c.at("k").get<int>(), c.at("l").get<int>(), 0.0,
                   c.at("two_theta").get<double>()});
  return out;
}

}  // namespace

// No range check: the value must be one of the enum's, or the read runs outside the table.
std::string_view word(State s) { return kStateWords[static_cast<int>(s)]; }

State state_of(std::string_view w) {
  // The match is exact, including case. An unknown word throws; classic_state turns that into
  // CutShort, while from_json lets it reach its caller.
  for (std::size_t i = 0; i < std::size(kStateWords); ++i)
    if (w == kStateWords[i]) return static_cast<State>(i);
  throw Error("'" + std::string(w) + "' is no state of a problem");
}

std::string_view word(Source s) { return kSourceWords[static_cast<int>(s)]; }

Source source_of(std::string_view w) {
  for (std::size_t i = 0; i < std::size(kSourceWords); ++i)
    if (w == kSourceWords[i]) return static_cast<Source>(i);
  throw Error("'" + std::string(w) + "' is no source of an answer");
}

// Both pointers may be null, and one without the other counts as no robust search. A robust result
// with no merged cell falls through to the classic answer.
Answer make_answer(const ProblemRec& rec, const robust::Problem* problem, const robust::Result* result) {
  if (problem && result && !result->merged.empty()) return robust_answer(rec, *problem, *result);
  Answer a = classic_answer(rec);
  if (!problem || !result) return a;
  // the robust search found nothing: the classic's cell stands where it has one
  a.robust = true;
  a.verdict = result->verdict;
  // With no cell from either search the state becomes NoLattice, even if the record said skipped
  // or cut short. With a classic cell its state and reason stay and only the verdict is added.
  if (!a.lattice) {
    a.state = State::NoLattice;
    a.reason = result->verdict;
  }
  return a;
}

// Lengths keep 5 decimals and angles 4. This is also the rounding a cell has after a round trip
// through from_json.
Json cell_json(const UnitCell& d) {
  return Json{{"a", r(d.a, 5)},         {"b", r(d.b, 5)},       {"c", r(d.c, 5)},
              {"alpha", r(d.alpha, 4)}, {"beta", r(d.beta, 4)}, {"gamma", r(d.gamma, 4)}};
}

// A to F are entries 0 to 5 in order, and lattice_from rebuilds the array in the same order.
Json reciprocal_json(const Reciprocal& q) {
  return Json{{"A", r(q[0], 3)}, {"B", r(q[1], 3)}, {"C", r(q[2], 3)},
              {"D", r(q[3], 3)}, {"E", r(q[4], 3)}, {"F", r(q[5], 3)}};
}

Json lines_json(const std::vector<Line>& lines) {
  Json out = Json::array();
  for (const auto& l : lines) {
    Json e{{"n", l.n}, {"two_theta_obs", r(l.two_theta_obs, 4)}, {"indexed", l.indexed}};
    // An unindexed line has no h, k, l or two_theta_calc keys at all, so a reader must test
    // indexed first, as from_json does.
    if (l.indexed) {
      e["h"] = l.h;
      e["k"] = l.k;
      e["l"] = l.l;
      e["two_theta_calc"] = r(l.two_theta_calc, 4);
    }
    out.push_back(e);
  }
  return out;
}

Json to_json(const Answer& a) {
  const Json lines = lines_json(a.lines);
  // Parts that may be missing are written as null instead of being left out, because from_json
  // asks for runner_up and higher_symmetry by name before testing them.
  Json runner = nullptr;
  if (a.runner_up)
    runner = Json{{"lattice", lattice_json(a.runner_up->lattice)},
                  {"figures", figures_json(a.runner_up->figures)},
                  {"why", a.runner_up->why}};
  Json sym = nullptr;
  if (a.higher_symmetry)
    sym = Json{{"lattice", lattice_json(a.higher_symmetry->lattice)},
               {"calculated_lines", calculated_json(a.higher_symmetry->calculated)}};
  return Json{{"problem", a.problem},
              {"title", a.title},
              {"state", word(a.state)},
              {"reason", a.reason},
              {"source", word(a.source)},
              {"lattice", a.lattice ? lattice_json(*a.lattice) : Json(nullptr)},
              {"uncertainties", uncertainty_json(a.uncertainty)},
              {"figures", figures_json(a.figures)},
              {"confidence", a.confidence},
              {"robust", a.robust},
              {"verdict", a.verdict},
              {"runner_up", runner},
              {"higher_symmetry", sym},
              {"wavelength", r(a.wavelength, 5)},
              {"tolerance", r(a.tolerance, 4)},
              {"observed_lines", lines},
              {"calculated_lines", calculated_json(a.calculated)}};
}

// Keys read directly with at() are required. Only uncertainties, fn and reduced_cell are tested
// with contains first, so JSON without them still loads.
Answer from_json(const Json& j) {
  Answer a;
  a.problem = j.at("problem").get<int>();
  a.title = j.at("title").get<std::string>();
  a.state = state_of(j.at("state").get<std::string>());
  a.source = source_of(j.at("source").get<std::string>());
  a.reason = j.at("reason").get<std::string>();
  if (!j.at("lattice").is_null()) a.lattice = lattice_from(j.at("lattice"));
  a.figures = figures_from(j.at("figures"));
  if (j.contains("uncertainties")) a.uncertainty = uncertainty_from(j.at("uncertainties"));
  a.confidence = j.at("confidence").get<std::string>();
  a.robust = j.at("robust").get<bool>();
  a.verdict = j.at("verdict").get<std::string>();
  if (const Json& ru = j.at("runner_up"); !ru.is_null())
    a.runner_up = RunnerUp{lattice_from(ru.at("lattice")), figures_from(ru.at("figures")), ru.at("why").get<std::string>()};
  if (const Json& hs = j.at("higher_symmetry"); !hs.is_null())
    a.higher_symmetry = Row{lattice_from(hs.at("lattice")), calculated_from(hs.at("calculated_lines"))};
  a.wavelength = j.at("wavelength").get<double>();
  a.tolerance = j.at("tolerance").get<double>();
  for (const auto& l : j.at("observed_lines")) {
    Line e;
    e.n = l.at("n").get<int>();
    e.two_theta_obs = l.at("two_theta_obs").get<double>();
    e.indexed = l.at("indexed").get<bool>();
    if (e.indexed) {
      e.h = l.at("h").get<int>();
      e.k = l.at("k").get<int>();
      e.l = l.at("l").get<int>();
      e.two_theta_calc = l.at("two_theta_calc").get<double>();
    }
    a.lines.push_back(e);
  }
  // These lines come back with Q set to 0, so use their angles and not their Q after loading.
  a.calculated = calculated_from(j.at("calculated_lines"));
  return a;
}

}  // namespace qir::answer
