// Fuzz target of the progress line's text: a deck's name and a title of any bytes, any terminal width.
// The line must never reach the terminal's last column (counted as the line counts: two for a wide
// character), split a character, or carry a byte a terminal would obey (C0, DEL, C1).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "qir/cli/progress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4000) return -1;
  const std::uint8_t* p = data;
  std::size_t n = size;
  const int width = static_cast<int>(fuzz_support::take(p, n, 0, 300));
  const int problem = static_cast<int>(fuzz_support::take(p, n, 0, 1000));
  const int doing = static_cast<int>(fuzz_support::take(p, n, 0, 4.99));
  const std::string rest(reinterpret_cast<const char*>(p), n);
  const std::size_t cut = rest.find('\n');
  qir::cli::InHand h;
  h.deck = rest.substr(0, cut);
  h.title = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
  h.problem = problem;
  h.doing = static_cast<qir::cli::Doing>(doing);
  h.seconds = problem / 7.0;
  qir::cli::ProgressState s;
  s.done = static_cast<std::size_t>(problem / 3);
  s.total = static_cast<std::size_t>(problem);
  s.seconds = problem / 3.0;
  s.in_hand = static_cast<std::size_t>(doing);
  s.slowest = &h;
  const std::string line = qir::cli::progress_text(s, width);
  int columns = 0;
  for (std::size_t i = 0; i < line.size();) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xc2) || c > 0xf4) std::abort();
    const std::size_t len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    if (i + len > line.size()) std::abort();
    char32_t cp = len == 1 ? c : c & (0x7f >> len);
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(line[i + k]);
      if ((b & 0xc0) != 0x80) std::abort();
      cp = (cp << 6) | (b & 0x3f);
    }
    if (cp >= 0x80 && cp <= 0x9f) std::abort();
    columns += cp >= 0x1100 ? 2 : 1;
    i += len;
  }
  if (columns > (width > 0 ? width - 1 : 0)) std::abort();
  return 0;
}
