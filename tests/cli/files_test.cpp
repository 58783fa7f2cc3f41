// The command line's files: an output is whole under its name or not there, a temporary never shows or
// stays, what no output replaces is refused, streams are written through, and reads keep their bound.
#include "qir/cli/files.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using qir::cli::Output;
using testing_support::read_file;
using testing_support::ScratchDir;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  // The iterator also returns names that begin with a dot, so a temporary left beside the output
  // is seen here. Its order is unspecified, so the names are sorted before they are compared.
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Output, TakesItsNameWholeAndOnlyWhenCommitted) {
  // A temporary of no name shows nowhere; a named one shows beside the name as .NAME.XXXXXX.part, and
  // goes with the commit.
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "no name" : "a unique name");
    ScratchDir dir;
    dir.write("out.txt", "the old run\n");
    Output out;
    ASSERT_TRUE(out.open((dir / "out.txt").string(), unnamed)) << out.why();
    out.write("the new ");
    // while it is made the name holds the old bytes
    EXPECT_EQ(dir.read("out.txt"), "the old run\n");
    // The folder is listed between two writes, while the output is open and uncommitted, the one
    // moment a named temporary should be visible.
    const auto names = names_in(dir.path());
    if (unnamed) {
      EXPECT_EQ(names, std::vector<std::string>{"out.txt"});
    } else {
      // A dot sorts before the letter o, so the temporary is names[0] and out.txt is names[1].
      ASSERT_EQ(names.size(), 2u);
      EXPECT_EQ(names[0].rfind(".out.txt.", 0), 0u) << names[0];
      // The six characters in the middle differ from run to run, so just the length is compared: 9
      // for ".out.txt.", 6 for the unique part and 5 for ".part" make 20.
      EXPECT_EQ(names[0].size(), std::string(".out.txt.XXXXXX.part").size()) << names[0];
    }
    out.write("run\n");
    ASSERT_TRUE(out.commit()) << out.why();
    EXPECT_EQ(dir.read("out.txt"), "the new run\n");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});
  }
}

TEST(Output, AbandonedItLeavesTheNameAsItWas) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "no name" : "a unique name");
    ScratchDir dir;
    dir.write("out.txt", "the old run\n");
    {
      // The inner block ends the output's life before the folder is checked, so it is the
      // destructor that must clear the temporary away.
      Output out;
      ASSERT_TRUE(out.open((dir / "out.txt").string(), unnamed));
      out.write("half of a new");
    }  // never committed
    EXPECT_EQ(dir.read("out.txt"), "the old run\n");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});
  }
}

TEST(Output, AWriteThatFailsNeverReachesTheName) {
  // A file size limit of 1000 bytes: the 5000 written fail, the commit says so, nothing is renamed.
  ScratchDir dir;
  dir.write("out.txt", "the old run\n");
  // By default SIGXFSZ kills the process that writes past its file size limit. Ignored, it lets
  // the write fail with an error that the output can report.
  struct sigaction ignore {}, was {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &was);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // Just the soft limit is lowered. The hard limit stays as it was, so the soft one can be raised
  // again without privileges.
  const rlimit small{1000, old.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Output out;
  // The results are kept in variables and checked after the limit is restored, because the limit
  // covers the whole process, including the test's own output if that goes to a file.
  const bool opened = out.open((dir / "out.txt").string());
  out.write(std::string(5000, 'x'));
  const bool committed = out.commit();
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::sigaction(SIGXFSZ, &was, nullptr);
  EXPECT_TRUE(opened);
  EXPECT_FALSE(committed);
  EXPECT_EQ(out.why(), "File too large");
  EXPECT_EQ(dir.read("out.txt"), "the old run\n");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(Output, RefusesWhatNoOutputReplaces) {
  ScratchDir dir;
  fs::create_directory(dir / "folder");
  dir.write("deck.dat", "a deck\n");
  // Registers the deck as an input of this run, which is what makes the open of the same path
  // below fail.
  qir::cli::protect_input((dir / "deck.dat").string());
  const struct {
    std::string name, why;
  } cases[] = {
      {(dir / "folder").string(), "it is a folder"},
      {(dir / "folder").string() + "/", "it is a folder"},
      {(dir / "deck.dat").string(), "it is read by this run"},
      {(dir / "missing" / "out.txt").string(), "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Output out;
    EXPECT_FALSE(out.open(c.name));
    EXPECT_EQ(out.why(), c.why);
  }
  // The refusals must also leave no trace: the deck keeps its bytes and the folder gains no file.
  EXPECT_TRUE(qir::cli::is_input((dir / "deck.dat").string()));
  EXPECT_EQ(dir.read("deck.dat"), "a deck\n");
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

TEST(Output, ALinkAtTheNameIsReplacedAndItsTargetNeverWritten) {
  ScratchDir dir;
  dir.write("elsewhere.txt", "not the run's\n");
  fs::create_symlink(dir / "elsewhere.txt", dir / "out.txt");
  std::string why;
  ASSERT_TRUE(qir::cli::write_atomically((dir / "out.txt").string(), "the run's\n", why)) << why;
  // symlink_status looks at the name itself. A plain status would follow a link and report a
  // regular file even if the link were still there.
  EXPECT_EQ(fs::symlink_status(dir / "out.txt").type(), fs::file_type::regular);
  EXPECT_EQ(dir.read("out.txt"), "the run's\n");
  EXPECT_EQ(dir.read("elsewhere.txt"), "not the run's\n");
}

TEST(Output, DevicesAreWrittenThroughAndStayDevices) {
  // /dev/null accepts all bytes, while /dev/full fails writes as a full disk does, so the pair
  // covers success and a reported error.
  const struct {
    const char* name;
    bool ok;
  } cases[] = {{"/dev/null", true}, {"/dev/full", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // GTEST_SKIP leaves the whole test, so the devices after a missing one are not tried either.
    if (!fs::exists(c.name)) GTEST_SKIP() << c.name << " is missing here";
    std::string why;
    EXPECT_EQ(qir::cli::write_atomically(c.name, "bytes\n", why), c.ok) << why;
    if (!c.ok) {
      EXPECT_EQ(why, "No space left on device");
    }
    // Had the output been renamed over the device, the name would now be a regular file.
    EXPECT_EQ(fs::status(c.name).type(), fs::file_type::character);
  }
}

TEST(Output, NamesOfStandardOutput) {
  // "/dev/fd/10" begins with "/dev/fd/1", so comparing prefixes would not do. "./-" is the way to
  // name a real file called "-".
  const struct {
    const char* name;
    bool is;
  } cases[] = {
      {"-", true},          {"/dev/stdout", true}, {"/dev/fd/1", true}, {"/proc/self/fd/1", true},
      {"/dev/stderr", false}, {"/dev/fd/10", false}, {"/dev/fd/", false}, {"stdout", false}, {"./-", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qir::cli::is_stdout(c.name), c.is);
  }
}

TEST(ReadBounded, ReadsUpToItsBoundAndNotAByteMore) {
  ScratchDir dir;
  const std::size_t limit = std::size_t{1} << 20;
  dir.write("at.txt", std::string(limit, 'a'));
  dir.write("over.txt", std::string(limit + 1, 'a'));
  std::string text, why;
  EXPECT_TRUE(qir::cli::read_bounded((dir / "at.txt").string(), limit, text, why)) << why;
  EXPECT_EQ(text.size(), limit);
  EXPECT_FALSE(qir::cli::read_bounded((dir / "over.txt").string(), limit, text, why));
  EXPECT_EQ(why, "it is over 1 MiB");
  // text still held the full mebibyte of the first read, so this shows that a failed read clears
  // it.
  EXPECT_TRUE(text.empty());
  // /dev/zero has no end and states no useful size, so the bound must hold while reading and not
  // just in a check beforehand.
  EXPECT_FALSE(qir::cli::read_bounded("/dev/zero", limit, text, why));
  EXPECT_EQ(why, "it is over 1 MiB");
  EXPECT_FALSE(qir::cli::read_bounded(dir.path().string(), limit, text, why));
  EXPECT_EQ(why, "it is a folder");
}

}  // namespace
