// Check entry of the import: writes the deck and prints the peaks as JSON (for tests and bench/).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "import/import.h"

namespace {

// Prints one JSON member whose value is an array of [two_theta, d, intensity] triples; an empty
// list gives []. The key is printed unescaped, so it must not hold quotes or backslashes.
void print_peaks(const char* key, const std::vector<qir::import::Peak>& peaks) {
  std::printf("\"%s\": [", key);
  for (std::size_t i = 0; i < peaks.size(); ++i)
    std::printf("%s[%.5f, %.6f, %.3f]", i ? ", " : "", peaks[i].two_theta, peaks[i].d, peaks[i].intensity);
  std::printf("]");
}

}  // namespace

int main(int argc, char** argv) {
  qir::import::Options opt;
  std::string file, out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the value after the current option by advancing the loop's own i, so the loop does not
    // read that value again as an option or file name. Exits with status 2 when the arguments run
    // out.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value.\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "-o") out = next();
    else if (a == "--wavelength") opt.wavelength = std::atof(next().c_str());
    else if (a == "--anode") opt.anode = next();
    else if (a == "--threshold") opt.threshold = std::atof(next().c_str());
    else if (a == "--max-peaks") opt.max_peaks = std::atoi(next().c_str());
    else if (a == "--kind") {
      const std::string k = next();
      // Text other than "d" and "q" selects TwoTheta without an error.
      opt.kind = k == "d" ? qir::import::Kind::D : k == "q" ? qir::import::Kind::Q : qir::import::Kind::TwoTheta;
    } else if (a == "--profile") opt.input = qir::import::Input::Profile;
    else if (a == "--peaks") opt.input = qir::import::Input::Peaks;
    else file = a;
  }
  try {
    const auto r = qir::import::import_file(file, opt);
    // Notes go to stderr so that stdout carries only the JSON object.
    for (const auto& n : r.notes) std::fprintf(stderr, "%s\n", n.c_str());
    if (!out.empty()) {
      // Binary mode keeps the deck's line ends exactly as they stand in r.deck.
      std::ofstream f(out, std::ios::binary);
      f << r.deck;
    }
    std::printf("{\"wavelength\": %.6f, ", r.wavelength);
    print_peaks("peaks", r.peaks);
    std::printf(", ");
    print_peaks("kalpha2_dropped", r.kalpha2_dropped);
    std::printf("}\n");
  } catch (const qir::import::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
