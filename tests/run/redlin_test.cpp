// REDLIN: parameter card 2, the line cards, the kind of input, conversion, windows, TOLG, EQLIM and QLOW.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "layout/units.h"
#include "qir/run/run.h"
#include "qir/core/workspace.h"
#include "tests/run/deck_fixture.h"

namespace {

using qir::ws;

// Feeds small card decks to REDLIN and checks what it leaves in the shared workspace ws, in the
// report and on the screen. A test builds its cards as text; redlin() opens an in-process run on
// them, fills the workspace with prepare(), calls REDLIN and hands back the status, PRNTMR, PRNTLN
// and both texts. Lines, windows and limits stay in ws, so a test has to read them before its next
// redlin() call overwrites them.
constexpr double kLambda = 1.5406;
// Q is 10000 / d² and d = lambda / (2 sin theta), so Q = (40000 / lambda²) sin²(theta). This
// factor is thus the Q at theta = 90 degrees, about 16853 here.
const double kQmax = 40000.0 / (kLambda * kLambda);
// The tests multiply a two-theta by this and halve the product, because the sine in Q is that of
// theta.
const double kRad = M_PI / 180.0;

// What READER has set before it calls REDLIN.
void prepare(float tolg_degrees, bool testo = false) {
  // References, since values set on a copy of the block would not reach REDLIN.
  auto& P = ws.PARAMS;
  auto& Z = ws.ZONES;
  ws.CARDS.TITLE = "LINE LIST TEST";
  P.WAVEL = 1.5406f;
  P.TOLG = tolg_degrees;
  P.TESTO = testo;
  const float pi = 4.0f * std::atan(1.0f);
  // Twice 180 / pi, so an arcsine times TDEG is two-theta in degrees at once: asin(0.5) = 0.5236
  // gives 60.
  Z.TDEG = 360.0f / pi;
  Z.RAD = pi / 180.0f;
  Z.DEG = 180.0f / pi;
  // Dividing sin(theta) by lambda / 200 gives the square root of Q: for theta = 5 degrees,
  // (0.08716 / 0.007703)² = 128.0.
  Z.WL200 = P.WAVEL * 0.005f;
  // With (lambda / 2)², sin²(theta) is WLSQ4 / d², so a d-value needs no square root on the way to
  // its angle.
  Z.WLSQ4 = (P.WAVEL * 0.5f) * (P.WAVEL * 0.5f);
  for (int k = 1; k <= 40; ++k) ws.MARKS.ICODE(k) = "  ";
}

struct Result {
  // The -1 values match no expected result, so a number REDLIN failed to set shows up in the
  // comparison.
  float PRNTMR = -1, PRNTLN = -1;
  int status = -1;
  std::string report, screen;
};

// Runs REDLIN on `cards` (parameter card 2 onwards) with the tolerance the user gave (0: none).
Result redlin(const std::string& cards, float tolgu_hundredths = 0.0f, char intens = ' ', bool testo = false) {
  deck::InProcess run(cards);
  // A tolerance of 3 hundredths sets both TOLG and tolgu to 0.03. With 0, TOLG starts at 0.06
  // while tolgu stays 0, and that zero is how REDLIN can tell that the user gave none.
  prepare(tolgu_hundredths > 0.1f ? tolgu_hundredths * 0.01f : 0.06f, testo);
  Result r;
  float tolgu = tolgu_hundredths * 0.01f;
  int indat = 15;
  r.status = run.run([&] {
    qir::run::REDLIN(r.PRNTMR, r.PRNTLN, indat, intens, tolgu);
    EXPECT_EQ(ws.LINES.IN, 15);
  });
  // Both texts are copied into the result because the run ends with this function.
  r.report = run.report();
  r.screen = run.screen;
  return r;
}

std::vector<float> cubic_q(int count) {
  std::vector<float> q;
  for (int n : deck::cubic_n(count)) q.push_back(deck::cubic_q(n));
  return q;
}

// The value a line card carries: four decimals.
std::vector<float> as_read(std::vector<float> v) {
  // The text round trip makes an expected value equal to what REDLIN reads from the card; a value
  // with more decimals would not compare equal to the listing.
  for (float& x : v) x = std::stof(layout::format_record("(F10.4)", x));
  return v;
}

// One record of value/code pairs with blank codes, as the listing layouts write it.
std::string pairs_record(std::string_view fmt, const std::vector<float>& v) {
  // Expected listing lines go through the same layout code as the program's output, so blanks and
  // rounding agree. The items must fit one record of `fmt`: further records would be joined on
  // without a break.
  layout::OutList items;
  for (float x : v) {
    layout::add(items, x);
    layout::add(items, std::string_view("  "));
  }
  std::string out;
  layout::write_items(layout::Format{fmt}, items, [&](std::string_view r) { out += std::string(r); });
  return out;
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

TEST(REDLIN, TheThreeKindsOfInputGiveTheSameQValues) {
  // The same thirty lines are written in three forms, and all runs are held against this one list
  // of Q.
  const std::vector<float> q = cubic_q(30);
  std::vector<float> tt, d;
  for (float x : q) tt.push_back(deck::two_theta(x));
  for (float x : q) d.push_back(deck::d_value(x));  // descending d
  struct Case {
    std::string kind;
    std::vector<float> lines;
  };
  const Case cases[] = {
      {"+                        TWO THETAS.", tt},
      {"+                        D-VALUES.", d},
      {"+                        Q-VALUES.", q},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // The leading newline is a blank parameter card 2, which leaves PRNTMR and PRNTLN at their
    // defaults of 4 and 14.
    const Result r = redlin("\n" + deck::line_cards(c.lines) + "\n\n");
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(ws.LINES.NLIN, 30);
    // four decimals of d are 2.5e-4 of Q at the last line
    for (int k = 1; k <= 30; ++k) {
      const float qk = q[static_cast<std::size_t>(k - 1)];
      // The margin grows with Q because d-values are rounded on the card: Q goes with 1 / d², so a
      // relative error in d counts twice in Q.
      EXPECT_NEAR(ws.LINES.QOBS(k), qk, 0.02f + 2.6e-4f * qk) << k;
    }
    EXPECT_TRUE(has(r.report, "0THE INPUT CONSISTED OF\r\n" + c.kind + "\r\n")) << r.report;
    EXPECT_NEAR(ws.PARAMS.TWOTH(30), tt[29], 0.02f);
    EXPECT_EQ(r.PRNTMR, 4.0f);
    EXPECT_EQ(r.PRNTLN, 14.0f);
  }
}

TEST(REDLIN, OrderOfTheFirstSixDecidesTheKind) {
  std::vector<float> tt = deck::cubic_two_thetas(30);
  struct Case {
    std::vector<float> lines;
    std::string kind;
  };
  std::vector<float> late = tt;
  std::swap(late[10], late[20]);  // the first six ascend: sorted, still two-theta
  std::vector<float> early = tt;
  // The kind follows from the order of the opening values, not from their size, so this one
  // exchange turns valid two-thetas into d-values.
  std::swap(early[0], early[1]);  // the second below the first: d-values, though the rest ascend
  const Case cases[] = {{late, "TWO THETAS."}, {early, "D-VALUES."}};
  for (const auto& c : cases) {
    const Result r = redlin("\n" + deck::line_cards(c.lines) + "\n\n");
    EXPECT_TRUE(has(r.report, "+                        " + c.kind)) << c.kind;
  }
  // The loop ended with the early exchange, so the late one is run again before ws is examined.
  // Its values 11 and 21 must be back in ascending place.
  redlin("\n" + deck::line_cards(late) + "\n\n");
  for (int k = 1; k <= 30; ++k) EXPECT_NEAR(ws.PARAMS.TWOTH(k), tt[static_cast<std::size_t>(k - 1)], 1e-4f);
}

TEST(REDLIN, DroppedValuesOnLineCards) {
  std::vector<float> tt = deck::cubic_two_thetas(30);
  // a negative value drops its line, 0.05 counts as blank, a card of negatives only is not the end card
  std::string cards = "\n" + deck::line_cards(tt) + "\n" +
                      layout::format_record("(8F10.5)", 0.05f, -12.0f, 170.0f * -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f) +
                      "\n" + layout::format_record("(8F10.5)", -50.0f, -60.0f) + "\n" + deck::line_cards({150.0f}) +
                      "\n\n";
  const Result r = redlin(cards);
  // Thirty lines and the 150.0 make 31. That value stands behind both cards of dropped values, so
  // finding it shows that neither of them stopped the reading.
  EXPECT_EQ(ws.LINES.NLIN, 31);
  EXPECT_NEAR(ws.PARAMS.TWOTH(31), 150.0f, 1e-4f);
  EXPECT_TRUE(has(r.report, "0THE INPUT CONSISTED OF THE FOLLOWING  31 LINES \r\n"));
}

TEST(REDLIN, IntensityCodesWithImpliedDecimals) {
  std::vector<float> tt = deck::cubic_two_thetas(30);
  // eight 10-column fields: the value in 7 columns (no point: three implied decimals), the code, one skipped
  std::string cards = "\n";
  for (std::size_t k = 0; k < tt.size(); k += 8) {
    std::string card;
    for (std::size_t j = k; j < k + 8 && j < tt.size(); ++j) {
      // Rounded to thousandths and written without a point, 17.724 becomes 17724, which the three
      // implied decimals turn back into 17.724. A two-theta has at most six digits this way, so
      // the padding to seven columns cannot go below zero.
      const int thousandths = static_cast<int>(std::lround(tt[j] * 1000.0f));
      const std::string v = std::to_string(thousandths);
      // Seven columns of value, two of code and one blank fill the ten-column field. The W stands
      // in the second code column to show that a code is kept as punched and not shifted left.
      card += std::string(7 - v.size(), ' ') + v + (j == 0 ? "VS" : j == 1 ? " W" : "  ") + " ";
    }
    cards += card + "\n";
  }
  cards += "\n";
  // The '1' given as intens selects the card layout with codes; the other tests pass a blank.
  const Result r = redlin(cards, 0.0f, '1');
  ASSERT_EQ(ws.LINES.NLIN, 30);
  EXPECT_NEAR(ws.PARAMS.TWOTH(1), std::round(tt[0] * 1000.0f) / 1000.0f, 1e-4f);
  EXPECT_EQ(ws.MARKS.ICODE(1), std::string_view("VS"));
  EXPECT_EQ(ws.MARKS.ICODE(2), std::string_view(" W"));
  EXPECT_EQ(ws.MARKS.ICODE(3), std::string_view("  "));
  // The code must also have travelled with its line into the Q listing, so value and code are
  // looked for as one piece at the start of a record.
  const std::string first_q = layout::format_record("(10(1X,F7.1,2X,A2,1X))", ws.LINES.QOBS(1), std::string_view("VS"));
  EXPECT_TRUE(has(r.report, "\r\n" + first_q)) << r.report;
}

TEST(REDLIN, MissingSecondParameterCard) {
  const std::vector<float> tt = deck::cubic_two_thetas(30);
  // No newline stands in front here, so the first eight-field card arrives in the place of
  // parameter card 2. The count of 30 and the first angle below prove that it was still used as a
  // line card.
  const Result r = redlin(deck::line_cards(tt) + "\n\n");  // the first line card where card 2 should be
  EXPECT_EQ(ws.LINES.NLIN, 30);
  EXPECT_EQ(r.PRNTMR, 4.0f);
  EXPECT_EQ(r.PRNTLN, 14.0f);
  EXPECT_TRUE(has(r.report, " *    YOU FORGOT TO INSERT THE 2ND PARAMETER CARD*\r\n"));
  EXPECT_NEAR(ws.PARAMS.TWOTH(1), tt[0], 1e-4f);
}

TEST(REDLIN, ZeroCorrection) {
  const std::vector<float> q = cubic_q(30);
  std::vector<float> tt;
  for (float x : q) tt.push_back(deck::two_theta(x));
  struct Case {
    std::vector<float> lines;
    float zercor;
    bool q_given;
  };
  // Two-thetas are shifted directly. Q-values with a shift have to pass through two-theta, while
  // Q-values without one must not be converted at all.
  const Case cases[] = {{tt, -0.05f, false}, {q, 0.0f, true}, {q, 0.05f, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zercor);
    const Result r = redlin(layout::format_record("(3F10.5)", c.zercor, 5.0f, 10.0f) + "\n" +
                            deck::line_cards(c.lines) + "\n\n");
    EXPECT_EQ(r.PRNTMR, 5.0f);
    EXPECT_EQ(r.PRNTLN, 10.0f);
    for (int k = 1; k <= 30; k += 7) {
      // The correction is added to two-theta, before halving: 20.00 with -0.05 becomes 19.95, and
      // the sine is taken of 9.975 degrees.
      const double corrected = static_cast<double>(tt[static_cast<std::size_t>(k - 1)]) + static_cast<double>(c.zercor);
      const double s = std::sin(corrected * kRad / 2);
      if (c.q_given && c.zercor == 0.0f) {
        // Exact equality is meant: a trip to an angle and back would change the last digits.
        EXPECT_EQ(ws.LINES.QOBS(k), q[static_cast<std::size_t>(k - 1)]);  // used as given
      } else {
        EXPECT_NEAR(ws.LINES.QOBS(k), kQmax * s * s, 0.02) << k;
      }
      EXPECT_NEAR(ws.PARAMS.TWOTH(k), corrected, 2e-3) << k;
    }
    EXPECT_EQ(has(r.report, "0A ZERO CORRECTION OF-0.050  DEGREES TWOTHETA WAS APPLIED TO ALL LINES \r\n"), !c.q_given);
  }
}

TEST(REDLIN, LineCountPages) {
  const std::vector<float> tt = deck::cubic_two_thetas(30);
  struct Case {
    int lines;
    int nlin;
    bool figure;
  };
  // none or fewer than six lines: the kind test looks only at the lines present
  const Case cases[] = {{0, 10, false}, {1, 10, false}, {5, 10, false}, {19, 10, false},
                        {20, 20, true}, {29, 29, true}, {30, 30, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::vector<float> some(tt.begin(), tt.begin() + c.lines);
    const Result r = redlin("\n" + deck::line_cards(some) + "\n\n");
    EXPECT_EQ(ws.LINES.NLIN, c.nlin);
    // A skipped problem is not a failed run, so its status is 0 as well.
    EXPECT_EQ(r.status, 0);
    // The refusal names the count that was read, such as 19, and not the 10 left in NLIN.
    EXPECT_EQ(has(r.report, layout::format_record("(32H0THE NUMBER OF USEFUL LINES  IS ,I4)", c.lines) + "\r\n"),
              c.lines < 20);
    EXPECT_EQ(has(r.report, " THIS PROBLEM IS SKIPPED\r\n"), c.lines < 20);
    EXPECT_EQ(has(r.report, "***    ONLY " + std::to_string(c.lines) + "     ***"), c.figure);
    EXPECT_EQ(has(r.report, "0  THE NUMBER OF LINES ENTERED FOR THIS PROBLEM IS RATHER SMALL."), c.figure);
    EXPECT_EQ(has(r.report, "0THE LOWER LIMIT FOR THE VALUES OF A,B,C IS"), c.lines >= 20);
  }
}

TEST(REDLIN, FortyFiveLinesAreListedButFortyUsed) {
  std::vector<float> tt;
  // Forty values from 10 to 88 in steps of 2; the next loop adds 5 to 9 behind them.
  for (int k = 0; k < 40; ++k) tt.push_back(10.0f + 2.0f * static_cast<float>(k));
  for (int k = 0; k < 5; ++k) tt.push_back(5.0f + static_cast<float>(k));  // would sort first if used
  const Result r = redlin("\n" + deck::line_cards(tt) + "\n\n");
  EXPECT_EQ(ws.LINES.NLIN, 40);
  // The first Q belongs to two-theta 10, about 128.0. Had the surplus five taken part in the sort,
  // it would belong to two-theta 5.
  EXPECT_NEAR(ws.LINES.QOBS(1), kQmax * std::pow(std::sin(5.0 * kRad), 2), 0.01);
  EXPECT_NEAR(ws.PARAMS.TWOTH(40), 88.0f, 1e-4f);
  EXPECT_TRUE(has(r.report, layout::format_record("(37H0THE INPUT CONSISTED OF THE FOLLOWING,I4,7H LINES )", 45)));
  // ten to a report record: the fifth holds the last five read
  const std::string fifth = pairs_record("(10(1X,F8.3,1X,A2,1X))", std::vector<float>(tt.end() - 5, tt.end()));
  EXPECT_TRUE(has(r.report, "\r\n" + fifth + "\r\n")) << r.report;
  // five columns of nine on the screen: the first record shows values 1, 10, 19, 28, 37
  const std::string first = pairs_record("(5(1X,F8.3,1X,A2,1X))", {tt[0], tt[9], tt[18], tt[27], tt[36]});
  // The first character of a record is carriage control and does not reach the screen, hence
  // substr(1).
  EXPECT_TRUE(has(r.screen, "\r\n" + first.substr(1) + "\r\n")) << r.screen;
}

TEST(REDLIN, ScreenColumnsWithAShortLastRecord) {
  // 23 values: r = 4, m = 3; columns 1-3 hold five values, 4-5 four
  const std::vector<float> tt = as_read(deck::cubic_two_thetas(23));
  const Result r = redlin("\n" + deck::line_cards(tt) + "\n\n");
  // Takes the 1-based positions of one screen row. Since 23 = 4 * 5 + 3, the columns start at 1,
  // 6, 11, 16 and 20, and the fifth row has values in three columns.
  const auto row = [&](std::vector<int> idx) {
    std::vector<float> v;
    for (int i : idx) v.push_back(tt[static_cast<std::size_t>(i - 1)]);
    return pairs_record("(5(1X,F8.3,1X,A2,1X))", v).substr(1);
  };
  const std::string expected = "\r\n" + row({1, 6, 11, 16, 20}) + "\r\n" + row({2, 7, 12, 17, 21}) + "\r\n" +
                               row({3, 8, 13, 18, 22}) + "\r\n" + row({4, 9, 14, 19, 23}) + "\r\n" + row({5, 10, 15}) +
                               "\r\n";
  EXPECT_TRUE(has(r.screen, expected)) << r.screen << "\n---\n" << expected;
}

TEST(REDLIN, ToleranceIsLoweredOnlyWhenTheUserGaveNone) {
  // a large cell measured at low angles: 2-theta 4.0, 4.5, ... 18.5
  std::vector<float> tt;
  for (int k = 0; k < 30; ++k) tt.push_back(4.0f + 0.5f * static_cast<float>(k));
  // The mean error that M20 = 10 with N20 = 50 allows: (Q20 / 1000) TOLG / DQM, DQM the mean of QHI - QLO / 2.
  double S = 0;
  for (int k = 0; k < 20; ++k) {
    const double t = static_cast<double>(tt[static_cast<std::size_t>(k)]);
    const double s = std::sin(t * kRad / 2), h = std::sin((t + 0.06) * kRad / 2);
    // QLO lies as far below Q as QHI lies above it, so a window is twice the upper half. The sum
    // of 20 windows divided by 40 is then the mean half window DQM, about 1.34.
    S += 2 * kQmax * (h * h - s * s);
  }
  const double q20 = kQmax * std::pow(std::sin(static_cast<double>(tt[19]) * kRad / 2), 2);
  // Here Q20 is about 232.9, so 0.2329 * 0.06 / 1.34 gives 0.0104.
  const double emean = (q20 / 1000) * 0.06 / (S / 40);  // 0.0104
  struct Case {
    float tolgu;  // hundredths, 0 = none given
    float tolg;
  };
  // Twice the allowed mean error is about 0.021, below the starting 0.06, so TOLG drops to it. The
  // user's 0.06 and 0.03 are both larger than 0.021 and must stand all the same.
  const Case cases[] = {{0.0f, static_cast<float>(2 * emean)}, {6.0f, 0.06f}, {3.0f, 0.03f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tolgu);
    const Result r = redlin("\n" + deck::line_cards(tt) + "\n\n", c.tolgu);
    EXPECT_NEAR(ws.PARAMS.TOLG, c.tolg, 2e-5f);
    // The criterion is reported once in each case, also where the user's own tolerance is kept.
    EXPECT_EQ(deck::count_of(r.report, "THE CRITERION DEMANDS THAT THE MEAN ERROR"), 1);
    // the windows are those of the tolerance in force
    const double t = ws.PARAMS.TWOTH(1) + ws.PARAMS.TOLG;
    const double qhi = std::pow(std::sin(t * kRad / 2) / (kLambda / 200), 2);
    EXPECT_NEAR(ws.PARAMS.QHI(1), qhi, 2e-3);
    EXPECT_NEAR(ws.PARAMS.QLO(1), 2 * ws.LINES.QOBS(1) - ws.PARAMS.QHI(1), 1e-3);
    EXPECT_TRUE(has(r.screen, layout::format_record("('0TOLG, THE TOLERANCE ON TWOTHETA IS',F6.3)", c.tolg).substr(1)));
  }
}

TEST(REDLIN, TestOutputShowsTheWindowsOfBothPasses) {
  std::vector<float> tt;
  for (int k = 0; k < 30; ++k) tt.push_back(4.0f + 0.5f * static_cast<float>(k));
  const Result r = redlin(layout::format_record("(F10.5)", 0.01f) + "\n" + deck::line_cards(tt) + "\n\n", 0.0f, ' ', true);
  // One listing belongs to the starting tolerance of 0.06 and the second to the lowered one,
  // because no user tolerance is given here.
  EXPECT_EQ(deck::count_of(r.report, "0THE Q-VALUES WITH THEIR LIMITS OF ERROR,Q +/- TOLERANCE (TOLG)\r\n"), 2);
  EXPECT_EQ(deck::count_of(r.report, "0WITH A TOLERANCE OF"), 2);
  EXPECT_TRUE(has(r.report, "0WITH A TOLERANCE OF 0.060 DEGREES TWOTHETA, THE MEAN DELTA Q BECOMES"));
  // the corrected lists: a heading, three rows of two-theta, two empty records, three rows of Q, one empty record
  const auto at = r.report.find("0TWOTHETAS AND Q S AFTER APPLYING A ZERO CORRECTION OF      0.0100\r\n");
  // Must stop the test on failure, since substr() throws when the heading was not found.
  ASSERT_NE(at, std::string::npos) << r.report;
  const auto rec = deck::records(r.report.substr(at));
  // Guards the indexing below, which goes up to record 9.
  ASSERT_GE(rec.size(), 10u);
  EXPECT_EQ(rec[1], layout::format_record("(1H ,10F12.2)", ws.PARAMS.TWOTH.range(1, 10)));
  // One carriage control character and ten fields of twelve columns, 121 in all: the third row is
  // full with 30 lines.
  EXPECT_EQ(rec[3].size(), 1u + 12u * 10u);
  EXPECT_EQ(rec[4], "");
  EXPECT_EQ(rec[5], "");
  EXPECT_EQ(rec[6].substr(0, 13), layout::format_record("(1H ,F12.1)", ws.LINES.QOBS(1)));
  EXPECT_EQ(rec[9], "");
}

TEST(REDLIN, CloseLinesLowerTheEqualityLimit) {
  std::vector<float> q = cubic_q(30);
  // The added line pushes the later ones up by one place, so the Q20 used for the limit is the
  // 19th value of the cubic list.
  q.insert(q.begin() + 3, 1205.0f);  // 5 above the third line
  const Result r = redlin("\n" + deck::line_cards(q) + "\n\n");
  // EQLIM = 0.0005 * Q20 = 4.2 (Q20 = 8400); 5 is below 1.6 * 4.2, so EQLIM = 5 / 8
  EXPECT_FLOAT_EQ(ws.PARAMS.EQLIM, 0.625f);
  const std::string box = layout::format_record(
      "(40H0XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX/41H THE DIFFERENCE IN Q-VALUES BETWEEN LINE ,I3,22H AND"
      " THE NEXT IS ONLY ,F6.2/14H THIS IS ONLY ,F5.2,18H DEGREES TWO THETA)",
      3, 5.0f, static_cast<float>(5.0 * 57.29578 * kLambda / (200.0 * std::sqrt(1205.0))));
  std::string expected = box;
  // After a replacement p points at the CR, so the search resumes two places on; from p + 1 it
  // would find the same LF again and not end.
  for (auto p = expected.find('\n'); p != std::string::npos; p = expected.find('\n', p + 2)) expected.replace(p, 1, "\r\n");
  EXPECT_TRUE(has(r.report, expected)) << r.report;
  EXPECT_EQ(deck::count_of(r.report, "THE DIFFERENCE IN Q-VALUES"), 1);
  EXPECT_TRUE(has(r.report, "0Q-VALUES WILL BE CONSIDERED TO BE EQUAL WHEN THEY DIFFER LESS THAN 0.6\r\n"));
}

TEST(REDLIN, FirstLineDecidesQLOW) {
  struct Case {
    float q1;
    float qlow;
    bool large;
  };
  // The divisor grows with the first Q: 4.5 at 10.01 and 19, 9.5 at 19.5 and 34, 17 at 40. A first
  // line of exactly 10 still counts as too low, sets QLOW to 1 and skips the problem.
  const Case cases[] = {{10.0f, 1.0f, true}, {10.01f, 10.01f / 4.5f, false}, {19.0f, 19.0f / 4.5f, false},
                        {19.5f, 19.5f / 9.5f, false}, {34.0f, 34.0f / 9.5f, false}, {40.0f, 40.0f / 17.0f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.q1);
    std::vector<float> q = cubic_q(30);
    // Goes in front to keep the list ascending; a second value below the first would mark the list
    // as d-values.
    q.insert(q.begin(), c.q1);
    const Result r = redlin("\n" + deck::line_cards(q) + "\n\n");
    EXPECT_FLOAT_EQ(ws.PARAMS.QLOW, c.qlow);
    EXPECT_EQ(has(r.report, "  FROM YOUR DATA ONE EXPECTS A VERY LARGE UNIT CELL.\r\n THIS REQUIRES"), c.large);
    EXPECT_EQ(has(r.screen, "\r\nTHIS PROBLEM IS SKIPPED."), c.large);
    EXPECT_TRUE(has(r.report, layout::format_record("(44H0THE LOWER LIMIT FOR THE VALUES OF A,B,C IS ,F8.2)", c.qlow)));
  }
  // 10.01 / 4.5 = 2.22: a largest edge of 100 / sqrt(2.2244) = 67.0
  std::vector<float> q = cubic_q(30);
  q.insert(q.begin(), 10.01f);
  const Result r = redlin("\n" + deck::line_cards(q) + "\n\n");
  EXPECT_TRUE(has(r.report, "0THE LOWER LIMIT FOR THE VALUES OF A,B,C IS     2.22\r\n THE MAXIMUM EDGE OF THE UNIT CELL IS     67.0 ANGSTROM \r\n"));
}

TEST(REDLIN, DValuesWithoutABraggAngleAreDropped) {
  std::vector<float> d;
  for (float x : cubic_q(30)) d.push_back(deck::d_value(x));
  // The sine of theta would be 0.7703 / 0.7 = 1.10, which no angle has. Both values go at the end,
  // so the list stays descending and is still read as d-values.
  d.push_back(0.7f);  // below lambda / 2 = 0.7703
  d.push_back(0.5f);
  const Result r = redlin("\n" + deck::line_cards(d) + "\n\n");
  EXPECT_EQ(ws.LINES.NLIN, 30);
  for (int k = 1; k <= 30; ++k) EXPECT_TRUE(std::isfinite(ws.LINES.QOBS(k)));
  EXPECT_TRUE(has(r.report, " * THE D-VALUE    0.70000 IS SMALLER THAN HALF *\r\n"));
  EXPECT_TRUE(has(r.report, " * THE D-VALUE    0.50000 IS SMALLER THAN HALF *\r\n"));
  EXPECT_TRUE(has(r.report, "0THE NUMBER OF LINES THAT WILL BE USED IS  30\r\n"));
  // An arcsine of more than 1 gives nan, so the report is searched for one that slipped into a
  // listing.
  EXPECT_EQ(r.report.find("nan"), std::string::npos);
}

TEST(REDLIN, MalformedLineCardEndsTheRun) {
  // The blank line is card 1 of this deck and the bad field the second on card 2, which is why the
  // message names card 2, columns 11-20.
  const Result r = redlin("\n   12.5000    1X.000\n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.screen, "QIRINP.DAT, card 2, columns 11-20: '    1X.000' is not a number."))
      << r.screen;
}

}  // namespace
