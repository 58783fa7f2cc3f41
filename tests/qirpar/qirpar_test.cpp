// The qirpar dialogue, driven through its standard input: new deck heads and changes to decks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "layout/format.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::crlf;
using testing_support::read_file;
using testing_support::run_command;
using testing_support::run_program;
using testing_support::ScratchDir;

// A card as the file holds it: 80 columns.
std::string card(std::string s) {
  s.resize(80, ' ');
  return s;
}

std::string deck(const std::vector<std::string>& cards) {
  std::string s;
  for (const auto& c : cards) s += card(c) + "\r\n";
  return s;
}

// The complete deck of the fixture, card by card: title, two parameter cards, two line cards,
// the blank end-of-lines card and END.
std::vector<std::string> complete_cards() {
  const std::string bytes = read_file(std::string(QIR_TESTDATA) + "/qirpar_complete.dat");
  std::vector<std::string> cards;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find("\r\n", at);
    cards.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return cards;
}

using testing_support::count_of;

// Copies the fixture to the file `name` of the directory and answers the dialogue with `answers`.
testing_support::RunResult change(const ScratchDir& dir, const std::string& answers,
                                  const std::string& name = "DECK.DAT") {
  dir.write(name, deck(complete_cards()));
  return run_program(QIRPAR_BIN, dir.path(), "y\n" + name + "\n" + answers);
}

// ---- new deck heads ----

TEST(QIRPAR, StandardDeckHeadIsTitleNineAndZeroCards) {
  // Choice 2 only adds its warning: the deck is the standard one.
  const struct {
    std::string menu;
    bool warned;
  } cases[] = {{"1", false}, {"2", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.menu);
    ScratchDir dir;
    dir.write("xindex.inp", crlf({"an earlier file", "with", "more", "records", "than", "the new one"}));
    // A menu answer outside 1 .. 6, or none, shows the menu again.
    const auto r = run_program(QIRPAR_BIN, dir.path(), "n\n7\n\n" + c.menu + "\nmy title\n\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.read("xindex.inp"), crlf({card("my title"), "9" + std::string(79, ' '), card("0.0")}));
    EXPECT_EQ(count_of(r.out, "Wrong answer,   try again."), 2);
    EXPECT_EQ(count_of(r.out, "Answer 1,2,3,4,5 or 6"), 3);
    EXPECT_EQ(r.out.find("repeat NOT  recommended.") != std::string::npos, c.warned);
    // Closing text A: the deck description, the pause, then the hint on adding the data.
    EXPECT_NE(r.out.find("\r\n3. One record that begins with  0.0 \"   \"     \"    \r\n"), std::string::npos);
    EXPECT_NE(r.out.find("\r\n4. Umpteen records with the data  (F10.4, max. 8F10.4 per  record\r\n"),
              std::string::npos);
    const auto pause = r.out.find("Execution suspended : ");
    ASSERT_NE(pause, std::string::npos);
    EXPECT_LT(r.out.find("Give ENTER  ( CR )  to continue"), pause);
    EXPECT_GT(r.out.find("QIRINP.DAT is the standard input file for the QIR program."), pause);
  }
}

TEST(QIRPAR, AReplyFromAFileAtThePauseEndsItAndRunsNothing) {
  ScratchDir dir;
  const auto r = run_program(QIRPAR_BIN, dir.path(), "n\n6\nWITH DEFAULTS\ntouch X\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(dir.exists("X"));
  EXPECT_NE(r.out.find("QIRINP.DAT is the standard input file for the QIR program."), std::string::npos) << r.out;
}

TEST(QIRPAR, ClosingTextsNameTheFilesAsQirOpensThem) {
  // qir opens QIRINP.DAT and writes QIRUT.LST, in capitals; a name in lower case is another file on Linux.
  for (const char* menu : {"1", "3"}) {
    SCOPED_TRACE(menu);
    ScratchDir dir;
    const auto r = run_program(QIRPAR_BIN, dir.path(), std::string("n\n") + menu + "\nmy title\n\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("QIRINP.DAT"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("qirinp"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Qirinp"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("qirut"), std::string::npos) << r.out;
  }
}

TEST(QIRPAR, HelpAndVersionPrintAndExitWithoutTheDialogue) {
  const struct {
    const char* args;
    int status;
    const char* says;
  } cases[] = {
      {"--help", 0, "Usage: qirpar"},
      {"-h", 0, "qir reads its deck from QIRINP.DAT."},
      {"--version", 0, "qirpar 1.1.0"},
      {"--bogus", 2, "qirpar: '--bogus' is not an option; qirpar takes none but --help and --version."},
      {"--help more", 2, "'--help' is not an option"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ScratchDir dir;
    // no keyboard input: a dialogue started by mistake would end on it, not wait
    const auto r = run_command("'" + std::string(QIRPAR_BIN) + "' " + c.args, dir.path(), "");
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Do you want to change"), std::string::npos) << r.out;
    EXPECT_FALSE(dir.exists("xindex.inp"));
  }
}

TEST(QIRPAR, DefaultsDeckSpellsOutWhatQirWouldAssume) {
  ScratchDir dir;
  const auto r = run_program(QIRPAR_BIN, dir.path(), "n\n6\nWITH DEFAULTS\n\n");
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string def1 = "9004 0 0 0 3.0  4.5    1.54060 000 3 6 6 6 0 5 1 0   0.0       0.0     6.0     0";
  const std::string def2 = "       0.0       4.0      14.0" + std::string(50, ' ');
  ASSERT_EQ(dir.read("xindex.inp"), crlf({card("WITH DEFAULTS"), def1, def2}));

  // Read under the layout of parameter card 1, the card gives the documented defaults, except
  // that INTENS is the non-blank 0 (intensity codes) and INDAT names the keyboard.
  static const layout::Format p1{"(I1,2A1,I1,3I2,2F5.2,F10.5,I2,2I1,8I2,2F10.5,F8.4,I2)"};
  int MAN, NSOLMX, LINCO, LZERCK, K, NQ1, NQ2, NZ1, NZ2, NR, INDAT, LIST, J, NTST;
  layout::Table<int, 1, 3> NSYST;
  layout::Chars<1> INSTR, INTENS;
  float TOL2, TOL3, WAVEL, WMOL, DOBS, TOLG;
  layout::InputError err;
  ASSERT_EQ(layout::read_internal(def1, p1, &err, MAN, INSTR, INTENS, NSOLMX, NSYST, TOL2, TOL3, WAVEL, LINCO,
                                  LZERCK, K, NQ1, NQ2, NZ1, NZ2, NR, INDAT, LIST, J, WMOL, DOBS, TOLG, NTST),
            0);
  EXPECT_EQ(MAN, 9);
  EXPECT_EQ(INSTR(1), '0');
  EXPECT_EQ(INTENS(1), '0');
  EXPECT_EQ(NSOLMX, 4);
  EXPECT_EQ(NSYST(1) | NSYST(2) | NSYST(3), 0);
  EXPECT_EQ(TOL2, 3.0f);
  EXPECT_EQ(TOL3, 4.5f);
  EXPECT_EQ(WAVEL, 1.5406f);
  EXPECT_EQ(LINCO | LZERCK | K | NR | J | NTST, 0);
  EXPECT_EQ(NQ1, 3);
  EXPECT_EQ(NQ2, 6);
  EXPECT_EQ(NZ1, 6);
  EXPECT_EQ(NZ2, 6);
  EXPECT_EQ(INDAT, 5);
  EXPECT_EQ(LIST, 1);
  EXPECT_EQ(WMOL, 0.0f);
  EXPECT_EQ(DOBS, 0.0f);
  EXPECT_EQ(TOLG, 6.0f);
  static const layout::Format p2{"(8F10.5)"};
  layout::Table<float, 1, 8> c2;
  ASSERT_EQ(layout::read_internal(def2, p2, &err, c2), 0);
  EXPECT_EQ(c2(1), 0.0f);  // ZERCOR
  EXPECT_EQ(c2(2), 4.0f);  // PRNTMR
  EXPECT_EQ(c2(3), 14.0f);  // PRNTLN
}

struct PagesCase {
  std::string menu;
  std::string title;
  std::string card1;
  bool manual;
  bool instructions;
};
const PagesCase kPages[] = {
    {"3", " print manual", "1", true, false},
    {"4", " print instructions", "91", false, true},
    {"5", " print manual and instructions", "11", true, true},
};

TEST(QIRPAR, PageDecksAskForTheManualOrTheInstructions) {
  for (const auto& c : kPages) {
    SCOPED_TRACE(c.menu);
    ScratchDir dir;
    const auto r = run_program(QIRPAR_BIN, dir.path(), "n\n" + c.menu + "\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.read("xindex.inp"), crlf({card(c.title), card(c.card1), card("0.0")}));
    EXPECT_NE(r.out.find("You now have the input file   xindex.inp "), std::string::npos);
    EXPECT_EQ(r.out.find("Execution suspended"), std::string::npos);  // closing text B has no pause
  }
}

TEST(QIRPAR, PageDecksMakeQirPrintThePages) {
  for (const auto& c : kPages) {
    SCOPED_TRACE(c.menu);
    ScratchDir dir;
    ASSERT_EQ(run_program(QIRPAR_BIN, dir.path(), "n\n" + c.menu + "\n").status, 0);
    std::filesystem::copy_file(dir / "xindex.inp", dir / "QIRINP.DAT");
    run_program(QIR_BIN, dir.path(), "\n");
    const std::string report = dir.report();
    EXPECT_EQ(report.find("***  INSTRUCTION  MANUAL  ***") != std::string::npos, c.manual);
    EXPECT_EQ(report.find("1 INSTRUCTIONS FOR SPECIAL FEATURES ****  VERSION  12  ***** ") != std::string::npos,
              c.instructions);
    // The deck has no lines: the pages come before the end of the input.
    EXPECT_NE(report.find("0UNEXPECTED END OF INPUT, PROGRAM STOPS"), std::string::npos);
  }
}

// ---- changing a deck ----

TEST(QIRPAR, TwoZonesReplaceTheEndCardAndCloseTheList) {
  ScratchDir dir;
  const auto r = change(dir, "2\n12.5 20.1 0 99999\ny\n30.0,40.0,5.5,0\nn\nn\nn\nn\nn\nn\n\n");
  EXPECT_EQ(r.status, 0) << r.out;
  auto cards = complete_cards();
  cards[1][31] = '1';  // LINCO
  cards.pop_back();    // the END card
  const std::string zone1 = "     12.50     20.10      0.08  99999.00";  // third value raised to 0.08
  const std::string zone2 = "     30.00     40.00      5.50      0.00";
  cards.insert(cards.end(), {zone1, zone2, "0.0", "END"});
  EXPECT_EQ(dir.read("DECK.DAT"), deck(cards));
  // Every card is shown as it is written back.
  EXPECT_NE(r.out.find("\r\n" + card(zone1) + "\r\n"), std::string::npos);
  EXPECT_NE(r.out.find("Read the above, then press ENTER"), std::string::npos);
}

TEST(QIRPAR, EachKindOfCardSetsItsSwitchColumn) {
  const struct {
    std::string menu;
    std::string values;
    std::string card;
    int column;
    int wrong;  // entries asked again
  } cases[] = {
      // A value typed without a decimal point has two implied decimals.
      {"1", "523\n1234.5\n", "      5.23   1234.50", 32, 0},
      {"2", "1 2 3 4\n", "      1.00      2.00      3.00      4.00", 32, 0},
      // The values of a list may run over several lines.
      {"3", "17.1 17.2\n17.3 0 0 0\n", "     17.10     17.20     17.30      0.00      0.00      0.00", 44, 0},
      // A value too wide for F10.2 would be written as asterisks: the entry is asked again.
      {"1", "99999999.\n1.\n523\n1234.5\n", "      5.23   1234.50", 32, 1},
      {"2", "1 2 3 123456789\n1 2 3 4\n", "      1.00      2.00      3.00      4.00", 32, 1},
      {"3", "1 2 3 4 5 -1e7\n17.1 17.2 17.3 0 0 0\n",
       "     17.10     17.20     17.30      0.00      0.00      0.00", 44, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.menu + ": " + c.values);
    ScratchDir dir;
    // Anything but y ends the list; x at the first parameter question writes back at once.
    const auto r = change(dir, c.menu + "\n" + c.values + "no\nx\n");
    EXPECT_EQ(r.status, 0) << r.out;
    auto cards = complete_cards();
    cards[1][c.column - 1] = '1';
    cards.back() = c.card;
    cards.insert(cards.end(), {"0.0", "END"});
    EXPECT_EQ(dir.read("DECK.DAT"), deck(cards));
    EXPECT_EQ(r.out.find("Read the above"), std::string::npos);
    EXPECT_EQ(count_of(r.out, "Wrong answer,   try again."), c.wrong);
  }
}

TEST(QIRPAR, XAtTheWavelengthKeepsTheToleranceAlreadyChanged) {
  ScratchDir dir;
  const auto r = change(dir, "4\ny\n  4.0\nx\n");
  EXPECT_EQ(r.status, 0) << r.out;
  auto cards = complete_cards();
  cards[1].replace(70, 8, "  4.0   ");  // TOLG, columns 71-78, as typed
  EXPECT_EQ(dir.read("DECK.DAT"), deck(cards));
}

TEST(QIRPAR, ParameterTextsGoIntoTheirColumnsAsTyped) {
  ScratchDir dir;
  const auto r = change(dir, "4\nn\ny\n   1.54060\ny\n-0.05\ny\n5.0\ny\n12345678901234\n\n");
  EXPECT_EQ(r.status, 0) << r.out;
  auto cards = complete_cards();
  cards[1].replace(20, 10, "   1.54060");  // WAVEL
  cards[2].replace(0, 10, "-0.05     ");  // ZERCOR
  cards[2].replace(10, 10, "5.0       ");  // PRNTMR
  cards[2].replace(20, 10, "1234567890");  // PRNTLN: only the ten columns of the field
  EXPECT_EQ(dir.read("DECK.DAT"), deck(cards));
  EXPECT_EQ(count_of(r.out, "Do you want to change \r\n"), 5);
  EXPECT_NE(r.out.find("There is no sense in settting it any lower."), std::string::npos);
}

TEST(QIRPAR, FirstCharacterDecidesAParameterAnswer) {
  const struct {
    std::string answer;
    int wrong;     // times the question was asked again
    bool changed;  // the tolerance was asked for
  } cases[] = {
      {"yes", 0, true}, {"Y", 0, true},  {"no", 0, false}, {"N", 0, false},
      {"", 1, false},   {" y", 1, false}, {"q", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.answer + "'");
    ScratchDir dir;
    // After a wrong answer the question comes again and is answered n.
    const std::string then = c.changed ? "3.5\n" : c.wrong ? "n\n" : "";
    const auto r = change(dir, "4\n" + c.answer + "\n" + then + "x\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(count_of(r.out, "Wrong answer,   try again."), c.wrong);
    EXPECT_EQ(count_of(r.out, "the tolerance, tolg?  Y/N"), 1 + c.wrong);
    auto cards = complete_cards();
    if (c.changed) cards[1].replace(70, 8, "3.5     ");
    EXPECT_EQ(dir.read("DECK.DAT"), deck(cards));
  }
}

TEST(QIRPAR, FileNameIsCutToTenCharacters) {
  ScratchDir dir;
  dir.write("deck123456", deck(complete_cards()));
  const auto r = run_program(QIRPAR_BIN, dir.path(), "yes\ndeck123456789\n4\ny\n7.0\nx\n");
  EXPECT_EQ(r.status, 0) << r.out;
  auto cards = complete_cards();
  cards[1].replace(70, 8, "7.0     ");
  EXPECT_EQ(dir.read("deck123456"), deck(cards));
  EXPECT_FALSE(dir.exists("deck123456789"));
}

TEST(QIRPAR, LongDeckSurvivesAChangeIntact) {
  // 150 cards after the first three, well beyond the hundred the dialogue used to hold.
  std::vector<std::string> cards = {card("LONG DECK"), card("9"), card("0.0")};
  for (int k = 1; k <= 148; ++k) cards.push_back(layout::format_record("(F10.4,62X,I8)", 10.0f + 0.5f * k, k));
  cards.insert(cards.end(), {"", "END"});
  ScratchDir dir;
  dir.write("LONG.DAT", deck(cards));
  const auto r = run_program(QIRPAR_BIN, dir.path(), "y\nLONG.DAT\n1\n1\n2\nn\nx\n");
  EXPECT_EQ(r.status, 0) << r.out;
  cards[1][31] = '1';
  cards.back() = "      0.01      0.02";
  cards.insert(cards.end(), {"0.0", "END"});
  EXPECT_EQ(dir.read("LONG.DAT"), deck(cards));
}

TEST(QIRPAR, DeckWithoutEndCardKeepsItsLastCard) {
  auto cards = complete_cards();
  cards.pop_back();  // ends with the blank end-of-lines card
  ScratchDir dir;
  dir.write("OPEN.DAT", deck(cards));
  const auto r = run_program(QIRPAR_BIN, dir.path(), "y\nOPEN.DAT\n1\n100\n200\nn\nx\n");
  EXPECT_EQ(r.status, 0) << r.out;
  cards[1][31] = '1';
  cards.insert(cards.end(), {"      1.00      2.00", "0.0", "END"});
  EXPECT_EQ(dir.read("OPEN.DAT"), deck(cards));
}

TEST(QIRPAR, EndCountsInColumnOneOrTwoOnly) {
  // As the card reader of qir sees it: END in column 1 or 2 is the end card the new cards replace; in
  // column 3 it is a card of the deck, kept, and the new cards follow it.
  const struct {
    std::string end;
    bool replaced;
  } cases[] = {{"END", true}, {" END", true}, {"  END", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.end + "'");
    auto cards = complete_cards();
    cards.back() = c.end;
    ScratchDir dir;
    dir.write("D.DAT", deck(cards));
    const auto r = run_program(QIRPAR_BIN, dir.path(), "y\nD.DAT\n1\n100\n200\nn\nx\n");
    EXPECT_EQ(r.status, 0) << r.out;
    cards[1][31] = '1';
    if (c.replaced) cards.pop_back();
    cards.insert(cards.end(), {"      1.00      2.00", "0.0", "END"});
    EXPECT_EQ(dir.read("D.DAT"), deck(cards));
  }
}

TEST(QIRPAR, ChoiceFourAddsNoCards) {
  ScratchDir dir;
  // The menu comes again after a number outside 1 .. 4.
  const auto r = change(dir, "0\n5\n4\nn\nn\nn\nn\nn\n\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(count_of(r.out, "Wrong answer,   try again."), 2);
  EXPECT_EQ(dir.read("DECK.DAT"), deck(complete_cards()));
  EXPECT_NE(r.out.find("Execution suspended :  Read the above, then press ENTER  \r\n"), std::string::npos);
}

TEST(QIRPAR, DeckWithOnlyItsHeadIsLeftAlone) {
  ScratchDir dir;
  const std::string head = crlf({"TITLE", "9", "0.0"});
  dir.write("HEAD.DAT", head);
  const auto r = run_program(QIRPAR_BIN, dir.path(), "y\nHEAD.DAT\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("This file does not contain diffraction data"), std::string::npos);
  EXPECT_EQ(dir.read("HEAD.DAT"), head);
}

TEST(QIRPAR, FileThatIsNoDeckEndsTheRunNamingIt) {
  const struct {
    std::string name;
    const char* bytes;  // null: no such file
  } cases[] = {{"NOSUCH.DAT", nullptr}, {"SHORT.DAT", "TITLE\r\n9\r\n"}, {"EMPTY.DAT", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (c.bytes) dir.write(c.name, c.bytes);
    const auto r = run_program(QIRPAR_BIN, dir.path(), "y\n" + c.name + "\n4\nn\nn\nn\nn\nn\n\n");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find(c.name), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Do you want to:"), std::string::npos);
    if (c.bytes) {
      EXPECT_EQ(dir.read(c.name), c.bytes);
    } else {
      EXPECT_FALSE(dir.exists(c.name));
    }
  }
  ScratchDir dir;
  const auto r = run_program(QIRPAR_BIN, dir.path(), "y\n   \n4\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("The file name is blank"), std::string::npos) << r.out;
}

TEST(QIRPAR, EndOfKeyboardInputNeverLoops) {
  // A changed deck stays as it was; a new deck head is written only after its last answer, so an
  // earlier xindex.inp stays too.
  // The message ends saying what the file holds: nothing chosen yet, the new deck, or the deck named.
  const struct {
    std::string input;
    std::string left;
  } cases[] = {
      {"", "no file was written."},
      {"n\n", "xindex.inp was not written."},
      {"n\n9\n9\n", "xindex.inp was not written."},
      {"n\n1\n", "xindex.inp was not written."},
      {"n\n6\n", "xindex.inp was not written."},
      {"y\n", "no file was written."},
      {"y\nDECK.DAT\n", "DECK.DAT is unchanged."},
      {"y\nDECK.DAT\n4\nq\n", "DECK.DAT is unchanged."},
      {"y\nDECK.DAT\n4\ny\n", "DECK.DAT is unchanged."},
      {"y\nDECK.DAT\n2\n12.5 20.1\n", "DECK.DAT is unchanged."},
      {"y\nDECK.DAT\n2\n12.5 20.1 0 99999\n", "DECK.DAT is unchanged."},
      {"y\nDECK.DAT\n1\n523\n", "DECK.DAT is unchanged."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    ScratchDir dir;
    const std::string before = deck(complete_cards());
    dir.write("DECK.DAT", before);
    dir.write("xindex.inp", before);
    const auto r = run_program(QIRPAR_BIN, dir.path(), c.input);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("the keyboard: the input ended before the dialogue was finished; " + c.left), std::string::npos)
        << r.out;
    EXPECT_EQ(dir.read("DECK.DAT"), before);
    EXPECT_EQ(dir.read("xindex.inp"), before);
  }
}

TEST(QIRPAR, NonNumericAnswerEndsTheRun) {
  const std::string inputs[] = {"n\na\n", "y\nDECK.DAT\nx\n", "y\nDECK.DAT\n1\n5x3\n",
                                "y\nDECK.DAT\n2\n12.5 abc 1 1\n", "y\nDECK.DAT\n3\n1 2 3 4 5 six\n"};
  for (const auto& input : inputs) {
    SCOPED_TRACE(input);
    ScratchDir dir;
    const std::string before = deck(complete_cards());
    dir.write("DECK.DAT", before);
    const auto r = run_program(QIRPAR_BIN, dir.path(), input + "n\nn\nn\nn\nn\nn\nn\n\n");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("the keyboard"), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("DECK.DAT"), before);
  }
}

// ---- with qir ----

// Editors often leave blank cards behind the END card. They are not part of the deck: a trial lattice
// added to such a deck goes before END, the blanks are dropped, and qir reads the lattice.
TEST(QIRPAR, CardsAddedToADeckWithBlanksAfterEndAreReadByQir) {
  ScratchDir dir;
  const auto lines = complete_cards();  // NaCl, Mo K-alpha 1
  const std::string more = "   66.4805   70.3779   79.7730   85.2518  107.2705";
  dir.write("QIRINP.DAT", deck({lines[0], lines[1], lines[2], lines[3], lines[4], more, "", "END", "", ""}));
  const auto par = run_program(QIRPAR_BIN, dir.path(), "y\nQIRINP.DAT\n3\n5.6402 5.6402 5.6402 90 90 90\nn\nx\n");
  ASSERT_EQ(par.status, 0) << par.out;
  std::string card1 = lines[1];
  card1.resize(80, ' ');
  card1[43] = '1';  // NR
  const std::string lattice = "      5.64      5.64      5.64     90.00     90.00     90.00";
  EXPECT_EQ(dir.read("QIRINP.DAT"), deck({lines[0], card1, lines[2], lines[3], lines[4], more, "", lattice, "0.0",
                                          "END"}));
  const auto r = run_program(QIR_BIN, dir.path(), "\n");
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string report = dir.report();
  // The lattice was read: the problem goes straight to refinement, with no zone search.
  EXPECT_NE(report.find("0LATTICE INPUT FINISHED, FIRST   1 WILL BE PROCESSED"), std::string::npos);
  EXPECT_EQ(report.find("POSSIBLE LATTICES BASED ON THE ABOVE COMBINATION OF ZONES"), std::string::npos);
  EXPECT_NE(report.find("0END OF INPUT,  NORMAL END OF PROGRAM"), std::string::npos);
}

// A deck head from qirpar, completed with the lines of a known cell and given the wavelength of the
// data by a second qirpar run, runs in qir to its normal end.
TEST(QIRPAR, DeckMadeByQirparRunsInQir) {
  ScratchDir dir;
  ASSERT_EQ(run_program(QIRPAR_BIN, dir.path(), "n\n1\nSODIUM CHLORIDE FROM QIRPAR\n\n").status, 0);
  std::string bytes = dir.read("xindex.inp");
  const auto lines = complete_cards();  // two line cards of NaCl, Mo K-alpha 1
  bytes += deck({lines[3], lines[4], "   66.4805   70.3779   79.7730   85.2518  107.2705", "", "END"});
  dir.write("QIRINP.DAT", bytes);
  ASSERT_EQ(run_program(QIRPAR_BIN, dir.path(), "y\nQIRINP.DAT\n4\nn\ny\n   0.70930\nx\n").status, 0);
  const auto r = run_program(QIR_BIN, dir.path(), "\n");
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string report = dir.report();
  EXPECT_NE(report.find("0THE WAVELENGTH IS    0.7093"), std::string::npos);
  const std::string end = "0END OF INPUT,  NORMAL END OF PROGRAM\r\n";
  ASSERT_GE(report.size(), end.size());
  EXPECT_EQ(report.substr(report.size() - end.size()), end);
}

}  // namespace
