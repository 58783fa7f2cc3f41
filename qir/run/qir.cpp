// The run driver: units, start notice, the one pause, and the problem loop with its two passes.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "layout/units.h"
#include "qir/core/core.h"
#include "qir/core/observer.h"
#include "qir/lattices/lattices.h"
#include "qir/run/run.h"
#include "qir/core/workspace.h"
#include "qir/zones/zones.h"

namespace qir::run {
namespace {
// The units of a run: the card listing, the deck and the report.
void bind_units(const DeckFiles& files) {
  auto& L = ws.LINES;
  L.IDOC = 14;
  L.IN = 15;
  L.IOUT = 16;
  ws.ZONES.ISUM = 6;
  layout::connect(14, files.listing);
  layout::connect(15, files.deck, /*read_only=*/true);
  layout::connect(16, files.report);
}

// The search of a problem READER has prepared: the zone search, the lattice search, and once more the zone
// search with wider limits when the lattice search does not end normally.
void search(int NZ1, int NZ2, int NR, int NSOLMX, float WMOL, float DOBS, float PRNTMR, float PRNTLN, int NTST) {
  int MAXZON = 200;
  int NRUN = 0;
  bool ZSKIP = false;
  int K = 0;
  core::notify(core::Event::ProblemRead);
  core::TIMER(K = 1);
  do {
    ZSKIP = true;
    if (NR == 0) {
      ++NRUN;
      ZSKIP = false;
      zones::AAQIR1(NZ1, NZ2, NR, MAXZON, NTST, NRUN);
    }
    lattices::ANQIR2(ZSKIP, NR, NSOLMX, WMOL, DOBS, PRNTMR, PRNTLN, NTST, NRUN);
    // Still 1: the zone search ran once and the lattice search did not end normally.
    if (NRUN == 1) NR = 0;
  } while (NRUN == 1);
  core::notify(core::Event::ProblemEnd);
}

// The problems of the deck, one after the other, with the two passes of each.
[[noreturn]] void problems() {
  auto& L = ws.LINES;
  ws.ZEVAL.MAXMUL = 4;

  int NZ1 = 0, NZ2 = 0, NR = 0, NSOLMX = 0, NTST = 0;
  float WMOL = 0.0f, DOBS = 0.0f, PRNTMR = 0.0f, PRNTLN = 0.0f;
  int K = 0;
  // The run ends inside ECHO: at the END card, at the end of the deck or at an unreadable card.
  for (;;) {
    core::TIMER(K = 0);
    ws.ROST.ROSTER.fill(0.0f);
    READER(NZ1, NZ2, NR, NSOLMX, WMOL, DOBS, PRNTMR, PRNTLN, NTST);
    if (L.NLIN < 11) continue;
    search(NZ1, NZ2, NR, NSOLMX, WMOL, DOBS, PRNTMR, PRNTLN, NTST);
  }
}
// The deck of the run: QIRINP.DAT, or when that is missing a file of the same name in other letters
// (qirinp.dat, as a system that ignores case leaves it), said on the screen in one line.
std::string deck_name() {
  const std::string name = DeckFiles{}.deck;
  std::error_code ec;
  if (std::filesystem::exists(name, ec)) return name;
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(".", ec)) {
    std::string n = e.path().filename().string(), upper = n;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::error_code fe;
    if (upper == name && e.is_regular_file(fe)) found.push_back(n);
  }
  if (found.empty()) return name;
  std::sort(found.begin(), found.end());
  const std::string others = found.size() > 1 ? " (the first of " + std::to_string(found.size()) + " such names)" : "";
  layout::put_record(layout::kScreen, " " + name + " is missing; reading " + found.front() + others + " instead.");
  return found.front();
}

// The start notice and the one pause of a run with an operator: the notice asks for the ENTER the pause
// waits for.
void start_pause() {
  static const layout::Format start_notice{
      "(' THE QIR-PROGRAM STARTS NOW.'//' THE PROGRAM WRITES THE SUMMARY OF THE OUTPUT ONTO'/' YOUR SCREEN WHILE IT "
      "IS WORKING.'/' IF YOU PUT ON  CTRL+PRTSCRN  YOU WILL GET THE SUMMARY'/' OF THE OUTPUT PRINTED OUT DURING THE "
      "CALCULATING PROCESS.'/' THERE IS NO OTHER WAY OF OBTAINING THIS SUMMARY.'///' You have to give  ENTER  at "
      "least once to resume'/' the calculations.')"};
  layout::write(layout::kScreen, start_notice);
  layout::pause();
}
}  // namespace

void QIR() {
  DeckFiles files;
  files.deck = deck_name();
  run_deck(files);
}

void index_problem(const ProblemCards& problem, std::string* report) {
  auto& L = ws.LINES;
  L.IDOC = 14;
  L.IN = 15;
  L.IOUT = 16;
  ws.ZONES.ISUM = layout::kScreen;
  layout::discard(14);
  if (report) {
    layout::capture(16, report, "QIRUT.LST");
  } else {
    layout::discard(16);
  }
  ws.ZEVAL.MAXMUL = 4;
  int NZ1 = 0, NZ2 = 0, NR = 0, NSOLMX = 0, NTST = 0;
  float WMOL = 0.0f, DOBS = 0.0f, PRNTMR = 0.0f, PRNTLN = 0.0f;
  int K = 0;
  core::TIMER(K = 0);
  ws.ROST.ROSTER.fill(0.0f);
  if (!prepare_problem(problem, NZ1, NZ2, NR, NSOLMX, WMOL, DOBS, PRNTMR, PRNTLN, NTST)) return;
  search(NZ1, NZ2, NR, NSOLMX, WMOL, DOBS, PRNTMR, PRNTLN, NTST);
}

void run_deck(const DeckFiles& files) {
  bind_units(files);
  if (files.pause) start_pause();
  problems();
}

void run_deck(const DeckText& d) {
  auto& L = ws.LINES;
  L.IDOC = 14;
  L.IN = 15;
  L.IOUT = 16;
  ws.ZONES.ISUM = 6;
  const auto bind = [](int unit, std::string* sink, const char* name) {
    if (sink) {
      layout::capture(unit, sink, name);
    } else {
      layout::discard(unit);
    }
  };
  bind(14, d.listing, "QIRDOC.LST");
  layout::connect_text(15, d.deck, d.name);
  bind(16, d.report, "QIRUT.LST");
  if (d.pause) start_pause();
  problems();
}

void run_deck(const std::string& dir) {
  run_deck(DeckFiles{dir + "/QIRINP.DAT", dir + "/QIRUT.LST", dir + "/QIRDOC.LST", false});
}

}  // namespace qir::run
