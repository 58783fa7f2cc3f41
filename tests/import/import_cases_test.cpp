// What files hold, read: encodings, decimal commas, one column, peak list or profile, d without a
// wavelength, missing counts, and every instrument format; each case's lines, wavelength and notice.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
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

const std::string kSamples = std::string(QIR_TESTDATA) + "/import/";

Options with(std::optional<std::string> anode, Kind kind = Kind::TwoTheta, std::optional<double> wl = std::nullopt) {
  Options o;
  o.anode = anode;
  o.kind = kind;
  o.wavelength = wl;
  return o;
}

// The 26 lines (d >= 0.8) of the primitive cubic cell a = 4.5 at Cu K-alpha1, one row each.
std::string rows(const std::string& fmt, bool as_d = false, double dmin = 0.8) {
  std::string s;
  char buf[96];
  int i = 0;
  for (double d : cubic_d(4.5, dmin)) {
    std::snprintf(buf, sizeof buf, fmt.c_str(), as_d ? d : two_theta(d, kCu1), 100 - 3 * i++);
    s += buf;
  }
  return s;
}

std::string decimal_commas(std::string s) {
  for (auto& c : s)
    if (c == '.') c = ',';
  return s;
}

std::string utf16(const std::string& ascii, bool big, bool mark) {
  std::string out = mark ? (big ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (char c : ascii) {
    out += big ? '\0' : c;
    out += big ? c : '\0';
  }
  return out;
}

// A simulated doublet profile of the cell (15 to 125 degrees: 23 lines) with some counts not numbers.
std::string profile_with_nan() {
  const auto sim = simulate_cubic(4.5, 15, 125, 0.02, 3);
  auto lines = testing_support::count_of(sim.xy, "\n");
  std::string out;
  int n = 0;
  for (std::size_t at = 0; at < sim.xy.size(); ++n) {
    const auto e = sim.xy.find('\n', at);
    std::string line = sim.xy.substr(at, e - at);
    if (n == 100 || n == 900 || n == 2500) line = line.substr(0, line.find(' ')) + " nan";
    if (n == 3100) line = line.substr(0, line.find(' ')) + " inf";
    out += line + "\n";
    at = e + 1;
  }
  EXPECT_GT(lines, 3100);
  return out;
}

// 500 uneven positions: the cell's lines and 474 others between them.
std::string long_list() {
  std::vector<double> t;
  for (double d : cubic_d(4.5, 0.8)) t.push_back(two_theta(d, kCu1));
  for (int i = 0; t.size() < 500; ++i) t.push_back(10.0 + 110.0 * std::fmod(i * 0.6180339887, 1.0));
  std::sort(t.begin(), t.end());
  std::string s;
  char buf[64];
  for (double x : t) {
    std::snprintf(buf, sizeof buf, "%.4f 10\n", x);
    s += buf;
  }
  return s;
}

struct Case {
  const char* what;
  std::string name, bytes;
  Options opt;
  std::size_t lines;      // lines in the deck; 0 for a refusal
  double wavelength;      // used, Angstrom
  std::string note;       // part of a notice, or of the refusal
  bool profile = false;   // read as a profile (its peaks checked against the cell's K-alpha1 lines)
};

std::vector<Case> cases() {
  const std::string csv = "2theta,intensity\n" + rows("%.4f,%d\n");
  return {
      {"one column of two-theta", "peaks.txt", rows("%.4f\n"), with("Cu"), 26, kCu1, "read as a peak list of 26 lines"},
      {"byte-order mark before a csv", "peaks.csv", "\xEF\xBB\xBF" + csv, with("Cu"), 26, kCu1, "peak list of 26 lines"},
      {"byte-order mark before one column", "peaks.txt", "\xEF\xBB\xBF" + rows("%.4f\n"), with("Cu"), 26, kCu1, "peak list"},
      {"UTF-16 little endian", "peaks_utf16.csv", utf16(csv, false, true), with("Cu"), 26, kCu1, "peak list of 26"},
      {"UTF-16 big endian", "peaks_utf16.csv", utf16(csv, true, true), with("Cu"), 26, kCu1, "peak list of 26"},
      {"UTF-16 without its mark", "peaks.csv", utf16(csv, false, false), with("Cu"), 26, kCu1, "peak list of 26"},
      {"decimal commas, semicolons", "peaks.csv", "2Theta;Intensity\n" + decimal_commas(rows("%.4f;%d\n")), with("Cu"), 26,
       kCu1, "decimal commas read (12,5 is 12.5), the columns separated by semicolons."},
      {"decimal commas, blanks", "peaks.txt", decimal_commas(rows("%.4f %d\n")), with("Cu"), 26, kCu1,
       "the columns separated by blanks"},
      {"decimal commas in quotes", "peaks.csv", decimal_commas(rows("\"%.4f\",\"%d\"\n")), with("Cu"), 26, kCu1, "in quotes"},
      {"points with semicolons", "peaks.csv", rows("%.4f;%d\n"), with("Cu"), 26, kCu1, "peak list of 26 lines"},
      {".peaks of 500 rows", "long.peaks", long_list(), with("Cu"), 40, kCu1, "peak list of 500 lines (named .peaks)"},
      {"500 uneven rows", "long.txt", long_list(), with("Cu"), 40, kCu1, "(positions not in even steps)"},
      {"d within the standard wavelength's reach", "d.txt", rows("%.5f\n", true), with(std::nullopt, Kind::D), 26, 1.5406,
       "the deck takes the standard 1.5406 A, which reaches every line"},
      {"d just above half the standard wavelength", "d.txt", rows("%.5f\n", true) + "0.77040\n", with(std::nullopt, Kind::D),
       27, 1.5406, "the deck takes the standard 1.5406 A"},
      {"d just below half the standard wavelength", "d.txt", rows("%.5f\n", true) + "0.77020\n",
       with(std::nullopt, Kind::D), 27, 0.709317, "down to d = 0.77020 A are beyond the standard 1.5406 A; the deck takes 0.70932 A"},
      {"d below 0.77 without a wavelength", "d.txt", rows("%.5f\n", true, 0.6), with(std::nullopt, Kind::D), 40, 0.709317,
       "the deck takes 0.70932 A, which reaches every line (the cell found does not depend on it)."},
      {"Q below 0.77 without a wavelength", "q.txt", "", with(std::nullopt, Kind::Q), 40, 0.709317, "Q values down to d ="},
      {"d below 0.77 with a wavelength", "d.txt", rows("%.5f\n", true, 0.6), with(std::nullopt, Kind::D, 1.5406), 0, 0,
       "d.txt, line 30: the d-spacing 0.76064 A is below the reach of the wavelength 1.54060 A (half of it, 0.77030 A)"},
      {"NaN counts", "scan.xy", profile_with_nan(), with("Cu"), 23, kCu1,
       "scan.xy: 4 points without finite counts (NaN or infinite) left out.", true},
      {"a profile named .txt", "scan.txt", simulate_cubic(4.5, 15, 125, 0.02, 5).xy, with("Cu"), 23, kCu1,
       "read as a measured profile of 5501 points (even steps of 0.02 degrees)", true},
  };
}

// Q = 10^4 / d^2 of the lines down to d = 0.6.
std::string q_rows() {
  std::string s;
  for (double d : cubic_d(4.5, 0.6)) s += std::to_string(1e4 / (d * d)) + "\n";
  return s;
}

void expect_cell_lines(const qir::import::Imported& r, bool profile, const std::string& name) {
  const auto d = cubic_d(4.5, 0.3);
  for (const auto& p : r.peaks) {
    if (p.d < 0.79) continue;  // the boundary rows' own lines
    double best = 1e9;
    for (double x : d) best = std::min(best, std::abs(p.d - x) / x);
    if (profile) {
      EXPECT_LT(best, 2e-4) << name << " " << p.two_theta;  // about 0.01 degrees
    } else if (name != "long.peaks" && name != "long.txt") {
      EXPECT_LT(best, 1e-4) << name << " " << p.two_theta;
    }
  }
}

TEST(ImportCases, WhatEachFileHoldsIsReadWithItsWavelengthAndNotice) {
  for (auto c : cases()) {
    SCOPED_TRACE(c.what);
    if (c.name == "q.txt") c.bytes = q_rows();
    try {
      const auto r = import_text(c.name, c.bytes, c.opt);
      ASSERT_GT(c.lines, 0u) << "accepted";
      EXPECT_EQ(r.peaks.size(), c.lines);
      EXPECT_NEAR(r.wavelength, c.wavelength, 1e-6);
      std::string notes;
      for (const auto& n : r.notes) {
        EXPECT_EQ(n.find('\n'), std::string::npos);
        EXPECT_EQ(n.back(), '.');
        notes += n + "|";
      }
      EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
      EXPECT_EQ(r.profile.has_value(), c.profile);
      expect_cell_lines(r, c.profile, c.name);
      if (c.profile) {
        EXPECT_FALSE(r.kalpha2_dropped.empty());  // the doublet's halves left out
      }
      EXPECT_EQ(r.deck.find("nan"), std::string::npos);
    } catch (const Error& e) {
      EXPECT_EQ(c.lines, 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.note), std::string::npos) << e.what();
    }
  }
}

struct Sample {
  const char* file;
  const char* format;      // the reader's name for it, as the notice gives it
  double wavelength;       // as the file states it
  bool doublet;            // the file says K-alpha2 is in the data
};

TEST(ImportCases, EveryInstrumentFormatGivesTheCellsLinesAndTheWavelengthItStates) {
  const Sample samples[] = {
      // xylib passes the stored wavelengths on to six digits
      {"cubic_v1.raw", "Siemens/Bruker RAW (ver. 1)", 1.54059, true},
      {"cubic_v2.raw", "Siemens/Bruker RAW (ver. 2)", 1.54059, true},
      {"cubic_v3.raw", "Siemens/Bruker RAW (ver. 3)", 1.54059, true},
      {"cubic_v4.raw", "Siemens/Bruker RAW (ver. 4)", 1.540593, true},
      {"cubic.rd", "Philips PC-APD RD/SD", 1.540593, true},   // the anode only: its K-alpha pair
      {"cubic.udf", "Philips UDF", 1.54059, true},
      {"cubic.uxd", "Bruker Diffrac-AT UXD", 1.540593, true},
      {"cubic.cpi", "Sietronics Sieray CPI", 1.54059, true},  // Cu and its K-alpha1: the tube's doublet
      {"cubic_rigaku.dat", "Rigaku DAT", 1.54059, true},
      {"cubic.xrdml", "PANalytical XRDML", 1.540593, true},
      {"cubic.cif", "pdCIF", 1.540593, false},  // one wavelength given
  };
  for (const auto& s : samples) {
    SCOPED_TRACE(s.file);
    const std::string bytes = testing_support::read_file(kSamples + s.file);
    EXPECT_TRUE(qir::import::to_import(s.file, bytes));
    const auto r = import_text(s.file, bytes, Options{});
    EXPECT_EQ(r.read_as, s.format);
    EXPECT_NEAR(r.wavelength, s.wavelength, 1e-6);
    ASSERT_FALSE(r.notes.empty());
    EXPECT_NE(r.notes.back().find("as the file states"), std::string::npos) << r.notes.back();
    ASSERT_TRUE(r.profile);
    EXPECT_EQ(r.profile->x.size(), 2201u);
    EXPECT_NEAR(r.profile->x.front(), 15.0, 1e-4);
    EXPECT_NEAR(r.profile->x.back(), 125.0, 1e-3);
    if (s.doublet) {
      // K-alpha1 of the 23 lines up to 125 degrees (N = h2 + k2 + l2 up to 26), the K-alpha2 halves left out
      EXPECT_EQ(r.peaks.size(), 23u);
      expect_cell_lines(r, true, s.file);
      EXPECT_FALSE(r.kalpha2_dropped.empty());
    } else {
      // a single line read: the resolved K-alpha2 halves stay peaks of their own
      EXPECT_GT(r.peaks.size(), 23u);
      EXPECT_TRUE(r.kalpha2_dropped.empty());
    }
    // a wavelength given goes before the file's, and says so
    const auto mo = import_text(s.file, bytes, with("Mo"));
    EXPECT_NEAR(mo.wavelength, 0.709317, 1e-6);
    EXPECT_NE(mo.notes.back().find("; Mo Ka1 0.70932 A as given is used."), std::string::npos) << mo.notes.back();
  }
}

TEST(ImportCases, AFormatThatStatesNoWavelengthNeedsOne) {
  const std::string bytes = testing_support::read_file(kSamples + "cubic.dbw");
  try {
    import_text("cubic.dbw", bytes, Options{});
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "cubic.dbw: a measured profile needs the wavelength and the file states none; give "
                                     "--wavelength in Angstrom or --anode Cu|Co|Fe|Cr|Mo|Ag.");
  }
  const auto r = import_text("cubic.dbw", bytes, with("Cu"));
  EXPECT_EQ(r.read_as, "DBWS data");
  EXPECT_EQ(r.peaks.size(), 23u);
  expect_cell_lines(r, true, "cubic.dbw");
}

TEST(ImportCases, DecksAreDecksAndListsAreImported) {
  const struct {
    const char* name;
    std::string bytes;
    bool imported;
  } files[] = {
      {"nacl.dat", testing_support::read_file(std::string(QIR_TESTDATA) + "/bench/nacl.dat"), false},
      {"deck.txt", "A TITLE\n9 1\n       0.0\n   12.5000   14.4000\n\nEND\n", false},
      {"peaks.txt", rows("%.4f\n"), true},                         // one column: no card 1, no END
      {"peaks.txt", "\xEF\xBB\xBF" + rows("%.4f\n"), true},        // the mark is no title
      {"peaks.dat", decimal_commas(rows("%.4f;%d\n")), true},
      {"cut.dat", "A TITLE\n9 1\n       0.0\n   12.5000VS  14.4000W\n", false},  // a deck without END stays one
      {"bin.raw", testing_support::read_file(kSamples + "cubic_v3.raw"), true},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(qir::import::to_import(f.name, f.bytes), f.imported);
  }
}

}  // namespace
