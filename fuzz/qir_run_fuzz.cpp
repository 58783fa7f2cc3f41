// Fuzz target: a whole qir run in-process on an arbitrary deck. The deck goes to QIRINP.DAT in a
// scratch directory, the screen is captured, the pause is answered; the run must end with status 0
// or 1 (a clear input message), never with a program fault, and the report must hold no NaN or Inf.
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "layout/units.h"
#include "qir/run/run.h"
#include "qir/core/workspace.h"

namespace {

std::string slurp(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each process works in a scratch directory of its own (one per fuzzing worker), entered once.
void enter_scratch() {
  static bool done = false;
  if (done) return;
  done = true;
  const char* base = std::getenv("QIR_FUZZ_DIR");
  std::filesystem::path dir = std::filesystem::path(base ? base : "/tmp") / ("qir-fuzz-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  if (chdir(dir.c_str()) != 0) std::abort();
}


// A NaN left in the tables that feed the report is a fault even when no field showed it.
template <class T>
bool any_nan(const T& table) {
  for (float x : table)
    if (x != x) return true;
  return false;
}

bool workspace_has_nan() {
  const auto& w = qir::ws;
  return any_nan(w.LINES.QOBS) || any_nan(w.LINES.CEL) || any_nan(w.PARAMS.QLO) || any_nan(w.PARAMS.QHI) ||
         any_nan(w.PARAMS.TWOTH) || any_nan(w.ROST.ROSTER) || any_nan(w.ZONES.ZON) || any_nan(w.ZEVAL.EVAL) ||
         any_nan(w.SYMTAB.QXSYM) || any_nan(w.SYMTAB.QZSYM) || any_nan(w.SYMTAB.VOSYM) || any_nan(w.REFBLK.QCAL);
}

}  // namespace

// The runs change directory, so corpus paths and the crash files are made absolute before they are used.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<std::string> texts;
  static std::vector<char*> args;
  const std::filesystem::path here = std::filesystem::current_path();
  bool prefix = false;
  for (int i = 0; i < *argc; ++i) {
    std::string a = (*argv)[i];
    if (i > 0 && !a.empty() && a[0] != '-' && std::filesystem::path(a).is_relative()) a = (here / a).string();
    if (a.rfind("-artifact_prefix=", 0) == 0) {
      prefix = true;
      const std::string p = a.substr(17);
      if (std::filesystem::path(p).is_relative()) a = "-artifact_prefix=" + (here / p).string();
    }
    texts.push_back(a);
  }
  if (!prefix) texts.push_back("-artifact_prefix=" + here.string() + "/");
  for (auto& t : texts) args.push_back(t.data());
  args.push_back(nullptr);
  *argc = static_cast<int>(texts.size());
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 20000) return -1;  // decks of a few hundred cards are plenty
  enter_scratch();
  {
    std::ofstream deck("QIRINP.DAT", std::ios::binary | std::ios::trunc);
    deck.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::remove("QIRUT.LST");
  std::remove("QIRDOC.LST");
  qir::ws = {};
  layout::reset_units();
  std::string screen;
  layout::capture_screen(&screen);
  layout::feed_keyboard("\n");
  layout::set_command_runner([](const std::string&) {});
  const int status = layout::run(qir::run::QIR);
  layout::reset_units();
  if (status != 0 && status != 1) {
    std::fprintf(stderr, "qir ended with status %d\n%s\n", status, screen.c_str());
    std::abort();
  }
  if (workspace_has_nan()) {
    std::fprintf(stderr, "NaN left in the workspace\n");
    std::abort();
  }
  const std::string report = slurp("QIRUT.LST");
  // The title is echoed as given: a deck that spells the words itself cannot be judged this way.
  // Messages quote cut fields of the deck ("' BENCH nan'"), so a deck holding the letters anywhere is skipped.
  const std::string deck(reinterpret_cast<const char*>(data), size);
  for (const char* w : {"NaN", "Inf", "nan", "inf"})
    if (deck.find(w) != std::string::npos) return 0;
  if (fuzz_support::has_special(report) || fuzz_support::has_special(screen)) {
    std::fprintf(stderr, "NaN or Inf in the output\n");
    if (std::getenv("QIR_FUZZ_SHOW")) std::fprintf(stderr, "%s\n%s\n", report.c_str(), screen.c_str());
    std::abort();
  }
  return 0;
}
