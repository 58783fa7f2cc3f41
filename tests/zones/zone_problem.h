// Test helpers for the zone search: a captured report and screen, and line lists made from known cells.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "layout/units.h"
#include "qir/core/core.h"
#include "qir/run/run.h"
#include "qir/core/workspace.h"
#include "tests/support/report_capture.h"
#include "tests/support/test_support.h"

namespace zone_test {

using Capture = testing_support::ReportCapture;
using testing_support::count_of;

// A clean workspace with the units and constants a run has (Cu K-alpha 1).
inline void fresh_workspace() {
  auto& ws = qir::ws;
  ws = {};
  ws.LINES.IDOC = 14;
  ws.LINES.IN = 15;
  ws.LINES.IOUT = 16;
  ws.ZONES.ISUM = 6;
  ws.ZEVAL.MAXMUL = 4;
  ws.PARAMS.WAVEL = 1.5406f;
  ws.PARAMS.TOL2 = 3.0f;
  ws.PARAMS.TOL3 = 4.5f;
  ws.PARAMS.EQLIM = 0.5f;
  ws.PARAMS.QLOW = 2.0f;
  ws.PARAMS.TOLG = 0.03f;
  qir::core::set_wavelength(ws.PARAMS.WAVEL);
  ws.CARDS.TITLE = "ZONE TEST PROBLEM";
  ws.ROST.NQ2 = 6;
  // NTEST restores INTERM from what it saw at stage 1: make that "off", whatever ran before
  int ntst = 0, stage = 1;
  qir::core::NTEST(ntst, stage);
}

// The observed Q-values of a primitive orthorhombic cell (reciprocal constants A, B, C): every distinct
// Q(h, k, l) in ascending order, lines closer than `merge` taken as one, at most `n` lines.
inline std::vector<double> ortho_lines(double A, double B, double C, int n, double merge = 1.0) {
  std::vector<double> q;
  for (int h = 0; h <= 12; ++h)
    for (int k = 0; k <= 12; ++k)
      for (int l = 0; l <= 12; ++l)
        if (h + k + l > 0) q.push_back(h * h * A + k * k * B + l * l * C);
  std::sort(q.begin(), q.end());
  std::vector<double> out;
  for (double x : q) {
    if (!out.empty() && x - out.back() < merge) continue;
    out.push_back(x);
    if (static_cast<int>(out.size()) == n) break;
  }
  return out;
}

// Fills the line list from exact Q-values with the windows of a two-theta tolerance TOLG (degrees), the

// Distinct Q-values below qmax of the zone points (h, k), |h|, k <= n, of Q = h^2 A + k^2 B + hkF, ascending.
inline std::vector<double> zone_lines(double A, double B, double F, int n, double qmax) {
  std::vector<double> q;
  for (int h = -n; h <= n; ++h)
    for (int k = 0; k <= n; ++k) {
      if (k == 0 && h <= 0) continue;
      const double v = h * h * A + k * k * B + h * k * F;
      if (v < qmax) q.push_back(v);
    }
  std::sort(q.begin(), q.end());
  q.erase(std::unique(q.begin(), q.end()), q.end());
  return q;
}
// theta windows of half that tolerance, and the Q-regions and chance probabilities of the zone search.
inline void set_lines(const std::vector<double>& q, bool regions = true) {
  auto& ws = qir::ws;
  auto& L = ws.LINES;
  auto& P = ws.PARAMS;
  const double wl = P.WAVEL, tolg = P.TOLG;
  const double pi = 4.0 * std::atan(1.0);
  L.NLIN = static_cast<int>(q.size());
  for (int k = 1; k <= L.NLIN; ++k) {
    const double Q = q[static_cast<std::size_t>(k - 1)];
    const double th = std::asin(std::sqrt(Q) * wl / 200.0);
    const double tt = 2.0 * th * 180.0 / pi;
    const double qhi = std::pow(std::sin((tt + tolg) * pi / 360.0) / (wl / 200.0), 2);
    L.QOBS(k) = static_cast<float>(Q);
    P.TWOTH(k) = static_cast<float>(tt);
    P.QHI(k) = static_cast<float>(qhi);
    P.QLO(k) = static_cast<float>(2.0 * Q - qhi);
    const double dth = tolg * 0.5 * pi / 180.0;
    ws.ANGLES.THETA(k) = static_cast<float>(th);
    ws.ANGLES.THU(k) = static_cast<float>(th + dth);
    ws.ANGLES.THL(k) = static_cast<float>(th - dth);
  }
  if (!regions) return;
  // regions as the stage builds them: half-way boundaries, window over region width
  for (int k = 1; k <= L.NLIN; ++k) {
    const double lo = k == 1 ? q[0] / 2.0 : q[static_cast<std::size_t>(k - 2)];
    const double hi = k == L.NLIN ? 2.0 * q[static_cast<std::size_t>(k - 1)] - q[static_cast<std::size_t>(k - 2)]
                                  : q[static_cast<std::size_t>(k)];
    ws.ZEVAL.QBOUND(k) = static_cast<float>((q[static_cast<std::size_t>(k - 1)] + hi) / 2.0);
    ws.ZEVAL.PROB(k) = static_cast<float>(std::min(0.5, 2.0 * static_cast<double>(P.QHI(k) - P.QLO(k)) / (hi - lo)));
  }
}

// The default seeds: each of the first three lines with itself and the later lines up to line NQ2,
// leaving out a second line within 6 of the first one's second order.
inline void seed_pairs(int nq1 = 3) {
  auto& R = qir::ws.ROST;
  auto& L = qir::ws.LINES;
  R.LINCO = 0;
  for (int i = 1; i <= nq1; ++i)
    for (int j = i; j <= R.NQ2; ++j)
      if (std::fabs(4.0f * L.QOBS(i) - L.QOBS(j)) >= 6.0f) {
        ++R.LINCO;
        R.ROSTER(R.LINCO, 1) = L.QOBS(i);
        R.ROSTER(R.LINCO, 2) = L.QOBS(j);
      }
}

}  // namespace zone_test
