// The command line: each deck in a process of its own (so that every deck runs exactly as alone), side by
// side on up to N cores; the results collected in deck order and written once all have run.
#include "qir/cli/cli.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "engines/dicho/dicho.h"
#include "import/import.h"
#include "layout/units.h"
#include "qir/answer/answer.h"
#include "qir/api/qir.h"
#include "qir/cli/outputs.h"
#include "qir/cli/plots.h"
#include "qir/cryst/error.h"
#include "qir/record/record.h"
#include "qir/record/text.h"
#include "qir/robust/search.h"
#include "qir/cli/version.h"
#include "qir/core/observer.h"
#include "qir/core/workspace.h"
#include "qir/run/run.h"

namespace qir::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kExitCodes =
    "Exit status: 0 every deck ran to its END card; 1 an input or file error in some deck (the other decks still "
    "run and their results stand); 2 a usage error; 3 a program fault in some deck.";

struct Options {
  std::vector<std::string> decks;
  std::string out, json, cif, csv, without, svg, html;
  bool summary = false, pause = false, robust = false, classic = false, force_import = false;
  std::string engines = "zones";
  double budget = 10;
  robust::Plan plan;
  int jobs = 1;
  qir::import::Options import;
  std::string kind = "2theta";
  bool as_peaks = false, as_profile = false;
};

struct Job {
  std::string deck;     // as given
  std::string path;     // the file read
  fs::path dir;         // its output folder
  fs::path result;      // where the child leaves its JSON
  std::string failure;  // set when the deck cannot be run at all
  int status = 0;
  bool robust = false;
  robust::Settings settings;  // of the robust search, when it runs
  std::optional<qir::import::Imported> imported;  // a peak list or profile turned into the deck
};

void say(const std::string& s) { std::fprintf(stderr, "qir: %s\n", s.c_str()); }

bool write_atomically(const std::string& name, const std::string& bytes, std::string& why) {
  if (name == "-") {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
    return true;
  }
  const fs::path target(name);
  const fs::path tmp = target.parent_path() / ("." + target.filename().string() + ".part");
  {
    std::ofstream f(tmp, std::ios::binary);
    f << bytes;
    f.flush();
    if (!f) {
      why = std::string(std::strerror(errno ? errno : EIO));
      std::error_code ec;
      fs::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) {
    why = ec.message();
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}


std::string read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// What the import made of a peak list or profile: its peaks, the K-alpha2 peaks left out, and the profile
// (every n-th point, at most 4000) for the plots.
Json import_json(const qir::import::Imported& im, const std::string& file) {
  const auto peaks = [](const std::vector<qir::import::Peak>& ps) {
    Json a = Json::array();
    for (const auto& p : ps)
      a.push_back(Json{{"two_theta", std::round(p.two_theta * 1e5) / 1e5},
                       {"d", std::round(p.d * 1e6) / 1e6},
                       {"intensity", std::round(p.intensity * 1e3) / 1e3}});
    return a;
  };
  Json j{{"file", file},
         {"kind", im.profile ? "profile" : "peaks"},
         {"wavelength", im.wavelength},
         {"peaks", peaks(im.peaks)},
         {"kalpha2_dropped", peaks(im.kalpha2_dropped)},
         {"profile", nullptr}};
  if (im.profile && !im.profile->x.empty()) {
    const auto& pr = *im.profile;
    const std::size_t step = pr.x.size() / 4000 + 1;
    Json x = Json::array(), y = Json::array();
    for (std::size_t i = 0; i < pr.x.size(); i += step) {
      x.push_back(std::round(pr.x[i] * 1e5) / 1e5);
      y.push_back(std::round(pr.y[i] * 1e3) / 1e3);
    }
    j["profile"] = Json{{"two_theta", x}, {"counts", y}};
  }
  return j;
}

// The child: the classic run on the deck's files, then the record of its problems.
// One deck from nothing: a fresh workspace and units, the classic run on its files, its record.
int run_one(const Job& job, bool pause, bool screen_to_stdout) {
  ws = {};
  layout::reset_units();
  record::Recorder rec;
  core::set_observer(&rec);
  std::string screen;
  if (!screen_to_stdout) layout::capture_screen(&screen);
  const fs::path report = job.dir / "QIRUT.LST", listing = job.dir / "QIRDOC.LST";
  const fs::path report_tmp = job.dir / ".QIRUT.LST.part", listing_tmp = job.dir / ".QIRDOC.LST.part";
  run::DeckFiles files{job.path, report_tmp.string(), listing_tmp.string(), pause};
  const int status = layout::run([&] { run::run_deck(files); });
  const std::string failure = layout::failure_note();
  core::set_observer(nullptr);
  // The robust search of every problem the plain run reached, its page added to the report before the
  // report takes its name.
  // Each problem's answer is made here, once; the parent only reads it back.
  Json problems = Json::array();
  for (auto& rec_p : rec.finish()) {
    qir::Indexed p = qir::indexed(std::move(rec_p));
    Json pj = problem_json(p.classic, p.answer);
    if (job.robust) qir::search_robustly(p, job.settings);
    if (p.robust) {
      add_robust(pj, *p.robust, p.answer);
      std::ofstream(report_tmp, std::ios::binary | std::ios::app) << robust::report_page(p.classic.title, *p.robust);
    }
    add_answer(pj, p.answer);
    problems.push_back(std::move(pj));
  }
  std::error_code ec;
  fs::rename(report_tmp, report, ec);
  fs::rename(listing_tmp, listing, ec);
  if (!screen_to_stdout) {
    std::ofstream(job.dir / "QIRSCR.LST", std::ios::binary) << screen;
  }
  // the sentence the run stopped with, the same in every mode
  std::string message;
  if (status != 0) {
    // the sentence may quote a card: as valid text
    message = record::card_text(failure);
    if (message.empty()) message = "the run stopped on an input or file error; see " + report.string() + ".";
  }
  Json d{{"deck", job.deck},
         {"output", job.dir.string()},
         {"report", report.string()},
         {"listing", listing.string()},
         {"exit_status", status},
         {"message", message},
         {"import", job.imported ? import_json(*job.imported, job.deck) : Json(nullptr)},
         {"problems", problems}};
  // texts the run took from files (a message quoting a card, a file name) may hold any bytes
  std::ofstream(job.result, std::ios::binary) << d.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::fflush(stdout);
  layout::reset_units();
  return status;
}

std::string seconds(double s) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f s", s);
  return b;
}

// Runs the jobs, at most `jobs` at once; each child's exit status is kept with its job.
// Runs the decks in `jobs` worker processes (a fork is a fresh start that no deck can spoil for the next
// process); each worker takes the next deck from a counter they share and runs it from nothing. The
// children's results are files; a line on the progress pipe tells the parent each deck done.
void run_all(std::vector<Job>& all, int jobs, bool pause, bool screen_to_stdout) {
  std::vector<std::size_t> todo;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].failure.empty()) todo.push_back(i);
  if (todo.empty()) return;
  const bool progress = ::isatty(2) && todo.size() > 5;
  const auto t0 = std::chrono::steady_clock::now();
  void* shared = ::mmap(nullptr, sizeof(std::atomic<std::size_t>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  int done_pipe[2];
  if (shared == MAP_FAILED || ::pipe(done_pipe) != 0) {
    for (auto i : todo) all[i].failure = all[i].deck + ": no worker could be started (" + std::strerror(errno) + ").";
    return;
  }
  auto* next = new (shared) std::atomic<std::size_t>(0);
  std::fflush(stdout);
  std::fflush(stderr);
  const int workers = std::max(1, std::min<int>(jobs, static_cast<int>(todo.size())));
  std::vector<pid_t> pids;
  for (int w = 0; w < workers; ++w) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(done_pipe[0]);
      for (std::size_t k = (*next)++; k < todo.size(); k = (*next)++) {
        run_one(all[todo[k]], pause, screen_to_stdout);
        const unsigned char byte = 1;
        if (::write(done_pipe[1], &byte, 1) != 1) break;
      }
      _exit(0);
    }
    if (pid > 0) pids.push_back(pid);
  }
  ::close(done_pipe[1]);
  std::size_t done = 0;
  unsigned char byte = 0;
  while (::read(done_pipe[0], &byte, 1) == 1) {
    ++done;
    if (progress) {
      const double el = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      const double left = el / static_cast<double>(done) * static_cast<double>(todo.size() - done);
      std::fprintf(stderr, "\rqir: %zu of %zu decks, %s, about %s to go   ", done, todo.size(), seconds(el).c_str(),
                   seconds(left).c_str());
    }
  }
  ::close(done_pipe[0]);
  for (pid_t pid : pids) {
    int st = 0;
    ::waitpid(pid, &st, 0);
    // a worker that died took its deck in hand with it: that deck has no result file
    if (!WIFEXITED(st))
      for (auto i : todo)
        if (!fs::exists(all[i].result))
          all[i].failure = all[i].deck + ": the run ended abnormally (signal " + std::to_string(WTERMSIG(st)) + ").";
  }
  ::munmap(shared, sizeof(std::atomic<std::size_t>));
  if (progress) std::fprintf(stderr, "\n");
}

// The output folder of a deck: NAME_qir beside it or under --out, never one another deck of the run has.
fs::path folder_for(const std::string& deck, const std::string& out, std::set<std::string>& taken) {
  const fs::path p(deck);
  const fs::path base = !out.empty() ? fs::path(out) : (deck == "-" ? fs::path(".") : p.parent_path());
  std::string stem = deck == "-" ? "stdin" : p.stem().string();
  if (stem.empty()) stem = "deck";
  fs::path dir = base / (stem + "_qir");
  for (int n = 2; taken.count(fs::weakly_canonical(dir).string()); ++n) dir = base / (stem + "_qir-" + std::to_string(n));
  taken.insert(fs::weakly_canonical(dir).string());
  return dir;
}

// A real option must be a finite number: CLI11's ranges let NaN through, as every comparison is false.
const CLI::Validator kFinite(
    [](std::string& v) {
      char* end = nullptr;
      const double x = std::strtod(v.c_str(), &end);
      return std::isfinite(x) ? std::string() : "not a finite number: " + v;
    },
    "FINITE");

// The options of the import, shared by `qir import` and the run of such files.
void add_import_options(CLI::App& app, Options& o) {
  app.add_option("--wavelength", o.import.wavelength, "wavelength of a peak list or profile, Angstrom")
      ->check(kFinite);
  app.add_option("--anode", o.import.anode,
                 "anode of a laboratory tube (Cu, Co, Fe, Cr, Mo, Ag): its K-alpha1, and the K-alpha2 peaks of a "
                 "profile left out");
  app.add_option("--kind", o.kind, "what the positions of a peak list are: 2theta (degrees), d (Angstrom) or q")
      ->check(CLI::IsMember({"2theta", "d", "q"}));
  app.add_option("--threshold", o.import.threshold,
                 "peak search: the smallest peak, in standard deviations of the noise (default 4)")
      ->check(kFinite & CLI::PositiveNumber);
  app.add_option("--max-peaks", o.import.max_peaks, "peak search: the strongest peaks kept (default 100)")
      ->check(CLI::Range(20, 10000));
  auto* peaks = app.add_flag("--peaks", o.as_peaks, "read the file as a list of peaks, whatever it looks like");
  app.add_flag("--profile", o.as_profile, "read the file as a measured profile (angle, counts, esd), whatever it looks like")
      ->excludes(peaks);
}

void finish_import_options(Options& o) {
  o.import.kind = o.kind == "d" ? qir::import::Kind::D : o.kind == "q" ? qir::import::Kind::Q : qir::import::Kind::TwoTheta;
  o.import.input = o.as_peaks ? qir::import::Input::Peaks : o.as_profile ? qir::import::Input::Profile : qir::import::Input::Auto;
  if (o.as_peaks || o.as_profile) o.force_import = true;
}

// A file to import rather than a deck: by what it holds (an instrument format, lines of one to three
// numbers, a table whose header names its columns); a deck is a deck, its parameter card 1 and its END card.
bool looks_imported(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return qir::import::to_import(path, s.str());
}

// `qir import FILE -o DECK`: the deck of a peak list or profile, written whole or not at all.
int import_command(int argc, char** argv) {
  Options o;
  std::string file, deck;
  CLI::App app{"qir import: turns a peak list or a measured profile into a deck for qir.", "qir import"};
  app.footer("Exit status: 0 the deck was written; 1 the file cannot be read or holds too few usable peaks; 2 a "
             "usage error.");
  app.add_option("file", file, "the peak list or profile")->required();
  app.add_option("-o,--output", deck, "the deck to write")->required();
  add_import_options(app, o);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    say(std::string(e.what()) + "; see qir import --help.");
    return 2;
  }
  finish_import_options(o);
  qir::import::Imported im;
  try {
    im = qir::import::import_file(file, o.import);
    for (const auto& n : im.notes) say(n);
  } catch (const qir::import::Error& e) {
    say(e.what());
    return 1;
  }
  std::string why;
  if (!write_atomically(deck, im.deck, why)) {
    say(deck + ": the deck could not be written (" + why + "); give -o a file in a folder you can write to.");
    return 1;
  }
  std::printf("%s: %zu lines from %s%s, wavelength %.5f A\n", deck.c_str(), im.peaks.size(), file.c_str(),
              im.profile ? (", " + std::to_string(im.kalpha2_dropped.size()) + " K-alpha2 peaks left out").c_str() : "",
              im.wavelength);
  return 0;
}

// The options of a run, parsed and checked: -1 when the run goes on, else its exit status (help,
// version, a usage error).
int parse_run(int argc, char** argv, Options& o) {
  CLI::App app{"qir: indexes powder patterns by the zone method. Each DECK (a file of 80-column cards, or - for "
               "standard input) is read as QIRINP.DAT would be; its report QIRUT.LST and card listing QIRDOC.LST go "
               "to a folder NAME_qir of its own beside the deck or under --out.\nWithout arguments qir reads "
               "QIRINP.DAT in the current folder, as it always has.",
               "qir"};
  app.footer(kExitCodes);
  app.add_option("decks", o.decks, "decks to index (- reads one from standard input)")->required();
  app.add_option("--out", o.out, "folder under which each deck's output folder is made (default: beside the deck)");
  app.add_option("--json", o.json, "write every problem's results as JSON to FILE (- for standard output)");
  app.add_option("--cif", o.cif, "write the best cell of every problem as CIF data blocks to FILE");
  app.add_option("--csv", o.csv, "write the summary table as CSV to FILE");
  app.add_option("--svg", o.svg, "an SVG plot of every problem into folder DIR");
  app.add_option("--html", o.html, "one self-contained page for the run: states, solutions and plots");
  app.add_flag("--summary", o.summary, "one line per problem on standard output (the default for several decks)");
  app.add_flag("--pause", o.pause, "pause at the start of each deck, as the run without arguments does");
  app.add_option("-j,--jobs", o.jobs, "decks run side by side (0: as many as there are cores)")
      ->check(CLI::NonNegativeNumber);
  auto* robust_flag = app.add_flag(
      "--robust", o.robust,
      "after the classic search, run it again on variants of each problem (zero shifts, lines left out, a larger "
      "search) and merge what they find; the classic report is kept and a page is added (the default)");
  app.add_option("--engines", o.engines,
                 "the robust search's engines: zones (the dichotomy search only for a weak answer) or all")
      ->check(CLI::IsMember({"zones", "all"}));
  app.add_option("--budget", o.budget, "time budget of one dichotomy search, seconds (default 10)")
      ->check(kFinite & CLI::Range(0.1, 3600.0));
  app.add_option("--robust-without", o.without,
                 "leave parts of the robust search out, to measure them: larger, suggested, second, grid, drop, "
                 "supercells, parsimony (comma-separated)");
  add_import_options(app, o);
  app.add_flag("--import", o.force_import, "read every file given as a peak list or a profile, not as a deck (--peaks and --profile say which)");
  app.add_flag("--classic", o.classic, "the classic search only, without the robust search")->excludes(robust_flag);
  app.set_version_flag("--version", std::string("qir ") + kVersion);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForVersion& e) {
    std::cout << "qir " << kVersion << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    say(std::string(e.what()) + "; see qir --help.");
    return 2;
  }
  finish_import_options(o);
  try {
    o.plan = robust::plan_without(o.without);
  } catch (const cryst::Error& e) {
    say("--robust-without: " + std::string(e.what()) + ".");
    return 2;
  }
  // the robust search unless the classic one alone is asked for
  o.robust = !o.classic;
  if (o.jobs == 0) o.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  int to_stdout = (o.json == "-") + (o.cif == "-") + (o.csv == "-");
  if (o.decks.size() > 1 && !o.summary && to_stdout == 0) o.summary = true;
  if (to_stdout + (o.summary ? 1 : 0) > 1) {
    say("two outputs would go to standard output; give the others a file name.");
    return 2;
  }
  if (std::count(o.decks.begin(), o.decks.end(), std::string("-")) > 1) {
    say("standard input (-) can be read as one deck only.");
    return 2;
  }
  return -1;
}

// A deck of the command line as a job: its file checked, its output folder made, a peak list or profile
// imported into a deck there.
Job job_for(const Options& o, std::size_t i, const fs::path& work, std::set<std::string>& taken) {
  Job j;
  j.deck = o.decks[i];
  j.path = j.deck;
  j.result = work / ("deck" + std::to_string(i) + ".json");
  if (j.deck == "-") {
    j.path = (work / "stdin.dat").string();
    std::ofstream(j.path, std::ios::binary) << std::cin.rdbuf();
  }
  std::error_code ec;
  if (!fs::exists(j.path, ec)) {
    j.failure = j.deck + ": no such deck; give the path of a deck file.";
  } else if (!fs::is_regular_file(j.path, ec)) {
    j.failure = j.deck + ": not a deck file (a folder or a device); give the path of a deck file.";
  } else if (::access(j.path.c_str(), R_OK) != 0) {
    j.failure = j.deck + ": the deck cannot be read (" + std::strerror(errno) + "); check its permissions.";
  }
  if (j.failure.empty()) {
    j.dir = folder_for(j.deck, o.out, taken);
    fs::create_directories(j.dir, ec);
    if (ec || ::access(j.dir.c_str(), W_OK) != 0)
      j.failure = j.dir.string() + ": the output folder for " + j.deck + " cannot be written (" +
                  (ec ? ec.message() : std::string(std::strerror(errno))) + "); give --out a folder you can write to.";
  }
  j.robust = o.robust;
  // variants side by side when there is one deck; decks side by side otherwise
  j.settings = robust::Settings{o.plan, o.decks.size() == 1 ? o.jobs : 1, o.engines == "all", o.budget};
  // a peak list or profile is imported on the fly into a deck in its folder, and searched robustly
  if (j.failure.empty() && (o.force_import || looks_imported(j.path))) {
    try {
      j.imported = qir::import::import_file(j.path, o.import);
      for (const auto& n : j.imported->notes) say(n);
      const fs::path deck = j.dir / "imported.dat";
      std::string why;
      if (!write_atomically(deck.string(), j.imported->deck, why))
        j.failure = deck.string() + ": the imported deck could not be written (" + why + ").";
      j.path = deck.string();
      j.robust = !o.classic;
    } catch (const qir::import::Error& e) {
      j.failure = e.what();
    }
  }
  if (!j.failure.empty()) j.status = 1;
  return j;
}

// The children's results and answers read back side by side: for many decks the parse would be the
// serial part.
void read_back(std::vector<Job>& jobs, std::vector<Json>& parsed, std::vector<std::vector<Answer>>& answers,
               int threads) {
  std::atomic<std::size_t> next{0};
    const auto reader = [&] {
      for (std::size_t i = next++; i < jobs.size(); i = next++) {
        std::error_code ec;
        if (!jobs[i].failure.empty() || !fs::exists(jobs[i].result, ec)) continue;
        parsed[i] = Json::parse(read_all(jobs[i].result), nullptr, false);
        if (parsed[i].is_discarded()) parsed[i] = Json();
        if (!parsed[i].is_object()) continue;
        try {
          answers[i] = answers_of(parsed[i]);
        } catch (const std::exception& e) {
          jobs[i].failure = jobs[i].deck + ": the run's results could not be read back (" + e.what() + ").";
          parsed[i] = Json();
        }
      }
    };
    std::vector<std::thread> readers;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(threads), jobs.size());
    for (std::size_t t = 0; t < std::max<std::size_t>(1, n); ++t) readers.emplace_back(reader);
  for (auto& t : readers) t.join();
}

// Each deck's results in deck order, a failed deck's in its place, each failure said; the worst status.
int collect(std::vector<Job>& jobs, std::vector<Json>& parsed, Json& decks) {
  int worst = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    Job& j = jobs[i];
    Json d = std::move(parsed[i]);
    if (!d.is_object()) {
      if (j.failure.empty()) j.failure = j.deck + ": the run left no results.";
      d = Json{{"deck", j.deck},
               {"output", j.dir.string()},
               {"report", nullptr},
               {"listing", nullptr},
               {"exit_status", j.status ? j.status : 1},
               {"message", j.failure},
               {"import", nullptr},
               {"problems", Json::array()}};
      say(j.failure);
    } else if (d["exit_status"].get<int>() != 0) {
      const std::string m = d["message"].is_string() ? d["message"].get<std::string>() : std::string();
      say(j.deck + ": " + (m.empty() ? "the run failed; see " + (j.dir / "QIRUT.LST").string() + "." : m));
    }
    for (const auto& p : d["problems"])
      if (p.contains("notes"))
        for (const auto& n : p["notes"]) say(j.deck + ": " + n.get<std::string>() + ".");
    const int st = d["exit_status"].get<int>();
    worst = st == 3 || worst == 3 ? 3 : std::max(worst, std::min(st, 1));
    decks.push_back(std::move(d));
  }
  return worst;
}

// Every output asked for, from the decks' JSON and answers; a file that cannot be written makes the
// status 1.
int write_outputs(const Options& o, const Json& decks, const std::vector<Deck>& results, int worst) {
  std::string why;
  const auto out = [&](const std::string& name, const std::string& bytes, const char* option) {
    if (name.empty()) return;
    if (!write_atomically(name, bytes, why)) {
      say(name + ": " + option + " could not be written (" + why + "); give a file in a folder you can write to.");
      worst = worst == 3 ? 3 : 1;
    }
  };
  // each output made only when it is asked for
  if (!o.json.empty()) out(o.json, run_json(decks).dump(2, ' ', false, Json::error_handler_t::replace) + "\n", "--json");
  if (!o.cif.empty()) out(o.cif, run_cif(results), "--cif");
  if (!o.csv.empty()) out(o.csv, run_csv(results), "--csv");
  if (!o.html.empty()) out(o.html, run_html(results), "--html");
  if (!o.svg.empty()) {
    std::error_code ec;
    fs::create_directories(o.svg, ec);
    for (const auto& d : results)
      for (const auto& a : d.answers) {
        const std::string svg = problem_svg(*d.json, a);
        if (!svg.empty()) out((fs::path(o.svg) / svg_name(*d.json, a)).string(), svg, "--svg");
      }
  }
  if (o.summary) std::cout << run_summary(results) << std::flush;
  return worst;
}

}  // namespace

int check_arguments(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "import") return -1;
  Options o;
  return parse_run(argc, argv, o);
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "import") return import_command(argc - 1, argv + 1);
  Options o;
  if (const int st = parse_run(argc, argv, o); st >= 0) return st;
  // a qir installed without its worker says so once, rather than each problem's second engine finding nothing
  if (o.robust && o.plan.dichotomy && dicho::available() && dicho::find_worker().empty()) say(dicho::missing_worker());
  const int to_stdout = (o.json == "-") + (o.cif == "-") + (o.csv == "-");
  if (!o.out.empty()) {
    std::error_code ec;
    fs::create_directories(o.out, ec);
    if (ec || !fs::is_directory(o.out)) {
      say(o.out + ": the output folder cannot be made (" + (ec ? ec.message() : "not a folder") +
          "); give --out a folder you can write to.");
      return 1;
    }
  }
  // The results of the children meet in a folder of the run's own.
  std::string tmpl = (fs::temp_directory_path() / "qir-run-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    say("no temporary folder could be made in " + fs::temp_directory_path().string() + "; set TMPDIR.");
    return 1;
  }
  const fs::path work(tmpl);
  std::vector<Job> jobs;
  std::set<std::string> taken;
  for (std::size_t i = 0; i < o.decks.size(); ++i) jobs.push_back(job_for(o, i, work, taken));
  const bool screen_to_stdout = o.decks.size() == 1 && !o.summary && to_stdout == 0;
  run_all(jobs, o.jobs, o.pause, screen_to_stdout);

  std::vector<Json> parsed(jobs.size());
  std::vector<std::vector<Answer>> answers(jobs.size());
  read_back(jobs, parsed, answers, o.jobs);
  // The results live until the process ends (reachable from this static, so no leak is reported):
  // freeing them one by one would cost more than writing them.
  static Json* const kept = new Json(Json::array());
  Json& decks = *kept;
  const int worst = collect(jobs, parsed, decks);
  fs::remove_all(work);
  // what the writers take: each deck's JSON with its answers
  std::vector<Deck> results(jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) results[i] = Deck{&decks[i], std::move(answers[i])};
  return write_outputs(o, decks, results, worst);
}

}  // namespace qir::cli
