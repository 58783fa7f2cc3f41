// The progress line's text: what it says of the run and of the problem in hand the longest, and how it
// gives way to a narrow terminal (title first, then the estimate, then the deck's folders) without ever
// reaching the last column, splitting a character or passing a control character on.
#include <gtest/gtest.h>

#include <string>

#include "qir/cli/progress.h"

namespace {

using qir::cli::Doing;
using qir::cli::InHand;
using qir::cli::progress_text;
using qir::cli::ProgressState;

// Columns on a terminal, wide characters (from U+1100 on) counted as two, as the line counts them.
int columns(const std::string& s) {
  int n = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    // A lead byte of a 2, 3 or 4 byte character keeps its low 5, 4 or 3 bits, which is what 0x7f
    // >> len masks. For e6 bc a2, 0xe6 & 0x0f = 6, then 0x3c and 0x22 are shifted in, giving
    // U+6F22, which counts two columns.
    char32_t cp = len == 1 ? c : c & (0x7f >> len);
    // The bound on i + k keeps a character cut off at the end of the string from being read past
    // its last byte.
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3f);
    n += cp >= 0x1100 ? 2 : 1;
    i += len;
  }
  return n;
}

// The caller sets the counts and the seconds, so no case depends on a clock. h is passed on as a
// plain pointer, so the InHand must live until the text is returned.
std::string line(std::size_t done, std::size_t total, double secs, int width, const InHand* h = nullptr,
                 std::size_t in_hand = 1) {
  ProgressState s;
  s.done = done;
  s.total = total;
  s.seconds = secs;
  s.slowest = h;
  // With no deck in hand the count is forced to 0, so that the default of 1 can't contradict a
  // null slowest.
  s.in_hand = h ? in_hand : 0;
  return progress_text(s, width);
}

InHand hand(std::string deck, int problem, Doing doing, double secs, std::string title) {
  InHand h;
  h.deck = std::move(deck);
  h.problem = problem;
  h.doing = doing;
  h.seconds = secs;
  h.title = std::move(title);
  return h;
}

// The estimate expected is seconds / done * (total - done): 6.0 / 3 * 7 = 14.0 for 3 of 10 decks,
// and 4.0 / 2 * 7 = 14.0 for 2 of 9. "slowest" is expected with two or three decks in hand, but
// not with one.
TEST(ProgressText, SaysTheRunAndTheProblemInHand) {
  const InHand dicho = hand("lactone.dat", 1, Doing::Dichotomy, 2.2, "BENCH lactone");
  const InHand zones = hand("x/a.dat", 3, Doing::Zones, 1.5, "");
  // Problem 0 goes with Doing::Taken: the text then gives the deck's name and seconds, with
  // neither a problem number nor a stage.
  const InHand taken = hand("b.dat", 0, Doing::Taken, 1.1, "");
  const InHand variants = hand("c.dat", 2, Doing::Variants, 4.0, "  T  ");
  // At one decimal 0.04 s becomes 0.0 s, which is still shown rather than left out.
  const InHand merge = hand("d.dat", 1, Doing::Merge, 0.04, "T");
  const struct {
    const char* why;
    std::string got, want;
  } cases[] = {
      {"nothing in hand", line(0, 1, 1.04, 80), "qir: 0 of 1 decks, 1.0 s"},
      {"the rest estimated from the decks done", line(3, 10, 6.0, 80), "qir: 3 of 10 decks, 6.0 s, about 14.0 s to go"},
      {"no estimate before the first deck is done", line(0, 10, 6.0, 80), "qir: 0 of 10 decks, 6.0 s"},
      {"none when all are done", line(10, 10, 6.0, 80), "qir: 10 of 10 decks, 6.0 s"},
      {"one deck: its problem, stage and title", line(0, 1, 2.3, 120, &dicho),
       "qir: 0 of 1 decks, 2.3 s; lactone.dat problem 1, dichotomy engine 2.2 s: BENCH lactone"},
      {"several in hand: the slowest", line(2, 9, 4.0, 120, &zones, 3),
       "qir: 2 of 9 decks, 4.0 s, about 14.0 s to go; slowest x/a.dat problem 3, zone search 1.5 s"},
      {"a deck whose worker has said nothing yet", line(0, 2, 1.1, 80, &taken, 2),
       "qir: 0 of 2 decks, 1.1 s; slowest b.dat, 1.1 s"},
      {"the robust variants, the title's blanks trimmed", line(0, 1, 4.0, 80, &variants),
       "qir: 0 of 1 decks, 4.0 s; c.dat problem 2, robust variants 4.0 s: T"},
      {"merging", line(0, 1, 1.0, 80, &merge), "qir: 0 of 1 decks, 1.0 s; d.dat problem 1, merging 0.0 s: T"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.why;
}

// The last column stays free, so a width w leaves w - 1 columns for text. At 40 two cuts meet: the
// name shrinks to "...ctone.dat", then the line is cut at 36 columns and "..." brings it to 39.
TEST(ProgressText, GivesWayToANarrowTerminalInTurn) {
  const InHand h = hand("decks/lactone.dat", 1, Doing::Dichotomy, 2.2, "BENCH lactone");
  // 90 columns with the title: the whole line and what each narrower width leaves of it
  const std::string whole = "qir: 3 of 9 decks, 6.0 s, about 12.0 s to go; decks/lactone.dat problem 1, dichotomy engine 2.2 s";
  const std::string titled = whole + ": BENCH lactone";
  // Byte lengths can serve as widths here because both strings are plain ASCII. They are 97 and
  // 112; at n + 7 the 103 usable columns hold the line and ": B...", while one less would leave
  // the dots without a letter of the title.
  const int n = static_cast<int>(whole.size()), t = static_cast<int>(titled.size());
  const struct {
    const char* why;
    int width;
    std::string want;
  } cases[] = {
      {"all of it, with a column to spare", t + 1, titled},
      {"one column less: the title cut", t, titled.substr(0, t - 4) + "..."},
      {"room for a title's start: cut", n + 7, whole + ": B..."},
      {"less: no title at all", n + 6, whole},
      {"the line without its title exactly", n + 1, whole},
      {"one less: the estimate goes",  n,
       "qir: 3 of 9 decks, 6.0 s; decks/lactone.dat problem 1, dichotomy engine 2.2 s"},
      {"then the deck's folders, from the left", 76,
       "qir: 3 of 9 decks, 6.0 s; .../lactone.dat problem 1, dichotomy engine 2.2 s"},
      {"no room for the name: twelve columns of it, the end cut", 40,
       "qir: 3 of 9 decks, 6.0 s; ...ctone.d..."},
      {"a terminal of one column: nothing", 1, ""},
      {"or none", 0, ""},
  };
  for (const auto& c : cases) {
    const std::string got = line(3, 9, 6.0, c.width, &h);
    EXPECT_EQ(got, c.want) << c.why << " (width " << c.width << ")";
    // Width 0 would give a limit of -1, hence the max with 0.
    EXPECT_LE(columns(got), std::max(0, c.width - 1)) << c.why;
  }
}

TEST(ProgressText, TitlesOfAnyBytesNeverWrapNorCommandTheTerminal) {
  // The C1 literal is written in two pieces because a hex escape takes in every hex digit that
  // follows, so the 31 would otherwise join \x9b.
  const struct {
    const char* why;
    std::string deck, title;
  } cases[] = {
      {"escape sequences and controls", "a\r.dat", "clear\x1b[2J\x07 tab\there"},
      {"a C1 control sequence introducer", "b.dat", "x\xc2\x9b" "31mred"},
      {"Latin-1 from an old editor", "c\xe9.dat", "caf\xe9 au lait caf\xe9 au lait caf\xe9 au lait caf\xe9"},
      {"two-byte characters cut anywhere", "d.dat", std::string(60, 'x') + "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
      {"wide characters count two columns", "e.dat", "\xe6\xbc\xa2\xe5\xad\x97\xe6\xbc\xa2\xe5\xad\x97\xe6\xbc\xa2\xe5\xad\x97\xe6\xbc\xa2"
                                                     "\xe5\xad\x97\xe6\xbc\xa2\xe5\xad\x97\xe6\xbc\xa2\xe5\xad\x97\xf0\x9f\x98\x80\xf0\x9f\x98\x80"},
      {"a title cut inside a character", "f.dat", "abc\xe2\x80"},
  };
  for (const auto& c : cases) {
    const InHand h = hand(c.deck, 1, Doing::Zones, 1.0, c.title);
    // Going through the widths one by one moves the cut a column at a time, so it meets the
    // multi-byte characters at different places.
    for (int width = 0; width <= 130; ++width) {
      const std::string got = line(0, 1, 1.0, width, &h);
      EXPECT_LE(columns(got), std::max(0, width - 1)) << c.why << " width " << width;
      for (unsigned char b : got) ASSERT_FALSE(b < 0x20 || b == 0x7f) << c.why << " width " << width;
      // c2 9b is well-formed UTF-8 and passes both the control byte check above and the
      // whole-character check below, so it needs a check of its own.
      ASSERT_EQ(got.find("\xc2\x9b"), std::string::npos) << c.why;
      // every character whole: a lead byte is followed by as many continuation bytes as it says
      for (std::size_t i = 0; i < got.size();) {
        const auto b = static_cast<unsigned char>(got[i]);
        // Bytes 80 to bf can't begin a character, and c0 and c1 could only begin overlong forms.
        ASSERT_TRUE(b < 0x80 || b >= 0xc2) << c.why << " width " << width << " byte " << i;
        const std::size_t len = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
        // This must come before the continuation bytes are read, since it keeps i + k inside the
        // string.
        ASSERT_LE(i + len, got.size()) << c.why << " width " << width;
        for (std::size_t k = 1; k < len; ++k) ASSERT_EQ(static_cast<unsigned char>(got[i + k]) & 0xc0, 0x80) << c.why;
        i += len;
      }
    }
  }
}

}  // namespace
