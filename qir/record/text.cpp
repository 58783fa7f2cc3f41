// Card bytes made valid UTF-8 for the results.
#include "qir/record/text.h"

namespace qir::record {
namespace {

// Length of the well-formed UTF-8 sequence at `s[i]`, 0 when there is none (overlong forms, surrogates
// and code points beyond U+10FFFF are not well-formed); `cut` set when the bytes end inside a sequence
// that is well-formed so far.
std::size_t sequence_at(std::string_view s, std::size_t i, bool& cut) {
  cut = false;
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c == 0xE0) { n = 3; lo = 0xA0; }
  else if (c >= 0xE1 && c <= 0xEC) n = 3;
  else if (c == 0xED) { n = 3; hi = 0x9F; }
  else if (c >= 0xEE && c <= 0xEF) n = 3;
  else if (c == 0xF0) { n = 4; lo = 0x90; }
  else if (c >= 0xF1 && c <= 0xF3) n = 4;
  else if (c == 0xF4) { n = 4; hi = 0x8F; }
  else return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if (i + k >= s.size()) {
      cut = true;
      return 0;
    }
    const unsigned char x = b(i + k);
    const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (x < l || x > h) return 0;
  }
  return n;
}

}  // namespace

std::string card_text(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
      ++i;
      continue;
    }
    bool cut = false;
    const std::size_t n = sequence_at(s, i, cut);
    if (cut) break;  // a character the card's end cut off
    if (n > 0) {
      // a C1 control written as UTF-8 (U+0080..U+009F) is a control like any other
      const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0;
      if (c1) out += ' ';
      else out.append(s.substr(i, n));
      i += n;
      continue;
    }
    // Latin-1: U+0080..U+00FF in two bytes (the C1 controls made blanks)
    if (c < 0xA0) {
      out += ' ';
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
    ++i;
  }
  return out;
}

}  // namespace qir::record
