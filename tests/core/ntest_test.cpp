// NTEST: which stages get test output for a selector, the stage heading, and INTERM restored between stages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/units.h"
#include "qir/core/core.h"
#include "qir/run/run.h"
#include "qir/core/workspace.h"
#include "tests/run/deck_fixture.h"

namespace {

using qir::ws;

TEST(NTEST, SelectorChoosesTheStages) {
  struct Case {
    int ntst;
    std::vector<int> on;  // stages 1..9 with test output
  };
  const Case cases[] = {
      {0, {}},
      {5, {5}},
      {15, {}},  // below 20 only the stage's own number counts
      {88, {8, 9}},
      {25, {2, 3, 4, 5, 6, 7, 8, 9}},
      {99, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ntst);
    deck::InProcess run("");
    ws.PARAMS.INTERM = false;
    std::vector<int> on;
    for (int k = 1; k <= 9; ++k) {
      int ntst = c.ntst, stage = k;
      qir::core::NTEST(ntst, stage);
      if (ws.PARAMS.TESTO) {
        on.push_back(k);
        EXPECT_TRUE(ws.PARAMS.INTERM);
      } else {
        EXPECT_FALSE(ws.PARAMS.INTERM);  // back to what READER left at stage 1
      }
    }
    EXPECT_EQ(on, c.on);
    EXPECT_EQ(deck::count_of(run.report(), "0TEST OUTPUT **"), static_cast<int>(c.on.size()));
  }
}

TEST(NTEST, HeadingNamesTheStage) {
  deck::InProcess run("");
  int ntst = 99, stage = 9;
  ws.PARAMS.INTERM = true;
  int one = 1;
  qir::core::NTEST(ntst, one);
  qir::core::NTEST(ntst, stage);
  EXPECT_EQ(run.report(), "0TEST OUTPUT **  1 **   MAINLY FROM SUBROUTINE  ** READER **\r\n"
                          "0TEST OUTPUT **  9 **   MAINLY FROM SUBROUTINE  ** UNTCEL **\r\n");
}

}  // namespace
