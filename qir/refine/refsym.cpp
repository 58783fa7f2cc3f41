// REFSYM: refines a cubic, tetragonal, hexagonal or rhombohedral candidate on all observed lines.
#include <array>
#include <cmath>
#include <string_view>

#include "layout/units.h"
#include "qir/core/core.h"
#include "qir/refine/refine.h"
#include "qir/core/workspace.h"

namespace qir::refine {
namespace {
// Cell volume from the two constants: hexagonal axes for codes 5 and 6.
float volume(int T, float X, float Zc) {
  // The constants are 10000/d^2, so X = Zc = 100 is a cell of 10 by 10 by 10 and gives
  // 1000000/sqrt(1000000) = 1000.
  if (T < 5) return 1000000.0f / std::sqrt(X * X * Zc);
  return 2000000.0f / std::sqrt(3.0f * X * X * Zc);
}
}  // namespace

// Runs five cycles of least squares on theta for X and Zc (X alone when T is 3) and, unless
// switched off, the zero shift, each cycle generating the reflections afresh. Works on entry NSYM,
// which must be set before the call, and overwrites REFBLK, NCAND and the windows that REFINE uses
// too.
void REFSYM() {
  static const layout::Format too_large{
      "(' THE VOLUME OF THE SYMMETRICAL UNIT CELL IS ',F12.1/' THIS IS CONSIDERED TO BE MUCH TOO LARGE TO BE TRUE AND '"
      "/' USEFUL. THIS POSSIBILITY IS NOT PURSUED ANY FURTHER.'//)"};
  static const layout::Format singular{"(A38)"};
  static const layout::Format store_full{
      "(//1X,30(2HYY)/' SUBR. REFSYM.  ARRAY INSTORE WAS FULL'/' GENERATION OF Q-VALUES WAS DISCONTINUED.'//' THIS "
      "MAKES IT RATHER IMPROBABLE THAT THE HIGH-SYMMETRY ','LATTICE IS CORRECT. '/1X,30(2HYY)//)"};
  static const layout::Format rhomb_result{
      "(' THE RHOMBOHEDRAL LATTICE WITH THE (HEXAGONAL) CONSTANTS'/1X,2F12.3,'  CAN INDEX',I3,' FROM THE',I3,' LINES '"
      "/' ZEROSHIFT= ',F7.3,'  VOLUME=',F10.2//)"};
  static const layout::Format sym_result{
      "(' THE SYMMETRICAL LATTICE WITH THE  CONSTANTS'/1X,2F12.3,'  CAN INDEX',I3,' FROM THE',I3,' LINES '"
      "/' ZEROSHIFT= ',F7.3,'  VOLUME=',F10.2//)"};
  auto& S = ws.SYMTAB;
  auto& R = ws.REFBLK;
  auto& G = ws.ANGLES;
  const int NLIN = ws.LINES.NLIN;
  const int k = S.NSYM;
  const float L = ws.PARAMS.WAVEL;

  bool full = false;
  R.NLUSE = NLIN;
  const float QLIM = ws.PARAMS.QHI(NLIN) + 10.0f;
  float X = S.QXSYM(k);
  float Zc = S.QZSYM(k);
  const int T = static_cast<int>(std::lround(S.ITSYM(k)));
  // A reference, so the entry's shift, in radians of theta, replaces the workspace's and stays
  // there refined after the return.
  float& Z = G.ZSHIFT;
  Z = ws.ROST.ROSTER(k, kShift);
  // Until a cycle solves, the entry indexes nothing, so it cannot be chosen as a good candidate.
  S.NISYM(k) = 0.0f;
  ws.ROST.NINDX = 0;

  // A Zc of zero makes V infinite and a negative one makes it NaN, and both fail V <= 5000. X is
  // squared in the formula, so its sign needs a test of its own.
  float V = volume(T, X, Zc);
  // Constants that make no real cell are refused like a huge one.
  if (!(V <= 5000.0f) || X <= 0.0f) {
    layout::write(ws.LINES.IOUT, too_large, V);
    layout::write(ws.ZONES.ISUM, too_large, V);
    S.ITSYM(k) = 0.0f;
    return;
  }

  const int HMAX = static_cast<int>(std::lround(std::sqrt(QLIM / X)));
  int LMAX = 0;
  if (T == 3) {
    LMAX = HMAX;
    Zc = X;
  } else {
    LMAX = static_cast<int>(std::lround(std::sqrt(QLIM / Zc)));
  }
  int LEND = LMAX;
  int LSTEP = 1;
  if (T == 5) {
    // Rounded up to a multiple of 3: LMAX = 7 gives 9, LMAX = 6 stays 6.
    LEND = ((LMAX + 2) / 3) * 3;
    LSTEP = 3;
  }
  const int HK = T >= 5 ? 1 : 0;
  const int NPAR = T == 3 ? 1 : 2;
  const bool zero = !(ws.MARKS.NZFLAG == "NZ");
  int NUNK = zero ? NPAR + 1 : NPAR;

  std::array<float, 16> M{};  // normal matrix, 4 x 4 storage
  std::array<float, 4> RHS{};
  std::array<float, 4> P{};

  for (int n = 4; n >= 0; --n) {
    R.NCTOT = 0;
    M.fill(0.0f);
    RHS.fill(0.0f);
    for (int i = 1; i <= 40; ++i) {
      S.NCAND(i) = 0;
      ws.ROST.INDX(i) = 0;
    }
    // Half-width in theta, for two-theta windows of 3, 2.5, 2, 1.5 and 1 times TOLG on each side.
    const float w = (1.0f + static_cast<float>(n) / 2.0f) * ws.PARAMS.TOLG / 2.0f * ws.ZONES.RAD;
    for (int i = 1; i <= NLIN; ++i) {
      G.THL(i) = G.THETA(i) - w;
      G.THU(i) = G.THETA(i) + w;
    }

    bool stop = false;
    for (int h = 0; h <= HMAX && !stop; ++h) {
      for (int kk = h; kk <= HMAX && !stop; ++kk) {
        const int Sh = h * h + kk * kk + HK * h * kk;
        const float Q0 = static_cast<float>(Sh) * X;
        if (Q0 > QLIM) break;
        int lstart = 0;
        if (T == 3) {
          lstart = kk;
        } else if (T == 5) {
          // Keeps k - h + l a multiple of 3. With LEND = 9 and r = 1, l runs -10, -7, -4, -1, 2,
          // 5, 8, as l and -l are not both allowed. With r = 0 both are and give the same Q, so l
          // starts at 0.
          const int r = (kk - h) % 3;
          lstart = r == 0 ? 0 : -(LEND + r);
        }
        for (int l = lstart; l <= LEND; l += LSTEP) {
          float Q = Q0 + static_cast<float>(l * l) * Zc;
          // Not a break: from a negative l, Q first falls and then rises again.
          if (Q < 1.0f || Q > QLIM) continue;
          R.NCTOT = R.NCTOT + 1;
          if (R.NCTOT > 200) {
            // The list keeps its 200 entries; what did not fit is lost.
            R.NCTOT = 200;
            full = true;
            stop = true;
            break;
          }
          const float thc = core::TETCAL(Q) + Z;
          const float sq = 200.0f * std::sin(thc) / L;
          Q = sq * sq;
          R.IHC(R.NCTOT) = h;
          R.IKC(R.NCTOT) = kk;
          R.ILC(R.NCTOT) = l;
          R.QCAL(R.NCTOT) = Q;
          // This is 10000 dtheta/dQ, so the solved steps of X and Zc are multiplied by 10000
          // below.
          const float f = ws.ZONES.WLSQ4 / std::sin(2.0f * thc);
          for (int i = 1; i <= NLIN; ++i) {
            if (G.THU(i) < thc) continue;
            // Relies on the observed lines ascending in theta: no later window can reach down to
            // thc.
            if (G.THL(i) > thc) break;
            S.NCAND(i) = S.NCAND(i) + 1;
            const float r = G.THETA(i) - thc;
            P[0] = f * static_cast<float>(Sh);
            P[1] = f * static_cast<float>(l * l);
            // With one constant, l^2 joins the first derivative; P[1] is then overwritten by the
            // zero shift's 1 or, with the zero fixed, not read.
            if (T == 3) P[0] = f * static_cast<float>(Sh + l * l);
            if (zero) P[static_cast<std::size_t>(NUNK - 1)] = 1.0f;
            for (int j1 = 0; j1 < NUNK; ++j1) {
              for (int j2 = 0; j2 < NUNK; ++j2) M[static_cast<std::size_t>(j1 + 4 * j2)] += P[j1] * P[j2];
              RHS[static_cast<std::size_t>(j1)] += r * P[static_cast<std::size_t>(j1)];
            }
          }
        }
      }
    }

    const float DET = core::invert(M, NUNK, 4);
    // X, Zc and Z stay as they are for the next, narrower cycle, and NINDX and NISYM keep the
    // count of the last cycle that solved.
    if (std::fabs(DET) < 1.0E-30f) {
      layout::write(ws.LINES.IOUT, singular, " NOT REFINED, DETER LESS THAN 1.0E-30 ");
      continue;
    }
    // The matches were made before this cycle's step. A line matched by several reflections counts
    // once here, though each of them entered the sums.
    int NIND = 0;
    for (int i = 1; i <= NLIN; ++i)
      if (S.NCAND(i) > 0) ++NIND;
    ws.ROST.NINDX = NIND;
    S.NISYM(k) = static_cast<float>(NIND);
    std::array<float, 4> x{};
    for (int j = 0; j < NUNK; ++j) {
      float s = 0.0f;
      for (int m = 0; m < NUNK; ++m) s += M[static_cast<std::size_t>(j + 4 * m)] * RHS[static_cast<std::size_t>(m)];
      x[static_cast<std::size_t>(j)] = s;
    }
    if (zero) Z = Z + x[static_cast<std::size_t>(NUNK - 1)];
    X = X + 10000.0f * x[0];
    if (NPAR > 1) Zc = Zc + 10000.0f * x[1];
    else Zc = X;
  }

  if (full) layout::write(ws.LINES.IOUT, store_full);
  V = volume(T, X, Zc);
  // Z is in radians of theta, while the report and ZSSYM take degrees two-theta.
  const float zs = Z * ws.ZONES.TDEG;
  const auto& result = T == 5 ? rhomb_result : sym_result;
  layout::write(ws.LINES.IOUT, result, X, Zc, ws.ROST.NINDX, NLIN, zs, V);
  layout::write(ws.ZONES.ISUM, result, X, Zc, ws.ROST.NINDX, NLIN, zs, V);
  S.QXSYM(k) = X;
  S.QZSYM(k) = Zc;
  S.ZSSYM(k) = zs;
  S.VOSYM(k) = V;
}

}  // namespace qir::refine
