// The results of a run, read from the workspace at the events of the stages.
#include "qir/record/record.h"

#include <cmath>
#include <cstdio>

#include "qir/core/workspace.h"
#include "qir/record/text.h"
#include "qir/cryst/bragg.h"
#include "qir/cryst/crystal_system.h"

namespace qir::record {
namespace {

using namespace cryst;

// Turns the state of the shared workspace into one ProblemRec per problem. Recorder::on is called
// at each stage event and copies values at once, because later stages overwrite the same roster
// rows and CEL. A read or skipped problem opens a record, later events fill the newest one until
// it is marked ended, and finish closes a record left open and hands the list over. The order
// matters: the symmetric result draws on the lines and solutions that earlier events stored.
std::string trimmed(std::string s) {
  const auto e = s.find_last_not_of(' ');
  s.erase(e == std::string::npos ? 0 : e + 1);
  const auto b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

// An unknown code counts as primitive here.
char bravais_letter(float code) {
  const long c = std::lround(code);
  return c >= 1 && c <= 6 ? "ABCIFP"[c - 1] : 'P';
}

void read_problem(ProblemRec& p) {
  const auto& L = ws.LINES;
  const auto& P = ws.PARAMS;
  // the card's bytes as valid text: an old deck's Latin-1 title, or one cut inside a character
  p.title = trimmed(card_text(ws.CARDS.TITLE.str()));
  p.params.wavelength = P.WAVEL;
  p.params.tol2 = P.TOL2;
  p.params.tol3 = P.TOL3;
  p.params.tolg = P.TOLG;
  p.params.eqlim = P.EQLIM;
  p.params.qlow = P.QLOW;
  p.params.zone_lines = ws.ROST.NQ2;
  for (int s = 0; s < 3; ++s) p.params.systems[s] = P.NSYST(s + 1);
  p.lines.clear();
  p.values_read = ws.SAVED.NREAD;
  // a problem refused for too few lines still has them all
  const int n = std::min(L.NLIN == 10 && ws.SAVED.NFEW > 0 ? ws.SAVED.NFEW : L.NLIN, 40);
  for (int k = 1; k <= n; ++k) {
    LineRec r;
    r.n = k;
    r.q = L.QOBS(k);
    // Q is 10000 / d², so Q = 400 gives d = 5. A Q of zero or less gets d = 0 instead of a
    // division by zero or an undefined root.
    r.d = r.q > 0 ? 100.0 / std::sqrt(r.q) : 0.0;
    r.two_theta = two_theta_of_q(r.q, P.WAVEL);
    // A line with no finite angle at this wavelength is recorded at the end of the scale, so no
    // undefined number enters the record.
    if (!std::isfinite(r.two_theta)) r.two_theta = 180.0;
    r.corrected = P.TWOTH(k);
    r.code = trimmed(card_text(ws.MARKS.ICODE(k).str()));
    p.lines.push_back(r);
  }
}

LatticeRec roster_row(int i) {
  const auto& R = ws.ROST.ROSTER;
  LatticeRec l;
  for (int c = 0; c < 6; ++c) l.q[c] = R(i, c + 1);
  l.lines_indexed = static_cast<int>(std::lround(R(i, 7)));
  l.merit = R(i, 8);
  l.bravais = bravais_letter(R(i, 9));
  l.pedigree = R(i, 10);
  l.zero_shift = static_cast<double>(R(i, 11) * ws.ZONES.TDEG);
  // Worked out from the copied constants and not with UNTCEL, which would overwrite CEL while the
  // search still uses it.
  l.cell = UnitCell::from_reciprocal(l.q);
  return l;
}

// How many observed lines the cell indexes with centring c, within the tolerance on two-theta: what
// decides the centring of a symmetric cell.
int count_indexed(const ProblemRec& p, const Reciprocal& q, Centring c, double zero_shift) {
  if (p.lines.empty()) return 0;
  double qmax = 0;
  std::vector<double> obs;
  for (const auto& l : p.lines) {
    qmax = std::max(qmax, l.q);
    obs.push_back(l.two_theta);
  }
  // The range reaches a little past the last observed line, so that a calculated line just beyond
  // it can still match: a largest Q of 1000 gives a limit of 1051.
  const auto calc = calculated_lines(q, c, qmax * 1.05 + 1.0, p.params.wavelength, zero_shift, 20000, true);
  int n = 0;
  for (const auto& x : index_lines(obs, calc, p.params.tolg)) n += x.indexed ? 1 : 0;
  return n;
}

void best_from_symmetry(ProblemRec& p) {
  const auto& S = ws.SYMTAB;
  SymmetryRec s;
  const int t = static_cast<int>(std::lround(S.ITSYM(1)));
  s.qx = S.QXSYM(1);
  s.qz = S.QZSYM(1);
  s.lines_indexed = static_cast<int>(std::lround(S.NISYM(1)));
  s.zero_shift = S.ZSSYM(1);
  s.volume = S.VOSYM(1);
  BestRec b;
  b.source = "high symmetry";
  std::vector<Centring> tries;
  // The type fixes which constants are equal. In the last two cases F equals A and B; as F = 2
  // sqrt(AB) cos(gamma*), the cosine is 0.5, so gamma* is 60 degrees and the direct gamma 120. Any
  // type other than 3, 4 or 5 is taken as hexagonal.
  switch (t) {
    case 3:
      s.system = "cubic";
      b.q = {s.qx, s.qx, s.qx, 0, 0, 0};
      tries = {Centring::F, Centring::I, Centring::P};
      break;
    case 4:
      s.system = "tetragonal";
      b.q = {s.qx, s.qx, s.qz, 0, 0, 0};
      tries = {Centring::I, Centring::P};
      break;
    case 5:
      s.system = "rhombohedral";
      b.q = {s.qx, s.qx, s.qz, 0, 0, s.qx};
      tries = {Centring::R};
      break;
    default:
      s.system = "hexagonal";
      b.q = {s.qx, s.qx, s.qz, 0, 0, s.qx};
      tries = {Centring::P};
      break;
  }
  s.cell = UnitCell::from_reciprocal(b.q);
  b.system = s.system;
  b.cell = s.cell;
  b.zero_shift = s.zero_shift;
  b.lines_indexed = s.lines_indexed;
  // The most restrictive centring that indexes as many lines as the primitive cell.
  const int primitive = count_indexed(p, b.q, Centring::P, b.zero_shift);
  for (auto c : tries) {
    if (count_indexed(p, b.q, c, b.zero_shift) >= primitive) {
      b.centring = letter(c);
      break;
    }
  }
  // the figure of merit is that of the reduced solution the symmetric cell came from
  if (!p.solutions.empty()) b.merit = p.solutions.front().merit;
  p.symmetry = s;
  p.best = b;
}

// Must run while CEL still holds the refined reciprocal constants, before UNTCEL turns them into
// the direct cell.
void best_from_all_lines(ProblemRec& p) {
  const auto& CEL = ws.LINES.CEL;
  BestRec b;
  b.source = "all lines";
  for (int c = 0; c < 6; ++c) b.q[c] = CEL(c + 1);
  b.lines_indexed = static_cast<int>(std::lround(CEL(7)));
  b.merit = CEL(8);
  b.centring = bravais_letter(CEL(9));
  b.n20 = ws.REFBLK.N20;
  b.x20 = ws.REFBLK.X20;
  b.zero_shift = static_cast<double>(ws.ANGLES.ZSHIFT * ws.ZONES.TDEG);
  b.cell = UnitCell::from_reciprocal(b.q);
  b.system = std::string(name(system_of(b.q, p.params.eqlim)));
  p.best = b;
}

}  // namespace

// Adding a record can move the others in memory, so a reference from an earlier call must not be
// kept. The index counts from 1.
ProblemRec& Recorder::open_new() {
  problems_.push_back({});
  problems_.back().index = static_cast<int>(problems_.size());
  return problems_.back();
}

void Recorder::on(core::Event e, int count) {
  using core::Event;
  if (e == Event::ProblemRead) {
    read_problem(open_new());
    return;
  }
  if (e == Event::ProblemSkipped) {
    ProblemRec& p = open_new();
    read_problem(p);
    p.state = "skipped";
    const auto& L = ws.LINES;
    // Tested first, because NLIN = 10 would also satisfy the test for fewer than 20 lines and give
    // the wrong reason.
    if (L.NLIN == 10 && ws.ROST.LINCO == 1) {
      p.lines.clear();
      p.reason = "only one zone was given; at least two are needed to build a lattice";
    } else if (L.NLIN < 20) {
      const int useful = ws.SAVED.NFEW > 0 ? ws.SAVED.NFEW : L.NLIN;
      p.reason = "only " + std::to_string(useful) + " useful lines; the classic search needs at least 20";
    } else {
      p.reason = "the first line points to a very large cell, beyond what the program can index";
    }
    p.ended = true;
    return;
  }
  // Events that arrive before any problem, or after the newest one has ended, are ignored.
  if (problems_.empty() || problems_.back().ended) return;
  ProblemRec& p = problems_.back();
  switch (e) {
    case Event::LatticesJudged:
      // A count of 0 leaves the list from an earlier pass in place.
      if (count > 0) {
        p.accepted.clear();
        for (int i = 1; i <= count && i <= 150; ++i) p.accepted.push_back(roster_row(i));
      }
      break;
    case Event::SolutionsTable:
      p.solutions.clear();
      // A new table makes a best result drawn from the previous one obsolete.
      p.best.reset();
      for (int i = 1; i <= count && i <= 150; ++i) p.solutions.push_back(roster_row(i));
      break;
    case Event::BestRefined:
      if (count == 1) {
        best_from_symmetry(p);
      } else {
        best_from_all_lines(p);
      }
      p.state = "solved";
      break;
    case Event::ProblemEnd:
      // A state set earlier, such as solved, stands. Otherwise the presence of solutions decides
      // between weak and no_lattice.
      if (p.state.empty()) {
        if (!p.solutions.empty()) {
          const auto& s = p.solutions.front();
          p.state = "weak";
          char buf[200];
          std::snprintf(buf, sizeof buf,
                        "the best solution indexes %d of the first 20 lines with a figure of merit of %.1f; a "
                        "convincing one indexes at least 18 with a figure above 10",
                        s.lines_indexed, s.merit);
          p.reason = buf;
        } else {
          p.state = "no_lattice";
          p.reason = "no acceptable lattice was found";
        }
      }
      p.ended = true;
      break;
    default:
      break;
  }
}

std::vector<ProblemRec> Recorder::finish() {
  // An unfinished record becomes cut_short even if it was already solved.
  if (!problems_.empty() && !problems_.back().ended) {
    auto& p = problems_.back();
    p.state = "cut_short";
    p.reason = "the deck ended or could not be read before the problem was finished";
    p.ended = true;
  }
  // The records are moved out, so this is meant as the last call on the recorder.
  return std::move(problems_);
}

}  // namespace qir::record
