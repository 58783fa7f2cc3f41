// The installed programs: `cmake --install` puts qir, qirpar and the dichotomy's worker where qir finds
// it; a qir copied without its worker says so once and notes it in every problem's results.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::count_of;
using testing_support::read_file;
using testing_support::run_command;
using testing_support::ScratchDir;
using Json = nlohmann::ordered_json;

constexpr const char* kWorker = "qir-dicho-worker";
constexpr const char* kMissing = "the dichotomy search cannot run";

// The build puts the worker beside qir; without ObjCryst++ there is none and nothing here applies.
bool built_with_worker() { return fs::exists(fs::path(QIR_BIN).parent_path() / kWorker); }

bool executable(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

// A run in `dir` of `program ARGS`, its standard error kept apart in err.txt.
testing_support::RunResult run(const ScratchDir& dir, const fs::path& program, const std::string& args) {
  return run_command("( '" + program.string() + "' " + args + " 2> err.txt )", dir.path(), "");
}

Json problems_of(const ScratchDir& dir) {
  const Json run = Json::parse(read_file(dir / "out.json"));
  Json all = Json::array();
  for (const auto& d : run["decks"])
    for (const auto& p : d["problems"]) all.push_back(p);
  return all;
}

TEST(Install, PutsTheProgramsWhereQirFindsItsWorker) {
  if (!built_with_worker()) GTEST_SKIP() << "built without ObjCryst++: no worker to install";
  ScratchDir dir;
  const fs::path prefix = dir / "prefix";
  const auto inst = run_command("'" + std::string(QIR_CMAKE) + "' --install '" + std::string(QIR_BUILD) +
                                    "' --prefix '" + prefix.string() + "'",
                                dir.path(), "");
  ASSERT_EQ(inst.status, 0) << inst.out;
  for (const char* f : {"bin/qir", "bin/qirpar", "libexec/qir/qir-dicho-worker"})
    EXPECT_TRUE(executable(prefix / f)) << f << " is not installed as a program";
  // the installed qir, and a link to it from another folder (as a bin folder on PATH may hold), each
  // run the second engine on a deck from elsewhere
  fs::create_directories(dir / "elsewhere");
  fs::create_symlink(prefix / "bin" / "qir", dir / "elsewhere" / "qir");
  fs::copy_file(fs::path(QIR_TESTDATA) / "bench" / "zn_cyanamide.dat", dir / "zn.dat");
  for (const fs::path& q : {prefix / "bin" / "qir", dir / "elsewhere" / "qir"}) {
    SCOPED_TRACE(q.string());
    const auto r = run(dir, q, "--engines all --out out --json out.json zn.dat");
    ASSERT_EQ(r.status, 0) << r.out << read_file(dir / "err.txt");
    EXPECT_EQ(read_file(dir / "err.txt"), "");
    const Json p = problems_of(dir)[0];
    const Json& d = p["robust"]["dichotomy"];
    ASSERT_TRUE(d.is_object()) << p["robust"].dump();
    EXPECT_TRUE(d["ran"].get<bool>()) << d.dump();
    EXPECT_GT(d["cells"].get<int>(), 0) << d.dump();
    const std::string report = read_file(dir / "out" / "zn_qir" / "QIRUT.LST");
    EXPECT_NE(report.find(" THE DICHOTOMY SEARCH GAVE " + std::to_string(d["cells"].get<int>()) + " CELLS"),
              std::string::npos);
    EXPECT_EQ(report.find(kMissing), std::string::npos);
  }
}

TEST(Install, AQirWithoutItsWorkerSaysSoOnceAndNotesItInTheResults) {
  if (!built_with_worker()) GTEST_SKIP() << "built without ObjCryst++: no worker is looked for";
  ScratchDir dir;
  fs::create_directories(dir / "bin");
  const fs::path lone = dir / "bin" / "qir";
  fs::copy_file(QIR_BIN, lone);
  fs::permissions(lone, fs::perms::owner_all, fs::perm_options::add);
  fs::copy_file(fs::path(QIR_TESTDATA) / "bench" / "zn_cyanamide.dat", dir / "zn.dat");
  fs::copy_file(fs::path(QIR_EXAMPLES) / "nacl.dat", dir / "nacl.dat");
  const struct {
    const char* args;
    int warnings;  // on standard error, for the whole run
  } cases[] = {
      {"--engines all", 1},  // two decks, one warning
      {"", 1},               // the default: the worker would run for a weak answer
      {"--robust-without dichotomy", 0},
      {"--classic", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    fs::remove_all(dir / "out");
    const auto r = run(dir, lone, std::string(c.args) + " --out out --json out.json zn.dat nacl.dat");
    // the results still stand
    ASSERT_EQ(r.status, 0) << r.out << read_file(dir / "err.txt");
    const std::string err = read_file(dir / "err.txt");
    EXPECT_EQ(count_of(err, kMissing), c.warnings) << err;
    if (c.warnings == 0) continue;
    // the warning names both files looked for and what to do, on one line
    EXPECT_NE(err.find((dir / "bin" / kWorker).string()), std::string::npos) << err;
    EXPECT_NE(err.find((dir / "libexec" / "qir" / kWorker).string()), std::string::npos) << err;
    EXPECT_NE(err.find("make install"), std::string::npos) << err;
    EXPECT_EQ(count_of(err, "\n"), 1) << err;
    if (std::string(c.args) != "--engines all") continue;
    // every problem's results say the second engine did not run, and why; its report says it too
    for (const auto& p : problems_of(dir)) {
      const Json& d = p["robust"]["dichotomy"];
      ASSERT_TRUE(d.is_object()) << p["robust"].dump();
      EXPECT_FALSE(d["ran"].get<bool>());
      EXPECT_EQ(d["cells"].get<int>(), 0);
      EXPECT_NE(d["note"].get<std::string>().find(kMissing), std::string::npos) << d.dump();
    }
    for (const char* report : {"out/zn_qir/QIRUT.LST", "out/nacl_qir/QIRUT.LST"}) {
      const std::string text = read_file(dir / report);
      EXPECT_EQ(text.find("THE DICHOTOMY SEARCH GAVE"), std::string::npos) << report;
      EXPECT_NE(text.find(" The dichotomy search cannot run"), std::string::npos) << report;
    }
  }
}

}  // namespace
