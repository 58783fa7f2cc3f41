// Run control and problem input: the driver, the card reader, the deck reader and the line list.
#pragma once

#include <string>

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
// Reads the next card into CARD and lists it; ends the run at an END card, the end of input or a bad record.
void ECHO();
// Cards read by ECHO during the run, never reset between problems.
int& NCARD();
// Reads and prepares the next problem; NLIN = 10 marks a refused one.
void READER(int& NZ1, int& NZ2, int& NR, int& NSOLMX, float& WMOL, float& DOBS, float& PRNTMR, float& PRNTLN,
            int& NTST);

// -- line list and the rest of problem input: declarations below, one line of comment each --
// Reads parameter card 2 and the lines from unit INDAT; prepares QOBS, the windows, EQLIM and QLOW.
void REDLIN(float& PRNTMR, float& PRNTLN, int& INDAT, char& INTENS, float& TOLGU);
// Sorts QOBS(1..NLIN) with ICODE, ascending for IDIR = 1, descending for 0, and drops duplicates.
void SRTLIN(int& IDIR);


}  // namespace qir::run
