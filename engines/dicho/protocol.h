// Plain-text messages between search() and qir-dicho-worker: the problem in, the cells out.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "engines/dicho/dicho.h"

namespace qir::dicho {

// The parts of the plan, each run by a worker of its own so that each has a budget of its own: a
// step of the library cannot be stopped but with its process.
enum class Stage {
  high,        // cubic, tetragonal, rhombohedral, hexagonal, orthorhombic: until one scores well
  monoclinic,  // the monoclinic centrings
  spurious,    // the plan again allowing 1, then up to n_spurious, unexplained lines
  triclinic,   // the triclinic step
  wide,        // the plan again beyond the volume window of the others: cells up to kWideVolume larger
  wide_high,   // cubic, tetragonal, rhombohedral and hexagonal again beyond the volume window
};
constexpr int kStages = 6;
// The wide stage's window: from the others' largest volume to this times it.
constexpr double kWideVolume = 2.5;

// What the worker needs: the lines in use (largest d first) and the plan's switches.
struct Problem {
  Stage stage = Stage::high;
  std::vector<Line> lines;
  double wavelength = 0;              // Angstrom, 0 when unknown
  double max_zero_shift = 0;          // of two-theta, radians; used only with a wavelength
  bool allow_spurious = false;
  int n_spurious = 0;
  bool triclinic_step = false;
  double stop_score = 50;
  double report_score = 10;
  double sigma_factor = 2;
};

std::string encode_problem(const Problem& p);
// Reads up to the closing "end"; false with one sentence in ERROR when the text is not a problem.
bool decode_problem(std::istream& in, Problem& p, std::string& error);

// One cell as a "cell ..." record, and back; false when the record is not a cell of finite numbers.
std::string encode_cell(const Cell& c);
bool decode_cell(std::string_view record, Cell& c);

// One of the library's progress lines, " Solution ? a= .. b= .. c= .. alpha= .. beta= .. gamma= .. V= ..
// score= ..", into C's lengths, angles, volume and score; false for any other line.
bool parse_progress(std::string_view text, Cell& c);

// The parent's reader of the worker's records: "begin", "cell ...", "end" close one complete list of
// cells (the latest complete list wins); "found ..." is a cell the library announced inside the
// step now running, kept until the step's list arrives; "step ..." counts a finished plan step;
// "done" ends a normal run; "error ..." carries the worker's refusal.
class Reply {
 public:
  void feed(std::string_view bytes);   // any cut of the stream, records joined across calls
  const std::vector<Cell>& cells() const { return cells_; }
  const std::vector<Cell>& found() const { return found_; }  // since the latest complete list
  int steps() const { return steps_; }
  double best_score() const { return best_; }
  bool done() const { return done_; }
  const std::string& error() const { return error_; }
  const std::string& last_step() const { return last_step_; }

 private:
  void record(std::string_view r);
  std::string pending_;
  std::vector<Cell> block_, cells_, found_;
  bool in_block_ = false, done_ = false;
  int steps_ = 0;
  double best_ = 0;
  std::string error_, last_step_;
};

}  // namespace qir::dicho
