// SYMTST: looks for the ratios of a cubic, tetragonal, hexagonal or rhombohedral lattice in a reduced solution.
#include <cmath>
#include <string_view>

#include "layout/units.h"
#include "qir/refine/refine.h"
#include "qir/core/workspace.h"

namespace qir::refine {
namespace {
// Searches the six reduced constants in CEL for ratios that betray a higher symmetry. SYMTST
// clears the type code of entry NSYM, then lets the cross terms choose the route: the cubic test
// for general axes, the ratio tests for orthogonal axes, or the rhombohedral relations with the
// cubic test as fallback. A match is printed on both units and stored through enter, which has
// REFSYM refine it. NSYM must already select the entry, and a code still at 0 afterwards means
// that no candidate was entered.
constexpr std::string_view kProbably = " IS PROBABLY";
// Both phrases are exactly 12 characters long, to fill the A12 field that starts the verdict
// lines.
constexpr std::string_view kMightBe = "   MIGHT BE ";

// x + 0.5 truncated: the nearest integer for the positive ratios met here.
int nearest(float x) { return static_cast<int>(x + 0.5f); }

// Prints the first half of a sentence that the verdict line completes with "IS PROBABLY" or "MIGHT
// BE", so it has to be called before that line is written.
void print_lattice() {
  static const layout::Format report{"(2X/52H THE LATTICE WITH THE RECIPROCAL LATTICE CONSTANTS  ,6F9.2)"};
  static const layout::Format screen{"(2X/52H THE LATTICE WITH THE RECIPROCAL LATTICE CONSTANTS  /6F9.2)"};
  const auto& C = ws.LINES.CEL;
  layout::write(ws.LINES.IOUT, report, C.range(1, 6));
  layout::write(ws.ZONES.ISUM, screen, C.range(1, 6));
}

void print_cubic(std::string_view qual, float X, float a) {
  static const layout::Format report{
      "(1H ,A12,44H CUBIC WITH A RECIPROCAL LATTICE CONSTANT OF,F10.1,33H AND A DIRECT LATTICE CONSTANT OF,F10.2)"};
  static const layout::Format screen{
      "(1H ,A12,44H CUBIC WITH A RECIPROCAL LATTICE CONSTANT OF/F10.1,33H AND A DIRECT LATTICE CONSTANT OF,F10.2)"};
  layout::write(ws.LINES.IOUT, report, qual, X, a);
  layout::write(ws.ZONES.ISUM, screen, qual, X, a);
}

// Enters the candidate into entry NSYM and has it refined on all lines.
void enter(float X, float Z, float code) {
  auto& S = ws.SYMTAB;
  S.QXSYM(S.NSYM) = X;
  S.QZSYM(S.NSYM) = Z;
  // The codes used here are 3 cubic, 4 tetragonal, 5 rhombohedral and 6 hexagonal; SYMPRT switches
  // on the same values. All three fields must be in place before REFSYM runs.
  S.ITSYM(S.NSYM) = code;
  REFSYM();
}

// The rhombohedral relations of a monoclinic setting; false when none holds within t (p*t on tests 5 and 6).
bool monoclinic_relation(float A, float B, float C, float E, float t, int p, float& X, float& Z) {
  // The relations are tried in turn and the first that holds wins. Each gives B = 3X, and X and Z
  // are combined from several constants. With X = 100 and Z = 50 the first one expects A = 150, B
  // = 300, C = 900, E = 600, and (900 + 300 + 600) / 18 returns 100.
  const float pt = static_cast<float>(p) * t;
  if (std::fabs(E - 2.0f * B) <= t && std::fabs(3.0f * B - C) <= t) {
    X = (C + B + E) / 18.0f;
    Z = A - X;
  } else if (std::fabs(E - 2.0f * B) <= t && std::fabs(3.0f * B - A) <= t) {
    X = (A + B + E) / 18.0f;
    Z = C - X;
  } else if (std::fabs(A + B - C) <= t && std::fabs(2.0f * std::fabs(B - A) - E) <= t) {
    X = (B + C - A) / 6.0f;
    Z = (2.0f * A + C - 2.0f * B) / 3.0f;
  } else if (std::fabs(B + C - 4.0f * A) <= t && std::fabs(std::fabs(B - C) - E) <= t) {
    X = (4.0f * A + B - C) / 6.0f;
    Z = (C - A) / 3.0f;
  } else if (std::fabs(2.0f * C - 3.0f * E) <= t && std::fabs(2.0f * B + E - 6.0f * A) <= pt) {
    Z = (C + E) / 15.0f;
    X = B / 6.0f + (A - Z) / 2.0f;
  } else if (std::fabs(2.0f * A - 3.0f * E) <= t && std::fabs(2.0f * B + E - 6.0f * C) <= pt) {
    Z = (A + E) / 15.0f;
    X = B / 6.0f + (C - Z) / 2.0f;
  } else {
    // X and Z are left as the caller set them.
    return false;
  }
  return true;
}

// A cubic lattice in any setting: every constant a multiple of one X, within eps.
void nonorthogonal_cubic(std::string_view qual) {
  const auto& CEL = ws.LINES.CEL;
  const float eps = ws.PARAMS.EQLIM;
  const float t = eps;
  float qmax = 0.0f;
  // Starts from the Q of the last observed line; the loop lowers it to the smallest constant that
  // is not zero within eps.
  float qmin = ws.LINES.QOBS(ws.LINES.NLIN);
  for (int c = 1; c <= 6; ++c) {
    const float v = std::fabs(CEL(c));
    if (v < eps) continue;
    if (v > qmax) qmax = v;
    if (v < qmin) qmin = v;
  }
  // The smallest constant may itself be 1, 2 or 3 times X. With constants 200 and 300, m = 1 gives
  // n = 2 and X = 150, which misses 200 by 50; m = 2 gives n = 3 and X = 100, which fits both.
  for (int m = 1; m <= 3; ++m) {
    float X = qmin / static_cast<float>(m);
    // X only shrinks as m grows, so no later m could pass this limit either.
    if (X < ws.PARAMS.QLOW / 2.0f) return;
    const int n = nearest(qmax / X);
    if (n < 1) return;  // no constant above eps: nothing to relate
    // Recomputed from the largest constant, where a given error is divided by the largest
    // multiple.
    X = qmax / static_cast<float>(n);
    bool all = true;
    for (int c = 1; c <= 6 && all; ++c) {
      const float v = std::fabs(CEL(c));
      // A constant near zero gets k = 0 and passes, so vanishing cross terms do not spoil the fit.
      const float k = static_cast<float>(std::lround(v / X));
      all = std::fabs(k * X - v) <= t;
    }
    if (all) {
      print_lattice();
      print_cubic(qual, X, 100.0f / std::sqrt(X));
      // A cubic entry carries the same constant in both places.
      enter(X, X, 3.0f);
      return;
    }
  }
}

// Orthorhombic constants: cubic, tetragonal or hexagonal ratios with B, then A, as reference.
void orthogonal_tests() {
  const auto& CEL = ws.LINES.CEL;
  const float t = 3.0f * ws.PARAMS.EQLIM;
  const float A = CEL(1), B = CEL(2), C = CEL(3);
  const int type = static_cast<int>(std::lround(CEL(kBravais)));
  const std::string_view qual = kProbably;
  // The second trial, with A as reference, is reached only if B gave fewer than two matches or was
  // not positive.
  for (int trial = 1; trial <= 2; ++trial) {
    const float R = trial == 1 ? B : A;
    if (!(R > 0.0f)) continue;  // no multiples of a constant that is not positive
    const int nA = nearest(A / R), nB = nearest(B / R), nC = nearest(C / R);
    // A zero multiple is no relation (and would divide the ratio below by zero).
    const bool mA = nA >= 1 && std::fabs(static_cast<float>(nA) * R - A) < t;
    const bool mB = nB >= 1 && std::fabs(static_cast<float>(nB) * R - B) < t;
    const bool mC = nC >= 1 && std::fabs(static_cast<float>(nC) * R - C) < t;
    const int matches = static_cast<int>(mA) + static_cast<int>(mB) + static_cast<int>(mC);
    if (matches < 2) continue;
    static const layout::Format notall{
        "(//1X,'NOT ALL POSSIBLE COMBINATIONS OF CENTERING AND '/' HIGHER SYMMETRIES ARE THOROUGHLY TESTED, SO THAT NOT "
        "ALL'/' NEW LATTICES WILL BE PERFECT. USE YOUR OWN JUDGEMENT.'//)"};
    layout::write(ws.LINES.IOUT, notall);
    layout::write(ws.ZONES.ISUM, notall);
    if (matches == 3) {
      print_lattice();
      print_cubic(qual, R, 100.0f / std::sqrt(R));
      enter(R, R, 3.0f);
      return;
    }
    // q is the ratio within the matching pair, X the pair's reference constant and Z the constant
    // left over, which becomes the unique axis.
    int q = 0;
    float X = 0.0f, Z = 0.0f;
    int scale = 0;  // the centring that doubles the cell along the pair
    if (mB && mC) {
      q = nC / nB;
      X = B;
      Z = A;
      scale = 1;
    } else if (mA && mC) {
      q = nC / nA;
      X = A;
      Z = B;
      scale = 2;
    } else {
      q = nA / nB;
      X = B;
      Z = C;
      scale = 3;
    }
    // Centring along the pair means that a smaller cell describes the lattice. For a tetragonal
    // pair B = C = 100, X becomes 200 and a drops from 10 to 7.07; at ratio 3 the hexagonal
    // constant is four times the smaller one. Type 5 counts as centred for whichever pair matched.
    if (type == scale || type == 5) {
      if (q == 3) X = 4.0f * X;
      else if (q < 3) X = 2.0f * X;
    }
    print_lattice();
    float a = 100.0f / std::sqrt(X);
    const float c = 100.0f / std::sqrt(Z);
    // A ratio above 3 fits neither symmetry: it is reported, but nothing is entered and the type
    // code stays 0.
    if (q > 3) {
      static const layout::Format report{
          "(1H ,A12,43H A FREAK. THERE IS A RATIO IN THE CONSTANTS,32H OF THE RECIPROCAL  LATTICE OF  ,I3)"};
      static const layout::Format screen{
          "(1H ,A12,43H A FREAK. THERE IS A RATIO IN THE CONSTANTS/32H OF THE RECIPROCAL  LATTICE OF  ,I3)"};
      layout::write(ws.LINES.IOUT, report, qual, q);
      layout::write(ws.ZONES.ISUM, screen, qual, q);
      return;
    }
    float code = 4.0f;
    if (q < 3) {
      static const layout::Format report{
          "(1H ,A12,42H TETRAGONAL WITH THE RECIPROCAL CONSTANTS ,2F10.1,29H AND THE DIRECT CONSTANTS  A=,F7.2,4H  C=,"
          "F7.2)"};
      static const layout::Format screen{
          "(1H ,A12,42H TETRAGONAL WITH THE RECIPROCAL CONSTANTS /2F10.1,29H AND THE DIRECT CONSTANTS  A=,F7.2,4H  C=,"
          "F7.2)"};
      layout::write(ws.LINES.IOUT, report, qual, X, Z, a, c);
      layout::write(ws.ZONES.ISUM, screen, qual, X, Z, a, c);
    } else {
      static const layout::Format report{
          "(1H ,A12,41H HEXAGONAL WITH THE RECIPROCAL CONSTANTS ,2F10.1,29H AND THE DIRECT CONSTANTS  A=,F7.2,4H  C=,"
          "F7.2)"};
      static const layout::Format screen{
          "(1H ,A12,41H HEXAGONAL WITH THE RECIPROCAL CONSTANTS /2F10.1,29H AND THE DIRECT CONSTANTS  A=,F7.2,4H  C=,"
          "F7.2)"};
      // Converts 100/sqrt(X) to the hexagonal axis, equal to the 200/sqrt(3X) of SYMPRT: X = 300
      // gives 5.77, then 6.67.
      a = 2.0f * a / std::sqrt(3.0f);
      layout::write(ws.LINES.IOUT, report, qual, X, Z, a, c);
      layout::write(ws.ZONES.ISUM, screen, qual, X, Z, a, c);
      code = 6.0f;
    }
    enter(X, Z, code);
    return;
  }
}

}  // namespace

void SYMTST() {
  auto& S = ws.SYMTAB;
  auto& CEL = ws.LINES.CEL;
  // Cleared first, so that each exit without a match leaves the entry marked as empty.
  S.ITSYM(S.NSYM) = 0.0f;
  const float eps = ws.PARAMS.EQLIM;
  const float A = CEL(1), B = CEL(2), C = CEL(3), D = CEL(4), E = CEL(5), F = CEL(6);
  // A cubic lattice in a non-orthogonal setting whose six constants all fit is strong evidence.
  if (std::fabs(F) + D > eps) {
    nonorthogonal_cubic(kProbably);
    return;
  }
  // The other two cross terms were dealt with above, so a small E leaves orthogonal axes.
  if (E < eps) {
    orthogonal_tests();
    return;
  }
  float t = eps;
  for (int p = 1; p <= 2; ++p) {
    // The first pass works at 3 eps and is worded as probable, the second at 9 eps and is worded
    // as possible.
    t = 3.0f * t;
    float X = 0.0f, Z = 0.0f;
    if (!monoclinic_relation(A, B, C, E, t, p, X, Z)) continue;
    // A relation with Z below 1, a c axis beyond 100, ends the search without a candidate; neither
    // the wider tolerance nor the cubic test is tried. It also keeps the square root below away
    // from zero and negative values.
    if (Z < 1.0f) return;
    const std::string_view qual = p == 1 ? kProbably : kMightBe;
    static const layout::Format report{
        "(1H ,A12,24H RHOMBOHEDRAL, WITH THE ,45H (HEXAGONAL) RECIPROCAL LATTICE CONSTANTS  X=,F9.1,4H  Z=,F9.1"
        "/29H AND THE DIRECT CONSTANTS  A=,F7.2,4H  C=,F7.2)"};
    static const layout::Format screen{
        "(1H ,A12,' RHOMBOHEDRAL, WITH THE  (HEXAGONAL) RECIPROCAL'/' LATTICE CONSTANTS  X=',F9.1,4H  Z=,F9.1"
        "/29H AND THE DIRECT CONSTANTS  A=,F7.2,4H  C=,F7.2)"};
    static const layout::Format centred{"(21H PROBABLY X SHOULD BE,F10.1,8H  AND A ,F8.2)"};
    print_lattice();
    // Since B = 3X in all six relations, this is the hexagonal 200/sqrt(3X).
    float a = 200.0f / std::sqrt(B);
    const float c = 100.0f / std::sqrt(Z);
    layout::write(ws.LINES.IOUT, report, qual, X, Z, a, c);
    layout::write(ws.ZONES.ISUM, screen, qual, X, Z, a, c);
    if (CEL(kBravais) < 6.0f) {
      // Four times X goes with half of a, because a varies as 1/sqrt(X). The changed X is also the
      // one entered below.
      X = 4.0f * X;
      a = a / 2.0f;
      layout::write(ws.LINES.IOUT, centred, X, a);
      layout::write(ws.ZONES.ISUM, centred, X, a);
    }
    enter(X, Z, 5.0f);
    return;
  }
  // Reached only when no rhombohedral relation held at either tolerance, hence the weaker wording.
  nonorthogonal_cubic(kMightBe);
}

}  // namespace qir::refine
