// ARRAY: moves a matrix block between compact storage and a two-dimensional table; invert, the three steps in one.
#include <span>

#include "layout/types.h"
#include "qir/core/core.h"

namespace qir::core {
namespace {
float& at(std::span<float> v, int pos) {
  if (pos < 1 || pos > static_cast<int>(v.size()))
    layout::index_fault(pos, 1, static_cast<long>(v.size()), layout::Where::here());
  return v[static_cast<std::size_t>(pos - 1)];
}
}  // namespace

void ARRAY(int& MODE, int& IROW, int& JCOL, int& NDIM, int& MDIM, std::span<float> SVEC, std::span<float> DARR) {
  (void)MDIM;
  const int NI = NDIM - IROW;
  if (MODE <= 1) {
    // backwards, so that SVEC and DARR may be the same storage
    int IJ = IROW * JCOL + 1;
    int NM = NDIM * JCOL + 1;
    for (int K = 1; K <= JCOL; ++K) {
      NM = NM - NI;
      for (int L = 1; L <= IROW; ++L) {
        IJ = IJ - 1;
        NM = NM - 1;
        at(DARR, NM) = at(SVEC, IJ);
      }
    }
  } else {
    int IJ = 0;
    int NM = 0;
    for (int K = 1; K <= JCOL; ++K) {
      for (int L = 1; L <= IROW; ++L) {
        IJ = IJ + 1;
        NM = NM + 1;
        at(SVEC, IJ) = at(DARR, NM);
      }
      NM = NM + NI;
    }
  }
}

float invert(std::span<float> M, int N, int NDIM) {
  int pack = 2, unpack = 1;
  float DET = 0.0f;
  int LPIV[8] = {}, MPIV[8] = {};
  ARRAY(pack, N, N, NDIM, NDIM, M, M);
  MINV(M, N, DET, std::span<int>{LPIV}, std::span<int>{MPIV});
  ARRAY(unpack, N, N, NDIM, NDIM, M, M);
  return DET;
}

}  // namespace qir::core
