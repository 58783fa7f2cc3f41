// Fuzz target: the import's readers, peak search and deck writer on arbitrary files.
// The first byte picks the options and the file name's extension; the rest is the file.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "import/import.h"

namespace {

void check(double x) {
  if (!std::isfinite(x)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned pick = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  static const char* const names[] = {"in.xy", "in.csv", "in.gsa", "in.txt"};
  qir::import::Options opt;
  switch ((pick >> 2) & 3) {
    case 0: opt.anode = "Cu"; break;
    case 1: opt.wavelength = 0.7093; break;
    case 2: opt.anode = "Mo"; break;
    default: break;  // none: lists of d, or a refusal
  }
  opt.kind = static_cast<qir::import::Kind>(((pick >> 4) & 3) % 3);
  opt.input = static_cast<qir::import::Input>(((pick >> 6) & 3) % 3);
  try {
    const auto r = qir::import::import_text(names[pick & 3], text, opt);
    if (r.peaks.size() < 20 || r.peaks.size() > 40) std::abort();
    for (const auto& p : r.peaks) {
      check(p.two_theta);
      check(p.d);
      check(p.intensity);
      if (!(p.d > 0)) std::abort();
    }
    if (r.deck.size() < 4 || r.deck.compare(r.deck.size() - 4, 4, "END\n") != 0) std::abort();
    if (r.deck.find("nan") != std::string::npos || r.deck.find("inf") != std::string::npos) std::abort();
    if (r.deck.find('*') != std::string::npos) std::abort();  // a value too wide for its field
  } catch (const qir::import::Error& e) {
    const std::string m = e.what();
    if (m.empty() || m.find('\n') != std::string::npos) std::abort();
  }
  return 0;
}
