// MANUAL, INSTRS and BIBLIO: the fixed pages, their page ejects and the texts that must stand as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/units.h"
#include "qir/advice/advice.h"
#include "qir/core/workspace.h"
#include "tests/run/deck_fixture.h"

namespace {

std::vector<std::string> page(void (*routine)()) {
  deck::InProcess run("");
  routine();
  return deck::records(run.report());
}

TEST(BIBLIO, BoxOfThreeLinesAndTwoEmptyRecords) {
  const auto r = page(qir::advice::BIBLIO);
  const std::vector<std::string> expected = {
      "0" + std::string(84, '='),
      " ==   A RESTRICTED BIBLIOGRAPHY IS GIVEN IN THE TEXT OF THE SUBROUTINE  *BIBLIO*   ==",
      " " + std::string(84, '='),
      "",
      "",
  };
  EXPECT_EQ(r, expected);
}

TEST(MANUAL, HeadingContactsAndParameterTable) {
  const auto r = page(qir::advice::MANUAL);
  ASSERT_GE(r.size(), 60u);
  EXPECT_EQ(r[0], "1" + std::string(10, ' ') + "***  INSTRUCTION  MANUAL  ***" + std::string(20, ' ') +
                      "---  VERSION 12  ---");
  EXPECT_EQ(r[1], "");
  EXPECT_EQ(r[2], " IN CASE OF PROBLEMS, WRITE OR CALL");
  // three addresses, the first two followed by OR in column 41
  EXPECT_EQ(r[4], std::string(40, ' ') + "OR");
  EXPECT_EQ(r[6], std::string(40, ' ') + "OR");
  EXPECT_NE(r[7].substr(0, 2), "  ");
  EXPECT_EQ(r[8].front(), '0');  // the paragraph on Q-values
  int pages = 0;
  for (const auto& line : r) pages += !line.empty() && line.front() == '1';
  EXPECT_EQ(pages, 2);  // the first page and the parameter table
  const std::string last = " 21-30   F10.0   PRNTLN  14.      THE MINIMUM NUMBER OF INDEXED LINES FOR A LATTICE TO BE PRINTED.  ";
  EXPECT_EQ(r.back(), last);
  bool ruled = false;
  for (const auto& line : r) ruled = ruled || line == std::string(100, '-');
  EXPECT_TRUE(ruled);  // 20('-----') of item 5
}

TEST(INSTRS, SpecialFeaturesEndWithTheZeroCheckPointer) {
  const auto r = page(qir::advice::INSTRS);
  ASSERT_GE(r.size(), 100u);
  EXPECT_EQ(r[0], "1 INSTRUCTIONS FOR SPECIAL FEATURES ****  VERSION  12  ***** ");
  EXPECT_EQ(r.back(), " SEE ALSO SUBROUTINE ZERCHK.");
  int pages = 0;
  for (const auto& line : r) pages += line == "1";
  EXPECT_EQ(pages, 1);  // the page eject before the NR section
  bool second_card = false;
  for (const auto& line : r) second_card = second_card || line == std::string(31, ' ') + "*  ON SECOND CARD  *";
  EXPECT_TRUE(second_card);
}

}  // namespace
