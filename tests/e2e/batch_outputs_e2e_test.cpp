// Where a batch run writes, end to end: every output target that is not a plain file of its own (a device,
// a deck, a folder, a link, a FIFO, a closed or redirected standard output), a disk that fills up, a folder
// that stops taking files, two runs into one folder, and the names and cells of the tables and plots.
#include <algorithm>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/batch_support.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using batch::Launch;
using batch::Running;
using testing_support::count_of;
using testing_support::read_file;
using testing_support::ScratchDir;
using Json = nlohmann::ordered_json;

const std::string kExamples = QIR_EXAMPLES;

// The classic run of a deck as QIRINP.DAT: the bytes every other run of it must give.
struct Classic {
  std::string report, listing;
};
Classic classic(const std::string& deck) {
  ScratchDir dir;
  fs::copy_file(kExamples + "/" + deck, dir / "QIRINP.DAT");
  testing_support::run_program(QIR_BIN, dir.path(), "\n");
  return {dir.report(), dir.read("QIRDOC.LST")};
}

// The classic search unless the robust one is asked for: most of these runs compare reports byte for byte.
Launch qir(const ScratchDir& dir, std::vector<std::string> args) {
  Launch l;
  l.argv = {QIR_BIN};
  if (std::find(args.begin(), args.end(), "--robust") == args.end() && (args.empty() || args[0] != "import"))
    l.argv.push_back("--classic");
  l.argv.insert(l.argv.end(), args.begin(), args.end());
  l.dir = dir.path();
  l.input = "/dev/null";
  return l;
}

void put_decks(const ScratchDir& dir, std::initializer_list<const char*> names) {
  for (const char* n : names) fs::copy_file(kExamples + "/" + n, dir / n);
}

// Reads a FIFO in the background until its writer has written and closed it, or the run is over.
class FifoReader {
 public:
  explicit FifoReader(const fs::path& fifo) : thread_([this, fifo] {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return;
    bool any = false;
    for (;;) {
      char buf[4096];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        text_.append(buf, static_cast<std::size_t>(n));
        any = true;
      } else if ((n == 0 && any) || over_) {
        break;
      } else {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 10);
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    ::close(fd);
  }) {}
  std::string finish() {
    over_ = true;
    thread_.join();
    return text_;
  }

 private:
  std::string text_;
  std::atomic<bool> over_{false};
  std::thread thread_;
};

struct Target {
  const char* what;
  // makes the target and returns the run's --json argument
  std::function<std::string(const ScratchDir&)> make;
  int status;
  std::string says;  // once on the error output; empty: nothing is said
  // what holds afterwards
  std::function<void(const ScratchDir&, const Running&)> then;
  bool close_stdout = false;
  std::string stdout_file;
};

void expect_kind(const fs::path& p, fs::file_type t) { EXPECT_EQ(fs::symlink_status(p).type(), t) << p; }

void expect_two_decks(const std::string& json) {
  const Json j = Json::parse(json, nullptr, false);
  ASSERT_TRUE(j.is_object()) << json.substr(0, 200);
  EXPECT_EQ(j["decks"].size(), 2u);
}

TEST(BatchOutputs, EveryTargetIsWrittenThroughReplacedOrRefusedAsWhatItIs) {
  const std::string secret = "not the run's\n";
  const Target targets[] = {
      {"/dev/null, written through", [](const ScratchDir&) { return std::string("/dev/null"); }, 0, "",
       [](const ScratchDir&, const Running&) { expect_kind("/dev/null", fs::file_type::character); }, false, ""},
      {"/dev/full, written through and full", [](const ScratchDir&) { return std::string("/dev/full"); }, 1,
       "qir: /dev/full: --json could not be written (No space left on device)",
       [](const ScratchDir&, const Running&) { expect_kind("/dev/full", fs::file_type::character); }, false, ""},
      {"a deck of the run", [](const ScratchDir&) { return std::string("nacl.dat"); }, 2,
       "qir: nacl.dat: --json names a file this run reads",
       [](const ScratchDir& d, const Running&) { EXPECT_EQ(read_file(d / "nacl.dat"), read_file(kExamples + "/nacl.dat")); }, false, ""},
      {"a deck swallowed as the option's value (--json *.dat)",
       [](const ScratchDir& d) {
         fs::copy_file(kExamples + "/rutile.dat", d / "rutile.dat");
         return std::string("rutile.dat");
       },
       2, "qir: rutile.dat: --json would replace a file that is not one of its outputs",
       [](const ScratchDir& d, const Running&) {
         EXPECT_EQ(read_file(d / "rutile.dat"), read_file(kExamples + "/rutile.dat"));
       },
       false, ""},
      {"a folder",
       [](const ScratchDir& d) {
         fs::create_directory(d / "outdir");
         return std::string("outdir");
       },
       1, "qir: outdir: --json could not be written (it is a folder)",
       [](const ScratchDir& d, const Running&) {
         expect_kind(d / "outdir", fs::file_type::directory);
         EXPECT_TRUE(fs::is_empty(d / "outdir"));
       },
       false, ""},
      {"links planted at the temporaries' names of old",
       [&](const ScratchDir& d) {
         d.write("secret", secret);
         fs::create_directories(d / "res" / "nacl_qir");
         for (const char* n : {"res/nacl_qir/.QIRUT.LST.part", "res/nacl_qir/.QIRDOC.LST.part", "res/nacl_qir/QIRSCR.LST",
                               ".out.json.part"})
           fs::create_symlink(fs::absolute(d / "secret"), d / n);
         return std::string("out.json");
       },
       0, "",
       [&](const ScratchDir& d, const Running&) {
         EXPECT_EQ(d.read("secret"), secret);
         // the screen summary replaced the link itself
         expect_kind(d / "res" / "nacl_qir" / "QIRSCR.LST", fs::file_type::regular);
         expect_two_decks(d.read("out.json"));
       },
       false, ""},
      {"a link at the output's name",
       [&](const ScratchDir& d) {
         d.write("secret", secret);
         fs::create_symlink(fs::absolute(d / "secret"), d / "out.json");
         return std::string("out.json");
       },
       0, "",
       [&](const ScratchDir& d, const Running&) {
         EXPECT_EQ(d.read("secret"), secret);
         expect_kind(d / "out.json", fs::file_type::regular);
         expect_two_decks(d.read("out.json"));
       },
       false, ""},
      {"standard output closed", [](const ScratchDir&) { return std::string("-"); }, 1,
       "qir: standard output could not be written for --json (Bad file descriptor).",
       [](const ScratchDir&, const Running&) {}, true, ""},
      {"/dev/stdout into a file", [](const ScratchDir&) { return std::string("/dev/stdout"); }, 0, "",
       [](const ScratchDir& d, const Running&) {
         expect_kind("/dev/stdout", fs::file_type::symlink);
         // the JSON alone: the summary is not the default when an output goes to standard output
         expect_two_decks(d.read("captured.json"));
       },
       false, "captured.json"},
  };
  for (const auto& t : targets) {
    SCOPED_TRACE(t.what);
    ScratchDir dir;
    put_decks(dir, {"nacl.dat", "zno.dat"});
    const std::string target = t.make(dir);
    Launch l = qir(dir, {"--out", "res", "--json", target, "nacl.dat", "zno.dat"});
    l.close_stdout = t.close_stdout;
    l.stdout_file = t.stdout_file;
    Running run(l);
    EXPECT_EQ(run.wait(), t.status) << run.err();
    if (t.says.empty()) EXPECT_EQ(run.err(), "");
    else EXPECT_EQ(count_of(run.err(), t.says), 1) << run.err();
    t.then(dir, run);
    // refused before any deck ran (a name that cannot be written at all is known at once), or every
    // deck's report in place
    const bool refused = t.status == 2 || t.says.find("(it is a folder)") != std::string::npos;
    if (refused) EXPECT_FALSE(fs::exists(dir / "res" / "zno_qir"));
    else EXPECT_EQ(read_file(dir / "res" / "zno_qir" / "QIRUT.LST"), classic("zno.dat").report);
    for (const auto& p : batch::temporaries(dir.path()))
      EXPECT_TRUE(fs::is_symlink(p)) << "a temporary left behind: " << p;
  }
}

TEST(BatchOutputs, EveryFileOptionWritesADeviceThroughAndSaysItsFault) {
  // The same for each output a run or the import writes: /dev/null takes it, /dev/full refuses it, and
  // both stay the devices they are.
  struct Case {
    std::vector<std::string> args;
    std::string option;
  };
  std::vector<Case> cases;
  for (const char* option : {"--json", "--cif", "--csv", "--html"})
    cases.push_back({{option, "DEVICE", "nacl.dat"}, option});
  cases.push_back({{"import", "pbso4.xra", "--anode", "Cu", "-o", "DEVICE"}, "the deck"});
  for (const auto& c : cases)
    for (const std::string device : {"/dev/null", "/dev/full"}) {
      SCOPED_TRACE(c.option + " " + device);
      ScratchDir dir;
      put_decks(dir, {"nacl.dat"});
      fs::copy_file(std::string(QIR_TESTDATA) + "/profile_pbso4.xra", dir / "pbso4.xra");
      std::vector<std::string> args = c.args;
      for (auto& a : args)
        if (a == "DEVICE") a = device;
      Running run(qir(dir, args));
      const bool full = device == "/dev/full";
      EXPECT_EQ(run.wait(), full ? 1 : 0) << run.err();
      EXPECT_EQ(count_of(run.err(), "(No space left on device)"), full ? 1 : 0) << run.err();
      if (full) {
        EXPECT_EQ(count_of(run.err(), device + ": " + c.option), 1) << run.err();
      }
      expect_kind(device, fs::file_type::character);
    }
}

TEST(BatchOutputs, TwoOutputsOfOneFileAreRefusedADeviceTakesAny) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"--json", "a.json", "--csv", "./a.json"}, 2, "qir: ./a.json: --json and --csv name the same file"},
      {{"--cif", "res/../b.cif", "--html", "b.cif"}, 2, "qir: b.cif: --cif and --html name the same file"},
      {{"--json", "/dev/null", "--csv", "/dev/null", "--html", "/dev/null"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    ScratchDir dir;
    put_decks(dir, {"nacl.dat"});
    fs::create_directory(dir / "res");
    std::vector<std::string> args = c.args;
    args.push_back("nacl.dat");
    Running run(qir(dir, args));
    EXPECT_EQ(run.wait(), c.status) << run.err();
    if (!c.says.empty()) {
      EXPECT_EQ(count_of(run.err(), c.says), 1) << run.err();
    }
    EXPECT_EQ(fs::exists(dir / "nacl_qir"), c.status == 0);
  }
}

TEST(BatchOutputs, AFifoIsWrittenThroughAndStaysAFifo) {
  ScratchDir dir;
  put_decks(dir, {"nacl.dat", "zno.dat"});
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  FifoReader reader(dir / "fifo.json");
  Running run(qir(dir, {"--json", "fifo.json", "nacl.dat", "zno.dat"}));
  EXPECT_EQ(run.wait(), 0) << run.err();
  expect_two_decks(reader.finish());
  expect_kind(dir / "fifo.json", fs::file_type::fifo);
}

TEST(BatchOutputs, StandardOutputThatCannotBeWrittenIsSaid) {
  // Written through, standard output is checked like any file; the decks' reports are complete all the same.
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool reader_gone;
    std::string says;
  } cases[] = {
      {"the JSON on a full device", {"--json", "-", "nacl.dat"}, false,
       "qir: standard output could not be written for --json (No space left on device)."},
      {"the summary on a full device", {"--summary", "nacl.dat", "zno.dat"}, false,
       "qir: standard output could not be written for --summary (No space left on device)."},
      {"the screen on a full device", {"nacl.dat"}, false,
       "qir: nacl.dat: standard output could not be written; the report is complete in res/nacl_qir/QIRUT.LST."},
      {"the screen into a pipe whose reader went away", {"nacl.dat"}, true,
       "qir: nacl.dat: standard output could not be written (Broken pipe); the report is complete in "
       "res/nacl_qir/QIRUT.LST."},
      {"the summary into a pipe whose reader went away", {"--summary", "nacl.dat", "zno.dat"}, true,
       "qir: standard output could not be written for --summary (Broken pipe)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    put_decks(dir, {"nacl.dat", "zno.dat"});
    std::vector<std::string> args = {"--out", "res"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Launch l = qir(dir, args);
    l.stdout_file = c.reader_gone ? "" : "/dev/full";
    l.stdout_reader_gone = c.reader_gone;
    Running run(l);
    EXPECT_EQ(run.wait(), 1) << run.err();
    EXPECT_EQ(count_of(run.err(), c.says), 1) << run.err();
    EXPECT_EQ(read_file(dir / "res" / "nacl_qir" / "QIRUT.LST"), classic("nacl.dat").report);
    EXPECT_TRUE(batch::temporaries(dir.path()).empty());
  }
}

// The files under a final name in `folder` (a deck's output folder), each complete: the bytes of the
// deck's classic run. Returns how many there were.
int expect_complete(const fs::path& folder, const Classic& c) {
  int n = 0;
  if (fs::exists(folder / "QIRUT.LST")) {
    EXPECT_EQ(read_file(folder / "QIRUT.LST"), c.report) << folder;
    ++n;
  }
  if (fs::exists(folder / "QIRDOC.LST")) {
    EXPECT_EQ(read_file(folder / "QIRDOC.LST"), c.listing) << folder;
    ++n;
  }
  return n;
}

TEST(BatchOutputs, AFileSizeLimitLeavesOnlyCompleteFilesUnderTheirNames) {
  // 40 kB: the reports of nacl (50 kB) and scheelite (62 kB) cannot be written, zno's (36 kB) can; the
  // results of the later decks no longer fit into the file they pass through either. Every write that
  // fails is said; what stands under a final name is whole.
  ScratchDir dir;
  put_decks(dir, {"zno.dat", "nacl.dat", "scheelite.dat"});
  // a previous run's complete report stays as it was
  fs::create_directories(dir / "res" / "nacl_qir");
  const Classic nacl = classic("nacl.dat");
  dir.write("res/nacl_qir/QIRUT.LST", nacl.report);
  Launch l = qir(dir, {"-j", "1", "--out", "res", "--csv", "table.csv", "zno.dat", "nacl.dat", "scheelite.dat"});
  l.file_size_limit = 40000;
  Running run(l);
  EXPECT_EQ(run.wait(), 1) << run.err();
  EXPECT_EQ(count_of(run.err(), "File too large"), 2) << run.err();
  EXPECT_EQ(expect_complete(dir / "res" / "zno_qir", classic("zno.dat")), 2);
  EXPECT_EQ(expect_complete(dir / "res" / "nacl_qir", nacl), 2);  // the old report, and this run's listing
  expect_complete(dir / "res" / "scheelite_qir", classic("scheelite.dat"));
  EXPECT_TRUE(batch::temporaries(dir.path()).empty());
  // the decks' results stand, their reports aside: each deck's row is in the table
  const std::string csv = read_file(dir / "table.csv");
  EXPECT_EQ(count_of(csv, "\n"), 4) << csv;
  EXPECT_EQ(count_of(run.err(), "qir: nacl.dat: res/nacl_qir/QIRUT.LST: the report could not be written (File too large)"), 1)
      << run.err();
}

TEST(BatchOutputs, AFullDiskLeavesOnlyCompleteFilesUnderTheirNames) {
  // A tmpfs of 128 kB under --out, in a mount namespace of the run's own; the run is followed by a copy
  // of what it left there, hidden files included.
  ScratchDir dir;
  put_decks(dir, {"zno.dat", "nacl.dat", "scheelite.dat", "rutile.dat"});
  fs::create_directory(dir / "small");
  fs::create_directory(dir / "left");
  Launch l;
  l.dir = dir.path();
  l.input = "/dev/null";
  l.tmpfs = dir / "small";
  l.tmpfs_kib = 128;
  l.argv = {"/bin/sh", "-c",
            "'" + std::string(QIR_BIN) +
                "' --classic -j 1 --out small --json out.json zno.dat nacl.dat scheelite.dat rutile.dat; s=$?; "
                "cp -a small/. left/; exit $s"};
  Running run(l);
  const int status = run.wait();
  if (status == batch::kNoNamespace) GTEST_SKIP() << "no mount namespace here (it needs root): a tmpfs cannot be mounted";
  EXPECT_EQ(status, 1) << run.err();
  EXPECT_GE(count_of(run.err(), "No space left on device"), 1) << run.err();
  int files = 0;
  for (const char* d : {"zno", "nacl", "scheelite", "rutile"})
    files += expect_complete(dir / "left" / (std::string(d) + "_qir"), classic(std::string(d) + ".dat"));
  EXPECT_GE(files, 2);  // the first deck's at least
  EXPECT_LT(files, 8);  // not all of them fit
  EXPECT_TRUE(batch::temporaries(dir / "left").empty());
  // the JSON names no report that is not there
  const Json j = Json::parse(read_file(dir / "out.json"));
  for (const auto& d : j["decks"]) {
    const std::string folder = (dir / "left" / fs::path(d["output"].get<std::string>()).filename()).string();
    EXPECT_EQ(d["report"].is_string(), fs::exists(folder + "/QIRUT.LST")) << folder;
    if (!d["report"].is_string()) {
      EXPECT_NE(d["exit_status"], 0);
    }
  }
}

// Makes a folder take no more files, the way this user can: as root the folder is made immutable.
bool freeze(const fs::path& folder, bool on) {
  if (::geteuid() != 0) {
    fs::permissions(folder, on ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_all);
    return true;
  }
  const std::string cmd = std::string("chattr ") + (on ? "+i '" : "-i '") + folder.string() + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

TEST(BatchOutputs, AFolderThatStopsTakingFilesMidRunFailsTheDeck) {
  ScratchDir dir;
  put_decks(dir, {"nacl.dat"});
  fs::create_directories(dir / "res" / "nacl_qir");
  const Classic before = classic("zno.dat");  // a previous run's report in the folder
  dir.write("res/nacl_qir/QIRUT.LST", before.report);
  // the worker waits at the pause until the folder is closed to new files
  Launch l = qir(dir, {"--pause", "--out", "res", "--json", "out.json", "nacl.dat"});
  l.input.clear();
  Running run(l);
  ASSERT_TRUE(batch::eventually([&] { return !run.descendants().empty(); }, 10));
  if (!freeze(dir / "res" / "nacl_qir", true)) GTEST_SKIP() << "chattr cannot make a folder immutable here";
  run.close_input();
  const int status = run.wait();
  freeze(dir / "res" / "nacl_qir", false);
  EXPECT_EQ(status, 1) << run.err();
  EXPECT_EQ(count_of(run.err(), "QIRUT.LST: the report could not be written"), 1) << run.err();
  EXPECT_EQ(read_file(dir / "res" / "nacl_qir" / "QIRUT.LST"), before.report);
  const Json j = Json::parse(read_file(dir / "out.json"));
  EXPECT_TRUE(j["decks"][0]["report"].is_null());
  EXPECT_EQ(j["decks"][0]["exit_status"], 1);
  EXPECT_TRUE(batch::temporaries(dir.path()).empty());
}

TEST(BatchOutputs, TwoRunsIntoOneFolderNeverMixAFile) {
  // Decks of the same names and different contents (reports of 62 and 36 kB), run at the same time into
  // one --out: each file is one run's, whole.
  ScratchDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  constexpr int kDecks = 30;
  std::vector<std::string> a = {"-j", "4", "--out", "res"}, b = a;
  for (int k = 1; k <= kDecks; ++k) {
    const std::string name = "x" + std::to_string(k) + ".dat";
    fs::copy_file(kExamples + "/scheelite.dat", dir / "a" / name);
    fs::copy_file(kExamples + "/zno.dat", dir / "b" / name);
    a.push_back("a/" + name);
    b.push_back("b/" + name);
  }
  Running first(qir(dir, a)), second(qir(dir, b));
  EXPECT_EQ(first.wait(), 0) << first.err();
  EXPECT_EQ(second.wait(), 0) << second.err();
  const Classic one = classic("scheelite.dat"), other = classic("zno.dat");
  for (int k = 1; k <= kDecks; ++k) {
    const fs::path f = dir / "res" / ("x" + std::to_string(k) + "_qir");
    const std::string report = read_file(f / "QIRUT.LST"), listing = read_file(f / "QIRDOC.LST");
    EXPECT_TRUE(report == one.report || report == other.report) << f;
    EXPECT_TRUE(listing == one.listing || listing == other.listing) << f;
  }
  EXPECT_TRUE(batch::temporaries(dir.path()).empty());
}

TEST(BatchOutputs, ARobustRunIntoAFolderOfAnEarlierOneGivesOnePagePerProblem) {
  ScratchDir dir;
  put_decks(dir, {"rutile.dat"});
  for (int run = 0; run < 2; ++run) {
    Running r(qir(dir, {"--robust", "--out", "res", "rutile.dat"}));
    EXPECT_EQ(r.wait(), 0) << r.err();
  }
  const std::string report = read_file(dir / "res" / "rutile_qir" / "QIRUT.LST");
  EXPECT_EQ(count_of(report, "0ROBUST SEARCH: THE CLASSIC SEARCH RUN ON"), 1);
  // the classic report first, as it is alone, then the page
  EXPECT_EQ(report.compare(0, classic("rutile.dat").report.size(), classic("rutile.dat").report), 0);
}

TEST(BatchOutputs, DecksOfOneNameGetPlotsAndCifBlocksOfTheirOwn) {
  // x/sample.dat and y/sample.dat share a stem; "a b.dat" and "a_b.dat" share it once made a name; A and a
  // are one CIF block name (CIF names ignore case).
  ScratchDir dir;
  fs::create_directories(dir / "x");
  fs::create_directories(dir / "y");
  const std::pair<const char*, const char*> decks[] = {
      {"x/sample.dat", "nacl.dat"}, {"y/sample.dat", "zno.dat"}, {"a b.dat", "rutile.dat"},
      {"a_b.dat", "corundum.dat"},  {"A.dat", "nacl.dat"},       {"a.dat", "zno.dat"},
  };
  std::vector<std::string> args = {"--out", "res", "--svg", "plots", "--cif", "cells.cif", "--json", "out.json"};
  for (const auto& [name, source] : decks) {
    fs::copy_file(kExamples + "/" + source, dir / name);
    args.push_back(name);
  }
  Running run(qir(dir, args));
  ASSERT_EQ(run.wait(), 0) << run.err();
  std::set<std::string> svgs;
  for (const auto& e : fs::directory_iterator(dir / "plots")) svgs.insert(e.path().filename().string());
  EXPECT_EQ(svgs, (std::set<std::string>{"sample_1.svg", "sample-2_1.svg", "a_b_1.svg", "a_b-2_1.svg", "A_1.svg",
                                         "a-2_1.svg"}));
  // each plot is its own deck's: the title of its problem is in it
  const Json j = Json::parse(read_file(dir / "out.json"));
  const std::string names[] = {"sample_1.svg", "sample-2_1.svg", "a_b_1.svg", "a_b-2_1.svg", "A_1.svg", "a-2_1.svg"};
  for (std::size_t i = 0; i < 6; ++i) {
    std::string title = j["decks"][i]["problems"][0]["title"].get<std::string>();
    title = title.substr(0, title.find_last_not_of(' ') + 1);
    EXPECT_NE(read_file(dir / "plots" / names[i]).find(title.substr(0, 20)), std::string::npos) << names[i];
  }
  // no two data blocks of one name, case aside
  std::set<std::string> blocks;
  int n = 0;
  const std::string cif = read_file(dir / "cells.cif");
  for (auto at = cif.find("\ndata_"); at != std::string::npos; at = cif.find("\ndata_", at + 1), ++n) {
    std::string name = cif.substr(at + 6, cif.find('\n', at + 1) - at - 6);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    blocks.insert(name);
  }
  EXPECT_EQ(n, 6);
  EXPECT_EQ(blocks.size(), 6u);
}

TEST(BatchOutputs, TitlesASpreadsheetWouldRunAreTextInTheCsv) {
  const struct {
    std::string title, cell;
  } cases[] = {
      {"=HYPERLINK(\"http://x\";\"y\")", "\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\""},
      {"+1+2", "\"'+1+2\""},
      {"-2+3", "\"'-2+3\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"sodium chloride", "sodium chloride"},
      {"a, b", "\"a, b\""},
  };
  ScratchDir dir;
  std::vector<std::string> args = {"--out", "res", "--csv", "table.csv"};
  const std::string nacl = read_file(kExamples + "/nacl.dat");
  int k = 0;
  for (const auto& c : cases) {
    const std::string name = "t" + std::to_string(++k) + ".dat";
    dir.write(name, c.title + nacl.substr(nacl.find('\n')));
    args.push_back(name);
  }
  Running run(qir(dir, args));
  ASSERT_EQ(run.wait(), 0) << run.err();
  const std::string csv = read_file(dir / "table.csv");
  k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // the deck's title card is 80 columns: the title ends in blanks, which the cell keeps
    const std::string row = "t" + std::to_string(++k) + ".dat,1,";
    const auto at = csv.find(row);
    ASSERT_NE(at, std::string::npos) << csv;
    const std::string rest = csv.substr(at + row.size());
    std::string expected = c.cell;
    if (expected.back() == '"') expected.pop_back();
    EXPECT_EQ(rest.compare(0, expected.size(), expected), 0) << rest.substr(0, 60);
  }
}

}  // namespace
