// Test helpers for the symmetry tests: line lists of known cells and a captured report and screen.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "layout/units.h"
#include "qir/core/core.h"
#include "qir/core/workspace.h"
#include "tests/support/report_capture.h"
#include "tests/support/test_support.h"

namespace symmetry_test {

using Output = testing_support::ReportCapture;
using testing_support::count_of;

// Distinct Q-values (closer than `merge` count as one) of Q(h, k, l) over |h|, |k|, |l| <= 12, ascending.
inline std::vector<double> lines_from(const std::function<double(int, int, int)>& q, int count, double qmax = 1e9,
                                      double merge = 0.5) {
  std::vector<double> all;
  for (int h = -12; h <= 12; ++h)
    for (int k = -12; k <= 12; ++k)
      for (int l = -12; l <= 12; ++l) {
        const double v = q(h, k, l);
        if (v > 1.0 && v <= qmax) all.push_back(v);
      }
  std::sort(all.begin(), all.end());
  std::vector<double> out;
  for (double v : all)
    if (out.empty() || v - out.back() > merge) out.push_back(v);
  if (static_cast<int>(out.size()) > count) out.resize(static_cast<std::size_t>(count));
  return out;
}

inline std::function<double(int, int, int)> cubic(double X) {
  return [=](int h, int k, int l) { return (h * h + k * k + l * l) * X; };
}
inline std::function<double(int, int, int)> tetragonal(double X, double Z) {
  return [=](int h, int k, int l) { return (h * h + k * k) * X + l * l * Z; };
}
inline std::function<double(int, int, int)> hexagonal(double X, double Z) {
  return [=](int h, int k, int l) { return (h * h + h * k + k * k) * X + l * l * Z; };
}
// Rhombohedral on hexagonal axes: -h + k + l a multiple of 3.
inline std::function<double(int, int, int)> rhombohedral(double X, double Z) {
  return [=](int h, int k, int l) { return ((-h + k + l) % 3 == 0) ? (h * h + h * k + k * k) * X + l * l * Z : 0.0; };
}

// The workspace as the deck reader and line list leave it for these Q-values (Cu K-alpha1, TOLG 0.03).
inline void set_lines(const std::vector<double>& q, float eqlim = 0.5f, float wavel = 1.5406f, float tolg = 0.03f) {
  auto& w = qir::ws;
  w.LINES.IOUT = 16;
  w.ZONES.ISUM = 6;
  w.PARAMS.WAVEL = wavel;
  w.PARAMS.TOLG = tolg;
  qir::core::set_wavelength(wavel);
  w.LINES.NLIN = static_cast<int>(q.size());
  for (int k = 1; k <= w.LINES.NLIN; ++k) {
    const float Q = static_cast<float>(q[static_cast<std::size_t>(k - 1)]);
    w.LINES.QOBS(k) = Q;
    const float th = std::asin(std::sqrt(Q) * w.ZONES.WL200);
    w.ANGLES.THETA(k) = th;
    w.ANGLES.THL(k) = th - tolg / 2.0f * w.ZONES.RAD;
    w.ANGLES.THU(k) = th + tolg / 2.0f * w.ZONES.RAD;
    w.PARAMS.TWOTH(k) = th * w.ZONES.TDEG;
    const float s = std::sin((w.PARAMS.TWOTH(k) + tolg) * w.ZONES.RAD / 2.0f) / w.ZONES.WL200;
    w.PARAMS.QHI(k) = s * s;
    w.PARAMS.QLO(k) = 2.0f * Q - w.PARAMS.QHI(k);
    w.MARKS.ICODE(k) = "  ";
  }
  w.PARAMS.EQLIM = eqlim;
  const float q1 = w.LINES.QOBS(1);
  w.PARAMS.QLOW = q1 > 34.0f ? q1 / 17.0f : q1 > 19.0f ? q1 / 9.5f : q1 / 4.5f;
}

// CEL(1..6) and the Bravais code.
inline void set_cel(float A, float B, float C, float D, float E, float F, float type) {
  auto& CEL = qir::ws.LINES.CEL;
  CEL(1) = A;
  CEL(2) = B;
  CEL(3) = C;
  CEL(4) = D;
  CEL(5) = E;
  CEL(6) = F;
  CEL(7) = 20.0f;
  CEL(8) = 30.0f;
  CEL(9) = type;
  CEL(10) = 11.0f;
}

}  // namespace symmetry_test
