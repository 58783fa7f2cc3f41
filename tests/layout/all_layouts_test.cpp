// Every layout string of both programs parses: a broken one would otherwise fail only when its record is first written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "layout/format.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

struct Found {
  std::string file;
  int line;
  std::string text;
};

// The string literals of a source file that are layouts: those given to a Format or kept in a
// constexpr string_view, with adjacent literals joined as the compiler joins them.
std::vector<Found> layouts_in(const fs::path& file) {
  const std::string src = testing_support::read_file(file);
  std::vector<Found> out;
  std::size_t i = 0;
  int line = 1;
  while (i < src.size()) {
    const char c = src[i];
    if (c == '\n') ++line;
    if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
      while (i < src.size() && src[i] != '\n') ++i;
      continue;
    }
    if (c == '\'') {  // a character literal, which may be '"'
      i += src[i + 1] == '\\' ? 4 : 3;
      continue;
    }
    if (c != '"') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    const int start_line = line;
    std::string text;
    for (;;) {
      ++i;  // past the opening quote
      while (i < src.size() && src[i] != '"') {
        if (src[i] == '\\' && i + 1 < src.size()) {
          const char e = src[++i];
          text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          text += src[i];
        }
        ++i;
      }
      ++i;  // past the closing quote
      std::size_t j = i;
      while (j < src.size() && (src[j] == ' ' || src[j] == '\n')) ++j;
      if (j < src.size() && src[j] == '"') {
        for (std::size_t k = i; k < j; ++k) line += src[k] == '\n';
        i = j;
        continue;
      }
      break;
    }
    std::size_t b = start;
    while (b > 0 && (src[b - 1] == ' ' || src[b - 1] == '\n')) --b;
    const std::size_t ls = src.rfind('\n', b == 0 ? 0 : b - 1);
    const std::string before = src.substr(ls == std::string::npos ? 0 : ls + 1, b - (ls == std::string::npos ? 0 : ls + 1));
    const bool given_to_format = before.ends_with("Format{") || before.ends_with("Format(") ||
                                 (before.find("Format") != std::string::npos && before.ends_with("{"));
    const std::size_t decl = src.rfind("constexpr", start);
    const bool constant =
        decl != std::string::npos && src.find(';', decl) > start && src.substr(decl, start - decl).find("string_view") != std::string::npos;
    if ((given_to_format || constant) && text.size() >= 2 && text.front() == '(' && text.back() == ')')
      out.push_back({file.string(), start_line, text});
  }
  return out;
}

TEST(LayoutStrings, EveryLayoutOfBothProgramsParses) {
  const fs::path root = fs::path(QIR_TESTDATA).parent_path().parent_path();
  int count = 0;
  for (const char* dir : {"qir", "qirpar", "layout"}) {
    for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
      if (e.path().extension() != ".cpp") continue;
      for (const auto& f : layouts_in(e.path())) {
        ++count;
        SCOPED_TRACE(f.file + ":" + std::to_string(f.line));
        EXPECT_NO_THROW(layout::Format{f.text}) << f.text;
      }
    }
  }
  EXPECT_GE(count, 10);  // the scan does find the layouts
}

}  // namespace
