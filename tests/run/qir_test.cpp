// Whole runs inside the test process: a problem reports the same bytes whatever ran before it in the same
// thread, and two threads each run a whole problem at once, each as a process of its own would.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>

#include "layout/units.h"
#include "qir/core/workspace.h"
#include "qir/run/run.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::read_file;
using testing_support::ScratchDir;

struct Outcome {
  int status = -1;
  std::string report;   // QIRUT.LST
  std::string listing;  // QIRDOC.LST
  std::string screen;
};

std::string deck(const std::string& name) { return read_file(std::string(QIR_EXAMPLES) + "/" + name); }

// The real program in a process of its own; its screen starts with the start notice and the pause.
Outcome own_process(const std::string& deck_text) {
  ScratchDir dir;
  dir.write("QIRINP.DAT", deck_text);
  const auto r = testing_support::run_program(QIR_BIN, dir.path(), "\n");
  return {r.status, dir.read("QIRUT.LST"), dir.read("QIRDOC.LST"), r.out};
}

// The same run in this thread, from a fresh workspace and unit table, on files of its own.
Outcome in_this_thread(const std::string& deck_text) {
  ScratchDir dir;
  dir.write("QIRINP.DAT", deck_text);
  Outcome o;
  qir::ws = {};
  layout::reset_units();
  layout::capture_screen(&o.screen);
  o.status = layout::run([&] { qir::run::run_deck(dir.path().string()); });
  layout::reset_units();
  o.report = dir.read("QIRUT.LST");
  o.listing = dir.read("QIRDOC.LST");
  return o;
}

void expect_same_run(const Outcome& got, const Outcome& own) {
  EXPECT_EQ(got.status, own.status);
  EXPECT_EQ(got.report, own.report);
  EXPECT_EQ(got.listing, own.listing);
  // the screen of the process has the start notice and the pause in front
  ASSERT_FALSE(got.screen.empty());
  ASSERT_GE(own.screen.size(), got.screen.size());
  EXPECT_EQ(own.screen.substr(own.screen.size() - got.screen.size()), got.screen);
}

// A cubic and a monoclinic problem: different line counts, zones, lattices and symmetry tests.
const std::array<std::string, 2> kDecks = {"nacl.dat", "c10h12o4.dat"};

TEST(QIR, ProblemReportsTheSameAfterAnotherInTheSameProcess) {
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "monoclinic first" : "cubic first");
    const std::string& first = kDecks[reversed ? 1 : 0];
    const std::string& second = kDecks[reversed ? 0 : 1];
    const Outcome a = in_this_thread(deck(first));
    const Outcome b = in_this_thread(deck(second));
    expect_same_run(a, own_process(deck(first)));
    expect_same_run(b, own_process(deck(second)));
  }
}

TEST(QIR, TwoThreadsRunTwoProblemsAtOnce) {
  const Outcome own0 = own_process(deck(kDecks[0]));
  const Outcome own1 = own_process(deck(kDecks[1]));
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    Outcome got0, got1;
    std::thread t0([&] { got0 = in_this_thread(deck(kDecks[0])); });
    std::thread t1([&] { got1 = in_this_thread(deck(kDecks[1])); });
    t0.join();
    t1.join();
    expect_same_run(got0, own0);
    expect_same_run(got1, own1);
  }
}

}  // namespace
