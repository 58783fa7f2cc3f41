// The rating of a lattice on the observed lines: reduced, refined with its zero shift, its figures and its
// lattice symmetry; the more symmetric supercells of a lead; the reported cell refined in its symmetry.
#include "qir/robust/rating.h"

#include <gsl/gsl_multifit.h>
#include <spglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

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
// Tolerances of the lattice-symmetry search, relative to the cell's size and in degrees: a cell refined
// without symmetry keeps rounding errors of this order.
constexpr double kSymprec = 0.005;
constexpr double kAngleTolerance = 0.3;

// Rows: the primitive vectors in fractional coordinates of the centred cell.
const double kCentring[7][3][3] = {
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},                                                        // P
    {{1, 0, 0}, {0, .5, .5}, {0, -.5, .5}},                                                   // A
    {{.5, 0, .5}, {0, 1, 0}, {-.5, 0, .5}},                                                   // B
    {{.5, .5, 0}, {-.5, .5, 0}, {0, 0, 1}},                                                   // C
    {{-.5, .5, .5}, {.5, -.5, .5}, {.5, .5, -.5}},                                            // I
    {{0, .5, .5}, {.5, 0, .5}, {.5, .5, 0}},                                                  // F
    {{2. / 3, 1. / 3, 1. / 3}, {-1. / 3, 1. / 3, 1. / 3}, {-1. / 3, -2. / 3, 1. / 3}},        // R
};

using M3 = std::array<std::array<double, 3>, 3>;

M3 metric_of(const Direct& d) {
  const double ca = std::cos(d.alpha * kPi / 180), cb = std::cos(d.beta * kPi / 180),
               cg = std::cos(d.gamma * kPi / 180);
  return {{{d.a * d.a, d.a * d.b * cg, d.a * d.c * cb},
           {d.a * d.b * cg, d.b * d.b, d.b * d.c * ca},
           {d.a * d.c * cb, d.b * d.c * ca, d.c * d.c}}};
}

Direct cell_of_metric(const M3& g) {
  Direct d;
  if (!(g[0][0] > 0 && g[1][1] > 0 && g[2][2] > 0)) return d;
  d.a = std::sqrt(g[0][0]);
  d.b = std::sqrt(g[1][1]);
  d.c = std::sqrt(g[2][2]);
  const auto ang = [](double x) { return std::acos(std::clamp(x, -1.0, 1.0)) * 180 / kPi; };
  d.alpha = ang(g[1][2] / (d.b * d.c));
  d.beta = ang(g[0][2] / (d.a * d.c));
  d.gamma = ang(g[0][1] / (d.a * d.b));
  const double det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) -
                     g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
                     g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
  d.volume = det > 0 ? std::sqrt(det) : 0;
  d.valid = d.volume > 0 && std::isfinite(d.volume);
  return d;
}

bool same_cell(const Direct& x, const Direct& y) {
  const auto near = [](double a, double b, double rel) { return std::fabs(a - b) <= rel * std::max(a, b); };
  if (!near(x.volume, y.volume, 0.01)) return false;
  double lx[3] = {x.a, x.b, x.c}, ly[3] = {y.a, y.b, y.c};
  std::sort(lx, lx + 3);
  std::sort(ly, ly + 3);
  for (int i = 0; i < 3; ++i)
    if (!near(lx[i], ly[i], 0.005)) return false;
  return true;
}

int centring_index(char c) {
  const std::string letters = "PABCIFR";
  const auto at = letters.find(c);
  return at == std::string::npos ? 0 : static_cast<int>(at);
}

// Column vectors of a cell in Cartesian axes, as spglib takes them.
void lattice_of(const Direct& d, double lat[3][3]) {
  const double ca = std::cos(d.alpha * kPi / 180), cb = std::cos(d.beta * kPi / 180),
               cg = std::cos(d.gamma * kPi / 180), sg = std::sin(d.gamma * kPi / 180);
  const double cx = d.c * cb, cy = d.c * (ca - cb * cg) / sg;
  const double cz = std::sqrt(std::max(0.0, d.c * d.c - cx * cx - cy * cy));
  const double v[3][3] = {{d.a, d.b * cg, cx}, {0, d.b * sg, cy}, {0, 0, cz}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) lat[i][j] = v[i][j];
}

Direct cell_of_lattice(const double lat[3][3]) {
  M3 g{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) g[i][j] += lat[k][i] * lat[k][j];
  return cell_of_metric(g);
}

// The primitive Niggli cell of a lattice; spglib's reduction.
bool niggli(const Direct& primitive, Direct& out) {
  double lat[3][3];
  lattice_of(primitive, lat);
  if (!spg_niggli_reduce(lat, 1e-5 * std::cbrt(primitive.volume))) return false;
  out = cell_of_lattice(lat);
  return out.valid;
}

// The lattice's own symmetry: its conventional cell, system and centring, within a tolerance of the
// order of the measurement's errors.
// The order of the lattice's point group from a reduced cell: the integer matrices of entries -1..1 that
// keep its metric within a tolerance of the order of the measurement's errors. 48 is cubic, 2 triclinic.
int lattice_order(const Direct& d) {
  const M3 g = metric_of(d);
  const auto dot = [&](const int* u, const int* v) {
    double s = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) s += u[i] * g[i][j] * v[j];
    return s;
  };
  std::vector<std::array<int, 3>> images[3];
  for (int x = -1; x <= 1; ++x)
    for (int y = -1; y <= 1; ++y)
      for (int z = -1; z <= 1; ++z) {
        const int v[3] = {x, y, z};
        if (!x && !y && !z) continue;
        const double len = dot(v, v);
        for (int i = 0; i < 3; ++i)
          if (std::fabs(len - g[i][i]) <= 0.005 * g[i][i]) images[i].push_back({x, y, z});
      }
  int order = 0;
  const double t01 = 0.005 * std::sqrt(g[0][0] * g[1][1]), t02 = 0.005 * std::sqrt(g[0][0] * g[2][2]),
               t12 = 0.005 * std::sqrt(g[1][1] * g[2][2]);
  for (const auto& u : images[0])
    for (const auto& v : images[1]) {
      if (std::fabs(dot(u.data(), v.data()) - g[0][1]) > t01) continue;
      for (const auto& w : images[2]) {
        if (std::fabs(dot(u.data(), w.data()) - g[0][2]) > t02) continue;
        if (std::fabs(dot(v.data(), w.data()) - g[1][2]) > t12) continue;
        const int det = u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
                        u[2] * (v[0] * w[1] - v[1] * w[0]);
        if (det == 1 || det == -1) ++order;
      }
    }
  return order;
}

void lattice_symmetry_uncached(const Direct& primitive, Rated& r);

void lattice_symmetry_uncached(const Direct& primitive, Rated& r) {
  // a triclinic lattice needs no search
  const int order = lattice_order(primitive);
  if (order <= 2) {
    r.conventional = primitive;
    r.system = "triclinic";
    r.centring = 'P';
    return;
  }
  double lat[3][3];
  lattice_of(primitive, lat);
  double pos[1][3] = {{0, 0, 0}};
  int types[1] = {1};
  r.conventional = primitive;
  r.system = "triclinic";
  r.centring = 'P';
  const double symprec = kSymprec * std::cbrt(primitive.volume);
  SpglibDataset* ds = spgat_get_dataset(lat, pos, types, 1, symprec, kAngleTolerance);
  // The metric shows more symmetry than spglib found at its tolerance: the cell was refined without
  // symmetry and carries its rounding; once more with three times the tolerance.
  if (ds && ds->n_operations < order) {
    SpglibDataset* wider = spgat_get_dataset(lat, pos, types, 1, 3 * symprec, 3 * kAngleTolerance);
    if (wider && wider->n_operations > ds->n_operations && wider->n_operations <= order) {
      spg_free_dataset(ds);
      ds = wider;
    } else if (wider) {
      spg_free_dataset(wider);
    }
  }
  if (!ds) return;
  const int n = ds->spacegroup_number;
  double std_lat[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) std_lat[i][j] = ds->std_lattice[i][j];
  r.conventional = cell_of_lattice(std_lat);
  r.centring = ds->international_symbol[0];
  r.system = n >= 195 ? "cubic"
             : n >= 168 ? "hexagonal"
             : n >= 143 ? (r.centring == 'R' ? "rhombohedral" : "hexagonal")
             : n >= 75  ? "tetragonal"
             : n >= 16  ? "orthorhombic"
             : n >= 3   ? "monoclinic"
                        : "triclinic";
  spg_free_dataset(ds);
}

double q_of_two_theta(double tt, double wl) {
  const double s = std::sin(tt * kPi / 360);
  return 4e4 * s * s / (wl * wl);
}

}  // namespace

void Rating::lattice_symmetry(const Direct& primitive, Rated& r) {
  for (const auto& m : memo_) {
    if (std::fabs(m.cell.a - primitive.a) > 1e-6 * m.cell.a || std::fabs(m.cell.b - primitive.b) > 1e-6 * m.cell.b ||
        std::fabs(m.cell.c - primitive.c) > 1e-6 * m.cell.c || std::fabs(m.cell.alpha - primitive.alpha) > 1e-6 ||
        std::fabs(m.cell.beta - primitive.beta) > 1e-6 || std::fabs(m.cell.gamma - primitive.gamma) > 1e-6)
      continue;
    r.conventional = m.conventional;
    r.system = m.system;
    r.centring = m.centring;
    return;
  }
  lattice_symmetry_uncached(primitive, r);
  if (memo_.size() > 4096) memo_.clear();
  memo_.push_back({primitive, r.conventional, r.system, r.centring});
}

bool reduced_input(const Candidate& c, Direct& prim) {
  const Direct conv = direct_cell(c.q);
  if (!conv.valid) return false;
  const M3 g = metric_of(conv);
  const auto& T = kCentring[centring_index(c.centring)];
  M3 gp{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) gp[i][j] += T[i][k] * g[k][l] * T[j][l];
  prim = cell_of_metric(gp);
  return prim.valid && niggli(prim, prim);
}

bool same_lattice(const Direct& x, const Direct& y) { return same_cell(x, y); }

bool Rating::rate(const Observed& o, const Candidate& c, Rated& r) {
  const std::size_t n = o.q.size();
  if (n < 8) return false;
  // the primitive cell of the candidate's lattice, Niggli-reduced
  Direct prim;
  if (!reduced_input(c, prim)) return false;
  Reciprocal q = reciprocal_of(prim);
  double zero = c.zero_shift;
  const double qmax = o.q.back() * 1.05 + 1.0;
  std::vector<CalcLine> calc;
  std::vector<Indexed> ix;
  // The starting zero shift: the candidate's own or the step of +/-0.2 degrees that indexes most lines.
  {
    calc = calculated_lines(q, Centring::P, qmax, o.wavelength, 0.0, 20000);
    if (calc.empty() || calc.size() >= 20000) return false;
    int most = -1;
    const double start = zero;
    for (int s = -10; s <= 11; ++s) {
      const double z = s == 11 ? start : 0.02 * s;
      std::vector<double> shifted(o.two_theta);
      for (double& t : shifted) t -= z;
      int m = 0;
      for (const auto& x : index_lines(shifted, calc, o.tolg)) m += x.indexed ? 1 : 0;
      if (m > most || (m == most && s == 11)) {
        most = m;
        zero = z;
      }
    }
  }
  // Index, refine the six constants and the zero shift on the indexed lines, and again; the window
  // narrows from twice the tolerance to the tolerance.
  for (int cycle = 0; cycle < 4; ++cycle) {
    calc = calculated_lines(q, Centring::P, qmax, o.wavelength, zero, 20000);
    if (calc.empty() || calc.size() >= 20000) return false;
    ix = index_lines(o.two_theta, calc, cycle < 2 ? 2 * o.tolg : o.tolg);
    std::size_t m = 0;
    for (const auto& x : ix) m += x.indexed ? 1 : 0;
    if (m < 9 || cycle == 3) break;
    gsl_matrix* X = gsl_matrix_alloc(m, 7);
    gsl_vector* y = gsl_vector_alloc(m);
    gsl_vector* p = gsl_vector_alloc(7);
    gsl_matrix* cov = gsl_matrix_alloc(7, 7);
    gsl_multifit_linear_workspace* w = gsl_multifit_linear_alloc(m, 7);
    std::size_t row = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!ix[i].indexed) continue;
      const double h = ix[i].calc.h, k = ix[i].calc.k, l = ix[i].calc.l;
      const double th = o.two_theta[i] * kPi / 360;
      // Q(theta_obs) = sum x_j g_j + dQ/dtheta * (pi/360) * zero
      const double dq = 4e4 * std::sin(2 * th) / (o.wavelength * o.wavelength) * kPi / 360;
      const double gr[7] = {h * h, k * k, l * l, k * l, h * l, h * k, dq};
      for (int j = 0; j < 7; ++j) gsl_matrix_set(X, row, j, gr[j]);
      gsl_vector_set(y, row, o.q[i]);
      ++row;
    }
    double chisq = 0;
    size_t rank = 0;
    const int st = gsl_multifit_linear_tsvd(X, y, 1e-10, p, cov, &chisq, &rank, w);
    if (st == 0 && rank == 7) {
      Reciprocal nq;
      for (int j = 0; j < 6; ++j) nq[j] = gsl_vector_get(p, j);
      const double nz = gsl_vector_get(p, 6);
      if (direct_cell(nq).valid && std::fabs(nz) < 1.0) {
        q = nq;
        zero = nz;
      }
    }
    gsl_multifit_linear_free(w);
    gsl_matrix_free(cov);
    gsl_vector_free(p);
    gsl_vector_free(y);
    gsl_matrix_free(X);
  }
  const Direct refined = direct_cell(q);
  if (!refined.valid) return false;
  r = Rated{};
  r.primitive = q;
  r.reduced = refined;
  r.zero_shift = zero;
  r.lines = static_cast<int>(n);
  r.found_by.push_back(c.found_by);
  // the figure of merit M20 on the first 20 lines, and the same on all lines: Q_N / (2 <|dQ|> N_calc(Q_N))
  const auto figure = [&](std::size_t upto, int& indexed, int& ncalc) {
    double sum = 0;
    indexed = 0;
    for (std::size_t i = 0; i < upto; ++i) {
      if (!ix[i].indexed) continue;
      ++indexed;
      sum += std::fabs(q_of_two_theta(o.two_theta[i] - zero, o.wavelength) - ix[i].calc.q);
    }
    const double qn = o.q[upto - 1];
    // Lines closer than the data can tell apart count once: the constants refined without symmetry split
    // the equal lines of a symmetric lattice by rounding amounts.
    ncalc = 0;
    double last = -1;
    for (const auto& cl : calc) {
      if (cl.q > qn) break;
      if (cl.q - last > kSameLine * cl.q) ++ncalc;
      last = cl.q;
    }
    if (indexed == 0 || ncalc == 0) return 0.0;
    const double mean = std::max(sum / indexed, 1e-3);
    return qn / (2 * mean * ncalc);
  };
  const std::size_t f20 = std::min<std::size_t>(20, n);
  int ncalc = 0, ncalc_all = 0;
  r.first20 = static_cast<int>(f20);
  r.m20 = figure(f20, r.indexed20, ncalc);
  r.n20 = ncalc;
  r.m_all = figure(n, r.indexed_all, ncalc_all);
  r.n_all = ncalc_all;
  for (std::size_t i = 0; i < n; ++i)
    if (!ix[i].indexed) r.unindexed.push_back(static_cast<int>(i) + 1);
  lattice_symmetry(refined, r);
  // The figure on all lines, less for every line left unindexed, and more for a lattice of fewer free
  // constants: a cell that fits by its freedom alone is the chance fit the figure cannot tell apart.
  r.free = r.system == "cubic" ? 1
                   : (r.system == "tetragonal" || r.system == "hexagonal" || r.system == "rhombohedral") ? 2
                   : r.system == "orthorhombic" ? 3
                   : r.system == "monoclinic" ? 4
                                              : 6;
  // the weight for symmetry among credible cells only: a figure below 10 is no solution to favour
  r.key = r.m_all / (1.0 + static_cast<double>(r.unindexed.size())) *
          (parsimony_ && r.m20 >= kCredible ? std::pow(kParsimony, 6 - r.free) : 1.0);
#ifdef QIR_ROBUST_TRACE
  {
    std::fprintf(stderr, "rate %s: %s %c V %.1f zero %.4f indexed %d/%d m20 %.1f key %.1f unindexed:",
                 c.found_by.c_str(), r.system.c_str(), r.centring, r.reduced.volume, zero, r.indexed_all, r.lines,
                 r.m20, r.key);
    for (int u : r.unindexed) std::fprintf(stderr, " %d(%.3f)", u, o.two_theta[u - 1]);
    std::fprintf(stderr, "\n");
  }
#endif
  return true;
}


std::vector<Candidate> Rating::symmetric_supercells(const Rated& r) {
  std::vector<Candidate> out;
  if (r.free <= 1) return out;
  const M3 g = metric_of(r.reduced);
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
              M3 gs{};
              for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                  for (int k = 0; k < 3; ++k)
                    for (int l = 0; l < 3; ++l) gs[i][j] += H[i][k] * g[k][l] * H[j][l];
              Direct sup = cell_of_metric(gs);
              if (!sup.valid || !niggli(sup, sup)) continue;
              // only a lattice of more symmetry operations than the lead's is worth the full search
              if (lattice_order(sup) <= lead_order) continue;
              Rated probe;
              lattice_symmetry(sup, probe);
              const int free = probe.system == "cubic" ? 1
                               : (probe.system == "tetragonal" || probe.system == "hexagonal" ||
                                  probe.system == "rhombohedral")
                                   ? 2
                               : probe.system == "orthorhombic" ? 3
                               : probe.system == "monoclinic"   ? 4
                                                                : 6;
              if (free >= r.free) continue;
              bool seen = false;
              for (const auto& o : out) seen = seen || same_cell(direct_cell(o.q), sup);
              if (!seen)
                out.push_back({reciprocal_of(sup), 'P', r.zero_shift,
                               r.found_by.empty() ? "supercell" : r.found_by.front() + ", supercell"});
            }
      }
  return out;
}

void refine_in_symmetry(const Observed& o, Rated& r) {
  if (o.q.size() < 8 || !r.conventional.valid) return;
  const std::string& sys = r.system;
  // the columns of the design matrix per system, and how the parameters make A..F
  int np = 0;
  if (sys == "cubic") np = 1;
  else if (sys == "tetragonal" || sys == "hexagonal" || sys == "rhombohedral") np = 2;
  else if (sys == "orthorhombic") np = 3;
  else if (sys == "monoclinic") np = 4;
  else return;  // triclinic: the refinement of the rating already had all six
  const auto row = [&](int h, int k, int l, double* g) {
    if (sys == "cubic") g[0] = h * h + k * k + l * l;
    else if (sys == "tetragonal") { g[0] = h * h + k * k; g[1] = l * l; }
    else if (sys == "hexagonal" || sys == "rhombohedral") { g[0] = h * h + k * k + h * k; g[1] = l * l; }
    else if (sys == "orthorhombic") { g[0] = h * h; g[1] = k * k; g[2] = l * l; }
    else { g[0] = h * h; g[1] = k * k; g[2] = l * l; g[3] = h * l; }
  };
  const auto constants = [&](const double* p) -> Reciprocal {
    if (sys == "cubic") return {p[0], p[0], p[0], 0, 0, 0};
    if (sys == "tetragonal") return {p[0], p[0], p[1], 0, 0, 0};
    if (sys == "hexagonal" || sys == "rhombohedral") return {p[0], p[0], p[1], 0, 0, p[0]};
    if (sys == "orthorhombic") return {p[0], p[1], p[2], 0, 0, 0};
    return {p[0], p[1], p[2], 0, p[3], 0};
  };
  Reciprocal q = reciprocal_of(r.conventional);
  // the symmetric form of the start: the constants the system ties averaged, the free ones kept
  {
    double p0[4] = {0, 0, 0, 0};
    if (sys == "cubic") p0[0] = (q[0] + q[1] + q[2]) / 3;
    else if (sys == "tetragonal" || sys == "hexagonal" || sys == "rhombohedral") { p0[0] = (q[0] + q[1]) / 2; p0[1] = q[2]; }
    else if (sys == "orthorhombic") { p0[0] = q[0]; p0[1] = q[1]; p0[2] = q[2]; }
    else { p0[0] = q[0]; p0[1] = q[1]; p0[2] = q[2]; p0[3] = q[4]; }
    q = constants(p0);
  }
  const Centring cen = centring_of_letter(r.centring);
  const double qmax = o.q.back() * 1.05 + 1.0;
  const Reciprocal start = q;
  // Cycles of indexing and least squares, with the zero shift free or held at 0; the zero's standard
  // error comes back in `sigma_zero`.
  const auto refine = [&](bool free_zero, Reciprocal& q, double& zero, double& sigma_zero) {
  for (int cycle = 0; cycle < 3; ++cycle) {
    const auto calc = calculated_lines(q, cen, qmax, o.wavelength, zero, 20000);
    if (calc.empty() || calc.size() >= 20000) return false;
    const auto ix = index_lines(o.two_theta, calc, o.tolg);
    std::size_t m = 0;
    for (const auto& x : ix) m += x.indexed ? 1 : 0;
    const std::size_t npz = static_cast<std::size_t>(np) + (free_zero ? 1 : 0);
    if (m < npz + 3) return false;
    gsl_matrix* X = gsl_matrix_alloc(m, npz);
    gsl_vector* y = gsl_vector_alloc(m);
    gsl_vector* pv = gsl_vector_alloc(npz);
    gsl_matrix* cov = gsl_matrix_alloc(npz, npz);
    gsl_multifit_linear_workspace* w = gsl_multifit_linear_alloc(m, npz);
    std::size_t k = 0;
    for (std::size_t i = 0; i < o.q.size(); ++i) {
      if (!ix[i].indexed) continue;
      double g[5] = {0, 0, 0, 0, 0};
      row(ix[i].calc.h, ix[i].calc.k, ix[i].calc.l, g);
      const double th = o.two_theta[i] * kPi / 360;
      const double dq = 4e4 * std::sin(2 * th) / (o.wavelength * o.wavelength) * kPi / 360;
      if (free_zero) g[np] = dq;
      for (std::size_t j = 0; j < npz; ++j) gsl_matrix_set(X, k, j, g[j]);
      // a held zero shifts the observed Q instead
      gsl_vector_set(y, k, free_zero ? o.q[i] : o.q[i] - dq * zero);
      ++k;
    }
    double chisq = 0;
    size_t rank = 0;
    const int st = gsl_multifit_linear_tsvd(X, y, 1e-10, pv, cov, &chisq, &rank, w);
    if (st == 0 && rank == npz) {
      double p[4] = {0, 0, 0, 0};
      for (int j = 0; j < np; ++j) p[j] = gsl_vector_get(pv, static_cast<std::size_t>(j));
      const Reciprocal nq = constants(p);
      const double nz = free_zero ? gsl_vector_get(pv, static_cast<std::size_t>(np)) : zero;
      if (direct_cell(nq).valid && std::fabs(nz) < 1.0) {
        q = nq;
        zero = nz;
        // GSL scales the covariance by the residuals already
        if (free_zero) sigma_zero = std::sqrt(gsl_matrix_get(cov, npz - 1, npz - 1));
      }
    }
    gsl_multifit_linear_free(w);
    gsl_matrix_free(cov);
    gsl_vector_free(pv);
    gsl_vector_free(y);
    gsl_matrix_free(X);
  }
  return true;
  };
  // The zero shift is kept only where the lines tell it from the cell: at low angles the two are one
  // and a free zero only shifts the constants.
  Reciprocal qz = start;
  double zero = r.zero_shift, sigma = 1e9;
  if (!refine(true, qz, zero, sigma)) return;
  if (!(std::fabs(zero) > 3 * sigma)) {
    Reciprocal q0 = start;
    double z0 = 0, unused = 0;
    if (refine(false, q0, z0, unused)) {
      qz = q0;
      zero = 0;
    }
  }
  const Direct d = direct_cell(qz);
  if (!d.valid) return;
  r.conventional = d;
  r.zero_shift = zero;
}

}  // namespace qir::robust
