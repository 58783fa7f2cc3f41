// The library's entry: runs of the classic search in memory, each in a thread of its own (a fresh
// workspace and unit table), then the robust search.
#include "qir/api/qir.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "layout/units.h"
#include "qir/core/observer.h"
#include "qir/cryst/bragg.h"
#include "qir/record/text.h"
#include "qir/run/run.h"

namespace qir {
namespace {

// No deck or pattern comes near this (the command line's bound on a deck); a longer file is refused
// rather than read into memory.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{64} << 20;

// `body` as a run of its own in a new thread, its screen captured and its problems recorded.
template <class Body>
int in_own_thread(std::string& screen, std::vector<record::ProblemRec>& problems, std::string& failure, Body body) {
  // The body writes through references into the caller's variables. The join below keeps them
  // alive until the thread ends and makes its writes visible before they are read.
  int status = 0;
  std::thread t([&] {
    layout::capture_screen(&screen);
    record::Recorder rec;
    core::set_observer(&rec);
    status = layout::run(body);
    failure = layout::failure_note();
    // The observer points at the local recorder, so it is taken off before the recorder goes out
    // of scope.
    core::set_observer(nullptr);
    layout::reset_units();
    problems = rec.finish();
  });
  t.join();
  return status;
}

// The sentence a failed run ends with: the last line of its screen.
std::string last_words(const std::string& screen) {
  std::string s = screen;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  const auto nl = s.find_last_of('\n');
  std::string m = s.substr(nl == std::string::npos ? 0 : nl + 1);
  // For a line of blanks only, find_first_not_of gives npos, the largest size_t. The min turns
  // that into the line's length, and the sentence comes out empty.
  m.erase(0, std::min(m.size(), m.find_first_not_of(" \r\f")));
  return m;
}

// A pattern's positions as the two-theta angles of a deck's lines, ascending.
std::vector<float> two_thetas(const Pattern& p) {
  // Written as a negated comparison so that NaN is refused too; infinity needs the second test.
  if (!(p.wavelength > 0) || !std::isfinite(p.wavelength))
    throw Error("the wavelength " + std::to_string(p.wavelength) + " is no wavelength; give it in Angstrom");
  std::vector<double> tt;
  for (std::size_t i = 0; i < p.positions.size(); ++i) {
    const double x = p.positions[i];
    if (!std::isfinite(x) || !(x > 0))
      throw Error("position " + std::to_string(i + 1) + " (" + std::to_string(x) + ") is not a positive number");
    const double t = p.kind == Positions::TwoTheta ? x
                     : p.kind == Positions::D      ? cryst::two_theta_of_d(x, p.wavelength)
                                                   : cryst::two_theta_of_q(x, p.wavelength);
    // By Bragg's law a d below half the wavelength has no angle: d = 0.7 at 1.5406 would need a
    // sine of 1.10. The limit also refuses a given two-theta of 180 or more.
    if (!std::isfinite(t) || !(t < 180.0))
      throw Error("position " + std::to_string(i + 1) + " (" + std::to_string(x) +
                  ") is beyond the reach of the wavelength " + std::to_string(p.wavelength) +
                  " A; give the wavelength it was measured with");
    tt.push_back(t);
  }
  if (tt.empty()) throw Error("the pattern has no positions; give at least 20 lines");
  std::sort(tt.begin(), tt.end());
  // The iterator pair builds the float vector, so angles are computed and sorted in double and
  // narrowed only here.
  return {tt.begin(), tt.end()};
}

}  // namespace

Indexed indexed(record::ProblemRec classic) {
  Indexed p{std::move(classic), std::nullopt, std::nullopt, {}, {}};
  // Null search arguments give the classic answer. A copy stays in classic_answer because
  // search_robustly overwrites answer.
  p.answer = answer::make_answer(p.classic, nullptr, nullptr);
  p.classic_answer = p.answer;
  return p;
}

void search_robustly(Indexed& problem, const robust::Settings& settings) {
  auto from = robust::problem_of(problem.classic);
  // The problem stays as it was, with robust empty and the classic answer in place; callers test
  // robust before they write a page.
  if (!from.searchable) return;
  // The search reads from.problem, so it must come before the move on the next line.
  problem.robust = robust::search(from.problem, settings);
  problem.problem = std::move(from.problem);
  problem.answer = answer::make_answer(problem.classic, &*problem.problem, &*problem.robust);
}

DeckRun index_deck(const std::string& deck, const Options& options, const std::string& name) {
  DeckRun run;
  std::vector<record::ProblemRec> recs;
  std::string failure;
  run.status = in_own_thread(run.screen, recs, failure, [&] {
    run::run_deck(run::DeckText{deck, name, &run.report, &run.listing});
  });
  // the sentence may quote a card: as valid text
  if (run.status != 0) run.message = record::card_text(failure.empty() ? last_words(run.screen) : failure);
  // Problems recorded before a failure are still answered and returned beside the nonzero status.
  for (auto& r : recs) {
    Indexed p = indexed(std::move(r));
    if (options.robust) {
      search_robustly(p, options.settings);
      // run_deck has finished by now, so the robust pages are appended behind the whole classic
      // report, in the order of the problems.
      if (p.robust) run.report += robust::report_page(p.classic.title, *p.robust);
    }
    run.problems.push_back(std::move(p));
  }
  return run;
}

Indexed index_pattern(const Pattern& pattern, const Options& options, std::string* report) {
  run::ProblemCards cards;
  cards.title = pattern.title.substr(0, 80);
  cards.card1.MAN = 9;  // no manual pages
  cards.card1.WAVEL = static_cast<float>(pattern.wavelength);
  // Throws on a bad wavelength or position before any thread is started.
  cards.lines.values = two_thetas(pattern);
  std::string screen, text;
  std::vector<record::ProblemRec> recs;
  std::string failure;
  const int status = in_own_thread(screen, recs, failure, [&] { run::index_problem(cards, report ? &text : nullptr); });
  // Unlike index_deck, which returns a status, a failed run throws here.
  if (status != 0)
    throw Error("the pattern \"" + pattern.title + "\" could not be indexed: " +
                record::card_text(failure.empty() ? last_words(screen) : failure));
  if (recs.empty()) throw Error("the pattern \"" + pattern.title + "\" gave no problem to index");
  Indexed p = indexed(std::move(recs.front()));
  if (options.robust) search_robustly(p, options.settings);
  // The caller's string is assigned only at the end, so it keeps its old content when anything
  // above throws.
  if (report) {
    if (p.robust) text += robust::report_page(p.classic.title, *p.robust);
    *report = std::move(text);
  }
  return p;
}

Pattern read_pattern(const std::string& path, const import::Options& options) {
  const import::Imported im = import::import_file(path, options);
  Pattern p;
  p.title = im.title;
  if (im.wavelength > 0) {
    p.wavelength = im.wavelength;
    for (const auto& k : im.peaks) p.positions.push_back(k.two_theta);
  } else {
    // Without a wavelength the d values are kept, and the pattern's default of 1.5406 stays unless
    // the caller sets another. two_thetas then converts with it: d = 3.0 becomes about 29.76
    // degrees.
    p.kind = Positions::D;
    for (const auto& k : im.peaks) p.positions.push_back(k.d);
  }
  return p;
}

FileRun index_file(const std::string& path, const import::Options& import_options, const Options& options,
                   bool force_import) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw Error(path + ": no such file; give the path of a deck, peak list or profile.");
  if (!std::filesystem::is_regular_file(path, ec))
    throw Error(path + ": not a file (a folder or a device); give the path of a deck, peak list or profile.");
  // On failure file_size returns the largest uintmax_t, which would pass for an oversized file. ec
  // is therefore tested after the call, and the operands must keep this order.
  if (std::filesystem::file_size(path, ec) > kMaxFileBytes && !ec)
    throw Error(path + ": the file is over " + std::to_string(kMaxFileBytes >> 20) +
                " MiB, which no deck or pattern is; give a deck, peak list or profile.");
  std::ifstream f(path, std::ios::binary);
  std::ostringstream bytes;
  // An empty file sets the fail bit on bytes, not on f, so it goes on as empty text.
  if (f) bytes << f.rdbuf();
  if (!f || (!f.good() && !f.eof()))
    throw Error(path + ": the file cannot be read (" + std::strerror(errno) + "); check its permissions.");
  FileRun out;
  std::string text = bytes.str();
  // The content is examined only when neither force_import nor an explicit input kind has already
  // decided for the import.
  if (force_import || import_options.input != import::Input::Auto || import::to_import(path, text)) {
    out.imported = import::import_text(path, text, import_options);
    // From here an imported file runs like any deck, while out.imported keeps the peaks and
    // profile it came from.
    text = out.imported->deck;
  }
  out.run = index_deck(text, options, path);
  return out;
}

}  // namespace qir
