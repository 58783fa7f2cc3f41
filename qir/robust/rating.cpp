// The rating of a lattice on the observed lines: reduced, refined with its zero shift, its figures and its
// lattice symmetry; the more symmetric supercells of a lead; the reported cell refined in its symmetry.
#include "qir/robust/rating.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>
#include <type_traits>

#include "qir/cryst/bragg.h"
#include "qir/cryst/least_squares.h"
#include "qir/cryst/lines.h"
#include "qir/cryst/reduction.h"

namespace qir::robust {

using namespace cryst;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Weight of one free lattice constant less in the merge's ranking key.
constexpr double kParsimony = 1.5;
// The figure of merit from which a cell is a credible solution.
constexpr double kCredible = 10.0;
// Of the first 20 lines, at most this many unindexed in a credible cell.
constexpr int kCredibleUnindexed = 2;
// Relative difference in Q below which two calculated lines are one for the figure of merit.
constexpr double kSameLine = 2e-4;
// No crystal has a lattice translation shorter than this (Angstrom): the closest atoms of any structure
// are further apart, so a reduced cell with a shorter edge fits the lines by its number of lines alone.
constexpr double kShortestTranslation = 2.0;
// A reported cell is refined in its symmetry when at least this many lines are observed.
constexpr std::size_t kLeastLinesInSymmetry = 8;
// The tolerances at which a lattice's symmetry is looked for: spglib's at the rounding of a refinement
// without symmetry, then wider for angles a few tenths of a degree off, as a six-constant refinement on
// few lines leaves them; the lines decide whether the wider symmetry holds.
const SymmetrySettings kSymmetryLevels[] = {{}, {0.01, 0.6, 0.01, 1}, {0.02, 1.2, 0.02, 1}};
// The symmetry of a metric averaged over a group of operations, which keeps it to the rounding.
const SymmetrySettings kExactSymmetry{1e-5, 0.01, 1e-5, 1};
// Below this M20 on six constants a lattice is not refined in its symmetry.
constexpr double kWorthSymmetry = 3.0;
// A zero shift below this (degrees) is none to the resolution of any pattern.
constexpr double kNoZero = 1e-3;
// A wider symmetry holds while its mean misfit stays within this factor of the narrower one's.
constexpr double kSplitMisfit = 2.0;
// The slack on the most a lattice's key can gain by its rating in symmetry, for it to be worth that rating
// against the best key so far.
constexpr double kGainSlack = 2.0;

bool same_cell(const UnitCell& x, const UnitCell& y) {
  const auto near = [](double a, double b, double rel) { return std::fabs(a - b) <= rel * std::max(a, b); };
  if (!near(x.volume, y.volume, 0.01)) return false;
  double lx[3] = {x.a, x.b, x.c}, ly[3] = {y.a, y.b, y.c};
  std::sort(lx, lx + 3);
  std::sort(ly, ly + 3);
  for (int i = 0; i < 3; ++i)
    if (!near(lx[i], ly[i], 0.005)) return false;
  return true;
}

// dQ/d(zero shift in degrees two-theta) at an observed angle: Q(theta_obs) = sum x_j g_j + this * zero.
double q_per_zero_degree(double two_theta, double wavelength) {
  const double th = two_theta * kPi / 360;
  return 4e4 * std::sin(2 * th) / (wavelength * wavelength) * kPi / 360;
}

std::size_t count_indexed(const std::vector<Indexed>& ix) {
  std::size_t m = 0;
  for (const auto& x : ix) m += x.indexed ? 1 : 0;
  return m;
}

// The calculated lines of the constants and zero shift last asked for: a refinement whose indexing no
// longer changes gets the same constants again, and their lines need no second enumeration.
class LinesAt {
 public:
  const std::vector<CalcLine>& get(const Reciprocal& q, Centring cen, double qmax, double wavelength, double zero) {
    if (!valid_ || q != q_ || cen != cen_ || qmax != qmax_ || wavelength != wavelength_ || zero != zero_) {
      calc_ = calculated_lines(q, cen, qmax, wavelength, zero, 20000);
      q_ = q;
      cen_ = cen;
      qmax_ = qmax;
      wavelength_ = wavelength;
      zero_ = zero;
      valid_ = true;
    }
    return calc_;
  }

 private:
  bool valid_ = false;
  Reciprocal q_{};
  Centring cen_ = Centring::P;
  double qmax_ = 0, wavelength_ = 0, zero_ = 0;
  std::vector<CalcLine> calc_;
};

}  // namespace

namespace {

// The starting zero shift: the candidate's own, or the step of +/-0.2 degrees that indexes most lines.
bool start_zero(const Observed& o, const Reciprocal& q, double qmax, double& zero) {
  const auto calc = calculated_lines(q, Centring::P, qmax, o.wavelength, 0.0, 20000);
  if (calc.empty() || calc.size() >= 20000) return false;
  int most = -1;
  const double start = zero;
  for (int s = -10; s <= 11; ++s) {
    const double z = s == 11 ? start : 0.02 * s;
    std::vector<double> shifted(o.two_theta);
    for (double& t : shifted) t -= z;
    const int m = static_cast<int>(count_indexed(index_lines(shifted, calc, o.tolg)));
    if (m > most || (m == most && s == 11)) {
      most = m;
      zero = z;
    }
  }
  return true;
}

// One least-squares step on the `m` indexed lines: the six constants and the zero shift, taken when they
// still make a lattice and a zero below a degree.
void refine_step(const Observed& o, const std::vector<Indexed>& ix, std::size_t m, Reciprocal& q, double& zero) {
  LeastSquares ls(m, 7);
  std::size_t row = 0;
  for (std::size_t i = 0; i < ix.size(); ++i) {
    if (!ix[i].indexed) continue;
    const double h = ix[i].calc.h, k = ix[i].calc.k, l = ix[i].calc.l;
    const double gr[7] = {h * h, k * k, l * l, k * l, h * l, h * k, q_per_zero_degree(o.two_theta[i], o.wavelength)};
    ls.set_row(row++, gr, o.q[i]);
  }
  const Fit fit = ls.solve(1e-10);
  if (!fit.full_rank()) return;
  Reciprocal nq;
  for (int j = 0; j < 6; ++j) nq[j] = fit.parameters[j];
  const double nz = fit.parameters[6];
  if (UnitCell::from_reciprocal(nq).valid && std::fabs(nz) < 1.0) {
    q = nq;
    zero = nz;
  }
}

// The figure of merit on the first `upto` lines, Q_N / (2 <|dQ|> N_calc(Q_N)), with the lines indexed and
// the distinct calculated lines counted. Lines closer than the data can tell apart count once: the
// constants refined without symmetry split the equal lines of a symmetric lattice by rounding amounts.
double figure(const Observed& o, const std::vector<Indexed>& ix, const std::vector<CalcLine>& calc, double zero,
              std::size_t upto, int& indexed, int& ncalc) {
  double sum = 0;
  indexed = 0;
  for (std::size_t i = 0; i < upto; ++i) {
    if (!ix[i].indexed) continue;
    ++indexed;
    sum += std::fabs(q_of_two_theta(o.two_theta[i] - zero, o.wavelength) - ix[i].calc.q);
  }
  const double qn = o.q[upto - 1];
  // the calculated lines counted up to the N-th line's Q with the zero shift taken off, as they have it,
  // and its own line with it whatever the rounding (lines closer than kSameLine are one)
  const double q_count = q_of_two_theta(o.two_theta[upto - 1] - zero, o.wavelength) * (1 + kSameLine);
  ncalc = 0;
  double last = -1;
  for (const auto& cl : calc) {
    if (cl.q > q_count) break;
    if (cl.q - last > kSameLine * cl.q) ++ncalc;
    last = cl.q;
  }
  if (indexed == 0 || ncalc == 0) return 0.0;
  const double mean = std::max(sum / indexed, 1e-3);
  return qn / (2 * mean * ncalc);
}

// Cycles of indexing and least squares of a cell in its system, with the zero shift free or held; the
// zero's standard error comes back in `sigma_zero`. False when too few lines are indexed.
bool refine_constrained(const Observed& o, CrystalSystem sys, Centring cen, bool free_zero, Reciprocal& q,
                        double& zero, double& sigma_zero, LinesAt& lines) {
  const std::size_t np = static_cast<std::size_t>(free_constants(sys));
  const std::size_t npz = np + (free_zero ? 1 : 0);
  const double qmax = o.q.back() * 1.05 + 1.0;
  for (int cycle = 0; cycle < 4; ++cycle) {
    const Reciprocal q_in = q;
    const double zero_in = zero;
    const auto& calc = lines.get(q, cen, qmax, o.wavelength, zero);
    if (calc.empty() || calc.size() >= 20000) return false;
    // the first cycle in twice the window, as the six constants' first cycles: a line just beyond it from
    // the start, which the fit would place, is not left out for good
    const auto ix = index_lines(o.two_theta, calc, cycle == 0 ? 2 * o.tolg : o.tolg);
    const std::size_t m = count_indexed(ix);
    if (m < npz + 3) return false;
    LeastSquares ls(m, npz);
    std::size_t k = 0;
    for (std::size_t i = 0; i < o.q.size(); ++i) {
      if (!ix[i].indexed) continue;
      Parameters g = design_row(sys, ix[i].calc.h, ix[i].calc.k, ix[i].calc.l);
      const double dq = q_per_zero_degree(o.two_theta[i], o.wavelength);
      if (free_zero) g[np] = dq;
      // a held zero shifts the observed Q instead
      ls.set_row(k++, std::span<const double>(g.data(), npz), free_zero ? o.q[i] : o.q[i] - dq * zero);
    }
    const Fit fit = ls.solve(1e-10);
    if (!fit.full_rank()) continue;
    Parameters p{};
    for (std::size_t j = 0; j < np; ++j) p[j] = fit.parameters[j];
    const Reciprocal nq = constants_of(sys, p);
    const double nz = free_zero ? fit.parameters[np] : zero;
    if (UnitCell::from_reciprocal(nq).valid && std::fabs(nz) < 1.0) {
      q = nq;
      zero = nz;
      // GSL scales the covariance by the residuals already
      if (free_zero) sigma_zero = fit.sigma(npz - 1);
    }
    // the same constants again: the same indexing, the same fit in every later cycle
    if (q == q_in && zero == zero_in) break;
  }
  return true;
}

// The conventional cell refined in its system from the symmetric form of its constants (those the
// system ties averaged). The zero shift is kept only where the lines tell it from the cell: at low angles
// the two are one and a free zero only shifts the constants.
bool fit_in_symmetry(const Observed& o, CrystalSystem sys, Centring cen, const UnitCell& conventional,
                     Reciprocal& q, double& zero) {
  const Reciprocal start = constants_of(sys, symmetric_start(sys, conventional.reciprocal()));
  Reciprocal qz = start;
  double z = zero, sigma = 1e9;
  LinesAt lines;
  if (!refine_constrained(o, sys, cen, true, qz, z, sigma, lines)) return false;
  if (!(std::fabs(z) > 3 * sigma)) {
    Reciprocal q0 = start;
    double z0 = 0, unused = 0;
    if (refine_constrained(o, sys, cen, false, q0, z0, unused, lines)) {
      qz = q0;
      z = 0;
    }
  }
  if (!UnitCell::from_reciprocal(qz).valid) return false;
  q = qz;
  zero = z;
  return true;
}

// The figures of a lattice on its calculated lines: M20 and the figure on all lines, the lines indexed
// and left out, the mean misfit in two-theta.
void figures_of(const Observed& o, const std::vector<Indexed>& ix, const std::vector<CalcLine>& calc, double zero,
                Rated& r) {
  const std::size_t n = o.q.size();
  r.lines = static_cast<int>(n);
  const std::size_t f20 = std::min<std::size_t>(20, n);
  r.first20 = static_cast<int>(f20);
  r.m20 = figure(o, ix, calc, zero, f20, r.indexed20, r.n20);
  r.m_all = figure(o, ix, calc, zero, n, r.indexed_all, r.n_all);
  r.unindexed.clear();
  double misfit = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!ix[i].indexed) {
      r.unindexed.push_back(static_cast<int>(i) + 1);
      continue;
    }
    misfit += std::fabs(o.two_theta[i] - ix[i].calc.two_theta);
  }
  r.misfit = r.indexed_all > 0 ? misfit / r.indexed_all : 0;
}

// The lattice refined in `sys` with centring `cen` from `start`, the zero shift refined, held at `from`'s
// or held at none, as the lines choose: a free zero on few or noisy lines can wander with a reassignment
// of indices. Its figures on its own calculated lines, the rest of `from` kept.
std::optional<Rated> fit_choosing_zero(const Observed& o, CrystalSystem sys, Centring cen, const Reciprocal& start,
                                       const Rated& from) {
  const double qmax = o.q.back() * 1.05 + 1.0;
  std::optional<Rated> best;
  LinesAt lines;
  for (int way = 0; way < 3; ++way) {
    // held at `from`'s zero is held at none where that is nought to the lines' resolution
    if (way == 1 && std::fabs(from.zero_shift) < kNoZero) continue;
    Reciprocal q = start;
    double zero = way == 2 ? 0.0 : from.zero_shift, unused = 0;
    if (!refine_constrained(o, sys, cen, way == 0, q, zero, unused, lines)) continue;
    const auto& calc = lines.get(q, cen, qmax, o.wavelength, zero);
    if (calc.empty() || calc.size() >= 20000) continue;
    Rated s = from;
    figures_of(o, index_lines(o.two_theta, calc, o.tolg), calc, zero, s);
    s.conventional = UnitCell::from_reciprocal(q);
    if (!s.conventional.valid) continue;
    s.system = sys;
    s.centring = letter(cen);
    s.zero_shift = zero;
    if (!best || s.indexed_all > best->indexed_all || (s.indexed_all == best->indexed_all && s.m_all > best->m_all))
      best = std::move(s);
  }
  return best;
}

}  // namespace

namespace {

// The same lattice in another reduced basis of nearly the same metric (the edges of a reduced cell of
// nearly equal length come in either order): its edges, each with the angle opposite it, within `rel`
// and `deg` of another's in some order. Far below the tolerances of the symmetry search, so that the
// symmetries found for one are those of the other.
bool same_metric(const UnitCell& x, const UnitCell& y, double rel, double deg) {
  const double lx[3] = {x.a, x.b, x.c}, ax[3] = {x.alpha, x.beta, x.gamma};
  const double ly[3] = {y.a, y.b, y.c}, ay[3] = {y.alpha, y.beta, y.gamma};
  int p[3] = {0, 1, 2};
  do {
    bool all = true;
    for (int i = 0; i < 3 && all; ++i)
      all = std::fabs(lx[i] - ly[p[i]]) <= rel * lx[i] && std::fabs(ax[i] - ay[p[i]]) <= deg;
    if (all) return true;
  } while (std::next_permutation(p, p + 3));
  return false;
}

}  // namespace

const std::vector<LatticeSymmetry>& Rating::symmetries(const UnitCell& primitive, std::size_t upto) {
  // The same lattice refined from another variant's start differs in the last digits only: its
  // symmetries are those found before, each a start that the refinement in it settles. The
  // conventional cells are spglib's standard ones, whatever the reduced basis they came from.
  constexpr double rel = 5e-4, deg = 0.05;
  Memo* m = nullptr;
  for (auto& x : memo_)
    if (same_metric(x.cell, primitive, rel, deg)) {
      m = &x;
      break;
    }
  if (!m) {
    if (memo_.size() > 4096) memo_.clear();
    memo_.push_back({primitive, {}, 0});
    m = &memo_.back();
  }
  // the levels up to the one asked for (the stated symmetry of a lattice not rated in symmetry needs
  // only spglib's own); spglib only where the wider tolerance sees more operations of the metric than
  // the narrower did
  while (m->levels.size() <= upto && m->levels.size() < std::size(kSymmetryLevels)) {
    const SymmetrySettings& level = kSymmetryLevels[m->levels.size()];
    const int at = lattice_order(m->cell, level.order_tolerance);
    if (!m->levels.empty() && at <= m->order) {
      m->levels.push_back(m->levels.back());
      continue;
    }
    m->order = at;
    m->levels.push_back(cryst::lattice_symmetry(m->cell, level));
#ifdef QIR_ROBUST_TRACE
    std::fprintf(stderr, "symmetry of %.5f %.5f %.5f %.4f %.4f %.4f, order %d: %s %c\n", m->cell.a, m->cell.b,
                 m->cell.c, m->cell.alpha, m->cell.beta, m->cell.gamma, at,
                 std::string(name(m->levels.back().system)).c_str(), letter(m->levels.back().centring));
#endif
  }
  return m->levels;
}

void Rating::lattice_symmetry(const UnitCell& primitive, Rated& r) {
  const LatticeSymmetry& sym = symmetries(primitive, 0).front();
  r.conventional = sym.conventional;
  r.system = sym.system;
  r.centring = letter(sym.centring);
}

namespace {

// The fewest free constants of a lattice whose point group has `order` operations (48 cubic, 24
// hexagonal, 16 tetragonal, 12 rhombohedral, 8 orthorhombic, 4 monoclinic).
int fewest_free(int order) { return order >= 48 ? 1 : order >= 12 ? 2 : order >= 8 ? 3 : order >= 4 ? 4 : 6; }

// The most a lattice's key can gain by its rating in symmetry: the weight of the fewest free constants its
// metric allows at the widest tolerance, times the calculated lines its symmetry can make one (half its
// operations), which the six constants split.
double most_gain(const UnitCell& reduced) {
  const int order = lattice_order(reduced, std::end(kSymmetryLevels)[-1].order_tolerance);
  return std::pow(kParsimony, 6 - fewest_free(order)) * std::max(1, order / 2);
}

}  // namespace

void Rating::keep_best(const Rated& r) {
  if (r.key <= best_key_) return;
  best_key_ = r.key;
  best_volume_ = r.reduced.volume;
}

bool Rating::worth_symmetry(const Rated& six) const {
  if (!in_symmetry_ || six.m20 < kWorthSymmetry) return false;
  // a possible sublattice of the best, which the merge may put before it, whatever its key
  if (best_key_ <= 0 || volume_multiple(best_volume_, six.reduced.volume) != 0) return true;
  const double key = six.m_all / (1.0 + static_cast<double>(six.unindexed.size()));
  return kGainSlack * most_gain(six.reduced) * key >= best_key_;
}

bool reduced_input(const Candidate& c, UnitCell& prim) {
  const UnitCell conv = UnitCell::from_reciprocal(c.q);
  if (!conv.valid) return false;
  const auto reduced = niggli(primitive_cell(conv, centring_from_letter(c.centring)));
  if (!reduced) return false;
  prim = *reduced;
  return prim.valid;
}

bool same_lattice(const UnitCell& x, const UnitCell& y) { return same_cell(x, y); }

void Rating::weigh(Rated& r) const {
  r.free = free_constants(r.system);
  // The figure on all lines, less for every line left unindexed, and more for a lattice of fewer free
  // constants: a cell that fits by its freedom alone is the chance fit the figure cannot tell apart.
  // The weight for symmetry among credible cells only: a figure below 10 is no solution to favour, nor
  // one that leaves more of the first 20 lines unindexed than a pattern's impurities would.
  const bool credible = r.m20 >= kCredible && r.first20 - r.indexed20 <= kCredibleUnindexed;
  r.key = r.m_all / (1.0 + static_cast<double>(r.unindexed.size())) *
          (parsimony_ && credible ? std::pow(kParsimony, 6 - r.free) : 1.0);
}

bool Rating::rate_centred(const Observed& o, const Rated& lead, char centring, Rated& r) {
  if (o.q.size() < kLeastLinesInSymmetry || lead.system == CrystalSystem::Triclinic || centring == lead.centring)
    return false;
  const Centring cen = centring_from_letter(centring);
  const Reciprocal start = constants_of(lead.system, symmetric_start(lead.system, lead.conventional.reciprocal()));
  auto fit = fit_choosing_zero(o, lead.system, cen, start, lead);
  if (!fit) return false;
  r = std::move(*fit);
  const auto red = niggli(primitive_cell(r.conventional, cen));
  if (!red || !red->valid) return false;
  r.centring = centring;
  // an orthorhombic lattice centred on one face is stated in its standard setting, the centred face ab
  const UnitCell& k = r.conventional;
  if (lead.system == CrystalSystem::Orthorhombic && (centring == 'A' || centring == 'B')) {
    r.conventional = centring == 'A' ? UnitCell(k.b, k.c, k.a, 90, 90, 90) : UnitCell(k.c, k.a, k.b, 90, 90, 90);
    r.centring = 'C';
  }
  r.reduced = *red;
  r.primitive = red->reciprocal();
  r.note.clear();
  r.found_by = {(lead.found_by.empty() ? std::string() : lead.found_by.front() + ", ") + centring + "-centred"};
  r.six_key = 0;  // refined in its symmetry only, never on six constants
  weigh(r);
  keep_best(r);
  return true;
}

bool Rating::rate(const Observed& o, const Candidate& c, Rated& r, double beat) {
  const std::size_t n = o.q.size();
  if (n < 8) return false;
  // the primitive cell of the candidate's lattice, Niggli-reduced
  UnitCell prim;
  if (!reduced_input(c, prim) || prim.a < kShortestTranslation) return false;
  Reciprocal q = prim.reciprocal();
  double zero = c.zero_shift;
  const double qmax = o.q.back() * 1.05 + 1.0;
  if (!start_zero(o, q, qmax, zero)) return false;
  // Index, refine the six constants and the zero shift on the indexed lines, and again; the window
  // narrows from twice the tolerance to the tolerance.
  LinesAt lines;
  const std::vector<CalcLine>* at = nullptr;  // the lines of the last cycle's constants
  std::vector<Indexed> ix;
  for (int cycle = 0; cycle < 4; ++cycle) {
    at = &lines.get(q, Centring::P, qmax, o.wavelength, zero);
    if (at->empty() || at->size() >= 20000) return false;
    ix = index_lines(o.two_theta, *at, cycle < 2 ? 2 * o.tolg : o.tolg);
    const std::size_t m = count_indexed(ix);
    if (m < 9 || cycle == 3) break;
    refine_step(o, ix, m, q, zero);
  }
  const UnitCell refined = UnitCell::from_reciprocal(q);
  if (!refined.valid || refined.a < kShortestTranslation) return false;
  r = Rated{};
  r.primitive = q;
  r.reduced = refined;
  r.conventional = refined;
  r.zero_shift = zero;
  r.found_by.push_back(c.found_by);
  figures_of(o, ix, *at, zero, r);
  r.six_key = r.m_all / (1.0 + static_cast<double>(r.unindexed.size()));
  if (r.six_key <= beat) return false;
  if (c.reach > 0) {
    const int order = lattice_order(refined, std::end(kSymmetryLevels)[-1].order_tolerance);
    if (kGainSlack * std::pow(kParsimony, 6 - fewest_free(order)) * r.six_key < c.reach) return false;
  }
  // a lattice far from any solution on six constants is none in its symmetry either, nor one whose key
  // could not reach the best's by its symmetry: its system is read off its metric alone
  if (worth_symmetry(r)) rate_in_symmetry(o, r);
  else lattice_symmetry(refined, r);
  weigh(r);
  keep_best(r);
#ifdef QIR_ROBUST_TRACE
  std::fprintf(stderr, "rate %s: %s %c V %.1f zero %.4f indexed %d/%d m20 %.1f misfit %.4f key %.1f unindexed:",
               c.found_by.c_str(), std::string(name(r.system)).c_str(), r.centring, r.reduced.volume, r.zero_shift,
               r.indexed_all, r.lines, r.m20, r.misfit, r.key);
  for (int u : r.unindexed) std::fprintf(stderr, " %d(%.3f)", u, o.two_theta[u - 1]);
  {
    const auto tc = calculated_lines(r.conventional.reciprocal(), centring_from_letter(r.centring), qmax, o.wavelength,
                                     r.zero_shift, 20000);
    const auto tix = index_lines(o.two_theta, tc, o.tolg);
    std::fprintf(stderr, " res:");
    for (std::size_t i = 0; i < tix.size(); ++i)
      std::fprintf(stderr, " %+.0f", tix[i].indexed ? 1e4 * (o.two_theta[i] - tix[i].calc.two_theta) : 999.0);
  }
  std::fprintf(stderr, "\n");
#endif
  return true;
}

void Rating::rate_in_symmetry(const Observed& o, Rated& r) {
  // The symmetries the metric has at widening tolerances, the most symmetric first; each refined in its
  // system on the lines and rated on its own calculated lines. The first whose lines bear it out is the
  // lattice's: it loses no line the six constants index, and beyond the narrowest tolerance its misfit is
  // not clearly worse than that of the symmetry found there (a line the higher symmetry cannot place is
  // the splitting it forbids).
  const auto& levels = symmetries(r.reduced, std::size(kSymmetryLevels) - 1);
  struct Option {
    const LatticeSymmetry* sym;
    std::size_t level;
  };
  std::vector<Option> options;
  for (std::size_t l = 0; l < levels.size(); ++l) {
    if (levels[l].system == CrystalSystem::Triclinic || !levels[l].conventional.valid) continue;
    bool seen = false;
    for (const auto& op : options)
      seen = seen || (op.sym->system == levels[l].system && op.sym->centring == levels[l].centring);
    if (!seen) options.push_back({&levels[l], l});
  }
  std::stable_sort(options.begin(), options.end(), [](const Option& x, const Option& y) {
    return free_constants(x.sym->system) < free_constants(y.sym->system);
  });
  const Rated six = r;
  double reference = -1;  // misfit of the symmetry of the narrowest tolerance, refined in it
  std::vector<std::pair<Rated, std::size_t>> fits;
  for (const auto& op : options) {
    const Centring cen = op.sym->centring;
    const CrystalSystem sys = op.sym->system;
    const Reciprocal start = constants_of(sys, symmetric_start(sys, op.sym->conventional.reciprocal()));
    auto best = fit_choosing_zero(o, sys, cen, start, six);
    if (!best) continue;
    if (op.level == 0) reference = best->misfit;
    fits.push_back({std::move(*best), op.level});
  }
  for (auto& [s, level] : fits) {
#ifdef QIR_ROBUST_TRACE
    std::fprintf(stderr,
                 "  option %s %c level %zu indexed %d of six %d misfit %.4f against %.4f: "
                 "%.5f %.5f %.5f %.3f %.3f %.3f zero %.4f\n",
                 std::string(name(s.system)).c_str(), s.centring, level, s.indexed_all, six.indexed_all, s.misfit,
                 reference >= 0 ? reference : six.misfit, s.conventional.a, s.conventional.b, s.conventional.c,
                 s.conventional.alpha, s.conventional.beta, s.conventional.gamma, s.zero_shift);
#endif
    if (s.indexed_all < six.indexed_all) continue;
    const double against = reference >= 0 ? reference : six.misfit;
    if (level > 0 && s.misfit > kSplitMisfit * against + 1e-4) continue;
    // the reduced cell of the symmetric lattice, for the merge and the supercells
    const auto red = niggli(primitive_cell(s.conventional, centring_from_letter(s.centring)));
    if (!red || !red->valid) continue;
    s.reduced = *red;
    s.primitive = red->reciprocal();
    r = std::move(s);
    return;
  }
  // Every symmetry the metric shows fails the lines: a pseudo-symmetric metric (c = a within a few
  // tenths of a per cent) whose lines show the splitting. Its true symmetry is a subgroup of what the
  // metric shows, that of the operations it keeps more closely than the rest; the most symmetric first,
  // held by the lines as spglib's own is.
  for (const auto& sub : lattice_subgroups(r.reduced, std::end(kSymmetryLevels)[-1].order_tolerance)) {
    const LatticeSymmetry sym = cryst::lattice_symmetry(sub.cell, kExactSymmetry);
    if (sym.system == CrystalSystem::Triclinic || !sym.conventional.valid) continue;
    bool tried = false;
    for (const auto& op : options) tried = tried || (op.sym->system == sym.system && op.sym->centring == sym.centring);
    if (tried) continue;
    const Reciprocal start = constants_of(sym.system, symmetric_start(sym.system, sym.conventional.reciprocal()));
    auto s = fit_choosing_zero(o, sym.system, sym.centring, start, six);
#ifdef QIR_ROBUST_TRACE
    if (s)
      std::fprintf(stderr, "  subgroup %s %c order %d deviation %.5f indexed %d of six %d misfit %.4f\n",
                   std::string(name(s->system)).c_str(), s->centring, sub.order, sub.deviation, s->indexed_all,
                   six.indexed_all, s->misfit);
#endif
    if (!s || s->indexed_all < six.indexed_all) continue;
    const auto red = niggli(primitive_cell(s->conventional, sym.centring));
    if (!red || !red->valid) continue;
    s->reduced = *red;
    s->primitive = red->reciprocal();
    r = std::move(*s);
    return;
  }
  r.system = CrystalSystem::Triclinic;
  r.centring = 'P';
}

namespace {

// Every superlattice of index n of the lattice of metric g once, by its Hermite normal form: rows
// (a 0 0), (b c 0), (d e f) with acf = n, the off-diagonal entries reduced by their column's diagonal.
template <typename Each>
void each_superlattice(const Mat3& g, int n, Each&& each) {
  for (int a = 1; a <= n; ++a)
    for (int c = 1; c <= n / a; ++c) {
      if (n % (a * c) != 0) continue;
      const int f = n / (a * c);
      for (int b = 0; b < a; ++b)
        for (int d = 0; d < a; ++d)
          for (int e = 0; e < c; ++e) {
            const double H[3][3] = {{double(a), 0, 0}, {double(b), double(c), 0}, {double(d), double(e), double(f)}};
            Mat3 gs{};
            for (int i = 0; i < 3; ++i)
              for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                  for (int l = 0; l < 3; ++l) gs[i][j] += H[i][k] * g[k][l] * H[j][l];
            if constexpr (std::is_invocable_v<Each, const Mat3&, const int (&)[6]>) {
              const int hnf[6] = {a, b, c, d, e, f};
              each(gs, hnf);
            } else {
              each(gs);
            }
          }
    }
}

// The reciprocal metric of constants in Q units (Q = 10^4 / d^2) and back.
Mat3 reciprocal_metric(const Reciprocal& q) {
  return {{{q[0], q[5] / 2, q[4] / 2}, {q[5] / 2, q[1], q[3] / 2}, {q[4] / 2, q[3] / 2, q[2]}}};
}
Reciprocal constants_of_metric(const Mat3& g) { return {g[0][0], g[1][1], g[2][2], 2 * g[1][2], 2 * g[0][2], 2 * g[0][1]}; }

}  // namespace

int volume_multiple(double big, double small) {
  const double r = big / small;
  for (int k = 2; k <= 4; ++k)
    if (std::fabs(r - k) <= 0.02 * k) return k;
  return 0;
}

bool superlattice_of(const UnitCell& big, const UnitCell& small) {
  const int n = volume_multiple(big.volume, small.volume);
  if (n == 0) return false;
  bool found = false;
  each_superlattice(small.metric(), n, [&](const Mat3& gs) {
    if (found) return;
    const auto red = niggli(UnitCell::from_metric(gs));
    found = red && same_cell(*red, big);
  });
  return found;
}

std::vector<Candidate> Rating::symmetric_supercells(const Rated& r) {
  std::vector<Candidate> out;
  if (r.free <= 1) return out;
  const Mat3 g = r.reduced.metric();
  const int lead_order = lattice_order(r.reduced);
  for (int n = 2; n <= 4; ++n)
    each_superlattice(g, n, [&](const Mat3& gs) {
      const auto reduced = niggli(UnitCell::from_metric(gs));
      if (!reduced) return;
      const UnitCell sup = *reduced;
      // only a lattice of more symmetry operations than the lead's, of a system of fewer free constants,
      // is worth the full search
      const int order = lattice_order(sup);
      if (order <= lead_order || fewest_free(order) >= r.free) return;
      Rated probe;
      lattice_symmetry(sup, probe);
      if (free_constants(probe.system) >= r.free) return;
      for (const auto& o : out)
        if (same_cell(UnitCell::from_reciprocal(o.q), sup)) return;
      out.push_back({sup.reciprocal(), 'P', r.zero_shift,
                     r.found_by.empty() ? "supercell" : r.found_by.front() + ", supercell"});
    });
  return out;
}

std::vector<Candidate> Rating::subcells(const Observed& o, const Rated& r) {
  std::vector<Candidate> out;
  const double qmax = o.q.back() * 1.05 + 1.0;
  const std::string by = r.found_by.empty() ? "subcell" : r.found_by.front() + ", subcell";
  // The lead's reflections once, the equivalent ones of a symmetric lead each: a subcell's are those whose
  // indices are integer combinations of the rows of its Hermite normal form on the lead's reciprocal basis.
  const auto calc =
      calculated_reflections(r.reduced.reciprocal(), Centring::P, qmax, o.wavelength, r.zero_shift, 20000);
  if (calc.empty() || calc.size() >= 20000) return out;
  std::vector<CalcLine> kept;
  const int lead_order = lattice_order(r.reduced);
  for (int n = 2; n <= 4; ++n)
    each_superlattice(reciprocal_metric(r.reduced.reciprocal()), n, [&](const Mat3& gs, const int (&H)[6]) {
      const int a = H[0], b = H[1], c = H[2], d = H[3], e = H[4], f = H[5];
      kept.clear();
      for (const auto& cl : calc) {
        // (h k l) = (k0 k1 k2) H with H's rows (a 0 0), (b c 0), (d e f)
        if (cl.l % f != 0) continue;
        const int k2 = cl.l / f;
        if ((cl.k - k2 * e) % c != 0) continue;
        const int k1 = (cl.k - k2 * e) / c;
        if ((cl.h - k1 * b - k2 * d) % a != 0) continue;
        kept.push_back(cl);
      }
      // worth a rating only where it indexes, as it stands, every line the lead does
      if (static_cast<int>(count_indexed(index_lines(o.two_theta, kept, o.tolg))) < r.indexed_all) return;
      const UnitCell cell = UnitCell::from_reciprocal(constants_of_metric(gs));
      if (!cell.valid) return;
      const auto red = niggli(cell);
      if (!red) return;
      for (const auto& x : out)
        if (same_cell(UnitCell::from_reciprocal(x.q), *red)) return;
      // one of fewer operations than the lead is another answer, kept only where it ranks above the lead
      out.push_back({red->reciprocal(), 'P', r.zero_shift, by, lattice_order(*red) < lead_order ? r.key : 0.0});
    });
  return out;
}

std::vector<Candidate> Rating::supercells_for_lines(const Observed& o, const Rated& r) {
  std::vector<Candidate> out;
  if (r.unindexed.empty()) return out;
  const std::string by = r.found_by.empty() ? "supercell" : r.found_by.front() + ", supercell";
  const double qmax = o.q.back() * 1.05 + 1.0;
  std::vector<double> left;
  for (int u : r.unindexed) left.push_back(o.two_theta[u - 1]);
  // of the lead's symmetry: as many operations of its metric at least
  const int order = lattice_order(r.reduced);
  for (int n = 2; n <= 3; ++n)
    each_superlattice(r.reduced.metric(), n, [&](const Mat3& gs) {
      const auto sup = niggli(UnitCell::from_metric(gs));
      if (!sup || lattice_order(*sup) < order) return;
      for (const auto& x : out)
        if (same_cell(UnitCell::from_reciprocal(x.q), *sup)) return;
      // worth a rating only where, as it stands, it reaches a line the lead leaves unindexed: the
      // lines it is tried for
      const auto calc = calculated_lines(sup->reciprocal(), Centring::P, qmax, o.wavelength, r.zero_shift, 20000);
      if (calc.empty() || calc.size() >= 20000 || count_indexed(index_lines(left, calc, o.tolg)) == 0) return;
      out.push_back({sup->reciprocal(), 'P', r.zero_shift, by});
    });
  return out;
}

void refine_in_symmetry(const Observed& o, Rated& r) {
  // triclinic: the refinement of the rating already had all six constants
  if (o.q.size() < kLeastLinesInSymmetry || !r.conventional.valid || r.system == CrystalSystem::Triclinic) return;
  Reciprocal q{};
  double zero = r.zero_shift;
  if (!fit_in_symmetry(o, r.system, centring_from_letter(r.centring), r.conventional, q, zero)) return;
  const UnitCell d = UnitCell::from_reciprocal(q);
  if (!d.valid) return;
  r.conventional = d;
  r.zero_shift = zero;
}

}  // namespace qir::robust
