// The progress line end to end: the real qir under a pseudo-terminal, on a deck whose dichotomy search
// runs for its whole budget. The line names the deck, the problem, the stage and the time, fits the
// terminal, and is gone from the screen at the end; with standard error not a terminal there is none.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;

const std::string kExamples = QIR_EXAMPLES;

struct TerminalRun {
  int status = -1;
  std::string bytes;   // what the terminal received
  double seconds = 0;  // the run's wall time, as this test saw it
};

// qir with `args` in `dir`, its standard output and error on a terminal `cols` wide; standard error to
// the file `err` instead when given.
TerminalRun on_terminal(const std::vector<std::string>& args, const fs::path& dir, int cols,
                        const std::string& err = {}) {
  TerminalRun r;
  winsize ws{};
  ws.ws_row = 40;
  ws.ws_col = static_cast<unsigned short>(cols);
  int master = -1;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return r;
  }
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(126);
    if (!err.empty()) {
      const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) _exit(126);
      ::close(fd);
    }
    std::vector<char*> argv{const_cast<char*>(QIR_BIN)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(QIR_BIN, argv.data());
    _exit(127);
  }
  // read until the terminal closes, within a bound that no run of these decks comes near
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 120000) <= 0) {
      ::kill(pid, SIGKILL);
      ADD_FAILURE() << "qir did not end";
      break;
    }
    char buf[4096];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO: the terminal's last holder is gone
    r.bytes.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// The lines the terminal shows at the end: a carriage return goes back to the start of the line, ESC [ K
// clears from the cursor on.
std::vector<std::string> screen_of(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string cur;
  std::size_t col = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
      col = 0;
    } else if (c == '\x1b' && bytes.compare(i, 3, "\x1b[K") == 0) {
      if (col < cur.size()) cur.resize(col);
      i += 2;
    } else if (c == '\f') {
    } else {
      if (col < cur.size()) cur[col] = c;
      else cur += c;
      ++col;
    }
  }
  lines.push_back(cur);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Each drawing of the line: what follows a carriage return up to the clearing to the end of the line.
std::vector<std::string> drawings(const std::string& bytes) {
  std::vector<std::string> out;
  for (std::size_t p = bytes.find("\rqir: "); p != std::string::npos; p = bytes.find("\rqir: ", p + 1)) {
    const std::size_t e = bytes.find("\x1b[K", p);
    out.push_back(bytes.substr(p + 1, e == std::string::npos ? std::string::npos : e - p - 1));
  }
  return out;
}

void copy_decks(const ScratchDir& dir, std::initializer_list<const char*> names) {
  for (const char* n : names) fs::copy_file(kExamples + "/" + n, dir / n);
}

// One deck whose dichotomy search runs its whole budget: the line names it all, and the screen ends with
// the answer.
TEST(ProgressLine, OneSlowDeckNamesItsProblemAndLeavesTheScreenClean) {
  const ScratchDir dir;
  copy_decks(dir, {"lactone.dat"});
  const auto run = on_terminal({"--engines", "all", "--budget", "2", "lactone.dat"}, dir.path(), 100);
  ASSERT_EQ(run.status, 0) << run.bytes;
  const auto lines = drawings(run.bytes);
  ASSERT_FALSE(lines.empty()) << "no progress line in a run of " << run.seconds << " s:\n" << run.bytes;
  // the deck, its problem, the stage, the times; the title cut to the 99 columns the line may take
  const std::regex full(R"(qir: 0 of 1 decks, (\d+\.\d) s; lactone\.dat problem 1, dichotomy engine \d+\.\d s: )"
                        R"(BENCH lactone: g.*\.\.\.)");
  bool named = false;
  for (const auto& l : lines) {
    EXPECT_LE(l.size(), 99u) << l;
    std::smatch m;
    if (std::regex_match(l, m, full)) {
      named = true;
      EXPECT_EQ(l.size(), 99u) << l;
      // never before the delay
      EXPECT_GE(std::stod(m[1]), 1.0) << l;
    }
  }
  EXPECT_TRUE(named) << lines.back();
  // redrawn no oftener than four times a second
  EXPECT_LE(lines.size(), static_cast<std::size_t>(run.seconds * 4) + 2) << lines.size() << " in " << run.seconds << " s";
  // erased before the answer is written: the screen ends with it and where the report is
  const auto screen = screen_of(run.bytes);
  for (const auto& s : screen) EXPECT_EQ(s.find("qir: "), std::string::npos) << s;
  ASSERT_GE(screen.size(), 2u);
  EXPECT_EQ(screen[screen.size() - 2].rfind("ANSWER 1: monoclinic P", 0), 0u) << screen[screen.size() - 2];
  EXPECT_EQ(screen.back(), "REPORT lactone_qir/QIRUT.LST");
  // the classic screen above it whole, its last row (left open) included: as a run without the line shows it
  const auto before_answer = [](std::vector<std::string> rows) {
    while (!rows.empty() && rows.back().rfind("ANSWER ", 0) != 0) rows.pop_back();
    while (!rows.empty() && (rows.back().empty() || rows.back().rfind("ANSWER ", 0) == 0)) rows.pop_back();
    return rows;
  };
  const auto plain = on_terminal({"--classic", "lactone.dat"}, dir.path(), 100, (dir / "err.txt").string());
  const auto rows = before_answer(screen), plain_rows = before_answer(screen_of(plain.bytes));
  ASSERT_GT(plain_rows.size(), 20u);
  EXPECT_EQ(rows, plain_rows);
}

// Standard output a terminal, standard error a file: not a byte of the line goes to either.
TEST(ProgressLine, NoneWhenStandardErrorIsNoTerminal) {
  const ScratchDir dir;
  copy_decks(dir, {"lactone.dat"});
  const std::string err = (dir / "stderr.txt").string();
  const auto run = on_terminal({"--engines", "all", "--budget", "2", "lactone.dat"}, dir.path(), 100, err);
  ASSERT_EQ(run.status, 0) << run.bytes;
  EXPECT_GE(run.seconds, 2.0) << "the deck ran for less than its budget: it proves nothing";
  EXPECT_EQ(testing_support::read_file(err), "");
  EXPECT_EQ(run.bytes.find("qir: "), std::string::npos);
  EXPECT_EQ(run.bytes.find("\x1b["), std::string::npos);
}

// Decks side by side with the summary on the same terminal: the line, on a narrow terminal, names the
// slowest deck and is erased before every row, so that the rows stand whole and the screen ends with them.
TEST(ProgressLine, DecksSideBySideKeepTheirSummaryWhole) {
  const ScratchDir dir;
  copy_decks(dir, {"zno.dat", "lactone.dat", "nacl.dat"});
  const auto run = on_terminal({"-j", "2", "--engines", "all", "--budget", "2", "zno.dat", "lactone.dat", "nacl.dat"},
                               dir.path(), 60);
  ASSERT_EQ(run.status, 0) << run.bytes;
  const auto lines = drawings(run.bytes);
  ASSERT_FALSE(lines.empty()) << run.bytes;
  bool slowest = false;
  for (const auto& l : lines) {
    EXPECT_LE(l.size(), 59u) << l;
    EXPECT_EQ(l.rfind("qir: ", 0), 0u) << l;
    EXPECT_NE(l.find(" of 3 decks, "), std::string::npos) << l;
    slowest = slowest || l.find("lactone.dat problem 1, dich") != std::string::npos;
  }
  EXPECT_TRUE(slowest) << lines.back();
  const auto screen = screen_of(run.bytes);
  int rows = 0;
  for (const auto& s : screen) {
    EXPECT_EQ(s.find("qir: "), std::string::npos) << s;
    for (const char* deck : {"zno.dat ", "lactone.dat ", "nacl.dat "}) rows += s.rfind(deck, 0) == 0;
  }
  EXPECT_EQ(rows, 3) << run.bytes;
  ASSERT_FALSE(screen.empty());
  EXPECT_EQ(screen.back().rfind("nacl.dat ", 0), 0u) << screen.back();
}

// A run done within the delay shows no line at all, whatever the terminal.
TEST(ProgressLine, NoneForAShortRun) {
  const ScratchDir dir;
  copy_decks(dir, {"zno.dat", "nacl.dat"});
  for (const auto& args : std::vector<std::vector<std::string>>{{"--classic", "zno.dat"}, {"--classic", "zno.dat", "nacl.dat"}}) {
    const auto run = on_terminal(args, dir.path(), 80);
    ASSERT_EQ(run.status, 0) << run.bytes;
    EXPECT_EQ(run.bytes.find("qir: "), std::string::npos) << run.bytes;
    EXPECT_EQ(run.bytes.find("\x1b["), std::string::npos);
  }
}

}  // namespace
