// The command line: each deck in a process of its own (so that every deck runs exactly as alone), side by
// side on up to N cores; each deck's results written to the outputs in deck order as soon as they are in.
#include "qir/cli/cli.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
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

#include "engines/dicho/dicho.h"
#include "import/import.h"
#include "layout/units.h"
#include "qir/answer/answer.h"
#include "qir/api/qir.h"
#include "qir/api/results.h"
#include "qir/cli/files.h"
#include "qir/cli/outputs.h"
#include "qir/cli/plots.h"
#include "qir/cli/pool.h"
#include "qir/cli/progress.h"
#include "qir/cli/stop.h"
#include "qir/cli/writers.h"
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
    "run and their results stand); 2 a usage error; 3 a program fault in some deck; 128 + N when signal N stopped "
    "the run.";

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
  std::string failure;  // set when the deck cannot be run at all
  int status = 0;
  bool robust = false;
  robust::Settings settings;  // of the robust search, when it runs
  std::optional<qir::import::Imported> imported;  // a peak list or profile turned into the deck
};

void say(const std::string& s) { std::fprintf(stderr, "qir: %s\n", s.c_str()); }

// Why standard output failed, in parentheses, where it can still be told (a reader that went away): the
// screen's writes are not checked one by one, and the stream keeps no error number.
std::string stdout_error() {
  pollfd pfd{STDOUT_FILENO, POLLOUT, 0};
  if (::poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLERR)) return " (" + std::string(std::strerror(EPIPE)) + ")";
  return {};
}

// A deck's JSON when it gave no results: `message` says why.
Json deck_without_results(const Job& job, int status, const std::string& message) {
  return Json{{"deck", job.deck},
              {"output", job.dir.string()},
              {"report", nullptr},
              {"listing", nullptr},
              {"exit_status", status},
              {"message", message},
              {"import", nullptr},
              {"problems", Json::array()}};
}

// The recorder's events passed on, and each problem's classic search told to the parent as it begins.
struct TellingRecorder : core::Observer {
  record::Recorder& rec;
  int problems = 0;
  explicit TellingRecorder(record::Recorder& r) : rec(r) {}
  void on(core::Event e, int count) override {
    rec.on(e, count);
    if (e == core::Event::ProblemSkipped) ++problems;
    if (e == core::Event::ProblemRead)
      tell_parent(++problems, static_cast<int>(Doing::Zones), ws.CARDS.TITLE.str());
  }
};

Doing doing_of(robust::Stage s) {
  switch (s) {
    case robust::Stage::Variants: return Doing::Variants;
    case robust::Stage::Dichotomy: return Doing::Dichotomy;
    case robust::Stage::Merge: return Doing::Merge;
  }
  return Doing::Variants;
}

// In a worker: one deck from nothing (a fresh workspace and units), the classic run on its text in memory,
// the robust search where asked and each problem's answer, made here once; then its report (with the robust
// search's pages), card listing and screen, each written whole under its name or not at all. The deck's
// JSON for the parent. `tell`: the parent keeps a progress line, and is told what the deck is on.
Json run_one(const Job& job, bool pause, bool screen_to_stdout, bool tell) {
  const fs::path report_name = job.dir / "QIRUT.LST", listing_name = job.dir / "QIRDOC.LST";
  // what the deck's messages call it
  const std::string shown = job.deck == "-" ? std::string("standard input") : job.path;
  std::string deck, why;
  if (!read_bounded(job.path, kMaxDeckBytes, deck, why))
    return deck_without_results(job, 1, shown + ": the deck cannot be read (" + why + "); give a deck file.");
  ws = {};
  layout::reset_units();
  record::Recorder rec;
  TellingRecorder telling(rec);
  core::set_observer(tell ? static_cast<core::Observer*>(&telling) : &rec);
  std::string screen, report, listing;
  if (!screen_to_stdout) layout::capture_screen(&screen);
  int status = layout::run([&] { run::run_deck(run::DeckText{std::move(deck), shown, &report, &listing, pause}); });
  const std::string failure = layout::failure_note();
  core::set_observer(nullptr);
  Json problems = Json::array();
  for (auto& rec_p : rec.finish()) {
    qir::Indexed p = qir::indexed(std::move(rec_p));
    if (job.robust && tell) {
      robust::Settings settings = job.settings;
      settings.on_stage = [&p](robust::Stage s) { tell_parent(p.classic.index, static_cast<int>(doing_of(s)), p.classic.title); };
      qir::search_robustly(p, settings);
    } else if (job.robust) {
      qir::search_robustly(p, job.settings);
    }
    if (p.robust) report += robust::report_page(p.classic.title, *p.robust);
    problems.push_back(results::problem_json(p));
  }
  std::string file_error;
  const auto put = [&](const fs::path& name, const std::string& bytes, const char* what) {
    std::string no;
    if (write_atomically(name.string(), bytes, no, /*sync_folder=*/false)) return true;
    if (file_error.empty())
      file_error = name.string() + ": the " + what + " could not be written (" + no +
                   "); give --out a folder with room that you can write to.";
    return false;
  };
  const bool have_report = put(report_name, report, "report");
  const bool have_listing = put(listing_name, listing, "card listing");
  if (!screen_to_stdout) put(job.dir / "QIRSCR.LST", screen, "screen summary");
  // the three renames made lasting together
  sync_folder(job.dir.string());
  if (screen_to_stdout) {
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && file_error.empty())
      file_error = "standard output could not be written" + stdout_error() +
                   (have_report ? "; the report is complete in " + report_name.string() : std::string()) + ".";
  }
  // the sentence the run stopped with, the same in every mode
  std::string message;
  if (status != 0) {
    // the sentence may quote a card: as valid text
    message = record::card_text(failure);
    if (message.empty()) message = "the run stopped on an input or file error; see " + report_name.string() + ".";
  }
  if (!file_error.empty()) {
    message = status == 0 ? file_error : message + " " + file_error;
    status = status == 0 ? 1 : status;
  }
  Json d{{"deck", job.deck},
         {"output", job.dir.string()},
         {"report", have_report ? Json(report_name.string()) : Json(nullptr)},
         {"listing", have_listing ? Json(listing_name.string()) : Json(nullptr)},
         {"exit_status", status},
         {"message", message},
         {"import", job.imported ? results::import_json(*job.imported, job.deck) : Json(nullptr)},
         {"problems", problems}};
  layout::reset_units();
  return d;
}

// A folder as the run tells folders apart: its canonical path where the system gives one, else its
// absolute path as written (a name too long for the file system has none).
std::string folder_key(const fs::path& dir) {
  // absolute first: of a relative name whose first part does not exist yet, weakly_canonical keeps it as
  // written, and x_qir and ./x_qir would be two folders
  std::error_code ec;
  const fs::path absolute = fs::absolute(dir, ec).lexically_normal();
  fs::path key = fs::weakly_canonical(absolute, ec);
  if (ec) key = absolute;
  return key.string();
}

// The output folder of a deck: NAME_qir beside it or under --out, never one another deck of the run has.
fs::path folder_for(const std::string& deck, const std::string& out, std::set<std::string>& taken) {
  const fs::path p(deck);
  const fs::path base = !out.empty() ? fs::path(out) : (deck == "-" ? fs::path(".") : p.parent_path());
  std::string stem = deck == "-" ? "stdin" : p.stem().string();
  if (stem.empty()) stem = "deck";
  fs::path dir = base / (stem + "_qir");
  for (int n = 2; taken.count(folder_key(dir)); ++n) dir = base / (stem + "_qir-" + std::to_string(n));
  taken.insert(folder_key(dir));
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

// How many of the files asked for are standard output ("-", /dev/stdout).
int outputs_to_stdout(const Options& o) {
  int n = 0;
  for (const std::string* name : {&o.json, &o.cif, &o.csv, &o.html}) n += !name->empty() && is_stdout(*name);
  return n;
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
  app.add_option("-j,--jobs", o.jobs, "decks run side by side (0: as many as the processors the run may use)")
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
                 "supercells, parsimony, dichotomy, symmetry, subcells (comma-separated)");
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
  // all the processors this process may use, which under taskset or a batch system's cpuset are not all
  if (o.jobs == 0) o.jobs = usable_cpus();
  const int to_stdout = outputs_to_stdout(o);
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
Job job_for(const Options& o, std::size_t i, std::set<std::string>& taken) {
  Job j;
  j.deck = o.decks[i];
  j.path = j.deck;
  if (j.deck == "-") {
    // Read within a bound into an unnamed file of the run's own, which the workers read like any deck
    // (its descriptor lives as long as the run).
    std::string text, why;
    int fd = -1;
    if (!read_bounded("-", kMaxDeckBytes, text, why)) {
      j.failure = "standard input: the deck cannot be read (" + why + "); give a deck of cards.";
    } else if ((fd = ::memfd_create("standard input", MFD_CLOEXEC)) < 0 ||
               ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      j.failure = std::string("standard input: the deck could not be kept (") + std::strerror(errno) + ").";
    } else {
      j.path = "/proc/self/fd/" + std::to_string(fd);
    }
  }
  std::error_code ec;
  if (!j.failure.empty()) {
    // standard input that could not be read, said above
  } else if (!fs::exists(j.path, ec)) {
    j.failure = j.deck + ": no such deck; give the path of a deck file.";
  } else if (!fs::is_regular_file(j.path, ec)) {
    j.failure = j.deck + ": not a deck file (a folder or a device); give the path of a deck file.";
  } else if (::access(j.path.c_str(), R_OK) != 0) {
    j.failure = j.deck + ": the deck cannot be read (" + std::strerror(errno) + "); check its permissions.";
  } else if (fs::file_size(j.path, ec) > kMaxDeckBytes && !ec) {
    j.failure = j.deck + ": the deck is over " + std::to_string(kMaxDeckBytes >> 20) +
                " MiB, which no deck of cards is; give a deck file.";
  }
  if (j.failure.empty()) {
    j.dir = folder_for(j.deck, o.out, taken);
    fs::create_directories(j.dir, ec);
    if (ec || ::access(j.dir.c_str(), W_OK) != 0) {
      const int err = ec ? ec.value() : errno;
      j.failure = j.dir.string() + ": the output folder for " + j.deck + " cannot be written (" + std::strerror(err) +
                  (err == ENAMETOOLONG ? "); give the deck a shorter name." : "); give --out a folder you can write to.");
    }
  }
  j.robust = o.robust;
  // variants side by side when there is one deck; decks side by side otherwise
  j.settings = robust::Settings{o.plan, o.decks.size() == 1 ? o.jobs : 1, o.engines == "all", o.budget, {}, {}};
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

// Whether a file already at an output's name is one such an output replaces: empty, or beginning as
// that output begins. Anything else (a deck swallowed as the option's value, `--json *.dat`) is not ours.
bool replaceable(const std::string& name, const char* option) {
  // a link is replaced itself, what it points to is never written
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return true;
  std::ifstream f(name, std::ios::binary);
  char head[16] = {};
  f.read(head, sizeof head);
  const std::string_view start(head, static_cast<std::size_t>(f.gcount()));
  const std::string_view opt(option);
  if (opt == "--json") return start.substr(0, 1) == "{";
  if (opt == "--cif") return start.substr(0, 6) == "#\\#CIF";
  if (opt == "--csv") return start.substr(0, 13) == "deck,problem,";
  if (opt == "--html") return start.substr(0, 15) == "<!DOCTYPE html>";
  return true;
}

// The files asked for checked against what the run reads and against each other: -1 when they are good,
// else 2 with the sentence said.
int check_outputs(const Options& o) {
  const std::pair<const char*, const std::string*> named[] = {
      {"--json", &o.json}, {"--cif", &o.cif}, {"--csv", &o.csv}, {"--html", &o.html}};
  std::map<std::string, const char*> seen;
  for (const auto& [option, name] : named) {
    if (name->empty() || is_stdout(*name)) continue;
    if (is_input(*name)) {
      say(*name + ": " + option + " names a file this run reads; give the output a name of its own.");
      return 2;
    }
    // a device takes any number of outputs (--json /dev/null --csv /dev/null)
    struct stat st {};
    const bool device = ::stat(name->c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    const auto [at, fresh] = seen.emplace(device ? std::string() : folder_key(*name), option);
    if (!fresh && !device) {
      say(*name + ": " + at->second + " and " + option + " name the same file; give each output a file of its own.");
      return 2;
    }
    if (!replaceable(*name, option)) {
      say(*name + ": " + option + " would replace a file that is not one of its outputs (a deck given after the "
          "option?); give the output a name of its own, or remove the file first.");
      return 2;
    }
  }
  return -1;
}

}  // namespace

int check_arguments(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "import") return -1;
  Options o;
  return parse_run(argc, argv, o);
}

int main(int argc, char** argv) {
  keep_standard_descriptors();
  ignore_write_signals();
  if (argc > 1 && std::string(argv[1]) == "import") return import_command(argc - 1, argv + 1);
  Options o;
  if (const int st = parse_run(argc, argv, o); st >= 0) return st;
  catch_stop_signals();
  for (const auto& d : o.decks) protect_input(d);
  if (const int st = check_outputs(o); st >= 0) return st;
  // a qir installed without its worker says so once, rather than each problem's second engine finding nothing
  if (o.robust && o.plan.dichotomy && dicho::available() && dicho::find_worker().empty()) say(dicho::missing_worker());
  if (!o.out.empty()) {
    std::error_code ec;
    fs::create_directories(o.out, ec);
    if (ec || !fs::is_directory(o.out)) {
      say(o.out + ": the output folder cannot be made (" + (ec ? ec.message() : "not a folder") +
          "); give --out a folder you can write to.");
      return 1;
    }
  }
  // The results of the workers pass through a file of the run's own in the temporary folder.
  Pool pool;
  if (std::string error; !pool.open(error)) {
    say(error);
    return 1;
  }
  RunOutputs outputs(OutputNames{o.json, o.cif, o.csv, o.html, o.svg, o.summary});
  if (!outputs.open()) return 1;
  std::vector<Job> jobs;
  std::set<std::string> taken;
  for (std::size_t i = 0; i < o.decks.size(); ++i) {
    if (const int sig = stop_signal()) {
      outputs.abandon();
      end_by(sig);
    }
    jobs.push_back(job_for(o, i, taken));
  }
  std::vector<bool> runnable(jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) runnable[i] = jobs[i].failure.empty();
  const bool screen_to_stdout = o.decks.size() == 1 && !o.summary && outputs_to_stdout(o) == 0;

  // A line on the terminal while the run is long; none with --pause, whose workers ask at the terminal.
  const bool stdout_terminal = ::isatty(STDOUT_FILENO) == 1;
  ProgressLine line(::isatty(STDERR_FILENO) == 1 && !o.pause, screen_to_stdout && stdout_terminal,
                    static_cast<std::size_t>(std::count(runnable.begin(), runnable.end(), true)));
  int worst = 0;
  PoolWork work;
  work.run = [&](std::size_t i) { return run_one(jobs[i], o.pause, screen_to_stdout, line.on()).dump(); };
  if (line.on()) {
    work.progress = [&](std::size_t i, std::size_t done, std::size_t) { line.finished(i, done); };
    work.news = [&](std::size_t i, const News& n) {
      if (n.doing == 0) line.taken(i, jobs[i].deck == "-" ? std::string("standard input") : jobs[i].deck);
      else line.news(i, n.problem, static_cast<Doing>(std::clamp(n.doing, 1, 4)), n.title);
    };
    work.tick = [&] { line.tick(); };
    work.tick_ms = static_cast<int>(ProgressLine::kRefresh * 1000);
  }
  // each deck's results to the outputs as soon as it and the decks before it are in
  work.done = [&](std::size_t i, Outcome& r) {
    line.erase();
    Job& j = jobs[i];
    Json d;
    std::vector<Answer> answers;
    if (!j.failure.empty()) {
      d = deck_without_results(j, j.status ? j.status : 1, j.failure);
    } else if (!r.ran) {
      j.failure = j.deck + ": the run was lost, " + r.failure + (r.fault ? "; the other decks ran on." : ".");
      d = deck_without_results(j, r.fault ? 3 : 1, j.failure);
    } else {
      d = Json::parse(r.result, nullptr, false);
      r.result = std::string();
      try {
        if (!d.is_object()) throw std::runtime_error("they are not the JSON of a deck");
        answers = answers_of(d);
      } catch (const std::exception& e) {
        j.failure = j.deck + ": the run's results could not be read back (" + e.what() + ").";
        d = deck_without_results(j, 3, j.failure);
        answers.clear();
      }
    }
    for (const auto& p : d["problems"])
      if (p.contains("notes"))
        for (const auto& n : p["notes"]) say(j.deck + ": " + n.get<std::string>() + ".");
    const int st = d["exit_status"].get<int>();
    if (!j.failure.empty()) {
      say(j.failure);
    } else if (st != 0) {
      const std::string m = d["message"].is_string() ? d["message"].get<std::string>() : std::string();
      say(j.deck + ": " + (m.empty() ? "the run failed; see " + (j.dir / "QIRUT.LST").string() + "." : m));
    }
    worst = st == 3 || worst == 3 ? 3 : std::max(worst, std::min(st, 1));
    outputs.add(d, answers);
    // a deck run alone ends its screen with the answer, as the results state it, and where its report is
    if (screen_to_stdout) std::fputs(answer_lines(d, answers).c_str(), stdout);
    j.imported.reset();
  };
  const int sig = pool.run(runnable, o.jobs, work);
  line.erase();
  if (sig) {
    outputs.abandon();
    end_by(sig);
  }
  const int files = outputs.finish();
  return worst == 3 ? 3 : std::max(worst, files);
}

}  // namespace qir::cli
