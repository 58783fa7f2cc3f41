// Calculated lines and indexing, in double precision: they never feed the classic stages.
#include "qir/cryst/lines.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "qir/cryst/bragg.h"

namespace qir::cryst {

std::vector<CalcLine> calculated_lines(const Reciprocal& q, Centring c, double qmax, double wavelength,
                                       double zero_shift_deg, std::size_t limit, bool tidy) {
  std::vector<CalcLine> out;
  const UnitCell d = UnitCell::from_reciprocal(q);
  if (!d.valid || !(qmax > 0)) return out;
  // |h| <= a / dmin bounds every index of a reflection with Q <= qmax
  const double dmin = 100.0 / std::sqrt(qmax);
  const int hmax = static_cast<int>(d.a / dmin) + 1, kmax = static_cast<int>(d.b / dmin) + 1,
            lmax = static_cast<int>(d.c / dmin) + 1;
  if (static_cast<double>(hmax) * kmax * lmax > 4e6) return out;
  for (int h = -hmax; h <= hmax; ++h)
    for (int k = -kmax; k <= kmax; ++k)
      for (int l = -lmax; l <= lmax; ++l) {
        // one of each Friedel pair: the first non-zero index positive
        const int first = h != 0 ? h : (k != 0 ? k : l);
        if (first <= 0) continue;
        if (!allows(c, h, k, l)) continue;
        const double Q = q_of(q, h, k, l);
        if (Q < 1e-9 || Q > qmax) continue;
        const double tt = two_theta_of_q(Q, wavelength);
        if (!std::isfinite(tt)) continue;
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
    if (!distinct.empty() && std::fabs(distinct.back().q - l.q) <= 1e-6 * l.q) {
      if (tidy && nicer(l, distinct.back())) {
        const double q = distinct.back().q, tt = distinct.back().two_theta;
        distinct.back() = l;
        distinct.back().q = q;
        distinct.back().two_theta = tt;
      }
      continue;
    }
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

}  // namespace qir::cryst
