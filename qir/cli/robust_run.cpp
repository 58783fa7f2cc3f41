// The robust search's cascade: variant decks run as the classic search in threads side by side, each
// with a workspace and units of its own (so that it runs exactly as alone); their lattices rated, merged
// and reported.
#include "qir/cli/robust_run.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "layout/units.h"
#include "engines/dicho/dicho.h"
#include "qir/cli/record.h"
#include "qir/cli/robust.h"
#include "qir/core/workspace.h"
#include "qir/core/observer.h"
#include "qir/run/run.h"

namespace qir::cli::robust {
namespace {

namespace fs = std::filesystem;

// Leading lattices whose more symmetric supercells are looked for.
constexpr std::size_t kLeads = 2;


// The classic search on each variant deck, in threads side by side, each with its own workspace and
// units; the problems it recorded, per variant.
std::vector<Json> run_variants(const std::vector<Variant>& vs, int jobs, const fs::path& work) {
  // Sized before the threads start and not grown afterwards: a worker writes to the element of the
  // index it took and to no other, so the results need no lock and keep the order of `vs`.
  std::vector<Json> out(vs.size(), Json::array());
  std::atomic<std::size_t> next{0};
  const auto worker = [&] {
    // The atomic increment gives each index to one worker. Every worker stops on the first index
    // past the end, so `next` finishes above the size by the number of threads.
    for (std::size_t i = next++; i < vs.size(); i = next++) {
      const std::string base = (work / ("variant" + std::to_string(i))).string();
      // The temporary stream is destroyed at the end of this statement, which flushes and closes
      // the deck before run_deck opens it by name.
      std::ofstream(base + ".dat", std::ios::binary) << vs[i].deck;
      ws = {};
      // One thread may take several variants in turn, so the state is put back before each deck
      // and not once per thread; otherwise a deck would start from what the one before it left.
      layout::reset_units();
      std::string screen;
      layout::capture_screen(&screen);
      Recorder rec;
      core::set_observer(&rec);
      layout::run([&] { run::run_deck(run::DeckFiles{base + ".dat", base + ".lst", base + ".doc", false}); });
      // Detached while `rec` still exists: it is a local of this pass, and the observer must not
      // outlive it.
      core::set_observer(nullptr);
      layout::reset_units();
      // A deck may record several problems, so each variant has an array of them, empty when
      // nothing was recorded.
      for (const auto& p : rec.finish()) out[i].push_back(problem_json(p));
    }
  };
  // At least one thread even for a job count of zero or below, and no more than there are
  // variants: 8 jobs for 3 variants start 3 threads, and an empty list starts none.
  const std::size_t n = std::min<std::size_t>(std::max(1, jobs), vs.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < n; ++t) threads.emplace_back(worker);
  // The workers hold references to `out`, `next` and the arguments, so all must end before this
  // function returns.
  for (auto& t : threads) t.join();
  return out;
}

// The dichotomy search on the problem's lines: d-spacings with the uncertainty of the tolerance on
// two-theta, intensities from the codes where the deck has them.
dicho::Result run_dichotomy(const Json& p, const Observed& o, double budget) {
  std::vector<dicho::Line> lines;
  const auto& pl = p["lines"];
  // The problem's own tolerance on two-theta is a window of about two standard errors each way.
  const double sigma_2theta = p["parameters"]["tolg"].get<double>() / 2;
  for (std::size_t i = 0; i < o.q.size(); ++i) {
    // The q values are 10000/d², so q = 400 gives d = 5.
    const double d = 100.0 / std::sqrt(o.q[i]);
    // Half of two-theta, in radians: 30 degrees becomes 0.2618. With d = 5 and a tolerance of
    // 0.06, the standard error of two-theta is 0.03 and sigma below comes to about 0.0049.
    const double th = o.two_theta[i] * M_PI / 360;
    // d = lambda / (2 sin theta): |dd| = d cot(theta) dtheta, dtheta half the error in two-theta
    const double sigma = d / std::tan(th) * (sigma_2theta / 2) * M_PI / 180;
    // Stays 1 for an observed line beyond the end of the problem's line list; a code outside the
    // five known ones gives 1 as well.
    double intensity = 1;
    if (i < pl.size()) {
      const std::string code = pl[i]["code"].get<std::string>();
      intensity = code == "VS" ? 100 : code == "S" ? 60 : code == "M" ? 30 : code == "W" ? 10 : code == "VW" ? 5 : 1;
    }
    lines.push_back({d, sigma, intensity});
  }
  dicho::Settings st;
  st.wavelength = o.wavelength;
  st.budget_seconds = budget;
  return dicho::search(lines, st);
}

// The lattices already rated, by their reduced cell before refinement, with their place in `into`.
struct Seen {
  // The second member is an index into the vector of ratings, so that vector may grow at its end
  // but must not be sorted or have entries removed while this is in use.
  std::vector<std::pair<Direct, std::size_t>> cells;
};

// Adds each candidate to `into` as a new entry, or folds it into the entry of the same lattice.
// `into` and `seen` belong together and must be passed as the same pair for all candidates of one
// problem.
void rate_all(const Observed& o, const std::vector<Candidate>& cs, std::vector<Rated>& into, Seen& seen) {
  for (const auto& c : cs) {
    Direct red;
    // A candidate whose cell cannot be reduced is dropped, as there is nothing to compare it by.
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
    Rated r;
    // A lattice that fails here is not put in `seen`, so a later candidate for it, from another
    // start, is still tried as new.
    if (!rate(o, c, r)) continue;
    if (known) {
      // The reference stays valid because nothing is appended to `into` in this branch.
      Rated& old = into[at_known];
      // The list of finders is copied first since the better rating, moved in whole, would replace
      // it with its single finder. Writing it back keeps every run's name, once each, whichever
      // rating wins.
      std::vector<std::string> f = old.found_by;
      if (std::find(f.begin(), f.end(), c.found_by) == f.end()) f.push_back(c.found_by);
      // On equal keys the earlier rating stays, so the order in which candidates arrive decides a
      // tie.
      if (r.key > old.key) old = std::move(r);
      old.found_by = f;
      continue;
    }
    // The size is read before the append, so it is the index the new entry is about to take.
    seen.cells.push_back({red, into.size()});
    into.push_back(std::move(r));
  }
}

// `fmt` must hold one conversion for a double; a result longer than 63 characters is cut, not
// written past the buffer.
std::string f(const char* fmt, double x) {
  char b[64];
  std::snprintf(b, sizeof b, fmt, x);
  return b;
}


Json rated_json(const Rated& r) {
  Json found = Json::array();
  for (const auto& s : r.found_by) found.push_back(s);
  return Json{{"cell", cell_json(r.conventional)},
              {"system", r.system},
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
  // Taken from the conventional cell and not from the primitive one, so that the h, k, l listed
  // below refer to the cell that is reported.
  const Reciprocal q = reciprocal_of(r.conventional);
  // The limit lies a little beyond the last observed line: a last q of 400 gives 421. `o.q` must
  // not be empty, which the minimum of 20 lines in search() ensures.
  const auto calc = calculated_lines(q, centring_of_letter(r.centring), o.q.back() * 1.05 + 1.0, o.wavelength,
                                     r.zero_shift, 20000, true);
  const auto ix = index_lines(o.two_theta, calc, o.tolg);
  Json obs = Json::array();
  // Counted again on the cell as reported, not copied from the rating's `indexed_all`.
  int indexed = 0;
  for (std::size_t i = 0; i < ix.size(); ++i) {
    Json e{{"n", static_cast<int>(i) + 1}, {"two_theta_obs", rr(o.two_theta[i], 4)}, {"indexed", ix[i].indexed}};
    // An unindexed line has no h, k, l or calculated angle in its entry, so a reader must test
    // "indexed" first.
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
              {"system", r.system},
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

// `m` must hold at least one entry, best first; both callers test for an empty list beforehand.
std::string confidence(const std::vector<Rated>& m) {
  const Rated& b = m.front();
  // The best stands clear when it is alone or the next key is under half of its own: against 40, a
  // key of 19 is clear and 20 is not.
  const bool clear = m.size() < 2 || m[1].key < 0.5 * b.key;
  // With M20 of 25 and 19 of the first 20 lines indexed the answer is high if clear; with a close
  // rival the same figures fall through to medium.
  if (b.first20 - b.indexed20 <= 1 && b.m20 >= 20 && clear) return "high";
  if (b.first20 - b.indexed20 <= 2 && b.m20 >= 10) return "medium";
  return "low";
}

std::string verdict(const std::vector<Rated>& m) {
  if (m.empty()) return "no lattice found by any variant explains the lines";
  const Rated& b = m.front();
  std::string v = "the cell is " + b.system + " " + std::string(1, b.centring) + ", a=" + f("%.4f", b.conventional.a) +
                  " b=" + f("%.4f", b.conventional.b) + " c=" + f("%.4f", b.conventional.c) + " alpha=" +
                  f("%.3f", b.conventional.alpha) + " beta=" + f("%.3f", b.conventional.beta) + " gamma=" +
                  f("%.3f", b.conventional.gamma) + ", volume " + f("%.2f", b.conventional.volume) + "; it indexes " +
                  std::to_string(b.indexed_all) + " of the " + std::to_string(b.lines) + " lines (M20 " +
                  f("%.1f", b.m20) + "), found by " + std::to_string(b.found_by.size()) + " run(s); confidence " +
                  confidence(m);
  if (m.size() > 1) {
    const Rated& c = m[1];
    // The reasons are tried in order and the first that holds is given, so lower symmetry is named
    // when the line count, the overall figure and the notes have not settled it.
    v += ". Next: " + c.system + " " + std::string(1, c.centring) + " of volume " + f("%.2f", c.conventional.volume) +
         ", which indexes " + std::to_string(c.indexed_all) + " lines with M20 " + f("%.1f", c.m20) + "; it loses on " +
         (c.indexed_all < b.indexed_all ? std::string("the lines it leaves unindexed")
          : c.m_all < b.m_all           ? std::string("its figure of merit on all lines")
          : !c.note.empty() || !b.note.empty()
              ? std::string("the rule for cells of the same pattern")
              : std::string("its lower symmetry: more free constants for the same lines"));
  }
  if (!b.note.empty()) v += " (" + b.note + ")";
  return v;
}

// The page of the robust search in the report: carriage control in column 1, CR LF records.
void append_page(const std::string& report, const Json& p, const std::vector<Rated>& m,
                 const std::vector<std::string>& variants, const Json& dicho) {
  // Appended, so the pages already in the report stay; binary mode keeps the CR LF pairs as
  // written.
  std::ofstream out(report, std::ios::binary | std::ios::app);
  if (!out) return;
  const auto rec = [&](const std::string& s) { out << s << "\r\n"; };
  // Column 1 is the carriage control: "1" starts a new page, "0" leaves a blank line before the
  // record, and a blank moves to the next line.
  rec("1                    " + p["title"].get<std::string>());
  rec(" " + std::string(120, '-'));
  rec("0ROBUST SEARCH: THE CLASSIC SEARCH RUN ON " + std::to_string(variants.size()) +
      " VARIANTS OF THE PROBLEM, EVERY LATTICE RATED AGAIN ON ALL LINES WITH ITS ZERO SHIFT REFINED");
  std::string line = " VARIANTS:";
  for (const auto& v : variants) {
    // The 3 allows for the blank and the semicolon, with one column spare. A name too long for any
    // line is still written whole, on a line of its own.
    if (line.size() + v.size() + 3 > 130) {
      rec(line);
      line = "          ";
    }
    line += " " + v + ";";
  }
  rec(line);
  // Null when the second engine did not run, and then the page has no line about it.
  if (dicho.is_object()) {
    char b[200];
    std::snprintf(b, sizeof b, " THE DICHOTOMY SEARCH GAVE %d CELLS IN %.2f S%s", dicho["cells"].get<int>(),
                  dicho["seconds"].get<double>(),
                  dicho["budget_cut"].get<bool>() ? ", CUT SHORT BY ITS TIME BUDGET (--budget)" : "");
    rec(b);
  }
  rec("0  NR SYSTEM      C        A         B         C      ALPHA     BETA    GAMMA     VOLUME    M20  M(ALL)  "
      "INDEXED  ZEROSHIFT  RUNS");
  for (std::size_t i = 0; i < m.size() && i < 12; ++i) {
    const Rated& r = m[i];
    char row[300];
    std::snprintf(row, sizeof row, " %4zu %-12s %c %9.4f %9.4f %9.4f %8.3f %8.3f %8.3f %10.2f %6.1f %7.1f  %3d/%-3d  %9.4f  %4zu",
                  i + 1, r.system.c_str(), r.centring, r.conventional.a, r.conventional.b, r.conventional.c,
                  r.conventional.alpha, r.conventional.beta, r.conventional.gamma, r.conventional.volume, r.m20,
                  r.m_all, r.indexed_all, r.lines, r.zero_shift, r.found_by.size());
    rec(row);
  }
  std::string v = "0VERDICT: " + verdict(m) + ".";
  while (v.size() > 131) {
    std::size_t cut = v.rfind(' ', 131);
    if (cut == std::string::npos || cut < 20) cut = 131;
    rec(v.substr(0, cut));
    // The ten blanks indent the continuation and also give it a blank in column 1, for single
    // spacing.
    v = "          " + v.substr(cut + 1);
  }
  rec(v);
}

}  // namespace

void search(Json& problems, const std::string& report, const Settings& s) {
  std::string tmpl = (fs::temp_directory_path() / "qir-robust-XXXXXX").string();
  // mkdtemp writes the final name into `tmpl` itself, which is why the string is not const.
  // Without a work folder the problems are left as the plain run made them.
  if (!::mkdtemp(tmpl.data())) return;
  const fs::path work(tmpl);
  for (auto& p : problems) {
    const std::string state = p["state"].get<std::string>();
    if (state == "skipped" || state == "cut_short") continue;
    const Observed o = observed_of(p);
    // Such a problem gets no "robust" object and no page, and keeps the cell of the plain run.
    if (o.q.size() < 20) continue;
    std::vector<Rated> rated;
    Seen seen;
    // The plain run's lattices come from the results already in `p`, without another search, and
    // enter first.
    rate_all(o, candidates_of(p, "plain"), rated, seen);
    std::vector<std::string> names{"plain"};
    const auto run_stage = [&](const std::vector<Variant>& vs) {
      const auto results = run_variants(vs, s.jobs, work);
      // Rated here on the calling thread in the order of the variants, not as the threads finish,
      // so timing does not change which of two equal ratings is kept.
      for (std::size_t i = 0; i < vs.size(); ++i) {
        names.push_back(vs[i].name);
        for (const auto& vp : results[i]) rate_all(o, candidates_of(vp, vs[i].name), rated, seen);
      }
    };
    run_stage(first_stage(p, o));
    // merge works on a copy: `rated` keeps its order, on which the indices in `seen` rest, and
    // each later stage adds to the same pool.
    auto merged = merge(rated);
    // `plan` is thread-local, so it is read here on the caller's thread; the threads of
    // run_variants have a default one of their own.
    if (plan.second && weak(merged)) {
      run_stage(second_stage(p, o));
      merged = merge(rated);
    }
    // The second engine where the zone search leaves the answer weak, or everywhere when asked: its
    // cells enter the same merge, rated by the same figure.
    Json dicho_json = nullptr;
    // The weakness test sees the merge after the second stage, if that ran. Leaving the dichotomy
    // out of the plan wins over `all_engines`.
    if (plan.dichotomy && dicho::available() && (s.all_engines || weak(merged))) {
      const auto t0 = std::chrono::steady_clock::now();
      const auto res = run_dichotomy(p, o, s.budget_seconds);
      const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      for (const auto& c : res.cells) {
        Direct d{c.a, c.b, c.c, c.alpha, c.beta, c.gamma, c.volume, true};
        // These cells start from a zero shift of 0; the refinement in rate() finds theirs.
        std::vector<Candidate> cs{{reciprocal_of(d), c.centring, 0.0, "dichotomy"}};
        rate_all(o, cs, rated, seen);
      }
      names.push_back("dichotomy");
      merged = merge(rated);
      // Counts the cells the engine returned, before any is dropped or merged with a known
      // lattice.
      dicho_json = Json{{"cells", res.cells.size()},
                        {"budget_cut", res.budget_cut},
                        {"seconds", std::round(secs * 1000) / 1000},
                        {"note", res.error.empty() ? res.note : res.error}};
    }
    // the more symmetric supercells of the leading lattices
    const std::size_t lead = plan.supercells ? std::min<std::size_t>(kLeads, merged.size()) : 0;
    // `merged` does not change in this loop, so both leads are those of the ranking before any
    // supercell was added.
    for (std::size_t i = 0; i < lead; ++i) rate_all(o, symmetric_supercells(merged[i]), rated, seen);
    if (lead > 0) merged = merge(rated);
    // the reported cells refined in their own symmetry
    for (std::size_t i = 0; i < merged.size() && i < 20; ++i) refine_in_symmetry(o, merged[i]);
    Json list = Json::array();
    // The same first 20 that were refined in place just above; the order is still that of the last
    // merge, as the refinement is not followed by a new ranking.
    for (std::size_t i = 0; i < merged.size() && i < 20; ++i) list.push_back(rated_json(merged[i]));
    Json vnames = Json::array();
    for (const auto& n : names) vnames.push_back(n);
    // confidence() and best_json() need a best entry, so an empty merge is handled here; verdict()
    // has its own answer for it.
    p["robust"] = Json{{"variants", vnames},
                       {"merged", list},
                       {"confidence", merged.empty() ? "none" : confidence(merged)},
                       {"verdict", verdict(merged)},
                       {"best", merged.empty() ? Json(nullptr) : best_json(merged.front(), o)},
                       {"dichotomy", dicho_json}};
    // With no lattice at all the plain run's cell stays.
    if (!merged.empty()) p["cell"] = cell_json(merged.front().conventional);
    append_page(report, p, merged, names, dicho_json);
  }
  // Removed once after the last problem, since all problems and stages reuse the folder and its
  // variant file names.
  fs::remove_all(work);
}

}  // namespace qir::cli::robust
