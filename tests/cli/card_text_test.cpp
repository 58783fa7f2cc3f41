// Card bytes become valid UTF-8 text for the results: UTF-8 kept, Latin-1 read as such, a character cut
// by the card's end dropped.
#include <gtest/gtest.h>

#include <string>

#include "qir/record/text.h"

namespace {

TEST(CardText, EveryCardBecomesValidText) {
  const struct {
    const char* why;
    std::string bytes, text;
  } cases[] = {
      {"plain ASCII stays", "NACL  Mo", "NACL  Mo"},
      {"UTF-8 stays", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80"},
      {"a Latin-1 e acute is read as Latin-1", "caf\xE9 au lait", "caf\xC3\xA9 au lait"},
      {"Latin-1 at the end", "na\xEFve", "na\xC3\xAFve"},
      {"a UTF-8 character cut by the card's end is dropped", "abc\xC3", "abc"},
      {"three-byte character cut after its second byte", "abc\xE2\x80", "abc"},
      {"an overlong form is no UTF-8: each byte Latin-1", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"a surrogate is no UTF-8", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0 "},
      {"C1 controls and control characters are blanks", "a\x85" "b\x01" "c\x7F", "a b c "},
      {"C1 controls written as UTF-8 too, U+00A0 kept", "a\xC2\x9B" "b\xC2\x80" "c\xC2\xA0", "a b c\xC2\xA0"},
  };
  for (const auto& c : cases) EXPECT_EQ(qir::record::card_text(c.bytes), c.text) << c.why;
}

}  // namespace
