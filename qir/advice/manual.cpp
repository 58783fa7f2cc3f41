// MANUAL: the instruction manual page, printed on the first problem of a run when asked.
#include <array>
#include <string_view>

#include "layout/units.h"
#include "qir/advice/advice.h"
#include "qir/core/workspace.h"

namespace qir::advice {

// Prints the instruction pages on the regular output unit, as a fixed run of Fortran-style formats
// that hold their whole text and take no values. The formats are built once, on the first call,
// and written in array order, so the order of the entries is the order of the printed text. The
// first eight cover the purpose, the units and the input deck; a lone page break follows, and the
// remaining seven print the parameter tables of both cards. The workspace is only read, for the
// output unit, which must be set before the call.
void MANUAL() {
  // A count such as 50H takes exactly the next 50 characters as text, so commas, brackets and
  // apostrophes inside it need no escaping, but an edit that changes the length shifts everything
  // after it. Short text is therefore padded: the field ending in 'CARD'. has 37 characters and 13
  // blanks. C++ joins adjacent string pieces, so their breaks may fall inside a word. The columns
  // and defaults are plain text tied to no variable, so a default changed elsewhere must be
  // changed here too. A seventeenth entry does not compile until the array size is raised.
  static const std::array<layout::Format, 16> items{
      // New page, heading and the contact block; the program's README holds the current addresses.
      layout::Format{
          "(1H1,10X,'***  INSTRUCTION  MANUAL  ***',20X,'---  VERSION 12  ---'//' IN CASE OF PROBLEMS, WRITE OR CALL'"
          "/' THE MAINTAINERS LISTED IN THE README FILE THAT COMES WITH THE PROGRAM'/40X,'OR'"
          "/' THE ISSUE TRACKER OF THE REPOSITORY THE PROGRAM WAS OBTAINED FROM'/40X,'OR'"
          "/' THE CRYSTALLOGRAPHIC COMPUTING SUPPORT OF YOUR OWN INSTITUTE')"},
      // What the program does and the units it works in, then an empty record.
      layout::Format{
          "('0THIS PROGRAM TRIES TO FIND THE UNIT CELL FROM THE POWDER PATTERN BY THE PRINCIPLES OF THE'"
          "/' ZONE METHOD, DESCRIBED IN A PAPER PUBLISHED IN ACTA CRYSTALLOGRAPHICA.'"
          "/' MOST CALCULATIONS ARE CARRIED OUT IN Q-VALUES, Q = (100/D)**2, WHERE D IS THE INTERPLANAR'"
          "/' DISTANCE IN ANGSTROMS.  ALL VALUES ARE EXPRESSED IN QU (Q-UNITS) UNLESS INDICATED OTHERWISE.'/)"},
      layout::Format{
          "(50H THE INPUT OF THE PROGRAM IS ON UNIT 15, THE REGUL,50HAR OUTPUT IS ON UNIT 16. THE CARD-IMAGES O"
          "F THE   /50H INPUT CARDS ARE PRINTED ON UNIT 14.              /50H *** A SUMMARY OF THE OUTPUT (SUIT"
          "ABLE FOR CRT-TER,52HMINALS, LINES < 71 CHARACTERS) IS PRINTED ON UNIT 66/52H THESE I/O UNITS CAN BE "
          "CHANGED IN THE MAIN PROGRAM.//)"},
      layout::Format{
          "(50H THE USUAL INPUT OF THIS PROGRAM SHOULD CONSIST OF/50H 1.A TITLE CARD, CONTAINING UP TO 80 CHARA"
          "CTERS   /50H 2.A PARAMETER CARD, WHICH MAY BE COMPLETELY BLANK/50H 3.ANOTHER PARAMETER CARD. CAN ALS"
          "O BE BLANK.     /50H 4.A NUMBER OF LINES CARDS.                       /50H   THE OPTIMUM NUMBER OF L"
          "INES TO BE ENTERED IS SO,50HMEWHERE BETWEEN 30 AND 35.                        /50H   THE ABSOLUTE MI"
          "NIMUM IS 20. THERE IS NO MAXIMUM,50H, BUT THE PROGRAM WILL USE ONLY THE FIRST 40 LINES/50H0NOTE**  I"
          "F YOU ACTUALLY USE CARDS,  THEY MAY BE L,50HEFT BLANK.HOWEVER, IN SOME COMPUTER SYSTEMS ONE   /50H C"
          "ANNOT GENERATE AN INPUT FILE WITH COMPLETELY BLA,50HNK LINES, THEY DISAPPEAR WITHOUT A TRACE. IN THA"
          "T /50H CASE, IT IS BETTER TO ENTER A ZERO IN THE FIRST C,50HOLUMN OF THE SECOND AND THIRD 'CARD'.   "
          "          )"},
      layout::Format{
          "(/,20('-----'),/50H   THE LINES SHOULD BE ENTERED IN ASCENDING ORDER ,50HOF TWOTHETA ( =DESCENDING O"
          "RDER OF D).            /,20('-----'),//50H   THEY CAN BE ENTERED AS 2THETA, Q- OR D- VALUES ,50H IN "
          "THE FORMAT  8F10.5                            )"},
      layout::Format{
          "(50H   YOU MAY LEAVE ANY NUMBER OF POSITIONS ON THE CA,50HRD BLANK. THIS MEANS THAT YOU CAN ALSO ENT"
          "ER ONLY /50H   ONE LINE PER CARD,IN ANY OF THE POSITIONS OF 8F,50H10.5  MOREOVER, ONLY THE FIRST SIX"
          " LINES MUST BE  /50H   IN THEIR CORRECT ORDER. AFTER DETERMINING WHETH,50HER THESE ARE IN ASCENDING("
          "2THETA,Q) OR DESCENDING /50H   (D) ORDER, THE PROGRAM WILL SORT ALL LINES.    )"},
      layout::Format{
          "(50H   IF YOU WANT TO DROP A QUESTIONABLE INPUT LINE, ,50H CHANGE ONLY ITS SIGN (PUNCH A MINUS).    "
          "        /50H   THE VALUE WILL REMAIN READABLE, BOTH ON THE CAR,50HD AND IN THE TEST OUTPUT.         "
          "                /50H 5.A BLANK CARD (OR A ZERO IN COL. 1 IF YOU WISH  ,50HTO BE MORE EXPLICIT) TO FI"
          "NISH THE INPUT OF LINES /50H   OF ONE PROBLEM.                                )"},
      layout::Format{
          "(50H0  REPEAT THE POINTS 1-4 AS MANY TIMES AS PROBLEMS,50H THEN                                     "
          "        /50H 6.A CARD CONTAINING THE WORD -- END -- IN THE FIR,50HST THREE COLUMNS, TO FINISH THE IN"
          "PUT.            /)"},
      layout::Format{"(1H1)"},
      layout::Format{
          "(50H THE PARAMETER CARD CAN CONTAIN THE FOLLOWING PARA,50HMETERS--                                  "
          "        //50H COLUMN  FORMAT  NAME   DEFAULT   MEANING         /50H   1      A1     MAN      0      "
          " PRINTS THESE INS,50HTRUCTIONS, UNLESS MAN=9                           )"},
      layout::Format{
          "(50H   2      A1     INSTR    0       PRINTS INSTRUCTI,50HONS FOR SPECIAL FEATURES IF INSTR=1       "
          "        /50H   3      A1     INTENS   0       READS INTENSITIE,50HS BESIDES LINE POSITIONS (8(F7.3,A"
          "3)) IF INTENS=1 /50H   4      I1     NSOLMX   4       NUMBER OF SOLUTI,50HONS PRINTED OUT EXTENSIVEL"
          "Y.                      /50H  5- 6    I2     NSYST(1) 0       ORTHORHOMBIC SYS,50HTEM,  +1=YES, -1=N"
          "O, 0=INDIFFERENT.               /50H  7- 8    I2     NSYST(2) 0       MONOCLINIC   SYS,50HTEM,  +1=Y"
          "ES, -1=NO, 0=INDIFFERENT.               /50H  9-10    I2     NSYST(3) 0       TRICLINIC    SYS,50HTE"
          "M,  +1=YES, -1=NO, 0=INDIFFERENT.               )"},
      layout::Format{
          "(50H 11-15   F5.2    TOL2    3.0 (QU) TOLERANCE(RANGE),50H ON 2-DIMENSIONAL SEARCH.                 "
          "        /50H 16-20   F5.2    TOL3    4.5 (QU) TOLERANCE(RANGE),50H ON 3-DIMENSIONAL SEARCH.         "
          "                /50H 21-30   F10.5   WAVEL   1.5406(A)WAVELENGTH      /50H 31-32    I2     LINCO    "
          "0       IF LINCO .GT. 0,,51H ENTER LINE COMBINATIONS OR ZONES(4F10.2), END WITH/35X,55H A BLANK CARD"
          ",OR A CARD WITH A ZERO IN THE FIRST COLUMN/50H    33    I1     LZERCK   0       GIVES A CHECK ON,50H"
          " ZERO-ERRORS WHEN LZERCK > 0                      /50H    34    I1     K (ENL)  0       GIVES OUTPUT"
          " OF ,50HINTERMEDIATE RESULTS, IF K .GE. 1                 )"},
      layout::Format{
          "(50H 35-36    I2     NQ1      3       NQ1 AND NQ2 DETE,50HRMINE THE NUMBERS OF LINES TO BE USED IN  "
          "        /50H 37-38    I2     NQ2      6           COMBINATIONS,50H FOR FINDING ZONES.               "
          "                /50H 39-40    I2     NZ1      6       NZ1 AND NZ2 DO T,50HHE SAME FOR FINDING LATTIC"
          "ES FROM ZONES           /50H 41-42    I2     NZ2      6                       /50H 43-44    I2     N"
          "R       0       REFINEMENT AND E,52HVALUATION ONLY IF NR .GT. 0. TRIAL LATTICES REQUIRED/50H 45-46  "
          "  I2     INDAT    5       NUMBER OF THE UN,50HIT ON WHICH TO READ THE LINE POSITIONS            )"},
      layout::Format{
          "(50H 47-48    I2     LIST     1       PRINTS A LIST OF,50H ALL CALC AND OBS LINES FOR *LIST* LATTICE"
          "S       /50H 49-50    I2     J(TEST)  0       TEST OUTPUT IS  ,50HPRINTED WHEN  J.GE.1              "
          "                /50H 51-60   F10.5   WMOL    0.0      MOLECULAR WEIGHT/50H 61-70   F10.5   DOBS    0"
          ".0      OBSERVED DENSITY/50H 71-78    F8.4   TOLG    6.0      TOLERANCE ON THE,50H MATCH BETWEEN CAL"
          "CULATED AND OBSERVED TWO THETAS./51H 79-80    I2     NTST     0       NUMBER,INDICATING,53H WHERE IN"
          " THE MAIN PROGRAM,  TEST OUTPUT SHOULD START)"},
      layout::Format{
          "(50H0ON SECOND CARD                                   /50H0 1-10   F10.4   ZERCOR  0.0      ZERO COR"
          "RECTION ,50H(DEGREES TWOTHETA), TO BE APPLIED TO ALL LINES    /50H 11-20   F10.1   PRNTMR  4.0      "
          "THE MINIMUM FIGU,50HRE OF MERIT FOR A LATTICE TO BE PRINTED           )"},
      layout::Format{
          "(50H 21-30   F10.0   PRNTLN  14.      THE MINIMUM NUMB,50HER OF INDEXED LINES FOR A LATTICE TO BE PR"
          "INTED.  )"},
  };
  // Each entry is a separate write and so begins a new record, whose first character is by Fortran
  // convention the carriage control: 1 starts a page, 0 leaves a blank line before the text, and a
  // blank moves to the next line. That is why the entry (1H1) alone is enough to put the parameter
  // table on a new page. No values are passed because the formats hold only literals; a descriptor
  // such as F10.5 stands inside counted text and is printed as written. Splitting an entry in two
  // would add a line break at the split.
  for (const auto& item : items) layout::write(ws.LINES.IOUT, item);
}

}  // namespace qir::advice
