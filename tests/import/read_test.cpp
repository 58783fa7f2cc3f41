// The import's readers: peak lists in their layouts, profiles, the deck they make, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "import/import.h"
#include "tests/import/lines.h"
#include "tests/support/test_support.h"

namespace {

using qir::import::Error;
using qir::import::import_text;
using qir::import::Kind;
using qir::import::Options;
using namespace import_testing;

// Feeds text built from a cubic cell with known lines, and a few measured files, to the import and
// compares the results with values worked out apart from it. cubic_list writes the cell's lines in
// a chosen layout, import_text turns them into peaks, a title and a deck, and the tests hold these
// against cubic_d and two_theta. read_profile is tested by itself on profile files and on broken
// GSAS records. Refusals arrive as an Error, whose text is searched for an expected part.
const std::string kData = QIR_TESTDATA;

// Naming the anode supplies the wavelength: with it a two-theta list imports at 1.540593, without
// it the same list is refused.
Options cu() {
  Options o;
  o.anode = "Cu";
  return o;
}

// The 26 lines (d >= 0.8) of the primitive cubic cell a = 4.5 Angstrom at Cu K-alpha1 in one layout.
std::string cubic_list(const std::string& head, const std::string& sep, bool as_d, bool intensity) {
  std::string text = head;
  int i = 0;
  char buf[96];
  // cubic_d runs from large to small d, so a two-theta column rises from row to row while a d
  // column falls. The reader has to take both directions.
  for (double d : cubic_d(4.5, 0.8)) {
    const double v = as_d ? d : two_theta(d, kCu1);
    // The height falls by 3 a row, from 100 to 100 - 3 * 25 = 25 on the 26th, so the first line is
    // the strongest, which the VS check on the deck relies on. From a 35th row on the heights
    // would be negative, and the reader refuses those.
    if (intensity) std::snprintf(buf, sizeof buf, "%.5f%s%d\n", v, sep.c_str(), 100 - 3 * i++);
    else std::snprintf(buf, sizeof buf, "%.5f\n", v);
    text += buf;
  }
  return text;
}

struct ListCase {
  const char* what;
  std::string text;
  // The kind asked for in the options. A header that names its column overrules it: the d-spacing
  // case asks for two-theta and still has to be read as d.
  Kind kind;
  bool with_wavelength;
};

TEST(ImportPeakList, LayoutsGiveTheCellsLines) {
  const std::vector<double> d = cubic_d(4.5, 0.8);
  ASSERT_EQ(d.size(), 26u);  // N = 1 ... 30 without 7, 15, 23, 28
  const ListCase cases[] = {
      {"blanks, comments", "# two-theta and height\n\n" + cubic_list("", "   ", false, true), Kind::TwoTheta, true},
      {"commas", cubic_list("", ",", false, true), Kind::TwoTheta, true},
      {"positions only", cubic_list("", "", false, false), Kind::TwoTheta, true},
      {"csv header", cubic_list("2Theta (deg),Intensity\n", ",", false, true), Kind::TwoTheta, true},
      {"greek header", cubic_list("2\xce\xb8 [\xc2\xb0]; I\n", ";", false, true), Kind::TwoTheta, true},
      {"export header", cubic_list("Pos. [\xc2\xb0" "2Th.],Height [cts]\n", ",", false, true), Kind::TwoTheta, true},
      {"d column named", cubic_list("d-spacing [\xc3\x85]\tArea\n", "\t", true, true), Kind::TwoTheta, false},
      {"d by option", cubic_list("", " ", true, true), Kind::D, false},
      {"d with wavelength", cubic_list("", " ", true, true), Kind::D, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Options o = c.with_wavelength ? cu() : Options{};
    o.kind = c.kind;
    const auto r = import_text("list.txt", c.text, o);
    // A wrong count ends the test here, because the loop below indexes r.peaks by the positions in
    // d.
    ASSERT_EQ(r.peaks.size(), d.size());
    for (std::size_t i = 0; i < d.size(); ++i) {
      EXPECT_NEAR(r.peaks[i].d, d[i], 1e-4 * d[i]);
      if (c.with_wavelength) {
        // Rounding d costs most at the highest angle: at d = 0.82158 an error of 5e-6 moves
        // two-theta by about 0.002 degrees, hence the wider limit for d lists.
        EXPECT_NEAR(r.peaks[i].two_theta, two_theta(d[i], kCu1), c.kind == Kind::D ? 5e-3 : 1e-4);  // d to 5 decimals
      }
    }
    // A list with heights has two number columns just like a measured profile, so the import must
    // have told the two apart.
    EXPECT_FALSE(r.profile);
  }
}

TEST(ImportPeakList, QValuesAndRefinementReflectionLists) {
  // Q = 10^4 / d^2
  std::string q;
  // The first line gives 10^4 / 4.5^2 = 493.827161, and the reader must get back d = 100 / sqrt(Q)
  // = 4.5.
  for (double d : cubic_d(4.5, 0.8)) q += std::to_string(1e4 / (d * d)) + "\n";
  Options o;
  o.kind = Kind::Q;
  const auto rq = import_text("q.txt", q, o);
  ASSERT_EQ(rq.peaks.size(), 26u);
  EXPECT_NEAR(rq.peaks[0].d, 4.5, 1e-5);

  // A reflection-list export: a preamble, quoted headers naming d and two-theta, blocks of rows.
  std::string refl = "\"Histogram\",\"PWDR cubic\"\n\n\"Phase name\",\"phase #\"\n\"cubic\",0\n\n"
                     "\"h\",\"k\",\"l\",\"d-sp\",\"2-theta\",\"F_obs\"\n";
  // The indices are the same in every row, so the right d and angle can only come from the columns
  // named in the header, the fourth and fifth.
  for (double d : cubic_d(4.5, 0.8)) refl += "0,0,1," + std::to_string(d) + "," + std::to_string(two_theta(d, kCu1)) + ",5.0\n";
  const auto rr = import_text("refl.csv", refl, cu());
  ASSERT_EQ(rr.peaks.size(), 26u);
  EXPECT_NEAR(rr.peaks[25].two_theta, two_theta(4.5 / std::sqrt(30.0), kCu1), 1e-4);
  const auto rd = import_text("refl.csv", refl, Options{});  // no wavelength: the d column serves
  EXPECT_NEAR(rd.peaks[0].d, 4.5, 1e-5);
}

TEST(ImportDeck, CardsAreThoseOfANormalDeck) {
  const auto r = import_text("/some/dir/cubic.txt", cubic_list("", " ", false, true), cu());
  std::vector<std::string> cards;
  // Cuts the deck into cards without their newlines. Each card, END included, must close with a
  // newline, since the next one starts just after it.
  for (std::size_t at = 0; at < r.deck.size();) {
    const auto e = r.deck.find('\n', at);
    cards.push_back(r.deck.substr(at, e - at));
    at = e + 1;
  }
  ASSERT_EQ(cards.size(), 3u + 4u + 2u);  // title, two parameter cards, 26 lines on 4 cards, blank, END
  EXPECT_EQ(cards[0], "cubic.txt: 26 lines, Cu Ka1 1.54059 A");
  // "9 1" and 20 blanks fill 23 columns, so the seven characters of the wavelength end exactly in
  // column 30.
  EXPECT_EQ(cards[1], "9 1" + std::string(20, ' ') + "1.54059");  // no manual page, intensity codes, wavelength in 21-30
  EXPECT_EQ(cards[2], "       0.0");
  // More than 70 columns means that the eighth field, which starts in column 71, is in use.
  EXPECT_GT(cards[3].size(), 70u);  // eight fields of 10 columns, trailing blanks dropped
  EXPECT_LE(cards[3].size(), 80u);
  EXPECT_EQ(cards[3].substr(0, 10), "19.7125VS ");  // 2 asin(1.540593 / 9) = 19.71252 degrees, the strongest
  EXPECT_GT(cards[6].size(), 10u);  // two lines on the last card
  EXPECT_LE(cards[6].size(), 20u);
  EXPECT_EQ(cards[7], "");
  EXPECT_EQ(cards[8], "END");
  EXPECT_EQ(r.wavelength, 1.540593);
  for (std::size_t i = 3; i < 7; ++i)
    for (std::size_t f = 0; f + 7 <= cards[i].size(); f += 10) {
      const double v = std::stod(cards[i].substr(f, 7));
      // From 100 degrees on, seven columns leave room for three decimals only, so rounding alone
      // can take up to 0.0005.
      EXPECT_NEAR(v, r.peaks[(i - 3) * 8 + f / 10].two_theta, 5e-4);
    }
}

TEST(ImportDeck, FirstFortyLinesByAngleAndDSpacingsWithoutWavelength) {
  // N runs to 56 here; without 7, 15, 23, 28, 31, 39, 47 and 55 that leaves 48 lines, so eight
  // must be cut.
  const auto d = cubic_d(6.0, 0.8);  // more than 40 lines
  ASSERT_GT(d.size(), 40u);
  std::string text;
  for (auto it = d.rbegin(); it != d.rend(); ++it) text += std::to_string(*it) + "\n";  // rising d: falling angle
  Options o;
  o.kind = Kind::D;
  const auto r = import_text("many.txt", text, o);
  ASSERT_EQ(r.peaks.size(), 40u);
  // The input began with the smallest d, so this holds only if the lines are put in order of angle
  // before the list is cut to 40.
  for (std::size_t i = 0; i < 40; ++i) EXPECT_NEAR(r.peaks[i].d, d[i], 1e-5);
  EXPECT_EQ(r.wavelength, 1.5406);                               // the standard wavelength reaches d = 0.8
  EXPECT_EQ(r.deck.substr(r.deck.find('\n') + 1, 4), "9 1\n");  // and is the blank field's
  EXPECT_NE(r.deck.find("6.00000"), std::string::npos);  // d with five decimals
}

struct Refusal {
  const char* what;
  std::string name, text;
  Options opt;
  std::string says;  // part of the one sentence
};

TEST(ImportErrors, EachNamesTheFileTheLineAndWhatToDo) {
  const std::string good = cubic_list("", " ", false, true);
  Options none;
  Options d;
  d.kind = Kind::D;
  Options mo;
  mo.anode = "Xx";
  std::string profile;  // 300 points in even steps, then one going back
  for (int i = 0; i < 300; ++i) profile += std::to_string(10 + 0.02 * i) + " 5\n";
  profile += "15.0 7\n";
  const Refusal cases[] = {
      {"unreadable", "a.txt", good + "12.5 abc\n", cu(), "a.txt, line 27: 'abc' is not a number"},
      {"negative intensity", "a.txt", "20.0 -5\n" + good, cu(), "a.txt, line 1: the intensity is negative"},
      {"negative d", "a.txt", "-2.0 5\n" + cubic_list("", " ", true, true), d, "a.txt, line 1: the d-spacing -2.000000 is not positive"},
      {"order broken", "a.txt", "19.0 5\n21.0 5\n20.0 5\n" + good, cu(), "a.txt, line 3: the position 20.00000 breaks the rising order of the lines before it; sort the list by position."},
      {"two-theta beyond 180", "a.txt", "190 5\n" + good, cu(), "a.txt, line 1: the two-theta 190.000000 is not between 0 and 180"},
      {"too few", "a.txt", "20\n30\n40\n", cu(), "a.txt: only 3 usable peaks are listed but qir needs at least 20"},
      {"two-theta without wavelength", "a.txt", good, none, "a.txt: a list of two-theta values needs the wavelength; give --wavelength"},
      {"profile without wavelength", "p.xy", "10 5\n10.02 6\n", none, "p.xy: a measured profile needs the wavelength"},
      {"angle going back", "p.xy", profile, cu(), "p.xy, line 301: the angle does not increase"},
      {"unknown anode", "a.txt", good, mo, "--anode Xx: not a known anode"},
      {"header, then text", "a.csv", "2theta,int\nx,5\n" + good, cu(), "a.csv, line 2: 'x' is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only an Error counts as a refusal. An exception of another type leaves the loop and fails
    // the test, and a call that returns reaches ADD_FAILURE.
    try {
      import_text(c.name, c.text, c.opt);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find(c.says), std::string::npos) << m;
      // Together with the check for newlines this keeps each message to one line that ends as a
      // sentence.
      EXPECT_EQ(m.back(), '.');
      EXPECT_EQ(m.find('\n'), std::string::npos);
    }
  }
}

TEST(ImportProfile, ReadersOfTheMeasuredFormats) {
  struct Case {
    const char* file;
    std::size_t points;
    double first, last, first_y, first_esd;
  };
  // The last column shows where the deviations come from: for the STD bank they are the square
  // roots of the counts, while the .xye file lists its own, 13.2 where sqrt(297) would be 17.2.
  const Case cases[] = {
      // title, BANK 1 5753 576 CONST 1500 2 0 0 STD: 15 degrees on in steps of 0.02, counts ten to a record
      {"profile_fap.xra", 5753, 15.0, 15.0 + 5752 * 0.02, 609, std::sqrt(609.0)},
      {"profile_pbso4.xra", 6001, 10.0, 10.0 + 6000 * 0.025, 179, std::sqrt(179.0)},
      {"profile_lactose_3_6.xye", 601, 3.0, 6.0, 297, 13.2},
      {"profile_sucrose_2.9_3.6.fxye", 700, 2.90068136, 3.59958860, 366.275951, 25.144188},  // FXYE: angles listed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto p = qir::import::read_profile(c.file, testing_support::read_file(kData + "/" + c.file));
    ASSERT_EQ(p.x.size(), c.points);
    EXPECT_NEAR(p.x.front(), c.first, 1e-6);
    EXPECT_NEAR(p.x.back(), c.last, 1e-5);
    EXPECT_NEAR(p.y.front(), c.first_y, 1e-6);
    EXPECT_NEAR(p.esd.front(), c.first_esd, 1e-6);
  }
}

TEST(ImportProfile, GsasRecordsThatDoNotFitAreRefused) {
  const std::string title = "title\n";
  struct Case {
    const char* what;
    std::string text, says;
  };
  const Case cases[] = {
      {"short", title + "BANK 1 30 3 CONST 1000 2 0 0 STD\n     100     100\n", "f.gsa, line 2: the bank promises 30 points but the file holds 2"},
      {"binning", title + "BANK 1 30 3 LOG6 1000 2 0 0 STD\n", "f.gsa, line 2: binning 'LOG6' is not read"},
      {"bad count", title + "BANK 1 3 1 CONST 1000 2 0 0 STD\n     100    1x0     100\n", "f.gsa, line 3: '1x0' is not a number"},
      {"negative", title + "BANK 1 3 1 CONST 1000 2 0 0 ESD\n     100      10    -100      10     100      10\n", "f.gsa, line 3: the counts are negative"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      qir::import::read_profile("f.gsa", c.text);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(ImportAnode, KAlphaPairs) {
  EXPECT_NEAR(qir::import::anode_lines("cu")->kalpha1, 1.5406, 1e-4);
  EXPECT_NEAR(qir::import::anode_lines("Mo")->kalpha2, 0.7136, 1e-4);
  for (const char* a : {"Cu", "Co", "Fe", "Cr", "Mo", "Ag"}) {
    const auto l = qir::import::anode_lines(a);
    // The lookup result may be empty, so it is tested before the lines below dereference it.
    ASSERT_TRUE(l);
    EXPECT_GT(l->kalpha2, l->kalpha1);
    // The two wavelengths differ by well under one percent, for Cu 1.544427 / 1.540593 = 1.0025,
    // so a pair mixed from two elements would show up here.
    EXPECT_LT(l->kalpha2 / l->kalpha1, 1.01);
  }
  // An unknown element gives an empty result here; it is import_text that turns it into an Error.
  EXPECT_FALSE(qir::import::anode_lines("W"));
}

}  // namespace

namespace {

TEST(ImportDeck, LongFileNamesGiveWayInTheTitle) {
  Options o;
  o.anode = "Cu";
  std::string text;
  for (double d : import_testing::cubic_d(4.5, 0.8)) text += std::to_string(import_testing::two_theta(d, import_testing::kCu1)) + "\n";
  // With its extension the name has 104 characters, far more than the title can hold, so the name
  // is cut and the line count and wavelength stay whole.
  const std::string name(100, 'n');
  const auto r = qir::import::import_text(name + ".txt", text, o);
  EXPECT_EQ(r.title.size(), 70u);  // the columns the report prints
  EXPECT_EQ(r.title, name.substr(0, 42) + ": 26 lines, Cu Ka1 1.54059 A");  // 42 + 28 columns
  EXPECT_EQ(r.deck.substr(0, r.deck.find('\n')), r.title);
}

}  // namespace
