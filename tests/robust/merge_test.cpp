// The merge of rated lattices, the weak answer, the confidence and the verdict, on ratings written by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qir/robust/merge.h"

namespace {

using qir::cryst::UnitCell;
using qir::robust::Rated;

// A rectangular cell with the volume given, whatever its edges make.
UnitCell box(double a, double b, double c, double volume) {
  UnitCell d(a, b, c, 90, 90, 90);
  d.volume = volume;
  return d;
}

Rated lattice(const char* name, double volume, double key, int free = 4, int indexed_all = 30, int n_all = 20,
              UnitCell reduced = {}) {
  Rated r;
  r.reduced = reduced.valid ? reduced : box(5, 6, 7, volume);
  r.reduced.volume = volume;
  r.key = key;
  r.free = free;
  r.indexed_all = indexed_all;
  r.n_all = n_all;
  r.found_by = {name};
  return r;
}

std::vector<std::string> firsts(const std::vector<Rated>& m) {
  std::vector<std::string> out;
  for (const auto& r : m) out.push_back(r.found_by.front());
  return out;
}

// One lattice: volumes within 1 % of the larger, the sorted edges each within 0.5 %.
TEST(RobustSameLattice, VolumesWithinOnePercentEdgesWithinAHalf) {
  const struct {
    const char* why;
    UnitCell x, y;
    bool same;
  } cases[] = {
      {"identical", box(5, 6, 7, 1000), box(5, 6, 7, 1000), true},
      {"the edges in another order", box(5, 6, 7, 1000), box(7, 5, 6, 1000), true},
      {"volume 0.99 % smaller", box(5, 6, 7, 1000), box(5, 6, 7, 1000 * (1 - 0.0099)), true},
      {"volume 1.01 % smaller", box(5, 6, 7, 1000), box(5, 6, 7, 1000 * (1 - 0.0101)), false},
      // 10.1 is within 1 % of 1010.1, not of 1000
      {"1 % of the larger volume", box(5, 6, 7, 1000), box(5, 6, 7, 1010.1), true},
      {"an edge 0.49 % shorter", box(5, 6, 7, 1000), box(5, 6 * (1 - 0.0049), 7, 1000), true},
      {"an edge 0.51 % shorter", box(5, 6, 7, 1000), box(5, 6 * (1 - 0.0051), 7, 1000), false},
      {"the longest edge 0.51 % longer", box(5, 6, 7, 1000), box(5, 6, 7 / (1 - 0.0051), 1000), false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    EXPECT_EQ(qir::robust::same_lattice(k.x, k.y), k.same);
    EXPECT_EQ(qir::robust::same_lattice(k.y, k.x), k.same);
  }
}

TEST(RobustMerge, BestKeyFirstAndTheSameLatticeOnceWithEveryRunThatFoundIt) {
  Rated twice = lattice("zero +0.05", 100, 40);
  twice.found_by.push_back("plain");
  const auto m = qir::robust::merge({lattice("plain", 100, 50), lattice("other", 130, 45), lattice("larger", 100, 60),
                                     twice, lattice("third", 170, 10)});
  EXPECT_EQ(firsts(m), (std::vector<std::string>{"larger", "other", "third"}));
  EXPECT_EQ(m[0].key, 60);
  EXPECT_EQ(m[0].found_by, (std::vector<std::string>{"larger", "plain", "zero +0.05"}));
  // volumes 1.01 % apart are two lattices
  EXPECT_EQ(qir::robust::merge({lattice("a", 100, 50), lattice("b", 100 * (1 - 0.0101), 40)}).size(), 2u);
}

// Of a lattice and one of its superlattices (index 2 to 4, checked on the cells, not the volumes alone):
// the smaller first, unless the larger indexes a line the smaller cannot and ranks above it (two lines or
// more: from 0.8 of the smaller's key), or is more
// symmetric with a figure not clearly worse (M20 at least 1/1.25 of the smaller's) or beyond doubt
// (M20 100 or more), or places the lines clearly closer with a figure as good (the smaller's mean misfit
// 1.25 times its own). Elsewhere the key decides.
TEST(RobustMerge, TheSmallestLatticeThatIndexesTheLinesUnlessTheLargerIsAsGoodAndMoreSymmetric) {
  const UnitCell small = box(5, 6, 7, 210);
  const struct {
    const char* why;
    UnitCell big;
    int free_small, free_big;
    double key_small, key_big, m20_small, m20_big;
    std::vector<int> unindexed_small;  // the larger indexes every line
    const char* first;
    std::string note;  // on the first, when moved up or winning by lines
    double misfit_small = 0.01, misfit_big = 0.01;
  } cases[] = {
      {"twice, more symmetric, figure as good", box(10, 6, 7, 420), 4, 1, 100, 60, 40, 40, {}, "big",
       "more symmetric lattice of 2 times"},
      {"its figure 1/1.24 of the smaller's", box(10, 6, 7, 420), 4, 1, 100, 60, 40 * 1.24, 40, {}, "big", "2 times"},
      {"its figure 1/1.26 of the smaller's: clearly worse", box(10, 6, 7, 420), 4, 1, 100, 60, 40 * 1.26, 40, {},
       "small", ""},
      {"clearly worse but ahead by its weight", box(10, 6, 7, 420), 4, 1, 60, 100, 40 * 1.26, 40, {}, "small",
       "1/2 the volume"},
      {"beyond doubt at M20 100", box(10, 6, 7, 420), 4, 1, 100, 60, 300, 100, {}, "big", "beyond doubt"},
      {"M20 99.9 is not", box(10, 6, 7, 420), 4, 1, 100, 60, 300, 99.9, {}, "small", ""},
      {"not more symmetric, ahead by its key", box(10, 6, 7, 420), 4, 4, 60, 100, 40, 40, {}, "small",
       "1/2 the volume"},
      {"three times", box(15, 6, 7, 630), 4, 1, 100, 60, 40, 40, {}, "big", "3 times"},
      {"four times", box(10, 12, 7, 840), 4, 1, 100, 60, 40, 40, {}, "big", "4 times"},
      {"five times is beyond the rule", box(25, 6, 7, 1050), 4, 1, 100, 60, 40, 40, {}, "small", ""},
      {"twice the volume but no superlattice", box(5.0, 8.4, 10.0, 420), 4, 1, 100, 60, 40, 40, {}, "small", ""},
      {"indexing a line the smaller cannot, ahead", box(10, 6, 7, 420), 4, 4, 60, 100, 40, 40, {7}, "big",
       "indexes line 7, which the lattice of 1/2 its volume cannot"},
      {"indexing a line the smaller cannot, behind", box(10, 6, 7, 420), 4, 4, 100, 60, 40, 40, {7}, "small", ""},
      {"two lines, its key 0.8 of the smaller's", box(10, 6, 7, 420), 4, 4, 100, 80, 40, 40, {7, 9}, "big",
       "indexes lines 7, 9, which the lattice of 1/2 its volume cannot"},
      {"two lines, its key 0.79 of the smaller's", box(10, 6, 7, 420), 4, 4, 100, 79, 40, 40, {7, 9}, "small", ""},
      {"one line, its key 0.99 of the smaller's", box(10, 6, 7, 420), 4, 4, 100, 99, 40, 40, {7}, "small", ""},
      {"one line, ahead, the smaller's figure 1.24 times", box(10, 6, 7, 420), 4, 4, 60, 100, 40 * 1.24, 40, {7},
       "big", "indexes line 7"},
      {"one line, ahead, the smaller's figure 1.26 times", box(10, 6, 7, 420), 4, 4, 60, 100, 40 * 1.26, 40, {7},
       "small", ""},
      // a pseudo-symmetric larger lattice, whose further lines are observed: the smaller places them too,
      // clearly further off
      {"ahead, placing the lines 1.25 times closer", box(10, 6, 7, 420), 4, 4, 60, 100, 40, 40, {}, "big", "",
       0.0125, 0.01},
      {"ahead, placing them 1.24 times closer", box(10, 6, 7, 420), 4, 4, 60, 100, 40, 40, {}, "small",
       "1/2 the volume", 0.0124, 0.01},
      {"closer, but its figure below the smaller's", box(10, 6, 7, 420), 4, 4, 60, 100, 40, 39.9, {}, "small",
       "1/2 the volume", 0.02, 0.01},
      {"closer, behind by its key: the figure and the fit decide", box(10, 6, 7, 420), 4, 4, 100, 60, 40, 40, {},
       "big", "placing the same lines clearly closer", 0.0125, 0.01},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    Rated s = lattice("small", small.volume, k.key_small, k.free_small, 30, 20, small);
    s.m20 = k.m20_small;
    s.unindexed = k.unindexed_small;
    s.indexed_all = 30 - static_cast<int>(k.unindexed_small.size());
    s.misfit = k.misfit_small;
    Rated b = lattice("big", k.big.volume, k.key_big, k.free_big, 30, 26, k.big);
    b.m20 = k.m20_big;
    b.misfit = k.misfit_big;
    const auto m = qir::robust::merge({s, b});
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].found_by.front(), k.first);
    if (k.note.empty()) {
      EXPECT_TRUE(m[0].note.empty()) << m[0].note;
    } else {
      EXPECT_NE(m[0].note.find(k.note), std::string::npos) << m[0].note;
    }
    EXPECT_TRUE(m[1].note.empty()) << m[1].note;
  }
}

TEST(RobustMerge, TheLatticeMovedUpLeavesTheOthersInTheirOrder) {
  // the more symmetric cell of twice the volume passes the two ahead of it; the third keeps its place
  auto with_m20 = [](Rated r, double m20) {
    r.m20 = m20;
    return r;
  };
  const auto m = qir::robust::merge({with_m20(lattice("small", 210, 100, 4, 30, 20, box(5, 6, 7, 210)), 40),
                                     with_m20(lattice("other", 150, 80, 4, 30, 20), 40),
                                     with_m20(lattice("big", 420, 60, 1, 30, 26, box(10, 6, 7, 420)), 40)});
  EXPECT_EQ(firsts(m), (std::vector<std::string>{"big", "small", "other"}));
}

// A walk that comes back ends at the lattice met again: a cubic cell beyond doubt, its tetragonal subcell
// of half the volume with a better figure, and a cell of a quarter its volume that leaves one line the
// others index: the quarter cell goes before the cubic one (its figure clearly better), the tetragonal
// before the quarter (the line it needs), the cubic before the tetragonal (beyond doubt), and stays first.
TEST(RobustMerge, AWalkThatComesBackEndsAtTheLatticeMetAgain) {
  auto with = [](Rated r, double m20, std::vector<int> unindexed) {
    r.m20 = m20;
    r.unindexed = std::move(unindexed);
    r.indexed_all = 28 - static_cast<int>(r.unindexed.size());
    return r;
  };
  const auto m = qir::robust::merge({with(lattice("cubic", 840, 1789, 1, 28, 20, box(10, 12, 7, 840)), 233, {}),
                                     with(lattice("tetragonal", 420, 1463, 2, 28, 20, box(10, 6, 7, 420)), 312, {}),
                                     with(lattice("quarter", 210, 1000, 4, 27, 20, box(5, 6, 7, 210)), 350, {24})});
  EXPECT_EQ(m.front().found_by.front(), "cubic");
}

// Weak: nothing found, more than one of the first 20 lines unindexed, or M20 below 20; the best only counts.
TEST(RobustWeak, MoreThanOneOfTheFirstTwentyUnindexedOrAFigureBelowTwenty) {
  EXPECT_TRUE(qir::robust::weak({}));
  const struct {
    const char* why;
    int first20, indexed20;
    double m20;
    bool weak;
  } cases[] = {
      {"all indexed, M20 20", 20, 20, 20.0, false},
      {"all indexed, M20 19.99", 20, 20, 19.99, true},
      {"one unindexed", 20, 19, 20.0, false},
      {"two unindexed", 20, 18, 500.0, true},
      {"12 lines, one unindexed", 12, 11, 30.0, false},
      {"12 lines, two unindexed", 12, 10, 30.0, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    Rated best = lattice("best", 100, 50);
    best.first20 = k.first20;
    best.indexed20 = k.indexed20;
    best.m20 = k.m20;
    Rated next = lattice("next", 130, 10);
    next.first20 = 20;
    next.indexed20 = k.weak ? 20 : 10;
    next.m20 = k.weak ? 100 : 1;
    EXPECT_EQ(qir::robust::weak({best, next}), k.weak);
  }
}

// High: at most one of the first 20 unindexed, M20 >= 20 and no other lattice that indexes as many lines
// with a key of half the best's or more; medium: at most two unindexed and M20 >= 10; else low.
TEST(RobustConfidence, HighMediumLowByLinesFigureAndRunnerUp) {
  const struct {
    const char* why;
    int indexed20;  // of 20
    double m20;
    double runner;  // the runner-up's key over the best's; 0: none
    const char* confidence;
    int runner_lines = 30;  // that the runner-up indexes; the best 30
  } cases[] = {
      {"one unindexed, M20 20, alone", 19, 20.0, 0, "high"},
      {"runner-up at 0.49", 20, 20.0, 0.49, "high"},
      {"runner-up at half", 20, 20.0, 0.5, "medium"},
      {"runner-up at half indexing a line fewer", 20, 20.0, 0.5, "high", 29},
      {"a further runner-up at half", 20, 20.0, 0.5, "medium", 31},
      {"two unindexed", 18, 500.0, 0, "medium"},
      {"three unindexed", 17, 500.0, 0, "low"},
      {"M20 19.99", 20, 19.99, 0, "medium"},
      {"M20 10", 20, 10.0, 0, "medium"},
      {"M20 9.99", 20, 9.99, 0, "low"},
      {"two unindexed, M20 10", 18, 10.0, 0, "medium"},
      {"two unindexed, M20 9.99", 18, 9.99, 0, "low"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    std::vector<Rated> m{lattice("best", 100, 100)};
    m[0].first20 = 20;
    m[0].indexed20 = k.indexed20;
    m[0].m20 = k.m20;
    if (k.runner > 0) m.push_back(lattice("next", 130, 100 * k.runner, 4, k.runner_lines));
    EXPECT_EQ(qir::robust::confidence(m), k.confidence);
  }
}

// The best's own superlattice of no more symmetry and no further line is no competitor: the smaller
// lattice always goes before it. A more symmetric one is.
TEST(RobustConfidence, TheBestsOwnSuperlatticeIsNoCompetitor) {
  const struct {
    const char* why;
    UnitCell big;
    int free_big;
    const char* confidence;
  } cases[] = {
      {"twice the volume, the same symmetry", box(10, 6, 7, 420), 3, "high"},
      {"twice the volume, more symmetric", box(10, 6, 7, 420), 2, "medium"},
      {"no superlattice", box(5.0, 8.4, 10.0, 420), 3, "medium"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    std::vector<Rated> m{lattice("best", 210, 100, 3, 30, 20, box(5, 6, 7, 210)),
                         lattice("next", k.big.volume, 60, k.free_big, 30, 26, k.big)};
    m[0].first20 = m[0].indexed20 = 20;
    m[0].m20 = 40;
    EXPECT_EQ(qir::robust::confidence(m), k.confidence);
  }
}

TEST(RobustVerdict, NamesTheCellAndWhyTheRunnerUpLoses) {
  EXPECT_EQ(qir::robust::verdict({}), "no lattice found by any variant explains the lines");
  Rated best = lattice("plain", 179.43, 1000, 1, 20);
  best.system = qir::cryst::CrystalSystem::Cubic;
  best.centring = 'F';
  best.conventional = box(5.6402, 5.6402, 5.6402, 179.43);
  best.lines = 20;
  best.first20 = 20;
  best.indexed20 = 20;
  best.m20 = 440087.5;
  best.m_all = 50;
  best.found_by = {"plain", "larger"};
  EXPECT_EQ(qir::robust::verdict({best}),
            "the cell is cubic F, a=5.6402 b=5.6402 c=5.6402 alpha=90.000 beta=90.000 gamma=90.000, volume 179.43; "
            "it indexes 20 of the 20 lines (M20 440087.5), found by 2 run(s); confidence high");
  const struct {
    const char* why;
    int indexed_all;  // the best indexes 20
    double m_all;     // the best's is 50
    bool note;        // the best came first by the rule for cells of the same pattern
    const char* reason;
  } cases[] = {
      {"fewer lines", 19, 80, false, "the lines it leaves unindexed"},
      {"as many lines, a lower figure", 20, 40, false, "its figure of merit on all lines"},
      {"as many lines, a higher figure, the same pattern", 20, 60, true, "the rule for cells of the same pattern"},
      {"as many lines, a higher figure", 20, 60, false, "its lower symmetry: more free constants for the same lines"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    Rated b = best;
    if (k.note) b.note = "much the same pattern as the lattice below it";
    Rated next = lattice("larger", 89.7, 100, 2, k.indexed_all);
    next.system = qir::cryst::CrystalSystem::Tetragonal;
    next.conventional = box(3.99, 3.99, 5.64, 89.7);
    next.m_all = k.m_all;
    const std::string v = qir::robust::verdict({b, next});
    EXPECT_NE(v.find(std::string("; it loses on ") + k.reason), std::string::npos) << v;
    if (k.note) {
      EXPECT_EQ(v.substr(v.size() - b.note.size() - 3), " (" + b.note + ")");
    }
  }
}

}  // namespace
