// The answer to one problem, made once from the classic record and the robust search's result: what every
// output (summary, CSV, CIF, JSON, plots, page) states about the problem.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "qir/cryst/bragg.h"
#include "qir/cryst/centring.h"
#include "qir/cryst/crystal_system.h"
#include "qir/cryst/lines.h"
#include "qir/cryst/uncertainty.h"
#include "qir/cryst/unit_cell.h"
#include "qir/record/record.h"
#include "qir/robust/search.h"

namespace qir::answer {

using Json = nlohmann::ordered_json;

enum class State { Solved, Weak, NoLattice, Skipped, CutShort };
// The state's word in the results: solved, weak, no_lattice, skipped, cut_short.
std::string_view word(State s);
// The state of its word; throws cryst::Error for any other word.
State state_of(std::string_view word);

// The search that produced the answer's cell.
enum class Source { None, Robust, AllLines, HighSymmetry, FirstSolution };
// "none", "robust search", "all lines", "high symmetry", "first solution".
std::string_view word(Source s);
Source source_of(std::string_view word);

// A lattice as the outputs show it.
struct Lattice {
  cryst::UnitCell cell;       // a, b, c, alpha, beta, gamma, volume
  cryst::Reciprocal q{};    // reciprocal constants of that cell, in the setting of its centring
  std::string system;       // cubic ... triclinic
  char centring = 'P';      // P, A, B, C, I, F, R
  double zero_shift = 0;    // degrees two-theta
  // a monoclinic or triclinic lattice's Niggli-reduced primitive cell, beside its conventional one
  std::optional<cryst::UnitCell> reduced;
};

struct Figures {
  double m20 = 0;                 // figure of merit on the first 20 lines
  std::optional<int> n20, x20;    // lines calculated up to the 20th, of the first 20 left unindexed
  std::optional<double> m_all;    // the same figure on all lines (the robust rating's)
  int indexed20 = 0, first20 = 0; // of the first 20 lines, as the search counted them
  int indexed = 0, lines = 0;     // lines indexed of how many: the answer's own table
  // F_N of the answer's table: N / (<|delta two-theta|> N_possible) on its first N = min(30, lines)
  // lines; none for a runner-up or without a cell
  std::optional<double> fn;
  int fn_n = 0;                   // N
  double fn_delta = 0;            // <|delta two-theta|> of the indexed ones among them, degrees
  int fn_possible = 0;            // distinct calculated lines up to the N-th observed one
};

struct Line {
  int n = 0;
  double two_theta_obs = 0;
  bool indexed = false;
  int h = 0, k = 0, l = 0;
  double two_theta_calc = 0;
};

// What competes with the answer and why it loses.
struct RunnerUp {
  Lattice lattice;
  Figures figures;
  std::string why;  // what it loses on, as "it loses on ..." ends
};

// A lattice shown as a row of calculated lines beside the answer's.
struct Row {
  Lattice lattice;
  std::vector<cryst::CalcLine> calculated;
};

struct Answer {
  int problem = 0;
  std::string title;
  State state = State::NoLattice;
  std::string reason;                       // why the state, in words; empty for a classic solution
  Source source = Source::None;
  std::optional<Lattice> lattice;           // none when no search found a cell
  // standard uncertainties of its constants from the least squares of the lines it indexes (with the
  // zero shift where it was refined); none without a cell or with too few lines
  std::optional<cryst::CellUncertainty> uncertainty;
  Figures figures;
  double wavelength = 0;                    // Angstrom
  double tolerance = 0;                     // window on two-theta the lines were indexed with, degrees
  std::vector<Line> lines;                  // every observed line, indexed or not
  std::vector<cryst::CalcLine> calculated;  // the cell's lines up to just beyond the last observed one
  std::string confidence = "none";          // the robust search's high, medium or low; none otherwise
  bool robust = false;                      // the robust search ran on the problem
  std::string verdict;                      // its verdict in words, when it ran
  std::optional<RunnerUp> runner_up;        // robust: the second merged lattice; classic: the second solution
  std::optional<Row> higher_symmetry;       // the classic's higher-symmetry lattice, when it is not the answer
};

// The problem's answer: the robust search's best when it found a lattice (its state, reason and
// confidence with it), else the classic run's. The one place where lines are indexed for an answer,
// always within the tolerance of the search that produced the cell.
Answer make_answer(const record::ProblemRec& rec, const robust::Problem* problem, const robust::Result* result);

// The answer as the results' JSON holds it, numbers rounded as the outputs show them; from_json reads it
// back (throws nlohmann::json::exception, or cryst::Error for an unknown word, on a malformed object).
Json to_json(const Answer& a);
Answer from_json(const Json& j);

// A cell as the results' JSON has it: a, b, c in Angstrom, alpha, beta, gamma in degrees, rounded.
Json cell_json(const cryst::UnitCell& d);
// The observed lines, each with its indices and calculated angle where indexed.
Json lines_json(const std::vector<Line>& lines);
// Reciprocal constants A..F, rounded.
Json reciprocal_json(const cryst::Reciprocal& q);

}  // namespace qir::answer
