// MINV: Gauss-Jordan inversion in place with full pivoting, and the determinant.
#include <cmath>
#include <span>

#include "layout/types.h"
#include "qir/core/core.h"

namespace qir::core {
namespace {
// Element `pos` (counted from 1) of a caller's vector; a position outside it is a programming fault.
template <class T>
T& at(std::span<T> v, int pos) {
  if (pos < 1 || pos > static_cast<int>(v.size()))
    layout::index_fault(pos, 1, static_cast<long>(v.size()), layout::Where::here());
  return v[static_cast<std::size_t>(pos - 1)];
}
}  // namespace

void MINV(std::span<float> AMAT, int& NORD, float& DET, std::span<int> LPIV, std::span<int> MPIV) {
  const int N = NORD;
  // element (i, j) of the compact matrix
  auto A = [&](int i, int j) -> float& { return at(AMAT, (j - 1) * N + i); };
  DET = 1.0f;
  for (int K = 1; K <= N; ++K) {
    at(LPIV, K) = K;
    at(MPIV, K) = K;
    float BIGA = A(K, K);
    for (int J = K; J <= N; ++J) {
      for (int I = K; I <= N; ++I) {
        // only a strictly larger magnitude moves the pivot: the first maximum wins
        if (std::fabs(BIGA) < std::fabs(A(I, J))) {
          BIGA = A(I, J);
          at(LPIV, K) = I;
          at(MPIV, K) = J;
        }
      }
    }
    // rows and columns are exchanged with a negation, so that DET keeps its sign
    const int J = at(LPIV, K);
    if (J > K) {
      for (int c = 1; c <= N; ++c) {
        const float HOLD = -A(K, c);
        A(K, c) = A(J, c);
        A(J, c) = HOLD;
      }
    }
    const int I = at(MPIV, K);
    if (I > K) {
      for (int r = 1; r <= N; ++r) {
        const float HOLD = -A(r, K);
        A(r, K) = A(r, I);
        A(r, I) = HOLD;
      }
    }
    // an absolute limit: the callers' normal matrices are scaled alike
    if (std::fabs(BIGA) <= 1.0E-4f) {
      DET = 0.0f;
      return;
    }
    for (int r = 1; r <= N; ++r)
      if (r != K) A(r, K) = -A(r, K) / BIGA;
    for (int r = 1; r <= N; ++r) {
      if (r == K) continue;
      const float HOLD = A(r, K);
      for (int c = 1; c <= N; ++c)
        if (c != K) A(r, c) = HOLD * A(K, c) + A(r, c);
    }
    for (int c = 1; c <= N; ++c)
      if (c != K) A(K, c) = A(K, c) / BIGA;
    DET = DET * BIGA;
    A(K, K) = 1.0f / BIGA;
  }
  for (int K = N - 1; K >= 1; --K) {
    const int I = at(LPIV, K);
    if (I > K) {
      for (int r = 1; r <= N; ++r) {
        const float HOLD = A(r, K);
        A(r, K) = -A(r, I);
        A(r, I) = HOLD;
      }
    }
    const int J = at(MPIV, K);
    if (J > K) {
      for (int c = 1; c <= N; ++c) {
        const float HOLD = A(K, c);
        A(K, c) = -A(J, c);
        A(J, c) = HOLD;
      }
    }
  }
}

}  // namespace qir::core
