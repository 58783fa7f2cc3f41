// The text of an imported file: its encoding, its lines, its numbers and how its cells are written.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "import/detail.h"

namespace qir::import::detail {
namespace {

// Bytes of the UTF-8 sequence starting at s[i], 0 when it is no valid sequence.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes, and 0xE2 >> 4 is
  // 14, so three. A continuation byte (0x80 to 0xBF) matches no case and yields 0.
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 0;
  // overlong forms and what lies beyond U+10FFFF are no characters
  if (n == 2 && c < 0xC2) return 0;
  // After 0xE0 a second byte below 0xA0 would spell a code under 0x800, which fits in two bytes;
  // after 0xF0 the same holds below 0x90.
  if (n == 3 && c == 0xE0 && static_cast<unsigned char>(s[i + 1]) < 0xA0) return 0;
  if (n == 4 && (c > 0xF4 || (c == 0xF0 && static_cast<unsigned char>(s[i + 1]) < 0x90))) return 0;
  return n;
}

// The lead byte takes the high bits and each further byte six more: U+00E9 becomes C3 A9. The
// caller has already replaced lone surrogates, so none is encoded here.
void put_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Reads two bytes per unit, the high one first when `big` is set; an odd byte left at the end is
// dropped. The byte-order mark must already be cut off.
std::string from_utf16(std::string_view b, bool big) {
  std::string out;
  out.reserve(b.size() / 2);
  auto unit = [&](std::size_t i) {
    const auto hi = static_cast<unsigned char>(b[big ? i : i + 1]), lo = static_cast<unsigned char>(b[big ? i + 1 : i]);
    return static_cast<unsigned>(hi << 8 | lo);
  };
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
    unsigned cp = unit(i);
    // i + 3 must lie inside the text before unit(i + 2) is read, or a high surrogate at the very
    // end would read past it.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < b.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of two skips the
      // low half, which would otherwise come out as a lone surrogate.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;  // a lone surrogate
    }
    put_utf8(out, cp);
  }
  return out;
}

// A value written with a decimal comma: digits, one comma, digits, perhaps a sign and an exponent.
bool comma_number(std::string_view t) {
  const auto c = t.find(',');
  if (c == std::string_view::npos || c == 0 || c + 1 >= t.size() || t.find(',', c + 1) != std::string_view::npos)
    return false;
  // A digit is needed on both sides, so "12,505" passes while ",5", "5," and "12,-3" do not.
  if (!std::isdigit(static_cast<unsigned char>(t[c - 1])) || !std::isdigit(static_cast<unsigned char>(t[c + 1])))
    return false;
  return number(t, true).has_value();
}

bool data_row(std::string_view line) {
  // Quotes are skipped too, so that a row of quoted numbers counts. Only the first character after
  // them is judged; the rest of the row may be anything.
  const auto at = line.find_first_not_of(" \t\"");
  if (at == std::string_view::npos) return false;
  const char c = line[at];
  return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
}

// Blank-separated tokens, quotes kept.
std::vector<std::string_view> tokens(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t a = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > a) out.push_back(line.substr(a, i - a));
  }
  return out;
}

std::string_view strip(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  // The size check keeps a single quote from being taken as both ends. Blanks inside the quotes
  // stay.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

}  // namespace

// A character takes at least one byte, so a limit of what.size() characters never shortens the
// message; only control and malformed bytes turn into '?'.
void fail(const std::string& what) { throw Error{shown(what, what.size())}; }

// `most` counts characters, not bytes, and the three dots come on top of it.
std::string shown(std::string_view s, std::size_t most, bool ellipsis) {
  std::string out;
  std::size_t chars = 0, i = 0;
  for (; i < s.size() && chars < most; ++chars) {
    const std::size_t n = utf8_length(s, i);
    const auto c = static_cast<unsigned char>(s[i]);
    // A malformed sequence uses up one byte only, so reading picks up again at the next byte and a
    // valid character after it survives. Tabs and line ends become '?' as well.
    if (n == 0 || (n == 1 && (c < 32 || c == 127))) {
      out += '?';
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  if (i < s.size() && ellipsis) out += "...";
  return out;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The directory part goes first, so that the dot in "run.1/data" is not taken for an extension.
// The result is lower case without its dot: "a/b.XY" gives "xy".
std::string extension(const std::string& name) {
  const auto slash = name.find_last_of('/');
  const std::string b = slash == std::string::npos ? name : name.substr(slash + 1);
  const auto at = b.find_last_of('.');
  return at == std::string::npos ? "" : lower(b.substr(at + 1));
}

std::string trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

std::string decoded(const std::string& bytes) {
  const std::string_view b(bytes);
  if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") return bytes.substr(3);
  if (b.size() >= 2 && b.substr(0, 2) == "\xFF\xFE") return from_utf16(b.substr(2), false);
  if (b.size() >= 2 && b.substr(0, 2) == "\xFE\xFF") return from_utf16(b.substr(2), true);
  // Without a mark: text of ASCII in UTF-16 has a zero in every other byte.
  const std::size_t n = std::min<std::size_t>(b.size() & ~std::size_t{1}, 512);
  if (n >= 8) {
    std::size_t even = 0, odd = 0;
    for (std::size_t i = 0; i < n; i += 2) {
      even += b[i] == 0;
      odd += b[i + 1] == 0;
    }
    // Nine tenths of the pairs must have the zero, which leaves room for some characters beyond
    // Latin-1: of 256 pairs, at least 231. The other half must hold none, so binary data with
    // scattered zeros stays as it is.
    if (odd * 10 >= n / 2 * 9 && even == 0) return from_utf16(b, false);
    if (even * 10 >= n / 2 * 9 && odd == 0) return from_utf16(b, true);
  }
  return bytes;
}

// The lines are views into `text`, which must outlive them. Empty lines are kept, but a final line
// end opens no further line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t e = text.find('\n', at);
    if (e == std::string_view::npos) e = text.size();
    std::string_view line = text.substr(at, e - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    at = e + 1;
  }
  return lines;
}

std::optional<double> any_number(std::string_view s, bool comma) {
  // std::from_chars accepts no leading plus sign.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.size() > 64) return std::nullopt;
  char buf[64];
  if (comma) {
    // With a decimal comma a point is refused, so "1.234,5" is no number rather than a wrong one.
    if (s.find('.') != std::string_view::npos) return std::nullopt;
    std::copy(s.begin(), s.end(), buf);
    std::replace(buf, buf + s.size(), ',', '.');
    s = std::string_view(buf, s.size());
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be used up, so "12abc" fails, as does a value out of range. Infinity and
  // NaN do pass here; number() turns them away.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> number(std::string_view s, bool comma) {
  const auto v = any_number(s, comma);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// Counts signs over the data rows, then decides in a fixed order: semicolons, commas as
// separators, decimal commas, tabs. The order matters, since a comma means a separator only if no
// semicolon has claimed that role.
Dialect dialect_of(const std::vector<std::string_view>& lines) {
  Dialect d;
  std::size_t rows = 0, semicolons = 0, tabs = 0, quoted_csv = 0;
  std::size_t comma_values = 0, point_values = 0, multi_comma = 0, other_comma = 0;
  for (const auto line : lines) {
    const std::string_view body = line.substr(0, line.find('#'));
    if (!data_row(body)) continue;
    ++rows;
    semicolons += body.find(';') != std::string_view::npos;
    tabs += body.find('\t') != std::string_view::npos;
    quoted_csv += body.find("\",") != std::string_view::npos;
    for (auto t : tokens(body)) {
      const auto commas = static_cast<std::size_t>(std::count(t.begin(), t.end(), ','));
      if (commas > 1) ++multi_comma;
      if (t.find('.') != std::string_view::npos) ++point_values;
      // "12,505" counts as a comma value; "10," or "12.5,300" cannot be one number, so its comma
      // must separate cells.
      if (commas == 1) (comma_number(strip(t)) ? comma_values : other_comma) += 1;
    }
  }
  if (rows == 0) return d;
  if (semicolons * 2 >= rows) {
    // 12,505;22 is the spreadsheet of a country that writes decimal commas.
    d.separator = ';';
    std::size_t commas = 0, points = 0;
    std::vector<std::string_view> cells;
    for (const auto line : lines) {
      const std::string_view body = line.substr(0, line.find('#'));
      if (!data_row(body)) continue;
      // The separator is already set in `d`, so cells are cut at semicolons before their commas
      // are judged.
      split_cells(body, d, cells);
      for (auto c : cells) {
        commas += comma_number(c);
        points += c.find('.') != std::string_view::npos;
      }
    }
    d.comma_decimal = commas > 0 && points == 0;
    return d;
  }
  // One such sign anywhere is enough. Decimal commas and decimal points side by side also mean
  // that the commas separate.
  if (multi_comma > 0 || quoted_csv > 0 || other_comma > 0 || (comma_values > 0 && point_values > 0)) {
    d.separator = ',';
    if (quoted_csv > 0 && point_values == 0) {
      // "12,505","22": the decimal comma inside the quotes
      std::vector<std::string_view> cells;
      for (const auto line : lines) {
        if (!data_row(line)) continue;
        split_cells(line, d, cells);
        for (auto c : cells)
          if (comma_number(c)) d.comma_decimal = true;
      }
    }
    return d;
  }
  if (comma_values > 0) {
    // every value holding a comma holds one, between digits, and no value has a point: 12,505 22
    d.comma_decimal = true;
  }
  // Every data row needs a tab; otherwise the separator stays at its default. A decimal comma
  // found above is kept.
  if (tabs == rows) d.separator = '\t';
  return d;
}

// The cells are views into `line`, and `out` is cleared first so that callers can reuse one vector
// from row to row.
void split_cells(std::string_view line, const Dialect& d, std::vector<std::string_view>& out) {
  out.clear();
  if (d.separator == 0) {
    bool quote = false;
    std::size_t a = std::string_view::npos;
    // The loop runs one step past the end, where a made-up blank closes the last cell even if a
    // quote is still open.
    for (std::size_t i = 0; i <= line.size(); ++i) {
      const bool end = i == line.size();
      const char c = end ? ' ' : line[i];
      if (c == '"') quote = !quote;
      const bool sep = end || (!quote && (c == ' ' || c == '\t'));
      if (sep && a != std::string_view::npos) {
        out.push_back(strip(line.substr(a, i - a)));
        a = std::string_view::npos;
      } else if (!sep && a == std::string_view::npos) {
        a = i;
      }
    }
    return;
  }
  // A delimited row keeps its empty cells, so that columns stay in place; trailing empty ones go.
  bool quote = false;
  std::size_t a = 0;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    const bool end = i == line.size();
    if (!end && line[i] == '"') quote = !quote;
    // "1;;3" gives three cells with the middle one empty, while "1;2;;" ends up with two.
    if (end || (!quote && line[i] == d.separator)) {
      out.push_back(strip(line.substr(a, i - a)));
      a = i + 1;
    }
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
}

}  // namespace qir::import::detail
