// The rating of a lattice on the observed lines: reduced, refined with its zero shift, its figures and its
// lattice symmetry; the more symmetric supercells of a lead; the reported cell refined in its symmetry.
#include "qir/robust/rating.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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
// Relative difference in Q below which two calculated lines are one for the figure of merit.
constexpr double kSameLine = 2e-4;
// A reported cell is refined in its symmetry when at least this many lines are observed.
constexpr std::size_t kLeastLinesInSymmetry = 8;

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

}  // namespace

void Rating::lattice_symmetry(const UnitCell& primitive, Rated& r) {
  for (const auto& m : memo_) {
    if (std::fabs(m.cell.a - primitive.a) > 1e-6 * m.cell.a || std::fabs(m.cell.b - primitive.b) > 1e-6 * m.cell.b ||
        std::fabs(m.cell.c - primitive.c) > 1e-6 * m.cell.c || std::fabs(m.cell.alpha - primitive.alpha) > 1e-6 ||
        std::fabs(m.cell.beta - primitive.beta) > 1e-6 || std::fabs(m.cell.gamma - primitive.gamma) > 1e-6)
      continue;
    r.conventional = m.symmetry.conventional;
    r.system = m.symmetry.system;
    r.centring = letter(m.symmetry.centring);
    return;
  }
  const LatticeSymmetry sym = cryst::lattice_symmetry(primitive);
  r.conventional = sym.conventional;
  r.system = sym.system;
  r.centring = letter(sym.centring);
  if (memo_.size() > 4096) memo_.clear();
  memo_.push_back({primitive, sym});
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

bool Rating::rate(const Observed& o, const Candidate& c, Rated& r) {
  const std::size_t n = o.q.size();
  if (n < 8) return false;
  // the primitive cell of the candidate's lattice, Niggli-reduced
  UnitCell prim;
  if (!reduced_input(c, prim)) return false;
  Reciprocal q = prim.reciprocal();
  double zero = c.zero_shift;
  const double qmax = o.q.back() * 1.05 + 1.0;
  if (!start_zero(o, q, qmax, zero)) return false;
  // Index, refine the six constants and the zero shift on the indexed lines, and again; the window
  // narrows from twice the tolerance to the tolerance.
  std::vector<CalcLine> calc;
  std::vector<Indexed> ix;
  for (int cycle = 0; cycle < 4; ++cycle) {
    calc = calculated_lines(q, Centring::P, qmax, o.wavelength, zero, 20000);
    if (calc.empty() || calc.size() >= 20000) return false;
    ix = index_lines(o.two_theta, calc, cycle < 2 ? 2 * o.tolg : o.tolg);
    const std::size_t m = count_indexed(ix);
    if (m < 9 || cycle == 3) break;
    refine_step(o, ix, m, q, zero);
  }
  const UnitCell refined = UnitCell::from_reciprocal(q);
  if (!refined.valid) return false;
  r = Rated{};
  r.primitive = q;
  r.reduced = refined;
  r.zero_shift = zero;
  r.lines = static_cast<int>(n);
  r.found_by.push_back(c.found_by);
  // the figure of merit M20 on the first 20 lines, and the same on all lines
  const std::size_t f20 = std::min<std::size_t>(20, n);
  r.first20 = static_cast<int>(f20);
  r.m20 = figure(o, ix, calc, zero, f20, r.indexed20, r.n20);
  r.m_all = figure(o, ix, calc, zero, n, r.indexed_all, r.n_all);
  for (std::size_t i = 0; i < n; ++i)
    if (!ix[i].indexed) r.unindexed.push_back(static_cast<int>(i) + 1);
  lattice_symmetry(refined, r);
  r.free = free_constants(r.system);
  // The figure on all lines, less for every line left unindexed, and more for a lattice of fewer free
  // constants: a cell that fits by its freedom alone is the chance fit the figure cannot tell apart.
  // The weight for symmetry among credible cells only: a figure below 10 is no solution to favour.
  r.key = r.m_all / (1.0 + static_cast<double>(r.unindexed.size())) *
          (parsimony_ && r.m20 >= kCredible ? std::pow(kParsimony, 6 - r.free) : 1.0);
#ifdef QIR_ROBUST_TRACE
  std::fprintf(stderr, "rate %s: %s %c V %.1f zero %.4f indexed %d/%d m20 %.1f key %.1f unindexed:",
               c.found_by.c_str(), std::string(name(r.system)).c_str(), r.centring, r.reduced.volume, zero,
               r.indexed_all, r.lines, r.m20, r.key);
  for (int u : r.unindexed) std::fprintf(stderr, " %d(%.3f)", u, o.two_theta[u - 1]);
  std::fprintf(stderr, "\n");
#endif
  return true;
}

std::vector<Candidate> Rating::symmetric_supercells(const Rated& r) {
  std::vector<Candidate> out;
  if (r.free <= 1) return out;
  const Mat3 g = r.reduced.metric();
  const int lead_order = lattice_order(r.reduced);
  // every superlattice of index n once, by its Hermite normal form: rows (a 0 0), (b c 0), (d e f), acf = n
  for (int n = 2; n <= 4; ++n)
    for (int a = 1; a <= n; ++a)
      for (int c = 1; c <= n / a; ++c) {
        if (n % (a * c) != 0) continue;
        const int f = n / (a * c);
        // off-diagonal entries reduced by the diagonal entry of their column
        for (int b = 0; b < a; ++b)
          for (int d = 0; d < a; ++d)
            for (int e = 0; e < c; ++e) {
              const double H[3][3] = {{double(a), 0, 0}, {double(b), double(c), 0}, {double(d), double(e), double(f)}};
              Mat3 gs{};
              for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                  for (int k = 0; k < 3; ++k)
                    for (int l = 0; l < 3; ++l) gs[i][j] += H[i][k] * g[k][l] * H[j][l];
              const auto reduced = niggli(UnitCell::from_metric(gs));
              if (!reduced) continue;
              const UnitCell sup = *reduced;
              // only a lattice of more symmetry operations than the lead's is worth the full search
              if (lattice_order(sup) <= lead_order) continue;
              Rated probe;
              lattice_symmetry(sup, probe);
              if (free_constants(probe.system) >= r.free) continue;
              bool seen = false;
              for (const auto& o : out) seen = seen || same_cell(UnitCell::from_reciprocal(o.q), sup);
              if (!seen)
                out.push_back({sup.reciprocal(), 'P', r.zero_shift,
                               r.found_by.empty() ? "supercell" : r.found_by.front() + ", supercell"});
            }
      }
  return out;
}

namespace {

// Cycles of indexing and least squares of a cell in its system, with the zero shift free or held; the
// zero's standard error comes back in `sigma_zero`. False when too few lines are indexed.
bool refine_constrained(const Observed& o, CrystalSystem sys, Centring cen, bool free_zero, Reciprocal& q,
                        double& zero, double& sigma_zero) {
  const std::size_t np = static_cast<std::size_t>(free_constants(sys));
  const std::size_t npz = np + (free_zero ? 1 : 0);
  const double qmax = o.q.back() * 1.05 + 1.0;
  for (int cycle = 0; cycle < 3; ++cycle) {
    const auto calc = calculated_lines(q, cen, qmax, o.wavelength, zero, 20000);
    if (calc.empty() || calc.size() >= 20000) return false;
    const auto ix = index_lines(o.two_theta, calc, o.tolg);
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
  }
  return true;
}

}  // namespace

void refine_in_symmetry(const Observed& o, Rated& r) {
  // triclinic: the refinement of the rating already had all six constants
  if (o.q.size() < kLeastLinesInSymmetry || !r.conventional.valid || r.system == CrystalSystem::Triclinic) return;
  const CrystalSystem sys = r.system;
  const Centring cen = centring_from_letter(r.centring);
  // the symmetric form of the start: the constants the system ties averaged, the free ones kept
  const Reciprocal start = constants_of(sys, symmetric_start(sys, r.conventional.reciprocal()));
  // The zero shift is kept only where the lines tell it from the cell: at low angles the two are one
  // and a free zero only shifts the constants.
  Reciprocal qz = start;
  double zero = r.zero_shift, sigma = 1e9;
  if (!refine_constrained(o, sys, cen, true, qz, zero, sigma)) return;
  if (!(std::fabs(zero) > 3 * sigma)) {
    Reciprocal q0 = start;
    double z0 = 0, unused = 0;
    if (refine_constrained(o, sys, cen, false, q0, z0, unused)) {
      qz = q0;
      zero = 0;
    }
  }
  const UnitCell d = UnitCell::from_reciprocal(qz);
  if (!d.valid) return;
  r.conventional = d;
  r.zero_shift = zero;
}

}  // namespace qir::robust
