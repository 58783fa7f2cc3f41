// qir/core/workspace.h: records shared by the routines of qir; zero at the start of each thread.
#pragma once

#include "layout/types.h"

namespace qir {

using layout::Chars;
using layout::Table;
using layout::Table2;

// Columns of CEL and of a lattice row of ROSTER; 1..6 are the reciprocal constants A, B, C, D, E, F.
constexpr int kHits = 7;       // lines indexed; from THREED to the first refinement the count of its D window
constexpr int kMerit = 8;      // figure of merit; until the solution phases the lattice's code, kept in kPedigree
constexpr int kBravais = 9;    // centring: 1 A, 2 B, 3 C, 4 I, 5 F, 6 P; AAQIR1's rows: the zones' mean zero shift
constexpr int kPedigree = 10;  // the code of the zone pair or trial lattice the lattice came from
// Columns of a lattice row of ROSTER only.
constexpr int kShift = 11;     // zero shift of the refined lattice, radians of theta
constexpr int kRank = 12;      // merit / (21 - hits): the order of the all-lines pass
// Columns of ZON.
constexpr int kZoneA = 1;      // reciprocal constants of the zone: A
constexpr int kZoneB = 2;      // B
constexpr int kZoneF = 3;      // cross term F
constexpr int kQuality = 4;    // reliability figure of EVALU8; 0 before, -10 for a zone dropped by QLOW
constexpr int kOldNr = 5;      // the zone's number when it was found
constexpr int kCenter = 6;     // centring of the zone
constexpr int kNobs = 7;       // lines the zone indexes
constexpr int kNcalc = 8;      // points the zone calculates up to the last line
constexpr int kZoneShift = 9;  // zero shift of the zone, radians of theta

// Units, the line list and the lattice in hand.
struct Lines {
  int IDOC;                    // unit of the card listing, 14
  int IN;                      // unit cards are read from: 15, or the unit named on card 1
  int IOUT;                    // unit of the report, 16
  int NLIN;                    // lines in use (<= 40); 10 marks a refused problem
  Table<float, 1, 40> QOBS;    // observed Q, ascending (raw values while being read)
  Table<float, 1, 10> CEL;     // lattice in hand: A..F, hits, merit, Bravais, pedigree; also scratch
};

struct Cards {
  Chars<80> TITLE;  // title card of the problem
  Chars<80> CARD;   // image of the card read last
};

struct Marks {
  Table<Chars<2>, 1, 40> ICODE;  // intensity code of each line
  Chars<2> NZFLAG;               // "NZ": zero point neither applied nor refined, for the rest of the run
  Chars<2> MANFLG;               // "++" once the first problem has been read
};

// Parameters and the line windows.
struct Params {
  float TOL2;                  // tolerance on the zone finder's trial cross term
  float TOL3;                  // tolerance on the lattice builder's trial D
  float WAVEL;                 // wavelength, Angstrom
  float EQLIM;                 // two Q-values closer than this are equal
  float QLOW;                  // lower limit of A, B, C; largest edge 100/sqrt(QLOW)
  bool INTSAV;                 // copy of INTERM
  bool INTERM;                 // intermediate results in the current stage
  bool TESTO;                  // test output in the current stage
  int LIST;                    // solutions that get the observed/calculated list
  Table<int, 1, 3> NSYST;      // orthorhombic, monoclinic, triclinic: +1 favoured, -1 suppressed
  Table<float, 1, 40> QLO;     // lower end of each line's Q window
  Table<float, 1, 40> QHI;     // upper end of each line's Q window
  Table<float, 1, 40> TWOTH;   // corrected two-theta, degrees
  float TOLG;                  // tolerance on two-theta, degrees
};

// Zone evaluation.
struct Zeval {
  int MAXMUL;                         // largest multiple per axis of the reliability figure, 4
  bool RECTZ;                         // the zone last refined is rectangular
  Table<float, 1, 40> PROB;           // chance probability of a match in line k's Q-region
  Table2<float, -8, 8, 0, 8> EVAL;    // points (h, k): 0 not calculated, -PROB unobserved, +PROB matched
  Table<float, 1, 40> QBOUND;         // upper boundary of line k's Q-region
};

// The roster.
struct Rost {
  int LINCO;                          // ROSTER rows in use; first the switch of card 1
  int NQ2;                            // leading lines used for zone finding
  int NINDX;                          // of the first NQ2 lines, those the last zone indexes
  Table<int, 1, 40> INDX;             // 1 when line n matches a point of the last zone
  int NROW;                           // row whose trial lattice the cell conversion examines
  Table2<float, 1, 150, 1, 12> ROSTER;  // seeds, zone combinations, lattices and solutions
};

// Screen unit, conversion constants and the zone table.
struct Zones {
  int ISUM;                           // unit of the screen summary, 6
  float DEG;                          // 180/pi
  float TDEG;                         // 360/pi: radians of theta to degrees of two-theta
  float RAD;                          // pi/180
  float WL200;                        // WAVEL/200: sin(theta) = WL200 * sqrt(Q)
  float WLSQ4;                        // (WAVEL/2)^2: Q = 10000 sin^2(theta) / WLSQ4
  Table2<float, 1, 200, 1, 9> ZON;    // A, B, FMAAS, QUALITY, OLDNR, CENTER, NOBS, NCALC, ZEROSHIFT
};

// One scratch histogram: ITL(0..5000) for the zone finder, ISOM(-2500..2500) for the lattice builder.
struct Hist {
  Table<int, 0, 5000> ITL;
  int& ISOM(int i, layout::Where at = layout::Where::here()) {
    if (i < -2500 || i > 2500) layout::index_fault(i, -2500, 2500, at);
    return ITL(i + 2500);
  }
};

// Angles of the lattice stage.
struct Angles {
  float ZSHIFT;                // zero shift of the lattice in hand, radians of theta
  Table<float, 1, 80> THETA;   // observed Bragg angle of each line, radians
  Table<float, 1, 40> THU;     // upper end of each line's theta window
  Table<float, 1, 40> THL;     // lower end of each line's theta window
};

// The high-symmetry table and the candidate counts of the refinement.
struct Symtab {
  int NSYM;                    // entry being worked on
  Table<float, 1, 12> QXSYM;   // first reciprocal constant of each symmetric lattice
  Table<float, 1, 12> QZSYM;   // second reciprocal constant
  Table<float, 1, 12> ITSYM;   // symmetry code: 0 none, 3 cubic, 4 tetragonal, 5 rhombohedral, 6 hexagonal
  Table<float, 1, 12> NISYM;   // lines indexed by the refined symmetric lattice
  Table<float, 1, 12> ZSSYM;   // its zero shift, degrees two-theta
  Table<float, 1, 12> VOSYM;   // its cell volume
  Table<int, 1, 41> NCAND;     // candidate indexings stored for observed line i
};

// The refinement block: one store of 200 entries, candidates or the list of calculated lines.
struct Refblk {
  int NLUSE;                   // observed lines used by the last refinement
  int NCTOT;                   // calculated lines generated; in list mode the list's length
  int N20;                     // calculated lines below QHI(20)
  int X20;                     // observed lines unindexed before the 20th indexed one
  Table<int, 1, 200> IHC;      // Miller index h
  Table<int, 1, 200> IKC;      // Miller index k
  Table<int, 1, 200> ILC;      // Miller index l
  Table<float, 1, 200> QCAL;   // Q of the same entry
};

// Values a routine keeps from one call to the next, each under its routine's name.
struct Saved {
  int NCARD;                              // ECHO: cards read during the run; numbers the listing and the messages
  int LOWEND;                             // ECHO: the last card that reads 'end' not in capitals (0: none)
  int NREAD;                              // REDLIN: the line values the problem's cards gave, before the cut at 190
  int NFEW;                               // REDLIN: the useful lines of a problem refused for fewer than 20 (0: none)
  bool KEEP;                              // NTEST: INTERM as READER left it; every later stage starts from it
  int NSTART;                             // AAQIR1: zone-finding starts of the problem; the restart needs < 2
  float S = 0.001f;                       // REFINE: the merit's sum of deviations; a call with no cycle uses the last
  int ICENT[41][6];                       // REFINE: centring counters of lines 1..41, types 1..5
  Table<Chars<1>, 1, 133> MAPLIN;         // WRISP: the map line under construction, kept from one map to the next
  bool MAPON;                             // WRISP: MAPLIN has been started
};

struct Workspace {
  Lines LINES;
  Cards CARDS;
  Marks MARKS;
  Params PARAMS;
  Zeval ZEVAL;
  Rost ROST;
  Zones ZONES;
  Hist HIST;
  Angles ANGLES;
  Symtab SYMTAB;
  Refblk REFBLK;
  Saved SAVED;
};

// One workspace per thread, defined in workspace.cpp and nowhere else. Constant-initialised, so a use is
// one thread-pointer-relative access, with no initialisation check.
extern thread_local constinit Workspace ws;

// This thread's workspace through a plain reference. A hot loop over a record bound this way addresses it from
// a register; bound straight from `ws`, the compiler may re-read the thread pointer on every pass of the loop.
inline Workspace& thread_ws() {
  Workspace* p = &ws;
  asm("" : "+r"(p));  // hides where p points, so that it is kept rather than recomputed
  return *p;
}

}  // namespace qir
