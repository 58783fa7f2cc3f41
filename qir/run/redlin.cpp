// REDLIN: parameter card 2 and the line cards; the sorted Q list, its error windows, EQLIM and QLOW.
#include <cmath>
#include <string>
#include <string_view>

#include "layout/units.h"
#include "qir/core/core.h"
#include "qir/run/card_parse.h"
#include "qir/run/run.h"
#include "qir/core/workspace.h"

namespace qir::run {
namespace {
constexpr std::string_view kCorrectedHead = "('0TWOTHETAS AND Q S AFTER APPLYING A ZERO CORRECTION OF  ',F10.4";

const Chars<2> kBlank2{"  "};

// One write of value/code pairs; `at(i)` gives the index of the i-th pair.
template <class Values, class Codes, class At>
void write_pairs(int unit, const layout::Format& f, const Values& v, const Codes& c, int count, At at) {
  layout::OutList items;
  for (int i = 1; i <= count; ++i) {
    layout::add(items, v(at(i)));
    layout::add(items, c(at(i)));
  }
  layout::write_items(f, items, [unit](std::string_view r) { layout::put_record(unit, r); });
}

// The corrected two-theta and Q lists, ten a record, in one write: its layout depends on the number of lines.
std::string corrected_layout(int nlin) {
  std::string f{kCorrectedHead};
  const auto rows = [&](std::string_view field) {
    for (int first = 1; first <= nlin; first += 10) {
      const int count = nlin - first + 1 < 10 ? nlin - first + 1 : 10;
      f += "/1H ," + std::to_string(count) + std::string(field);
    }
  };
  rows("F12.2");
  f += "//";
  rows("F12.1");
  f += "/)";
  return f;
}

// Q = QMAX sin^2(theta) of a two-theta in degrees.
float q_of_two_theta(float QMAX, float twoth) {
  const float s = std::sin(twoth * ws.ZONES.RAD / 2.0f);
  return QMAX * (s * s);
}

using Values = Table<float, 1, 200>;
using Codes = Table<Chars<2>, 1, 200>;

// Parameter card 2 (ZERCOR, PRNTMR, PRNTLN; a card 2 that starts with a line of 3.0 or more is taken for the
// first line card) and the line cards up to the blank one, into LIN and CLIN in reading order. Returns the
// number of values read (at most 190).
int read_lines(float& ZERCOR, float& PRNTMR, float& PRNTLN, char INTENS, Values& LIN, Codes& CLIN) {
  static const layout::Format eight_values{"(8F10.5)"};
  static const layout::Format eight_coded{"(8(F7.3,A2,1X))"};
  static const layout::Format you_forgot{
      "(50H0*************************************************/50H *    YOU FORGOT TO INSERT THE 2ND PARAMET"
      "ER CARD*/50H *THE PROGRAM TOOK DEFAULT VALUES FOR  ZERCOR    */50H * AND PRNTMR     AND  CONTINUES.."
      ".....          */50H *************************************************)"};
  auto& L = ws.LINES;
  const int IOUT = L.IOUT;
  Table<Chars<2>, 1, 8> C8;
  C8.fill(kBlank2);
  ECHO();
  parse_card(eight_values, ZERCOR, PRNTMR, PRNTLN, L.CEL.range(4, 8));
  int n = 0;
  // Card 2 starting with 3.0 or more is taken for the first line card.
  bool card_in_hand = false;
  if (ZERCOR >= 3.0f) {
    L.CEL(1) = ZERCOR;
    L.CEL(2) = PRNTMR;
    L.CEL(3) = PRNTLN;
    ZERCOR = 0.0f;
    PRNTMR = 4.0f;
    PRNTLN = 14.0f;
    layout::write(IOUT, you_forgot);
    card_in_hand = true;
  } else {
    if (PRNTMR < 0.1f) PRNTMR = 4.0f;
    if (PRNTLN < 0.1f) PRNTLN = 14.0f;
  }

  // Line cards up to the blank one; the run ends in ECHO if the deck ends first.
  for (;;) {
    if (!card_in_hand) {
      ECHO();
      if (INTENS == ' ') {
        parse_card(eight_values, L.CEL.range(1, 8));
      } else {
        parse_card(eight_coded, L.CEL(1), C8(1), L.CEL(2), C8(2), L.CEL(3), C8(3), L.CEL(4), C8(4), L.CEL(5),
                   C8(5), L.CEL(6), C8(6), L.CEL(7), C8(7), L.CEL(8), C8(8));
      }
    }
    card_in_hand = false;
    float sum = 0.0f;
    for (int k = 1; k <= 8; ++k) sum = sum + std::fabs(L.CEL(k));
    if (sum < 0.1f) break;
    // Blank, tiny and negative values drop out: a minus sign is how a line is switched off.
    for (int k = 1; k <= 8; ++k) {
      if (L.CEL(k) < 0.1f) continue;
      ++n;
      ++ws.SAVED.NREAD;
      LIN(n) = L.CEL(k);
      CLIN(n) = C8(k);
    }
    if (n > 190) n = 190;
  }
  return n;
}

// The values as read, ten pairs a record on the report and five columns down the screen.
void list_read(const Values& LIN, const Codes& CLIN, int n) {
  static const layout::Format wavelength{"(20H0THE WAVELENGTH IS  ,F8.4)"};
  static const layout::Format input_count{"(37H0THE INPUT CONSISTED OF THE FOLLOWING,I4,7H LINES )"};
  static const layout::Format raw_ten{"(10(1X,F8.3,1X,A2,1X))"};
  static const layout::Format raw_five{"(5(1X,F8.3,1X,A2,1X))"};
  const auto& L = ws.LINES;
  const auto& P = ws.PARAMS;
  const int IOUT = L.IOUT;
  const int ISUM = ws.ZONES.ISUM;
  layout::write(IOUT, wavelength, P.WAVEL);
  layout::write(IOUT, input_count, L.NLIN);
  write_pairs(IOUT, raw_ten, LIN, CLIN, n, [](int i) { return i; });

  layout::write(ISUM, wavelength, P.WAVEL);
  layout::write(ISUM, input_count, L.NLIN);
  // Five columns down the screen; the first m columns hold one value more than the others.
  {
    const int r = n / 5;
    const int m = n - 5 * r;
    for (int i = 1; i <= r; ++i)
      write_pairs(ISUM, raw_five, LIN, CLIN, 5, [&](int c) { return i + (c - 1) * r + (c - 1 < m ? c - 1 : m); });
    if (m > 0) write_pairs(ISUM, raw_five, LIN, CLIN, m, [&](int c) { return c * (r + 1); });
  }
}

// The first 40 values into QOBS and ICODE, sorted and turned into Q-values: two-theta (ascending, below 180),
// Q (ascending) or d (descending), with the zero correction; TWOTH gets the corrected two-theta.
void to_q_values(const Values& LIN, const Codes& CLIN, float ZERCOR, float QMAX) {
  static const layout::Format consisted_of{"(23H0THE INPUT CONSISTED OF)"};
  static const layout::Format two_thetas{"(1H+,23X,12H TWO THETAS.)"};
  static const layout::Format q_values{"(1H+,23X,10H Q-VALUES.)"};
  static const layout::Format d_values{"(1H+,23X,10H D-VALUES.)"};
  static const layout::Format lines_used{"(41H0THE NUMBER OF LINES THAT WILL BE USED IS,I4)"};
  // A d-value below WAVEL/2 has no Bragg angle; the line is dropped and the rest go on.
  static const layout::Format no_angle{
      "(1H0,44(1H*)/' * THE D-VALUE ',F10.5,' IS SMALLER THAN HALF *'/' * THE WAVELENGTH AND HAS NO BRAGG ANGLE.   *'"
      "/' * THIS LINE IS DROPPED.                      *'/1H ,44(1H*))"};
  static const layout::Format zero_applied{
      "(21H0A ZERO CORRECTION OF,F6.3,44H  DEGREES TWOTHETA WAS APPLIED TO ALL LINES )"};
  static const layout::Format leads_to{"(45H0THE INPUT LEADS TO THE FOLLOWING Q-VALUES   )"};
  static const layout::Format q_ten{"(10(1X,F7.1,2X,A2,1X))"};
  static const layout::Format wavelength{"(20H0THE WAVELENGTH IS  ,F8.4)"};
  auto& L = ws.LINES;
  auto& M = ws.MARKS;
  auto& P = ws.PARAMS;
  const auto& Z = ws.ZONES;
  const int IOUT = L.IOUT;
  if (L.NLIN > 40) L.NLIN = 40;
  for (int k = 1; k <= L.NLIN; ++k) {
    L.QOBS(k) = LIN(k);
    M.ICODE(k) = CLIN(k);
  }

  // The kind of input follows from the order of the first six lines (fewer when fewer are present).
  bool ascending = true;
  for (int k = 2; k <= 6 && k <= L.NLIN; ++k)
    if (L.QOBS(k) < L.QOBS(k - 1)) ascending = false;

  bool q_input = false;
  if (ascending) {
    int IDIR = 1;
    SRTLIN(IDIR);
    if (L.NLIN == 0 || L.QOBS(L.NLIN) < 180.0f) {
      layout::write(IOUT, consisted_of);
      layout::write(IOUT, two_thetas);
      for (int k = 1; k <= L.NLIN; ++k) {
        P.TWOTH(k) = L.QOBS(k) + ZERCOR;
        L.QOBS(k) = q_of_two_theta(QMAX, P.TWOTH(k));
      }
      layout::write(IOUT, wavelength, P.WAVEL);
    } else {
      q_input = true;
      layout::write(IOUT, lines_used, L.NLIN);
      layout::write(IOUT, consisted_of);
      layout::write(IOUT, q_values);
      for (int k = 1; k <= L.NLIN; ++k) {
        P.TWOTH(k) = core::TETCAL(L.QOBS(k)) * Z.TDEG + ZERCOR;
        if (std::fabs(ZERCOR) >= 1.0e-8f) L.QOBS(k) = q_of_two_theta(QMAX, P.TWOTH(k));
      }
    }
  } else {
    int IDIR = 0;
    SRTLIN(IDIR);
    layout::write(IOUT, consisted_of);
    layout::write(IOUT, d_values);
    int k = 1;
    while (k <= L.NLIN) {
      // sin(theta) = (WAVEL/2)/d
      const float x = (P.WAVEL / 2.0f) / L.QOBS(k);
      if (x > 1.0f) {
        layout::write(IOUT, no_angle, L.QOBS(k));
        for (int j = k; j < L.NLIN; ++j) {
          L.QOBS(j) = L.QOBS(j + 1);
          M.ICODE(j) = M.ICODE(j + 1);
        }
        --L.NLIN;
        continue;
      }
      const float theta = std::asin(x);
      P.TWOTH(k) = theta * Z.TDEG + ZERCOR;
      L.QOBS(k) = q_of_two_theta(QMAX, P.TWOTH(k));
      ++k;
    }
  }
  if (!q_input) {
    layout::write(IOUT, lines_used, L.NLIN);
    if (std::fabs(ZERCOR) > 0.0001f) layout::write(IOUT, zero_applied, ZERCOR);
    layout::write(IOUT, leads_to);
  }
  write_pairs(IOUT, q_ten, L.QOBS, M.ICODE, L.NLIN, [](int i) { return i; });
}

// The Q windows of the lines from TOLG; computed again, once, with a lower TOLG when the data are accurate
// and the tolerance was the program's own.
void error_windows(float& TOLGU) {
  static const layout::Format window_heading{
      "(63H0THE Q-VALUES WITH THEIR LIMITS OF ERROR,Q +/- TOLERANCE (TOLG)/32H       Q        Q-TOL     Q+T"
      "OL )"};
  static const layout::Format window_row{"(1H ,3F10.1)"};
  static const layout::Format mean_delta_q{
      "(20H0WITH A TOLERANCE OF,F6.3,18H DEGREES TWOTHETA,,25H THE MEAN DELTA Q BECOMES,F7.2)"};
  static const layout::Format criterion{
      "('0THE PROGRAM CALCULATES A NUMBER OF UNIT CELLS, WHICH ARE ALL TESTED BY A STANDARD CRITERION'"
      "/' (THE FIGURE OF MERIT M20, JOURNAL OF APPLIED CRYSTALLOGRAPHY, VOLUME 1, 1968, PAGE 108).'"
      "/' TO PASS THIS TEST (M20 GREATER THAN 10) WITHOUT TOO MANY MISSING LINES (N20 = 50),'"
      "/' THAT IS WITH ALL OF THE FIRST 20 LINES INDEXED AND NOT MORE THAN 50 LINES CALCULATED'"
      "/' UP TO THE 20TH OBSERVED LINE, THE CRITERION DEMANDS THAT THE MEAN ERROR'"
      "/' OF YOUR DATA IS')"};
  static const layout::Format emean_box{
      "(1H0,20X,50(1H*)/1H ,20X,14H*   LESS THAN ,F8.3,5X,17HDEGREES TWO THETA,5X,1H*/1H ,20X,50(1H*))"};
  auto& L = ws.LINES;
  auto& P = ws.PARAMS;
  const auto& Z = ws.ZONES;
  const int IOUT = L.IOUT;
  bool ADJ = false;
  for (;;) {
    if (P.TESTO) layout::write(IOUT, window_heading);
    float S = 0.0f;
    for (int k = 1; k <= L.NLIN; ++k) {
      const float s = std::sin((P.TWOTH(k) + P.TOLG) * Z.RAD / 2.0f) / Z.WL200;
      P.QHI(k) = s * s;
      P.QLO(k) = 2.0f * L.QOBS(k) - P.QHI(k);
      if (k <= 20) S = S + P.QHI(k) - P.QLO(k);
      if (P.TESTO) layout::write(IOUT, window_row, L.QOBS(k), P.QLO(k), P.QHI(k));
    }
    const float DQM = S / 40.0f;
    if (P.TESTO) layout::write(IOUT, mean_delta_q, P.TOLG, DQM);
    if (ADJ) break;
    // Mean error at which a cell indexing all lines reaches M20 = 10 with N20 = 50.
    // Windows of lines near 180 degrees fold back and shrink the sum to zero or below; no accuracy
    // follows from them, and the tolerance is then kept.
    const float EMEAN = DQM > 0.0f ? (L.QOBS(20) / 1000.0f) * P.TOLG / DQM : 0.0f;
    layout::write(IOUT, criterion);
    layout::write(IOUT, emean_box, EMEAN);
    // Only a tolerance the program chose itself is lowered; the user's own stands.
    if (std::fabs(P.TOLG - TOLGU) < 0.0001f || !(EMEAN > 0.0f)) break;
    P.TOLG = 2.0f * EMEAN;
    if (P.TOLG > 0.06f) P.TOLG = 0.06f;
    TOLGU = P.TOLG;
    ADJ = true;
  }
}

// EQLIM from Q(20) and the closest pair of lines, with a note on lines too close to tell apart.
void equality_limit() {
  static const layout::Format screen_tolg{"('0TOLG, THE TOLERANCE ON TWOTHETA IS',F6.3)"};
  static const layout::Format close_lines{
      "(40H0XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX/41H THE DIFFERENCE IN Q-VALUES BETWEEN LINE ,I3,22H AND"
      " THE NEXT IS ONLY ,F6.2/14H THIS IS ONLY ,F5.2,18H DEGREES TWO THETA/40H            PLEASE  CHECK  Y"
      "OUR  INPUT  /56H THE PROGRAM WILL CONTINUE, BUT MAY NOT GIVE THE CORRECT,59H ANSWERS SINCE THE LIMIT"
      " FOR  *EQUAL* VALUES CAN BE TOO LOW/40H XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX)"};
  static const layout::Format eqlim_note{
      "(67H0Q-VALUES WILL BE CONSIDERED TO BE EQUAL WHEN THEY DIFFER LESS THAN,F4.1)"};
  auto& L = ws.LINES;
  auto& P = ws.PARAMS;
  const auto& Z = ws.ZONES;
  const int IOUT = L.IOUT;
  const int ISUM = Z.ISUM;
  P.EQLIM = 0.0005f * L.QOBS(20);
  layout::write(ISUM, screen_tolg, P.TOLG);
  if (P.EQLIM < 0.8f) P.EQLIM = 0.8f;
  float DMIN = 8.0f * P.EQLIM;
  const float DWARN = 1.6f * P.EQLIM;
  for (int k = 1; k <= L.NLIN - 1; ++k) {
    const float d = L.QOBS(k + 1) - L.QOBS(k);
    if (d > DMIN) continue;
    DMIN = d;
    if (d < DWARN) {
      const float degrees = d * Z.DEG * P.WAVEL / (200.0f * std::sqrt(L.QOBS(k + 1)));
      layout::write(IOUT, close_lines, k, d, degrees);
    }
  }
  P.EQLIM = DMIN / 8.0f;
  if (P.EQLIM < 0.5f) P.EQLIM = 0.5f;
  layout::write(IOUT, eqlim_note, P.EQLIM);
}

// QLOW, the lower limit of A, B and C, from the first line.
void lower_limit() {
  static const layout::Format large_cell{
      "(1X,' FROM YOUR DATA ONE EXPECTS A VERY LARGE UNIT CELL.'/' THIS REQUIRES AN ACCURACY THAT IS BETTER THAN'"
      "/' 0.005 DEGREES TWO THETA IN YOUR OBSERVATIONS.'"
      "/' SUCH CASES ARE DISCUSSED IN A PUBLISHED PAPER LISTED IN THE BIBLIOGRAPHY.'"
      "/' THE PROGRAM CANNOT HANDLE THIS CASE WITHOUT SOME',' MODIFICATION.'/' THIS PROBLEM IS SKIPPED.')"};
  static const layout::Format qlow_note{
      "(44H0THE LOWER LIMIT FOR THE VALUES OF A,B,C IS ,F8.2/40H THE MAXIMUM EDGE OF THE UNIT CELL IS   ,F6"
      ".1,10H ANGSTROM )"};
  auto& L = ws.LINES;
  auto& P = ws.PARAMS;
  const int IOUT = L.IOUT;
  const int ISUM = ws.ZONES.ISUM;
  const float q1 = L.QOBS(1);
  if (q1 > 34.0f) {
    P.QLOW = q1 / 17.0f;
  } else if (q1 > 19.0f) {
    P.QLOW = q1 / 9.5f;
  } else if (q1 > 10.0f) {
    P.QLOW = q1 / 4.5f;
  } else {
    P.QLOW = 1.0f;
    layout::write(IOUT, large_cell);
    layout::write(ISUM, large_cell);
  }
  layout::write(IOUT, qlow_note, P.QLOW, 100.0f / std::sqrt(P.QLOW));
}
// The lines read: listed, turned into Q-values, checked for number, with their windows, EQLIM and QLOW.
void lines_read(const Values& LIN, const Codes& CLIN, int n, float ZERCOR, float& TOLGU) {
  static const layout::Format too_few_lines{
      "(32H0THE NUMBER OF USEFUL LINES  IS ,I4/60H SINCE THIS IS LESS THAN THE MINIMUM NUMBER OF LINES THAT"
      " TH,60HE PROGRAM NEEDS (20),YOU CANNOT EXPECT RELIABLE  RESULTS.   /24H THIS PROBLEM IS SKIPPED//' I"
      "F THIS IS REALLY THE MAXIMUM NUMBER OF LINES THAT CAN',' BE MEASURED,'/' THE PROBLEM CAN ONLY BE SOL"
      "VED WHEN THE ','LATTICE HAS AT LEAST ORTHORHOMBIC SYMMETRY.'/' THERE ARE MANY PROGRAMS THAT ARE MUCH"
      " BETTER SUITED TO THOSE',' SYMMETRIES.')"};
  static const layout::Format few_lines_figure{
      "(1H0,41X,8(1H*)/41X,10(1H*)/40X,'****    ****',/39X,'***  THE   ***'/,38X,'***  ','NUMBER',2X,3(1H*)"
      "/37X,'***  OF LINES  ***',/36X,'***  ENTERED IS  ***'/35X,'***    ONLY ',I2,'     ***'/34X,'***  THI"
      "S MEANS THAT ***'/33X,'***  YOU MAY FIND A    ***'/32X,'***  LATTICE THAT IS A   ***'/31X,'***  SUBL"
      "ATTICE OR SOME    ***'/30X,'***  SUPERLATTICE OR OTHER   ***'/29X,'***    DERIVATIVE LATTICE.     **"
      "*'/28X,36(1H*)/27X,38(1H*)/26X,40(1H*))"};
  static const layout::Format few_lines_note{
      "('0  THE NUMBER OF LINES ENTERED FOR THIS PROBLEM IS RATHER SMALL.'"
      "/'   WITH ONLY 20 LINES THE CHANCES ARE ABOUT 50:50 THAT A SUBLATTICE OR ANOTHER DERIVED LATTICE'"
      "/'   IS FOUND INSTEAD OF THE TRUE ONE.  WITH 40 LINES THE CHANCES ARE MUCH BETTER.'"
      "/'   PLEASE ENTER MORE LINES IF THEY CAN BE MEASURED.'"
      "/'   THE RELIABILITY OF POWDER INDEXING IS DISCUSSED IN A PUBLISHED STUDY'"
      "/'   THAT IS LISTED IN THE BIBLIOGRAPHY.')"};
  auto& L = ws.LINES;
  auto& P = ws.PARAMS;
  auto& Z = ws.ZONES;
  const int IOUT = L.IOUT;
  L.NLIN = n;
  ws.SAVED.NFEW = 0;
  list_read(LIN, CLIN, n);
  const float QMAX = 10000.0f / Z.WLSQ4;
  to_q_values(LIN, CLIN, ZERCOR, QMAX);

  if (L.NLIN < 20) {
    layout::write(IOUT, too_few_lines, L.NLIN);
    // the count the refusal hides, for the record of the problem
    ws.SAVED.NFEW = L.NLIN;
    L.NLIN = 10;
    return;
  }
  if (L.NLIN < 30) {
    layout::write(IOUT, few_lines_figure, L.NLIN);
    layout::write(IOUT, few_lines_note);
  }

  if (P.TESTO && std::fabs(ZERCOR) >= 0.0001f) {
    const layout::Format corrected{corrected_layout(L.NLIN)};
    layout::write(IOUT, corrected, ZERCOR, P.TWOTH.range(1, L.NLIN), L.QOBS.range(1, L.NLIN));
  }

  error_windows(TOLGU);
  equality_limit();
  lower_limit();
}

void screen_heading() {
  static const layout::Format screen_title{"(/'0PROGRAM TO FIND THE UNIT CELL OF'//1H ,A70//' VERSION 12 '/)"};
  layout::write(ws.ZONES.ISUM, screen_title, ws.CARDS.TITLE);
}
}  // namespace

void REDLIN(float& PRNTMR, float& PRNTLN, int& INDAT, char& INTENS, float& TOLGU) {
  // The values read and their codes in reading order; refilled for every problem.
  Values LIN;
  Codes CLIN;
  auto& L = ws.LINES;
  const int in_at_entry = L.IN;

  screen_heading();
  for (int k = 1; k <= 8; ++k) L.CEL(k) = 0.0f;
  CLIN.fill(kBlank2);

  L.IN = INDAT;
  float ZERCOR = 0.0f;
  ws.SAVED.NREAD = 0;
  const int n = read_lines(ZERCOR, PRNTMR, PRNTLN, INTENS, LIN, CLIN);
  lines_read(LIN, CLIN, n, ZERCOR, TOLGU);
  L.IN = in_at_entry;
}

void REDLIN(const LineCards& given, float& PRNTMR, float& PRNTLN, float& TOLGU) {
  Values LIN;
  Codes CLIN;
  auto& L = ws.LINES;
  screen_heading();
  // as after the blank card that ends the line cards
  for (int k = 1; k <= 8; ++k) L.CEL(k) = 0.0f;
  CLIN.fill(kBlank2);
  PRNTMR = given.PRNTMR < 0.1f ? 4.0f : given.PRNTMR;
  PRNTLN = given.PRNTLN < 0.1f ? 14.0f : given.PRNTLN;
  int n = 0;
  ws.SAVED.NREAD = static_cast<int>(given.values.size());
  for (std::size_t i = 0; i < given.values.size() && n < 190; ++i) {
    // blank, tiny and negative values drop out, as on a card
    if (given.values[i] < 0.1f) continue;
    ++n;
    LIN(n) = given.values[i];
    if (i < given.codes.size()) CLIN(n) = given.codes[i];
  }
  lines_read(LIN, CLIN, n, given.ZERCOR, TOLGU);
}

}  // namespace qir::run
