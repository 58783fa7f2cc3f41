// The robust search's problem from the plain classic run's record, and the candidates of a variant's.
#include "qir/robust/problem.h"

#include <algorithm>
#include <cmath>

namespace qir::robust {
namespace {

// The least tolerance on two-theta of the rating, degrees: the classic run's default.
constexpr double kRatingTolerance = 0.06;

std::vector<Candidate> lattices_of(const record::ProblemRec& p, const std::string& found_by) {
  std::vector<Candidate> out;
  if (p.best) out.push_back({p.best->q, p.best->centring, p.best->zero_shift, found_by});
  for (const auto& s : p.solutions) out.push_back({s.q, s.bravais, s.zero_shift, found_by});
  return out;
}

}  // namespace

FromRecord problem_of(const record::ProblemRec& p) {
  FromRecord out;
  Problem& pr = out.problem;
  pr.title = p.title;
  pr.classic_tolg = p.params.tolg;
  Observed& o = pr.observed;
  o.wavelength = p.params.wavelength;
  // The classic run lowers its tolerance to twice the error the figure of merit allows; the rating takes
  // the tolerance of the larger search instead, as the classic run's default has it.
  o.tolg = std::max(p.params.tolg, kRatingTolerance);
  run::ProblemCards& c = pr.cards;
  c.title = p.title.substr(0, 80);
  // no manual pages; the tolerances and the wavelength as the problem had them
  c.card1.MAN = 9;
  c.card1.TOL2 = static_cast<float>(p.params.tol2);
  c.card1.TOL3 = static_cast<float>(p.params.tol3);
  c.card1.WAVEL = static_cast<float>(p.params.wavelength);
  for (int s = 0; s < 3; ++s) c.card1.NSYST(s + 1) = p.params.systems[s];
  for (const auto& l : p.lines) {
    const double tt = cryst::two_theta_of(l.q, o.wavelength);
    if (!std::isfinite(tt)) continue;
    o.q.push_back(l.q);
    o.two_theta.push_back(tt);
    pr.codes.push_back(l.code);
    // the variants take the corrected angles as the search had them, their codes left out
    c.lines.values.push_back(l.corrected);
  }
  pr.classic = lattices_of(p, "plain");
  for (const auto& s : p.solutions) pr.classic_zero.push_back(s.zero_shift);
  out.searchable = p.state != "skipped" && p.state != "cut_short" && o.q.size() >= 20;
  return out;
}

std::vector<Candidate> candidates_of(const record::ProblemRec& p, const std::string& found_by) {
  return lattices_of(p, found_by);
}

}  // namespace qir::robust
