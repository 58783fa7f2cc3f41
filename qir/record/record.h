// The results of a run, problem by problem, taken from the workspace as the run reaches them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qir/cryst/lines.h"
#include "qir/cryst/unit_cell.h"
#include "qir/core/observer.h"

namespace qir::record {

using cryst::CalcLine;
using cryst::Reciprocal;
using cryst::UnitCell;

struct LineRec {
  int n = 0;
  double two_theta = 0, d = 0, q = 0;
  float corrected = 0;  // two-theta with the zero correction, as the search has it (TWOTH)
  std::string code;
};

struct LatticeRec {
  Reciprocal q{};
  int lines_indexed = 0;
  double merit = 0;
  char bravais = 'P';
  double pedigree = 0;
  double zero_shift = 0;  // degrees two-theta
  UnitCell cell;
};

// The classic's best cell as the run left it; its lines are indexed where the answer is made.
struct BestRec {
  std::string source;  // "all lines" or "high symmetry"
  std::string system;  // cubic ... triclinic
  char centring = 'P';
  Reciprocal q{};
  UnitCell cell;
  int lines_indexed = 0;
  double merit = 0;
  std::optional<int> n20, x20;
  double zero_shift = 0;
};

struct SymmetryRec {
  std::string system;
  double qx = 0, qz = 0;
  UnitCell cell;
  int lines_indexed = 0;
  double zero_shift = 0, volume = 0;
};

struct Params {
  double wavelength = 0, tol2 = 0, tol3 = 0, tolg = 0, eqlim = 0, qlow = 0;
  int zone_lines = 0;
  int systems[3] = {0, 0, 0};
};

struct ProblemRec {
  int index = 0;
  std::string title;
  std::string state;  // solved, weak, no_lattice, skipped, cut_short
  std::string reason;
  Params params;
  std::vector<LineRec> lines;
  std::vector<LatticeRec> accepted;
  std::vector<LatticeRec> solutions;
  std::optional<SymmetryRec> symmetry;
  std::optional<BestRec> best;
  int values_read = 0;              // line values the cards gave; the search reads at most 190 of them
  bool ended = false;
};

// Observes one thread's run and keeps a record per problem.
class Recorder : public core::Observer {
 public:
  void on(core::Event e, int count) override;
  // Closes a problem the run left open (the deck ended inside it).
  std::vector<ProblemRec> finish();

 private:
  ProblemRec& open_new();
  std::vector<ProblemRec> problems_;
};

}  // namespace qir::record
