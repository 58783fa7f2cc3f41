// MINV: inversion in compact storage, determinant and the singularity limit.
#include <gtest/gtest.h>

#include <array>

#include "layout/types.h"
#include "qir/core/core.h"

using qir::core::MINV;

namespace {
// Compact storage, column after column.
template <std::size_t S>
float el(const std::array<float, S>& a, int n, int i, int j) {
  // Indices are 1-based and the row runs fastest: for n = 2, element (2, 1) is a[1] and (1, 2) is
  // a[2].
  return a[static_cast<std::size_t>((j - 1) * n + (i - 1))];
}
}  // namespace

TEST(MINV, InvertsTwoByTwoWithItsDeterminant) {
  std::array<float, 4> a{2.0f, 1.0f, 1.0f, 1.0f};
  std::array<int, 2> l{}, m{};
  int n = 2;
  // The odd starting value shows that MINV sets det itself and doesn't build on what the caller
  // left there.
  float det = -5.0f;
  MINV(a, n, det, l, m);
  EXPECT_FLOAT_EQ(det, 1.0f);
  EXPECT_FLOAT_EQ(el(a, 2, 1, 1), 1.0f);
  EXPECT_FLOAT_EQ(el(a, 2, 2, 1), -1.0f);
  EXPECT_FLOAT_EQ(el(a, 2, 1, 2), -1.0f);
  EXPECT_FLOAT_EQ(el(a, 2, 2, 2), 2.0f);
}

// The limit applies to each pivot and not to the determinant: both pivots of 1e-3 lie above 1e-4,
// so the matrix is inverted although det is only 1e-6.
TEST(MINV, SmallButAcceptedPivotsInvertNormally) {
  std::array<float, 4> a{1.0E-3f, 0.0f, 0.0f, 1.0E-3f};
  std::array<int, 2> l{}, m{};
  int n = 2;
  float det = 0.0f;
  MINV(a, n, det, l, m);
  EXPECT_NEAR(det, 1.0E-6f, 1.0E-12f);
  EXPECT_NEAR(el(a, 2, 1, 1), 1000.0f, 1.0E-3f);
  EXPECT_NEAR(el(a, 2, 2, 2), 1000.0f, 1.0E-3f);
  EXPECT_FLOAT_EQ(el(a, 2, 2, 1), 0.0f);
}

// A pivot equal to the limit already counts as singular. The caller learns of it through det being
// exactly 0, and must not use the matrix as an inverse then, because it was overwritten on the
// way.
TEST(MINV, PivotAtTheAbsoluteLimitGivesZeroDeterminant) {
  // the second pivot is exactly 1e-4 (and then just above it)
  for (float p : {1.0E-4f, 5.0E-5f, 0.0f}) {
    SCOPED_TRACE(p);
    std::array<float, 4> a{1.0f, 0.0f, 0.0f, p};
    std::array<int, 2> l{}, m{};
    int n = 2;
    float det = 7.0f;
    MINV(a, n, det, l, m);
    EXPECT_EQ(det, 0.0f);
    // partly transformed: the first step was carried out
    EXPECT_FLOAT_EQ(el(a, 2, 1, 1), 1.0f);
  }
  // Just above the limit the same matrix is accepted, with det = 1 * 1.1e-4.
  std::array<float, 4> a{1.0f, 0.0f, 0.0f, 1.1E-4f};
  std::array<int, 2> l{}, m{};
  int n = 2;
  float det = 0.0f;
  MINV(a, n, det, l, m);
  EXPECT_NEAR(det, 1.1E-4f, 1.0E-10f);
}

// The largest element, 4, sits at (3, 1), so rows and columns must be interchanged. Each
// interchange flips the sign of the determinant, and the flips must cancel here to give +24.
TEST(MINV, FullPivotingKeepsTheDeterminantSign) {
  // permutation-like matrix: pivots come off the diagonal
  // M = ((0, 2, 0), (0, 0, 3), (4, 0, 0)) by rows; det = 24
  std::array<float, 9> a{0.0f, 0.0f, 4.0f, 2.0f, 0.0f, 0.0f, 0.0f, 3.0f, 0.0f};
  // MINV writes the inverse over its input, so the product check needs a copy taken beforehand.
  const std::array<float, 9> orig = a;
  std::array<int, 3> l{}, m{};
  int n = 3;
  float det = 0.0f;
  MINV(a, n, det, l, m);
  EXPECT_FLOAT_EQ(det, 24.0f);
  // M times its inverse is the identity
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      float s = 0.0f;
      for (int k = 1; k <= 3; ++k) s += el(orig, 3, i, k) * el(a, 3, k, j);
      EXPECT_NEAR(s, i == j ? 1.0f : 0.0f, 1.0E-6f) << i << "," << j;
    }
}

TEST(MINV, GeneralMatrixTimesInverseIsIdentity) {
  // a symmetric positive matrix like a normal matrix, det = 4*(3*2-1) - 1*(2-0)+... computed below
  std::array<float, 16> a{4.0f, 1.0f, 0.5f, 0.0f, 1.0f, 3.0f, 1.0f, 0.2f,
                          0.5f, 1.0f, 2.0f, 0.3f, 0.0f, 0.2f, 0.3f, 1.0f};
  const std::array<float, 16> orig = a;
  std::array<int, 4> l{}, m{};
  int n = 4;
  float det = 0.0f;
  MINV(a, n, det, l, m);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) {
      float s = 0.0f;
      for (int k = 1; k <= 4; ++k) s += el(orig, 4, i, k) * el(a, 4, k, j);
      EXPECT_NEAR(s, i == j ? 1.0f : 0.0f, 1.0E-5f) << i << "," << j;
    }
  // The matrix is symmetric and each diagonal element exceeds the sum of the others in its row (4
  // > 1.5, 3 > 2.2, 2 > 1.8, 1 > 0.5), so its determinant must be positive.
  EXPECT_GT(det, 0.0f);
}

// l and m record the row and column each pivot came from, 1-based, so 1, 2, 3 means nothing moved.
// All three diagonal elements tie as pivots, and the first one found must win.
TEST(MINV, IdentityNeedsNoInterchange) {
  std::array<float, 9> a{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::array<int, 3> l{}, m{};
  int n = 3;
  float det = 0.0f;
  MINV(a, n, det, l, m);
  EXPECT_EQ(det, 1.0f);
  EXPECT_EQ(l, (std::array<int, 3>{1, 2, 3}));
  EXPECT_EQ(m, (std::array<int, 3>{1, 2, 3}));
}

// Order 3 needs nine elements and a has four; l and m are long enough, so the fault comes from the
// matrix storage alone.
TEST(MINV, StorageTooSmallForTheOrderIsAFault) {
  std::array<float, 4> a{1, 0, 0, 1};
  std::array<int, 3> l{}, m{};
  int n = 3;
  float det = 0.0f;
  EXPECT_THROW(MINV(a, n, det, l, m), layout::Fault);
}
