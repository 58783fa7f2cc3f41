// The fixed tables at their capacities: the real qir on decks that fill each one. Every run must
// print the table's message (where it has one) and go on to the normal end of the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace {

using testing_support::run_program;
using testing_support::ScratchDir;

const std::string kData = QIR_TESTDATA;
const std::string kNormalEnd = "0END OF INPUT,  NORMAL END OF PROGRAM\r\n";

struct DeckRun {
  int status = -1;
  std::string screen, report;
};

DeckRun run_deck(const std::string& deck_file) {
  ScratchDir dir;
  std::filesystem::copy_file(kData + "/" + deck_file, dir / "QIRINP.DAT");
  const auto r = run_program(QIR_BIN, dir.path(), "\n");
  return {r.status, r.out, dir.report()};
}

using testing_support::count_of;

bool ends_normally(const DeckRun& r) {
  return r.status == 0 && r.report.size() >= kNormalEnd.size() &&
         r.report.compare(r.report.size() - kNormalEnd.size(), kNormalEnd.size(), kNormalEnd) == 0;
}

struct CapacityCase {
  const char* deck;
  const char* table;
  std::string message;  // the system's message when the table is full
  int times;            // how often it is printed
};

TEST(Capacity, FullTablesPrintTheirMessageAndTheRunGoesOn) {
  const CapacityCase cases[] = {
      {"capacity_zones_200.dat", "zone table, 200 zones",
       " SEARCH FOR ZONES TERMINATED - STORAGE FOR 200 ZONES MAXIMUM\r\n", 1},
      {"capacity_combinations_36.dat", "roster, 36 zone combinations",
       " MAXIMUM CAPACITY OF ROSTER IS REACHED\r\n NUMBER OF COMBINATIONS IS  36   THE LAST COMBINATION WAS", 1},
      {"capacity_lattices_155.dat", "roster, 150 trial lattices",
       "0** EXCEEDS STORAGE ALLOCATED, ONLY FIRST 150 WILL BE PROCESSED **\r\n", 1},
      {"capacity_calculated_200.dat", "symmetric-lattice store, 200 calculated lines",
       " SUBR. REFSYM.  ARRAY INSTORE WAS FULL\r\n GENERATION OF Q-VALUES WAS DISCONTINUED.\r\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    const DeckRun r = run_deck(c.deck);
    EXPECT_EQ(count_of(r.report, c.message), c.times);
    EXPECT_TRUE(ends_normally(r)) << r.screen.substr(r.screen.size() > 400 ? r.screen.size() - 400 : 0);
  }
}

TEST(Capacity, TrialLatticesBeyond150AreListedOnTheScreenOnly) {
  const DeckRun r = run_deck("capacity_lattices_155.dat");
  EXPECT_EQ(count_of(r.report, "0LATTICE INPUT FINISHED, FIRST 150 WILL BE PROCESSED\r\n"), 1);
  // all 155 cards are shown on the screen as they are read
  EXPECT_EQ(count_of(r.screen, "\r\nLATTICE NR155"), 1);
  EXPECT_EQ(count_of(r.screen, "\r\nLATTICE NR156"), 0);
  EXPECT_TRUE(ends_normally(r));
}

TEST(Capacity, HistogramsBeyond5000BinsAreCut) {
  // TOL2 = 0.3 makes the bins of the cross-term histogram 0.05 Q-units wide. The first line (Q 108.51)
  // paired with itself needs 1.95 * 108.51 / 0.05 = 4232 bins; paired with the second (Q 187.65) it
  // needs 1.95 * sqrt(108.51 * 187.65) / 0.05 = 5565, the first seed beyond the 5000 bins.
  const DeckRun r = run_deck("capacity_histograms.dat");
  const std::string message = "0ARRAY ITL TOO SMALL, SIZE SHOULD BE ";
  const auto first = r.report.find(message);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(r.report.substr(first, message.size() + 4), message + "5565");
  EXPECT_GE(count_of(r.report, message), 2);
  EXPECT_TRUE(ends_normally(r));
}

TEST(Capacity, LinesBeyond40AndValuesBeyond190AreDroppedWithoutAMessage) {
  // 45 lines: all are listed, the first 40 read are used.
  const DeckRun lines = run_deck("capacity_lines_45.dat");
  EXPECT_EQ(count_of(lines.report, "0THE INPUT CONSISTED OF THE FOLLOWING  45 LINES \r\n"), 1);
  EXPECT_EQ(count_of(lines.report, "0THE NUMBER OF LINES THAT WILL BE USED IS  40\r\n"), 1);
  EXPECT_TRUE(ends_normally(lines));
  // 200 values on 25 cards: 190 are kept and listed, ten to a record (19 records), 40 used.
  const DeckRun values = run_deck("capacity_values_200.dat");
  EXPECT_EQ(count_of(values.report, "0THE INPUT CONSISTED OF THE FOLLOWING 190 LINES \r\n"), 1);
  EXPECT_EQ(count_of(values.report, "0THE NUMBER OF LINES THAT WILL BE USED IS  40\r\n"), 1);
  const auto from = values.report.find("FOLLOWING 190 LINES");
  ASSERT_NE(from, std::string::npos);
  const auto list = values.report.substr(from, values.report.find("\r\n0", from) - from);
  EXPECT_EQ(count_of(list, "\r\n"), 19);
  EXPECT_TRUE(ends_normally(values));
}

}  // namespace
