// Fuzz target: the card layouts of the deck reader and the value-list reader on arbitrary records.
// The first byte picks the layout; the rest is cut into 80-column cards (or lines, for value lists).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "layout/format.h"
#include "layout/types.h"

namespace {

using layout::Chars;

// Every layout the deck reader and the line list parse a card with.
constexpr std::string_view kTitle = "(A80)";
constexpr std::string_view kCard1 = "(I1,2A1,I1,3I2,2F5.2,F10.5,I2,2I1,8I2,2F10.5,F8.4,I2)";
constexpr std::string_view kEightValues = "(8F10.5)";
constexpr std::string_view kEightCoded = "(8(F7.3,A2,1X))";
constexpr std::string_view kLatticeCard = "(8F10.2)";
constexpr std::string_view kZoneCard = "(3F10.2,F10.1)";

// The cards of the input, each blank-padded or cut to 80 columns as the card image holds it.
std::vector<std::string> cards(std::string_view data) {
  std::vector<std::string> out;
  while (!data.empty()) {
    std::size_t n = data.find('\n');
    std::string_view line = data.substr(0, n == std::string_view::npos ? data.size() : n);
    data.remove_prefix(n == std::string_view::npos ? data.size() : n + 1);
    std::string card(line.substr(0, 80));
    card.resize(80, ' ');
    out.push_back(card);
  }
  if (out.empty()) out.emplace_back(80, ' ');
  return out;
}

// A real that came out of a read must be a finite number.
void check(float x) {
  if (!(x - x == 0.0f)) std::abort();
}

int read_one(const layout::Format& f, std::string_view card, int pick) {
  layout::InputError err;
  int st = 0;
  switch (pick) {
    case 0: {
      Chars<80> title;
      st = layout::read_internal(card, f, &err, title);
      break;
    }
    case 1: {
      int MAN = 0, NSOLMX = 0, LINCO = 0, LZERCK = 0, K = 0, NTST = 0;
      Chars<1> INSTR, INTENS;
      layout::Table<int, 1, 3> NSYST;
      layout::Table<int, 1, 8> rest;
      float TOL2 = 0, TOL3 = 0, WAVEL = 0, WMOL = 0, DOBS = 0, TOLG = 0;
      st = layout::read_internal(card, f, &err, MAN, INSTR, INTENS, NSOLMX, NSYST.range(1, 3), TOL2, TOL3, WAVEL,
                                 LINCO, LZERCK, K, rest.range(1, 8), WMOL, DOBS, TOLG, NTST);
      if (st == 0)
        for (float x : {TOL2, TOL3, WAVEL, WMOL, DOBS, TOLG}) check(x);
      break;
    }
    case 2:
    case 4: {
      layout::Table<float, 1, 8> CEL;
      st = layout::read_internal(card, f, &err, CEL.range(1, 8));
      if (st == 0)
        for (float x : CEL) check(x);
      break;
    }
    case 3: {
      layout::Table<float, 1, 8> CEL;
      layout::Table<Chars<2>, 1, 8> C8;
      st = layout::read_internal(card, f, &err, CEL(1), C8(1), CEL(2), C8(2), CEL(3), C8(3), CEL(4), C8(4), CEL(5),
                                 C8(5), CEL(6), C8(6), CEL(7), C8(7), CEL(8), C8(8));
      if (st == 0)
        for (float x : CEL) check(x);
      break;
    }
    default: {
      float v[4] = {};
      st = layout::read_internal(card, f, &err, v[0], v[1], v[2], v[3]);
      if (st == 0)
        for (float x : v) check(x);
      break;
    }
  }
  // A failed read names the columns of the field inside the card.
  if (st > 0 && err.first_col > 0 && (err.first_col > err.last_col || err.last_col > 80 + 80)) std::abort();
  return st;
}

// Value-list read over the lines of the input: a mix of integers, reals and characters.
void read_values(std::string_view data) {
  std::vector<std::string> lines;
  while (!data.empty()) {
    std::size_t n = data.find('\n');
    lines.emplace_back(data.substr(0, n == std::string_view::npos ? data.size() : n));
    data.remove_prefix(n == std::string_view::npos ? data.size() : n + 1);
  }
  std::size_t next = 0;
  auto source = [&](std::string_view& r) {
    if (next >= lines.size()) return -1;
    r = lines[next++];
    return 0;
  };
  while (next < lines.size()) {
    int i1 = 0, i2 = 0;
    float x1 = 0, x2 = 0, x3 = 0;
    Chars<8> c;
    layout::InList l;
    layout::add(l, i1);
    layout::add(l, x1);
    layout::add(l, c);
    layout::add(l, x2);
    layout::add(l, i2);
    layout::add(l, x3);
    layout::InputError err;
    const std::size_t before = next;
    const int st = layout::read_list_items(l, source, &err);
    if (st == 0)
      for (float x : {x1, x2, x3}) check(x);
    if (st != 0 || next == before) break;
  }
}

// An arbitrary layout string: it parses or is refused with a Fault; one that parses writes and reads.
void any_layout(std::string_view data) {
  std::size_t n = data.find('\n');
  std::string_view text = data.substr(0, n == std::string_view::npos ? data.size() : n);
  std::string_view card = n == std::string_view::npos ? std::string_view{} : data.substr(n + 1, 160);
  if (text.size() > 200) return;
  try {
    const layout::Format f{text};
    int i = 7;
    float x = -12.5f, y = 3.0e7f;
    Chars<6> c{"ABCDEF"};
    std::size_t total = 0;
    // Reversion repeats the layout for more items; a layout without data fields writes its literals once.
    layout::OutList out;
    layout::add(out, i);
    layout::add(out, x);
    layout::add(out, c);
    layout::add(out, y);
    layout::write_items(f, out, [&](std::string_view r) {
      total += r.size();
      if (total > 1u << 20) std::abort();  // a write that never ends
    });
    layout::InputError err;
    layout::read_internal(card, f, &err, i, x, c, y);
  } catch (const layout::Fault&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const layout::Format formats[] = {layout::Format{kTitle},       layout::Format{kCard1},
                                           layout::Format{kEightValues}, layout::Format{kEightCoded},
                                           layout::Format{kLatticeCard}, layout::Format{kZoneCard}};
  if (size == 0) return 0;
  const int pick = data[0] % 9;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (pick == 6) {
    read_values(rest);
    return 0;
  }
  if (pick == 8) {
    any_layout(rest);
    return 0;
  }
  if (pick == 7) {
    // The same cards through every layout, with the item lists of the reader.
    for (const auto& card : cards(rest))
      for (int p = 0; p < 6; ++p) read_one(formats[p], card, p);
    return 0;
  }
  for (const auto& card : cards(rest)) read_one(formats[pick], card, pick);
  // Records of any length, as a file gives them, not only card images.
  read_one(formats[pick], rest.substr(0, 200), pick);
  return 0;
}
