// A deck run in memory leaves the same report, card listing and screen as the same deck run from files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "layout/units.h"
#include "qir/core/workspace.h"
#include "qir/run/run.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;

struct DeckRun {
  std::string report, listing, screen;
  int status = 0;
};

// Each run in a thread of its own: a fresh workspace and unit table.
template <class F>
DeckRun in_thread(F body) {
  DeckRun r;
  std::thread t([&] {
    layout::capture_screen(&r.screen);
    r.status = layout::run([&] { body(r); });
    layout::reset_units();
  });
  t.join();
  return r;
}

TEST(DeckInMemory, GivesWhatTheFilesGive) {
  for (const char* name : {"bench/rutile.dat", "bench/zno.dat", "input_two_problems.dat", "input_19_lines.dat"}) {
    SCOPED_TRACE(name);
    const std::string deck = read_file(fs::path(QIR_TESTDATA) / name);
    testing_support::ScratchDir dir;
    fs::copy_file(fs::path(QIR_TESTDATA) / name, dir / "QIRINP.DAT");
    const DeckRun files = in_thread([&](DeckRun& r) {
      qir::run::run_deck(dir.path().string());
      (void)r;
    });
    const DeckRun memory = in_thread([&](DeckRun& r) { qir::run::run_deck(qir::run::DeckText{deck, "QIRINP.DAT", &r.report, &r.listing}); });
    EXPECT_EQ(memory.status, files.status);
    EXPECT_EQ(memory.report, read_file(dir / "QIRUT.LST"));
    EXPECT_EQ(memory.listing, read_file(dir / "QIRDOC.LST"));
    EXPECT_EQ(memory.screen, files.screen);
  }
}

// A deck that ends before its END card ends the run with status 1, in memory as from a file.
TEST(DeckInMemory, EndsAtTheEndOfItsText) {
  const DeckRun r = in_thread([](DeckRun& run) {
    qir::run::run_deck(qir::run::DeckText{"TITLE\n", "QIRINP.DAT", &run.report, nullptr});
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.report.find("UNEXPECTED END OF INPUT"), std::string::npos);
}

}  // namespace
