// Layout strings: parsing, formatted write, formatted read and value-list read.
#include "layout/format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using layout::Chars;
using layout::format_record;

// One row of the real-number table. x is a float, so a literal such as 99.95f is already rounded
// to single precision before it is formatted, and out has to be worked out from the stored value
// rather than the decimal one.
struct WriteCase {
  std::string_view fmt;
  float x;
  std::string_view out;
};

TEST(LayoutWrite, RealFieldsRoundPadAndOverflow) {
  const WriteCase cases[] = {
      {"(F6.3)", 0.06f, " 0.060"},
      {"(F4.3)", 0.06f, ".060"},  // no column left for the 0
      {"(F5.3)", -0.06f, "-.060"},
      {"(F4.3)", -0.06f, "****"},
      {"(F8.4)", 1.5406f, "  1.5406"},
      {"(F4.1)", 123.4f, "****"},  // too wide: the field is starred
      {"(F5.1)", 123.4f, "123.4"},
      {"(F8.0)", 12.0f, "     12."},
      {"(F9.2)", -3.456f, "    -3.46"},
      {"(F6.2)", -0.001f, " -0.00"},  // a negative value keeps its sign
      {"(F6.2)", -0.0f, "  0.00"},    // a negative zero is no negative value
      {"(F5.1)", 0.0f, "  0.0"},
      {"(F3.1)", 0.0f, "0.0"},
      {"(F2.1)", 0.0f, ".0"},
      {"(F5.2)", 0.125f, " 0.13"},  // an exact half goes away from zero
      {"(F5.2)", -0.125f, "-0.13"},
      {"(F4.0)", 2.5f, "  3."},
      {"(F10.4)", 2.0f / 3.0f, "    0.6667"},
      {"(F6.1)", 99.95f, "  99.9"},  // 99.95 is stored as 99.9499969...
      {"(F6.1)", 99.96f, " 100.0"},
      {"(F9.3)", 1234567.0f, "*********"},
      {"(F12.3)", 1234567.0f, " 1234567.000"},
      {"(F20.2)", 3.0e15f, " 3000000028082176.00"},  // the single nearest 3e15
      {"(E12.3)", 0.0f, "   0.000E+00"},
      {"(E12.3)", 1234.5f, "   0.123E+04"},
      {"(E9.3)", 1234.5f, "0.123E+04"},
      {"(E10.3)", -1234.5f, "-0.123E+04"},
      {"(E8.3)", -1234.5f, "********"},
      {"(E12.3)", 0.0001235f, "   0.123E-03"},  // 0.0001235 is stored a little below the half
      {"(E12.3)", 9.9996f, "   0.100E+02"},
      {"(E12.3)", 0.5f, "   0.500E+00"},
      {"(E12.2)", 0.125f, "    0.13E+00"},   // an exact half goes away from zero here too
      {"(E12.2)", -0.125f, "   -0.13E+00"},
      {"(E12.4)", 1234.5f, "  0.1235E+04"},
      {"(E12.2)", 0.9951171875f, "    0.10E+01"},  // exact, and its half carries into the exponent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fmt) + " " + std::to_string(c.x));
    // The whole record is compared, so a missing or extra padding blank fails the row just as a
    // wrong digit does.
    EXPECT_EQ(format_record(c.fmt, c.x), c.out);
  }
}

// The sign takes a column of its own: -99 fills I3 exactly and -100 overflows it. The I11 row is
// the smallest int, spelled as a subtraction because 2147483648 does not fit an int; code that
// negated the value to get at its digits would overflow there.
TEST(LayoutWrite, IntegerFieldsPadSignAndOverflow) {
  struct Case {
    std::string_view fmt;
    int x;
    std::string_view out;
  };
  const Case cases[] = {
      {"(I3)", 1000, "***"}, {"(I3)", -99, "-99"},   {"(I3)", -100, "***"},
      {"(I4)", 0, "   0"},   {"(I1)", 7, "7"},       {"(I11)", -2147483647 - 1, "-2147483648"},
      {"(i2)", 5, " 5"},     {"(I3)", 999, "999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fmt);
    EXPECT_EQ(format_record(c.fmt, c.x), c.out);
  }
}

// An item shorter than its field is set at the right, so "VS" in A5 gets three blanks in front. An
// item longer than its field keeps its leftmost characters, so the same "VS" in A1 gives "V".
TEST(LayoutWrite, TextFieldsJustifyOrCut) {
  const std::string s80(80, 'x');
  // The last ten characters differ from the rest, so a cut to 70 made at the wrong end would let
  // b's through.
  const Chars<80> card{std::string(70, 'a') + std::string(10, 'b')};
  EXPECT_EQ(format_record("(A80)", card), card.view());
  EXPECT_EQ(format_record("(A70)", card), std::string(70, 'a'));
  EXPECT_EQ(format_record("(A5)", Chars<2>{"VS"}), "   VS");
  EXPECT_EQ(format_record("(A1)", Chars<2>{"VS"}), "V");
  // An A without a width takes the length of the item itself, here five characters after the
  // skipped column.
  EXPECT_EQ(format_record("(1X,A)", std::string_view("whole")), " whole");
  EXPECT_EQ(format_record("(A8)", std::string_view(" READER ")), " READER ");
}

TEST(LayoutWrite, LiteralsSlashesAndSkips) {
  EXPECT_EQ(format_record("(20H0THE WAVELENGTH IS  ,F8.4)", 1.5406f), "0THE WAVELENGTH IS    1.5406");
  EXPECT_EQ(format_record("(' IT''S ',I2)", 3), " IT'S  3");
  // A skip at the end of the layout still counts: the record is filled out to 80 characters and is
  // not trimmed.
  EXPECT_EQ(format_record("('9',79X)"), "9" + std::string(79, ' '));
  // k slashes in a row give k-1 empty records; a closing slash gives one empty record
  EXPECT_EQ(format_record("(' A'//' B')"), " A\n\n B");
  EXPECT_EQ(format_record("(' A'///' B')"), " A\n\n\n B");
  EXPECT_EQ(format_record("(' Q?'/)"), " Q?\n");
  EXPECT_EQ(format_record("(/' A')"), "\n A");
  EXPECT_EQ(format_record("(1H ,53(1H*))"), " " + std::string(53, '*'));
  // lower-case descriptors, blanks between descriptors, commas left out around slashes
  EXPECT_EQ(format_record("( 1h ,i3 , 2x/f4.1)", 12, 1.5f), "  12  \n 1.5");
}

// Writing goes on past the last item through literals and skips and halts at the first descriptor
// that needs a value. A call without items therefore still writes the text that leads up to the
// first field.
TEST(LayoutWrite, ItemsRunningOutStopBeforeTheNextDataField) {
  // the literal after the last item is written, the one after the next data field is not
  EXPECT_EQ(format_record("(' N=',I2,' DONE',I2,' NOT')", 5), " N= 5 DONE");
  EXPECT_EQ(format_record("(20H0THE WAVELENGTH IS  ,F8.4)"), "0THE WAVELENGTH IS  ");
  EXPECT_EQ(format_record("(15H INPUT ZONE NR.,I3,4F8.1)"), " INPUT ZONE NR.");
}

// When the layout ends while items are left, the record is closed and writing resumes at the last
// group of the outer level, with its repeat count, or at the start if there is no group. Text
// before that group, such as a heading, is thus written once.
TEST(LayoutWrite, ReversionResumesAtTheLastTopLevelGroup) {
  std::vector<float> x;
  std::vector<Chars<2>> code;
  for (int i = 0; i < 23; ++i) {
    x.push_back(static_cast<float>(i));
    code.emplace_back("AB");
  }
  // One pair takes 1+8+1+2+1 = 13 columns, so the ten repetitions fill 130.
  const layout::Format pairs{"(10(1X,F8.3,1X,A2,1X))"};
  layout::OutList l;
  // Value and code have to be added alternately, because the items are matched to F8.3 and A2 in
  // the order of the list.
  for (int i = 0; i < 23; ++i) {
    add(l, x[static_cast<std::size_t>(i)]);
    add(l, code[static_cast<std::size_t>(i)]);
  }
  std::vector<std::string> recs;
  layout::write_items(pairs, l, [&](std::string_view r) { recs.emplace_back(r); });
  // 23 pairs at ten to a record give records of 10, 10 and 3 pairs.
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].size(), 130u);
  // the 1X that opens the next repetition still goes out before the data field that stops the write
  EXPECT_EQ(recs[2], "   20.000 AB    21.000 AB    22.000 AB  ");

  // the heading once, then rows of ten values
  const layout::Format probs{
      "(51H0PROBABILITIES OF FINDING A CALCULATED LINE IN THE ,38H PARTS OF THE Q-RANGE AS SHOWN  ABOVE /(1H "
      ",10E12.3))"};
  // A table passed as one item supplies its elements one by one: 40 values at ten to a row make
  // four rows, five records with the heading.
  layout::Table<float, 1, 40> p;
  p.fill(0.5f);
  const auto out = layout::format_records(probs, p);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0], "0PROBABILITIES OF FINDING A CALCULATED LINE IN THE  PARTS OF THE Q-RANGE AS SHOWN  ABOVE ");
  EXPECT_EQ(out[4], " " + [] {
    std::string s;
    for (int i = 0; i < 10; ++i) s += "   0.500E+00";
    return s;
  }());

  // without a group the string starts again from its beginning
  EXPECT_EQ(format_record("(1H ,2I3)", 1, 2, 3), "   1  2\n   3");
  // nested groups repeat as a whole
  EXPECT_EQ(format_record("(2(1X,2(I1)))", 1, 2, 3, 4), " 12 34");
}

// Without items or data fields the whole string is written once. The two double slashes each leave
// an empty record, so the scale is record 4 and the ruler record 5, counted from 0.
TEST(LayoutWrite, ListingHeadingOfTheCardReader) {
  const auto recs = layout::format_records(layout::Format{
      "(48H ON THIS PAGE THE CARD IMAGES OF THE INPUT CARDS,14H ARE PRINTED. //20H  NR     CONTENTS   //7X,2H 0,"
      "8X,2H10,8X,2H20,8X,2H30,8X,2H40,8X,2H50,8X,2H60,8X,2H70,8X,2H80/8X,8(10HI....|....),1HI)"});
  ASSERT_EQ(recs.size(), 6u);
  EXPECT_EQ(recs[1], "");
  EXPECT_EQ(recs[2], "  NR     CONTENTS   ");
  EXPECT_EQ(recs[4].substr(0, 19), "        0        10");
  EXPECT_EQ(recs[5].size(), 8u + 80u + 1u);
}

// Parsing happens in the constructor, so a bad string throws before a record is touched. The
// strings cover missing parentheses, an unknown letter, F without decimals, text after the end,
// and zero as count or width. In "(5H abc)" the five counted characters include the closing
// parenthesis, which leaves the layout open.
TEST(LayoutParse, BadStringsFailLoudly) {
  for (std::string_view bad : {"I3", "(I3", "(Q3)", "(F5)", "(I3)x", "(5H abc)", "('abc)", "(0I3)", "(A0)"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(layout::Format{bad}, layout::Fault);
  }
}

TEST(LayoutWrite, ItemOfTheWrongKindIsAProgrammingFault) {
  EXPECT_THROW(format_record("(I3)", 1.0f), layout::Fault);
  EXPECT_THROW(format_record("(F5.1)", 1), layout::Fault);
  EXPECT_THROW(format_record("(A3)", 1), layout::Fault);
  // With an item left and no field to take it, going back to the start of the layout could go on
  // forever, so this has to be a fault.
  EXPECT_THROW(format_record("(' NO FIELDS')", 1), layout::Fault);
}

// Reads one record with the layout; returns the status.
template <class... Ts>
int read_rec(std::string_view rec, std::string_view fmt, Ts&... xs) {
  // The null pointer says that no error position is wanted. A malformed fmt does not give a
  // status: building the Format throws.
  return layout::read_internal(rec, layout::Format{fmt}, nullptr, xs...);
}

// The d of Fw.d counts when the field has no point: "300" under F5.2 is 3.00, while " 3.0 " stays
// 3.0. With an exponent the implied point is set first, so "15E1" under F10.2 is 0.15 times 10.
// Columns past the end of a short record count as blanks and add no zeros: "523" under F10.2 is
// 5.23.
TEST(LayoutRead, NumericFieldsFollowTheInputRules) {
  struct Case {
    std::string_view fmt;
    std::string_view field;
    float value;
  };
  const Case cases[] = {
      {"(F5.2)", "  300", 3.00f},         // implied decimals
      {"(F7.3)", "   1234", 1.234f},
      {"(F5.2)", " 3.0 ", 3.0f},          // the point governs
      {"(F10.5)", "   12.5065", 12.5065f},
      {"(F10.5)", "          ", 0.0f},    // blank is zero
      {"(F10.5)", "1 2.5", 12.5f},        // blanks inside are ignored
      {"(F10.5)", "\t12.5", 12.5f},       // so are tabs
      {"(F10.5)", "-0.5", -0.5f},
      {"(F10.5)", "+7.25", 7.25f},
      {"(F10.2)", "1.5E2", 150.0f},
      {"(F10.2)", "1.5d-1", 0.15f},
      {"(F10.2)", "15E1", 1.5f},          // implied decimals before the exponent
      {"(F10.2)", "2.5E +1", 25.0f},
      {"(E12.3)", "0.123E+04", 1230.0f},
      {"(F10.2)", "523", 5.23f},
      {"(F14.5)", "0.123456789012", 0.123456789012f},  // more digits than a single holds
      {"(F10.0)", "16777217", 16777216.0f},  // rounded to the nearest single
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fmt) + " '" + std::string(c.field) + "'");
    // The start value differs from the expected ones, so the blank row proves that a zero is
    // really stored.
    float x = -1.0f;
    ASSERT_EQ(read_rec(c.field, c.fmt, x), 0);
    // The comparison is exact: the reader has to arrive at the same single that the compiler makes
    // of the literal.
    EXPECT_EQ(x, c.value);
  }
}

// Blanks are dropped, not taken as zeros: "5 " in I2 is 5 and not 50, and a sign may stand apart
// from its digits.
TEST(LayoutRead, IntegerFieldsIgnoreBlanks) {
  struct Case {
    std::string_view fmt;
    std::string_view field;
    int value;
  };
  const Case cases[] = {
      {"(I2)", "5 ", 5}, {"(I4)", " 1 2", 12}, {"(I2)", "  ", 0}, {"(I3)", " -7", -7},
      {"(I3)", "- 7", -7}, {"(I1)", "9", 9}, {"(i2)", "+3", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fmt) + " '" + std::string(c.field) + "'");
    int x = -1;
    ASSERT_EQ(read_rec(c.field, c.fmt, x), 0);
    EXPECT_EQ(x, c.value);
  }
}

// The error gives the columns of the whole field, counted from 1 with both ends included, not the
// place of the bad character. In "  1.0 1.A " the first F5.2 is good and the second is reported as
// 6 to 10. A field wider than its record keeps its full width: "1.0E" under F5.2 is 1 to 5. Values
// too large for an int or a single are input errors too.
TEST(LayoutRead, OtherCharactersAreInputErrors) {
  struct Case {
    std::string_view fmt;
    std::string_view rec;
    int first, last;
  };
  const Case cases[] = {
      {"(F10.2)", "   X.5", 1, 10}, {"(2F5.2)", "  1.0 1.A ", 6, 10}, {"(I3)", "1.0", 1, 3},
      {"(I2)", "1-", 1, 2},         {"(F5.2)", "1.0E", 1, 5},          {"(F5.2)", "1..0", 1, 5},
      {"(F6.2)", "1.0-5", 1, 6},    {"(I11)", "99999999999", 1, 11},   {"(F8.2)", "1.0E99", 1, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fmt) + " '" + std::string(c.rec) + "'");
    layout::InputError err;
    float f1 = 0, f2 = 0;
    int i1 = 0;
    int st;
    // The character after the parenthesis picks the kind of item. "(2F5.2)" has a digit there and
    // rightly goes to the float branch.
    if (c.fmt[1] == 'I') {
      st = layout::read_internal(c.rec, layout::Format{c.fmt}, &err, i1);
    } else {
      st = layout::read_internal(c.rec, layout::Format{c.fmt}, &err, f1, f2);
    }
    // Bad input gives a positive status; the end of the input gives a negative one.
    EXPECT_GT(st, 0);
    EXPECT_EQ(err.first_col, c.first);
    EXPECT_EQ(err.last_col, c.last);
  }
}

// The fields add up to the 80 columns of the card. The items start out nonzero or nonblank, so one
// that the reader skipped would show.
TEST(LayoutRead, ParameterCardAllBlankGivesZerosAndBlanks) {
  int MAN = 9, NSOLMX = 9, LINCO = 9, LZERCK = 9, K = 9, NTST = 9;
  Chars<1> INSTR{"x"}, INTENS{"y"};
  layout::Table<int, 1, 3> NSYST;
  NSYST.fill(7);
  float TOL2 = 1, TOL3 = 1, WAVEL = 1, WMOL = 1, DOBS = 1, TOLG = 1;
  layout::Table<int, 1, 8> rest;
  rest.fill(7);
  const std::string card(80, ' ');
  ASSERT_EQ(read_rec(card, "(I1,2A1,I1,3I2,2F5.2,F10.5,I2,2I1,8I2,2F10.5,F8.4,I2)", MAN, INSTR, INTENS, NSOLMX, NSYST,
                     TOL2, TOL3, WAVEL, LINCO, LZERCK, K, rest, WMOL, DOBS, TOLG, NTST),
            0);
  EXPECT_EQ(MAN + NSOLMX + LINCO + LZERCK + K + NTST, 0);
  EXPECT_EQ(INSTR, " ");
  EXPECT_EQ(INTENS, " ");
  for (int v : NSYST) EXPECT_EQ(v, 0);
  for (int v : rest) EXPECT_EQ(v, 0);
  EXPECT_EQ(TOL2 + TOL3 + WAVEL + WMOL + DOBS + TOLG, 0.0f);
}

// A pair under (F7.3,A2,1X) takes ten columns: number in 1-7, code in 8-9, one skipped. For the
// second pair that is 11-17 and 18-19, so the W in column 19 is read with the blank before it.
TEST(LayoutRead, LineCardsWithAndWithoutCodes) {
  layout::Table<float, 1, 8> v;
  v.fill(-1.0f);
  ASSERT_EQ(read_rec("     12.34", "(8F10.5)", v), 0);
  EXPECT_EQ(v(1), 12.34f);
  for (int i = 2; i <= 8; ++i) EXPECT_EQ(v(i), 0.0f);

  // 12.34 in columns 3-7, VS in 8-9, 15.60 in 13-17, W in 19
  std::string card(80, ' ');
  card.replace(2, 5, "12.34");
  card.replace(7, 2, "VS");
  card.replace(12, 5, "15.60");
  card[18] = 'W';
  layout::Table<float, 1, 8> q;
  layout::Table<Chars<2>, 1, 8> code;
  layout::OutList unused;
  (void)unused;
  layout::InList items;
  for (int i = 1; i <= 8; ++i) {
    add(items, q(i));
    add(items, code(i));
  }
  bool given = false;
  const int st = layout::read_items(
      layout::Format{"(8(F7.3,A2,1X))"}, items,
      [&](std::string_view& r) {
        // The card is handed out once. Sixteen items use up the layout exactly, so a reader that
        // asked for another record would get the end status and fail the test.
        if (given) return -1;
        given = true;
        r = card;
        return 0;
      },
      nullptr);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(q(1), 12.34f);
  EXPECT_EQ(code(1), "VS");
  EXPECT_EQ(q(2), 15.6f);
  EXPECT_EQ(code(2), " W");

  // Index 3 is column 4, which turns the number into "1V.34".
  card[3] = 'V';  // a letter inside the seven columns of a number
  given = false;
  layout::InputError err;
  EXPECT_GT(layout::read_items(
                layout::Format{"(8(F7.3,A2,1X))"}, items,
                [&](std::string_view& r) {
                  if (given) return -1;
                  given = true;
                  r = card;
                  return 0;
                },
                &err),
            0);
  EXPECT_EQ(err.first_col, 1);
  EXPECT_EQ(err.last_col, 7);
}

TEST(LayoutRead, TextFieldsKeepBlanksAndCase) {
  Chars<80> title;
  ASSERT_EQ(read_rec("  a Title ", "(A80)", title), 0);
  EXPECT_EQ(title.view(), "  a Title " + std::string(70, ' '));
  Chars<1> ans;
  ASSERT_EQ(read_rec("yes", "(A1)", ans), 0);
  EXPECT_EQ(ans, "y");
  Chars<2> shorter;  // an item shorter than the field takes its rightmost characters
  ASSERT_EQ(read_rec("abcd", "(A4)", shorter), 0);
  EXPECT_EQ(shorter, "cd");
  Chars<10> longer;  // a longer item gets the field at its left, then blanks
  ASSERT_EQ(read_rec("abcdefghijkl", "(A8)", longer), 0);
  EXPECT_EQ(longer, "abcdefgh  ");
  Chars<80> cut;  // a record longer than 80 is cut
  ASSERT_EQ(read_rec(std::string(85, 'z'), "(A80)", cut), 0);
  EXPECT_EQ(cut.view(), std::string(80, 'z'));
}

// A slash and a return to the start of the layout both fetch a new record, and what is left of the
// old one is dropped.
TEST(LayoutRead, SlashesAndReversionTakeFurtherRecords) {
  const std::vector<std::string> recs = {"  1  2", "  3  4", "  5"};
  std::size_t next = 0;
  auto source = [&](std::string_view& r) {
    if (next >= recs.size()) return -1;
    r = recs[next++];
    return 0;
  };
  int a = 0, b = 0, c = 0, d = 0, e = 0;
  layout::InList l;
  add(l, a);
  add(l, b);
  add(l, c);
  add(l, d);
  add(l, e);
  ASSERT_EQ(layout::read_items(layout::Format{"(2I3)"}, l, source, nullptr), 0);
  // Each value has its own decimal place, with a in the units, so 54321 shows both the values and
  // their order.
  EXPECT_EQ(a + b * 10 + c * 100 + d * 1000 + e * 10000, 54321);

  next = 0;
  layout::InList two;
  add(two, a);
  add(two, b);
  // b comes from the second record, since the slash gives up the 2 that is left in the first.
  ASSERT_EQ(layout::read_items(layout::Format{"(I3/I3)"}, two, source, nullptr), 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 3);
  // past the last record: the end status
  next = 2;
  // The third record still supplies a; the slash then asks for a fourth, and the status is the end
  // although one item could be read.
  EXPECT_LT(layout::read_items(layout::Format{"(I3/I3)"}, two, source, nullptr), 0);
}

// Reads a value list from recs. If used is given it receives the number of records handed out; a
// request past the last one is not counted.
int read_list(const std::vector<std::string>& recs, layout::InList& items, std::size_t* used = nullptr) {
  std::size_t next = 0;
  const int st = layout::read_list_items(
      items,
      [&](std::string_view& r) {
        if (next >= recs.size()) return -1;
        r = recs[next++];
        return 0;
      },
      nullptr);
  if (used) *used = next;
  return st;
}

// Blanks, a comma or a line end separate the values. Reading stops once the list is full: 7 and 8
// are dropped with their line, and "next" is not fetched.
TEST(LayoutRead, ValueListsSpanLinesAndSkipTheRest) {
  float a = 0, b = 0, c = 0, q = 0;
  layout::InList l;
  add(l, a);
  add(l, b);
  add(l, c);
  add(l, q);
  std::size_t used = 0;
  ASSERT_EQ(read_list({"12.5 20.1", " 0,99999  7 8", "next"}, l, &used), 0);
  EXPECT_EQ(a, 12.5f);
  EXPECT_EQ(b, 20.1f);
  EXPECT_EQ(c, 0.0f);
  EXPECT_EQ(q, 99999.0f);
  EXPECT_EQ(used, 2u);  // the rest of the second line is skipped

  a = b = c = q = -1;
  // The blanks around the last comma belong to that one separator; they do not make another empty
  // value.
  ASSERT_EQ(read_list({"1,,3 , 4"}, l), 0);  // an empty value leaves its item alone
  EXPECT_EQ(a, 1.0f);
  EXPECT_EQ(b, -1.0f);
  EXPECT_EQ(c, 3.0f);
  EXPECT_EQ(q, 4.0f);

  EXPECT_LT(read_list({"1 2"}, l), 0);  // input ends before the list is full
  EXPECT_GT(read_list({"1 two 3 4"}, l), 0);
  int n = 0;
  layout::InList li;
  add(li, n);
  ASSERT_EQ(read_list({"  42"}, li), 0);
  EXPECT_EQ(n, 42);
}

}  // namespace
