// Helpers for tests that run the real programs in a scratch directory.
#pragma once

#include <filesystem>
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
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int status = -1;     // exit status
  std::string out;     // standard output: the screen
};

// Runs `program` in `dir` with `input` as its standard input.
RunResult run_program(const std::string& program, const std::filesystem::path& dir, const std::string& input);

// Joins records with CR LF after each, as files store them.
std::string crlf(std::initializer_list<std::string> records);

std::string read_file(const std::filesystem::path& p);

// How often `what` stands in `text`, counted without overlaps.
int count_of(const std::string& text, const std::string& what);

}  // namespace testing_support
