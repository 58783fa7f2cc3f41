// SRTSYM: the best high-symmetry candidate moves to entry 1.
#include <gtest/gtest.h>

#include <initializer_list>

#include "qir/lattices/lattices.h"
#include "qir/core/workspace.h"

namespace {

// One row of the symmetry table to set up; k is its 1-based entry number, and the columns not
// listed here are derived from k in fill.
struct Entry {
  int k;
  float code, lines, volume;
};

struct SortCase {
  const char* name;
  std::initializer_list<Entry> entries;
  int expect;  // entry that ends up copied into entry 1; 0: the table is left unchanged
};

// The QX, QZ and zero-shift values are multiples of k, so they show which entry a copied row came
// from: entry 5 carries 50, 100 and 0.05.
void fill(const Entry& e) {
  auto& S = qir::ws.SYMTAB;
  S.ITSYM(e.k) = e.code;
  S.NISYM(e.k) = e.lines;
  S.VOSYM(e.k) = e.volume;
  S.QXSYM(e.k) = 10.0f * static_cast<float>(e.k);
  S.QZSYM(e.k) = 20.0f * static_cast<float>(e.k);
  S.ZSSYM(e.k) = 0.01f * static_cast<float>(e.k);
}

TEST(SRTSYM, ChoosesMostLinesThenSmallestCellThenEarliest) {
  // Line counts compare after rounding to whole lines: 30.2 ties with 30.0, so the volume decides,
  // while 36.5 and 36.4 differ by one.
  const SortCase cases[] = {
      {"more lines win", {{2, 3.0f, 35.0f, 900.0f}, {5, 4.0f, 37.0f, 1200.0f}}, 5},
      {"36.5 counts as 37 and beats 36.4", {{3, 6.0f, 36.4f, 500.0f}, {4, 6.0f, 36.5f, 900.0f}}, 4},
      {"36.5 first, 36.4 later", {{2, 6.0f, 36.5f, 900.0f}, {3, 6.0f, 36.4f, 500.0f}}, 2},
      {"equal counts: smaller volume", {{2, 4.0f, 30.0f, 500.0f}, {3, 4.0f, 30.2f, 400.0f}}, 3},
      {"full tie: the earlier entry", {{2, 4.0f, 30.0f, 400.0f}, {3, 5.0f, 30.0f, 400.0f}}, 2},
      {"code 0.05 is no candidate", {{2, 0.05f, 40.0f, 100.0f}, {3, 3.0f, 30.0f, 800.0f}}, 3},
      {"code 0.1 is a candidate", {{2, 0.1f, 40.0f, 100.0f}, {3, 3.0f, 30.0f, 800.0f}}, 2},
      {"entry 1 chosen: nothing moves", {{1, 3.0f, 38.0f, 700.0f}, {2, 4.0f, 30.0f, 400.0f}}, 0},
      {"no candidate at all", {{1, 0.05f, 40.0f, 700.0f}, {2, 0.0f, 40.0f, 400.0f}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the entries of the previous case, which would otherwise compete in this one.
    qir::ws = {};
    for (const auto& e : c.entries) fill(e);
    for (int i = 1; i <= 41; ++i) qir::ws.SYMTAB.NCAND(i) = i;
    // A copy by value, needed because SRTSYM changes the table in place.
    const auto before = qir::ws.SYMTAB;
    qir::lattices::SRTSYM();
    const auto& S = qir::ws.SYMTAB;
    // With expect 0 the source is entry 1 itself, so the same six checks then demand that it is
    // unchanged.
    const int from = c.expect == 0 ? 1 : c.expect;
    EXPECT_EQ(S.QXSYM(1), before.QXSYM(from));
    EXPECT_EQ(S.QZSYM(1), before.QZSYM(from));
    EXPECT_EQ(S.ITSYM(1), before.ITSYM(from));
    EXPECT_EQ(S.NISYM(1), before.NISYM(from));
    EXPECT_EQ(S.ZSSYM(1), before.ZSSYM(from));
    EXPECT_EQ(S.VOSYM(1), before.VOSYM(from));
    // The other entries and the candidate counts stay as they were.
    for (int k = 2; k <= 12; ++k) {
      EXPECT_EQ(S.ITSYM(k), before.ITSYM(k));
      EXPECT_EQ(S.NISYM(k), before.NISYM(k));
      EXPECT_EQ(S.VOSYM(k), before.VOSYM(k));
    }
    // Each count equals its own index, so a moved count would show.
    for (int i = 1; i <= 41; ++i) EXPECT_EQ(S.NCAND(i), i);
  }
}

}  // namespace
