// Readers of peak lists, plain profiles and GSAS standard powder data files, and the deck they make.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "import/detail.h"
#include "qir/cryst/bragg.h"

namespace qir::import {
namespace {

using detail::Dialect;
using detail::fail;
using detail::shown;
using detail::trim;

// A number as a person wrote it, not to six decimals: 1e+300, nan, 0.5.
std::string shortest(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", x);
  return b;
}

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

constexpr int kDeckLines = 40;   // the deck reader uses the first 40 lines
constexpr int kLeastLines = 20;  // fewer lines and qir skips the problem
// A table of this many rows in even steps is a profile; peak lists are shorter and their steps uneven.
constexpr std::size_t kProfileRows = 200;
constexpr std::size_t kProfileLeast = 50;  // fewer points are no profile to search
constexpr std::size_t kGuessRows = 2000;   // rows the guess looks at
constexpr double kStandardWavelength = 1.5406;  // what qir takes for a blank wavelength field

std::string base_name(const std::string& path) {
  const auto at = path.find_last_of('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

bool profile_extension(const std::string& name) {
  const std::string ext = detail::extension(name);
  for (const char* e : {"xy", "xye", "fxye", "gsa", "gsas", "raw", "xra", "gda"})
    if (ext == e) return true;
  return false;
}

// A header cell reduced to its name: lower case, units in brackets and separators dropped.
std::string header_name(std::string_view s) {
  std::string out;
  int depth = 0;
  for (const char c : s) {
    if (c == '(' || c == '[') ++depth;
    else if (c == ')' || c == ']') depth = std::max(0, depth - 1);
    else if (depth == 0 && !std::isspace(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '"' &&
             c != '\'' && c != '.' && c != '/')
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // theta as UTF-8 (U+03B8 or the capital U+0398)
  for (const char* th : {"\xce\xb8", "\xce\x98"}) {
    for (auto at = out.find(th); at != std::string::npos; at = out.find(th)) out.replace(at, 2, "theta");
  }
  return out;
}

enum class Column { None, TwoTheta, D, Position, Intensity, Esd };

Column column_of(std::string_view cell) {
  const std::string n = header_name(cell);
  static const std::array<const char*, 6> two_theta{"2theta", "twotheta", "tth", "2th", "angle", "2thetadeg"};
  static const std::array<const char*, 6> d{"d", "dspacing", "dsp", "dspace", "dvalue", "dobs"};
  static const std::array<const char*, 3> pos{"pos", "position", "x"};
  static const std::array<const char*, 9> inten{"intensity", "int", "i", "height", "area", "iobs", "counts", "y", "yobs"};
  static const std::array<const char*, 7> esd{"esd", "sigma", "sig", "err", "error", "yerr", "dy"};
  auto in = [&](const auto& names) { return std::find(names.begin(), names.end(), n) != names.end(); };
  if (in(two_theta)) return Column::TwoTheta;
  if (in(d)) return Column::D;
  if (in(pos)) return Column::Position;
  if (in(inten)) return Column::Intensity;
  if (in(esd)) return Column::Esd;
  return Column::None;
}

std::string_view body_of(std::string_view line) { return line.substr(0, line.find('#')); }

// Where the rows of a table begin and which columns hold what.
struct Layout {
  Dialect dialect;
  std::size_t first = 0;                        // line index of the first row after the header
  int pos_col = 0, int_col = 1, esd_col = 2;     // columns used (-1 none)
  bool header = false;
  std::string header_line;                       // a repeat of it starts a new block
  Kind header_kind = Kind::TwoTheta;             // what a named position column holds
  bool header_named_kind = false;                // the header said two-theta or d
};

// The header is the first row naming a position column; rows above it are a preamble of other programs.
Layout layout_of(const std::vector<std::string_view>& lines, const Options& opt) {
  Layout t;
  t.dialect = detail::dialect_of(lines);
  std::vector<std::string_view> cs;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    detail::split_cells(body_of(lines[i]), t.dialect, cs);
    if (cs.empty() || detail::any_number(cs[0], t.dialect.comma_decimal)) continue;
    int tth = -1, d = -1, pos = -1, inten = -1, esd = -1;
    for (int c = 0; c < static_cast<int>(cs.size()); ++c) {
      switch (column_of(cs[c])) {
        case Column::TwoTheta: if (tth < 0) tth = c; break;
        case Column::D: if (d < 0) d = c; break;
        case Column::Position: if (pos < 0) pos = c; break;
        case Column::Intensity: if (inten < 0) inten = c; break;
        case Column::Esd: if (esd < 0) esd = c; break;
        case Column::None: break;
      }
    }
    if (tth < 0 && d < 0 && pos < 0) continue;
    t.header = true;
    t.first = i + 1;
    t.header_line = trim(lines[i]);
    // Two-theta needs a wavelength; without one a d column serves.
    if (tth >= 0 && (d < 0 || opt.wavelength || opt.anode)) {
      t.pos_col = tth, t.header_kind = Kind::TwoTheta, t.header_named_kind = true;
    } else if (d >= 0) {
      t.pos_col = d, t.header_kind = Kind::D, t.header_named_kind = true;
    } else {
      t.pos_col = pos;
    }
    t.int_col = inten;
    t.esd_col = esd;
    break;
  }
  return t;
}

// The rows of a table: the position, intensity and esd columns only, with the file line each came from.
struct Table {
  std::vector<double> pos, inten, esd;  // NaN where a row has no such column
  std::vector<int> line_of;
  std::vector<int> block_of;  // a repeated header starts a new block
  std::vector<unsigned char> cells;  // cells of each row, at most 255
};

// What a row must hold, for the message naming a cell that is not a number.
enum class Rows { Peaks, Profile };

// Visits the rows of the table from `first` on; `row(i, cells)` for each, `repeat()` at a repeated header.
template <class Row, class Repeat>
void each_row(const std::vector<std::string_view>& lines, const Layout& t, Row row, Repeat repeat) {
  std::vector<std::string_view> cs;
  for (std::size_t i = t.first; i < lines.size(); ++i) {
    const std::string_view body = body_of(lines[i]);
    detail::split_cells(body, t.dialect, cs);
    if (cs.empty()) continue;
    if (t.header && trim(lines[i]) == t.header_line) {
      repeat();
      continue;
    }
    if (!row(i, cs)) return;
  }
}

Table read_table(const std::string& name, const std::vector<std::string_view>& lines, const Layout& t, Rows rows) {
  Table out;
  int block = 0;
  const double nan = std::nan("");
  each_row(lines, t, [&](std::size_t i, const std::vector<std::string_view>& cs) {
    const int ln = static_cast<int>(i) + 1;
    // Only the cells used are read: further columns of other programs' tables may hold text.
    const int used = std::max({t.pos_col, t.int_col, t.esd_col, t.header ? -1 : static_cast<int>(cs.size()) - 1});
    double v[3] = {nan, nan, nan};
    const int cols[3] = {t.pos_col, t.header ? t.int_col : 1, t.header ? t.esd_col : 2};
    for (int c = 0; c < static_cast<int>(cs.size()) && c <= used; ++c) {
      const auto x = rows == Rows::Profile ? detail::any_number(cs[c], t.dialect.comma_decimal)
                                            : detail::number(cs[c], t.dialect.comma_decimal);
      if (!x) {
        if (rows == Rows::Profile)
          fail(name + ", line " + std::to_string(ln) + ": '" + shown(cs[c]) +
               "' is not a number; give an angle, the counts and optionally their esd on each line of a profile, or "
               "comment the line out with #.");
        fail(name + ", line " + std::to_string(ln) + ": '" + shown(cs[c]) +
             "' is not a number; give a position and optionally an intensity on each line, or comment the line out "
             "with #.");
      }
      for (int k = 0; k < 3; ++k)
        if (cols[k] == c) v[k] = *x;
    }
    if (t.header && static_cast<int>(cs.size()) <= t.pos_col) {
      fail(name + ", line " + std::to_string(ln) + ": the row has " + std::to_string(cs.size()) +
           " values but the header puts the position in column " + std::to_string(t.pos_col + 1) +
           "; give every row all the header's columns.");
    }
    out.cells.push_back(static_cast<unsigned char>(std::min<std::size_t>(cs.size(), 255)));
    out.pos.push_back(v[0]);
    out.inten.push_back(v[1]);
    out.esd.push_back(v[2]);
    out.line_of.push_back(ln);
    out.block_of.push_back(block);
    return true;
  }, [&] { ++block; });
  return out;
}

// The positions of the first rows and the decimals they are written with, for the guess.
struct Sample {
  std::vector<double> pos;
  std::size_t rows = 0;  // data rows of the whole file
  int decimals = 0;
};

Sample sample_of(const std::vector<std::string_view>& lines, const Layout& t) {
  Sample s;
  each_row(lines, t, [&](std::size_t, const std::vector<std::string_view>& cs) {
    ++s.rows;
    if (s.pos.size() < kGuessRows && static_cast<int>(cs.size()) > t.pos_col) {
      const std::string_view c = cs[t.pos_col];
      if (const auto x = detail::number(c, t.dialect.comma_decimal)) {
        s.pos.push_back(*x);
        const auto dot = c.find_first_of(t.dialect.comma_decimal ? "," : ".");
        if (dot != std::string_view::npos) {
          const auto digits = c.find_first_not_of("0123456789", dot + 1);
          s.decimals = std::max(s.decimals, static_cast<int>((digits == std::string_view::npos ? c.size() : digits) - dot - 1));
        }
      }
    }
    return true;
  }, [] {});
  return s;
}

double median_of(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The step of positions that rise evenly (nine steps in ten within 2 % and the rounding of the digits
// written), else 0.
double even_step(const Sample& s) {
  if (s.pos.size() < 2) return 0;
  std::vector<double> steps;
  for (std::size_t i = 1; i < s.pos.size(); ++i) steps.push_back(s.pos[i] - s.pos[i - 1]);
  const double med = median_of(steps);
  if (!(med > 0)) return 0;
  const double unit = std::pow(10.0, -s.decimals);
  const double tol = 0.02 * med + 1.01 * unit;
  std::size_t even = 0;
  for (double st : steps) even += std::abs(st - med) <= tol;
  return even * 10 >= steps.size() * 9 && med >= unit ? med : 0;
}

// Whether a table is a measured profile: many positions in even steps. A profile's extension lets a
// short one, or one of unequal small steps, be one too; d and Q are never a profile's.
bool table_is_profile(const std::string& name, const Sample& s, const Layout& t, const Options& opt, std::string& why) {
  const Kind kind = t.header_named_kind ? t.header_kind : opt.kind;
  if (kind != Kind::TwoTheta) {
    why = kind == Kind::D ? "d-spacings" : "Q values";
    return false;
  }
  if (detail::extension(name) == "peaks") {
    why = "named .peaks";
    return false;
  }
  const double step = even_step(s);
  std::vector<double> steps;
  for (std::size_t i = 1; i < s.pos.size(); ++i) steps.push_back(s.pos[i] - s.pos[i - 1]);
  const double med = median_of(steps);
  const bool many = s.rows >= kProfileRows;
  if (step > 0 && step <= 0.5 && many) {
    why = "even steps of " + shortest(step) + " degrees";
    return true;
  }
  if (profile_extension(name) && ((step > 0 && step <= 0.5) || (many && med > 0 && med <= 0.1))) {
    why = step > 0 ? "even steps of " + shortest(step) + " degrees" : "small steps";
    return true;
  }
  why = step > 0 && step <= 0.5 ? "too few for a profile" : "positions not in even steps";
  return false;
}

void check_profile_point(const std::string& at, double x, double y, double prev_x, bool first) {
  if (!(x > 0 && x < 180)) fail(at + "the angle " + std::to_string(x) + " is not a two-theta between 0 and 180 degrees; give the profile's angle in the first column.");
  if (!first && !(x > prev_x))
    fail(at + "the angle does not increase from the point before; sort the profile by angle and remove repeated points.");
  if (y < 0) fail(at + "the counts are negative; give measured counts, not background-subtracted ones.");
}

}  // namespace

Profile detail::measured_profile(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& e,
                                 const std::function<std::string(std::size_t)>& where, std::size_t& left_out,
                                 std::size_t* outside) {
  Profile p;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
      ++left_out;
      continue;
    }
    if (outside && !(x[i] > 0 && x[i] < 180)) {
      ++*outside;
      continue;
    }
    check_profile_point(where(i), x[i], y[i], p.x.empty() ? 0 : p.x.back(), p.x.empty());
    p.x.push_back(x[i]);
    p.y.push_back(y[i]);
    p.esd.push_back(std::isfinite(e[i]) && e[i] > 0 ? e[i] : 0);
  }
  return p;
}

namespace {

Profile table_profile(const std::string& name, const Table& t, const Layout& layout, std::size_t& left_out) {
  // a row without the counts column at all (not a NaN written there) is no profile's
  const std::size_t need = static_cast<std::size_t>(std::max(layout.pos_col, layout.header ? layout.int_col : 1)) + 1;
  for (std::size_t i = 0; i < t.pos.size(); ++i)
    if ((layout.header && layout.int_col < 0) || t.cells[i] < need)
      fail(name + ", line " + std::to_string(t.line_of[i]) + ": a profile line needs an angle and counts; give two or three columns (angle, counts, esd).");
  return detail::measured_profile(t.pos, t.inten, t.esd, [&](std::size_t i) { return name + ", line " + std::to_string(t.line_of[i]) + ": "; },
                         left_out);
}

// GSAS standard powder data: a title, a BANK record giving the binning, then the counts.
std::optional<Profile> gsas_profile(const std::string& name, const std::vector<std::string_view>& lines) {
  std::size_t b = 0;
  while (b < lines.size() && lines[b].substr(0, 4) != "BANK") ++b;
  if (b == lines.size()) return std::nullopt;
  const int bank_ln = static_cast<int>(b) + 1;
  std::istringstream in{std::string(lines[b])};
  std::string word, bintyp, type = "STD";
  long nchan = 0, nrec = 0, ibank = 0;
  double c1 = 0, c2 = 0, c3 = 0, c4 = 0;
  in >> word >> ibank >> nchan >> nrec >> bintyp;
  const std::string at_bank = name + ", line " + std::to_string(bank_ln) + ": ";
  if (!in || nchan < 1 || nchan > 10'000'000)
    fail(at_bank + "the BANK record is unreadable; it needs the bank number, the numbers of points and records and the binning.");
  const bool fxye = bintyp == "FXYE";
  if (!fxye && bintyp != "CONST" && bintyp != "CONS")
    fail(at_bank + "binning '" + shown(bintyp) + "' is not read; give the data with CONST or FXYE binning.");
  if (!fxye) {
    in >> c1 >> c2;
    if (!in) fail(at_bank + "the CONST binning needs the start angle and the step in centidegrees.");
  }
  in >> c3 >> c4;
  std::string t;
  if (in >> t) type = t;
  if (fxye) type = "FXYE";
  if (type != "STD" && type != "ESD" && type != "FXYE" && type != "ALT")
    fail(at_bank + "data type '" + shown(type) + "' is not read; give STD, ESD or FXYE data.");
  if (type == "ALT") fail(at_bank + "data type ALT is not read; give STD, ESD or FXYE data.");
  Profile p;
  const double start = c1 / 100.0, step = c2 / 100.0;
  if (type != "FXYE" && !(step > 0 && start >= 0))
    fail(at_bank + "the CONST binning needs a positive step; give start and step in centidegrees.");
  for (std::size_t i = b + 1; i < lines.size() && static_cast<long>(p.x.size()) < nchan; ++i) {
    const std::string_view line = lines[i];
    const int ln = static_cast<int>(i) + 1;
    if (line.substr(0, 4) == "BANK") break;
    if (trim(line).empty()) continue;
    const std::string at = name + ", line " + std::to_string(ln) + ": ";
    auto add = [&](double x, double y, double e) {
      check_profile_point(at, x, y, p.x.empty() ? 0 : p.x.back(), p.x.empty());
      p.x.push_back(x);
      p.y.push_back(y);
      p.esd.push_back(e);
    };
    auto bad = [&](std::string_view cell) {
      fail(at + "'" + shown(trim(cell)) + "' is not a number; repair the " + type + " data record.");
    };
    if (type == "FXYE") {
      std::istringstream r{std::string(line)};
      std::string a, bb, c;
      r >> a >> bb >> c;
      const auto x = detail::number(a), y = detail::number(bb), e = detail::number(c);
      if (!x) bad(a);
      if (!y) bad(bb);
      if (!e) bad(c);
      add(*x / 100.0, *y, *e);
      continue;
    }
    // STD: ten fields of 8 columns, a 2-column count of detectors before a 6-column intensity.
    // ESD: five pairs of 8-column intensity and esd.
    const std::size_t fields = (line.size() + 7) / 8;
    for (std::size_t f = 0; f < std::min<std::size_t>(fields, 10) && static_cast<long>(p.x.size()) < nchan; ++f) {
      const std::string field(line.substr(f * 8, 8));
      if (trim(field).empty()) continue;
      const double x = start + step * static_cast<double>(p.x.size());
      if (type == "STD") {
        const std::string ncs = trim(field.substr(0, 2));
        double nc = 1;
        if (!ncs.empty() && ncs.find_first_not_of("0123456789") == std::string::npos) nc = std::max(1, std::stoi(ncs));
        std::string ys = trim(field.substr(std::min<std::size_t>(2, field.size())));
        if (!ncs.empty() && ncs.find_first_not_of("0123456789") != std::string::npos) ys = trim(field);
        const auto y = detail::number(ys);
        if (!y) bad(field);
        add(x, *y, std::sqrt(std::max(*y, 1.0) / nc));
      } else {
        if (f % 2 == 1) continue;
        const std::string es(line.size() > (f + 1) * 8 ? line.substr((f + 1) * 8, 8) : "");
        const auto y = detail::number(trim(field)), e = detail::number(trim(es));
        if (!y) bad(field);
        if (!e) bad(es);
        add(x, *y, *e);
      }
    }
  }
  if (static_cast<long>(p.x.size()) < nchan)
    fail(at_bank + "the bank promises " + std::to_string(nchan) + " points but the file holds " +
         std::to_string(p.x.size()) + "; give the whole file.");
  return p;
}

// Two-character intensity codes on the scale of the strongest line.
std::string code_of(double rel) {
  if (rel >= 0.60) return "VS";
  if (rel >= 0.30) return "S ";
  if (rel >= 0.15) return "M ";
  if (rel >= 0.05) return "W ";
  if (rel > 0) return "VW";
  return "  ";
}

// The value of a line in 7 columns with as many decimals as fit.
std::string value7(double v) {
  for (int dec = 5; dec >= 1; --dec) {
    const std::string s = fixed(v, dec);
    if (s.size() <= 7) return std::string(7 - s.size(), ' ') + s;
  }
  return "*******";
}

std::string card80(std::string s) {
  s.resize(80, ' ');
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The deck; `card_wavelength` 0 leaves the field blank, the standard wavelength.
void make_deck(Imported& r, bool as_d, double card_wavelength) {
  std::string deck = card80(r.title) + "\n";
  // Parameter card 1: no manual page (column 1), intensity codes on the line cards (column 3), the wavelength.
  std::string card1 = "9 1";
  card1.resize(20, ' ');
  if (card_wavelength > 0) card1 += std::string(10 - fixed(card_wavelength, 5).size(), ' ') + fixed(card_wavelength, 5);
  deck += card80(card1) + "\n";
  deck += "       0.0\n";
  double top = 0;
  for (const auto& p : r.peaks) top = std::max(top, p.intensity);
  std::string card;
  for (std::size_t i = 0; i < r.peaks.size(); ++i) {
    const auto& p = r.peaks[i];
    card += value7(as_d ? p.d : p.two_theta) + code_of(top > 0 ? p.intensity / top : 0) + " ";
    if (card.size() == 80 || i + 1 == r.peaks.size()) {
      deck += card80(card) + "\n";
      card.clear();
    }
  }
  deck += "\nEND\n";
  r.deck = deck;
}

std::string capitalised(const std::string& s) {
  std::string out = detail::lower(s);
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

// The wavelength of a run: its K-alpha1 (or single line), the K-alpha2 / K-alpha1 ratio of a doublet,
// and how the title and the notices name it.
struct Beam {
  double wavelength = 0;
  std::optional<double> ka2;
  std::string label;  // "Cu Ka1 1.54059 A", "0.70930 A"
};

Beam beam_of(double wl, std::optional<double> ka2, const std::string& anode) {
  Beam b{wl, ka2, ""};
  if (!anode.empty()) b.label = capitalised(anode) + (ka2 ? " Ka1 " : " ");
  b.label += fixed(wl, 5) + " A";
  return b;
}

// The wavelength of the options; a Beam of wavelength 0 when none is given.
Beam take_options(const Options& opt) {
  Beam b;
  if (opt.anode) {
    const auto a = anode_lines(*opt.anode);
    if (!a) fail("--anode " + shown(*opt.anode) + ": not a known anode; give Cu, Co, Fe, Cr, Mo or Ag, or the wavelength with --wavelength.");
    if (opt.wavelength) fail("--anode and --wavelength both given; give only one of them.");
    b = beam_of(a->kalpha1, a->kalpha2 / a->kalpha1, *opt.anode);
  } else if (opt.wavelength) {
    if (!(*opt.wavelength > 0.1 && *opt.wavelength < 10))
      fail("--wavelength " + shortest(*opt.wavelength) + ": not a wavelength in Angstrom; give one between 0.1 and 10.");
    b = beam_of(*opt.wavelength, std::nullopt, "");
  }
  if (!(opt.threshold > 0 && opt.threshold < 1e6)) fail("--threshold: give a positive number of standard deviations.");
  if (opt.max_peaks < kLeastLines) fail("--max-peaks: qir needs at least 20 lines; give 20 or more.");
  return b;
}

// The beam of a measured file: the options' when given, else what the file states.
Beam profile_beam(const std::string& name, const Beam& given, const std::optional<detail::Radiation>& file, bool instrument,
                  Imported& r) {
  std::optional<Beam> stated;
  if (file && file->kalpha1 > 0.1 && file->kalpha1 < 10) {
    std::optional<double> ka2;
    if (file->kalpha2 && *file->kalpha2 > file->kalpha1 && *file->kalpha2 < 1.01 * file->kalpha1)
      ka2 = *file->kalpha2 / file->kalpha1;
    stated = beam_of(file->kalpha1, ka2, file->anode);
  }
  if (given.wavelength > 0) {
    if (stated && std::abs(stated->wavelength - given.wavelength) > 1e-4)
      r.notes.push_back(name + ": the file states " + stated->label + "; " + given.label + " as given is used.");
    return given;
  }
  if (!stated)
    fail(name + (instrument ? ": a measured profile needs the wavelength and the file states none;"
                            : ": a measured profile needs the wavelength;") +
         " give --wavelength in Angstrom or --anode Cu|Co|Fe|Cr|Mo|Ag.");
  r.notes.push_back(name + ": " + stated->label + (stated->ka2 ? ", with its K-alpha2," : "") +
                    " as the file states; give --wavelength or --anode if it is not what was measured.");
  return *stated;
}

// The peaks the search finds on a profile, the strongest max_peaks of them.
std::vector<Peak> profile_peaks(const std::string& name, const Profile& prof, const Options& opt, const Beam& beam,
                                Imported& r) {
  if (beam.wavelength <= 0)
    fail(name + ": a measured profile needs the wavelength; give --wavelength in Angstrom or --anode Cu|Co|Fe|Cr|Mo|Ag.");
  if (prof.x.size() < kProfileLeast)
    fail(name + ": the profile has only " + std::to_string(prof.x.size()) + " points; give the whole measured profile.");
  auto found = find_peaks(prof, opt.threshold, beam.ka2, r.kalpha2_dropped);
  if (static_cast<int>(found.size()) > opt.max_peaks) {
    std::sort(found.begin(), found.end(), [](const Peak& a, const Peak& b) { return a.intensity > b.intensity; });
    found.resize(opt.max_peaks);
  }
  for (auto& p : found) p.d = cryst::d_of_two_theta(p.two_theta, beam.wavelength);
  return found;
}

// Refuses a position that breaks the rising or falling order of its block; `direction` carries the order.
void check_order(const Table& table, std::size_t i, const std::string& at, int& direction) {
  const double v = table.pos[i];
  if (i == 0 || table.block_of[i] != table.block_of[i - 1]) {
    direction = 0;
    return;
  }
  const double prev = table.pos[i - 1];
  const int step = v > prev ? 1 : v < prev ? -1 : 0;
  if (direction == 0) direction = step;
  else if (step == -direction)
    fail(at + "the position " + fixed(v, 5) + " breaks the " + (direction > 0 ? "rising" : "falling") +
         " order of the lines before it; sort the list by position.");
}

// The peak of a listed position v of the given kind, its two-theta left for later when d or Q.
Peak listed_peak(const std::string& at, double v, Kind kind, double wavelength) {
  Peak p;
  if (kind == Kind::TwoTheta) {
    if (!(v > 0 && v < 180)) fail(at + "the two-theta " + std::to_string(v) + " is not between 0 and 180 degrees; give two-theta in degrees or say --kind d or q.");
    p.two_theta = v;
    p.d = cryst::d_of_two_theta(v, wavelength);
    return p;
  }
  if (!(v > 0)) fail(at + (kind == Kind::D ? "the d-spacing " : "the Q value ") + std::to_string(v) + " is not positive; give " + (kind == Kind::D ? "d in Angstrom." : "Q = 10000/d^2."));
  p.d = kind == Kind::D ? v : cryst::d_of_q(v);
  if (!(p.d < 1000)) fail(at + "the d-spacing of " + std::to_string(p.d) + " Angstrom is out of reach; give d in Angstrom.");
  if (wavelength > 0 && p.d <= wavelength / 2)
    fail(at + "the d-spacing " + fixed(p.d, 5) + " A is below the reach of the wavelength " + fixed(wavelength, 5) +
         " A (half of it, " + fixed(wavelength / 2, 5) + " A); give a shorter wavelength, or none for a list of d or Q.");
  return p;
}

// The wavelength of a d or Q list given without one: the standard one when it reaches every line, else
// the longest tube line that puts the smallest d below 150 degrees; the cell does not depend on it.
double chosen_wavelength(double dmin) {
  if (dmin > kStandardWavelength / 2) return kStandardWavelength;
  const double reach = 2 * std::sin(75 * 3.14159265358979323846 / 180);
  for (const char* a : {"Mo", "Ag"}) {
    const double wl = anode_lines(a)->kalpha1;
    if (wl < reach * dmin) return wl;
  }
  return std::floor(reach * dmin * 1e4) / 1e4;
}

// The peaks of a list, in its order; as_d when the deck is to give them as d-spacings.
std::vector<Peak> listed_peaks(const std::string& name, const Table& table, const Layout& layout, const Options& opt,
                               Beam& beam, bool& as_d, Imported& r) {
  const Kind kind = layout.header_named_kind ? layout.header_kind : opt.kind;
  if (kind == Kind::TwoTheta && beam.wavelength <= 0)
    fail(name + ": a list of two-theta values needs the wavelength; give --wavelength in Angstrom or --anode Cu|Co|Fe|Cr|Mo|Ag (or --kind d for d-spacings).");
  as_d = kind != Kind::TwoTheta;
  std::vector<Peak> peaks;
  int direction = 0;  // of the positions in the block: +1 rising, -1 falling
  double dmin = 1e300;
  for (std::size_t i = 0; i < table.pos.size(); ++i) {
    const std::string at = name + ", line " + std::to_string(table.line_of[i]) + ": ";
    check_order(table, i, at, direction);
    const double inten = std::isnan(table.inten[i]) ? 0 : table.inten[i];
    if (inten < 0) fail(at + "the intensity is negative; give intensities of zero or more.");
    Peak p = listed_peak(at, table.pos[i], kind, beam.wavelength);
    p.intensity = inten;
    dmin = std::min(dmin, p.d);
    peaks.push_back(p);
  }
  if (as_d && beam.wavelength <= 0 && !peaks.empty()) {
    const double wl = chosen_wavelength(dmin);
    beam = beam_of(wl, std::nullopt, "");
    const std::string what = kind == Kind::D ? "d-spacings" : "Q values";
    if (wl == kStandardWavelength)
      r.notes.push_back(name + ": " + what + " need no wavelength; the deck takes the standard " + fixed(wl, 4) +
                        " A, which reaches every line (the cell found does not depend on it).");
    else
      r.notes.push_back(name + ": " + what + " down to d = " + fixed(dmin, 5) + " A are beyond the standard " +
                        fixed(kStandardWavelength, 4) + " A; the deck takes " + fixed(wl, 5) +
                        " A, which reaches every line (the cell found does not depend on it).");
  }
  if (as_d)
    for (auto& p : peaks) p.two_theta = cryst::two_theta_of_d(p.d, beam.wavelength);
  return peaks;
}

// By d descending, lines the deck reader would take as one dropped, at most the deck's 40; refused when
// fewer than qir needs.
void keep_deck_lines(const std::string& name, bool from_profile, std::vector<Peak>& peaks) {
  std::sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.d > b.d; });
  peaks.erase(std::unique(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return std::abs(a.d - b.d) < 1e-5 * a.d; }),
              peaks.end());
  if (static_cast<int>(peaks.size()) < kLeastLines) {
    fail(name + ": only " + std::to_string(peaks.size()) + (from_profile ? " peaks were found" : " usable peaks are listed") +
         " but qir needs at least 20; " + (from_profile ? "lower --threshold or measure a wider range." : "give more lines."));
  }
  if (static_cast<int>(peaks.size()) > kDeckLines) peaks.resize(kDeckLines);
}

// The title card: the file, the number of lines, the wavelength, in the 70 columns the report prints.
std::string title_of(const std::string& name, const Imported& r, const std::string& wavelength) {
  const bool from_profile = r.profile.has_value();
  // A long file name gives way.
  const std::string what = ": " + std::to_string(r.peaks.size()) + (from_profile ? " peaks of the profile, " : " lines, ") + wavelength;
  std::string shown_name = shown(name, name.size());
  if (shown_name.size() + what.size() > 70) shown_name = shown(shown_name, 70 - std::min<std::size_t>(what.size(), 70), false);
  return shown_name + what;
}

// What a file holds, read: a profile with what its format says of the wavelength, or a peak list's table.
struct Read {
  std::optional<Profile> profile;
  std::optional<detail::Radiation> radiation;
  Table table;
  Layout layout;
  bool instrument = false;  // an instrument format, which may state its wavelength
};

Read read_input(const std::string& name, const std::string& bytes, const Options& opt, Imported& r) {
  Read in;
  const std::string text = detail::decoded(bytes);
  std::size_t left_out = 0;
  if (auto m = detail::read_instrument(name, bytes, text)) {
    r.read_as = m->format;
    in.instrument = true;
    in.radiation = m->radiation;
    in.profile = std::move(m->profile);
    left_out = m->left_out;
    for (auto& n : m->notes) r.notes.push_back(std::move(n));
    if (m->outside > 0)
      r.notes.push_back(name + ": " + std::to_string(m->outside) + (m->outside == 1 ? " point" : " points") +
                        " at angles outside 0-180 degrees left out.");
    if (opt.input == import::Input::Peaks)
      r.notes.push_back(name + ": a " + m->format + " file holds a profile; --peaks does not apply to it.");
  } else {
    const auto lines = detail::split_lines(text);
    if (auto g = opt.input != import::Input::Peaks ? gsas_profile(name, lines) : std::nullopt) {
      r.read_as = "GSAS powder data";
      in.profile = std::move(g);
    } else {
      in.layout = layout_of(lines, opt);
      bool is_profile = opt.input == import::Input::Profile;
      if (opt.input == import::Input::Auto) {
        const Sample s = sample_of(lines, in.layout);
        std::string why;
        is_profile = table_is_profile(name, s, in.layout, opt, why);
        const std::string rows = std::to_string(s.rows);
        r.notes.push_back(is_profile ? name + ": read as a measured profile of " + rows + " points (" + why +
                                           "); give --peaks if it is a list of peaks."
                                     : name + ": read as a peak list of " + rows + " lines (" + why +
                                           "); give --profile if it is a measured profile.");
      }
      if (in.layout.dialect.comma_decimal)
        r.notes.push_back(name + ": decimal commas read (12,5 is 12.5), the columns " +
                          (in.layout.dialect.separator == ';' ? std::string("separated by semicolons")
                                                              : in.layout.dialect.separator == ','
                                                                    ? std::string("in quotes")
                                                                    : std::string("separated by blanks")) +
                          ".");
      in.table = read_table(name, lines, in.layout, is_profile ? Rows::Profile : Rows::Peaks);
      if (is_profile) {
        r.read_as = "profile";
        in.profile = table_profile(name, in.table, in.layout, left_out);
      } else {
        r.read_as = "peak list";
      }
    }
  }
  if (left_out > 0)
    r.notes.push_back(name + ": " + std::to_string(left_out) + (left_out == 1 ? " point" : " points") +
                      " without finite counts (NaN or infinite) left out.");
  return in;
}

}  // namespace

std::optional<Anode> anode_lines(const std::string& name) {
  // K-alpha1 and K-alpha2 in Angstrom.
  struct Row {
    const char* name;
    Anode lines;
  };
  static const Row rows[] = {{"cu", {1.540593, 1.544427}}, {"co", {1.788996, 1.792850}}, {"fe", {1.936041, 1.939973}},
                             {"cr", {2.289760, 2.293663}}, {"mo", {0.709317, 0.713607}}, {"ag", {0.559422, 0.563813}}};
  const std::string n = detail::lower(name);
  for (const auto& r : rows)
    if (n == r.name) return r.lines;
  return std::nullopt;
}

Imported import_text(const std::string& path, const std::string& bytes, const Options& opt) {
  const std::string name = base_name(path);
  Imported r;
  const Beam given = take_options(opt);
  Read in = read_input(name, bytes, opt, r);
  bool as_d = false;
  Beam beam = given;
  double card_wavelength = 0;
  if (in.profile) {
    beam = profile_beam(name, given, in.radiation, in.instrument, r);
    r.peaks = profile_peaks(name, *in.profile, opt, beam, r);
    r.profile = std::move(in.profile);
    card_wavelength = beam.wavelength;
  } else {
    r.peaks = listed_peaks(name, in.table, in.layout, opt, beam, as_d, r);
    card_wavelength = beam.wavelength == kStandardWavelength && given.wavelength <= 0 ? 0 : beam.wavelength;
  }
  r.wavelength = beam.wavelength;
  keep_deck_lines(name, r.profile.has_value(), r.peaks);
  r.title = title_of(name, r, beam.label);
  make_deck(r, as_d, card_wavelength);
  return r;
}

Profile read_profile(const std::string& path, const std::string& bytes) {
  Options opt;
  opt.input = import::Input::Profile;
  Imported r;
  Read in = read_input(base_name(path), bytes, opt, r);
  return std::move(*in.profile);
}

bool to_import(const std::string& path, const std::string& bytes) {
  const std::string name = base_name(path);
  const std::string text = detail::decoded(bytes);
  const auto lines = detail::split_lines(text);
  // A deck: parameter card 1 (digits and blanks, or nothing) after the title, and an END card.
  auto card1_like = [](std::string_view c) { return c.find_first_not_of(" 0123456789.+-") == std::string_view::npos; };
  bool end_card = false;
  for (const auto line : lines) {
    const auto at = line.find("END");
    if (at == 0 || (at == 1 && line[0] == ' ')) end_card = true;
  }
  if (lines.size() >= 3 && card1_like(lines[1]) && end_card) return false;
  if (detail::instrument_file(bytes, text)) return true;
  for (const auto line : lines)
    if (line.substr(0, 4) == "BANK") return true;
  // Lines of one to three numbers, or a header naming a position column.
  const Layout t = layout_of(lines, Options{});
  if (t.header) return true;
  std::size_t rows = 0, numeric = 0;
  std::vector<std::string_view> cs;
  for (const auto line : lines) {
    const auto body = body_of(line);
    detail::split_cells(body, t.dialect, cs);
    if (cs.empty()) continue;
    ++rows;
    bool all = cs.size() <= 3;
    for (std::size_t i = 0; i < cs.size() && all; ++i) all = detail::any_number(cs[i], t.dialect.comma_decimal).has_value();
    numeric += all;
    if (rows >= kGuessRows) break;
  }
  if (rows > 0 && numeric * 10 >= rows * 9) return true;
  if (!lines.empty() && trim(lines[0]).substr(0, 1) == "#") return true;  // a comment: a deck has none
  const std::string ext = detail::extension(name);
  for (const char* e : {"xy", "xye", "fxye", "gsa", "gsas", "raw", "xra", "gda", "csv", "peaks", "xrdml", "uxd",
                        "rd", "sd", "udf", "cpi", "cif", "dbw", "rit", "neu", "xdd"})
    if (ext == e) return true;
  return false;
}

Imported import_file(const std::string& path, const Options& opt) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw Error{shown(path, path.size()) + ": cannot be opened; give the path of a readable peak list or profile."};
  std::ostringstream s;
  s << f.rdbuf();
  if (!f.good() && !f.eof()) throw Error{shown(path, path.size()) + ": cannot be read; check the file."};
  return import_text(path, s.str(), opt);
}

}  // namespace qir::import
