// REFINE: indexes the observed lines with the lattice in hand and refines it with the zero shift.
#include <cmath>
#include <span>
#include <string_view>

#include "layout/units.h"
#include "qir/core/core.h"
#include "qir/refine/refine.h"
#include "qir/core/workspace.h"

namespace qir::refine {
namespace {
// The list store and the candidate table share 200 entries; a line has at most 5 candidates.
constexpr int kStore = 200;
constexpr int kMaxCand = 5;
// Index limits: far beyond any lattice whose constants reach QLOW, and they keep the mark of a
// reused reflection (l + 1000) apart from every l.
constexpr int kMaxIndex = 100;
constexpr int kUsedMark = 1000;
// A stored l above this carries the mark (l = -kMaxIndex marked is at it, and read as unmarked).
constexpr int kMarkedAbove = kUsedMark - kMaxIndex;
// Entry of candidate m (1..kMaxCand) of observed line i (1..40) in the store: candidate by candidate.
constexpr int candidate_entry(int i, int m) { return i + 40 * (m - 1); }
// A lattice that predicts this many lines below the last observed one used cannot explain 20 to 40
// observed lines (the lattices tried on the test decks stay below 7000); generating them all would
// take seconds per cycle, so such a lattice is given up with no line indexed.
constexpr int kMaxGenerated = 50000;

// Reflection (h, k, l) allowed by the centring type 1..6 (A, B, C, I, F, P)?
bool allowed(int type, int h, int k, int l) {
  switch (type) {
    case 1: return (k + l) % 2 == 0;
    case 2: return (h + l) % 2 == 0;
    case 3: return (h + k) % 2 == 0;
    case 4: return (h + k + l) % 2 == 0;
    case 5: return (k + l) % 2 == 0 && (h + k) % 2 == 0;
    default: return true;
  }
}

// Largest index along an axis of constant X below QGEN: the integer part of sqrt(QGEN/X), plus 1.
int index_limit(float QGEN, float X) {
  const float r = QGEN / X;
  if (!(r >= 0.0f) || !(r < static_cast<float>(kMaxIndex * kMaxIndex))) return kMaxIndex;
  return static_cast<int>(std::sqrt(r)) + 1;
}

// One cycle's reflections from CEL up to QGEN: counted in NCTOT and N20, stored in list mode, otherwise
// matched to the windows of lines 1..NLUSE as candidates (with the centring counts while the centring is
// open), and drawn on the map under LMAP. False when the lattice predicts too many lines to be worth it.
bool generate(int NPAR, int type, float QGEN, float QN20, bool LMAP, bool LLIST) {
  static const layout::Format spacer{"(2X/2X)"};
  static const layout::Format mapHeading{
      "(36H0LATTICE PRINTED OUT FOR INSPECTION //56H DISPLAYED IN LAYERS UP --K-- ,    --L-- ACROSS THE PAGE,22H "
      "--H-- DOWN THE PAGE. //)"};
  static const layout::Format layer{"(8H ***  H ,I2,8H  L  ***//)"};
  auto& L = ws.LINES;
  auto& CEL = L.CEL;
  const auto& Z = ws.ZONES;
  auto& G = ws.ANGLES;
  auto& RB = ws.REFBLK;
  auto& NCAND = ws.SYMTAB.NCAND;
  auto& ICENT = ws.SAVED.ICENT;

  const float A = CEL(1), B = CEL(2), C = CEL(3), D = CEL(4), E = CEL(5), F = CEL(6);
  const int HMAX = index_limit(QGEN, A);
  const int KMAX = index_limit(QGEN, B);
  const int LMAX = index_limit(QGEN, C);
  const int llo = NPAR == 3 ? 0 : -LMAX;
  const int hlo = NPAR >= 5 ? -HMAX : 0;
  if (LMAP) layout::write(L.IOUT, mapHeading);

  int col = 1;
  bool hopeless = false;  // more than kMaxGenerated lines; never in list or map mode, which print them
  for (int k = 0; k <= KMAX && !hopeless; ++k) {
    if (LMAP) layout::write(L.IOUT, layer, k);
    for (int h = (k == 0 ? 0 : hlo); h <= HMAX && !hopeless; ++h) {
      const int lstart = (h == 0 && (NPAR == 4 || k == 0)) ? 0 : llo;
      if (LMAP) {
        layout::write(L.IOUT, spacer);
        // rows that start at l = 0 keep equal l in the columns of the rows that start at -LMAX
        col = (lstart == 0 && llo < 0) ? LMAX + 1 : 1;
      }
      float Q = 0.0f;
      for (int l = lstart; l <= LMAX && !hopeless; ++l) {
        Q = static_cast<float>(h * h) * A + static_cast<float>(k * k) * B + static_cast<float>(l * l) * C +
            static_cast<float>(k * l) * D + static_cast<float>(l * h) * E + static_cast<float>(h * k) * F;
        bool take = true;
        if (Q < 1.0f) {
          if (LMAP) {
            float zero = 0.0f;
            int mode = 0;
            core::WRISP(col, zero, mode);
          }
          take = false;
        } else if (Q >= QGEN) {
          take = false;
        }
        float thc = 0.0f;
        if (take) {
          thc = core::TETCAL(Q) + G.ZSHIFT;
          // the Q-value at the shifted angle
          const float s = std::sin(thc) / Z.WL200;
          Q = s * s;
          if (CEL(kHits) >= 1.0f && !allowed(type, h, k, l)) take = false;
        }
        if (take) {
          if (Q < QN20) ++RB.N20;
          ++RB.NCTOT;
          if (RB.NCTOT > kMaxGenerated && !LLIST && !LMAP) hopeless = true;
          if (LMAP) {
            int mode = 0;
            core::WRISP(col, Q, mode);
          }
          if (LLIST) {
            // a full store keeps what it holds; the lines are still counted
            if (RB.NCTOT <= kStore) {
              RB.IHC(RB.NCTOT) = h;
              RB.IKC(RB.NCTOT) = k;
              RB.ILC(RB.NCTOT) = l;
              RB.QCAL(RB.NCTOT) = Q;
            }
          } else {
            int matches = 0;
            for (int i = 1; i <= RB.NLUSE; ++i) {
              if (G.THU(i) < thc) continue;
              if (G.THL(i) > thc) break;
              ++matches;
              if (LMAP) {
                int mode = 1;
                core::WRISP(col, Q, mode);
              }
              if (CEL(kHits) <= 0.9f)
                for (int t = 1; t <= 5; ++t)
                  if (allowed(t, h, k, l)) ++ICENT[i - 1][t];
              const int m = NCAND(i) + 1;
              if (m <= kMaxCand) {
                NCAND(i) = m;
                const int e = candidate_entry(i, m);
                RB.IHC(e) = h;
                RB.IKC(e) = k;
                RB.ILC(e) = matches >= 2 ? l + kUsedMark : l;
                RB.QCAL(e) = Q;
              }
            }
          }
        }
        ++col;
      }
      if (LMAP) {
        int mode = 2;
        core::WRISP(col, Q, mode);
      }
    }
  }
  return !hopeless;
}

// The normal equations of least squares on theta over the candidates of lines 1..NLUSE, the derivatives
// being 10000 dtheta/dQ and each candidate weighted by its closeness; S gets the sum of the smallest
// deviations of the first 20 lines. Lists lines and candidates under LPRINT.
void normal_equations(float (&AM)[64], float (&V)[8], int NUNK, bool refineZero, bool LPRINT) {
  static const layout::Format listHeading{"(2X/41H TWOTHETA     D       Q       H    K    L)"};
  static const layout::Format notIndexed{"(2X/1H ,F8.2,F8.3,F9.1,18H    *OBSERVED**   ,A2,'  NOT INDEXED')"};
  static const layout::Format observed{"(2X/1H ,F8.2,F8.3,F9.1,18H    *OBSERVED**   ,A2)"};
  static const layout::Format usedBefore{"(1H ,F8.2,F8.3,F9.1,3I5,'   HKL-COMBINATION WAS USED BEFORE')"};
  static const layout::Format candidate{"(1H ,F8.2,F8.3,F9.1,3I5)"};
  auto& L = ws.LINES;
  const auto& Z = ws.ZONES;
  auto& G = ws.ANGLES;
  auto& RB = ws.REFBLK;
  auto& NCAND = ws.SYMTAB.NCAND;
  auto& S = ws.SAVED.S;
  S = 0.001f;
  if (LPRINT) layout::write(L.IOUT, listHeading);
  for (int i = 1; i <= RB.NLUSE; ++i) {
    if (LPRINT) {
      const float tt = G.THETA(i) * Z.TDEG;
      const float d = 100.0f / std::sqrt(L.QOBS(i));
      layout::write(L.IOUT, NCAND(i) == 0 ? notIndexed : observed, tt, d, L.QOBS(i), ws.MARKS.ICODE(i));
    }
    const int nc = NCAND(i);
    if (nc == 0) continue;
    float wraw[kMaxCand + 1] = {};
    float dmin = 1000.0f;
    float wsum = 0.0f;
    for (int m = 1; m <= nc; ++m) {
      float delta = std::fabs(L.QOBS(i) - RB.QCAL(candidate_entry(i, m)));
      if (delta < dmin) dmin = delta;
      if (delta > 9.0f) delta = 9.0f;
      wraw[m] = std::exp(-(delta * delta));
      wsum = wsum + wraw[m];
    }
    if (i <= 20) S = S + dmin;
    for (int m = 1; m <= nc; ++m) {
      const int e = candidate_entry(i, m);
      float qc = RB.QCAL(e);
      const float thc = core::TETCAL(qc);
      const int h = RB.IHC(e), k = RB.IKC(e);
      int l = RB.ILC(e);
      const bool used = l > kMarkedAbove;
      if (used) l -= kUsedMark;
      if (LPRINT) {
        const float tt = thc * Z.TDEG;
        const float d = 100.0f / std::sqrt(qc);
        layout::write(L.IOUT, used ? usedBefore : candidate, tt, d, qc, h, k, l);
      }
      const float r = G.THETA(i) - thc;
      const float wn = wraw[m] / wsum;
      const float f = Z.WLSQ4 / std::sin(2.0f * thc);
      float PD[8] = {static_cast<float>(h * h) * f, static_cast<float>(k * k) * f, static_cast<float>(l * l) * f,
                     static_cast<float>(h * l) * f, static_cast<float>(k * l) * f, static_cast<float>(h * k) * f,
                     0.0f, 0.0f};
      if (refineZero) PD[NUNK - 1] = 1.0f;
      for (int j1 = 0; j1 < NUNK; ++j1) {
        for (int j2 = 0; j2 < NUNK; ++j2) AM[j1 + 8 * j2] = AM[j1 + 8 * j2] + wn * PD[j1] * PD[j2];
        V[j1] = V[j1] + wn * r * PD[j1];
      }
    }
  }
}

// Solves the normal equations and applies the step to CEL (and to ZSHIFT when the zero is refined); a
// singular system leaves the lattice as it is.
void apply_step(float (&AM)[64], const float (&V)[8], int NPAR, int NUNK, bool refineZero, bool TESTO) {
  static const layout::Format singular{"(1H ,14X,19HMATRIX IS SINGULAR )"};
  static const layout::Format step{"(1H ,'ZEROSHIFT IS',F10.4,'  CELL IS NOW:',6F9.2,4F5.0)"};
  auto& L = ws.LINES;
  auto& CEL = L.CEL;
  const auto& Z = ws.ZONES;
  auto& G = ws.ANGLES;
  const float DET = core::invert(std::span<float>{AM}, NUNK, 8);
  if (std::fabs(DET) < 1.0E-30f) {
    if (TESTO) layout::write(L.IOUT, singular);
    return;
  }
  float X[8] = {};
  for (int j = 0; j < NUNK; ++j) {
    float x = 0.0f;
    for (int q = 0; q < NUNK; ++q) x = x + AM[j + 8 * q] * V[q];
    X[j] = x;
  }
  for (int j = 0; j < NPAR; ++j) X[j] = X[j] * 10000.0f;
  CEL(1) = CEL(1) + X[0];
  CEL(2) = CEL(2) + X[1];
  CEL(3) = CEL(3) + X[2];
  // the order of the unknowns is A, B, C, E, D, F
  if (NPAR > 3) CEL(5) = CEL(5) + X[3];
  if (NPAR > 4) CEL(4) = CEL(4) + X[4];
  if (NPAR > 5) CEL(6) = CEL(6) + X[5];
  if (refineZero) {
    G.ZSHIFT = G.ZSHIFT + X[NUNK - 1];
    if (TESTO) layout::write(L.IOUT, step, X[NUNK - 1] * Z.TDEG, CEL.range(1, 10));
  }
}

// After the cycles: the zero shift noted, X20 and the lines indexed among the first 20, the centring when it
// was still open, and the figure of merit n Q(i20) / (2 N20 S).
void closing_figures(bool LPRINT, bool refineZero) {
  static const layout::Format zeroShift{
      "(2X/' ZEROSHIFT IS ',F10.4,'  DEGREES TWOTHETA'/,' THIS ZEROSHIFT WAS APPLIED TO THE CALCULATED LINES'/' IN "
      "ORDER TO GET THE BEST FIT BETWEEN CALCULATED AND OBSERVED',' LINES.')"};
  auto& L = ws.LINES;
  auto& CEL = L.CEL;
  const auto& Z = ws.ZONES;
  auto& G = ws.ANGLES;
  auto& RB = ws.REFBLK;
  auto& NCAND = ws.SYMTAB.NCAND;
  const auto& S = ws.SAVED.S;
  const auto& ICENT = ws.SAVED.ICENT;
  if (LPRINT && refineZero) {
    const float shift = -G.ZSHIFT * Z.TDEG;
    layout::write(L.IOUT, zeroShift, shift);
    layout::write(Z.ISUM, zeroShift, shift);
  }
  int n = 0, i20 = 0;
  for (int i = 1; i <= RB.NLUSE && n < 20; ++i) {
    i20 = i;
    if (NCAND(i) >= 1) ++n;
  }
  RB.X20 = i20 - n;
  if (CEL(kHits) <= 0.9f) {
    int newType = 6;
    for (int t = 1; t <= 5; ++t) {
      int total = 0;
      for (int i = 1; i <= 20; ++i)
        if (ICENT[i - 1][t] > 0) ++total;
      if (total >= n) newType = t;
    }
    CEL(kBravais) = static_cast<float>(newType);
  }
  CEL(kHits) = static_cast<float>(n);
  // figure of merit n Q(i20) / (2 N20 S); a lattice with no line below QHI(20) has none
  if (RB.N20 > 0 && i20 >= 1)
    CEL(kMerit) = static_cast<float>(n) * L.QOBS(i20) / (2.0f * static_cast<float>(RB.N20) * S);
  else
    CEL(kMerit) = 0.0f;
}
}  // namespace

void REFINE(int& NCYC, bool& LALL, bool& LPRINT, bool& LMAP, bool& LLIST) {
  static const layout::Format entering{"(2X/' AT ENTERING REFINE, CEL= ',6F10.3,4F8.2)"};
  static const layout::Format spacer{"(2X/2X)"};
  static const layout::Format leaving{"(1H ,' AT END OF SUBROUTINE REFINE, CEL =  '/6F9.2,F9.0,F9.1,2F9.0)"};
  auto& L = ws.LINES;
  auto& CEL = L.CEL;
  const auto& P = ws.PARAMS;
  const auto& Z = ws.ZONES;
  auto& G = ws.ANGLES;
  auto& RB = ws.REFBLK;
  auto& NCAND = ws.SYMTAB.NCAND;
  // The closing figures of a call with no cycle use what the last cycle left (S, ICENT in SAVED).
  auto& ICENT = ws.SAVED.ICENT;
  const bool TESTO = P.TESTO;
  const bool refineZero = !(ws.MARKS.NZFLAG == "NZ");

  if (TESTO) layout::write(L.IOUT, entering, CEL.range(1, 10));
  const int type = static_cast<int>(std::lround(CEL(kBravais)));
  RB.NLUSE = LALL ? L.NLIN : 20;
  const float QN20 = P.QHI(20);
  const float QGEN = P.QHI(RB.NLUSE) + 1.0f;
  if (TESTO) layout::write(L.IOUT, spacer);

  for (int remaining = NCYC; remaining > 0; --remaining) {
    int NPAR = 3;
    for (int c = 4; c <= 6; ++c) {
      if (std::fabs(CEL(c)) > P.EQLIM)
        ++NPAR;
      else
        CEL(c) = 0.0f;
    }
    for (auto& row : ICENT)
      for (int& n : row) n = 0;
    if (!LLIST)
      for (int i = 1; i <= 41; ++i) NCAND(i) = 0;

    // Windows of remaining x TOLG on each side in two-theta: wide first, narrow at the end.
    const float w = static_cast<float>(remaining) * P.TOLG / 2.0f * Z.RAD;
    for (int i = 1; i <= RB.NLUSE; ++i) {
      G.THL(i) = G.THETA(i) - w;
      G.THU(i) = G.THETA(i) + w;
    }
    RB.NCTOT = 0;
    RB.N20 = 0;
    const int NUNK = refineZero ? NPAR + 1 : NPAR;

    const bool worth = generate(NPAR, type, QGEN, QN20, LMAP, LLIST);
    if (LLIST) {
      LISTM();
      return;
    }
    // the next cycle still sets its windows, which later stages use
    if (!worth) {
      for (int i = 1; i <= 41; ++i) NCAND(i) = 0;
      continue;
    }
    float AM[64] = {};
    float V[8] = {};
    normal_equations(AM, V, NUNK, refineZero, LPRINT);
    apply_step(AM, V, NPAR, NUNK, refineZero, TESTO);
  }

  closing_figures(LPRINT, refineZero);
  if (TESTO) layout::write(L.IOUT, leaving, CEL.range(1, 10));
}

}  // namespace qir::refine
