// Variants of a problem, and the classic search run on them in memory.
#include "qir/robust/variants.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

#include "layout/units.h"
#include "qir/core/observer.h"
#include "qir/core/workspace.h"

namespace qir::robust {
namespace {

std::string signed_text(double x, const char* f) {
  char b[32];
  std::snprintf(b, sizeof b, f, x);
  return b;
}

// A zero correction as a deck carries it: four decimals of a degree.
double card_zero(double z) { return std::round(z * 1e4) / 1e4; }

}  // namespace

// Works on a copy, so the problem's own cards stay as they are. The zero correction is overwritten
// even when `zero` is 0, and a `skip_line` outside 1 to the number of lines removes nothing.
run::ProblemCards variant_cards(const Problem& p, double zero, int skip_line, bool larger) {
  run::ProblemCards c = p.cards;
  c.lines.ZERCOR = static_cast<float>(card_zero(zero));
  if (skip_line >= 1 && skip_line <= static_cast<int>(c.lines.values.size()))
    c.lines.values.erase(c.lines.values.begin() + (skip_line - 1));
  if (larger) {
    c.card1.NSOLMX = 9;
    c.card1.NQ1 = 6;
    c.card1.NQ2 = 9;
    c.card1.NZ1 = 9;
    c.card1.NZ2 = 9;
    c.card1.TOLG = 6.0f;
  }
  return c;
}

std::vector<Variant> first_stage(const Problem& p, const Plan& plan) {
  std::vector<Variant> v;
  if (plan.larger) v.push_back({"larger search", variant_cards(p, 0.0, 0, true)});
  return v;
}

std::vector<Variant> second_stage(const Problem& p, const Plan& plan) {
  std::vector<Variant> v;
  // minus the zero shifts of the best solutions: the program's own suggestion
  std::vector<double> shifts;
  if (plan.suggested)
    for (double s : p.classic_zero) {
      // The sign is turned: a refined shift of 0.0521 is tried as a correction of -0.0521.
      const double z = -card_zero(s);
      if (std::fabs(z) < 0.01 || std::fabs(z) > 0.5) continue;
      bool seen = false;
      // Shifts closer than 0.01 to one already taken count as the same, and two are taken at most:
      // 0.052, 0.055, -0.08 and 0.12 give -0.052 and 0.08.
      for (double x : shifts) seen = seen || std::fabs(x - z) < 0.01;
      if (!seen && shifts.size() < 2) shifts.push_back(z);
    }
  for (double z : shifts) v.push_back({"zero " + signed_text(z, "%+.3f"), variant_cards(p, z, 0, false)});
  if (plan.grid)
    for (double z : {-0.15, -0.10, -0.05, 0.05, 0.10, 0.15})
      v.push_back({"zero " + signed_text(z, "%+.2f"), variant_cards(p, z, 0, false)});
  // One line is left out at a time and at least 20 observed lines must remain: 25 lines give 5
  // variants, 30 or more give 10. With 20 or fewer, n is zero or negative and the loop below does
  // not run. The size is cast before the subtraction, which would wrap if unsigned.
  const int n = plan.drop ? std::min<int>(10, static_cast<int>(p.observed.two_theta.size()) - 20) : 0;
  for (int k = 1; k <= n; ++k) v.push_back({"without line " + std::to_string(k), variant_cards(p, 0.0, k, false)});
  return v;
}

VariantRuns run_variants(const std::vector<Variant>& vs, int threads) {
  VariantRuns out;
  // Sized before the threads start: each worker writes only the slots of the indices it draws, so
  // no lock is needed and the results keep the order of `vs`.
  out.problems.resize(vs.size());
  std::vector<int> status(vs.size(), 0);
  std::atomic<std::size_t> next{0};
  const auto worker = [&] {
    for (std::size_t i = next++; i < vs.size(); i = next++) {
      // A thread may run several variants in turn, so each starts from a cleared workspace and
      // units.
      ws = {};
      layout::reset_units();
      std::string screen;
      layout::capture_screen(&screen);
      // nobody reads a variant's report: it is dropped
      record::Recorder rec;
      core::set_observer(&rec);
      status[i] = layout::run([&] { run::index_problem(vs[i].cards); });
      // Detached before `rec` goes out of scope at the end of this pass.
      core::set_observer(nullptr);
      layout::reset_units();
      out.problems[i] = rec.finish();
    }
  };
  // At least one thread even for `threads` of 0 or less, never more than there are variants, and
  // none for an empty list.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(1, threads)), vs.size());
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < n; ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  // Read only after the joins, when every status is final. A variant that stopped on a fault still
  // keeps in `problems` what its recorder returned.
  for (std::size_t i = 0; i < vs.size(); ++i)
    if (status[i] != 0)
      out.faults.push_back("the variant \"" + vs[i].name + "\" stopped with status " + std::to_string(status[i]));
  return out;
}

}  // namespace qir::robust
