// Calculated lines and indexing, in double precision: they never feed the classic stages.
#include "qir/cryst/lines.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "qir/cryst/bragg.h"

namespace qir::cryst {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Up to this many times the cut below qmax, every line is sorted; beyond, only as far as the cut.
constexpr double kSortAllBelow = 8;

// The integers x in [lo, hi] that may satisfy a x^2 + b x + c <= 0 (a > 0): the roots widened by one
// so that rounding loses none; the caller tests each point itself. Empty (lo > hi) when none can.
void quadratic_range(double a, double b, double c, int& lo, int& hi) {
  if (!(a > 0) || !std::isfinite(b) || !std::isfinite(c)) return;  // no bound in this direction: the box
  const double disc = b * b - 4 * a * c;
  // a point the rounding puts just outside is still looked at: only a clearly negative one is empty
  if (disc < -1e-9 * (b * b + std::fabs(4 * a * c))) {
    hi = lo - 1;
    return;
  }
  const double r = std::sqrt(std::max(disc, 0.0));
  const double x0 = (-b - r) / (2 * a), x1 = (-b + r) / (2 * a);
  if (!std::isfinite(x0) || !std::isfinite(x1)) return;
  lo = static_cast<int>(std::clamp(std::floor(x0) - 1, double(lo), double(hi) + 1));
  hi = static_cast<int>(std::clamp(std::ceil(x1) + 1, double(lo) - 1, double(hi)));
}

// Ascending Q, equal Q in the order of enumeration (h, then k, then l): the first in index order leads
// a group of equal lines whatever the sort does with ties.
struct Before {
  bool operator()(const CalcLine& x, const CalcLine& y) const {
    if (x.q != y.q) return x.q < y.q;
    return std::tie(x.h, x.k, x.l) < std::tie(y.h, y.k, y.l);
  }
};

}  // namespace

namespace {

// The lines of calculated_lines, or with `each` every reflection of equal Q too.
std::vector<CalcLine> lines_of(const Reciprocal& q, Centring c, double qmax, double wavelength, double zero_shift_deg,
                               std::size_t limit, bool tidy, bool each) {
  std::vector<CalcLine> distinct;
  const UnitCell d = UnitCell::from_reciprocal(q);
  if (!d.valid || !(qmax > 0)) return distinct;
  // |h| <= a / dmin bounds every index of a reflection with Q <= qmax
  const double dmin = 100.0 / std::sqrt(qmax);
  const int hmax = static_cast<int>(d.a / dmin) + 1, kmax = static_cast<int>(d.b / dmin) + 1,
            lmax = static_cast<int>(d.c / dmin) + 1;
  if (static_cast<double>(hmax) * kmax * lmax > 4e6) return distinct;
  // Only the index triples inside the ellipsoid Q <= qcap are visited, not the whole box: for fixed h
  // the least Q over l is a quadratic in k, and for fixed h, k the Q a quadratic in l.
  const double A = q[0], B = q[1], C = q[2], D = q[3], E = q[4], F = q[5];
  std::vector<CalcLine> out;
  const auto enumerate = [&](double qcap, bool reached_only) {
    out.clear();
    for (int h = -hmax; h <= hmax; ++h) {
      int k0 = -kmax, k1 = kmax;
      // min over l of Q(h, k, l) = (B - D^2/4C) k^2 + h (F - DE/2C) k + h^2 (A - E^2/4C)
      quadratic_range(B - D * D / (4 * C), h * (F - D * E / (2 * C)), h * h * (A - E * E / (4 * C)) - qcap, k0, k1);
      for (int k = k0; k <= k1; ++k) {
        int l0 = -lmax, l1 = lmax;
        quadratic_range(C, D * k + E * h, A * h * h + B * k * k + F * h * k - qcap, l0, l1);
        for (int l = l0; l <= l1; ++l) {
          // one of each Friedel pair: the first non-zero index positive
          const int first = h != 0 ? h : (k != 0 ? k : l);
          if (first <= 0) continue;
          if (!allows(c, h, k, l)) continue;
          const double Q = q_of(q, h, k, l);
          if (Q < 1e-9 || Q > qcap) continue;
          double tt = 0;
          if (reached_only) {
            tt = two_theta_of_q(Q, wavelength);
            if (!std::isfinite(tt)) continue;
          }
          out.push_back({h, k, l, Q, tt + zero_shift_deg});
        }
      }
    }
  };
  // equal Q (symmetry-equivalent reflections) listed once, by the indices a reader expects: most of
  // them not negative, then the largest h, k, l
  const auto nicer = [](const CalcLine& x, const CalcLine& y) {
    const int nx = (x.h >= 0) + (x.k >= 0) + (x.l >= 0), ny = (y.h >= 0) + (y.k >= 0) + (y.l >= 0);
    if (nx != ny) return nx > ny;
    return std::tie(x.h, x.k, x.l) > std::tie(y.h, y.k, y.l);
  };
  // The distinct lines of `out` in ascending Q up to the limit; true when a line past the limit was
  // seen, so that every line up to it was in `out`. The list is put in order a part at a time (the
  // smallest selected, then sorted), only as far as the cut needs.
  const auto select = [&](bool in_order) {
    distinct.clear();
    std::size_t sorted = in_order ? out.size() : 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (i >= sorted) {
        const std::size_t upto = std::min(out.size(), std::max({2 * sorted, i + 1, limit + 1}));
        if (upto < out.size()) std::nth_element(out.begin() + sorted, out.begin() + upto, out.end(), Before{});
        std::stable_sort(out.begin() + sorted, out.begin() + upto, Before{});
        sorted = upto;
      }
      CalcLine& l = out[i];
      if (!in_order) {
        // beyond the wavelength's reach, and so every later line too
        const double tt = two_theta_of_q(l.q, wavelength);
        if (!std::isfinite(tt)) continue;
        l.two_theta = tt + zero_shift_deg;
      }
      if (!each && !distinct.empty() && std::fabs(distinct.back().q - l.q) <= 1e-6 * l.q) {
        if (tidy && nicer(l, distinct.back())) {
          const double q0 = distinct.back().q, tt0 = distinct.back().two_theta;
          distinct.back() = l;
          distinct.back().q = q0;
          distinct.back().two_theta = tt0;
        }
        continue;
      }
      if (distinct.size() >= limit) return true;
      distinct.push_back(l);
    }
    return false;
  };
  // A cell of volume V has about 2 pi / 3 V Q^(3/2) reflections below Q, one of each Friedel pair.
  const double reach = wavelength > 0 ? 4e4 / (wavelength * wavelength) : HUGE_VAL;
  const double per_q = 2 * kPi / 3 * d.volume / lattice_points(c) * 1e-6;  // lines per Q^(3/2)
  if (per_q * std::pow(std::min(qmax, reach), 1.5) <= kSortAllBelow * static_cast<double>(limit)) {
    // Few enough to sort them all, as the rating was measured with: equal Q (a symmetric metric) in the
    // order the sort leaves them, which picks the indices the refinement starts from.
    enumerate(qmax, true);
    std::sort(out.begin(), out.end(), [](const CalcLine& x, const CalcLine& y) { return x.q < y.q; });
    select(true);
    return distinct;
  }
  // Many more lines below qmax than wanted: enumerated first only up to the Q that should hold the lines
  // wanted, then further, the bound doubled, while the cut is not reached, each time put in order only
  // as far as the cut. The lines are those of the whole sphere up to qmax, equal Q by their first
  // indices, at the cost of the lines wanted rather than of all below qmax.
  double qcap = std::pow((1.25 * static_cast<double>(limit) + 100) / per_q, 2.0 / 3);
  for (;;) {
    if (!(qcap < qmax)) qcap = qmax;
    enumerate(qcap, false);
    if (select(false) || qcap >= qmax || qcap > reach) break;
    qcap *= 2;
  }
  return distinct;
}

}  // namespace

std::vector<CalcLine> calculated_lines(const Reciprocal& q, Centring c, double qmax, double wavelength,
                                       double zero_shift_deg, std::size_t limit, bool tidy) {
  return lines_of(q, c, qmax, wavelength, zero_shift_deg, limit, tidy, false);
}

std::vector<CalcLine> calculated_reflections(const Reciprocal& q, Centring c, double qmax, double wavelength,
                                             double zero_shift_deg, std::size_t limit) {
  return lines_of(q, c, qmax, wavelength, zero_shift_deg, limit, false, true);
}

std::vector<Indexed> index_lines(const std::vector<double>& two_theta_obs, const std::vector<CalcLine>& calc,
                                 double tol) {
  // calc ascends in Q, so in two-theta: only the lines inside the window need a look
  std::vector<Indexed> out(two_theta_obs.size());
  for (std::size_t i = 0; i < two_theta_obs.size(); ++i) {
    const double t = two_theta_obs[i];
    auto it = std::lower_bound(calc.begin(), calc.end(), t - tol,
                               [](const CalcLine& c, double x) { return c.two_theta < x; });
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

std::optional<double> line_scatter(const std::vector<double>& two_theta_obs, const std::vector<CalcLine>& calc,
                                   double tol, std::size_t min_indexed) {
  const auto ix = index_lines(two_theta_obs, calc, tol);
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < ix.size(); ++i) {
    if (!ix[i].indexed) continue;
    const double r = two_theta_obs[i] - ix[i].calc.two_theta;
    sum += r * r;
    ++n;
  }
  if (n == 0 || n < min_indexed) return std::nullopt;
  return std::sqrt(sum / static_cast<double>(n));
}

}  // namespace qir::cryst
