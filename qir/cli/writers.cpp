// The run's outputs streamed deck by deck into temporaries, completed together at the end.
#include "qir/cli/writers.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "qir/cli/plots.h"

namespace qir::cli {
namespace {

void tell(const std::string& s) { std::fprintf(stderr, "qir: %s\n", s.c_str()); }

}  // namespace

RunOutputs::RunOutputs(OutputNames names) : names_(std::move(names)) {}

RunOutputs::File* RunOutputs::file(const char* option) {
  for (auto& f : files_)
    if (f->option == std::string_view(option)) return f.get();
  return nullptr;
}

bool RunOutputs::say_failure(const File& f) {
  if (is_stdout(f.name))
    tell("standard output could not be written for " + std::string(f.option) + " (" + f.out.why() + ").");
  else
    tell(f.name + ": " + f.option + " could not be written (" + f.out.why() +
         "); give a file in a folder you can write to.");
  return false;
}

bool RunOutputs::open() {
  const std::pair<const char*, std::string> asked[] = {
      {"--json", names_.json}, {"--cif", names_.cif},          {"--csv", names_.csv},
      {"--html", names_.html}, {"--summary", names_.summary ? "-" : ""},
  };
  bool ok = true;
  for (const auto& [option, name] : asked) {
    if (name.empty()) continue;
    auto f = std::make_unique<File>();
    f->option = option;
    f->name = name;
    // open the whole run: of no name until complete, so that a run killed outright leaves nothing
    if (!f->out.open(name, /*unnamed=*/true)) {
      ok = say_failure(*f);
      continue;
    }
    files_.push_back(std::move(f));
  }
  if (!names_.svg.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(names_.svg, ec);
    if (ec || !std::filesystem::is_directory(names_.svg)) {
      tell(names_.svg + ": --svg could not be made a folder (" + (ec ? ec.message() : "it is a file") +
           "); give a folder you can write to.");
      ok = false;
    }
  }
  if (!ok) {
    abandon();
    return false;
  }
  if (File* f = file("--json")) f->out.write(json_head());
  if (File* f = file("--cif")) f->out.write(cif_head());
  if (File* f = file("--csv")) f->out.write(csv_header());
  if (File* f = file("--summary")) f->out.write(summary_header());
  return true;
}

std::string RunOutputs::unique_stem(const std::string& stem) {
  const auto key = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::string name = stem;
  for (int n = 2; stems_.count(key(name)); ++n) name = stem + "-" + std::to_string(n);
  stems_.insert(key(name));
  return name;
}

void RunOutputs::add(const Json& deck, const std::vector<Answer>& answers) {
  const Deck d{&deck, answers};
  // the same deck name twice in a run (x/a.dat and y/a.dat, or "a b" and "a_b") gets blocks and plots of its own
  const std::string stem = names_.cif.empty() && names_.svg.empty() ? std::string() : unique_stem(deck_stem(deck));
  if (File* f = file("--json")) f->out.write(json_deck(deck, !any_deck_));
  any_deck_ = true;
  if (File* f = file("--cif")) f->out.write(cif_blocks(d, stem));
  if (File* f = file("--csv")) f->out.write(csv_rows(d));
  // the page's overview comes first: its sections are kept, as text, until the end
  if (file("--html")) page_.add(d);
  if (!names_.svg.empty())
    for (const auto& a : answers) {
      const std::string svg = problem_svg(deck, a);
      if (svg.empty()) continue;
      const std::string name = (std::filesystem::path(names_.svg) / svg_name(stem, a)).string();
      std::string why;
      if (!write_atomically(name, svg, why, /*sync_folder=*/false)) {
        tell(name + ": --svg could not be written (" + why + "); give a folder you can write to.");
        status_ = 1;
      }
    }
  if (File* f = file("--summary")) f->out.write(summary_rows(d));
}

int RunOutputs::finish() {
  // the plots' renames made lasting once for all
  if (!names_.svg.empty()) sync_folder(names_.svg);
  if (File* f = file("--json")) f->out.write(json_tail(any_deck_));
  if (File* f = file("--html")) f->out.write(page_.text());
  for (auto& f : files_)
    if (!f->out.commit()) {
      say_failure(*f);
      status_ = 1;
    }
  files_.clear();
  return status_;
}

void RunOutputs::abandon() {
  for (auto& f : files_) f->out.abandon();
  files_.clear();
}

}  // namespace qir::cli
