// AAQIR1: the zone-search stage: regions, zones from every seed, evaluation, ordering, restart, pairing.
#include <algorithm>
#include <string_view>

#include "layout/units.h"
#include "qir/core/core.h"
#include "qir/core/workspace.h"
#include "qir/zones/zones.h"

namespace qir::zones {
namespace {
constexpr int kMaxCombinations = 36;
constexpr int kRosterRows = 150;

// One write of the zone table rows 1..NR, each row filling one record of the layout.
void zone_list(int unit, const layout::Format& f, int NR) {
  auto& ZN = ws.ZONES;
  layout::OutList items;
  for (int k = 1; k <= NR; ++k) {
    layout::add(items, k);
    for (int j = 1; j <= 8; ++j) layout::add(items, ZN.ZON(k, j));
    layout::add(items, ZN.ZON(k, kZoneShift) * ZN.TDEG);
  }
  layout::write_items(f, items, [unit](std::string_view r) { layout::put_record(unit, r); });
}

// Q-regions of the lines and the chance that a calculated line in region k matches line k by accident.
void build_regions() {
  const auto& L = ws.LINES;
  const auto& P = ws.PARAMS;
  auto& Z = ws.ZEVAL;
  const int NLIN = L.NLIN;
  if (NLIN < 1) return;
  layout::Table<float, 0, 41> X;
  X(0) = L.QOBS(1) / 2.0f;
  for (int k = 1; k <= NLIN; ++k) X(k) = L.QOBS(k);
  X(NLIN + 1) = 2.0f * L.QOBS(NLIN) - X(NLIN - 1);
  for (int k = 1; k <= NLIN; ++k) {
    Z.QBOUND(k) = (X(k) + X(k + 1)) / 2.0f;
    // Equal lines (values clipped at the reach of the wavelength) leave region k no width: no calculated
    // line is ever looked up in it (the region before takes them all), so its chance is 0, not 1/0.
    const float width2 = X(k + 1) - X(k - 1);
    if (!(width2 > 0.0f)) {
      Z.PROB(k) = 0.0f;
      continue;
    }
    Z.PROB(k) = 2.0f * (P.QHI(k) - P.QLO(k)) / width2;
    if (Z.PROB(k) > 0.5f) Z.PROB(k) = 0.5f;
  }
}

// The zones of the seeds in ROSTER: FINZON's zones for each pair of seed lines, a given zone as it is;
// at most min(MAXZON, 200) of them. Returns their number.
int find_zones(int MAXZON) {
  static const layout::Format found_zone{"(1H ,I3,3F8.1,I4)"};
  static const layout::Format given_zone{"(1H ,I3,3F8.1,F14.1)"};
  static const layout::Format table_full{
      "(/42H SEARCH FOR ZONES TERMINATED - STORAGE FOR,I4,14H ZONES MAXIMUM/70H0TO SEARCH FURTHER COMBINATIONS YOU "
      "WILL HAVE TO SUBMIT A SEPARATE RUN/60H WITH THE EXTRA LINE PAIRS SUPPLIED USING THE LINCO FACILITY)"};
  auto& L = ws.LINES;
  const auto& P = ws.PARAMS;
  auto& R = ws.ROST;
  auto& ZON = ws.ZONES.ZON;
  const int IOUT = L.IOUT;
  const int maxzon = std::min(MAXZON, 200);
  int NR = 0;
  bool full = false;
  const int LINCO = std::min(R.LINCO, kRosterRows);
  for (int i = 1; i <= LINCO && !full; ++i) {
    if (R.ROSTER(i, 4) < 0.05f && R.ROSTER(i, 3) < 0.05f) {
      float QA = R.ROSTER(i, 1), QB = R.ROSTER(i, 2);
      FINZON(QA, QB);
      for (int j = 1; j <= 5; ++j) {
        const int hits = static_cast<int>(L.CEL(5 + j) + 0.5f);
        if (hits == 0) break;
        if (NR >= maxzon) {
          layout::write(IOUT, table_full, MAXZON);
          full = true;
          break;
        }
        NR = NR + 1;
        ZON(NR, kZoneA) = QA;
        ZON(NR, kZoneB) = QB;
        ZON(NR, kZoneF) = L.CEL(j);
        ZON(NR, kQuality) = 0.0f;
        ZON(NR, kOldNr) = static_cast<float>(NR);
        if (P.INTERM) layout::write(IOUT, found_zone, NR, QA, QB, L.CEL(j), hits);
      }
    } else {
      if (NR >= maxzon) {
        layout::write(IOUT, table_full, MAXZON);
        full = true;
        break;
      }
      NR = NR + 1;
      for (int j = 1; j <= 4; ++j) ZON(NR, j) = R.ROSTER(i, j);
      ZON(NR, kOldNr) = static_cast<float>(NR);
      if (P.INTERM) layout::write(IOUT, given_zone, NR, ZON.row(NR, 1, 4));
    }
  }
  return NR;
}

// The reliability figure of zones 1..NR (EVALU8 mode 1); test output covers the first five.
void rate_zones(int NR) {
  static const layout::Format test_evalu8{"(50H0TEST OUTPUT, MAINLY FROM SUBROUTINE  ** EVALU8 **)"};
  static const layout::Format test_zone{"(' ZONE ',I2,5X,8F12.1,F8.4)"};
  auto& P = ws.PARAMS;
  auto& ZN = ws.ZONES;
  auto& ZON = ZN.ZON;
  const int IOUT = ws.LINES.IOUT;
  if (P.TESTO) layout::write(IOUT, test_evalu8);
  for (int k = 1; k <= NR; ++k) {
    // test output covers the first five zones
    if (k == 6) P.TESTO = false;
    // a given zone with a figure above 1 keeps it
    if (ZON(k, kQuality) <= 1.0f) {
      int mode = 1;
      EVALU8(k, mode);
      if (ZON(k, kZoneA) < P.QLOW) ZON(k, kQuality) = -10.0f;
      if (P.TESTO) layout::write(IOUT, test_zone, k, ZON.row(k, 1, 8), ZON(k, kZoneShift) * ZN.TDEG);
    }
  }
}

// Pairs of the first NZ1 zones with the first NZ2 that share a row, completed by REAR into the combinations
// of ROSTER (row 4 c for combination c); NZ1 and NZ2 double until there are enough. Returns their number.
int pair_zones(int& NZ1, int& NZ2, int NR, int& NTST) {
  static const layout::Format page{"(1H1,20X,A80/1H ,60(2H--))"};
  static const layout::Format comb_heading{
      "(1H0,60H POSSIBLE COMBINATIONS OF ZONES (ON WHICH TO BASE A SEARCH  ,15H FOR LATTICES) /62H COMBINATION A     "
      "  B       C       D       E       F   NEWNR,'  ZEROSHIFT')"};
  static const layout::Format combination{"(1H ,2I3,3F8.1,8H     XXX,2F8.1,I6,F8.4)"};
  static const layout::Format roster_full{
      "(1H0,78(1H*)/' MAXIMUM CAPACITY OF ROSTER IS REACHED'/' NUMBER OF COMBINATIONS IS ',I3,'   THE LAST "
      "COMBINATION WAS  ',I2,'-',I2/1H0,78(1H*))"};
  auto& L = ws.LINES;
  const auto& P = ws.PARAMS;
  auto& R = ws.ROST;
  auto& ZN = ws.ZONES;
  auto& ZON = ZN.ZON;
  const int IOUT = L.IOUT;
  int K = 0;
  int NC = 0;
  // each doubling brings NZ1 nearer NR; the bound only matters for a zero NZ1
  for (int round = 1; round <= 32; ++round) {
    NZ1 = std::min(NZ1, NR);
    core::NTEST(NTST, K = 4);
    NZ2 = std::min(NZ2, NR);
    NC = 0;
    if (P.INTERM) {
      layout::write(IOUT, page, ws.CARDS.TITLE);
      layout::write(IOUT, comb_heading);
    }
    auto& CEL = L.CEL;
    bool capacity = false;
    for (int i = 1; i <= NZ1 && !capacity; ++i) {
      for (int j = 1; j <= 3; ++j) CEL(j) = ZON(i, j);
      for (int jz = i; jz <= NZ2 && !capacity; ++jz) {
        // paired with itself, a zone is tried with its axes exchanged first
        const int attempts = jz == i ? 2 : 1;
        for (int a = 1; a <= attempts; ++a) {
          if (attempts == 2 && a == 1) {
            CEL(1) = ZON(i, kZoneB);
            CEL(2) = ZON(i, kZoneA);
          }
          for (int j = 1; j <= 3; ++j) CEL(3 + j) = ZON(jz, j);
          REAR();
          if (CEL(4) >= 0.1f) {
            NC = NC + 1;
            const int r = 4 * NC;
            for (int j = 1; j <= 6; ++j) R.ROSTER(r, j) = CEL(j);
            const int code = 10 * i + jz;
            R.ROSTER(r, kMerit) = static_cast<float>(code);
            R.ROSTER(r, kBravais) = (ZON(i, kZoneShift) + ZON(jz, kZoneShift)) / 2.0f;
            if (P.INTERM)
              layout::write(IOUT, combination, i, jz, CEL(1), CEL(2), CEL(3), CEL(5), CEL(6), code,
                            R.ROSTER(r, kBravais) * ZN.TDEG);
            if (NC >= kMaxCombinations) {
              layout::write(IOUT, roster_full, NC, i, jz);
              capacity = true;
              break;
            }
          }
          for (int j = 1; j <= 3; ++j) CEL(j) = ZON(i, j);
        }
      }
    }
    if (capacity || NC >= 6 || NZ1 == NR) break;
    NZ1 = 2 * NZ1;
    NZ2 = 2 * NZ2;
  }
  return NC;
}
}  // namespace

void AAQIR1(int& NZ1, int& NZ2, int& NR, int& MAXZON, int& NTST, int& NRUN) {
  static const layout::Format rerun{
      "(///1H ,63(1H*)/,' **  NO REALLY SATISFACTORY LATTICE HAS BEEN FOUND','           ***'/' **  PROBLEM IS "
      "RERUN WITH A DIFFERENT',' SORTING OF THE ZONES  ***'/1H ,63(1H*))"};
  static const layout::Format boundaries{
      "('0UPPER BOUNDARIES FOR THE REGIONS OF THE PROBABILITIES',' GIVEN BELOW'/(1H ,10F12.2))"};
  static const layout::Format probabilities{
      "(51H0PROBABILITIES OF FINDING A CALCULATED LINE IN THE ,38H PARTS OF THE Q-RANGE AS SHOWN  ABOVE /(1H "
      ",10E12.3))"};
  static const layout::Format page{"(1H1,20X,A80/1H ,60(2H--))"};
  static const layout::Format commences{"(32H0THE SEARCH FOR ZONES COMMENCES )"};
  static const layout::Format found_heading{"(35H0 NR     A       B     FMAAS  HITS )"};
  static const layout::Format indexes_lines{
      "(18H0THIS ZONE INDEXES,I3,15H LINES FROM THE,I3,22H USED FOR ZONE-FINDING)"};
  static const layout::Format restart{
      "(1H0,70(1H*)/11H *     ZONE,I3,8H INDEXES,I3,15H LINES FROM THE,I3,28H USED FOR ZONEFINDING      */52H *     "
      "ZONE-FINDING IS RESTARTED WITH OTHER LINES.  ,18X,1H*/1H ,70(1H*)///)"};
  static const layout::Format refined_heading{
      "('0ZONES AFTER REFINEMENT ON TWOTHETA, ONLY THE',' ZEROSHIFT IS USED'//' NEWNR    A       B     FMAAS       "
      "QUALITY   OLDNR CENTER ',' NOBS  NCALC  ZEROSHIFT'/)"};
  static const layout::Format zone_row{"(1H ,I4,3F8.1,2X,F14.1,4F6.0,F10.4)"};
  static const layout::Format shift_note{
      "(///' THE ZEROSHIFTS ARE NOT YET REALLY USED IN THE',' PROGRAM.'/' IF YOU SEE A CONVINCING ZERO SHIFT, YOU "
      "COULD',' ENTER THE ZEROSHIFT (WITH THE OPPOSITE SIGN) '/' IN COL. 1-10 OF THE SECOND PARAMETER CARD, AND RERUN "
      "THE ',' PROBLEM')"};
  static const layout::Format screen_heading{
      "(1H0,A70//35(2H--)/' ZONES AFTER EVALUATION AND REFINEMENT ON TWOTHETA'//' NEWNR   A       B     FMAAS   "
      "QUALITY  OLDNR CNTR',' NOBS NCALC ZERSHFT'/)"};
  static const layout::Format screen_row{"(1H ,I3,3F8.1,F12.0,4F5.0,F8.3)"};
  // Zone-finding starts for the current problem: 0 at its first pass, kept for the second pass,
  // so that zone finding restarts at most once per problem.
  auto& NSTART = ws.SAVED.NSTART;

  auto& L = ws.LINES;
  auto& P = ws.PARAMS;
  auto& R = ws.ROST;
  auto& ZN = ws.ZONES;
  auto& ZON = ZN.ZON;
  const int IOUT = L.IOUT;
  const int ISUM = ZN.ISUM;
  int K = 0;
  int KEY = 4;
  bool find = true;

  if (NRUN == 2) {
    R.ROSTER.fill(0.0f);
    NR = 0;
    while (NR < 200 && ZON(NR + 1, kZoneA) >= 0.1f) ++NR;
    NZ1 = NZ1 + 2;
    NZ2 = NZ2 + 2;
    layout::write(IOUT, rerun);
    layout::write(ISUM, rerun);
    // the zones of the first pass are only re-sorted
    KEY = 7;
    find = false;
  } else {
    ZON.fill(0.0f);
    build_regions();
    if (P.TESTO) {
      layout::write(IOUT, boundaries, ws.ZEVAL.QBOUND);
      layout::write(IOUT, probabilities, ws.ZEVAL.PROB);
    }
    core::NTEST(NTST, K = 2);
    NSTART = 0;
  }

  // zone finding runs at most twice: the restart needs NSTART < 2
  for (int round = 1; round <= 3; ++round) {
    if (find) {
      if (P.INTERM) {
        layout::write(IOUT, page, ws.CARDS.TITLE);
        if (NSTART == 0) layout::write(IOUT, commences);
        layout::write(IOUT, found_heading);
      }
      NSTART = NSTART + 1;
      NR = find_zones(MAXZON);

      core::TIMER(K = 2);
      rate_zones(NR);
      core::NTEST(NTST, K = 2);
      KEY = 4;
    }
    find = true;

    SRTZON(KEY, NR, NZ2);
    core::NTEST(NTST, K = 3);
    const bool restarted = NSTART >= 2;
    int M = 0;
    bool again = false;
    for (int k = 1; k <= NR; ++k) {
      int mode = 2;
      EVALU8(k, mode);
      if (ZON(k, kZoneA) < P.QLOW) continue;  // dropped
      M = M + 1;
      if (M != k)
        for (int j = 1; j <= 9; ++j) ZON(M, j) = ZON(k, j);
      if (restarted || R.NINDX < R.NQ2 - 1) continue;
      // the zone explains (nearly) all seed lines: look for the zones that complete it
      if (P.INTERM) layout::write(IOUT, indexes_lines, R.NINDX, R.NQ2);
      const int kept = std::min(M, kRosterRows);
      for (int i = 1; i <= kept; ++i)
        for (int j = 1; j <= 4; ++j) R.ROSTER(i, j) = ZON(i, j);
      R.LINCO = kept;
      float A = ZON(k, kZoneA), B = ZON(k, kZoneB), F = ZON(k, kZoneF);
      ONEZON(A, B, F);
      layout::write(IOUT, restart, k, R.NINDX, R.NQ2);
      again = true;
      break;
    }
    if (again) continue;
    NR = M;
    for (int k = 1; k <= NR; ++k) {
      if (ZON(k, kNobs) > 3.0f) {
        int mode = 3;
        EVALU8(k, mode);
      }
    }
    break;
  }

  layout::write(IOUT, page, ws.CARDS.TITLE);
  layout::write(IOUT, refined_heading);
  zone_list(IOUT, zone_row, NR);
  layout::write(IOUT, shift_note);
  layout::write(ISUM, screen_heading, ws.CARDS.TITLE);
  zone_list(ISUM, screen_row, NR);
  core::TIMER(K = 3);

  // pairs of zones sharing a row: the partial lattices handed to the lattice search
  const int NC = pair_zones(NZ1, NZ2, NR, NTST);
  R.LINCO = 4 * NC;
  core::TIMER(K = 4);
}

}  // namespace qir::zones
