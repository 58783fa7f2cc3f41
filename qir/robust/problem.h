// A problem as the robust search takes it: the observed lines, what the deck said, and what the plain
// classic search made of it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "qir/cryst/unit_cell.h"
#include "qir/record/record.h"
#include "qir/run/run.h"

namespace qir::robust {

// The lines the classic search needs; on fewer the answer is weaker, and the volume they suggest less sure.
constexpr std::size_t kFullPattern = 20;

using cryst::Reciprocal;
using cryst::UnitCell;

// The lines the rating works on.
struct Observed {
  std::vector<double> two_theta;  // ascending, zero correction applied, degrees
  std::vector<double> q;          // 10^4 / d^2
  double wavelength = 0;          // Angstrom
  double tolg = 0;                // window on two-theta of the rating, degrees
};

// A lattice as some variant (or engine) found it.
struct Candidate {
  Reciprocal q{};  // in the setting of its centring letter
  char centring = 'P';
  double zero_shift = 0;  // degrees two-theta
  std::string found_by;
  // a key it must reach to be kept (0: none): rated only where twice its six-constant key, weighted for
  // the fewest free constants its metric allows, reaches it
  double reach = 0;
};

struct Problem {
  std::string title;
  Observed observed;
  double classic_tolg = 0;           // the classic run's tolerance on two-theta, degrees
  std::vector<std::string> codes;    // intensity codes of the lines, blank when the deck has none
  run::ProblemCards cards;           // the problem as the classic search takes it (card 1, the lines)
  std::vector<Candidate> classic;    // the plain run's best and its most probable solutions
  std::vector<double> classic_zero;  // the zero shifts of the plain run's most probable solutions
};

// The robust search's problem of a problem the plain classic run recorded; `searchable` false when the
// plain run did not reach the search (cut short, skipped but for having 8 to 19 lines) or the problem
// has fewer than 8 lines.
struct FromRecord {
  Problem problem;
  bool searchable = false;
};
FromRecord problem_of(const record::ProblemRec& p);

// The candidates of a problem a variant's classic run recorded.
std::vector<Candidate> candidates_of(const record::ProblemRec& p, const std::string& found_by);

}  // namespace qir::robust
