// The classic run's deck in other letters: qirinp.dat read when QIRINP.DAT is missing, and said.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using testing_support::read_file;
using testing_support::run_program;
using testing_support::ScratchDir;

TEST(QirDeckName, AMissingDeckIsFoundInOtherLettersAndTheReportIsTheSame) {
  const std::string deck = read_file(std::string(QIR_EXAMPLES) + "/nacl.dat");
  ScratchDir upper;
  upper.write("QIRINP.DAT", deck);
  const auto ref = run_program(QIR_BIN, upper.path(), "\n");
  ASSERT_EQ(ref.status, 0) << ref.out;
  EXPECT_EQ(ref.out.find("is missing"), std::string::npos);
  const struct {
    std::vector<std::string> names;  // files holding the deck
    std::string says;                // the screen's line before the run's own, "" for none
  } cases[] = {
      {{"qirinp.dat"}, "QIRINP.DAT is missing; reading qirinp.dat instead."},
      {{"QirInp.dat"}, "QIRINP.DAT is missing; reading QirInp.dat instead."},
      {{"qirinp.dat", "QirInp.Dat"}, "QIRINP.DAT is missing; reading QirInp.Dat (the first of 2 such names) instead."},
      {{"QIRINP.DAT", "qirinp.dat"}, ""},  // in capitals: nothing changes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names.front());
    ScratchDir dir;
    for (const auto& n : c.names) dir.write(n, deck);
    const auto r = run_program(QIR_BIN, dir.path(), "\n");
    EXPECT_EQ(r.status, 0) << r.out;
    // one line more on the screen (a record starts a new line), the rest as ever
    EXPECT_EQ(r.out, c.says.empty() ? ref.out : "\r\n" + c.says + ref.out);
    EXPECT_EQ(dir.read("QIRUT.LST"), upper.read("QIRUT.LST"));
    EXPECT_EQ(dir.read("QIRDOC.LST"), upper.read("QIRDOC.LST"));
  }
}

TEST(QirDeckName, NoDeckInAnyLettersStaysTheOrderlyFailure) {
  ScratchDir dir;
  dir.write("qirinp.dat.bak", "not the deck\n");
  const auto r = run_program(QIR_BIN, dir.path(), "\n");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out.find("is missing"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("QIRINP.DAT: the file cannot be read (no such file)."), std::string::npos) << r.out;
}

}  // namespace
