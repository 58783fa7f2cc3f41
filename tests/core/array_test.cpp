// ARRAY: packing a block of a two-dimensional table into compact storage and back.
#include <gtest/gtest.h>

#include <array>

#include "layout/types.h"
#include "qir/core/core.h"

using qir::core::ARRAY;

namespace {
// A 4 x 4 table, column by column, element (i, j) = 10 i + j.
std::array<float, 16> numbered() {
  std::array<float, 16> t{};
  for (int j = 1; j <= 4; ++j)
    for (int i = 1; i <= 4; ++i) t[static_cast<std::size_t>((j - 1) * 4 + i - 1)] = static_cast<float>(10 * i + j);
  return t;
}
}  // namespace

TEST(ARRAY, PacksAThreeByThreeBlockInPlace) {
  auto t = numbered();
  int mode = 2, n = 3, nd = 4;
  ARRAY(mode, n, n, nd, nd, t, t);
  const std::array<float, 9> packed{11, 21, 31, 12, 22, 32, 13, 23, 33};
  for (std::size_t k = 0; k < 9; ++k) EXPECT_EQ(t[k], packed[k]) << k;
}

TEST(ARRAY, PackThenUnpackInTheSameStorageRestoresTheBlock) {
  auto t = numbered();
  int pack = 2, unpack = 1, n = 3, nd = 4;
  ARRAY(pack, n, n, nd, nd, t, t);
  ARRAY(unpack, n, n, nd, nd, t, t);
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i)
      EXPECT_EQ(t[static_cast<std::size_t>((j - 1) * 4 + i - 1)], static_cast<float>(10 * i + j)) << i << j;
  // row 4 holds leftovers of the compact data: (4,1) = packed element 4 (12), (4,2) = element 8 (23);
  // (4,3) and column 4 lie beyond both copies and keep their first values
  EXPECT_EQ(t[3], 12.0f);
  EXPECT_EQ(t[7], 23.0f);
  EXPECT_EQ(t[11], 43.0f);
  EXPECT_EQ(t[12], 14.0f);
  EXPECT_EQ(t[15], 44.0f);
}

TEST(ARRAY, SeparateStorageCopiesOnlyTheBlock) {
  std::array<float, 4> s{1, 2, 3, 4};
  std::array<float, 9> d{};
  d.fill(-1.0f);
  int mode = 1, r = 2, c = 2, nd = 3;
  ARRAY(mode, r, c, nd, nd, s, d);
  const std::array<float, 9> want{1, 2, -1, 3, 4, -1, -1, -1, -1};
  EXPECT_EQ(d, want);
  // rectangular block, other direction
  std::array<float, 6> back{};
  int m2 = 2, r2 = 3, c2 = 2;
  std::array<float, 9> d2{1, 2, 3, 4, 5, 6, 7, 8, 9};
  ARRAY(m2, r2, c2, nd, nd, back, d2);
  EXPECT_EQ(back, (std::array<float, 6>{1, 2, 3, 4, 5, 6}));
}

TEST(ARRAY, EmptyBlockCopiesNothing) {
  auto t = numbered();
  const auto before = t;
  int zero = 0, n = 3, nd = 4;
  for (int mode : {1, 2}) {
    ARRAY(mode, zero, n, nd, nd, t, t);
    ARRAY(mode, n, zero, nd, nd, t, t);
  }
  EXPECT_EQ(t, before);
}
