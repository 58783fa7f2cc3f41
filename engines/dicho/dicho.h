// Second indexing engine: the successive-dichotomy cell search of ObjCryst++, run in a worker process.
#pragma once

#include <string>
#include <vector>

namespace qir::dicho {

// One observed line.
struct Line {
  double d = 0;          // spacing, Angstrom
  double sigma_d = 0;    // its standard error, Angstrom; 0 gives the line no width of its own
  double intensity = 1;  // relative; the library weights its least squares by it
};

struct Settings {
  int n_peaks = 20;                        // lines used, from the largest d down
  double wavelength = 0;                   // Angstrom; 0 when unknown (then no zero shift is searched)
  double max_zero_shift_2theta_deg = 0;    // windows widened for a zero shift up to +-this, given a wavelength
  bool allow_spurious = false;             // a further pass when nothing scored well, with unexplained lines
  int n_spurious = 2;                      // that pass allows 1, then up to this many unexplained lines
  bool triclinic_step = true;              // a step after monoclinic, only when nothing scored well
  bool wide_pass = true;                   // last, only when no cell is credible: the plan again for cells
                                           // beyond the volume window (up to 2.5 times its largest)
  double credible_score = 20;              // the wide pass runs only when no cell scored above this
  bool wide_high = false;                  // right after the high part, whatever it scored: the systems
                                           // above orthorhombic again beyond the volume window (on few
                                           // lines, a cell whose many weak lines go unseen fits them less
                                           // well than a smaller cell of lower symmetry, and the window
                                           // comes from the lines seen)
  double stop_score = 50;                  // the plan stops once a cell scores above this
  double report_score = 10;                // cells below this are not kept by the library
  double sigma_factor = 2;                 // a line matches within +-sigma_factor * sigma
  double budget_seconds = 10;              // wall time of one search, the worker included
  std::string worker;                      // path of qir-dicho-worker; empty: found by find_worker()
};

struct Cell {
  double a = 0, b = 0, c = 0;               // Angstrom
  double alpha = 0, beta = 0, gamma = 0;    // degrees
  double volume = 0;                        // Angstrom^3
  char centring = 'P';                      // P, I, A, B, C, F (rhombohedral cells are primitive)
  std::string system;                       // cubic, tetragonal, rhombohedral, hexagonal, orthorhombic,
                                            // monoclinic, triclinic
  double score = 0;                         // the library's figure of merit, larger is better
  double zero_shift = 0;                    // constant the library adds to 1/d^2, Angstrom^-2
  int n_spurious = 0;                       // lines it left unexplained
};

struct Result {
  std::vector<Cell> cells;   // best first by the library's score
  bool budget_cut = false;   // the worker was stopped at the budget; cells are what it had reported
  bool available = true;     // false when built without ObjCryst++
  std::string error;         // one sentence when the input or the worker was refused; cells then empty
  std::string note;          // what ran: the plan steps finished, the best score
};

// Runs the plan cubic, tetragonal, rhombohedral, hexagonal, orthorhombic, monoclinic (all centrings),
// then the optional spurious pass, the triclinic step and the wide pass, each part in a worker process
// of its own killed at its share of the budget (what a part leaves unused goes to the parts after it).
// Safe to call from several threads at once: each call has its own worker.
Result search(const std::vector<Line>& lines, const Settings& settings);

// True when built with ObjCryst++ (QIR_HAVE_OBJCRYST).
bool available();

// Where the worker is looked for, in order: beside the running program (the build folder, or a folder
// holding both), then ../libexec/qir/ from it (an installed prefix).
std::vector<std::string> worker_places();
// The first of worker_places() that can be run; empty when none can, or without ObjCryst++.
std::string find_worker();
// One sentence for a user when find_worker() finds nothing: the files looked for and what to do.
std::string missing_worker();

// Fewest lines a search accepts.
constexpr int kMinLines = 6;

}  // namespace qir::dicho
