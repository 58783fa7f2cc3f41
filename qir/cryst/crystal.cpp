// Cells for the results, in double precision: they never feed the search.
#include "qir/cryst/crystal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace qir::cryst {
namespace {
// Converts between the six reciprocal constants and a direct cell by inverting the metric matrix,
// then lists the lines a lattice gives and matches observed angles to them. calculated_lines takes
// its index bounds from direct_cell, filters by centring, sorts by Q and merges equal lines;
// index_lines relies on that ascending order. Failures come back as values: a cell with valid
// false, all-zero constants, a NaN angle or an empty list.
constexpr double kPi = 3.14159265358979323846;
double rad(double deg) { return deg * kPi / 180.0; }
double deg(double r) { return r * 180.0 / kPi; }

// Inverse of a symmetric 3x3 matrix; false when singular or not positive definite.
bool invert(const double m[3][3], double out[3][3], double& det) {
  det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
        m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  // The negated comparison refuses a NaN determinant as well.
  if (!(det > 0.0) || !std::isfinite(det)) return false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Taking the indices cyclically builds the cofactor's sign in: i = 0, j = 1 uses rows 2, 0
      // and columns 1, 2, so no separate factor of -1 is needed.
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      out[i][j] = (m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1]) / det;
    }
  return true;
}

Direct from_metric(const double g[3][3]) {
  Direct d;
  if (!(g[0][0] > 0 && g[1][1] > 0 && g[2][2] > 0)) return d;
  d.a = std::sqrt(g[0][0]);
  d.b = std::sqrt(g[1][1]);
  d.c = std::sqrt(g[2][2]);
  // Rounding can push a cosine slightly past 1, where acos would return NaN; the clamp prevents
  // that.
  d.alpha = deg(std::acos(std::clamp(g[1][2] / (d.b * d.c), -1.0, 1.0)));
  d.beta = deg(std::acos(std::clamp(g[0][2] / (d.a * d.c), -1.0, 1.0)));
  d.gamma = deg(std::acos(std::clamp(g[0][1] / (d.a * d.b), -1.0, 1.0)));
  double inv[3][3], det = 0;
  // On this return the lengths and angles are already filled in, so a caller has to test valid and
  // not look for zeros.
  if (!invert(g, inv, det)) return d;
  d.volume = std::sqrt(det);
  d.valid = std::isfinite(d.volume) && d.volume > 0;
  return d;
}
}  // namespace

Direct direct_cell(const Reciprocal& q) {
  // reciprocal metric in 1/A^2: Q / 10^4 = h G* h
  const double s = 1e-4;
  // Each cross term occurs twice in h G* h, so the matrix holds half of D, E and F. With A = B = C
  // = 100 and no cross terms the diagonal is 0.01, its inverse 100, and the edges are 10.
  const double gs[3][3] = {{q[0] * s, q[5] * s / 2, q[4] * s / 2},
                           {q[5] * s / 2, q[1] * s, q[3] * s / 2},
                           {q[4] * s / 2, q[3] * s / 2, q[2] * s}};
  double g[3][3], det = 0;
  if (!invert(gs, g, det)) return {};
  return from_metric(g);
}

Reciprocal reciprocal_of(const Direct& d) {
  const double ca = std::cos(rad(d.alpha)), cb = std::cos(rad(d.beta)), cg = std::cos(rad(d.gamma));
  const double g[3][3] = {{d.a * d.a, d.a * d.b * cg, d.a * d.c * cb},
                          {d.a * d.b * cg, d.b * d.b, d.b * d.c * ca},
                          {d.a * d.c * cb, d.b * d.c * ca, d.c * d.c}};
  double gs[3][3], det = 0;
  if (!invert(g, gs, det)) return {};
  // The factor 2 undoes the halving in direct_cell, and the order is kl, hl, hk to match D, E, F.
  return {gs[0][0] * 1e4, gs[1][1] * 1e4, gs[2][2] * 1e4, 2 * gs[1][2] * 1e4, 2 * gs[0][2] * 1e4, 2 * gs[0][1] * 1e4};
}

char centring_letter(Centring c) { return "PABCIFR"[static_cast<int>(c)]; }

Centring centring_of_letter(char letter) {
  switch (letter) {
    case 'A': return Centring::A;
    case 'B': return Centring::B;
    case 'C': return Centring::C;
    case 'I': return Centring::I;
    case 'F': return Centring::F;
    case 'R': return Centring::R;
    // Any other character, lower case included, counts as P.
    default: return Centring::P;
  }
}

bool allowed(Centring c, int h, int k, int l) {
  const auto even = [](int x) { return x % 2 == 0; };
  switch (c) {
    case Centring::P: return true;
    case Centring::A: return even(k + l);
    case Centring::B: return even(h + l);
    case Centring::C: return even(h + k);
    case Centring::I: return even(h + k + l);
    case Centring::F: return even(h + k) && even(k + l);
    case Centring::R: return (((-h + k + l) % 3) + 3) % 3 == 0;  // obverse, hexagonal axes
  }
  return true;
}

double two_theta_of(double q, double wavelength) {
  const double s = wavelength * std::sqrt(q) / 200.0;
  // Written as a negation so that the NaN from a negative Q also ends here.
  if (!(s <= 1.0)) return std::numeric_limits<double>::quiet_NaN();
  return 2.0 * deg(std::asin(s));
}

std::vector<CalcLine> calculated_lines(const Reciprocal& q, Centring c, double qmax, double wavelength,
                                       double zero_shift_deg, std::size_t limit, bool tidy) {
  std::vector<CalcLine> out;
  const Direct d = direct_cell(q);
  if (!d.valid || !(qmax > 0)) return out;
  // |h| <= a / dmin bounds every index of a reflection with Q <= qmax
  const double dmin = 100.0 / std::sqrt(qmax);
  // The cast truncates, so 1 is added to keep the bound on the high side: a = 10 and qmax = 400
  // give dmin = 5 and hmax = 3.
  const int hmax = static_cast<int>(d.a / dmin) + 1, kmax = static_cast<int>(d.b / dmin) + 1,
            lmax = static_cast<int>(d.c / dmin) + 1;
  // A very large cell yields an empty list instead of a very long loop; the product is formed in
  // double so that it cannot overflow int.
  if (static_cast<double>(hmax) * kmax * lmax > 4e6) return out;
  for (int h = -hmax; h <= hmax; ++h)
    for (int k = -kmax; k <= kmax; ++k)
      for (int l = -lmax; l <= lmax; ++l) {
        // one of each Friedel pair: the first non-zero index positive
        const int first = h != 0 ? h : (k != 0 ? k : l);
        // This drops (0,0,0) too; (-1,2,0) is left out because (1,-2,0) stands for it.
        if (first <= 0) continue;
        if (!allowed(c, h, k, l)) continue;
        const double Q = q[0] * h * h + q[1] * k * k + q[2] * l * l + q[3] * k * l + q[4] * h * l + q[5] * h * k;
        if (Q < 1e-9 || Q > qmax) continue;
        const double tt = two_theta_of(Q, wavelength);
        if (!std::isfinite(tt)) continue;
        // The zero shift goes into the angle only; Q stays that of the unshifted lattice.
        out.push_back({h, k, l, Q, tt + zero_shift_deg});
      }
  std::sort(out.begin(), out.end(), [](const CalcLine& x, const CalcLine& y) { return x.q < y.q; });
  // equal Q (symmetry-equivalent reflections) listed once, by the indices a reader expects: most of
  // them not negative, then the largest h, k, l
  const auto nicer = [](const CalcLine& x, const CalcLine& y) {
    const int nx = (x.h >= 0) + (x.k >= 0) + (x.l >= 0), ny = (y.h >= 0) + (y.k >= 0) + (y.l >= 0);
    if (nx != ny) return nx > ny;
    return std::tie(x.h, x.k, x.l) > std::tie(y.h, y.k, y.l);
  };
  std::vector<CalcLine> distinct;
  for (const auto& l : out) {
    // The tolerance is relative: near Q = 1000, lines within 0.001 are merged. Sorting has put
    // equal lines next to each other, so comparing with the last one kept is enough.
    if (!distinct.empty() && std::fabs(distinct.back().q - l.q) <= 1e-6 * l.q) {
      if (tidy && nicer(l, distinct.back())) {
        // Only the indices are exchanged. Keeping the first line's Q and angle preserves the
        // ascending order and the value later duplicates are compared with.
        const double q = distinct.back().q, tt = distinct.back().two_theta;
        distinct.back() = l;
        distinct.back().q = q;
        distinct.back().two_theta = tt;
      }
      continue;
    }
    // Tested after the merge, so duplicates of the last permitted line can still improve its
    // indices.
    if (distinct.size() >= limit) break;
    distinct.push_back(l);
  }
  return distinct;
}

std::vector<Indexed> index_lines(const std::vector<double>& two_theta_obs, const std::vector<CalcLine>& calc,
                                 double tol) {
  // calc ascends in Q, so in two-theta: only the lines inside the window need a look
  std::vector<Indexed> out(two_theta_obs.size());
  for (std::size_t i = 0; i < two_theta_obs.size(); ++i) {
    const double t = two_theta_obs[i];
    auto it = std::lower_bound(calc.begin(), calc.end(), t - tol,
                               [](const CalcLine& c, double x) { return c.two_theta < x; });
    // Starting at tol with <= accepts a line exactly on the window's edge, and of two equally near
    // lines the later one wins. Nothing is used up: several observed lines may take the same
    // calculated line.
    double best = tol;
    for (; it != calc.end() && it->two_theta <= t + tol; ++it) {
      const double d = std::fabs(it->two_theta - t);
      if (d <= best) {
        best = d;
        out[i].indexed = true;
        out[i].calc = *it;
      }
    }
  }
  return out;
}

std::string system_of(const Reciprocal& q, double eqlim) {
  int cross = 0;
  for (int i = 3; i < 6; ++i)
    if (std::fabs(q[i]) > eqlim) ++cross;
  return cross == 0 ? "orthorhombic" : cross == 1 ? "monoclinic" : "triclinic";
}

}  // namespace qir::cryst
