// Fuzz target: the import's readers (tables, GSAS, xylib's formats, RAW version 4, pdCIF), peak search
// and deck writer on arbitrary files. The first byte picks the options, the second the file name's
// extension and what is done to the text (a byte-order mark, UTF-16, decimal commas); the rest is the file.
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
  if (size < 2) return 0;
  const unsigned pick = data[0], form = data[1];
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  static const char* const names[] = {"in.xy", "in.csv", "in.gsa", "in.txt", "in.raw", "in.xrdml", "in.cif", "in.peaks"};
  if (form & 0x20)
    for (auto& c : text)
      if (c == '.') c = ',';
  if (form & 0x08) text = "\xEF\xBB\xBF" + text;
  if (form & 0x10) {
    std::string wide = "\xFF\xFE";
    for (char c : text) {
      wide += c;
      wide += '\0';
    }
    text = wide;
  }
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
    qir::import::to_import(names[form & 7], text);
    const auto r = qir::import::import_text(names[form & 7], text, opt);
    for (const auto& n : r.notes)
      if (n.empty() || n.find('\n') != std::string::npos) std::abort();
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
