// The calculated lines the plain way: every index triple of the bounding box, every line sorted, then
// cut; equal Q as std::sort leaves them, or with `stable` in index order. The tests compare
// calculated_lines with it; the benchmark times both.
#pragma once

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "qir/cryst/bragg.h"
#include "qir/cryst/lines.h"

namespace cryst_testing {

// Lists a lattice's distinct calculated lines by brute force, in ascending Q. The direct cell
// bounds the indices, a triple loop keeps the allowed reflections within reach, and a sort brings
// equal Q together so that one pass can merge them and stop at the limit. Unusable input gives an
// empty list.
inline std::vector<qir::cryst::CalcLine> reference_lines(const qir::cryst::Reciprocal& q, qir::cryst::Centring c,
                                                         double qmax, double wavelength, double zero_shift_deg,
                                                         std::size_t limit = 20000, bool tidy = false,
                                                         bool stable = false) {
  using qir::cryst::CalcLine;
  std::vector<CalcLine> out;
  const auto d = qir::cryst::UnitCell::from_reciprocal(q);
  // Written as a negation so that a NaN qmax is refused too.
  if (!d.valid || !(qmax > 0)) return out;
  const double dmin = 100.0 / std::sqrt(qmax);
  // An index cannot exceed edge / dmin; the extra one covers truncation. With a = 4 and qmax 5000,
  // dmin is 1.414 and hmax is 2 + 1 = 3.
  const int hmax = static_cast<int>(d.a / dmin) + 1, kmax = static_cast<int>(d.b / dmin) + 1,
            lmax = static_cast<int>(d.c / dmin) + 1;
  // The product is taken in double so it cannot overflow int. It counts one octant; the loops
  // visit about eight times as many triples.
  if (static_cast<double>(hmax) * kmax * lmax > 4e6) return out;
  for (int h = -hmax; h <= hmax; ++h)
    for (int k = -kmax; k <= kmax; ++k)
      for (int l = -lmax; l <= lmax; ++l) {
        // Requiring the first nonzero index to be positive keeps one of each +/- pair and drops
        // (0, 0, 0).
        const int first = h != 0 ? h : (k != 0 ? k : l);
        if (first <= 0 || !qir::cryst::allows(c, h, k, l)) continue;
        const double Q = qir::cryst::q_of(q, h, k, l);
        if (Q < 1e-9 || Q > qmax) continue;
        const double tt = qir::cryst::two_theta_of_q(Q, wavelength);
        if (!std::isfinite(tt)) continue;
        out.push_back({h, k, l, Q, tt + zero_shift_deg});
      }
  const auto by_q = [](const CalcLine& x, const CalcLine& y) { return x.q < y.q; };
  if (stable)
    std::stable_sort(out.begin(), out.end(), by_q);
  else
    std::sort(out.begin(), out.end(), by_q);
  // More non-negative indices win, then the larger h, k, l: (1, 1, 0) beats (1, -1, 0), and (1, 0,
  // 0) beats (0, 0, 1).
  const auto nicer = [](const CalcLine& x, const CalcLine& y) {
    const int nx = (x.h >= 0) + (x.k >= 0) + (x.l >= 0), ny = (y.h >= 0) + (y.k >= 0) + (y.l >= 0);
    if (nx != ny) return nx > ny;
    return std::tie(x.h, x.k, x.l) > std::tie(y.h, y.k, y.l);
  };
  std::vector<CalcLine> distinct;
  for (const auto& l : out) {
    if (!distinct.empty() && std::fabs(distinct.back().q - l.q) <= 1e-6 * l.q) {
      if (tidy && nicer(l, distinct.back())) {
        // Only the indices change; keeping the first member's Q and angle leaves positions
        // independent of tidy and stops the merge window from drifting.
        const double q0 = distinct.back().q, tt = distinct.back().two_theta;
        distinct.back() = l;
        distinct.back().q = q0;
        distinct.back().two_theta = tt;
      }
      continue;
    }
    // Tested after the merge, so the last line kept can still get nicer indices once the limit is
    // reached.
    if (distinct.size() >= limit) break;
    distinct.push_back(l);
  }
  return distinct;
}

}  // namespace cryst_testing
