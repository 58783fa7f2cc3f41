// The outputs written in pieces as decks come in: the JSON's pieces join into the whole run's layout, and
// a CSV text cell is quoted where it must be and never read as a formula.
#include "qir/cli/outputs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qir::cli::Json;

TEST(RunJson, ThePiecesJoinIntoTheWholeRun) {
  // no deck, one, and two with what a layout could trip on: nested arrays, empty ones, line ends and quotes
  // inside strings
  const Json deck1 = Json{{"deck", "a.dat"}, {"problems", Json::array()}, {"message", "line one\nline \"two\""}};
  const Json deck2 = Json{{"deck", "b.dat"},
                          {"problems", Json::array({Json{{"lines", Json::array({1, 2, 3})}, {"cell", nullptr}}})},
                          {"import", Json::object()}};
  for (const Json& decks : {Json::array(), Json::array({deck1}), Json::array({deck1, deck2})}) {
    SCOPED_TRACE(decks.size());
    std::string pieces = qir::cli::json_head();
    bool first = true;
    for (const auto& d : decks) {
      pieces += qir::cli::json_deck(d, first);
      first = false;
    }
    pieces += qir::cli::json_tail(!decks.empty());
    EXPECT_EQ(pieces, qir::cli::run_json(decks).dump(2) + "\n");
  }
}

TEST(CsvText, QuotedWhereNeededAndNeverAFormula) {
  const struct {
    std::string text, cell;
  } cases[] = {
      {"sodium chloride", "sodium chloride"},
      {"a, b", "\"a, b\""},
      {"say \"x\"", "\"say \"\"x\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      // what a spreadsheet runs: a leading apostrophe makes it text
      {"=1+2", "\"'=1+2\""},
      {"+1", "\"'+1\""},
      {"-1", "\"'-1\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"\t=1", "\"'\t=1\""},
      {"\r=1", "\"'\r=1\""},
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      // standard input's deck name is no formula; a sign later in the text is none either
      {"-", "-"},
      {"a=b", "a=b"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(qir::cli::csv_text(c.text), c.cell);
  }
}

}  // namespace
