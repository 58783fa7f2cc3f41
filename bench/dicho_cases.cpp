// dicho_cases: runs the dichotomy engine on bench cases (JSON with lines, wavelength and true cell)
// and reports per case whether the true lattice came first, the time, and the totals.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engines/dicho/dicho.h"
#include "engines/dicho/lattice_check.h"

namespace {

using qir::dicho::Cell;
using qir::dicho::Line;

constexpr double kDeg = M_PI / 180;

// The true cell gets its six lengths and angles and its centring from the file, while its volume,
// system and score keep their defaults. The code therefore takes the volume from
// primitive_volume() and the system from system_of(bravais), not from the fields of truth.
struct Case {
  std::string name, bravais;
  std::vector<Line> lines;
  Cell truth;
  double wavelength = 0;
};

// Ends the program with status 2, so one bad file stops the whole run before the totals. Callers
// rely on it not returning and have no code for going on after it.
[[noreturn]] void fail(const std::string& msg) {
  std::fprintf(stderr, "dicho_cases: %s\n", msg.c_str());
  std::exit(2);
}

// Lines as d with their error from the case's two-theta error: sigma_d = d cot(theta) sigma_theta.
Case read_case(const std::filesystem::path& path) {
  std::ifstream in(path);
  nlohmann::json j;
  try {
    in >> j;
  } catch (const std::exception& e) {
    fail(path.string() + " is not JSON (" + e.what() + "); give bench case files.");
  }
  Case c;
  // at() throws on a missing key and get() on a wrong type, and both end in the handler below.
  // sigma_2theta and intensities may be left out, as value() gives them a default.
  try {
    c.name = j.at("name").get<std::string>();
    c.bravais = j.at("bravais").get<std::string>();
    c.wavelength = j.at("wavelength").get<double>();
    const std::string kind = j.at("input_kind").get<std::string>();
    // Converted to radians, because the error formula for d is a derivative of the sine and holds
    // in radians.
    const double s2t = j.value("sigma_2theta", 0.01) * kDeg;
    const auto values = j.at("lines").get<std::vector<double>>();
    const auto intens = j.value("intensities", std::vector<double>(values.size(), 100.0));
    for (std::size_t i = 0; i < values.size(); ++i) {
      const double v = values[i];
      double d = 0;
      // Bragg's law with theta half of the value given: at wavelength 1.5406, 30 degrees two-theta
      // gives 1.5406 / (2 sin 15) = 2.976 Angstrom.
      if (kind == "2theta") d = c.wavelength / (2 * std::sin(v * kDeg / 2));
      else if (kind == "q") d = 100 / std::sqrt(v);  // Q = 10^4 / d^2
      else if (kind == "d") d = v;
      else fail(path.string() + ": input_kind '" + kind + "' is not 2theta, q or d.");
      // A d shorter than half the wavelength would give a sine above 1 and asin would return NaN;
      // the limit puts such a line at theta = 90 degrees.
      const double st = std::min(1.0, c.wavelength / (2 * d));
      const double theta = std::asin(st);
      // The halving turns the error on two-theta into one on theta. For d = 2.976 at theta 15
      // degrees and 0.01 degrees on two-theta, sigma_d is 2.976 * 0.0000873 / 0.268 = 0.00097
      // Angstrom. Lines past the end of a short intensity list get 100.
      c.lines.push_back({d, d * s2t / 2 / std::tan(theta), i < intens.size() ? intens[i] : 100.0});
    }
    const auto t = j.at("true_cell").get<std::vector<double>>();
    if (t.size() != 6) fail(path.string() + ": true_cell needs six numbers.");
    c.truth.a = t[0];
    c.truth.b = t[1];
    c.truth.c = t[2];
    c.truth.alpha = t[3];
    c.truth.beta = t[4];
    c.truth.gamma = t[5];
    // The second letter of a two-letter symbol is the centring, so mC gives C; a symbol of another
    // length counts as primitive.
    c.truth.centring = c.bravais.size() == 2 ? c.bravais[1] : 'P';
  } catch (const nlohmann::json::exception& e) {
    fail(path.string() + ": " + e.what() + "; give bench case files.");
  }
  return c;
}

// The crystal system a Bravais symbol names, as the engine spells it.
std::string system_of(const std::string& bravais) {
  // The test for an empty symbol sends it to the default, triclinic, like an unknown first letter.
  // hP and hR share their first letter, so that case compares the whole symbol. The words must
  // match Cell::system exactly, since main compares them as strings.
  switch (bravais.empty() ? '?' : bravais[0]) {
    case 'c': return "cubic";
    case 't': return "tetragonal";
    case 'h': return bravais == "hR" ? "rhombohedral" : "hexagonal";
    case 'o': return "orthorhombic";
    case 'm': return "monoclinic";
    default: return "triclinic";
  }
}

void usage() {
  std::fprintf(stderr,
               "usage: dicho_cases [--budget S] [--zero DEG] [--spurious N] [--no-triclinic] [--peaks N]\n"
               "                   [--sigma-factor F] [--worker PATH] CASE.json|DIR ...\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  qir::dicho::Settings s;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the value after an option and moves i past it, so that the loop does not read the
    // value as a case file. An option at the end of the line has no value and goes to usage(),
    // which exits.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (a == "--budget") s.budget_seconds = std::atof(next().c_str());
    else if (a == "--zero") s.max_zero_shift_2theta_deg = std::atof(next().c_str());
    else if (a == "--spurious") { s.n_spurious = std::atoi(next().c_str()); s.allow_spurious = s.n_spurious > 0; }
    else if (a == "--no-triclinic") s.triclinic_step = false;
    else if (a == "--peaks") s.n_peaks = std::atoi(next().c_str());
    else if (a == "--sigma-factor") s.sigma_factor = std::atof(next().c_str());
    else if (a == "--worker") s.worker = next();
    else if (a.starts_with("--")) usage();
    else if (std::filesystem::is_directory(a)) {
      // Takes the .json entries of the folder itself, without going into subfolders; a file named
      // on the command line is taken whatever its extension.
      for (const auto& e : std::filesystem::directory_iterator(a))
        if (e.path().extension() == ".json") files.push_back(e.path());
    } else files.emplace_back(a);
  }
  if (files.empty()) usage();
  // Folders are listed in no fixed order; sorting makes the tables of two runs comparable row by
  // row.
  std::sort(files.begin(), files.end());

  std::printf("budget %g s, zero window %g deg, spurious pass %s (%d), triclinic step %s, %d peaks, sigma x%g\n",
              s.budget_seconds, s.max_zero_shift_2theta_deg, s.allow_spurious ? "on" : "off", s.n_spurious,
              s.triclinic_step ? "on" : "off", s.n_peaks, s.sigma_factor);
  std::printf("%-20s %-3s %5s %8s %-4s %-5s %-3s %4s  %s\n", "case", "lat", "lines", "time_s", "cut", "first", "sys",
              "rank", "first cell (system centring a b c alpha beta gamma V score)");
  int first = 0, listed = 0, cuts = 0, system_right = 0;
  std::vector<double> times;
  for (const auto& f : files) {
    const Case c = read_case(f);
    // A fresh copy for each case, so that its wavelength does not reach the next one. The clock
    // covers the search alone, not the reading of the file.
    qir::dicho::Settings cs = s;
    cs.wavelength = c.wavelength;
    const auto t0 = std::chrono::steady_clock::now();
    const qir::dicho::Result r = qir::dicho::search(c.lines, cs);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Stored before the error test, so a refused case still counts in the total, median and
    // largest time, as it does in the number of cases.
    times.push_back(secs);
    if (!r.error.empty()) {
      std::printf("%-20s %s\n", c.name.c_str(), r.error.c_str());
      continue;
    }
    // Counted from 1, with 0 for a true lattice that is not in the list; the loop ends at the
    // first match. The match allows 1 % on reduced lengths and about 1 degree on angles, so
    // another setting of the same lattice counts too.
    int rank = 0;
    for (std::size_t k = 0; k < r.cells.size() && rank == 0; ++k)
      if (qir::dicho::same_lattice(r.cells[k], c.truth, 0.01, 1.0)) rank = static_cast<int>(k) + 1;
    first += rank == 1;
    listed += rank > 0;
    cuts += r.budget_cut;
    std::string cell = "- (" + r.note + ")";
    // Testing rank first keeps front() off an empty list. The right lattice may come first under
    // another system name, for instance a cubic one reported as tetragonal: that counts in first
    // but not here.
    const bool sys = rank == 1 && r.cells.front().system == system_of(c.bravais);
    system_right += sys;
    if (!r.cells.empty()) {
      char buf[200];
      const Cell& b = r.cells.front();
      // Primitive volumes make the ratio independent of the centrings chosen: 2.00 means a lattice
      // with twice the true volume, not a centred description of the same one.
      std::snprintf(buf, sizeof buf, "%s %c %.4f %.4f %.4f %.2f %.2f %.2f %.1f %.1f (V/Vtrue %.2f)", b.system.c_str(),
                    b.centring, b.a, b.b, b.c, b.alpha, b.beta, b.gamma, b.volume, b.score,
                    qir::dicho::primitive_volume(b) / qir::dicho::primitive_volume(c.truth));
      cell = buf;
    }
    std::printf("%-20s %-3s %5zu %8.3f %-4s %-5s %-3s %4d  %s\n", c.name.c_str(), c.bravais.c_str(), c.lines.size(),
                secs, r.budget_cut ? "cut" : "-", rank == 1 ? "yes" : "no", sys ? "yes" : "no", rank, cell.c_str());
    // Shows each row as soon as its case is done, also when the output goes to a pipe or file.
    std::fflush(stdout);
  }
  // Each file that gets this far has left one time and there is at least one file, so the median
  // and the last element exist. With an even number the median is the upper of the middle two: the
  // third of four.
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  double total = 0;
  for (double t : times) total += t;
  std::printf("total: %d cases, true lattice first %d (with its crystal system %d), listed %d, budget cut %d, "
              "time %.2f s (median %.3f s, largest %.2f s)\n",
              static_cast<int>(files.size()), first, system_right, listed, cuts, total, sorted[sorted.size() / 2],
              sorted.back());
  return 0;
}
