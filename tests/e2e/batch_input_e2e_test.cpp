// What a run reads, end to end: a card too long for any deck is named, standard input is read within a
// bound, and a deck is never written to.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::count_of;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::ScratchDir;

const std::string kExamples = QIR_EXAMPLES;
const std::string kInputError = "0ERROR IN INPUT, PROGRAM STOPS.\r\n";

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The example deck with its title card (card 1) or its first line card (card 4) made `width` long.
std::string deck_with_long_card(int card, std::size_t width) {
  std::string deck = read_file(kExamples + "/nacl.dat");
  std::size_t at = 0;
  for (int k = 1; k < card; ++k) at = deck.find('\n', at) + 1;
  std::size_t end = deck.find_first_of("\r\n", at);
  const std::size_t length = end - at;
  // the card's own columns, then blanks: the values stay in their columns
  deck.insert(end, std::string(width - length, ' '));
  return deck;
}

TEST(BatchInput, ACardTooLongForTheUnitTableIsNamed) {
  // The unit table reads records of up to 65536 characters; a longer one is no card.
  const struct {
    int card;
    std::size_t width;
    bool read;
  } cases[] = {
      {1, 65536, true},
      {1, 65537, false},
      {4, 65536, true},
      {4, 70000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("card " + std::to_string(c.card) + ", " + std::to_string(c.width) + " characters");
    ScratchDir dir;
    dir.write("QIRINP.DAT", deck_with_long_card(c.card, c.width));
    const auto r = run_program(QIR_BIN, dir.path(), "\n");
    const std::string says = "QIRINP.DAT, card " + std::to_string(c.card) + ": over 65536 characters long";
    if (c.read) {
      EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
      EXPECT_EQ(count_of(r.out, says), 0);
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(count_of(r.out, says), 1) << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
      // the report is as it always was: the run stops at the card
      EXPECT_TRUE(ends_with(dir.report(), kInputError));
    }
  }
}

TEST(BatchInput, ACardThatCannotBeReadSaysWhy) {
  ScratchDir dir;
  fs::create_directory(dir / "QIRINP.DAT");
  const auto r = run_program(QIR_BIN, dir.path(), "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(count_of(r.out, "QIRINP.DAT, card 1: the card cannot be read (Is a directory)."), 1) << r.out;
  EXPECT_TRUE(ends_with(dir.report(), kInputError));
}

}  // namespace
