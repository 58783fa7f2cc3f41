// A lattice rated on the observed lines, the more symmetric supercells of a lead, and the refinement of a
// reported cell in its own symmetry.
#pragma once

#include <string>
#include <vector>

#include "qir/cryst/crystal_system.h"
#include "qir/cryst/reduction.h"
#include "qir/robust/problem.h"

namespace qir::robust {

struct Rated {
  Reciprocal primitive{};  // the Niggli-reduced primitive cell, refined
  UnitCell reduced;
  UnitCell conventional;   // of the lattice's own symmetry
  cryst::CrystalSystem system = cryst::CrystalSystem::Triclinic;
  char centring = 'P';
  double zero_shift = 0;
  double m20 = 0, m_all = 0, key = 0;
  int indexed20 = 0, first20 = 0, indexed_all = 0, lines = 0, n20 = 0;
  int free = 6;  // free constants of its lattice: 1 cubic ... 6 triclinic
  int n_all = 0;  // distinct calculated lines up to the last observed one
  double misfit = 0;  // mean |observed - calculated| two-theta of the indexed lines, degrees
  double six_key = 0;  // the key on six constants, before the rating in symmetry and its weight
  std::vector<int> unindexed;  // line numbers
  std::vector<std::string> found_by;
  std::string note;            // why it ranks where it does against another
};

// The candidate's primitive cell, Niggli-reduced, before any refinement: the same lattice found by two
// variants is rated once.
bool reduced_input(const Candidate& c, UnitCell& out);
bool same_lattice(const UnitCell& x, const UnitCell& y);
// k (2..4) when `big` is k times `small` within 2 % of k, else 0.
int volume_multiple(double big, double small);
// Whether the lattice of reduced cell `big` is one of index 2 to 4 of that of `small` (every vector of the
// larger cell a vector of the smaller's lattice).
bool superlattice_of(const UnitCell& big, const UnitCell& small);

// The conventional cell refined with the constraints of its system (a cubic cell has one constant) and
// the zero shift, on the lines it indexes: the reported cell of a merged entry.
void refine_in_symmetry(const Observed& o, Rated& r);

// The rating of one search: it keeps the lattice symmetries it has found, since the same lattices come
// back from many variants and leads.
class Rating {
 public:
  explicit Rating(bool parsimony, bool in_symmetry = true) : parsimony_(parsimony), in_symmetry_(in_symmetry) {}
  // The candidate refined (reciprocal constants and zero shift) on every line it indexes, then rated;
  // false when it describes no lattice or indexes too few lines to refine, or when its key on six
  // constants is no more than `beat` (the same lattice rated before from another start).
  bool rate(const Observed& o, const Candidate& c, Rated& out, double beat = -1);
  // Cells of 2, 3 or 4 times the volume of `r` whose lattice has a higher symmetry: a more symmetric
  // lattice whose pattern the smaller cell reproduces, which no variant may have reached.
  std::vector<Candidate> symmetric_supercells(const Rated& r);
  // The lead's lattice with another centring of its conventional cell (a cubic I or F one in a cubic P
  // one), refined in its system from its constants and zero shift; false where the lines leave too few.
  bool rate_centred(const Observed& o, const Rated& lead, char centring, Rated& out);
  // Cells of 1/2 to 1/4 the volume of `r` that index, as they stand, every line it does: the smaller
  // lattice a lead may hide (a cubic I or F cell in a cubic P one).
  std::vector<Candidate> subcells(const Observed& o, const Rated& r);
  // Cells of 2 or 3 times the volume of a lead that leaves lines unindexed, of its symmetry or more, that
  // reach one of those lines as they stand.
  std::vector<Candidate> supercells_for_lines(const Observed& o, const Rated& r);

 private:
  struct Memo {
    UnitCell cell;
    std::vector<cryst::LatticeSymmetry> levels;  // at each tolerance, the narrowest first, as far as asked
    int order = 0;                               // of the metric at the last of them
  };
  // The lattice's symmetries at the tolerances up to `upto`, found once for the same metric.
  const std::vector<cryst::LatticeSymmetry>& symmetries(const UnitCell& primitive, std::size_t upto);
  void lattice_symmetry(const UnitCell& primitive, Rated& r);
  void rate_in_symmetry(const Observed& o, Rated& r);
  void weigh(Rated& r) const;
  // Whether a lattice rated on six constants is worth its rating in symmetry: a lattice far below the
  // best so far, even with all that its symmetry could add, is stated in its metric's symmetry with its
  // figures on six constants.
  bool worth_symmetry(const Rated& six) const;
  void keep_best(const Rated& r);
  bool parsimony_, in_symmetry_;
  double best_key_ = 0, best_volume_ = 0;
  std::vector<Memo> memo_;
};

}  // namespace qir::robust
