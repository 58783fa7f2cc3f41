// Readers of peak lists, plain profiles and GSAS standard powder data files, and the deck they make.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "import/import.h"
#include "qir/cryst/bragg.h"

namespace qir::import {
namespace {

// A number as a person wrote it, not to six decimals: 1e+300, nan, 0.5.
std::string shortest(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", x);
  return b;
}


constexpr int kDeckLines = 40;   // the deck reader uses the first 40 lines
constexpr int kLeastLines = 20;  // fewer lines and qir skips the problem
// Peak lists are short; a table with this many rows in steps of at most kProfileStep is a profile.
constexpr std::size_t kProfileRows = 200;
constexpr double kProfileStep = 0.1;

[[noreturn]] void fail(const std::string& what) { throw Error{what}; }

std::string base_name(const std::string& path) {
  const auto at = path.find_last_of('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string extension(const std::string& name) {
  const auto b = base_name(name);
  const auto at = b.find_last_of('.');
  return at == std::string::npos ? "" : lower(b.substr(at + 1));
}

std::string trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

// A text cell shown in a message: printable, and cut short.
std::string shown(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 24)) out += (static_cast<unsigned char>(c) < 32 || c == 127) ? '?' : c;
  if (s.size() > 24) out += "...";
  return out;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t e = text.find('\n', at);
    if (e == std::string::npos) e = text.size();
    std::string line = text.substr(at, e - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = e + 1;
  }
  return lines;
}

// A finite number filling the whole cell.
std::optional<double> number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Cells of a table row: separated by commas, semicolons, tabs or blanks; quotes around a cell dropped.
std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> out;
  const bool delimited = line.find_first_of(",;") != std::string::npos;
  std::string cur;
  bool any = false;
  auto push = [&] {
    std::string c = trim(cur);
    if (c.size() >= 2 && c.front() == '"' && c.back() == '"') c = c.substr(1, c.size() - 2);
    if (delimited || !c.empty()) out.push_back(c);
    cur.clear();
  };
  for (char c : line) {
    const bool sep = delimited ? (c == ',' || c == ';') : (c == ' ' || c == '\t');
    if (sep) {
      push();
      any = true;
    } else {
      cur += c;
    }
  }
  if (!cur.empty() || (delimited && any)) push();
  // A trailing separator leaves an empty last cell.
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// A header cell reduced to its name: lower case, units in brackets and separators dropped.
std::string header_name(std::string s) {
  std::string out;
  int depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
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

Column column_of(const std::string& cell) {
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

// A table of numbers with the file line each row came from.
struct Table {
  std::vector<std::vector<double>> rows;
  std::vector<int> line_of;
  std::vector<int> block_of;  // a repeated header starts a new block
  int pos_col = 0, int_col = 1, esd_col = 2;  // columns used (-1 none)
  bool header = false;
  Kind header_kind = Kind::TwoTheta;  // what a named position column holds
  bool header_named_kind = false;     // the header said two-theta or d
};

Table read_table(const std::string& name, const std::vector<std::string>& lines, const Options& opt) {
  Table t;
  // The header is the first row naming a position column; rows above it are a preamble of other programs.
  std::size_t first = 0;
  for (std::size_t i = 0; i < lines.size() && !t.header; ++i) {
    const std::string body = lines[i].substr(0, lines[i].find('#'));
    const auto cs = cells(body);
    if (cs.empty() || number(cs[0])) continue;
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
    first = i + 1;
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
  }
  std::string header_line;
  if (t.header) header_line = trim(lines[first - 1]);
  std::size_t width = 0;
  int block = 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    const std::string body = lines[i].substr(0, lines[i].find('#'));
    const auto cs = cells(body);
    if (cs.empty()) continue;
    if (t.header && trim(lines[i]) == header_line) {  // a header repeated for the next block
      ++block;
      continue;
    }
    const int ln = static_cast<int>(i) + 1;
    std::vector<double> row;
    for (const auto& c : cs) {
      const auto v = number(c);
      if (!v) {
        fail(name + ", line " + std::to_string(ln) + ": '" + shown(c) +
             "' is not a number; give a position and optionally an intensity on each line, or comment the line out "
             "with #.");
      }
      row.push_back(*v);
    }
    if (t.header && static_cast<int>(row.size()) <= t.pos_col) {
      fail(name + ", line " + std::to_string(ln) + ": the row has " + std::to_string(row.size()) +
           " values but the header puts the position in column " + std::to_string(t.pos_col + 1) +
           "; give every row all the header's columns.");
    }
    if (width == 0) width = row.size();
    t.rows.push_back(std::move(row));
    t.line_of.push_back(ln);
    t.block_of.push_back(block);
  }
  if (!t.header) {
    t.int_col = width >= 2 ? 1 : -1;
    t.esd_col = width >= 3 ? 2 : -1;
  }
  return t;
}

// Whether the table is a measured profile: many rows in small steps.
bool looks_like_profile(const std::string& name, const Table& t) {
  const std::string ext = extension(name);
  for (const char* e : {"xy", "xye", "fxye", "gsa", "gsas", "raw", "xra", "gda"})
    if (ext == e) return true;
  if (t.rows.size() < kProfileRows) return false;
  std::vector<double> steps;
  for (std::size_t i = 1; i < t.rows.size(); ++i) steps.push_back(t.rows[i][t.pos_col] - t.rows[i - 1][t.pos_col]);
  std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
  const double med = steps[steps.size() / 2];
  return med > 0 && med <= kProfileStep;
}

double cell_or(const std::vector<double>& row, int col, double dflt) {
  return col >= 0 && col < static_cast<int>(row.size()) ? row[col] : dflt;
}

void check_profile_point(const std::string& name, int ln, double x, double y, double prev_x, bool first) {
  const std::string at = name + ", line " + std::to_string(ln) + ": ";
  if (!(x > 0 && x < 180)) fail(at + "the angle " + std::to_string(x) + " is not a two-theta between 0 and 180 degrees; give the profile's angle in the first column.");
  if (!first && !(x > prev_x))
    fail(at + "the angle does not increase from the line before; sort the profile by angle and remove repeated points.");
  if (y < 0) fail(at + "the counts are negative; give measured counts, not background-subtracted ones.");
}

Profile table_profile(const std::string& name, const Table& t) {
  Profile p;
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    const auto& r = t.rows[i];
    const int ln = t.line_of[i];
    if (static_cast<int>(r.size()) <= std::max(t.pos_col, t.int_col) || t.int_col < 0)
      fail(name + ", line " + std::to_string(ln) + ": a profile line needs an angle and counts; give two or three columns (angle, counts, esd).");
    const double x = r[t.pos_col], y = r[t.int_col];
    check_profile_point(name, ln, x, y, p.x.empty() ? 0 : p.x.back(), p.x.empty());
    p.x.push_back(x);
    p.y.push_back(y);
    p.esd.push_back(cell_or(r, t.esd_col, 0));
  }
  return p;
}

// GSAS standard powder data: a title, a BANK record giving the binning, then the counts.
std::optional<Profile> gsas_profile(const std::string& name, const std::vector<std::string>& lines) {
  std::size_t b = 0;
  while (b < lines.size() && lines[b].compare(0, 4, "BANK") != 0) ++b;
  if (b == lines.size()) return std::nullopt;
  const int bank_ln = static_cast<int>(b) + 1;
  std::istringstream in(lines[b]);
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
    const std::string& line = lines[i];
    const int ln = static_cast<int>(i) + 1;
    if (line.compare(0, 4, "BANK") == 0) break;
    if (trim(line).empty()) continue;
    auto add = [&](double x, double y, double e) {
      check_profile_point(name, ln, x, y, p.x.empty() ? 0 : p.x.back(), p.x.empty());
      p.x.push_back(x);
      p.y.push_back(y);
      p.esd.push_back(e);
    };
    auto bad = [&](std::string_view cell) {
      fail(name + ", line " + std::to_string(ln) + ": '" + shown(trim(cell)) + "' is not a number; repair the " + type +
           " data record.");
    };
    if (type == "FXYE") {
      std::istringstream r(line);
      std::string a, bb, c;
      r >> a >> bb >> c;
      const auto x = number(a), y = number(bb), e = number(c);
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
      const std::string field = line.substr(f * 8, 8);
      if (trim(field).empty()) continue;
      const double x = start + step * static_cast<double>(p.x.size());
      if (type == "STD") {
        const std::string ncs = trim(field.substr(0, 2));
        double nc = 1;
        if (!ncs.empty() && ncs.find_first_not_of("0123456789") == std::string::npos) nc = std::max(1, std::stoi(ncs));
        std::string ys = trim(field.substr(std::min<std::size_t>(2, field.size())));
        if (!ncs.empty() && ncs.find_first_not_of("0123456789") != std::string::npos) ys = trim(field);
        const auto y = number(ys);
        if (!y) bad(field);
        add(x, *y, std::sqrt(std::max(*y, 1.0) / nc));
      } else {
        if (f % 2 == 1) continue;
        const std::string es = line.size() > (f + 1) * 8 ? line.substr((f + 1) * 8, 8) : "";
        const auto y = number(trim(field)), e = number(trim(es));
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

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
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

void make_deck(Imported& r, bool as_d) {
  std::string deck = card80(r.title) + "\n";
  // Parameter card 1: no manual page (column 1), intensity codes on the line cards (column 3), the wavelength.
  std::string card1 = "9 1";
  card1.resize(20, ' ');
  if (r.wavelength > 0) card1 += std::string(10 - fixed(r.wavelength, 5).size(), ' ') + fixed(r.wavelength, 5);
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

std::string wavelength_text(const Imported& r, const Options& opt) {
  if (r.wavelength <= 0) return "no wavelength";
  std::string s;
  if (opt.anode) {
    s = opt.anode->substr(0, 1);
    for (char c : opt.anode->substr(1)) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    s += " Ka1 ";
  }
  return s + fixed(r.wavelength, 5) + " A";
}

// The wavelength of the options into r; the K-alpha2 / K-alpha1 ratio of an anode.
std::optional<double> take_options(const Options& opt, Imported& r) {
  std::optional<double> ka2;
  if (opt.anode) {
    const auto a = anode_lines(*opt.anode);
    if (!a) fail("--anode " + shown(*opt.anode) + ": not a known anode; give Cu, Co, Fe, Cr, Mo or Ag, or the wavelength with --wavelength.");
    if (opt.wavelength) fail("--anode and --wavelength both given; give only one of them.");
    r.wavelength = a->kalpha1;
    ka2 = a->kalpha2 / a->kalpha1;
  } else if (opt.wavelength) {
    if (!(*opt.wavelength > 0.1 && *opt.wavelength < 10))
      fail("--wavelength " + shortest(*opt.wavelength) + ": not a wavelength in Angstrom; give one between 0.1 and 10.");
    r.wavelength = *opt.wavelength;
  }
  if (!(opt.threshold > 0 && opt.threshold < 1e6)) fail("--threshold: give a positive number of standard deviations.");
  if (opt.max_peaks < kLeastLines) fail("--max-peaks: qir needs at least 20 lines; give 20 or more.");
  return ka2;
}

// A profile (GSAS data, or a table that looks like one or is said to be), or else the table of a peak list.
std::optional<Profile> read_input(const std::string& name, const std::vector<std::string>& lines, const Options& opt,
                                  Table& table) {
  std::optional<Profile> prof;
  if (opt.input != Input::Peaks) prof = gsas_profile(name, lines);
  if (prof) return prof;
  table = read_table(name, lines, opt);
  const bool is_profile = opt.input == Input::Profile || (opt.input == Input::Auto && looks_like_profile(name, table));
  if (is_profile) prof = table_profile(name, table);
  return prof;
}

// The peaks the search finds on a profile, the strongest max_peaks of them.
std::vector<Peak> profile_peaks(const std::string& name, const Profile& prof, const Options& opt,
                                std::optional<double> ka2, Imported& r) {
  if (r.wavelength <= 0)
    fail(name + ": a measured profile needs the wavelength; give --wavelength in Angstrom or --anode Cu|Co|Fe|Cr|Mo|Ag.");
  if (prof.x.size() < 50) fail(name + ": the profile has only " + std::to_string(prof.x.size()) + " points; give the whole measured profile.");
  auto found = find_peaks(prof, opt.threshold, ka2, r.kalpha2_dropped);
  if (static_cast<int>(found.size()) > opt.max_peaks) {
    std::sort(found.begin(), found.end(), [](const Peak& a, const Peak& b) { return a.intensity > b.intensity; });
    found.resize(opt.max_peaks);
  }
  for (auto& p : found) p.d = cryst::d_of_two_theta(p.two_theta, r.wavelength);
  return found;
}

// Refuses a position that breaks the rising or falling order of its block; `direction` carries the order.
void check_order(const Table& table, std::size_t i, const std::string& at, int& direction) {
  const double v = table.rows[i][table.pos_col];
  if (i == 0 || table.block_of[i] != table.block_of[i - 1]) {
    direction = 0;
    return;
  }
  const double prev = table.rows[i - 1][table.pos_col];
  const int step = v > prev ? 1 : v < prev ? -1 : 0;
  if (direction == 0) direction = step;
  else if (step == -direction)
    fail(at + "the position " + fixed(v, 5) + " breaks the " + (direction > 0 ? "rising" : "falling") +
         " order of the lines before it; sort the list by position.");
}

// The peak of a listed position v of the given kind; wavelength 0 when none was given.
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
  if (wavelength > 0) {
    if (p.d <= wavelength / 2) fail(at + "the d-spacing " + fixed(p.d, 5) + " is below half the wavelength; check the wavelength and the kind of the column.");
    p.two_theta = cryst::two_theta_of_d(p.d, wavelength);
  }
  // Without a wavelength the deck's standard one must reach the line.
  if (wavelength <= 0 && p.d <= 1.5406 / 2)
    fail(at + "the d-spacing " + fixed(p.d, 5) + " is below the reach of the standard wavelength; give --wavelength.");
  return p;
}

// The peaks of a list, in its order; as_d when the deck is to give them as d-spacings.
std::vector<Peak> listed_peaks(const std::string& name, const Table& table, const Options& opt, double wavelength,
                               bool& as_d) {
  const Kind kind = table.header_named_kind ? table.header_kind : opt.kind;
  if (kind == Kind::TwoTheta && wavelength <= 0)
    fail(name + ": a list of two-theta values needs the wavelength; give --wavelength in Angstrom or --anode Cu|Co|Fe|Cr|Mo|Ag (or --kind d for d-spacings).");
  as_d = kind != Kind::TwoTheta;
  std::vector<Peak> peaks;
  int direction = 0;  // of the positions in the block: +1 rising, -1 falling
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    const auto& row = table.rows[i];
    const std::string at = name + ", line " + std::to_string(table.line_of[i]) + ": ";
    check_order(table, i, at, direction);
    const double inten = cell_or(row, table.int_col, 0);
    if (inten < 0) fail(at + "the intensity is negative; give intensities of zero or more.");
    Peak p = listed_peak(at, row[table.pos_col], kind, wavelength);
    p.intensity = inten;
    peaks.push_back(p);
  }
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
std::string title_of(const std::string& name, const Imported& r, const Options& opt) {
  const bool from_profile = r.profile.has_value();
  // A long file name gives way.
  const std::string what = ": " + std::to_string(r.peaks.size()) + (from_profile ? " peaks of the profile, " : " lines, ") + wavelength_text(r, opt);
  std::string title = name.size() + what.size() <= 70 ? name + what : name.substr(0, 70 - std::min<std::size_t>(what.size(), 70)) + what;
  for (auto& c : title)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return title;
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
  const std::string n = lower(name);
  for (const auto& r : rows)
    if (n == r.name) return r.lines;
  return std::nullopt;
}

Imported import_text(const std::string& path, const std::string& text, const Options& opt) {
  const std::string name = base_name(path);
  Imported r;
  const std::optional<double> ka2 = take_options(opt, r);
  const auto lines = split_lines(text);
  Table table;
  std::optional<Profile> prof = read_input(name, lines, opt, table);
  bool as_d = false;
  if (prof) {
    r.peaks = profile_peaks(name, *prof, opt, ka2, r);
    r.profile = std::move(prof);
  } else {
    r.peaks = listed_peaks(name, table, opt, r.wavelength, as_d);
  }
  keep_deck_lines(name, r.profile.has_value(), r.peaks);
  r.title = title_of(name, r, opt);
  make_deck(r, as_d);
  return r;
}

Profile read_profile(const std::string& path, const std::string& text) {
  const std::string name = base_name(path);
  const auto lines = split_lines(text);
  if (auto p = gsas_profile(name, lines)) return *p;
  Options opt;
  opt.input = Input::Profile;
  return table_profile(name, read_table(name, lines, opt));
}

Imported import_file(const std::string& path, const Options& opt) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw Error{path + ": cannot be opened; give the path of a readable peak list or profile."};
  std::ostringstream s;
  s << f.rdbuf();
  if (!f.good() && !f.eof()) throw Error{path + ": cannot be read; check the file."};
  return import_text(path, s.str(), opt);
}

}  // namespace qir::import
