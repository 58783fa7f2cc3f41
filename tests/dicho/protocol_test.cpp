// Messages between search() and its worker: problems round trip, replies cut anywhere keep whole lists.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "engines/dicho/lattice_check.h"
#include "engines/dicho/protocol.h"
#include "tests/dicho/lines_from_cell.h"

namespace qir::dicho {
namespace {

using testing::make_cell;

// Problems go out as text through encode_problem and decode_problem, and cells come back as
// records that Reply collects from whatever pieces feed() is given. A list counts once its end
// line is complete, and it then replaces the list before it; found records are held apart until
// such a list arrives. Malformed text must be refused or dropped without losing the good records
// around it. The progress lines printed by the library are read by parse_progress, and the last
// test compares lattices written in different settings.
TEST(DichoProtocol, ProblemRoundTripsExactly) {
  Problem p;
  // The first spacing has 16 significant digits, which a stream's default precision of 6 would cut
  // to 7.12346. The second line has a standard error of zero, which is a legal value.
  p.lines = {{7.123456789012345, 0.00123, 100}, {3.5, 0, 0.5}, {1.25, 1e-5, 7}};
  p.wavelength = 1.5406;
  p.max_zero_shift = 8.7e-4;
  p.allow_spurious = true;
  p.n_spurious = 2;
  p.triclinic_step = true;
  p.stop_score = 50;
  p.report_score = 10;
  p.sigma_factor = 1.5;
  p.stage = Stage::wide_high;  // the last
  std::istringstream in(encode_problem(p));
  Problem q;
  std::string error;
  ASSERT_TRUE(decode_problem(in, q, error)) << error;
  ASSERT_EQ(q.lines.size(), p.lines.size());
  for (std::size_t i = 0; i < p.lines.size(); ++i) {
    // Exact equality is meant: the text has to carry enough digits to restore the same double.
    EXPECT_EQ(q.lines[i].d, p.lines[i].d);
    EXPECT_EQ(q.lines[i].sigma_d, p.lines[i].sigma_d);
    EXPECT_EQ(q.lines[i].intensity, p.lines[i].intensity);
  }
  EXPECT_EQ(q.wavelength, p.wavelength);
  EXPECT_EQ(q.max_zero_shift, p.max_zero_shift);
  EXPECT_TRUE(q.allow_spurious);
  EXPECT_EQ(q.n_spurious, 2);
  EXPECT_TRUE(q.triclinic_step);
  EXPECT_EQ(q.sigma_factor, 1.5);
  EXPECT_EQ(q.stage, Stage::wide_high);
}

TEST(DichoProtocol, BrokenProblemsAreRefused) {
  // A problem without its end line is refused even when its lines are good, so one cut short in
  // transit is not searched as if it were whole.
  const char* texts[] = {
      "",                                                   // nothing
      "something else\nend\n",                              // not ours
      "qir-dicho-problem 1\nline 2.0 0 1\n",                // no end
      "qir-dicho-problem 1\nend\n",                         // no lines
      "qir-dicho-problem 1\nline -2.0 0 1\nend\n",          // d not positive
      "qir-dicho-problem 1\nline nan 0 1\nend\n",           // d not a number
      "qir-dicho-problem 1\nzero 1.54 -1e-4\nline 2 0 1\nend\n",  // negative zero shift
      "qir-dicho-problem 1\nwhat 1\nline 2 0 1\nend\n",     // unknown record
      "qir-dicho-problem 1\nstage -1\nline 2 0 1\nend\n",   // no stage below the first
      "qir-dicho-problem 1\nstage 6\nline 2 0 1\nend\n",    // nor past the last (kStages)
  };
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    std::istringstream in(t);
    Problem p;
    std::string error;
    EXPECT_FALSE(decode_problem(in, p, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(DichoProtocol, ReplyKeepsTheLastCompleteListWhereverTheStreamIsCut) {
  // The values after the angles are volume, centring, system, score, zero shift and number of
  // spurious lines. The text record has another order, with system and centring first.
  Cell a{5.64, 5.64, 5.64, 90, 90, 90, 179.4, 'F', "cubic", 900, 0, 0};
  Cell b{4.59, 4.59, 2.96, 90, 90, 90, 62.4, 'P', "tetragonal", 120, 1e-5, 1};
  const std::string stream = "step cubic-F 0 900 0.01\nbegin\n" + encode_cell(a) + "\nend\n" +
                             "step tetragonal-P 0 900 0.02\nbegin\n" + encode_cell(a) + "\n" + encode_cell(b) +
                             "\nend\ndone\n";
  // The offset just past the newline of the second end line; the 4 is the length of "end\n".
  const std::size_t second_end = stream.rfind("end\n") + 4;
  // The cut runs from nothing to the whole stream, so it falls once inside every word and number.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    Reply r;
    // Fed in pieces of three bytes up to the cut, as a pipe may deliver them.
    for (std::size_t i = 0; i < cut; i += 3) r.feed(std::string_view(stream).substr(i, std::min<std::size_t>(3, cut - i)));
    // One byte short of either offset the end line lacks its newline, and the earlier state must
    // stand. After the second list the count is 2 and not 3, since that list replaces the first.
    const std::size_t expect = cut >= second_end ? 2 : (cut >= stream.find("end\n") + 4 ? 1 : 0);
    ASSERT_EQ(r.cells().size(), expect) << "cut at " << cut;
    // The newline of the done line is the last byte, so a stream one byte shorter is not done yet.
    EXPECT_EQ(r.done(), cut == stream.size());
  }
  Reply whole;
  whole.feed(stream);
  EXPECT_EQ(whole.steps(), 2);
  EXPECT_EQ(whole.cells()[1].system, "tetragonal");
  EXPECT_EQ(whole.cells()[1].centring, 'P');
  EXPECT_EQ(whole.cells()[1].n_spurious, 1);
  EXPECT_DOUBLE_EQ(whole.cells()[1].zero_shift, 1e-5);
}

TEST(DichoProtocol, CellsThatAreNotFiniteAreDropped) {
  // In order: a length that is NaN, an infinite volume, a zero length, a centring of two letters,
  // and a record whose last number is absent.
  const char* records[] = {"cell cubic P nan 1 1 90 90 90 1 5 0 0", "cell cubic P 1 1 1 90 90 90 inf 5 0 0",
                           "cell cubic P 0 1 1 90 90 90 1 5 0 0", "cell cubic PP 1 1 1 90 90 90 1 5 0 0",
                           "cell cubic P 1 1 1 90 90 90 1 5 0"};
  for (const char* rec : records) {
    SCOPED_TRACE(rec);
    Cell c;
    EXPECT_FALSE(decode_cell(rec, c));
  }
  Reply r;
  // The bad record is dropped alone: the good one after it in the same list is kept, and the error
  // line is still read.
  r.feed("begin\n" + std::string(records[0]) + "\ncell cubic P 2 2 2 90 90 90 8 5 0 0\nend\nerror it broke\n");
  ASSERT_EQ(r.cells().size(), 1u);
  EXPECT_EQ(r.error(), "it broke");
}

TEST(DichoProtocol, LibraryProgressLinesGiveCellsAndNothingElseDoes) {
  Cell c;
  // Numbers here are padded with blanks after the equals sign. The first text refused below also
  // says "Solution ?" but has a source position in front and commas between its values.
  ASSERT_TRUE(parse_progress(" Solution ? a=  6.500 b=  6.500 c=  5.206 alpha= 90.000 beta= 90.000 "
                             "gamma=120.000 V=  190.52 score= 17.51 #   0",
                             c));
  EXPECT_EQ(c.a, 6.5);
  EXPECT_EQ(c.c, 5.206);
  EXPECT_EQ(c.gamma, 120.0);
  EXPECT_EQ(c.volume, 190.52);
  EXPECT_EQ(c.score, 17.51);
  const char* others[] = {
      "Indexing.cpp:2602 Solution ? a=6.50031, b=6.50031, c=5.20638, alpha=90, beta=90, gamma=120, V=190.5, score=17.5",
      "Starting: V=33->241",
      " Solution ? a=  nan b=  6.500 c=  5.206 alpha= 90.000 beta= 90.000 gamma=120.000 V=  190.52 score= 17.51",
      " Solution ? a=  6.500 b=  6.500",
      "",
  };
  for (const char* o : others) {
    SCOPED_TRACE(o);
    EXPECT_FALSE(parse_progress(o, c));
  }
}

TEST(DichoProtocol, FoundCellsLastUntilTheStepsListArrives) {
  Reply r;
  // The empty list comes first to show that a found cell is kept although a list has already been
  // completed.
  r.feed("begin\nend\nfound cubic F 5.64 5.64 5.64 90 90 90 179.4 975 0 0\n");
  ASSERT_EQ(r.found().size(), 1u);
  EXPECT_EQ(r.found()[0].system, "cubic");
  EXPECT_EQ(r.found()[0].centring, 'F');
  EXPECT_TRUE(r.cells().empty());
  // The step's own list now holds the cell, so the found copy goes; keeping both would count one
  // cell twice.
  r.feed("step cubic-F 0 975 0.01\nbegin\ncell cubic F 5.64 5.64 5.64 90 90 90 179.4 975 0 0\nend\n");
  EXPECT_TRUE(r.found().empty());
  EXPECT_EQ(r.cells().size(), 1u);
}

TEST(DichoLatticeCheck, SameLatticeInOtherSettingsAndNotOthers) {
  struct Row { const char* what; Cell x, y; bool same; };
  // The primitive cells follow from the centred ones: 4 / sqrt(2) = 2.828427 for F, 4 sqrt(3) / 2
  // = 3.4641 for I, and sqrt(a^2 / 3 + c^2 / 9) = 5.1284 for R. The last pair has equal axes and
  // angles, but centring halves the primitive volume, 32 against 64.
  const Row rows[] = {
      {"cF as its primitive rhombohedron", make_cell(4.0, 4.0, 4.0, 90, 90, 90, 'F'),
       make_cell(2.828427, 2.828427, 2.828427, 60, 60, 60, 'P'), true},
      {"cI as its primitive", make_cell(4.0, 4.0, 4.0, 90, 90, 90, 'I'), make_cell(3.4641, 3.4641, 3.4641, 109.4712, 109.4712, 109.4712, 'P'), true},
      {"axes permuted", make_cell(5, 6, 7, 90, 90, 90, 'P'), make_cell(7, 5, 6, 90, 90, 90, 'P'), true},
      {"monoclinic beta and 180 - beta", make_cell(5, 6, 7, 90, 100, 90, 'P'), make_cell(5, 6, 7, 90, 80, 90, 'P'), true},
      {"hR hexagonal axes as rhombohedral", make_cell(4.7589, 4.7589, 12.991, 90, 90, 120, 'R'), make_cell(5.1284, 5.1284, 5.1284, 55.28, 55.28, 55.28, 'P'), true},
      {"doubled axis", make_cell(5, 6, 7, 90, 90, 90, 'P'), make_cell(10, 6, 7, 90, 90, 90, 'P'), false},
      {"length 2 % off", make_cell(5, 6, 7, 90, 90, 90, 'P'), make_cell(5.1, 6, 7, 90, 90, 90, 'P'), false},
      {"centred versus primitive", make_cell(4, 4, 4, 90, 90, 90, 'I'), make_cell(4, 4, 4, 90, 90, 90, 'P'), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The primitive settings above are rounded, so the comparison needs some tolerance, yet one
    // tight enough to reject 5.1 against 5.
    EXPECT_EQ(same_lattice(row.x, row.y, 0.005, 0.5), row.same);
  }
  // An F cell holds four lattice points, 64 / 4 = 16, and an R cell on hexagonal axes three, 46.77
  // / 3 = 15.59.
  EXPECT_NEAR(primitive_volume(make_cell(4.0, 4.0, 4.0, 90, 90, 90, 'F')), 16.0, 1e-9);
  EXPECT_NEAR(primitive_volume(make_cell(3.0, 3.0, 6.0, 90, 90, 120, 'R')), 3 * 3 * 6 * std::sqrt(3.0) / 2 / 3, 1e-9);
}

}  // namespace
}  // namespace qir::dicho
