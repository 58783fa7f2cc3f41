// READER: reads one problem of the deck, prints its header and notes, and seeds the roster.
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "layout/units.h"
#include "qir/core/core.h"
#include "qir/advice/advice.h"
#include "qir/lattices/lattices.h"
#include "qir/run/card_parse.h"
#include "qir/core/observer.h"
#include "qir/run/run.h"
#include "qir/core/workspace.h"

namespace qir::run {
namespace {
constexpr int kMaxLattices = 150;  // rows of ROSTER
constexpr int kMaxZoneCards = 40;

// Each line's Bragg angle and its window of TOLG in two-theta.
void set_angles() {
  const auto& L = ws.LINES;
  const auto& Z = ws.ZONES;
  auto& A = ws.ANGLES;
  const float DTH = ws.PARAMS.TOLG * 0.5f * Z.RAD;
  for (int k = 1; k <= L.NLIN; ++k) {
    // A Q beyond the reach of the wavelength gets 90 degrees, as in TETCAL, not an undefined angle.
    float x = std::sqrt(L.QOBS(k)) * Z.WL200;
    if (x > 1.0f) x = 1.0f;
    A.THETA(k) = std::asin(x);
    A.THU(k) = A.THETA(k) + DTH;
    A.THL(k) = A.THETA(k) - DTH;
  }
}

// The user's trial lattices, direct or reciprocal, into ROSTER rows 1, 2, ... (at most 150; the rest are
// listed only) up to a card with nothing in columns 1-10. Returns how many were kept.
int read_trial_lattices() {
  static const layout::Format lattice_card{"(8F10.2)"};
  static const layout::Format screen_lattice{"(/,' LATTICE NR',I3,6F9.3)"};
  static const layout::Format input_lattice{"(18H INPUT LATTICE NR.,I3,8F10.2)"};
  static const layout::Format exceeds{"(41H0** EXCEEDS STORAGE ALLOCATED, ONLY FIRST,I4,21H WILL BE PROCESSED **/)"};
  auto& L = ws.LINES;
  auto& R = ws.ROST;
  const int IOUT = L.IOUT;
  const int ISUM = ws.ZONES.ISUM;
  int n = 0;
  // Trial lattices up to a card with nothing in columns 1-10; beyond 150 they are listed only.
  for (;;) {
    ECHO();
    parse_card(lattice_card, L.CEL.range(1, 6));
    if (L.CEL(1) < 0.01f) break;
    ++n;
    layout::write(ISUM, screen_lattice, n, L.CEL.range(1, 6));
    if (n <= kMaxLattices) {
      for (int j = 1; j <= 6; ++j) R.ROSTER(n, j) = L.CEL(j);
      R.ROSTER(n, kHits) = 99.0f;
      R.ROSTER(n, kMerit) = static_cast<float>(n);
      const float given = L.CEL(1);  // RECCEL uses CEL as scratch
      R.NROW = n;
      lattices::RECCEL();
      if (std::fabs(R.ROSTER(n, 1) - given) > 0.1f) {
        layout::write(IOUT, input_lattice, n, R.ROSTER.row(n, 1, 6));
        layout::write(ISUM, screen_lattice, n, R.ROSTER.row(n, 1, 6));
      }
    } else if (n == kMaxLattices + 1) {
      layout::write(IOUT, exceeds, kMaxLattices);
    }
  }
  return n < kMaxLattices ? n : kMaxLattices;
}

// The user's zones into ROSTER rows 1, 2, ... up to a blank card, listed; false for a single zone, which
// cannot make a lattice.
bool read_zones() {
  static const layout::Format zone_card{"(3F10.2,F10.1)"};
  static const layout::Format one_zone{
      "(1H0,53(1H*)/' **  ERROR,  THE INPUT CONSISTED OF ONLY',' ONE ZONE.  **'/' **  THE PROGRAM NEEDS MOR"
      "E ZONES TO FIND',' A LATTICE.**'/' **            PLEASE ENTER MORE ZONES. ','            **'/1H ,53("
      "1H*))"};
  static const layout::Format few_zones{
      "(1H0,54(1H*)/' ** THE INPUT CONSISTED OF ONLY ',I1,' ZONES.             **'/' ** THESE MUST HAVE AT "
      "LEAST ONE COMMON Q-VALUE      **'/' ** CLOSE TO THE ORIGIN ,IN ORDER TO FIND A LATTICE. **'/' ** PRO"
      "GRAM CONTINUES, BUT MIGHT NEED MORE ZONES.    **'/' ************************************************"
      "******')"};
  static const layout::Format zones_used{"(21H0THE PROGRAM WILL USE,I3,24H GIVEN LINE COMBINATIONS)"};
  static const layout::Format input_zone{"(15H INPUT ZONE NR.,I3,4F8.1)"};
  auto& R = ws.ROST;
  const int IOUT = ws.LINES.IOUT;
  int stored = 0;
  while (stored < kMaxZoneCards) {
    ECHO();
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    parse_card(zone_card, v[0], v[1], v[2], v[3]);
    if (v[0] < 0.1f) break;
    ++stored;
    for (int j = 1; j <= 4; ++j) R.ROSTER(stored, j) = v[j - 1];
  }
  R.LINCO = stored;
  if (R.LINCO == 1) {
    layout::write(IOUT, one_zone);
    return false;
  }
  if (R.LINCO < 4) {
    layout::write(IOUT, few_zones, R.LINCO);
  } else {
    layout::write(IOUT, zones_used, R.LINCO);
  }
  layout::OutList rows;
  for (int i = 1; i <= R.LINCO; ++i) {
    layout::add(rows, i);
    layout::add(rows, R.ROSTER.row(i, 1, 4));
  }
  layout::write_items(input_zone, rows, [IOUT](std::string_view r) { layout::put_record(IOUT, r); });
  return true;
}

// The seed pairs of the zone search: each of the first NQ1 lines with itself and the later ones up to NQ2,
// leaving out a partner near the first one's second order.
void seed_pairs(int NQ1) {
  const auto& L = ws.LINES;
  auto& R = ws.ROST;
  for (int i = 1; i <= NQ1 && R.LINCO < kMaxLattices; ++i) {
    for (int j = i; j <= R.NQ2 && R.LINCO < kMaxLattices; ++j) {
      if (std::fabs(4.0f * L.QOBS(i) - L.QOBS(j)) < 6.0f) continue;
      ++R.LINCO;
      R.ROSTER(R.LINCO, 1) = L.QOBS(i);
      R.ROSTER(R.LINCO, 2) = L.QOBS(j);
    }
  }
}

// The closing notes of the problem header: preferred systems, molecular weight, density, zero point.
void problem_notes(float WMOL, float DOBS) {
  static const layout::Format orthorhombic{"(50H ORTHORHOMBIC LATTICES ARE GIVEN AN EXTRA CHANCE  )"};
  static const layout::Format monoclinic{"(50H MONOCLINIC   LATTICES ARE GIVEN AN EXTRA CHANCE  )"};
  static const layout::Format triclinic{"(50H TRICLINIC    LATTICES ARE GIVEN AN EXTRA CHANCE  )"};
  static const layout::Format mol_weight{"(30H0THE GIVEN MOLECULAR WEIGHT IS,F10.3)"};
  static const layout::Format density{"(30H0THE GIVEN OBSERVED DENSITY IS,F10.4)"};
  static const layout::Format zero_point{
      "(//' A ZEROPOINT ERROR IS NEITHER APPLIED NOR REFINED '/' ------------------------------------------"
      "------ ')"};
  const auto& P = ws.PARAMS;
  const int IOUT = ws.LINES.IOUT;
  const int ISUM = ws.ZONES.ISUM;
  if (P.NSYST(1) == 1) layout::write(IOUT, orthorhombic);
  if (P.NSYST(2) == 1) layout::write(IOUT, monoclinic);
  if (P.NSYST(3) == 1) layout::write(IOUT, triclinic);
  layout::write(IOUT, mol_weight, WMOL);
  layout::write(IOUT, density, DOBS);
  if (ws.MARKS.NZFLAG == std::string_view("NZ")) {
    layout::write(IOUT, zero_point);
    layout::write(ISUM, zero_point);
  }
}
// How the preparation of a problem ended: ready for the search, skipped (too few lines, too large a cell;
// READER goes on to the next), or refused with NLIN = 10 (a single zone; the driver goes on).
enum class Start { Ready, Skipped, Refused };

// The problem after its title and card 1: the defaults, the manual pages and header, the lines (read from
// the deck, or `given`), their angles, and the seeds of the zone search or the user's zones or lattices.
Start start_problem(const Card1& c, const LineCards* given, int card1_number, int& NZ1, int& NZ2, int& NR,
                    int& NSOLMX, float& WMOL, float& DOBS, float& PRNTMR, float& PRNTLN, int& NTST) {
  // The credit names the method only.
  static const layout::Format header{
      "(51H1THIS PROGRAM TRIES TO FIND THE UNIT CELL FROM THE ,18H POWDER PATTERN OF///20X,A80///26H WITH A "
      "METHOD PROPOSED BY,' CRYSTALLOGRAPHERS FOR INDEXING POWDER PATTERNS BY ZONES'/40H                              "
      "VERSION 12)"};
  static const layout::Format quality_box{
      "(65H0****************************************************************/2H *,62X,1H*/65H *   ARE YOUR "
      "INPUT DATA REALLY THE BEST THAT CAN BE OBTAINED   */2H *,62X,1H*/65H *******************************"
      "*********************************///80H FINDING THE UNIT CELL  DEPENDS FOR 95 PERCENT ON THE QUALITY"
      " OF THE INPUT DATA./118H A RANDOM ERROR OF 0.03 DEGREES TWOTHETA CAN USUALLY BE TOLERATED, BUT A SYS"
      "TEMATIC (ZERO POINT) ERROR OF 0.02 DEGREES/77H IS PROBABLY DISASTROUS.  CHECK YOUR INPUT LINES AGAIN"
      "ST THEIR HIGHER ORDERS.//83H DO NOT USE A DEBIJE-SCHERRER CAMERA  UNLESS THE UNIT CELL TO BE EXPECTE"
      "D IS SMALL./76H WOULD YOU LIKE TO SOLVE A JIGSAW PUZZLE WHEN HALF THE PIECES ARE MISSING---)"};
  static const layout::Format minimum_output{
      "(55H0ONLY A MINIMUM OF INTERMEDIATE RESULTS WILL BE PRINTED/59H PUNCH A 1 IN COLUMN 34 OF THE PARAME"
      "TER CARD IF YOU WANT  ,14H MORE OUTPUT. )"};
  static const layout::Format intermediate{
      "(38H0INTERMEDIATE RESULTS ARE PRINTED OUT./58H PUNCH A 1 IN COLUMN 50 OF THE PARAMETER CARD IF YOU W"
      "ANT ,18H THE TEST OUTPUT. )"};
  static const layout::Format test_run{"(39H0TESTRUN, ALL TEST RESULTS ARE PRINTED.)"};
  static const layout::Format tolerances{
      "(50H0(COL 11-15) TOL2, THE TOLERANCE ON THE TRIAL F IS,F4.1//50H (COL 16-20) TOL3, THE TOLERANCE ON "
      "THE TRIAL D IS,F4.1//48H (COL 71-78) TOLG, THE TOLERANCE ON TWO THETA IS,F6.3,10H  DEGREES.)"};
  static const layout::Format tolg_changed{
      "(49H ************************************************/40H * THE OVERALL TOLERANCE IS CHANGED INTO,F6"
      ".3,2H */49H ************************************************)"};
  static const layout::Format combine_zones{
      "(42H0THE PROGRAM WILL TRY TO COMBINE THE FIRST,I3,21H ZONES WITH THE FIRST,I3)"};
  static const layout::Format lattices_follow{"(57H0INPUT OF COMPLETE LATTICES FOLLOWS (REFINEMENT RUN ONLY)/)"};
  static const layout::Format lattices_done{"(30H0LATTICE INPUT FINISHED, FIRST,I4,18H WILL BE PROCESSED)"};
  static const layout::Format combine_lines{"(35H0THE PROGRAM WILL COMBINE THE FIRST,I3,21H LINES WITH THE FIRST,I3)"};
  auto& L = ws.LINES;
  auto& M = ws.MARKS;
  auto& P = ws.PARAMS;
  auto& R = ws.ROST;
  auto& Z = ws.ZONES;
  const int IOUT = L.IOUT;
  const int ISUM = Z.ISUM;
  const int IN0 = L.IN;
  int MAN = c.MAN, LZERCK = c.LZERCK, K = c.K, NQ1 = c.NQ1, INDAT = c.INDAT, J = c.J;
  NSOLMX = c.NSOLMX;
  for (int s = 1; s <= 3; ++s) P.NSYST(s) = c.NSYST(s);
  P.TOL2 = c.TOL2;
  P.TOL3 = c.TOL3;
  P.WAVEL = c.WAVEL;
  R.LINCO = c.LINCO;
  R.NQ2 = c.NQ2;
  NZ1 = c.NZ1;
  NZ2 = c.NZ2;
  NR = c.NR;
  P.LIST = c.LIST;
  WMOL = c.WMOL;
  DOBS = c.DOBS;
  P.TOLG = c.TOLG;
  NTST = c.NTST;

  if (!(M.MANFLG == std::string_view("++")) && MAN < 8) advice::MANUAL();
  if (MAN == 8 || MAN == 1) M.NZFLAG = "NZ";
  if (c.INSTR(1) == '1') advice::INSTRS();
  layout::write(IOUT, header, ws.CARDS.TITLE);
  advice::BIBLIO();
  layout::write(IOUT, quality_box);

  if (NSOLMX == 0) NSOLMX = 4;
  if (P.TOL2 < 0.1f) P.TOL2 = 3.0f;
  if (P.TOL3 < 0.1f) P.TOL3 = 4.5f;
  if (P.WAVEL < 0.1f) P.WAVEL = 1.5406f;
  if (K == 0) P.INTERM = false;
  if (NQ1 == 0) NQ1 = 3;
  if (R.NQ2 == 0) R.NQ2 = 6;
  if (NZ1 == 0) NZ1 = 6;
  if (NZ2 == 0) NZ2 = 6;
  if (INDAT == 0) INDAT = IN0;
  // Lines come from the deck or from the keyboard; no other unit is connected for reading.
  if (INDAT != IN0 && INDAT != layout::kKeyboard)
    layout::fail(layout::unit_name(IN0) + ", card " + std::to_string(card1_number) + ", columns 45-46: INDAT = " +
                 std::to_string(INDAT) + " names no unit to read the lines from (leave it blank for " +
                 layout::unit_name(IN0) + ", or give 5 for the keyboard).");
  if (P.LIST == 0) P.LIST = 1;
  if (J == 0) P.TESTO = false;
  float TOLGU = P.TOLG;
  if (P.TOLG < 0.1f) P.TOLG = 6.0f;
  if (P.TESTO && NTST == 0) NTST = 99;
  P.INTSAV = P.INTERM;

  int stage = 1;
  core::NTEST(NTST, stage);
  M.MANFLG = "++";
  P.TOLG = P.TOLG * 0.01f;
  TOLGU = TOLGU * 0.01f;

  core::set_wavelength(P.WAVEL);

  L.IN = INDAT;
  if (given) {
    REDLIN(*given, PRNTMR, PRNTLN, TOLGU);
  } else {
    char intens = c.INTENS(1);
    REDLIN(PRNTMR, PRNTLN, INDAT, intens, TOLGU);
  }
  if (L.NLIN < 20 || P.QLOW < 2.0f) {
    core::notify(core::Event::ProblemSkipped);
    return Start::Skipped;
  }

  set_angles();
  if (LZERCK > 0) advice::ZERCHK();

  if (NQ1 > R.NQ2) std::swap(NQ1, R.NQ2);
  if (NZ1 > NZ2) std::swap(NZ1, NZ2);
  // Lines beyond NLIN do not exist: neither the pairs nor the zone search may reach them.
  if (NQ1 > L.NLIN) NQ1 = L.NLIN;
  if (R.NQ2 > L.NLIN) R.NQ2 = L.NLIN;
  if (P.TESTO) P.INTERM = true;

  if (!P.INTERM) {
    layout::write(IOUT, minimum_output);
  } else if (!P.TESTO) {
    layout::write(IOUT, intermediate);
  } else {
    layout::write(IOUT, test_run);
  }
  layout::write(IOUT, tolerances, P.TOL2, P.TOL3, P.TOLG);
  if (std::fabs(P.TOLG - 0.06f) > 0.0001f) layout::write(IOUT, tolg_changed, P.TOLG);

  if (NR != 0) {
    layout::write(IOUT, lattices_follow);
    layout::write(ISUM, lattices_follow);
    NR = read_trial_lattices();
    layout::write(IOUT, lattices_done, NR);
    if (P.LIST == 1) P.LIST = NR;
  } else {
    if (R.LINCO != 0) {
      NQ1 = L.NLIN;
      R.NQ2 = L.NLIN;
      if (!read_zones()) {
        L.NLIN = 10;
        L.IN = IN0;
        core::notify(core::Event::ProblemSkipped);
        return Start::Refused;
      }
    } else {
      layout::write(IOUT, combine_lines, NQ1, R.NQ2);
      seed_pairs(NQ1);
    }
    layout::write(IOUT, combine_zones, NZ1, NZ2);
  }

  problem_notes(WMOL, DOBS);
  L.IN = IN0;
  return Start::Ready;
}
}  // namespace

void READER(int& NZ1, int& NZ2, int& NR, int& NSOLMX, float& WMOL, float& DOBS, float& PRNTMR, float& PRNTLN,
            int& NTST) {
  static const layout::Format title{"(A80)"};
  static const layout::Format card1{"(I1,2A1,I1,3I2,2F5.2,F10.5,I2,2I1,8I2,2F10.5,F8.4,I2)"};
  auto& L = ws.LINES;
  auto& M = ws.MARKS;
  auto& P = ws.PARAMS;
  // The deck unit: every problem starts on it, whatever unit the last one read its lines from.
  const int IN0 = L.IN;

  // Skipped problems (too few lines, too large a cell) come back here; the run ends in ECHO.
  for (;;) {
    L.IN = IN0;
    ECHO();
    parse_card(title, ws.CARDS.TITLE);
    M.ICODE.fill(Chars<2>{"  "});
    P.INTERM = true;
    P.TESTO = true;
    P.INTSAV = false;

    Card1 c;
    ECHO();
    parse_card(card1, c.MAN, c.INSTR, c.INTENS, c.NSOLMX, c.NSYST.range(1, 3), c.TOL2, c.TOL3, c.WAVEL, c.LINCO,
               c.LZERCK, c.K, c.NQ1, c.NQ2, c.NZ1, c.NZ2, c.NR, c.INDAT, c.LIST, c.J, c.WMOL, c.DOBS, c.TOLG,
               c.NTST);
    if (start_problem(c, nullptr, NCARD(), NZ1, NZ2, NR, NSOLMX, WMOL, DOBS, PRNTMR, PRNTLN, NTST) !=
        Start::Skipped)
      return;
  }
}

bool prepare_problem(const ProblemCards& problem, int& NZ1, int& NZ2, int& NR, int& NSOLMX, float& WMOL,
                     float& DOBS, float& PRNTMR, float& PRNTLN, int& NTST) {
  auto& P = ws.PARAMS;
  if (problem.card1.LINCO != 0 || problem.card1.NR != 0 || problem.card1.INDAT != 0)
    throw layout::Fault("a problem given in memory has no cards of zones, trial lattices or lines to read");
  ws.CARDS.TITLE = problem.title;
  ws.MARKS.ICODE.fill(Chars<2>{"  "});
  P.INTERM = true;
  P.TESTO = true;
  P.INTSAV = false;
  return start_problem(problem.card1, &problem.lines, NCARD(), NZ1, NZ2, NR, NSOLMX, WMOL, DOBS, PRNTMR, PRNTLN,
                       NTST) == Start::Ready;
}

}  // namespace qir::run
