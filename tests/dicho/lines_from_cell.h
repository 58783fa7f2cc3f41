// Line lists computed from a known cell, for the dichotomy engine's tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "engines/dicho/dicho.h"

namespace qir::dicho::testing {

// A cell from its parameters (Angstrom, degrees) and centring letter.
inline Cell make_cell(double a, double b, double c, double alpha, double beta, double gamma, char centring) {
  Cell x;
  x.a = a;
  x.b = b;
  x.c = c;
  x.alpha = alpha;
  x.beta = beta;
  x.gamma = gamma;
  x.centring = centring;
  return x;
}

// Whether the centring lets reflection hkl through.
inline bool allowed(char centring, int h, int k, int l) {
  switch (centring) {
    case 'I': return (h + k + l) % 2 == 0;
    case 'F': return (h + k) % 2 == 0 && (k + l) % 2 == 0;
    case 'C': return (h + k) % 2 == 0;
    case 'A': return (k + l) % 2 == 0;
    case 'B': return (h + l) % 2 == 0;
    case 'R': return ((-h + k + l) % 3 + 3) % 3 == 0;
    default: return true;
  }
}

// The N largest distinct spacings of the cell (Angstrom and degrees), each with a standard error of
// REL_SIGMA * d and off the true value by up to that much (a fixed sequence, the same every run:
// exact spacings would make every score a ratio of rounding errors). 1/d^2 comes from the
// reciprocal metric, the inverse of the direct one.
inline std::vector<Line> lines_from_cell(const Cell& c, int n, double rel_sigma = 2e-4) {
  const double r = M_PI / 180;
  const double ca = std::cos(c.alpha * r), cb = std::cos(c.beta * r), cg = std::cos(c.gamma * r);
  const double g[3][3] = {{c.a * c.a, c.a * c.b * cg, c.a * c.c * cb},
                          {c.a * c.b * cg, c.b * c.b, c.b * c.c * ca},
                          {c.a * c.c * cb, c.b * c.c * ca, c.c * c.c}};
  const double det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) -
                     g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
                     g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
  double gi[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      gi[i][j] = (g[i1][j1] * g[i2][j2] - g[i1][j2] * g[i2][j1]) / det;
    }
  std::vector<double> q;
  const int m = 12;
  for (int h = -m; h <= m; ++h)
    for (int k = -m; k <= m; ++k)
      for (int l = -m; l <= m; ++l) {
        if ((h == 0 && k == 0 && l == 0) || !allowed(c.centring, h, k, l)) continue;
        const int v[3] = {h, k, l};
        double s = 0;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) s += v[i] * gi[i][j] * v[j];
        q.push_back(s);
      }
  std::sort(q.begin(), q.end());
  std::vector<Line> lines;
  std::vector<double> last;  // the true spacings kept
  for (double x : q) {
    const double d = 1 / std::sqrt(x);
    // Lines closer than a part in 10^5 are one line on any instrument.
    if (!last.empty() && last.back() - d < 1e-5 * d) continue;
    last.push_back(d);
    lines.push_back({d, rel_sigma * d, 100});
    lines.back().d *= 1 + rel_sigma * std::sin(7.1 * static_cast<double>(lines.size()));
    if (static_cast<int>(lines.size()) == n) break;
  }
  return lines;
}

}  // namespace qir::dicho::testing
