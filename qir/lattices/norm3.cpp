// NORM3: reduces the lattice in hand to its standard form, or rejects it.
#include <array>
#include <cmath>
#include <string_view>

#include "layout/units.h"
#include "qir/lattices/lattices.h"
#include "qir/core/workspace.h"

namespace qir::lattices {
namespace {
// Marks excluded and already chosen vectors in the candidate table.
constexpr float kBig = 1000000.0f;
// Passes through the three stages before a lattice that keeps changing is taken as it stood.
constexpr int kMaxPasses = 100;

struct Cell {
  float A, B, C, D, E, F;
};

Cell get() {
  auto& CEL = ws.LINES.CEL;
  return {CEL(1), CEL(2), CEL(3), CEL(4), CEL(5), CEL(6)};
}

void put(const Cell& c) {
  auto& CEL = ws.LINES.CEL;
  CEL(1) = c.A;
  CEL(2) = c.B;
  CEL(3) = c.C;
  CEL(4) = c.D;
  CEL(5) = c.E;
  CEL(6) = c.F;
}

// Q(h, k, l) = h^2 A + k^2 B + l^2 C + kl D + lh E + hk F
float qhkl(const Cell& c, int h, int k, int l) {
  return static_cast<float>(h * h) * c.A + static_cast<float>(k * k) * c.B + static_cast<float>(l * l) * c.C +
         static_cast<float>(k * l) * c.D + static_cast<float>(l * h) * c.E + static_cast<float>(h * k) * c.F;
}

void test_line(const layout::Format& f) {
  auto& CEL = ws.LINES.CEL;
  layout::write(ws.LINES.IOUT, f, CEL.range(1, 6), CEL(kMerit));
}

void reject() { ws.LINES.CEL(1) = 0.0f; }

// Watches CEL(1..6): changed() is true when the constants moved more than 0.1 since the last look.
struct Watch {
  std::array<float, 6> old{};
  Watch() { look(); }
  void look() {
    for (int i = 1; i <= 6; ++i) old[static_cast<std::size_t>(i - 1)] = ws.LINES.CEL(i);
  }
  bool changed() {
    auto& CEL = ws.LINES.CEL;
    float s = 0.0f;
    for (int i = 1; i <= 6; ++i) s = s + std::fabs(CEL(i) - old[static_cast<std::size_t>(i - 1)]);
    look();
    return s > 0.1f;
  }
};

// Stage 1: three rotations, so that each axis passes each position once, until the lattice settles;
// false when it is rejected (a constant below QLOW).
bool stage1(float EQLIM, float QLOW, Watch& watch) {
  static const layout::Format reduced{"(11H REDUCED   ,6F8.1,F8.0)"};
  bool again = true;
  while (again) {
    for (int rot = 1; rot <= 3; ++rot) {
      Cell c = get();
      Cell n{c.B, c.C, c.A, c.E, c.F, c.D};
      c = n;
      if (c.B < QLOW) {
        put(c);
        reject();
        return false;
      }
      if (c.D <= 0.0f) {
        c.D = -c.D;
        c.E = -c.E;
      }
      if (c.E <= 0.0f) {
        c.E = -c.E;
        c.F = -c.F;
      }
      // a* and c* of equal length with a cross term: their half sum and half difference are the axes
      if (std::fabs(c.A - c.C) <= EQLIM && c.E >= EQLIM) {
        Cell o = c;
        c.A = (o.A + o.C + o.E) / 4.0f;
        c.C = c.A - o.E / 2.0f;
        c.F = (o.D + o.F) / 2.0f;
        c.D = std::fabs(c.F - o.D);
        c.E = 0.0f;
      }
      if (std::fabs(c.E - c.A) <= EQLIM) {
        Cell o = c;
        c.A = o.A / 4.0f;
        c.C = o.C - c.A;
        c.E = 0.0f;
        c.F = o.F / 2.0f;
        c.D = std::fabs(c.F - o.D);
      }
      if (std::fabs(c.E - c.C) <= EQLIM) {
        Cell o = c;
        c.C = o.C / 4.0f;
        c.A = o.A - c.C;
        c.E = 0.0f;
        c.D = o.D / 2.0f;
        c.F = std::fabs(c.D - o.F);
      }
      if (std::fabs(c.D) <= EQLIM) c.D = 0.0f;
      if (std::fabs(c.E) <= EQLIM) c.E = 0.0f;
      if (std::fabs(c.F) <= EQLIM) c.F = 0.0f;
      put(c);
    }
    if (ws.PARAMS.TESTO) test_line(reduced);
    again = watch.changed();
  }
  return true;
}

// Stage 2: the three shortest non-coplanar vectors among a*, (h,1,0) and (h,k,1) become the axes; false when
// the lattice is rejected (a negative Q-value).
bool stage2() {
  const Cell c = get();
  float cand[2][3][3];  // [l][k+1][h+1]
  for (int l = 0; l <= 1; ++l)
    for (int k = -1; k <= 1; ++k)
      for (int h = -1; h <= 1; ++h) {
        float q = kBig;
        if (!(l == 0 && k <= 0)) {
          q = qhkl(c, h, k, l);
          if (q < -0.1f) {
            reject();
            return false;
          }
        }
        cand[l][k + 1][h + 1] = q;
      }
  cand[0][1][2] = c.A;
  int IV[3][3] = {};
  for (int m = 0; m < 3; ++m) {
    // a choice that proves coplanar is made again; at most 13 candidates can be tried
    for (int tries = 0; tries < 13; ++tries) {
      float best = kBig - 10.0f;
      int bh = 0, bk = 0, bl = 0;
      bool found = false;
      for (int l = 0; l <= 1; ++l)
        for (int k = -1; k <= 1; ++k)
          for (int h = -1; h <= 1; ++h)
            if (cand[l][k + 1][h + 1] < best) {
              best = cand[l][k + 1][h + 1];
              bh = h;
              bk = k;
              bl = l;
              found = true;
            }
      if (!found) {
        reject();
        return false;
      }
      cand[bl][bk + 1][bh + 1] = kBig;
      IV[m][0] = bh;
      IV[m][1] = bk;
      IV[m][2] = bl;
      if (m < 2) break;
      const int det = IV[0][0] * (IV[1][1] * IV[2][2] - IV[1][2] * IV[2][1]) -
                      IV[0][1] * (IV[1][0] * IV[2][2] - IV[1][2] * IV[2][0]) +
                      IV[0][2] * (IV[1][0] * IV[2][1] - IV[1][1] * IV[2][0]);
      if (det != 0) break;
    }
  }
  float full[5][5][5];  // [h+2][k+2][l+2]
  for (int h = -2; h <= 2; ++h)
    for (int k = -2; k <= 2; ++k)
      for (int l = -2; l <= 2; ++l) {
        const float q = qhkl(c, h, k, l);
        if (q < -0.1f) {
          reject();
          return false;
        }
        full[h + 2][k + 2][l + 2] = q;
      }
  auto Q = [&](int u) { return full[IV[u][0] + 2][IV[u][1] + 2][IV[u][2] + 2]; };
  // 2 u.v = (Q(u + v) - Q(v - u)) / 2
  auto dot2 = [&](int u, int v) {
    const float sum = full[IV[u][0] + IV[v][0] + 2][IV[u][1] + IV[v][1] + 2][IV[u][2] + IV[v][2] + 2];
    const float dif = full[IV[v][0] - IV[u][0] + 2][IV[v][1] - IV[u][1] + 2][IV[v][2] - IV[u][2] + 2];
    return (sum - dif) / 2.0f;
  };
  Cell n;
  n.B = Q(0);
  n.A = Q(1);
  n.C = Q(2);
  n.D = dot2(2, 0);
  n.F = dot2(1, 0);
  n.E = dot2(1, 2);
  put(n);
  return true;
}

// Stage 3: the setting by the number of zero cross terms; true when the rewritten lattice needs stage 1 again.
bool stage3(float EQLIM) {
  auto& CEL = ws.LINES.CEL;
  Cell s = get();
  if (std::fabs(s.D) <= EQLIM) s.D = 0.0f;
  if (std::fabs(s.E) <= EQLIM) s.E = 0.0f;
  if (std::fabs(s.F) <= EQLIM) s.F = 0.0f;
  put(s);
  const int zeros = (s.D == 0.0f) + (s.E == 0.0f) + (s.F == 0.0f);
  if (zeros == 3) return false;
  if (zeros == 2) {
    int two = 2;
    if (s.D != 0.0f) {
      int one = 1;
      WISSEL(one, two);
    } else if (s.F != 0.0f) {
      int three = 3;
      WISSEL(three, two);
    }
    if (CEL(1) > CEL(3)) {
      int one = 1, three = 3;
      WISSEL(one, three);
    }
    CEL(5) = std::fabs(CEL(5));
    if (CEL(5) > CEL(1)) {
      // c* is replaced by c* - a*
      const float A = CEL(1), C = CEL(3), E = CEL(5);
      CEL(3) = C + A - E;
      CEL(5) = 2.0f * A - E;
      return true;
    }
    return false;
  }
  if (zeros == 1) {
    int three = 3;
    if (s.D == 0.0f) {
      int one = 1;
      WISSEL(one, three);
    } else if (s.E == 0.0f) {
      int two = 2;
      WISSEL(two, three);
    }
  }
  Cell t = get();
  if (t.D < 0.0f) {
    t.D = -t.D;
    t.E = -t.E;
  }
  if (t.E < 0.0f) {
    t.E = -t.E;
    t.F = -t.F;
  }
  const float S = t.A + t.B + t.F;
  if (std::fabs(S - t.D - t.E) <= EQLIM) {
    // the relation reveals a centred cell: rewrite it with orthogonal axes
    Cell o = t;
    t.E = std::fabs(o.A - o.B) * 0.5f;
    t.A = S / 4.0f;
    t.B = o.C - t.A;
    t.C = t.A - o.F / 2.0f;
    t.D = 0.0f;
    t.F = 0.0f;
    put(t);
    return true;
  }
  put(t);
  return false;
}
}  // namespace

void NORM3() {
  static const layout::Format latticeIs{"(11H0LATTICE IS,6F8.1,F8.0)"};
  static const layout::Format reduced2{"(11H REDUCED2  ,6F8.1,F8.0)"};
  static const layout::Format reduced3{"(11H REDUCED3  ,6F8.1,F8.0)"};
  const float EQLIM = ws.PARAMS.EQLIM;
  const float QLOW = ws.PARAMS.QLOW;
  Watch watch;
  if (ws.PARAMS.TESTO) test_line(latticeIs);

  // An exact tie between two shortest vectors can swap two equal axes on every pass; the bound ends that.
  // The lattice is kept as it stood after its last complete pass, put into its setting once more.
  Cell lastPass = get();
  for (int pass = 1;; ++pass) {
    if (pass > kMaxPasses) {
      put(lastPass);
      stage3(EQLIM);
      break;
    }
    lastPass = get();
    if (!stage1(EQLIM, QLOW, watch)) return;
    if (!stage2()) return;
    if (ws.PARAMS.TESTO) test_line(reduced2);
    if (watch.changed()) continue;

    if (!stage3(EQLIM)) break;
  }
  if (ws.PARAMS.TESTO) test_line(reduced3);
}

}  // namespace qir::lattices
