// Plain-text messages between search() and qir-dicho-worker.
#include "engines/dicho/protocol.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace qir::dicho {
namespace {

// The encoder writes this line and the decoder compares the whole first line with it, so even a
// trailing space is refused.
constexpr std::string_view kMagic = "qir-dicho-problem 1";
// More lines than any powder pattern has; a record beyond it is not ours.
constexpr std::size_t kMaxLines = 100000;

// Seventeen significant digits bring a finite double back unchanged when read. The longest such
// text, as in -1.2345678901234567e-308, has 24 characters and fits the buffer.
std::string number(double x) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

bool finite_all(std::initializer_list<double> xs) {
  for (double x : xs)
    if (!std::isfinite(x)) return false;
  return true;
}

}  // namespace

// The stage travels as its number in the enum, so both programs must be built with the same order
// of Stage.
std::string encode_problem(const Problem& p) {
  std::string s{kMagic};
  s += "\nstage " + std::to_string(static_cast<int>(p.stage));
  s += "\nzero " + number(p.wavelength) + ' ' + number(p.max_zero_shift);
  s += "\nspurious " + std::to_string(p.allow_spurious ? 1 : 0) + ' ' + std::to_string(p.n_spurious);
  s += "\ntriclinic " + std::to_string(p.triclinic_step ? 1 : 0);
  s += "\nscores " + number(p.stop_score) + ' ' + number(p.report_score);
  s += "\nsigma_factor " + number(p.sigma_factor);
  for (const Line& l : p.lines)
    s += "\nline " + number(l.d) + ' ' + number(l.sigma_d) + ' ' + number(l.intensity);
  s += "\nend\n";
  return s;
}

bool decode_problem(std::istream& in, Problem& p, std::string& error) {
  // Clears what the caller left in it; a record that is absent then keeps the default of Problem.
  p = {};
  std::string text;
  if (!std::getline(in, text) || text != kMagic) {
    error = "the worker's input does not start with '" + std::string(kMagic) + "'.";
    return false;
  }
  // Flags are read as integers and applied at "end", where anything but 0 counts as true.
  int spur = 0, tric = 0;
  while (std::getline(in, text)) {
    std::istringstream r(text);
    std::string key;
    r >> key;
    bool ok = true;
    if (key == "end") {
      if (p.lines.empty()) {
        error = "the worker's input has no lines.";
        return false;
      }
      p.allow_spurious = spur != 0;
      p.triclinic_step = tric != 0;
      return true;
    } else if (key == "stage") {
      int st = -1;
      // Checked before the cast: with kStages at 6, 0 to 5 pass and 6 is refused.
      ok = static_cast<bool>(r >> st) && st >= 0 && st < kStages;
      if (ok) p.stage = static_cast<Stage>(st);
    } else if (key == "zero") {
      ok = static_cast<bool>(r >> p.wavelength >> p.max_zero_shift) &&
           finite_all({p.wavelength, p.max_zero_shift}) && p.wavelength >= 0 && p.max_zero_shift >= 0;
    } else if (key == "spurious") {
      ok = static_cast<bool>(r >> spur >> p.n_spurious) && p.n_spurious >= 0 && p.n_spurious < 100;
    } else if (key == "triclinic") {
      ok = static_cast<bool>(r >> tric);
    } else if (key == "scores") {
      ok = static_cast<bool>(r >> p.stop_score >> p.report_score) && finite_all({p.stop_score, p.report_score});
    } else if (key == "sigma_factor") {
      ok = static_cast<bool>(r >> p.sigma_factor) && std::isfinite(p.sigma_factor) && p.sigma_factor >= 0;
    } else if (key == "line") {
      Line l;
      // run_plan divides by d and its square, so zero must not get through. The size is tested
      // before the line is added: kMaxLines lines are accepted, the next is refused.
      ok = static_cast<bool>(r >> l.d >> l.sigma_d >> l.intensity) && finite_all({l.d, l.sigma_d, l.intensity}) &&
           l.d > 0 && l.sigma_d >= 0 && p.lines.size() < kMaxLines;
      if (ok) p.lines.push_back(l);
    } else {
      // A blank line ends here too, since its key stays empty.
      ok = false;
    }
    if (!ok) {
      error = "the worker's input record '" + text.substr(0, 60) + "' is not understood.";
      return false;
    }
  }
  error = "the worker's input ends before its 'end' record.";
  return false;
}

std::string encode_cell(const Cell& c) {
  // Fields are split at spaces, so an empty system would shift all that follow; "?" holds its
  // place. The numbers must keep the order decode_cell reads.
  std::string s = "cell " + (c.system.empty() ? std::string("?") : c.system) + ' ' + c.centring;
  for (double x : {c.a, c.b, c.c, c.alpha, c.beta, c.gamma, c.volume, c.score, c.zero_shift})
    s += ' ' + number(x);
  s += ' ' + std::to_string(c.n_spurious);
  return s;
}

bool decode_cell(std::string_view record, Cell& c) {
  std::istringstream r{std::string(record)};
  // The centring is read as a string so that a longer word is refused instead of losing its tail
  // to the next field.
  std::string key, centring;
  c = {};
  if (!(r >> key >> c.system >> centring) || key != "cell" || centring.size() != 1) return false;
  c.centring = centring[0];
  if (!(r >> c.a >> c.b >> c.c >> c.alpha >> c.beta >> c.gamma >> c.volume >> c.score >> c.zero_shift >>
        c.n_spurious))
    return false;
  return finite_all({c.a, c.b, c.c, c.alpha, c.beta, c.gamma, c.volume, c.score, c.zero_shift}) && c.a > 0 &&
         c.b > 0 && c.c > 0 && c.volume > 0;
}

bool parse_progress(std::string_view text, Cell& c) {
  const auto start = text.find_first_not_of(' ');
  if (start == std::string_view::npos || !text.substr(start).starts_with("Solution ? a=")) return false;
  // sscanf needs a terminated string, and the view may end inside a larger buffer.
  const std::string line(text);
  Cell x;
  if (std::sscanf(line.c_str(), " Solution ? a=%lf b=%lf c=%lf alpha=%lf beta=%lf gamma=%lf V=%lf score=%lf", &x.a,
                  &x.b, &x.c, &x.alpha, &x.beta, &x.gamma, &x.volume, &x.score) != 8)
    return false;
  if (!finite_all({x.a, x.b, x.c, x.alpha, x.beta, x.gamma, x.volume, x.score}) || x.a <= 0 || x.b <= 0 ||
      x.c <= 0 || x.volume <= 0)
    return false;
  // Assigned only on success, so a refused line leaves the caller's cell alone. System, centring
  // and spurious count return to their defaults; listen_to_library sets them afterwards.
  c = x;
  return true;
}

// Bytes after the last newline wait for the next call: "ste", then "p cubic-P 0 12.5 0.8\n", gives
// one step record. The views passed to record() point into pending_, so it is trimmed only after
// the loop.
void Reply::feed(std::string_view bytes) {
  pending_.append(bytes);
  std::size_t start = 0;
  for (std::size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1)
    record(std::string_view(pending_).substr(start, nl - start));
  pending_.erase(0, start);
}

void Reply::record(std::string_view r) {
  if (r == "begin") {
    in_block_ = true;
    block_.clear();
  } else if (r == "end") {
    if (in_block_) {
      // Replaced only when the block is complete, so a worker stopped in mid-list leaves the
      // previous list standing.
      cells_ = block_;
      found_.clear();
    }
    in_block_ = false;
  } else if (r.starts_with("found ")) {
    Cell c;
    // The fields are those of a cell record under another key, so the key is swapped back for
    // decode_cell.
    if (decode_cell("cell " + std::string(r.substr(6)), c)) found_.push_back(c);
  } else if (r.starts_with("cell ")) {
    Cell c;
    if (in_block_ && decode_cell(r, c)) block_.push_back(c);
  } else if (r.starts_with("step ")) {
    // The step's record comes before its list, so a step can be counted while its cells are still
    // only in found_.
    ++steps_;
    last_step_ = std::string(r.substr(5));
    std::istringstream s{last_step_};
    std::string label;
    int nsp = 0;
    double best = 0;
    // For "cubic-P 0 12.5 0.8" this takes 12.5; the seconds stay only in last_step_. An infinite
    // score leaves the previous best in place.
    if (s >> label >> nsp >> best && std::isfinite(best)) best_ = best;
  } else if (r == "done") {
    done_ = true;
  } else if (r.starts_with("error ")) {
    error_ = std::string(r.substr(6));
  }
}

}  // namespace qir::dicho
