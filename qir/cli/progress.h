// The progress line of a long run on a terminal: decks done of all, the problem in hand the longest and
// what it is on, the time so far; one line on standard error, redrawn in place and erased before anything
// else is written.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

namespace qir::cli {

// What a deck in hand is on, as its worker says; the number travels between the processes.
enum class Doing : int {
  Taken = 0,      // given to a worker, which has said nothing yet
  Zones = 1,      // the classic search
  Variants = 2,   // the robust search's variants
  Dichotomy = 3,  // the dichotomy engine
  Merge = 4,      // the robust search merging and refining what was found
};

// A deck in hand, for the line.
struct InHand {
  std::string deck;       // as given on the command line
  int problem = 0;        // its problem in hand, 1 up; 0 before the worker says
  std::string title;
  Doing doing = Doing::Taken;
  double seconds = 0;     // how long that problem has been in hand
};

struct ProgressState {
  std::size_t done = 0, total = 0;  // decks
  double seconds = 0;               // the run so far
  std::size_t in_hand = 0;          // decks in hand
  const InHand* slowest = nullptr;  // the one whose problem has been in hand the longest
};

// The line's text: at most width - 1 columns, as a terminal's last column would wrap it, the title cut
// first; every control character of a deck's name or title shown as a blank.
std::string progress_text(const ProgressState& s, int width);

// The line itself. Off, it draws nothing and costs nothing.
class ProgressLine {
 public:
  // `on`: standard error is a terminal the line may be drawn on. `screen`: a worker writes the classic
  // screen to the same terminal; the line stays away while it does, and begins a row of its own below
  // the screen's last, which is left open. `total`: the decks the run will run.
  ProgressLine(bool on, bool screen, std::size_t total);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool on() const { return on_; }
  void taken(std::size_t task, const std::string& deck);
  void news(std::size_t task, int problem, Doing doing, const std::string& title);
  void finished(std::size_t task, std::size_t done);
  // Draws the line when it is due: the run older than the delay, the last drawing a refresh ago.
  void tick();
  // Before anything else goes to standard output or standard error, and at the end.
  void erase();

  // No line for runs shorter than this: most decks are done well within it, and a line that flashes up
  // and goes tells nothing; beyond it, a silent terminal looks like a hung program.
  static constexpr double kDelay = 1.0;
  // A refresh rate the eye can follow that costs nothing.
  static constexpr double kRefresh = 0.25;

 private:
  struct Entry {
    InHand hand;
    std::chrono::steady_clock::time_point since;  // of its problem in hand
  };
  bool on_ = false, screen_ = false, shown_ = false, row_ = false;  // row_: its own row begun
  std::chrono::steady_clock::time_point t0_, drawn_;
  std::size_t done_ = 0, total_ = 0;
  std::map<std::size_t, Entry> hands_;
};

// The columns of the terminal on standard error, 80 when it does not say.
int terminal_width();

}  // namespace qir::cli
