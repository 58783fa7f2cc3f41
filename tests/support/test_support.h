// Helpers for tests that run the real programs in a scratch directory.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace testing_support {

// A fresh directory, removed with its contents at the end of the test.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  void write(const std::string& name, const std::string& bytes) const;
  // The file's bytes; a missing file fails the test with one line naming it.
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // The report a run left: a missing or empty QIRUT.LST fails the test instead of being searched.
  std::string report() const;

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int status = -1;     // exit status
  std::string out;     // standard output: the screen
};

// Runs `program` in `dir` with `input` as its standard input.
RunResult run_program(const std::string& program, const std::filesystem::path& dir, const std::string& input);
// The same for a shell command line (a program with its arguments); standard error joins the output.
RunResult run_command(const std::string& command, const std::filesystem::path& dir, const std::string& input);

// Joins records with CR LF after each, as files store them.
std::string crlf(std::initializer_list<std::string> records);

// The file's bytes. A missing file throws MissingFile, whose one line names it, so a test whose
// fixture is absent fails there rather than on an empty text further on.
std::string read_file(const std::filesystem::path& p);
struct MissingFile : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One of the bench decks kept in tests/data/bench (NAME.dat).
std::string bench_deck(const std::string& name);

// How often `what` stands in `text`, counted without overlaps.
int count_of(const std::string& text, const std::string& what);

}  // namespace testing_support
