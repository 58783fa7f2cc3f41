// Run control and problem input: the driver, the card reader, the deck reader and the line list.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "layout/types.h"

namespace qir::run {

// The program: binds the units, pauses once, then indexes the deck's problems until ECHO ends the run.
void QIR();
// The files of one run: the deck read, the report and the card listing written, and the start pause.
struct DeckFiles {
  std::string deck = "QIRINP.DAT";
  std::string report = "QIRUT.LST";
  std::string listing = "QIRDOC.LST";
  bool pause = true;
};
// QIR on other files; QIR() is run_deck of the defaults. Call it through layout::run; each thread may run
// its own with its own workspace and units.
void run_deck(const DeckFiles& files);
// The files QIRINP.DAT, QIRUT.LST and QIRDOC.LST of directory `dir`, without the start notice and the pause.
void run_deck(const std::string& dir);
// A deck in memory: its text read as the deck file `name`, the report and the card listing appended to the
// strings given (dropped where none is); the start notice and the pause only when asked for.
struct DeckText {
  std::string deck;
  std::string name = "QIRINP.DAT";
  std::string* report = nullptr;
  std::string* listing = nullptr;
  bool pause = false;
};
void run_deck(const DeckText& deck);
// Reads the next card into CARD and lists it; ends the run at an END card, the end of input or a bad record.
void ECHO();
// Cards read by ECHO during the run, never reset between problems.
int& NCARD();
// Reads and prepares the next problem; NLIN = 10 marks a refused one.
void READER(int& NZ1, int& NZ2, int& NR, int& NSOLMX, float& WMOL, float& DOBS, float& PRNTMR, float& PRNTLN,
            int& NTST);

// Parameter card 1 as punched, blank fields 0 (the defaults are READER's).
struct Card1 {
  int MAN = 0;
  layout::Chars<1> INSTR{" "}, INTENS{" "};
  int NSOLMX = 0;
  layout::Table<int, 1, 3> NSYST{};
  float TOL2 = 0.0f, TOL3 = 0.0f, WAVEL = 0.0f;
  int LINCO = 0, LZERCK = 0, K = 0, NQ1 = 0, NQ2 = 0, NZ1 = 0, NZ2 = 0, NR = 0, INDAT = 0, LIST = 0, J = 0;
  float WMOL = 0.0f, DOBS = 0.0f, TOLG = 0.0f;
  int NTST = 0;
};
// Card 2 and the line cards as read: the zero correction, the print limits, the values in reading order
// (at most 190) with their intensity codes (blank when the deck has none).
struct LineCards {
  float ZERCOR = 0.0f, PRNTMR = 0.0f, PRNTLN = 0.0f;
  std::vector<float> values;
  std::vector<layout::Chars<2>> codes;
};
// One problem of a deck in memory: what its title, card 1 and line cards say. A problem of its own
// zones or trial lattices (LINCO or NR on card 1) needs their cards and cannot be given this way.
struct ProblemCards {
  std::string title;
  Card1 card1;
  LineCards lines;
};
// The search of one problem given in memory, exactly as a deck of that problem alone runs it: READER's
// preparation, the zone and lattice searches with their second pass, and the events of the observer.
// Its report is appended to `report` (dropped when null), its card listing dropped, its screen the
// thread's. Run it through layout::run in a workspace of its own (ws = {}).
void index_problem(const ProblemCards& problem, std::string* report = nullptr);
// READER on a problem given in memory (card 1 without zones, lattices or INDAT); false when the problem is
// skipped, as READER would skip it.
bool prepare_problem(const ProblemCards& problem, int& NZ1, int& NZ2, int& NR, int& NSOLMX, float& WMOL,
                     float& DOBS, float& PRNTMR, float& PRNTLN, int& NTST);

// -- line list and the rest of problem input: declarations below, one line of comment each --
// Reads parameter card 2 and the lines from unit INDAT; prepares QOBS, the windows, EQLIM and QLOW.
void REDLIN(float& PRNTMR, float& PRNTLN, int& INDAT, char& INTENS, float& TOLGU);
// REDLIN on line cards given in memory instead of read.
void REDLIN(const LineCards& given, float& PRNTMR, float& PRNTLN, float& TOLGU);
// Sorts QOBS(1..NLIN) with ICODE, ascending for IDIR = 1, descending for 0, and drops duplicates.
void SRTLIN(int& IDIR);


}  // namespace qir::run
