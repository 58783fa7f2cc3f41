// The dialogue of qirpar: writes a new deck head or changes an existing deck.
#include "qirpar/qirpar.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "layout/units.h"

namespace qirpar {
namespace {

using Card = layout::Chars<80>;

constexpr int kOut = 0;  // the deck being written or changed

// Thrown when the keyboard input runs out before the dialogue is finished; QIRPAR ends the run saying what
// the file holds.
struct KeyboardEnded {};

// The keyboard input ran out: never wait or loop on it.
[[noreturn]] void keyboard_ended() { throw KeyboardEnded{}; }

// One answer from the keyboard: a field that is not a number ends the run, so does the end of the input.
template <class... Ts>
void ask(const layout::Format& f, Ts&&... xs) {
  const int st = layout::read_status(layout::kKeyboard, f, xs...);
  if (st > 0) layout::fail(layout::describe_last_error(layout::kKeyboard));
  if (st < 0) keyboard_ended();
}

// A list of values from the keyboard, with the same two endings.
template <class... Ts>
void ask_list(Ts&&... xs) {
  const int st = layout::read_list_status(layout::kKeyboard, xs...);
  if (st > 0) layout::fail(layout::describe_last_error(layout::kKeyboard));
  if (st < 0) keyboard_ended();
}

void wrong_answer() {
  static const layout::Format wrong{"(' Wrong answer,   try again.')"};
  layout::write(layout::kScreen, wrong);
}

// The first character of an answer line.
char answer() {
  static const layout::Format a1{"(A1)"};
  layout::Chars<1> ANS;
  ask(a1, ANS);
  return ANS(1);
}

// Questions where only y or Y means yes.
bool yes(const layout::Format& question) {
  layout::write(layout::kScreen, question);
  const char c = answer();
  return c == 'y' || c == 'Y';
}

// Parameter questions: 'Y', 'N' or 'X' (write back now); any other answer asks again.
char ynx(const layout::Format& question, const layout::Format* note) {
  static const layout::Format change{"(' Do you want to change ')"};
  for (;;) {
    layout::write(layout::kScreen, change);
    layout::write(layout::kScreen, question);
    if (note) layout::write(layout::kScreen, *note);
    const char c = answer();
    if (c == 'y' || c == 'Y') return 'Y';
    if (c == 'n' || c == 'N') return 'N';
    if (c == 'x' || c == 'X') return 'X';
    wrong_answer();
  }
}

// A menu answer in 1 .. hi; anything else shows the menu again.
int choose(const layout::Format& menu, const layout::Format& i1, int hi) {
  for (;;) {
    layout::write(layout::kScreen, menu);
    int MENU = 0;
    ask(i1, MENU);
    if (MENU >= 1 && MENU <= hi) return MENU;
    wrong_answer();
  }
}

// Cards ending the deck: END starting in column 1 or 2, as the card reader of qir sees it.
bool is_end_card(const Card& card) {
  const std::size_t at = card.view().find("END");
  return at == 0 || at == 1;
}

// Closing text A: the make-up of a complete deck and what to do next.
void closing_text_a() {
  static const layout::Format deck{
      "(' The standard input file for the program consists of:'/"
      "' 1. One record with the name of the problem  (A80) '/"
      "' 2. One record that begins with  9 and some blanks (i1,3x)'/"
      "' 3. One record that begins with  0.0 \"   \"     \"    '/"
      "' 4. Umpteen records with the data  (F10.4, max. 8F10.4 per ',' record'/"
      "' in order of increasing 2theta (lowest 2theta ',' or the highest d  first)'/"
      "' 5. One record that begins with  0.0  '/"
      "' 6. One record that begins with END (A3), in case you want to '/"
      "'    present only one problem, else restart at 1. '/"
      "'    NOTE:  END  in  CAPITALS !!! ')"};
  static const layout::Format done{
      "(//' You now have the file  xindex.inp   with records 1,2',' and 3'/' Add steps 4-6 , rename if you want "
      "to, ',' and copy onto  QIRINP.DAT '/' which is the standard input ',' file for the program.'/' Run the "
      "program.'/,' The output file (132 character/line) is   QIRUT.LST '/,' another file will be written onto the "
      "screen.'//)"};
  static const layout::Format enter{"(/' Give ENTER  ( CR )  to continue'/)"};
  static const layout::Format data{
      "(' To add the diffraction data (steps 4-6) you can either '/,'    use your favorite  editing program to add "
      "data by hand, or'/'    use  cat xindex.inp data.dat > QIRINP.DAT, when  data.dat'/,'    contains the "
      "diffraction data in a suitable format (F10.4)'/' QIRINP.DAT is the standard input file for the QIR "
      "program.'//)"};
  layout::write(layout::kScreen, deck);
  layout::write(layout::kScreen, done);
  layout::write(layout::kScreen, enter);
  layout::pause();
  layout::write(layout::kScreen, data);
}

// Closing text B, after a deck that asks for the manual pages.
void closing_text_b() {
  static const layout::Format done{
      "(//' You now have the input file   xindex.inp '/,' copy this file onto  QIRINP.DAT  which is the standard "
      "input'/,' file of the program and run the program')"};
  layout::write(layout::kScreen, done);
}

// A new deck head on xindex.inp: the menu, the title when one is asked for, then the three cards.
void new_deck() {
  static const layout::Format menu{
      "(' Do you want to:'/,' 1. Create a standard input file,                   or'/,' 2. Create a non-standard "
      "input file,               or'/,' 3. Print the manual for the parameters,            or'/,' 4. Print the "
      "instructions for special parameters,  or'/,' 5. Print both the above.                           or'/,' 6. "
      "Create a standard input file with default '/,'    values spelled out.'//,'  Answer 1,2,3,4,5 or 6 '/)"};
  static const layout::Format i1{"(i1)"};
  static const layout::Format name{"(' Give the name of the problem' /)"};
  static const layout::Format a80{"(A80)"};
  static const layout::Format nonstd{
      "(//' Starting with a non-standard set of parameters is',' NOT'/,' repeat NOT  recommended.'/,' This run of "
      "the program will give you a standard set of ',' parameters.'/' Please try and run the program first with "
      "'/,' these parameters.'/,' If you really must start with other parameters, you may run'/,' this program "
      "once more and change the standard set.'//)"};
  static const layout::Format blank1{"('9',79X)"};
  static const layout::Format zero2{"('0.0',77X)"};
  static const layout::Format manual{"('1',79X)"};
  static const layout::Format instr{"('91',78X)"};
  static const layout::Format both{"('11',78X)"};
  // The parameter cards with qir's defaults written out.
  static const Card DEF1{"9004 0 0 0 3.0  4.5    1.54060 000 3 6 6 6 0 5 1 0   0.0       0.0     6.0     0"};
  static const Card DEF2{"       0.0       4.0      14.0"};

  layout::connect(kOut, "xindex.inp");
  // Every answer is in before the first card is written, so an interrupted run writes nothing.
  const int choice = choose(menu, i1, 6);
  if (choice == 2) layout::write(layout::kScreen, nonstd);
  Card TITLE;
  if (choice == 1 || choice == 2 || choice == 6) {
    layout::write(layout::kScreen, name);
    ask(a80, TITLE);
    layout::write(kOut, a80, TITLE);
    if (choice == 6) {
      layout::write(kOut, a80, DEF1);
      layout::write(kOut, a80, DEF2);
    } else {
      layout::write(kOut, blank1);
      layout::write(kOut, zero2);
    }
    layout::close(kOut);
    closing_text_a();
  } else {
    const layout::Format* card1 = choice == 3 ? &manual : choice == 4 ? &instr : &both;
    TITLE = choice == 3 ? " print manual" : choice == 4 ? " print instructions" : " print manual and instructions";
    layout::write(kOut, a80, TITLE);
    layout::write(kOut, *card1);
    layout::write(kOut, zero2);
    layout::close(kOut);
    closing_text_b();
  }
  layout::stop();
}

// Line combinations, zones or trial lattices at the end of the deck, closed by an end-of-list and an END card.
void add_cards(int choice, Card& CARD1, std::vector<Card>& REC) {
  static const layout::Format f102{"(F10.2)"};
  static const layout::Format first{"(' Enter the first  line of the line combination'/)"};
  static const layout::Format second{"(' Enter the second line of the line combination'/)"};
  static const layout::Format morcom{"(' More combinations?  Y/N ')"};
  static const layout::Format combi{"(2F10.2,60X)"};
  static const layout::Format enterz{
      "(' Enter a zone (at least 3 Q-values + a quality figure).'/' If you give zero as quality figure, the zone "
      "will be '/,' evaluated by the program. If you want to make sure that '/,' the program will use the zone, "
      "give it a high quality '/,' yourself by entering a fourth value like 99999.'/)"};
  static const layout::Format morzon{"(' More zones?  Y/N '/)"};
  static const layout::Format zone{"(4F10.2,40X)"};
  static const layout::Format enterl{"(' Enter a lattice; either 6 Q-values or 6 direct values.'/)"};
  static const layout::Format morlat{"(' More lattices?  Y/N ')"};
  static const layout::Format lattic{"(6F10.2,20X)"};

  // The new cards take the place of the END card; a deck without one keeps its last card.
  if (!REC.empty() && is_end_card(REC.back())) REC.pop_back();
  Card LINE;
  // A value too wide for its field would go out as asterisks, which qir cannot read: ask again.
  const auto fits = [&LINE] {
    if (LINE.view().find('*') == std::string_view::npos) return true;
    wrong_answer();
    return false;
  };
  if (choice == 1) {
    do {
      float Q1 = 0.0f;
      float Q2 = 0.0f;
      do {
        layout::write(layout::kScreen, first);
        ask(f102, Q1);
        layout::write(layout::kScreen, second);
        ask(f102, Q2);
        layout::write_internal(LINE, combi, Q1, Q2);
      } while (!fits());
      REC.push_back(LINE);
    } while (yes(morcom));
    CARD1(32) = '1';
  } else if (choice == 2) {
    do {
      float A = 0.0f;
      float B = 0.0f;
      float C = 0.0f;
      float QUAL = 0.0f;
      do {
        layout::write(layout::kScreen, enterz);
        ask_list(A, B, C, QUAL);
        // qir takes a card with small third and fourth values for a line combination.
        if (C < 0.08f) C = 0.08f;
        layout::write_internal(LINE, zone, A, B, C, QUAL);
      } while (!fits());
      REC.push_back(LINE);
    } while (yes(morzon));
    CARD1(32) = '1';
  } else {
    do {
      layout::Table<float, 1, 6> V;
      do {
        layout::write(layout::kScreen, enterl);
        ask_list(V);
        layout::write_internal(LINE, lattic, V);
      } while (!fits());
      REC.push_back(LINE);
    } while (yes(morlat));
    CARD1(44) = '1';
  }
  REC.push_back(Card{"0.0"});
  REC.push_back(Card{"END"});
}

// Typed text into card columns first .. first + N - 1, blanks included.
template <int N>
void put_columns(Card& card, int first, const layout::Chars<N>& text) {
  for (int i = 1; i <= N; ++i) card(first + i - 1) = text(i);
}

// The five parameter questions; false when the answer was X (write back at once).
bool change_parameters(Card& CARD1, Card& CARD2) {
  static const layout::Format exitx{
      "(//' Whenever you answer X to a question Y/N,'/,' THE PROGRAM WILL EXIT.   (close files and stop) '//)"};
  static const layout::Format tolq{"(' the tolerance, tolg?  Y/N '/)"};
  static const layout::Format tolp{"(' Give the tolerance in hundredth of a degree'/)"};
  static const layout::Format wavq{"(' the wavelength, 1.54060 ?  Y/N'/)"};
  static const layout::Format wavp{"(' give the new wavelength'/)"};
  static const layout::Format zerq{"(' the zero correction (specim. displ.)?' ,         ' Y/N'/)"};
  static const layout::Format zerp{"(' Give the new zero correction'/)"};
  static const layout::Format merq{"(' the merit for printing, prntmr?  Y/N'/)"};
  static const layout::Format mern{
      "(' NOTE:  The figure of merit, above which a lattice '/,' merits printing, is set at the lowest imaginable "
      "level ',' (4.0).'/' There is no sense in settting it any lower. '/)"};
  static const layout::Format merp{"(' give the new prntmr'/)"};
  static const layout::Format linq{"(' the minimum number of lines?  Y/N'/)"};
  static const layout::Format linp{"(' give the new prntln'/)"};
  static const layout::Format a8{"(A8)"};
  static const layout::Format a10{"(A10)"};

  layout::write(layout::kScreen, exitx);
  layout::Chars<8> TOLG;
  layout::Chars<10> FIELD;
  switch (ynx(tolq, nullptr)) {
    case 'X': return false;
    case 'Y':
      layout::write(layout::kScreen, tolp);
      ask(a8, TOLG);
      put_columns(CARD1, 71, TOLG);
      break;
    default: break;
  }
  struct Field {
    const layout::Format* question;
    const layout::Format* note;
    const layout::Format* prompt;
    Card* card;
    int first;
  };
  const Field fields[] = {
      {&wavq, nullptr, &wavp, &CARD1, 21},
      {&zerq, nullptr, &zerp, &CARD2, 1},
      {&merq, &mern, &merp, &CARD2, 11},
      {&linq, nullptr, &linp, &CARD2, 21},
  };
  for (const Field& f : fields) {
    switch (ynx(*f.question, f.note)) {
      case 'X': return false;
      case 'Y':
        layout::write(layout::kScreen, *f.prompt);
        ask(a10, FIELD);
        put_columns(*f.card, f.first, FIELD);
        break;
      default: break;
    }
  }
  return true;
}

// Changes the deck FNAME: it is held in memory and written back only at the end, so an
// interrupted dialogue leaves the file as it was.
void change_deck(const std::string& FNAME) {
  static const layout::Format a80{"(A80)"};
  static const layout::Format show{"(1X,A80)"};
  static const layout::Format nodata{
      "(' This file does not contain diffraction data'/,  ' If you do not have a real input file, change a copy "
      "'/,       ' repeat  copy   of demo.dat' / )"};
  static const layout::Format menu{
      "(' Do you want to:'/,' 1. Enter line-combinations (Q-values !!), or'/,' 2. Enter zones (Q !!),  or'/,' 3. "
      "Enter complete lattices,   or'/,' 4. Change something else'//,'    Answer 1,2,3 or 4.'/)"};
  static const layout::Format i1{"(I1)"};
  static const layout::Format more{
      "(' If you want to change anything else, you should study'/,' the manual and the instructions carefully and "
      "edit the '/,' input file yourself.'/,' The number of possible changes is too big to ask for ',' them "
      "all.'/)"};

  // Connecting would create a missing file; a deck to change must exist.
  if (FNAME.empty()) layout::fail("The file name is blank; nothing was changed.");
  std::error_code ec;
  if (!std::filesystem::exists(FNAME, ec)) layout::fail(FNAME + ": no such file; nothing was changed.");
  if (!std::filesystem::is_regular_file(FNAME, ec)) layout::fail(FNAME + ": not a deck file; nothing was changed.");
  layout::connect(kOut, FNAME);

  Card TITLE;
  Card CARD1;
  Card CARD2;
  if (!layout::read_end(kOut, a80, TITLE) || !layout::read_end(kOut, a80, CARD1) ||
      !layout::read_end(kOut, a80, CARD2))
    layout::fail(FNAME + ": the file holds fewer than three cards, so it is not a deck; nothing was changed.");
  // Every card of the deck is kept, however many there are.
  std::vector<Card> REC;
  Card card;
  while (layout::read_end(kOut, a80, card)) REC.push_back(card);
  // Blank cards behind the last END (an editor's final newlines) are not part of the deck: new cards
  // must go before that END, where qir reads them, and the blanks are not written back.
  std::size_t kept = REC.size();
  while (kept > 0 && REC[kept - 1].view().find_first_not_of(' ') == std::string_view::npos) --kept;
  if (kept > 0 && kept < REC.size() && is_end_card(REC[kept - 1])) REC.resize(kept);
  if (REC.empty()) {
    layout::write(layout::kScreen, nodata);
    layout::stop();
  }

  const int choice = choose(menu, i1, 4);
  if (choice <= 3) add_cards(choice, CARD1, REC);
  if (change_parameters(CARD1, CARD2)) {
    layout::write(layout::kScreen, more);
    layout::pause(" Read the above, then press ENTER  ");
  }

  layout::rewind(kOut);
  for (const Card* c : {&TITLE, &CARD1, &CARD2}) {
    layout::write(kOut, a80, *c);
    layout::write(layout::kScreen, show, *c);
  }
  for (const Card& c : REC) {
    layout::write(kOut, a80, c);
    layout::write(layout::kScreen, show, c);
  }
  layout::close(kOut);
  layout::stop();
}

}  // namespace

void QIRPAR() {
  static const layout::Format start{"(' Do you want to change an existing input file? Y/N'/)"};
  static const layout::Format which{"(' Write the name of the file.'/)"};
  static const layout::Format a10{"(A10)"};

  // What the file holds when the keyboard input runs out; set as soon as the path is known.
  std::string left_behind = "no file was written.";
  try {
    if (yes(start)) {
      layout::write(layout::kScreen, which);
      layout::Chars<10> FNAME;
      ask(a10, FNAME);
      std::string name = FNAME.str();
      name.erase(name.find_last_not_of(' ') + 1);
      left_behind = name + " is unchanged.";
      change_deck(name);
    } else {
      left_behind = "xindex.inp was not written.";
      new_deck();
    }
  } catch (const KeyboardEnded&) {
    layout::fail("the keyboard: the input ended before the dialogue was finished; " + left_behind);
  }
}

int arguments(int argc, char** argv) {
  const std::string a = argv[1];
  if (argc == 2 && (a == "--help" || a == "-h")) {
    std::printf(
        "Usage: qirpar\n"
        "The input preparation dialogue of qir, in the current folder: it writes the head of a new deck\n"
        "(xindex.inp: the title and the two parameter cards) or changes an existing deck (adds line\n"
        "combinations, zones or trial lattices, changes the tolerance, wavelength, zero correction and print\n"
        "thresholds). qir reads its deck from QIRINP.DAT.\n"
        "  --help     this text\n"
        "  --version  the version\n"
        "Exit status: 0 the dialogue ended normally; 1 an answer could not be read or the keyboard input ended\n"
        "before the dialogue did; 2 a usage error.\n");
    return 0;
  }
  if (argc == 2 && a == "--version") {
    std::printf("qirpar %s\n", kVersion);
    return 0;
  }
  std::fprintf(stderr, "qirpar: '%s' is not an option; qirpar takes none but --help and --version.\n",
               std::string(a.substr(0, 40)).c_str());
  return 2;
}

}  // namespace qirpar
