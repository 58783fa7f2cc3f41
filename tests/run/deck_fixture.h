// Decks for the problem-input tests: card builders, a cubic test pattern, and an in-process run on scratch files.
#pragma once

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "layout/format.h"
#include "layout/units.h"
#include "qir/core/workspace.h"
#include "tests/support/test_support.h"

namespace deck {

// Parameter card 1; zero fields are blank fields to the reader (the defaults apply).
struct Card1 {
  int MAN = 0;
  char INSTR = ' ';
  char INTENS = ' ';
  int NSOLMX = 0;
  int NSYST[3] = {0, 0, 0};
  float TOL2 = 0.0f, TOL3 = 0.0f, WAVEL = 0.0f;
  int LINCO = 0, LZERCK = 0, K = 0, NQ1 = 0, NQ2 = 0, NZ1 = 0, NZ2 = 0, NR = 0, INDAT = 0, LIST = 0, J = 0;
  float WMOL = 0.0f, DOBS = 0.0f, TOLG = 0.0f;
  int NTST = 0;
  std::string str() const {
    const std::string c1(1, INSTR), c2(1, INTENS);
    return layout::format_record("(I1,2A1,I1,3I2,2F5.2,F10.5,I2,2I1,8I2,2F10.5,F8.4,I2)", MAN, std::string_view(c1),
                                 std::string_view(c2), NSOLMX, NSYST[0], NSYST[1], NSYST[2], TOL2, TOL3, WAVEL, LINCO,
                                 LZERCK, K, NQ1, NQ2, NZ1, NZ2, NR, INDAT, LIST, J, WMOL, DOBS, TOLG, NTST);
  }
};

// Line cards, eight values to a card in 10 columns, read back by "(8F10.5)": the point governs.
inline std::string line_cards(const std::vector<float>& v) {
  return layout::format_record("(8F10.4)", v);  // room for Q-values up to 99999
}

// Primitive cubic, a = 5 Angstrom: Q = 10000 N / a^2 = 400 N for the allowed N = h^2 + k^2 + l^2.
inline std::vector<int> cubic_n(int count) {
  std::vector<int> n;
  for (int s = 1; static_cast<int>(n.size()) < count; ++s) {
    int m = s;
    while (m % 4 == 0) m /= 4;
    if (m % 8 != 7) n.push_back(s);  // sums of three squares
  }
  return n;
}
inline float cubic_q(int n) { return 400.0f * static_cast<float>(n); }
// Two-theta in degrees for a Q-value and wavelength: sin(theta) = (lambda / 200) sqrt(Q).
inline float two_theta(float q, double lambda = 1.5406) {
  return static_cast<float>(2.0 * std::asin(lambda / 200.0 * std::sqrt(static_cast<double>(q))) * 180.0 / M_PI);
}
inline float d_value(float q) { return static_cast<float>(100.0 / std::sqrt(static_cast<double>(q))); }

inline std::vector<float> cubic_two_thetas(int count) {
  std::vector<float> v;
  for (int n : cubic_n(count)) v.push_back(two_theta(cubic_q(n)));
  return v;
}

// One problem: title, card 1, card 2, line cards, the blank end-of-lines card, and any extra cards.
inline std::string problem(const std::string& title, const Card1& c1, const std::string& card2,
                           const std::vector<float>& lines, const std::string& extra = {}) {
  std::string s = title + "\n" + c1.str() + "\n" + card2 + "\n";
  if (!lines.empty()) s += line_cards(lines) + "\n";
  s += "\n" + extra;
  return s;
}

using testing_support::count_of;

// The records of a file (CR LF removed).
inline std::vector<std::string> records(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// Units and workspace as the driver sets them, on scratch files; the deck is QIRINP.DAT.
class InProcess {
 public:
  explicit InProcess(const std::string& deck_text) {
    layout::reset_units();
    layout::capture_screen(&screen);
    dir.write("QIRINP.DAT", deck_text);
    qir::ws = {};
    qir::ws.LINES.IDOC = 14;
    qir::ws.LINES.IN = 15;
    qir::ws.LINES.IOUT = 16;
    qir::ws.ZONES.ISUM = 6;
    layout::connect(14, (dir / "QIRDOC.LST").string());
    layout::connect(15, (dir / "QIRINP.DAT").string(), true);
    layout::connect(16, (dir / "QIRUT.LST").string());
  }
  ~InProcess() { layout::reset_units(); }
  InProcess(const InProcess&) = delete;
  InProcess& operator=(const InProcess&) = delete;

  // Runs `body` as the program would: a stop or a failure ends it with its status.
  int run(const std::function<void()>& body) {
    return layout::run(body);
  }
  // The report so far; closes the report unit.
  std::string report() {
    layout::close(16);
    return testing_support::read_file(dir / "QIRUT.LST");
  }

  testing_support::ScratchDir dir;
  std::string screen;
};

}  // namespace deck
