// The robust search's problem from the plain classic run's record, and the candidates of a variant's.
#include "qir/robust/problem.h"

#include <algorithm>
#include <cmath>

#include "qir/cryst/bragg.h"

namespace qir::robust {
namespace {

// The least tolerance on two-theta of the rating, degrees: the classic run's default.
constexpr double kRatingTolerance = 0.06;
// The fewest lines the robust search takes.
constexpr std::size_t kLeastLines = 8;

// The card's numbers at the resolution the card gives them: the wavelength to five decimals, the
// tolerance to four, not their nearest floats.
double resolution(double x, double places) { return std::round(x * places) / places; }

std::vector<Candidate> lattices_of(const record::ProblemRec& p, const std::string& found_by) {
  std::vector<Candidate> out;
  if (p.best)
    out.push_back({p.best->q, p.best->centring, p.best->zero_shift, found_by});
  for (const auto& s : p.solutions) out.push_back({s.q, s.bravais, s.zero_shift, found_by});
  return out;
}

}  // namespace

FromRecord problem_of(const record::ProblemRec& p) {
  FromRecord out;
  Problem& pr = out.problem;
  pr.title = p.title;
  // the wavelength as the card gives it (five decimals), not its nearest float; the tolerance likewise
  pr.classic_tolg = resolution(p.params.tolg, 1e4);
  Observed& o = pr.observed;
  o.wavelength = resolution(p.params.wavelength, 1e5);
  // The classic run lowers its tolerance to twice the error the figure of merit allows; the rating takes
  // the tolerance of the larger search instead, as the classic run's default has it.
  o.tolg = std::max(pr.classic_tolg, kRatingTolerance);
  run::ProblemCards& c = pr.cards;
  c.title = p.title.substr(0, 80);
  // no manual pages; the tolerances and the wavelength as the problem had them
  c.card1.MAN = 9;
  c.card1.TOL2 = static_cast<float>(p.params.tol2);
  c.card1.TOL3 = static_cast<float>(p.params.tol3);
  c.card1.WAVEL = static_cast<float>(p.params.wavelength);
  for (int s = 0; s < 3; ++s) c.card1.NSYST(s + 1) = p.params.systems[s];
  for (const auto& l : p.lines) {
    const double q = l.q;
    const double tt = cryst::two_theta_of_q(q, o.wavelength);
    if (!std::isfinite(tt)) continue;
    o.q.push_back(q);
    o.two_theta.push_back(tt);
    pr.codes.push_back(l.code);
    // the variants take the angles to four decimals, as a deck has them, their codes left out
    c.lines.values.push_back(static_cast<float>(resolution(tt, 1e4)));
  }
  pr.classic = lattices_of(p, "plain");
  for (const auto& s : p.solutions) pr.classic_zero.push_back(s.zero_shift);
  // Fewer than 20 lines the classic search refuses; from 8 the other engine may still find the lattice
  // and the rating judge it, a weaker answer the fewer the lines.
  const bool few = p.state == "skipped" && o.q.size() >= kLeastLines && o.q.size() < kFullPattern;
  out.searchable = (few || (p.state != "skipped" && p.state != "cut_short")) && o.q.size() >= kLeastLines;
  return out;
}

std::vector<Candidate> candidates_of(const record::ProblemRec& p, const std::string& found_by) {
  return lattices_of(p, found_by);
}

}  // namespace qir::robust
