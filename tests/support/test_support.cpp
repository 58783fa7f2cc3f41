// Scratch directories and program runs for end-to-end tests.
#include "tests/support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

// Gives end-to-end tests a private directory, runs a program in it through the shell and reads
// back what it left. mkdtemp() fills in the X's of the template in place, so the path is taken
// from the string after the call. Output and exit status come back in a RunResult, while a missing
// file or an absent or empty report throws MissingFile.
ScratchDir::ScratchDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "qirtest-XXXXXX").string();
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Rights are restored first, since a test may have taken them away and the removal needs them.
  // The error_code forms keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path_, ec);
}

void ScratchDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream f(path_ / name, std::ios::binary);
  f << bytes;
}

std::string ScratchDir::read(const std::string& name) const { return read_file(path_ / name); }

bool ScratchDir::exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

std::string ScratchDir::report() const {
  if (!exists("QIRUT.LST")) throw MissingFile("the run left no report QIRUT.LST in " + path_.string());
  std::string text = read("QIRUT.LST");
  if (text.empty()) throw MissingFile("the run left an empty report QIRUT.LST in " + path_.string());
  return text;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) throw MissingFile("missing test file " + p.string());
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string bench_deck(const std::string& name) {
  return read_file(std::filesystem::path(QIR_TESTDATA) / "bench" / (name + ".dat"));
}

RunResult run_program(const std::string& program, const std::filesystem::path& dir, const std::string& input) {
  // The quotes keep a path with blanks together as one word.
  return run_command("'" + program + "'", dir, input);
}

RunResult run_command(const std::string& command, const std::filesystem::path& dir, const std::string& input) {
  const std::filesystem::path in = dir / ".stdin";
  {
    std::ofstream f(in, std::ios::binary);
    f << input;
  }
  // The shell changes directory first, so the relative .stdin is the file just written.
  const std::string cmd = "cd '" + dir.string() + "' && " + command + " < .stdin 2>&1";
  RunResult r;
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("popen failed");
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int st = ::pclose(p);
  // A program killed by signal 11 gives 139, the shell's own convention.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  std::filesystem::remove(in);
  return r;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  // Continues behind the match, so "aa" stands once in "aaa"; `what` must not be empty, or the
  // search would not advance.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

std::string crlf(std::initializer_list<std::string> records) {
  std::string s;
  for (const auto& r : records) s += r + "\r\n";
  return s;
}

}  // namespace testing_support
