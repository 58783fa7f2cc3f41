// The layout-string interpreter: parsing, formatted write, formatted and value-list read.
#include "layout/format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace layout {

void index_fault(long index, long lo, long hi, Where at) {
  throw Fault("index " + std::to_string(index) + " outside " + std::to_string(lo) + ".." + std::to_string(hi) +
              " at " + at.file + ":" + std::to_string(at.line));
}

namespace {

// Repeats multiply when groups nest: 1000(1000(I5)) would unroll to a million nodes from a few
// characters. push() checks this limit at each node, so such a layout fails early instead of
// filling memory.
constexpr std::size_t kMaxNodes = 200000;
// Widths and decimals are kept in 16 bits; far wider than any record.
constexpr int kMaxWidth = 32767;

// Recursive descent over the layout text, appending to the node list and literal text owned by the
// caller. Groups leave no trace in the result: they are flattened, and only the start of the last
// top-level one is reported. The viewed text must outlive the parser.
class Parser {
 public:
  Parser(std::string_view text, std::vector<Node>& nodes, std::string& literals)
      : t_(text), nodes_(nodes), lits_(literals) {}

  // Parses the whole string; returns the first node of the last top-level group.
  std::size_t parse_all(bool& has_data) {
    skip_blanks();
    if (at_end() || t_[i_] != '(') fail("a layout string starts with '('");
    ++i_;
    std::size_t revert = 0;
    parse_list(/*top=*/true, &revert);
    skip_blanks();
    if (!at_end()) fail("text after the closing parenthesis");
    // Relies on the order of Node::Kind: literal, skip and slash come before kInt, and the kinds
    // that consume an item come from kInt on. A new kind must be placed on the proper side of that
    // border.
    for (const auto& n : nodes_) has_data = has_data || n.kind >= Node::kInt;
    return revert;
  }

 private:
  std::string_view t_;
  std::size_t i_ = 0;
  std::vector<Node>& nodes_;
  std::string& lits_;

  bool at_end() const { return i_ >= t_.size(); }
  void skip_blanks() {
    while (!at_end() && (t_[i_] == ' ' || t_[i_] == '\t')) ++i_;
  }
  [[noreturn]] void fail(const std::string& why) const {
    throw Fault("layout string \"" + std::string(t_) + "\", column " + std::to_string(i_ + 1) + ": " + why);
  }
  // Returns -1 when no digit is present, which callers must tell apart from an explicit 0. The
  // limit is tested after each digit, so n cannot overflow an int however long the digit run is.
  int number() {
    int n = 0;
    bool any = false;
    while (!at_end() && t_[i_] >= '0' && t_[i_] <= '9') {
      n = n * 10 + (t_[i_] - '0');
      if (n > 100000) fail("number too large");
      ++i_;
      any = true;
    }
    return any ? n : -1;
  }
  void push(const Node& n) {
    if (nodes_.size() >= kMaxNodes) fail("layout too long when unrolled");
    nodes_.push_back(n);
  }
  void literal(std::string_view s) {
    // The node holds an offset and a length, not a pointer, because the literal text may move in
    // memory as it grows.
    Node n{Node::kLiteral};
    n.lit = static_cast<std::uint32_t>(lits_.size());
    n.len = static_cast<std::uint32_t>(s.size());
    lits_.append(s);
    push(n);
  }

  // Parses up to the matching ')' (consumed).
  void parse_list(bool top, std::size_t* revert) {
    for (;;) {
      skip_blanks();
      if (at_end()) fail("missing ')'");
      const char ch = t_[i_];
      if (ch == ')') {
        ++i_;
        return;
      }
      if (ch == ',') {
        ++i_;
        continue;
      }
      if (ch == '\'') {
        ++i_;
        std::string s;
        for (;;) {
          if (at_end()) fail("unclosed quote");
          if (t_[i_] == '\'') {
            // A doubled quote inside quotes stands for one quote character: 'it''s' gives it's. A
            // single one ends the literal.
            if (i_ + 1 < t_.size() && t_[i_ + 1] == '\'') {
              s += '\'';
              i_ += 2;
              continue;
            }
            ++i_;
            break;
          }
          s += t_[i_++];
        }
        literal(s);
        continue;
      }
      if (ch == '/') {
        ++i_;
        push(Node{Node::kSlash});
        continue;
      }
      // r is -1 when no count was written, and the code below then takes it as 1, except for H,
      // which demands a count. A written 0 is rejected for every descriptor.
      const int r = number();
      skip_blanks();
      if (at_end()) fail("descriptor expected");
      const char c = t_[i_] >= 'a' && t_[i_] <= 'z' ? static_cast<char>(t_[i_] - 'a' + 'A') : t_[i_];
      if (r == 0) fail("a repeat count or width of 0");
      if (c == 'H') {
        if (r < 0) fail("H needs a count");
        ++i_;
        // H text is taken by count, not by content, so commas, quotes and parentheses inside it
        // are plain characters: 3Ha,b is the literal a,b.
        if (i_ + static_cast<std::size_t>(r) > t_.size()) fail("H text runs past the end");
        literal(t_.substr(i_, static_cast<std::size_t>(r)));
        i_ += static_cast<std::size_t>(r);
        continue;
      }
      if (c == 'X') {
        ++i_;
        Node n{Node::kSkip};
        n.len = static_cast<std::uint32_t>(r < 0 ? 1 : r);
        push(n);
        continue;
      }
      // Reached only by a slash with a count in front, such as 3/, which becomes three slash
      // nodes. A bare slash was handled before the count was read.
      if (c == '/') {
        ++i_;
        for (int k = 0; k < (r < 0 ? 1 : r); ++k) push(Node{Node::kSlash});
        continue;
      }
      if (c == '(') {
        ++i_;
        // A repeated group is parsed once and its node range [start, end) is then appended r - 1
        // more times: 2(I3,F5.1) becomes I3, F5.1, I3, F5.1. The end is fixed before copying so
        // that the copies are not copied again. Copied literal nodes share the same stored text.
        const std::size_t start = nodes_.size();
        parse_list(false, nullptr);
        const std::size_t end = nodes_.size();
        for (int k = 1; k < (r < 0 ? 1 : r); ++k)
          for (std::size_t j = start; j < end; ++j) push(nodes_[j]);
        // Each top-level group overwrites the previous start, so the last one wins. The start is
        // that of the first copy, so resuming there runs the group with its full repeat count. In
        // (I5,2(F8.3)) it is node 1, and both F8.3 nodes are run again.
        if (top) *revert = start;
        continue;
      }
      Node n{};
      ++i_;
      if (c == 'I' || c == 'F' || c == 'E') {
        n.kind = c == 'I' ? Node::kInt : c == 'F' ? Node::kFixed : Node::kExp;
        const int w = number();
        if (w <= 0) fail("field width expected");
        if (w > kMaxWidth) fail("field width too large");
        n.w = static_cast<std::int16_t>(w);
        if (c != 'I') {
          if (at_end() || t_[i_] != '.') fail("'.d' expected");
          ++i_;
          const int d = number();
          if (d < 0) fail("decimals expected");
          if (d > kMaxWidth) fail("too many decimals");
          n.d = static_cast<std::int16_t>(d);
        }
      } else if (c == 'A') {
        n.kind = Node::kText;
        const int w = number();
        if (w == 0) fail("a width of 0");
        if (w > kMaxWidth) fail("field width too large");
        n.w = static_cast<std::int16_t>(w);  // -1: the item's own length
      } else {
        // Steps back so that the reported column and character are those of the descriptor itself.
        --i_;
        fail(std::string("unknown descriptor '") + t_[i_] + "'");
      }
      for (int k = 0; k < (r < 0 ? 1 : r); ++k) push(n);
    }
  }
};

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};

void stars(std::string& rec, int w) { rec.append(static_cast<std::size_t>(w), '*'); }

// Right-justifies n characters in a field of w. A value that does not fit is never cut: the whole
// field turns into asterisks, so the record keeps its columns.
void right(std::string& rec, int w, const char* s, int n) {
  if (n > w) return stars(rec, w);
  rec.append(static_cast<std::size_t>(w - n), ' ');
  rec.append(s, static_cast<std::size_t>(n));
}

// Writes the decimal digits without a terminator and returns their count. The do loop runs at
// least once, so 0 gives one digit; the remainders come lowest digit first and are reversed into
// out.
int utoa(std::uint64_t m, char* out) {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m);
  for (int k = 0; k < n; ++k) out[k] = tmp[n - 1 - k];
  return n;
}

void put_int(std::string& rec, int w, int x) {
  char buf[16];
  int n = 0;
  if (x < 0) buf[n++] = '-';
  // Widened to 64 bits before the sign change, because the negative of the smallest int does not
  // fit in an int.
  const std::uint64_t m = x < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(x)) : static_cast<std::uint64_t>(x);
  n += utoa(m, buf + n);
  right(rec, w, buf, n);
}

void put_special(std::string& rec, int w, float x) {
  const char* s = std::isnan(x) ? "NaN" : x < 0 ? "-Inf" : "Inf";
  right(rec, w, s, static_cast<int>(std::strlen(s)));
}

// Digits of |x| rounded at `d` decimals, halves away from zero: the scaled integer's digits.
int scaled_digits(double a, int d, char* out) {
  // The scaled value must fit the 64-bit integer, and stay below 2^53 to be exact.
  if (d <= 12 && a < 1e15 && a * kPow10[d] < 9.0e15) {
    const double p = a * kPow10[d];  // exact: 24 mantissa bits times at most 5^12
    // p is not negative and below 2^53: truncation is its floor, and p - floor(p) is exact
    std::uint64_t m = static_cast<std::uint64_t>(p);
    // Makes a tie go up in magnitude: 0.125 at 2 decimals gives p = 12.5, m = 12, a remainder of
    // 0.5, and so 13. printf would round the same tie to the even digit and give 0.12.
    if (p - static_cast<double>(m) >= 0.5) ++m;
    return utoa(m, out);
  }
  // Far out of the usual range: the exact expansion, rounded by hand.
  char buf[512];
  // One decimal more than wanted is printed. With the point removed, the last digit decides the
  // rounding and is then dropped.
  std::snprintf(buf, sizeof buf, "%.*f", d + 1, a);
  int n = 0;
  for (const char* q = buf; *q; ++q)
    if (*q != '.') out[n++] = *q;
  if (n < 2) {
    out[0] = '0';
    return 1;
  }
  const bool up = out[n - 1] >= '5';
  --n;
  if (up) {
    // Carries through trailing nines. If all digits were nines, they are now zeros and a 1 is put
    // in front: 999 becomes 000 and then 1000, one digit longer.
    int k = n - 1;
    while (k >= 0 && out[k] == '9') out[k--] = '0';
    if (k >= 0) {
      ++out[k];
    } else {
      std::memmove(out + 1, out, static_cast<std::size_t>(n));
      out[0] = '1';
      ++n;
    }
  }
  // Leading zeros go, but one digit stays, so the result has the same form as that of utoa and a
  // zero value is the single digit 0.
  int lead = 0;
  while (lead < n - 1 && out[lead] == '0') ++lead;
  std::memmove(out, out + lead, static_cast<std::size_t>(n - lead));
  return n - lead;
}

// Places the point by counting from the right of the scaled digits. For 0.05 as F6.3 the digits
// are 50, so nd = 2 and nint = 0; the fraction gets one zero before them, and the field is "
// 0.050". A small negative value that rounds to zero keeps its minus sign.
void put_fixed(std::string& rec, int w, int d, float x) {
  if (!std::isfinite(x)) return put_special(rec, w, x);
  if (d > 60) return stars(rec, w);
  const bool neg = x < 0.0f;
  char dig[512];
  int nd = scaled_digits(std::fabs(static_cast<double>(x)), d, dig);
  // With d = 0 the digit must stay, since it is then the integer part and the field reads "0.".
  if (nd == 1 && dig[0] == '0' && d > 0) nd = 0;  // a zero value: only the fraction's zeros follow
  const int nint = nd > d ? nd - d : 0;
  // sign, integer digits, point, decimals
  int need = (neg ? 1 : 0) + nint + 1 + d;
  // The zero before the point is optional and is the first thing given up in a tight field: 0.05
  // as F4.3 is ".050".
  const bool zero_lead = nint == 0 && need < w;
  if (zero_lead) ++need;
  if (need > w) return stars(rec, w);
  rec.append(static_cast<std::size_t>(w - need), ' ');
  // the field after its blanks, put together here and appended at once
  char out[640];
  char* q = out;
  if (neg) *q++ = '-';
  if (zero_lead) *q++ = '0';
  std::memcpy(q, dig, static_cast<std::size_t>(nint));
  q += nint;
  *q++ = '.';
  // Fills the decimals between the point and the first digit, needed when the value has fewer
  // scaled digits than d.
  if (d > nd) {
    std::memset(q, '0', static_cast<std::size_t>(d - nd));
    q += d - nd;
  }
  std::memcpy(q, dig + nint, static_cast<std::size_t>(nd - nint));
  q += nd - nint;
  rec.append(out, static_cast<std::size_t>(q - out));
}

// Writes the form 0.DDDE+XX, with d digits after the point and the first of them nonzero unless
// the value is zero. A zero value gets exponent 0. As in put_fixed, the zero before the point
// appears only when there is room.
void put_exp(std::string& rec, int w, int d, float x) {
  if (!std::isfinite(x)) return put_special(rec, w, x);
  if (d < 1 || d > 40) return stars(rec, w);
  const bool neg = x < 0.0f;
  char m[48];
  int e = 0;
  if (x == 0.0f) {
    std::memset(m, '0', static_cast<std::size_t>(d));
  } else {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%.45e", std::fabs(static_cast<double>(x)));
    // buf: D.DDDD...e+XX; value = 0.DDDD... * 10^(XX + 1)
    char all[50];
    int n = 0;
    const char* q = buf;
    for (; *q && *q != 'e'; ++q)
      if (*q != '.') all[n++] = *q;
    // The exponent is one higher than in the printf text because the point moves to the left of
    // the first digit.
    e = std::atoi(q + 1) + 1;
    std::memcpy(m, all, static_cast<std::size_t>(d));
    if (all[d] >= '5') {
      int k = d - 1;
      while (k >= 0 && m[k] == '9') m[k--] = '0';
      if (k >= 0) {
        ++m[k];
      } else {
        // All d digits were nines and are now zeros, so the value became the next power of ten.
        // For 9.96 with d = 2, 99 is rounded up by the 6 to 10 and the exponent goes from 1 to 2,
        // giving 0.10E+02.
        m[0] = '1';
        ++e;
      }
    }
  }
  char ex[8];
  int nex = 0;
  const int ae = e < 0 ? -e : e;
  if (ae > 999) return stars(rec, w);
  // A three-digit exponent drops the letter E, so the exponent part takes four characters either
  // way: E+05 or +105.
  if (ae > 99) {
    ex[nex++] = e < 0 ? '-' : '+';
  } else {
    ex[nex++] = 'E';
    ex[nex++] = e < 0 ? '-' : '+';
  }
  char ed[4];
  int ned = utoa(static_cast<std::uint64_t>(ae), ed);
  for (int k = ned; k < 2; ++k) ex[nex++] = '0';
  std::memcpy(ex + nex, ed, static_cast<std::size_t>(ned));
  nex += ned;
  int need = (neg ? 1 : 0) + 1 + d + nex;
  const bool zero_lead = need < w;
  if (zero_lead) ++need;
  if (need > w) return stars(rec, w);
  rec.append(static_cast<std::size_t>(w - need), ' ');
  if (neg) rec += '-';
  if (zero_lead) rec += '0';
  rec += '.';
  rec.append(m, static_cast<std::size_t>(d));
  rec.append(ex, static_cast<std::size_t>(nex));
}

// A text shorter than the field is set to the right, a longer one keeps its first w characters:
// ABC gives "  ABC" in A5 and AB in A2. Unlike numbers, texts never turn into asterisks.
void put_text(std::string& rec, int w, const OutItem& it) {
  if (w < 0) return rec.append(it.s, static_cast<std::size_t>(it.len)), void();
  if (w >= it.len) {
    rec.append(static_cast<std::size_t>(w - it.len), ' ');
    rec.append(it.s, static_cast<std::size_t>(it.len));
  } else {
    rec.append(it.s, static_cast<std::size_t>(w));
  }
}

// For a layout and item list that do not belong together, which is an error of the calling code
// and is thrown. Bad input data is reported through a return status instead.
[[noreturn]] void mismatch(const Format& f, const char* what) {
  throw Fault("layout string \"" + f.text() + "\": " + what);
}

bool ignorable(char c) { return c == ' ' || c == '\t'; }

// Integer field: blanks anywhere ignored, an optional sign, digits.
bool parse_int(std::string_view s, int& out) {
  // Starting from 0 without demanding a digit makes a blank field read as 0. Because blanks are
  // skipped everywhere, "1 2" reads as 12. On failure the target is left unchanged.
  std::int64_t v = 0;
  bool neg = false, sign_seen = false, digit_seen = false;
  for (char c : s) {
    if (ignorable(c)) continue;
    if ((c == '+' || c == '-') && !sign_seen && !digit_seen) {
      sign_seen = true;
      neg = c == '-';
      continue;
    }
    if (c < '0' || c > '9') return false;
    digit_seen = true;
    v = v * 10 + (c - '0');
    // Stops before v can overflow, yet lets 2147483648 through, since with a minus sign it is a
    // valid int. The range test after the loop rejects it without one.
    if (v > 2147483648LL) return false;
  }
  if (neg) v = -v;
  if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) return false;
  out = static_cast<int>(v);
  return true;
}

constexpr float kPow10f[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// Real field: sign, digits with an optional point, an optional exponent (E or D);
// without a point the last `d` digits are the fraction.
bool parse_real(std::string_view s, int d, float& out) {
  char mant[64];
  int nm = 0, nsig = 0;       // mantissa digits kept, significant digits seen
  int scale = 0;              // power of ten applied to the kept digits
  bool neg = false, sign_seen = false, digit_seen = false, point = false;
  int frac_digits = 0;
  std::size_t k = 0;
  for (; k < s.size(); ++k) {
    const char c = s[k];
    if (ignorable(c)) continue;
    if ((c == '+' || c == '-') && !sign_seen && !digit_seen && !point) {
      sign_seen = true;
      neg = c == '-';
      continue;
    }
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c >= '0' && c <= '9') {
      digit_seen = true;
      if (point) ++frac_digits;
      // Leading zeros are not stored and do not count as significant, but the line above has
      // already counted those after the point, so 0.05 is kept as digit 5 with two fraction
      // digits.
      if (nsig == 0 && c == '0') continue;
      ++nsig;
      if (nm < 40) {
        mant[nm++] = c;
      } else {
        ++scale;  // digits past the 40th do not change a single-precision value
      }
      continue;
    }
    // Leaves k on the exponent letter; k < s.size() after the loop therefore means that an
    // exponent must follow.
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') break;
    return false;
  }
  int ex = 0;
  if (k < s.size()) {
    if (!digit_seen) return false;
    ++k;
    bool eneg = false, esign = false, edig = false;
    for (; k < s.size(); ++k) {
      const char c = s[k];
      if (ignorable(c)) continue;
      if ((c == '+' || c == '-') && !esign && !edig) {
        esign = true;
        eneg = c == '-';
        continue;
      }
      if (c < '0' || c > '9') return false;
      edig = true;
      // The cap prevents overflow on long exponents; the digits are still checked, and a value
      // this large is far beyond the float range anyway.
      if (ex < 10000) ex = ex * 10 + (c - '0');
    }
    if (!edig) return false;
    if (eneg) ex = -ex;
  }
  // The value is the kept digits times ten to the power scale. 12345 read with d = 2 has no point,
  // so scale is -2 and the value 123.45. For 1.5E3 the digits are 15 and scale is 3 - 1 = 2, so d
  // plays no part.
  scale += ex - (point ? frac_digits : d);
  // No significant digit was seen: the field is zero or blank, and a minus sign is kept as
  // negative zero.
  if (nm == 0) {
    out = neg ? -0.0f : 0.0f;
    return true;
  }
  // Fast exact path: both operands are exact floats, so one rounding as in a full conversion.
  if (nm <= 7 && scale >= -10 && scale <= 10) {
    std::int32_t m = 0;
    for (int j = 0; j < nm; ++j) m = m * 10 + (mant[j] - '0');
    float v = static_cast<float>(m);
    v = scale < 0 ? v / kPow10f[-scale] : v * kPow10f[scale];
    out = neg ? -v : v;
    return true;
  }
  char buf[80];
  // The digits and exponent are joined without a decimal point, so strtof does not depend on the
  // locale's point character.
  std::memcpy(buf, mant, static_cast<std::size_t>(nm));
  std::snprintf(buf + nm, sizeof buf - static_cast<std::size_t>(nm), "e%d", scale);
  const float v = std::strtof(buf, nullptr);
  // A value too large for a float comes back as infinity and counts as a bad field.
  if (!std::isfinite(v)) return false;
  out = neg ? -v : v;
  return true;
}

// Turns a zero-based column and a width into one-based inclusive columns: col 4 with width 3 gives
// 5 to 7. The field text is copied because it may view a record or pad buffer that is reused
// later. A null err means that the caller wants only the status.
void fill_error(InputError* err, std::size_t col, int w, std::string_view field, const char* why) {
  if (!err) return;
  err->first_col = static_cast<int>(col) + 1;
  err->last_col = static_cast<int>(col) + w;
  err->field = std::string(field);
  err->why = why;
}

}  // namespace

Format::Format(std::string_view text) : text_(text) {
  // Enough for most layouts without growing: a node takes at least two characters, a literal fewer.
  nodes_.reserve(text.size() / 2 + 4);
  literals_.reserve(text.size());
  Parser p(text, nodes_, literals_);
  revert_ = p.parse_all(has_data_);
  if (has_data_) {
    bool tail_data = false;
    // Looks at everything from the resume point to the end, not only at the last group. The read
    // and write loops rely on a data field in this stretch: each pass must consume an item, or
    // they would not end.
    for (std::size_t k = revert_; k < nodes_.size(); ++k) tail_data = tail_data || nodes_[k].kind >= Node::kInt;
    if (!tail_data) revert_ = 0;  // no group with data to resume at: start again from the beginning
  }
}

void write_items(const Format& f, const OutList& items, RecordSink emit) {
  // Keeps its capacity from one write to the next on the same thread. The sink gets a view of this
  // buffer, so a sink that keeps a record must copy it before returning.
  thread_local std::string rec;
  // Needed on entry because the previous write leaves its last record here, or a partial one if it
  // threw.
  rec.clear();
  const auto& nodes = f.nodes();
  const int n = items.size();
  // Without a data field the items would never be used up and the loop below would not end.
  if (n > 0 && !f.has_data()) mismatch(f, "items given to a layout without data fields");
  std::size_t pos = 0;
  int k = 0;
  for (;;) {
    // The layout is used up. With items left, the record is finished and the layout resumes at
    // revert(): (I5,2(F8.3)) with one integer and four reals gives a record of I5 and two F8.3,
    // then one of two F8.3.
    if (pos == nodes.size()) {
      if (k >= n) break;
      emit(rec);
      rec.clear();
      pos = f.revert();
      continue;
    }
    const Node& nd = nodes[pos];
    if (nd.kind >= Node::kInt) {
      // Output stops at the first data field without an item, not right after the last item, so
      // literals in between are still written: ('A=',I3,' B=',I3) with the single item 5 gives "A=
      // 5 B=".
      if (k >= n) break;
      const OutItem& it = items[k++];
      switch (nd.kind) {
        case Node::kInt:
          if (it.kind != OutItem::kInt) mismatch(f, "I field given a non-integer item");
          put_int(rec, nd.w, it.i);
          break;
        case Node::kFixed:
          if (it.kind != OutItem::kReal) mismatch(f, "F field given a non-real item");
          put_fixed(rec, nd.w, nd.d, it.f);
          break;
        case Node::kExp:
          if (it.kind != OutItem::kReal) mismatch(f, "E field given a non-real item");
          put_exp(rec, nd.w, nd.d, it.f);
          break;
        default:
          if (it.kind != OutItem::kText) mismatch(f, "A field given a number");
          put_text(rec, nd.w, it);
          break;
      }
    } else if (nd.kind == Node::kLiteral) {
      rec.append(f.literal(nd));
    } else if (nd.kind == Node::kSkip) {
      rec.append(nd.len, ' ');
    } else {
      // The current record is sent even when empty, so two slashes in a row produce an empty
      // record.
      emit(rec);
      rec.clear();
    }
    ++pos;
  }
  // The last record is sent unconditionally; a write without items still produces one.
  emit(rec);
}

int read_items(const Format& f, const InList& items, const RecordSource& next, InputError* err) {
  std::string_view rec;
  // One record is taken before the layout is looked at, so even a read without items consumes a
  // record.
  int st = next(rec);
  if (st != 0) return st;
  const auto& nodes = f.nodes();
  const int n = items.size();
  if (n > 0 && !f.has_data()) mismatch(f, "items given to a layout without data fields");
  std::size_t pos = 0, col = 0;
  int k = 0;
  thread_local std::string pad;  // a field running past the end of the record, blank-filled
  for (;;) {
    if (pos == nodes.size()) {
      if (k >= n) return 0;
      if ((st = next(rec)) != 0) return st;
      col = 0;
      pos = f.revert();
      continue;
    }
    const Node& nd = nodes[pos++];
    if (nd.kind == Node::kSlash) {
      // Slashes after the last item are still carried out, because the read ends only at a data
      // field without an item or at the end of the layout. Such a slash can therefore return the
      // source's end status although all items are filled.
      if ((st = next(rec)) != 0) return st;
      col = 0;
      continue;
    }
    if (nd.kind == Node::kSkip || nd.kind == Node::kLiteral) {
      // Literals in a layout only skip their width on reading; the record's text there is not
      // compared.
      col += nd.len;
      continue;
    }
    if (k >= n) return 0;
    const InItem& it = items[k++];
    // An A without width takes as many columns as the item has characters.
    const int w = nd.w < 0 ? it.len : nd.w;
    // The field's columns; beyond the end of the record they read as blanks.
    std::string_view field;
    if (col + static_cast<std::size_t>(w) <= rec.size()) {
      field = rec.substr(col, static_cast<std::size_t>(w));
    } else {
      std::string_view have = col < rec.size() ? rec.substr(col) : std::string_view{};
      pad.assign(have);
      pad.resize(static_cast<std::size_t>(w), ' ');
      field = pad;
    }
    switch (nd.kind) {
      case Node::kInt:
        if (it.kind != InItem::kInt) mismatch(f, "I field given a non-integer item");
        // Items ahead of a failing field have already been stored, so after a status of 1 the
        // targets may be partly updated.
        if (!parse_int(field, *static_cast<int*>(it.p))) {
          fill_error(err, col, w, field, "is not an integer");
          return 1;
        }
        break;
      case Node::kFixed:
      case Node::kExp:
        if (it.kind != InItem::kReal) mismatch(f, "F or E field given a non-real item");
        if (!parse_real(field, nd.d, *static_cast<float*>(it.p))) {
          fill_error(err, col, w, field, "is not a number");
          return 1;
        }
        break;
      default: {
        if (it.kind != InItem::kText) mismatch(f, "A field given a number");
        char* p = static_cast<char*>(it.p);
        // A field wider than the item gives its rightmost characters: ABCDE read through A5 into
        // two characters stores DE. A narrower field is stored from the left and followed by
        // blanks.
        if (it.len <= w) {
          std::memcpy(p, field.data() + (w - it.len), static_cast<std::size_t>(it.len));
        } else {
          std::memcpy(p, field.data(), static_cast<std::size_t>(w));
          std::memset(p + w, ' ', static_cast<std::size_t>(it.len - w));
        }
        break;
      }
    }
    col += static_cast<std::size_t>(w);
  }
}

int read_list_items(const InList& items, const RecordSource& next, InputError* err) {
  std::string_view rec;
  int st = next(rec);
  if (st != 0) return st;
  std::size_t col = 0;
  bool after_value = false;  // a comma right after a value only separates
  for (int k = 0; k < items.size();) {
    if (col >= rec.size()) {
      if ((st = next(rec)) != 0) return st;
      col = 0;
      // The end of a record also ends the separator state, so a comma that opens the next record
      // counts as an empty value.
      after_value = false;
      continue;
    }
    const char c = rec[col];
    if (ignorable(c)) {
      ++col;
      continue;
    }
    if (c == ',') {
      ++col;
      // In 1,,3 the first comma only closes the 1; the second finds no value before it and skips
      // the second item, so 3 goes to the third.
      if (!after_value) ++k;  // an empty value leaves its item as it was
      after_value = false;
      continue;
    }
    // A slash ends the whole read with success; the remaining items keep their values. It also
    // ends a token, so 5/ stores the 5 first.
    if (c == '/') return 0;
    std::size_t end = col;
    while (end < rec.size() && !ignorable(rec[end]) && rec[end] != ',' && rec[end] != '/') ++end;
    const std::string_view tok = rec.substr(col, end - col);
    const InItem& it = items[k++];
    bool ok = true;
    if (it.kind == InItem::kInt) {
      ok = parse_int(tok, *static_cast<int*>(it.p));
    } else if (it.kind == InItem::kReal) {
      // With d = 0 a number without a point is taken as written, with no implied decimals.
      ok = parse_real(tok, 0, *static_cast<float*>(it.p));
    } else {
      char* p = static_cast<char*>(it.p);
      // Texts are stored from the left here, cut to the item's length or filled with blanks.
      for (int j = 0; j < it.len; ++j) p[j] = j < static_cast<int>(tok.size()) ? tok[j] : ' ';
    }
    if (!ok) {
      fill_error(err, col, static_cast<int>(tok.size()), tok, "is not a number");
      return 1;
    }
    col = end;
    after_value = true;
  }
  return 0;
}

}  // namespace layout
