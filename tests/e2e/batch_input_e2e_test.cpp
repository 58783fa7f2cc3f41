// What a run reads, end to end: a card too long for any deck is named, standard input is read within a
// bound, and a deck is never written to.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/e2e/batch_support.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::count_of;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::ScratchDir;

const std::string kExamples = QIR_EXAMPLES;
constexpr std::size_t kMiB = std::size_t{1} << 20;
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

batch::Running qir(const ScratchDir& dir, std::vector<std::string> args, const std::string& input = "/dev/null") {
  batch::Launch l;
  l.argv = {QIR_BIN, "--classic"};
  l.argv.insert(l.argv.end(), args.begin(), args.end());
  l.dir = dir.path();
  l.input = input;
  return batch::Running(l);
}

TEST(BatchInput, StandardInputIsReadWithinItsBound) {
  // 64 MiB at most: the example deck padded after its END card (never read) to the bound is run; a byte
  // more, or a device without end, is refused with a sentence and nothing is run.
  const std::string nacl = read_file(kExamples + "/nacl.dat");
  const struct {
    const char* what;
    std::size_t bytes;  // 0: /dev/zero
    int status;
  } cases[] = {
      {"exactly 64 MiB", 64 * kMiB, 0},
      {"a byte more", 64 * kMiB + 1, 1},
      {"/dev/zero", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string input = "/dev/zero";
    if (c.bytes > 0) {
      std::string deck = nacl;
      deck.resize(c.bytes, ' ');
      dir.write("in.dat", deck);
      input = "in.dat";
    }
    auto run = qir(dir, {"--json", "out.json", "-"}, input);
    EXPECT_EQ(run.wait(), c.status) << run.err();
    if (c.status == 0) {
      EXPECT_EQ(run.err(), "");
      // the deck's classic report: the padding after END is never read
      ScratchDir alone;
      alone.write("QIRINP.DAT", nacl);
      run_program(QIR_BIN, alone.path(), "\n");
      EXPECT_EQ(read_file(dir / "stdin_qir" / "QIRUT.LST"), alone.report());
    } else {
      EXPECT_EQ(count_of(run.err(), "qir: standard input: the deck cannot be read (it is over 64 MiB); give a deck of "
                                    "cards."),
                1)
          << run.err();
      EXPECT_FALSE(fs::exists(dir / "stdin_qir"));
    }
  }
}

TEST(BatchInput, AMissingTemporaryFolderIsSaidBeforeAnythingRuns) {
  ScratchDir dir;
  fs::copy_file(kExamples + "/nacl.dat", dir / "nacl.dat");
  batch::Launch l;
  l.argv = {QIR_BIN, "--classic", "nacl.dat"};
  l.dir = dir.path();
  l.input = "/dev/null";
  l.env = {{"TMPDIR", (dir / "no-such-folder").string()}};
  batch::Running run(l);
  EXPECT_EQ(run.wait(), 1);
  EXPECT_EQ(run.err(), "qir: the temporary folder " + (dir / "no-such-folder").string() +
                           " (TMPDIR) cannot be written (No such file or directory); set TMPDIR to a folder you can "
                           "write to.\n");
  EXPECT_FALSE(fs::exists(dir / "nacl_qir"));
}

TEST(BatchInput, ADeckNameTooLongForItsFolderFailsAlone) {
  // A file name holds 255 bytes, the folder's is the stem and "_qir": a stem of 251 fits, 252 does not.
  ScratchDir dir;
  const std::string fits(251, 'f'), too_long(252, 'l');
  for (const auto& name : {fits, too_long}) fs::copy_file(kExamples + "/nacl.dat", dir / name);
  fs::copy_file(kExamples + "/zno.dat", dir / "zno.dat");
  auto run = qir(dir, {"--json", "out.json", fits, too_long, "zno.dat"});
  EXPECT_EQ(run.wait(), 1) << run.err();
  EXPECT_EQ(count_of(run.err(), "qir: " + too_long + "_qir: the output folder for " + too_long +
                                    " cannot be written (File name too long); give the deck a shorter name."),
            1)
      << run.err();
  EXPECT_EQ(count_of(run.err(), "\n"), 1);  // that deck alone is said
  EXPECT_TRUE(fs::exists(dir / (fits + "_qir") / "QIRUT.LST"));
  EXPECT_TRUE(fs::exists(dir / "zno_qir" / "QIRUT.LST"));
  const auto j = nlohmann::json::parse(read_file(dir / "out.json"));
  EXPECT_EQ(j["decks"][0]["exit_status"], 0);
  EXPECT_EQ(j["decks"][1]["exit_status"], 1);
  EXPECT_EQ(j["decks"][2]["exit_status"], 0);
}

}  // namespace
