// The progress line: its text cut to the terminal, drawn with a carriage return and an erase to the end
// of the line, so that it never scrolls and leaves nothing behind.
#include "qir/cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "qir/record/text.h"

namespace qir::cli {
namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string secs(double s) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f s", s < 0 ? 0.0 : s);
  return b;
}

const char* name_of(Doing d) {
  switch (d) {
    case Doing::Zones: return "zone search";
    case Doing::Variants: return "robust variants";
    case Doing::Dichotomy: return "dichotomy engine";
    case Doing::Merge: return "merging";
    case Doing::Taken: break;
  }
  return "";
}

// A name or title as the terminal may show it: valid UTF-8 (card_text) without a byte a terminal would
// take as a command: C0 and DEL, which card_text blanks, a tab, and the C1 controls, which some terminals
// obey in UTF-8 as well, and which card_text keeps when they come as UTF-8. Without its outer blanks.
std::string shown(const std::string& text) {
  const std::string u = record::card_text(text);
  std::string t;
  t.reserve(u.size());
  for (std::size_t i = 0; i < u.size(); ++i) {
    const auto c = static_cast<unsigned char>(u[i]);
    const bool c1 = c == 0xc2 && i + 1 < u.size() && static_cast<unsigned char>(u[i + 1]) <= 0x9f;
    if (c1) ++i;
    t += c1 || c < 0x20 || c == 0x7f ? ' ' : u[i];
  }
  t.erase(0, std::min(t.size(), t.find_first_not_of(' ')));
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

// The columns a UTF-8 character takes, counted high: two for everything from the first wide block on, so
// that a cut line is at worst a little short, never wrapped.
int columns_of(const std::string& s, std::size_t i, std::size_t& len) {
  const auto c = static_cast<unsigned char>(s[i]);
  len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
  if (i + len > s.size()) len = s.size() - i;
  if (len == 1) return 1;
  char32_t cp = c & (len == 2 ? 0x1f : len == 3 ? 0x0f : 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  return cp >= 0x1100 ? 2 : 1;
}

int columns(const std::string& s) {
  int total = 0;
  for (std::size_t i = 0, len = 0; i < s.size(); i += len) total += columns_of(s, i, len);
  return total;
}

// `s` cut to `width` columns at its end, "..." marking a cut.
std::string fit(const std::string& s, int width) {
  if (width <= 0) return {};
  if (columns(s) <= width) return s;
  const int room = width > 3 ? width - 3 : width;
  std::string out;
  int used = 0;
  for (std::size_t i = 0, len = 0; i < s.size(); i += len) {
    const int w = columns_of(s, i, len);
    if (used + w > room) break;
    out.append(s, i, len);
    used += w;
  }
  if (width > 3) out += "...";
  return out;
}

// `s` cut to `width` columns at its start: of a long path, the file's name is what tells.
std::string fit_left(const std::string& s, int width) {
  if (columns(s) <= width) return s;
  std::vector<std::pair<std::size_t, int>> chars;  // where each character starts, its columns
  for (std::size_t i = 0, len = 0; i < s.size(); i += len) chars.emplace_back(i, columns_of(s, i, len));
  int used = 3;
  std::size_t from = s.size();
  for (auto it = chars.rbegin(); it != chars.rend() && used + it->second <= width; ++it) {
    used += it->second;
    from = it->first;
  }
  return "..." + s.substr(from);
}

void write_all(const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    const ssize_t w = ::write(STDERR_FILENO, s.data() + done, s.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // a terminal gone: the line is no loss
    done += static_cast<std::size_t>(w);
  }
}

}  // namespace

std::string progress_text(const ProgressState& s, int width) {
  const std::string counts = "qir: " + std::to_string(s.done) + " of " + std::to_string(s.total) + " decks, " + secs(s.seconds);
  std::string estimate;
  if (s.total > 1 && s.done > 0 && s.done < s.total)
    estimate = ", about " + secs(s.seconds / static_cast<double>(s.done) * static_cast<double>(s.total - s.done)) + " to go";
  const int room = width - 1;
  const InHand* h = s.slowest;
  if (!h) return fit(counts + estimate, room);
  const std::string lead = s.in_hand > 1 ? "; slowest " : "; ";
  const std::string deck = shown(h->deck);
  std::string tail;
  if (h->problem > 0) tail += " problem " + std::to_string(h->problem);
  tail += ", ";
  if (h->doing != Doing::Taken) tail += std::string(name_of(h->doing)) + " ";
  tail += secs(h->seconds);
  const std::string title = h->title.empty() ? std::string() : ": " + shown(h->title);
  // what gives way, in turn: the title, the estimate, the deck's folders, then whatever is left at the end
  const int fixed = columns(counts) + columns(lead) + columns(tail);
  const int full = fixed + columns(estimate) + columns(deck);
  if (full + (title.empty() ? 0 : 6) <= room) return fit(counts + estimate + lead + deck + tail + title, room);
  if (full <= room) return counts + estimate + lead + deck + tail;
  constexpr int kLeast = 12;  // of a deck's name: less tells nothing
  return fit(counts + lead + fit_left(deck, std::max(kLeast, room - fixed)) + tail, room);
}

ProgressLine::ProgressLine(bool on, bool screen, std::size_t total)
    : on_(on), screen_(screen), t0_(Clock::now()), drawn_(t0_), total_(total) {}

ProgressLine::~ProgressLine() { erase(); }

void ProgressLine::taken(std::size_t task, const std::string& deck) {
  if (!on_) return;
  Entry& e = hands_[task];
  e = Entry{};
  e.hand.deck = deck;
  e.since = Clock::now();
}

void ProgressLine::news(std::size_t task, int problem, Doing doing, const std::string& title) {
  if (!on_) return;
  const auto it = hands_.find(task);
  if (it == hands_.end()) return;
  InHand& h = it->second.hand;
  // a problem taken up anew (the robust search follows every problem's classic search) starts its clock
  if (h.problem != problem) it->second.since = Clock::now();
  h.problem = problem;
  h.doing = doing;
  h.title = title;
  if (screen_ && doing == Doing::Zones) erase();
}

void ProgressLine::finished(std::size_t task, std::size_t done) {
  if (!on_) return;
  hands_.erase(task);
  done_ = done;
}

void ProgressLine::tick() {
  if (!on_) return;
  const auto now = Clock::now();
  const double run = std::chrono::duration<double>(now - t0_).count();
  // drawn no oftener than the refresh, erased or not since
  if (run < kDelay || std::chrono::duration<double>(now - drawn_).count() < kRefresh) return;
  ProgressState s;
  s.done = done_;
  s.total = total_;
  s.seconds = run;
  s.in_hand = hands_.size();
  InHand slowest;
  Clock::time_point oldest = now;
  for (const auto& [task, e] : hands_) {
    // the classic screen is being written to this terminal: no line until it is done
    if (screen_ && e.hand.doing == Doing::Zones) return;
    if (!s.slowest || e.since < oldest) {
      oldest = e.since;
      slowest = e.hand;
      s.slowest = &slowest;
    }
  }
  if (s.slowest) slowest.seconds = since(oldest);
  // what the program has written to a terminal goes before the line, not into it; the classic screen's
  // open last row is kept, the line goes below it (the answer then follows a blank row)
  if (::isatty(STDOUT_FILENO) == 1) std::fflush(stdout);
  write_all((screen_ && !row_ ? "\n\r" : "\r") + progress_text(s, terminal_width()) + "\033[K");
  row_ = row_ || screen_;
  shown_ = true;
  drawn_ = now;
}

void ProgressLine::erase() {
  if (!shown_) return;
  write_all("\r\033[K");
  shown_ = false;
}

int terminal_width() {
  winsize w{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
  return 80;
}

}  // namespace qir::cli
