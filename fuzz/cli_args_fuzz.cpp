// Fuzz target of the command line's options: any list of arguments is parsed and checked without a
// crash, and gives either a run to go on with or an exit status of 0 or 2.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qir/cli/cli.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // arguments separated by newlines, at most 24
  std::vector<std::string> args{"qir"};
  std::string cur;
  for (std::size_t i = 0; i < size && args.size() < 24; ++i) {
    if (data[i] == '\n') {
      args.push_back(cur);
      cur.clear();
    } else if (data[i] != 0) {
      cur += static_cast<char>(data[i]);
    }
  }
  if (!cur.empty()) args.push_back(cur);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int st = qir::cli::check_arguments(static_cast<int>(args.size()), argv.data());
  if (st != -1 && st != 0 && st != 2) std::abort();
  return 0;
}
