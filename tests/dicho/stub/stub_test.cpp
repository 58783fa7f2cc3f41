// The dichotomy engine built without ObjCryst++: it says so, and still refuses bad input.
#include <gtest/gtest.h>

#include <cmath>

#include "engines/dicho/dicho.h"

namespace qir::dicho {
namespace {

TEST(DichoStub, ReportsTheEngineNotAvailable) {
  EXPECT_FALSE(available());
  std::vector<Line> lines;
  for (int i = 1; i <= 10; ++i) lines.push_back({5.0 / std::sqrt(static_cast<double>(i)), 0.001, 10});
  const Result r = search(lines, Settings{});
  EXPECT_FALSE(r.available);
  EXPECT_TRUE(r.cells.empty());
  EXPECT_TRUE(r.error.empty());
  EXPECT_NE(r.note.find("not available"), std::string::npos) << r.note;
}

TEST(DichoStub, StillRefusesTooFewLines) {
  const Result r = search({{3.0, 0, 1}, {2.0, 0, 1}}, Settings{});
  EXPECT_NE(r.error.find("2 lines given"), std::string::npos) << r.error;
}

}  // namespace
}  // namespace qir::dicho
