// The processes of a batch run, end to end: a worker that dies costs its deck alone, the run's processes
// end with it however it is stopped and leave nothing in the temporary folder, the dichotomy worker runs in
// a folder of its own, -j 0 counts the processors the run may use, and memory does not grow with the batch.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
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
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // built with AddressSanitizer, as qir is
#else
constexpr bool kSanitized = false;
#endif
const fs::path kDichoWorker = fs::path(QIR_BIN).parent_path() / "qir-dicho-worker";

std::string classic_report(const std::string& deck) {
  ScratchDir dir;
  fs::copy_file(kExamples + "/" + deck, dir / "QIRINP.DAT");
  testing_support::run_program(QIR_BIN, dir.path(), "\n");
  return dir.report();
}

// A run of qir in `dir` whose standard input is a pipe the test holds: with --pause its workers wait there
// until the test lets them go on.
Launch held(const ScratchDir& dir, std::vector<std::string> args) {
  Launch l;
  l.argv = {QIR_BIN};
  l.argv.insert(l.argv.end(), args.begin(), args.end());
  l.dir = dir.path();
  l.env = {{"TMPDIR", (dir / "tmp").string()}};
  fs::create_directories(dir / "tmp");
  return l;
}

void put_decks(const ScratchDir& dir, std::initializer_list<const char*> names) {
  for (const char* n : names) fs::copy_file(kExamples + "/" + n, dir / n);
}

// Whether the process is blocked in read(0, ...): the system call it is in, as Linux shows it.
bool reading_input(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
  std::string call, fd;
  return static_cast<bool>(f >> call >> fd) && call == "0" && fd == "0x0";
}

TEST(BatchProcesses, AWorkerThatDiesCostsItsDeckAloneAndIsAProgramFault) {
  // With -j 1 the one worker holds the first deck at its pause when it is killed; its replacement runs the
  // others. Killed from outside (the out-of-memory killer's SIGKILL) or crashed (SIGSEGV, SIGABRT), the deck
  // it had is a program fault, status 3.
  for (const int sig : {SIGKILL, SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(::strsignal(sig));
    ScratchDir dir;
    put_decks(dir, {"nacl.dat", "zno.dat", "rutile.dat"});
    Running run(held(dir, {"--classic", "-j", "1", "--pause", "--out", "res", "--json", "out.json", "nacl.dat", "zno.dat", "rutile.dat"}));
    std::vector<pid_t> workers;
    ASSERT_TRUE(batch::eventually([&] { return !(workers = run.descendants()).empty(); }, 10));
    ASSERT_EQ(workers.size(), 1u);
    // killed only once it holds the first deck at its pause, waiting on its standard input
    ASSERT_TRUE(batch::eventually([&] { return reading_input(workers[0]); }, 10));
    ::kill(workers[0], sig);
    ASSERT_TRUE(batch::eventually([&] { return batch::gone(workers[0]); }, 10));
    run.close_input();  // the pauses of the decks left go on
    EXPECT_EQ(run.wait(), 3) << run.err();
    // the sanitizer takes a SIGSEGV itself, reports it and exits with its status 1
    const std::string how = kSanitized && sig == SIGSEGV ? "ended with status 1" : "ended by signal " + std::to_string(sig);
    EXPECT_EQ(count_of(run.err(), "qir: nacl.dat: the run was lost, the process running it " + how), 1) << run.err();
    EXPECT_EQ(count_of(run.err(), "qir: "), 1) << run.err();
    const Json j = Json::parse(read_file(dir / "out.json"));
    ASSERT_EQ(j["decks"].size(), 3u);
    EXPECT_EQ(j["decks"][0]["exit_status"], 3);
    EXPECT_TRUE(j["decks"][0]["problems"].empty());
    EXPECT_FALSE(fs::exists(dir / "res" / "nacl_qir" / "QIRUT.LST"));
    for (const char* d : {"zno", "rutile"}) {
      const std::string name = std::string(d) + ".dat";
      EXPECT_EQ(read_file(dir / "res" / (std::string(d) + "_qir") / "QIRUT.LST"), classic_report(name)) << d;
    }
    EXPECT_EQ(j["decks"][1]["exit_status"], 0);
    EXPECT_EQ(j["decks"][2]["exit_status"], 0);
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  }
}

// Every process of the run, the run itself first, once `enough` says they are all there.
std::vector<pid_t> processes_of(const Running& run, const std::function<bool(const std::vector<pid_t>&)>& enough) {
  std::vector<pid_t> below;
  const bool there = batch::eventually([&] { return enough(below = run.descendants()); }, 20);
  EXPECT_TRUE(there) << "the run's processes did not all start";
  below.insert(below.begin(), run.pid());
  return below;
}

void expect_nothing_left(const ScratchDir& dir, const std::vector<pid_t>& processes, const std::string& json_before) {
  // a second, as a supervisor gives the processes it stops
  const bool all_gone = batch::eventually(
      [&] { return std::all_of(processes.begin(), processes.end(), [](pid_t p) { return batch::gone(p); }); }, 1.0);
  EXPECT_TRUE(all_gone);
  for (pid_t p : processes)
    if (!batch::gone(p)) ADD_FAILURE() << "still running: " << p << " " << batch::program_of(p);
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  EXPECT_TRUE(batch::temporaries(dir.path()).empty());
  // the output of an earlier run stands as it was
  EXPECT_EQ(read_file(dir / "out.json"), json_before);
}

TEST(BatchProcesses, TheParentStoppedAloneTakesEveryWorkerWithIt) {
  // Workers held at their pauses; the parent alone gets the signal (as from a supervisor, or the
  // SIGKILL of a timeout), never the process group.
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(::strsignal(sig));
    ScratchDir dir;
    put_decks(dir, {"nacl.dat", "zno.dat", "rutile.dat"});
    const std::string before = "{\"an earlier run\": true}\n";
    dir.write("out.json", before);
    Running run(held(dir, {"--classic", "-j", "3", "--pause", "--out", "res", "--json", "out.json", "nacl.dat", "zno.dat", "rutile.dat"}));
    const auto all = processes_of(run, [](const std::vector<pid_t>& p) { return p.size() == 3; });
    ::kill(run.pid(), sig);
    EXPECT_EQ(run.wait(), 128 + sig) << run.err();
    expect_nothing_left(dir, all, before);
    EXPECT_FALSE(fs::exists(dir / "res" / "nacl_qir" / "QIRUT.LST"));
  }
}

TEST(BatchProcesses, TheDichotomyWorkerRunsInAFolderOfItsOwnAndEndsWithTheRun) {
  if (!fs::exists(kDichoWorker)) GTEST_SKIP() << "built without the dichotomy engine (no ObjCryst++)";
  for (const int sig : {0, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig ? ::strsignal(sig) : "run to its end");
    ScratchDir dir;
    put_decks(dir, {"ferrierite.dat"});
    const std::string before = "{\"an earlier run\": true}\n";
    dir.write("out.json", before);
    // the engine on every problem, stopped at its budget when the run is not stopped first
    Running run(held(dir, {"--robust", "--engines", "all", "--budget", sig ? "60" : "2", "--out", "res", "--json",
                           "out.json", "ferrierite.dat"}));
    pid_t dicho = -1;
    const auto all = processes_of(run, [&](const std::vector<pid_t>& p) {
      for (pid_t q : p)
        if (batch::program_of(q).rfind("qir-dicho-work", 0) == 0) dicho = q;
      return dicho > 0;
    });
    std::error_code ec;
    const fs::path cwd = fs::read_symlink("/proc/" + std::to_string(dicho) + "/cwd", ec);
    EXPECT_EQ(cwd.parent_path(), dir / "tmp");
    EXPECT_EQ(cwd.filename().string().rfind("qir-dicho-", 0), 0u) << cwd;
    if (sig == 0) {
      EXPECT_EQ(run.wait(), 0) << run.err();
      EXPECT_TRUE(fs::is_empty(dir / "tmp"));
      EXPECT_NE(read_file(dir / "out.json"), before);
      continue;
    }
    ::kill(run.pid(), sig);
    EXPECT_EQ(run.wait(), 128 + sig);
    expect_nothing_left(dir, all, before);
  }
}

// How many processes the parent has once its workers are all waiting at their pauses.
int workers_started(const ScratchDir& dir, std::vector<int> cpus) {
  std::vector<std::string> args = {"-j", "0", "--pause", "--out", "res"};
  for (int k = 0; k < 6; ++k) {
    const std::string name = "d" + std::to_string(k) + ".dat";
    if (!fs::exists(dir / name)) fs::copy_file(kExamples + "/nacl.dat", dir / name);
    args.push_back(name);
  }
  Launch l = held(dir, args);
  l.cpus = std::move(cpus);
  Running run(l);
  std::vector<pid_t> workers;
  batch::eventually([&] { return !(workers = run.descendants()).empty(); }, 10);
  // they all start at once; a moment more shows none comes after
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  workers = run.descendants();
  run.close_input();
  EXPECT_EQ(run.wait(), 0) << run.err();
  return static_cast<int>(workers.size());
}

TEST(BatchProcesses, AllJobsMeansTheProcessorsTheRunMayUse) {
  // Under taskset or a batch system's cpuset a process may use fewer processors than the machine has.
  cpu_set_t mine;
  ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
  std::vector<int> usable;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &mine)) usable.push_back(c);
  ScratchDir dir;
  for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    if (usable.size() < n) break;
    SCOPED_TRACE(std::to_string(n) + " processors");
    EXPECT_EQ(workers_started(dir, std::vector<int>(usable.begin(), usable.begin() + static_cast<long>(n))),
              static_cast<int>(n));
  }
}

// The largest resident memory of the run (the parent, or a worker, whichever was largest).
long peak_kib(const ScratchDir& dir, int decks) {
  std::vector<std::string> args = {"--classic", "-j", "4", "--out", "res", "--json", "out.json"};
  int k = 0;
  for (const auto& e : fs::directory_iterator(kExamples)) {
    if (e.path().extension() != ".dat") continue;
    fs::create_directories(dir / "decks");
    for (int copy = 0; copy * 12 < decks; ++copy) {
      const fs::path to = dir / "decks" / (std::to_string(copy) + "_" + e.path().filename().string());
      if (!fs::exists(to)) fs::copy_file(e.path(), to);
      if (k++ < decks) args.push_back(fs::relative(to, dir.path()).string());
    }
  }
  Launch l = held(dir, args);
  l.input = "/dev/null";
  Running run(l);
  EXPECT_EQ(run.wait(), 0) << run.err();
  rusage r{};
  ::getrusage(RUSAGE_CHILDREN, &r);
  return r.ru_maxrss;
}

TEST(BatchProcesses, MemoryStaysWithTheLargestDeckNotTheBatch) {
  // Results stream to the outputs as the decks finish: twenty times the decks take hardly more memory.
  // (All of them held until the end took some 200 kB a deck with --json.)
  if (kSanitized) GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine: resident memory then grows with "
                                  "what a run allocates, not with what it holds";
  ScratchDir small, large;
  peak_kib(small, 30);  // the children's peak so far is this test's: the runs of the classic reports are smaller
  const long few = peak_kib(small, 30);
  const long many = peak_kib(large, 600);
  EXPECT_LT(many, few + 16 * 1024) << few << " kB for 30 decks, " << many << " kB for 600";
  const Json j = Json::parse(read_file(large / "out.json"));
  EXPECT_EQ(j["decks"].size(), 600u);
}

}  // namespace
