// The robust search's cascade: the plain run's lattices, then variants run as the classic search in
// threads side by side, the dichotomy engine where asked; every lattice rated, merged and reported.
#include "qir/robust/search.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

#include "engines/dicho/dicho.h"
#include "qir/cryst/error.h"
#include "qir/cryst/lines.h"
#include "qir/robust/variants.h"

namespace qir::robust {
namespace {

// Leading lattices whose more symmetric supercells are looked for.
constexpr std::size_t kLeads = 2;
// The slack on the key a lead would have indexing every line, for its supercells to be worth a try.
constexpr double kReach = 2.0;

// The standard error of two-theta handed to the dichotomy, degrees. The problem's own tolerance is a
// window of about two standard errors each way, and that is the most taken; where the best lattice so
// far indexes most lines, their scatter about it (the zero shift left in, for the dichotomy searches
// none) tells how good the lines are, down to a tenth of it: a window as narrow as the lines allow
// keeps the dichotomy from boxes that no cell of the lines would fill.
constexpr double kSigmaFloor = 0.1;       // of the tolerance's standard error
constexpr double kSigmaIndexed = 0.75;    // of the lines, at least, indexed by the best lattice
constexpr std::size_t kSigmaMinLines = 8;

double dichotomy_sigma_2theta(const Problem& p, const std::vector<Rated>& merged) {
  const double most = p.classic_tolg / 2;
  const Observed& o = p.observed;
  if (merged.empty() || o.q.empty()) return most;
  const auto calc = cryst::calculated_lines(merged.front().primitive, cryst::Centring::P, o.q.back() * 1.05 + 1.0,
                                            o.wavelength, 0.0);
  const std::size_t need = std::max(kSigmaMinLines, static_cast<std::size_t>(std::ceil(kSigmaIndexed * o.q.size())));
  const auto scatter = cryst::line_scatter(o.two_theta, calc, p.classic_tolg, need);
  if (!scatter || !std::isfinite(*scatter)) return most;
  return std::clamp(*scatter, kSigmaFloor * most, most);
}

// The dichotomy search on the problem's lines: d-spacings with the uncertainty of two-theta above,
// intensities from the codes where the deck has them.
dicho::Result run_dichotomy(const Problem& p, const std::vector<Rated>& merged, double budget,
                            const std::string& worker) {
  const Observed& o = p.observed;
  std::vector<dicho::Line> lines;
  const double sigma_2theta = dichotomy_sigma_2theta(p, merged);
  for (std::size_t i = 0; i < o.q.size(); ++i) {
    const double d = 100.0 / std::sqrt(o.q[i]);
    const double th = o.two_theta[i] * M_PI / 360;
    // d = lambda / (2 sin theta): |dd| = d cot(theta) dtheta, dtheta half the error in two-theta
    const double sigma = d / std::tan(th) * (sigma_2theta / 2) * M_PI / 180;
    double intensity = 1;
    if (i < p.codes.size()) {
      const std::string& code = p.codes[i];
      intensity = code == "VS" ? 100 : code == "S" ? 60 : code == "M" ? 30 : code == "W" ? 10 : code == "VW" ? 5 : 1;
    }
    lines.push_back({d, sigma, intensity});
  }
  dicho::Settings st;
  st.wavelength = o.wavelength;
  st.budget_seconds = budget;
  // cells beyond the volume window only where the zone search left the answer weak: a strong answer
  // asked to be checked by the second engine needs no larger cells
  st.wide_pass = merged.empty() || weak(merged);
  // on fewer than 20 lines the volume the lines suggest is the least sure
  st.wide_high = o.q.size() < kFullPattern;
  st.worker = worker;
  return dicho::search(lines, st);
}

// The centrings of a primitive conventional cell of the system whose lattices are sublattices of its own.
std::string centrings_of(cryst::CrystalSystem s) {
  using cryst::CrystalSystem;
  switch (s) {
    case CrystalSystem::Cubic: return "IF";
    case CrystalSystem::Tetragonal: return "I";
    case CrystalSystem::Orthorhombic: return "CABIF";
    case CrystalSystem::Monoclinic: return "C";
    default: return "";
  }
}

// A lattice rated apart from the candidates: merged into the one already rated, the better rating kept.
void keep_better(Rated& r, std::vector<Rated>& into) {
  for (auto& old : into) {
    if (!same_lattice(old.reduced, r.reduced)) continue;
    if (r.key > old.key) {
      auto f = old.found_by;
      f.insert(f.end(), r.found_by.begin(), r.found_by.end());
      old = std::move(r);
      old.found_by = std::move(f);
    }
    return;
  }
  into.push_back(std::move(r));
}

// The lattices already rated, by their reduced cell before refinement, with their place in `into`.
struct Seen {
  std::vector<std::pair<UnitCell, std::size_t>> cells;
  std::vector<UnitCell> refused;  // derived lattices rated and not kept: not rated again as derived ones
};

// `again`: a lattice already rated is rated from the new start too; otherwise (a lattice derived from a
// rated one, whose start is no measurement of its own) only the search that found it is added.
// `keep`: whether a new lattice's rating is kept.
void rate_all(Rating& rating, const Observed& o, const std::vector<Candidate>& cs, std::vector<Rated>& into,
              Seen& seen, bool again = true, const std::function<bool(const Rated&)>& keep = {}) {
  for (const auto& c : cs) {
    UnitCell red;
    if (!reduced_input(c, red)) continue;
    bool known = false;
    // the same lattice again: rated from its new start too (the refinement may settle better), the
    // better rating kept
    std::size_t at_known = 0;
    for (const auto& [cell, at] : seen.cells) {
      if (!same_lattice(cell, red)) continue;
      known = true;
      at_known = at;
      break;
    }
    if (known) {
      // found by this search too, whatever its rating from this start
      auto& f = into[at_known].found_by;
      if (std::find(f.begin(), f.end(), c.found_by) == f.end()) f.push_back(c.found_by);
      if (!again) continue;
    } else if (!again && std::any_of(seen.refused.begin(), seen.refused.end(),
                                     [&](const UnitCell& x) { return same_lattice(x, red); })) {
      continue;
    }
    Rated r;
    // the same lattice again is rated in symmetry again only from a start that settles better on six
    // constants
    if (!rating.rate(o, c, r, known ? into[at_known].six_key : -1.0)) continue;
    if (known) {
      Rated& old = into[at_known];
      if (r.key > old.key) {
        r.found_by = std::move(old.found_by);
        old = std::move(r);
      }
      continue;
    }
    if (keep && !keep(r)) {
      if (!again) seen.refused.push_back(red);
      continue;
    }
    seen.cells.push_back({red, into.size()});
    into.push_back(std::move(r));
  }
}

// The page of the robust search in the report: carriage control in column 1, CR LF records.
std::string page_of(const std::string& title, const std::vector<Rated>& m, const std::vector<std::string>& variants,
                    const std::optional<DichotomyRun>& dicho) {
  std::string out;
  const auto rec = [&](const std::string& s) { out += s + "\r\n"; };
  // a long text on records of at most 131 columns, broken at blanks, continued ten columns in
  const auto wrapped = [&](std::string v) {
    while (v.size() > 131) {
      std::size_t cut = v.rfind(' ', 131);
      if (cut == std::string::npos || cut < 20) cut = 131;
      rec(v.substr(0, cut));
      v = "          " + v.substr(cut + 1);
    }
    rec(v);
  };
  rec("1                    " + title);
  rec(" " + std::string(120, '-'));
  rec("0ROBUST SEARCH: THE CLASSIC SEARCH RUN ON " + std::to_string(variants.size()) +
      " VARIANTS OF THE PROBLEM, EVERY LATTICE RATED AGAIN ON ALL LINES WITH ITS ZERO SHIFT REFINED");
  std::string line = " VARIANTS:";
  for (const auto& v : variants) {
    if (line.size() + v.size() + 3 > 130) {
      rec(line);
      line = "          ";
    }
    line += " " + v + ";";
  }
  rec(line);
  if (dicho && !dicho->ran) {
    std::string why = dicho->note;
    if (!why.empty()) why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
    wrapped(" " + why);
  } else if (dicho) {
    char b[200];
    std::snprintf(b, sizeof b, " THE DICHOTOMY SEARCH GAVE %d CELLS IN %.2f S%s", dicho->cells,
                  std::round(dicho->seconds * 1000) / 1000,
                  dicho->budget_cut ? ", CUT SHORT BY ITS TIME BUDGET (--budget)" : "");
    rec(b);
  }
  rec("0  NR SYSTEM      C        A         B         C      ALPHA     BETA    GAMMA     VOLUME    M20  M(ALL)  "
      "INDEXED  ZEROSHIFT  RUNS");
  for (std::size_t i = 0; i < m.size() && i < 12; ++i) {
    const Rated& r = m[i];
    char row[300];
    std::snprintf(row, sizeof row, " %4zu %-12s %c %9.4f %9.4f %9.4f %8.3f %8.3f %8.3f %10.2f %6.1f %7.1f  %3d/%-3d  %9.4f  %4zu",
                  i + 1, std::string(cryst::name(r.system)).c_str(), r.centring, r.conventional.a, r.conventional.b, r.conventional.c,
                  r.conventional.alpha, r.conventional.beta, r.conventional.gamma, r.conventional.volume, r.m20,
                  r.m_all, r.indexed_all, r.lines, r.zero_shift, r.found_by.size());
    rec(row);
  }
  wrapped("0VERDICT: " + verdict(m) + ".");
  return out;
}
}  // namespace

Plan plan_without(std::string_view parts) {
  Plan p;
  std::size_t at = 0;
  while (at <= parts.size()) {
    const std::size_t e = std::min(parts.find(',', at), parts.size());
    const std::string_view w = parts.substr(at, e - at);
    at = e + 1;
    if (w.empty()) continue;
    bool* part = w == "larger"       ? &p.larger
                 : w == "suggested"  ? &p.suggested
                 : w == "second"     ? &p.second
                 : w == "grid"       ? &p.grid
                 : w == "drop"       ? &p.drop
                 : w == "supercells" ? &p.supercells
                 : w == "parsimony"  ? &p.parsimony
                 : w == "dichotomy"  ? &p.dichotomy
                 : w == "symmetry"   ? &p.in_symmetry
                 : w == "subcells"   ? &p.subcells
                                     : nullptr;
    if (!part)
      throw cryst::Error("'" + std::string(w) +
                         "' is no part of the robust search; the parts are larger, suggested, second, grid, drop, "
                         "supercells, parsimony, dichotomy, symmetry and subcells");
    *part = false;
  }
  return p;
}

Result search(const Problem& p, const Settings& s) {
  const Observed& o = p.observed;
  const Plan& plan = s.plan;
  const auto tell = [&](Stage st) {
    if (s.on_stage) s.on_stage(st);
  };
  tell(Stage::Variants);
  Result res;
  Rating rating(plan.parsimony, plan.in_symmetry);
  std::vector<Rated> rated;
  Seen seen;
  rate_all(rating, o, p.classic, rated, seen);
  res.variants.push_back("plain");
  const auto run_stage = [&](const std::vector<Variant>& vs) {
    auto runs = run_variants(vs, s.threads);
    for (std::size_t i = 0; i < vs.size(); ++i) {
      res.variants.push_back(vs[i].name);
      for (const auto& vp : runs.problems[i]) rate_all(rating, o, candidates_of(vp, vs[i].name), rated, seen);
    }
    for (auto& f : runs.faults) res.faults.push_back(std::move(f));
  };
  run_stage(first_stage(p, plan));
  auto merged = merge(rated);
  if (plan.second && weak(merged)) {
    run_stage(second_stage(p, plan));
    merged = merge(rated);
  }
  // The second engine where the zone search leaves the answer weak or short of high confidence (another
  // lattice nearly as good: a wrong answer with a fair figure), or everywhere when asked: its cells enter
  // the same merge, rated by the same figure.
  if (plan.dichotomy && dicho::available() && (s.all_engines || weak(merged) || confidence(merged) != "high")) {
    tell(Stage::Dichotomy);
    const auto t0 = std::chrono::steady_clock::now();
    const auto d = run_dichotomy(p, merged, s.budget_seconds, s.dicho_worker);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (const auto& c : d.cells) {
      const UnitCell cell(c.a, c.b, c.c, c.alpha, c.beta, c.gamma);
      rate_all(rating, o, {{cell.reciprocal(), c.centring, 0.0, "dichotomy"}}, rated, seen);
    }
    res.variants.push_back("dichotomy");
    merged = merge(rated);
    res.dichotomy = DichotomyRun{static_cast<int>(d.cells.size()), d.budget_cut, secs,
                                 d.error.empty() ? d.note : d.error, d.error.empty()};
  }
  tell(Stage::Merge);
  // the more symmetric supercells of the leading lattices
  const std::size_t lead = plan.supercells ? std::min<std::size_t>(kLeads, merged.size()) : 0;
  for (std::size_t i = 0; i < lead; ++i) rate_all(rating, o, rating.symmetric_supercells(merged[i]), rated, seen);
  if (lead > 0) merged = merge(rated);
  // the smaller lattices the leads may hide, and larger ones of a lead that leaves lines unindexed
  const std::size_t leads = plan.subcells ? std::min<std::size_t>(kLeads, merged.size()) : 0;
  for (std::size_t i = 0; i < leads; ++i) {
    const Rated lead_i = merged[i];
    // A subcell of less symmetry than its lead is another answer, not the lead's hidden lattice: in a
    // symmetric metric most of a lattice's sublattices index its lines as they stand, and refined with
    // their further constants fit them closer by their freedom. Kept only where it ranks above the lead.
    rate_all(rating, o, rating.subcells(o, lead_i), rated, seen, false,
             [&](const Rated& sub) { return sub.free <= lead_i.free || sub.key > lead_i.key; });
    // a supercell's further lines can place the lines its lead leaves, not raise the lead's figure: the
    // supercells of a lead that would stay far below the best even indexing every line are not tried
    if (i == 0 || kReach * lead_i.key * static_cast<double>(1 + lead_i.unindexed.size()) >= merged.front().key)
      rate_all(rating, o, rating.supercells_for_lines(o, lead_i), rated, seen, false);
    for (char c : lead_i.centring == 'P' ? centrings_of(lead_i.system) : std::string()) {
      Rated r;
      if (rating.rate_centred(o, lead_i, c, r)) keep_better(r, rated);
    }
  }
  if (leads > 0) merged = merge(rated);
  // the reported cells refined in their own symmetry
  if (merged.size() > 20) merged.resize(20);
  if (!s.plan.in_symmetry) for (auto& m : merged) refine_in_symmetry(o, m);
  res.confidence = merged.empty() ? "none" : confidence(merged);
  res.verdict = verdict(merged);
  res.merged = std::move(merged);
  return res;
}

std::string report_page(const std::string& title, const Result& r) {
  return page_of(title, r.merged, r.variants, r.dichotomy);
}

}  // namespace qir::robust
