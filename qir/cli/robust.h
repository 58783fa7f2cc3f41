// The robust search: the classic search run again on variants of a problem (shifted zero, a line left
// out, a larger search), every lattice found rated again on all lines with its zero shift refined, the
// same lattices merged, and one verdict.
#pragma once

#include <string>
#include <vector>

#include "qir/cli/crystal.h"
#include "qir/cli/outputs.h"

namespace qir::cli::robust {

// The problem as the plain run read it.
struct Observed {
  std::vector<double> two_theta;  // ascending, zero correction applied
  std::vector<double> q;
  double wavelength = 0;
  double tolg = 0;  // tolerance on two-theta, degrees
};
Observed observed_of(const Json& problem);

// One variant deck of a problem: the classic search runs on it unchanged.
struct Variant {
  std::string name;  // "plain", "zero +0.04", "without line 3", "larger search"
  std::string deck;  // the deck text
};
// Card 1 and the line cards of a fresh single-problem deck (two-theta, zero correction on card 2).
std::string make_deck(const std::string& title, const Observed& o, double zero, int skip_line, bool larger,
                      const Json& params);
// The parts of the cascade, all on by default; switched off one by one to measure what each adds.
struct Plan {
  bool larger = true;      // first stage: the larger search
  bool suggested = true;   // second stage: minus the zero shifts of the best solutions
  bool second = true;      // the second stage for a weak answer
  bool grid = true;        // second stage: zero steps
  bool drop = true;        // second stage: lines left out
  bool supercells = true;  // more symmetric supercells of the leads
  bool parsimony = true;   // the weight per free constant in the ranking
  bool dichotomy = true;   // the second engine, for a weak answer
};
// The plan from a list of parts to leave out ("larger,grid"), as --robust-without gives it.
Plan plan_without(const std::string& parts);
extern thread_local Plan plan;

// The cascade's first stage (a larger search), then the second for a problem the first leaves weak: the
// program's own zero suggestions, zero steps and lines left out.
std::vector<Variant> first_stage(const Json& problem, const Observed& o);
std::vector<Variant> second_stage(const Json& problem, const Observed& o);

// A lattice as some variant found it.
struct Candidate {
  Reciprocal q{};  // in the setting of its centring letter
  char centring = 'P';
  double zero_shift = 0;  // degrees two-theta
  std::string found_by;
};
std::vector<Candidate> candidates_of(const Json& problem, const std::string& variant);

// A lattice rated on the observed lines.
struct Rated {
  Reciprocal primitive{};  // the Niggli-reduced primitive cell, refined
  Direct reduced;
  Direct conventional;     // of the lattice's own symmetry
  std::string system;
  char centring = 'P';
  double zero_shift = 0;
  double m20 = 0, m_all = 0, key = 0;
  int indexed20 = 0, first20 = 0, indexed_all = 0, lines = 0, n20 = 0;
  int free = 6;  // free constants of its lattice: 1 cubic ... 6 triclinic
  int n_all = 0;  // distinct calculated lines up to the last observed one
  std::vector<int> unindexed;  // line numbers
  std::vector<std::string> found_by;
  std::string note;            // why it ranks where it does against another
};
// The candidate's primitive cell, Niggli-reduced, before any refinement: the same lattice found by two
// variants is rated once.
bool reduced_input(const Candidate& c, Direct& out);
bool same_lattice(const Direct& x, const Direct& y);
// The candidate refined (reciprocal constants and zero shift) on every line it indexes, then rated.
bool rate(const Observed& o, const Candidate& c, Rated& out);
// Cells of 2, 3 or 4 times the volume of `r` whose lattice has a higher symmetry: a more symmetric
// lattice whose pattern the smaller cell reproduces, which no variant may have reached.
std::vector<Candidate> symmetric_supercells(const Rated& r);
// The conventional cell refined with the constraints of its system (a cubic cell has one constant) and
// the zero shift, on the lines it indexes: the reported cell of a merged entry.
void refine_in_symmetry(const Observed& o, Rated& r);
// Distinct lattices, best first; sub- and superlattices of each other decided by the lines they index.
std::vector<Rated> merge(std::vector<Rated> all);

// A weak answer: more than one of the first 20 lines unindexed, or a low figure.
bool weak(const std::vector<Rated>& merged);

}  // namespace qir::cli::robust
