// WRISP: cells of the inspection map line, the origin mark, overflow into a continuation line.
#include <gtest/gtest.h>

#include <string>

#include "layout/units.h"
#include "qir/core/workspace.h"
#include "qir/core/core.h"
#include "tests/support/test_support.h"

using qir::core::WRISP;

namespace {
// Runs `body` with the report on a scratch file and returns the records written, CR LF stripped.
template <class F>
std::vector<std::string> report_of(F body) {
  testing_support::ScratchDir dir;
  layout::reset_units();
  std::string screen;
  layout::capture_screen(&screen);
  qir::ws = {};
  qir::ws.LINES.IOUT = 16;
  layout::connect(16, (dir / "QIRUT.LST").string());
  body();
  layout::close(16);
  layout::reset_units();
  const std::string text = testing_support::read_file(dir / "QIRUT.LST");
  std::vector<std::string> recs;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t e = text.find("\r\n", at);
    if (e == std::string::npos) break;
    recs.push_back(text.substr(at, e - at));
    at = e + 2;
  }
  return recs;
}

void put(int icol, float q) {
  int c = icol, mode = 0;
  WRISP(c, q, mode);
}
void mark(int icol) {
  int c = icol, mode = 1;
  float q = 0.0f;
  WRISP(c, q, mode);
}
void end_row() {
  int c = 5, mode = 2;
  float q = 0.0f;
  WRISP(c, q, mode);
  EXPECT_EQ(c, 1);
}
// Cell c (1..14) of a printed line: nine characters.
std::string cell(const std::string& line, int c) { return line.substr(static_cast<std::size_t>((c - 1) * 9), 9); }
}  // namespace

TEST(WRISP, CellContents) {
  // a row first clears whatever an earlier test left in the line
  const auto recs = report_of([] {
    end_row();
    put(2, 87.3f);
    mark(2);
    put(3, 0.5f);
    put(4, 0.05f);
    put(5, -3.0f);
    put(6, 1234567.0f);
    put(7, 0.149f);  // rounds to 0.1 and is a value, not the origin
    put(8, 99.96f);  // rounds up into the next integer
    end_row();
  });
  ASSERT_EQ(recs.size(), 2u);
  const std::string& l = recs[1];
  ASSERT_EQ(l.size(), 133u);
  EXPECT_EQ(l[0], '0');
  EXPECT_EQ(cell(l, 2), "    87.3X");
  EXPECT_EQ(cell(l, 3), "     0.5 ");
  EXPECT_EQ(cell(l, 4), "  ***0***");
  EXPECT_EQ(cell(l, 5), "  ***0***");
  EXPECT_EQ(cell(l, 6), "234567.0 ");  // only the last six digits of the integer part
  EXPECT_EQ(cell(l, 7), "     0.1 ");
  EXPECT_EQ(cell(l, 8), "   100.0 ");
  EXPECT_EQ(l.substr(72), std::string(61, ' '));
}

TEST(WRISP, FifteenthCellStartsAContinuationLine) {
  int c = 0;
  const auto recs = report_of([&] {
    end_row();
    for (int i = 1; i <= 14; ++i) put(i, static_cast<float>(i));
    c = 15;
    int mode = 0;
    float q = 15.0f;
    WRISP(c, q, mode);
    end_row();
  });
  EXPECT_EQ(c, 1);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[1][0], '0');
  EXPECT_EQ(cell(recs[1], 14), "    14.0 ");
  EXPECT_EQ(recs[1].substr(0, 9), "0    1.0 ");
  // the continuation line: single spacing, the fifteenth value in its first cell
  EXPECT_EQ(recs[2].substr(0, 9), "    15.0 ");
  EXPECT_EQ(recs[2].substr(9), std::string(124, ' '));
}

TEST(WRISP, TwoRowEndsPrintAnEmptyLine) {
  const auto recs = report_of([] {
    end_row();
    end_row();
  });
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1], "0" + std::string(132, ' '));
}
