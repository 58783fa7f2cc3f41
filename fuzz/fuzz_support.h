// Helpers the fuzz targets share: numbers drawn from the input, and the test for NaN or Inf in a text.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzz_support {

// The next two bytes of the input as a number in [lo, hi]; lo when the input is used up.
inline double take(const std::uint8_t*& p, std::size_t& n, double lo, double hi) {
  std::uint16_t v = 0;
  if (n >= 2) {
    std::memcpy(&v, p, 2);
    p += 2;
    n -= 2;
  }
  return lo + (hi - lo) * v / 65535.0;
}

// A number printed as NaN or Inf is a fault; the words stand alone between blanks, signs or brackets.
inline bool has_special(const std::string& text) {
  for (const char* w : {"NaN", "Inf", "nan", "inf"}) {
    for (std::size_t p = text.find(w); p != std::string::npos; p = text.find(w, p + 1)) {
      const char before = p ? text[p - 1] : ' ';
      const std::size_t e = p + std::string(w).size();
      const char after = e < text.size() ? text[e] : ' ';
      const bool lone_before =
          before == ' ' || before == '-' || before == '+' || before == '=' || before == '(' || before == ',';
      if (lone_before && !std::isalpha(static_cast<unsigned char>(after))) return true;
    }
  }
  return false;
}

// Whether a text holds NaN or Inf anywhere, even inside other bytes: an output that quotes it, its
// control bytes blanked, may show it standing alone.
inline bool holds_word(const std::string& text) {
  for (const char* w : {"NaN", "Inf", "nan", "inf"})
    if (text.find(w) != std::string::npos) return true;
  return false;
}

}  // namespace fuzz_support
