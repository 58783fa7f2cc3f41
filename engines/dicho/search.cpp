// search(): checks the input, starts qir-dicho-worker, keeps what it reports, stops it at the budget.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "engines/dicho/dicho.h"
#include "engines/dicho/protocol.h"

extern char** environ;

namespace qir::dicho {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kDeg = M_PI / 180;
constexpr double kMaxZeroShiftDeg = 1;    // beyond this the lines need correcting first
constexpr int kMaxSpurious = 5;           // the library's search grows fast with each one allowed
constexpr double kMaxBudgetSeconds = 1e6;
constexpr const char* kWorkerName = "qir-dicho-worker";

std::string num(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", x);
  return buf;
}

std::string check(const std::vector<Line>& lines, const Settings& s) {
  const std::string who = "dichotomy search: ";
  if (static_cast<long>(lines.size()) < kMinLines)
    return who + std::to_string(lines.size()) + " lines given, at least " + std::to_string(kMinLines) +
           " are needed; give more lines.";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    const std::string at = who + "line " + std::to_string(i + 1) + " has ";
    if (!std::isfinite(l.d) || l.d <= 0) return at + "d = " + num(l.d) + "; give spacings as positive Angstrom.";
    if (!std::isfinite(l.sigma_d) || l.sigma_d < 0)
      return at + "sigma_d = " + num(l.sigma_d) + "; give a standard error of zero or more.";
    if (!std::isfinite(l.intensity) || l.intensity < 0)
      return at + "intensity " + num(l.intensity) + "; give intensities of zero or more.";
  }
  // Repeated spacings give the library nothing to divide: it searches on without a cell.
  std::vector<double> ds;
  for (const Line& l : lines) ds.push_back(l.d);
  std::sort(ds.begin(), ds.end());
  long distinct = 1;
  for (std::size_t i = 1; i < ds.size(); ++i) distinct += ds[i] - ds[i - 1] > 1e-6 * ds[i];
  if (distinct < kMinLines)
    return who + "only " + std::to_string(distinct) + " distinct spacings among the lines, at least " +
           std::to_string(kMinLines) + " are needed; give more lines.";
  if (s.n_peaks < kMinLines)
    return who + "n_peaks is " + std::to_string(s.n_peaks) + "; use at least " + std::to_string(kMinLines) + ".";
  if (!std::isfinite(s.wavelength) || s.wavelength < 0)
    return who + "wavelength " + num(s.wavelength) + " is not usable; give Angstrom, or 0 when unknown.";
  if (!std::isfinite(s.max_zero_shift_2theta_deg) || s.max_zero_shift_2theta_deg < 0 ||
      s.max_zero_shift_2theta_deg > kMaxZeroShiftDeg)
    return who + "max_zero_shift_2theta_deg " + num(s.max_zero_shift_2theta_deg) + " is outside 0 to " +
           num(kMaxZeroShiftDeg) + "; correct the lines for a larger shift first.";
  if (s.n_spurious < 0 || s.n_spurious > kMaxSpurious)
    return who + "n_spurious " + std::to_string(s.n_spurious) + " is outside 0 to " + std::to_string(kMaxSpurious) +
           ".";
  if (!std::isfinite(s.stop_score) || !std::isfinite(s.report_score) || s.report_score < 0)
    return who + "stop_score and report_score must be numbers, report_score zero or more.";
  if (!std::isfinite(s.credible_score)) return who + "credible_score must be a number.";
  if (!std::isfinite(s.sigma_factor) || s.sigma_factor < 0)
    return who + "sigma_factor " + num(s.sigma_factor) + " must be zero or more.";
  if (!std::isfinite(s.budget_seconds) || s.budget_seconds <= 0 || s.budget_seconds > kMaxBudgetSeconds)
    return who + "budget_seconds " + num(s.budget_seconds) + " must be above 0 and at most " +
           num(kMaxBudgetSeconds) + ".";
  return {};
}

// Shares of the budget: each part of the plan may use its weight over the weights of the parts still to
// run of the time left, so a slow monoclinic search leaves the triclinic step its time, and what a
// part leaves unused goes to those after it.
struct Part {
  Stage stage;
  double weight;
  const char* name;
};
constexpr Part kHigh{Stage::high, 2, "high"}, kMonoclinic{Stage::monoclinic, 4, "monoclinic"},
    kSpurious{Stage::spurious, 2, "spurious"}, kTriclinic{Stage::triclinic, 3, "triclinic"},
    kWide{Stage::wide, 1, "wide"}, kWideHigh{Stage::wide_high, 1, "wide high-symmetry"};

Problem make_problem(const std::vector<Line>& lines, const Settings& s) {
  Problem p;
  p.lines = lines;
  std::stable_sort(p.lines.begin(), p.lines.end(), [](const Line& x, const Line& y) { return x.d > y.d; });
  if (static_cast<long>(p.lines.size()) > s.n_peaks) p.lines.resize(static_cast<std::size_t>(s.n_peaks));
  p.wavelength = s.wavelength;
  p.max_zero_shift = s.max_zero_shift_2theta_deg * kDeg;
  p.allow_spurious = s.allow_spurious;
  p.n_spurious = s.n_spurious;
  p.triclinic_step = s.triclinic_step;
  p.stop_score = s.stop_score;
  p.report_score = s.report_score;
  p.sigma_factor = s.sigma_factor;
  return p;
}

// The folder of the running program, through links (an installed `qir` may be a link into its prefix);
// empty when it cannot be told.
std::filesystem::path own_folder() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

// Same system, centring and parameters within a part in a thousand: the same cell reported twice.
bool same_cell(const Cell& x, const Cell& y) {
  auto near = [](double u, double v) { return std::fabs(u - v) <= 1e-3 * std::max(std::fabs(u), std::fabs(v)); };
  return x.system == y.system && x.centring == y.centring && near(x.a, y.a) && near(x.b, y.b) && near(x.c, y.c) &&
         near(x.alpha, y.alpha) && near(x.beta, y.beta) && near(x.gamma, y.gamma);
}

void best_first(std::vector<Cell>& cells) {
  std::stable_sort(cells.begin(), cells.end(), [](const Cell& x, const Cell& y) { return x.score > y.score; });
  std::vector<Cell> kept;
  for (const Cell& c : cells)
    if (std::none_of(kept.begin(), kept.end(), [&](const Cell& k) { return same_cell(k, c); })) kept.push_back(c);
  cells = std::move(kept);
}

struct Child {
  pid_t pid = -1;
  int fd = -1;
  std::string folder;  // the worker's own, its current folder
};

// The library may write files into the current folder, which is not the worker's to write: each worker
// runs in a folder of its own in the temporary folder, removed when it is done.
void remove_folder(Child& child) {
  if (child.folder.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(child.folder, ec);
  child.folder.clear();
}

// Starts the worker with one socket as its standard input and output, its error output discarded, in
// a folder of its own. posix_spawn does no work of ours between fork and exec, so a parent with other
// threads (holding locks of the allocator or of streams) is safe; the close-on-exec socket reaches no
// other child.
bool start(const std::string& path, Child& child, std::string& error) {
  if (access(path.c_str(), X_OK) != 0) {
    error = "dichotomy search: the worker " + path + " cannot be run; give the path of an executable " +
            kWorkerName + ".";
    return false;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qir-dicho-XXXXXX";
  if (!mkdtemp(folder.data())) {
    error = "dichotomy search: no folder for the worker could be made in " + folder.substr(0, folder.rfind('/')) +
            " (" + std::strerror(errno) + "); set TMPDIR to a folder you can write to.";
    return false;
  }
  child.folder = folder;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    error = "dichotomy search: no socket for the worker (errno " + std::to_string(errno) + "); try again.";
    remove_folder(child);
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, sv[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&fa, sv[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&fa, child.folder.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // the stop signals held back until the worker can remove its folder on them
  sigset_t stops, all;
  sigemptyset(&stops);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, sig);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &stops);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // the worker is told who started it and which folder is its own (it removes the folder when a signal
  // ends it, for the program may be gone too)
  std::string arg0 = path, parent = std::to_string(getpid());
  char* argv[] = {arg0.data(), parent.data(), child.folder.data(), nullptr};
  const int rc = posix_spawn(&child.pid, path.c_str(), &fa, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(sv[1]);
  if (rc != 0) {
    close(sv[0]);
    remove_folder(child);
    error = "dichotomy search: the worker " + path + " did not start (errno " + std::to_string(rc) +
            "); check that it is installed.";
    return false;
  }
  child.fd = sv[0];
  fcntl(child.fd, F_SETFL, fcntl(child.fd, F_GETFL) | O_NONBLOCK);
  return true;
}

// Talks to the worker until it is done or the deadline passes; true when it had to be stopped.
bool converse(Child& child, const std::string& problem, Reply& reply, Clock::time_point deadline) {
  std::size_t sent = 0;
  char buf[8192];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return true;
    pollfd pfd{child.fd, static_cast<short>(POLLIN | (sent < problem.size() ? POLLOUT : 0)), 0};
    const int n = poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (n < 0 && errno != EINTR) return true;
    if (n <= 0) continue;
    if ((pfd.revents & POLLOUT) && sent < problem.size()) {
      const ssize_t w = send(child.fd, problem.data() + sent, problem.size() - sent, MSG_NOSIGNAL);
      if (w > 0) sent += static_cast<std::size_t>(w);
      if (sent == problem.size()) shutdown(child.fd, SHUT_WR);
      if (w < 0 && errno != EAGAIN && errno != EINTR) sent = problem.size();  // it has gone; read what is left
    }
    if (pfd.revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t r = read(child.fd, buf, sizeof buf);
      if (r > 0) reply.feed(std::string_view(buf, static_cast<std::size_t>(r)));
      if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) return false;
    }
  }
}

// Reaps the worker, stopping it if it lingers past the deadline; the wait status, or -1. Asked to stop, it
// removes its folder and ends; one that does not is killed a moment later.
int finish(Child& child, bool stop_now, Clock::time_point deadline) {
  auto kill_at = Clock::time_point::max();
  const auto stop = [&] {
    if (kill_at != Clock::time_point::max()) return;
    kill(child.pid, SIGTERM);
    kill_at = Clock::now() + std::chrono::milliseconds(200);
  };
  if (stop_now) stop();
  int status = 0;
  for (;;) {
    const pid_t w = waitpid(child.pid, &status, WNOHANG);
    if (w == child.pid) break;
    if (w < 0 && errno != EINTR) {
      status = -1;  // reaped elsewhere (SIGCHLD ignored): nothing left to wait for
      break;
    }
    if (Clock::now() >= deadline) stop();
    if (Clock::now() >= kill_at) kill(child.pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  close(child.fd);
  remove_folder(child);
  return status;
}

}  // namespace

std::vector<std::string> worker_places() {
  const auto d = own_folder();
  if (d.empty()) return {kWorkerName};
  return {(d / kWorkerName).string(), (d / ".." / "libexec" / "qir" / kWorkerName).lexically_normal().string()};
}

std::string find_worker() {
  if (!available()) return {};
  for (const std::string& p : worker_places())
    if (access(p.c_str(), X_OK) == 0) return p;
  return {};
}

std::string missing_worker() {
  const auto places = worker_places();
  std::string where;
  for (std::size_t i = 0; i < places.size(); ++i)
    where += (i == 0 ? "" : i + 1 == places.size() ? " and " : ", ") + places[i];
  return std::string("the dichotomy search cannot run: its worker was looked for at ") + where +
         " and is not there; install qir with `make install PREFIX=DIR` (or `cmake --install BUILD --prefix DIR`), "
         "or run the qir of its build folder.";
}

bool available() {
#ifdef QIR_HAVE_OBJCRYST
  return true;
#else
  return false;
#endif
}

Result search(const std::vector<Line>& lines, const Settings& settings) {
  Result r;
  r.error = check(lines, settings);
  if (!r.error.empty()) return r;
  if (!available()) {
    r.available = false;
    r.note = "dichotomy engine not available: this build has no ObjCryst++.";
    return r;
  }
  const auto t0 = Clock::now();
  const auto deadline = t0 + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(settings.budget_seconds));
  std::string worker = settings.worker;
  if (worker.empty()) worker = find_worker();
  if (worker.empty()) {
    r.error = missing_worker();
    return r;
  }
  std::vector<Part> parts = {kHigh};
  if (settings.wide_high) parts.push_back(kWideHigh);
  parts.push_back(kMonoclinic);
  if (settings.allow_spurious) parts.push_back(kSpurious);
  if (settings.triclinic_step) parts.push_back(kTriclinic);
  if (settings.wide_pass) parts.push_back(kWide);
  Problem problem = make_problem(lines, settings);
  double best = 0;
  int steps = 0;
  std::string cut_parts, ended;
  bool cut_at_end = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // the parts after the first only while nothing scored well
    if (i > 0 && parts[i].stage != Stage::wide_high && std::isfinite(best) && best > settings.stop_score) break;
    // larger cells only when no cell is credible: they index more lines by chance, and cost more
    if (parts[i].stage == Stage::wide && !(best <= settings.credible_score)) break;
    const auto now = Clock::now();
    if (now >= deadline) {
      cut_at_end = true;
      break;
    }
    double weights = 0;
    for (std::size_t j = i; j < parts.size(); ++j) weights += parts[j].weight;
    const auto part_deadline =
        now + std::chrono::duration_cast<Clock::duration>((deadline - now) * (parts[i].weight / weights));
    problem.stage = parts[i].stage;
    Child child;
    if (!start(worker, child, r.error)) return r;
    Reply reply;
    const bool cut = converse(child, encode_problem(problem), reply, part_deadline);
    const int status = finish(child, cut, part_deadline);
    if (!reply.error().empty()) {
      r.error = "dichotomy search: the worker refused the problem: " + reply.error();
      r.cells.clear();
      return r;
    }
    std::vector<Cell> cells = reply.cells();
    // Cells announced inside the step that was cut; a finished run's last list has them all.
    if (!reply.done()) cells.insert(cells.end(), reply.found().begin(), reply.found().end());
    for (const Cell& c : cells) best = std::max(best, c.score);
    if (std::isfinite(reply.best_score())) best = std::max(best, reply.best_score());
    r.cells.insert(r.cells.end(), cells.begin(), cells.end());
    steps += reply.steps();
    if (cut && !reply.done()) {
      r.budget_cut = true;
      const std::string at = reply.last_step().empty() ? std::string(" before its first step ended")
                                                       : " after step " + reply.last_step().substr(0, reply.last_step().find(' '));
      if (i + 1 == parts.size() || part_deadline >= deadline) cut_at_end = true;
      cut_parts += std::string(cut_parts.empty() ? "" : ", ") + parts[i].name + at;
    } else if (!reply.done()) {
      ended += std::string("; the worker of the ") + parts[i].name + " part ended early (" +
               (status >= 0 && WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                   : "status " + std::to_string(status >= 0 ? WEXITSTATUS(status) : -1)) +
               "), cells are those it had reported";
    }
  }
  best_first(r.cells);
  r.note = std::to_string(steps) + " plan steps finished, best score " + num(best);
  if (!cut_parts.empty()) r.note += "; parts stopped at their share of the budget: " + cut_parts;
  if (cut_at_end) r.note += "; stopped at the budget of " + num(settings.budget_seconds) + " s";
  r.note += ended;
  return r;
}

}  // namespace qir::dicho
