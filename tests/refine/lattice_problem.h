// Test helpers for the lattice stage: a report on a scratch file, and line lists made from known cells.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "layout/units.h"
#include "qir/core/core.h"
#include "qir/core/workspace.h"
#include "tests/support/report_capture.h"
#include "tests/support/test_support.h"

namespace lattice_test {

using Capture = testing_support::ReportCapture;
using testing_support::count_of;

struct Cell6 {
  float A, B, C, D, E, F;
};

// Q(h, k, l) = h^2 A + k^2 B + l^2 C + kl D + lh E + hk F, in double for exact test data.
inline double qof(const Cell6& c, int h, int k, int l) {
  return double(h) * h * double(c.A) + double(k) * k * double(c.B) + double(l) * l * double(c.C) +
         double(k) * l * double(c.D) + double(l) * h * double(c.E) + double(h) * k * double(c.F);
}

// Reflection conditions of the Bravais codes 1..6 (A, B, C, I, F, P).
inline bool allowed(int type, int h, int k, int l) {
  switch (type) {
    case 1: return (k + l) % 2 == 0;
    case 2: return (h + l) % 2 == 0;
    case 3: return (h + k) % 2 == 0;
    case 4: return (h + k + l) % 2 == 0;
    case 5: return (k + l) % 2 == 0 && (h + k) % 2 == 0;
    default: return true;
  }
}

// The distinct Q-values of the cell's allowed reflections, ascending; values closer than `merge` are one line.
inline std::vector<double> lines_of(const Cell6& c, int type, int count, double merge = 0.05) {
  std::vector<double> q;
  for (int h = -8; h <= 8; ++h)
    for (int k = -8; k <= 8; ++k)
      for (int l = -8; l <= 8; ++l) {
        if (!allowed(type, h, k, l)) continue;
        const double v = qof(c, h, k, l);
        if (v > 1.0) q.push_back(v);
      }
  std::sort(q.begin(), q.end());
  std::vector<double> out;
  for (double v : q)
    if (out.empty() || v - out.back() > merge) out.push_back(v);
  if (static_cast<int>(out.size()) > count) out.resize(static_cast<std::size_t>(count));
  return out;
}

// Sets the workspace as the deck reader and the line list leave it, for the Q-values given
// (wavelength in Angstrom, two-theta tolerance in degrees).
inline void set_lines(const std::vector<double>& q, float wavel = 1.5406f, float tolg = 0.03f) {
  auto& w = qir::ws;
  w.LINES.IOUT = 16;
  w.ZONES.ISUM = 6;
  w.PARAMS.WAVEL = wavel;
  w.PARAMS.TOLG = tolg;
  qir::core::set_wavelength(wavel);
  w.LINES.NLIN = static_cast<int>(q.size());
  const float dth = tolg * 0.5f * w.ZONES.RAD;
  for (int k = 1; k <= w.LINES.NLIN; ++k) {
    const float Q = static_cast<float>(q[static_cast<std::size_t>(k - 1)]);
    w.LINES.QOBS(k) = Q;
    const float th = std::asin(std::sqrt(Q) * w.ZONES.WL200);
    w.ANGLES.THETA(k) = th;
    w.ANGLES.THU(k) = th + dth;
    w.ANGLES.THL(k) = th - dth;
    w.PARAMS.TWOTH(k) = th * w.ZONES.TDEG;
    const float s = std::sin((w.PARAMS.TWOTH(k) + tolg) * w.ZONES.RAD / 2.0f) / w.ZONES.WL200;
    w.PARAMS.QHI(k) = s * s;
    w.PARAMS.QLO(k) = 2.0f * Q - w.PARAMS.QHI(k);
    w.MARKS.ICODE(k) = "  ";
  }
  const float q1 = w.LINES.QOBS(1);
  // equality limit as the line list sets it: 0.0005 Q(20), at least 0.8, lowered by close pairs, at least 0.5
  float eq = std::max(0.0005f * w.LINES.QOBS(std::min(20, w.LINES.NLIN)), 0.8f);
  float dmin = 8.0f * eq;
  for (int k = 1; k < w.LINES.NLIN; ++k) dmin = std::min(dmin, w.LINES.QOBS(k + 1) - w.LINES.QOBS(k));
  w.PARAMS.EQLIM = std::max(dmin / 8.0f, 0.5f);
  w.PARAMS.QLOW = q1 > 34.0f ? q1 / 17.0f : q1 > 19.0f ? q1 / 9.5f : q1 / 4.5f;
}

// Loads CEL(1..6) with a cell.
inline void set_cel(const Cell6& c) {
  auto& CEL = qir::ws.LINES.CEL;
  CEL(1) = c.A;
  CEL(2) = c.B;
  CEL(3) = c.C;
  CEL(4) = c.D;
  CEL(5) = c.E;
  CEL(6) = c.F;
}

}  // namespace lattice_test
