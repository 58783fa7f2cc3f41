// SVG plots and the HTML page of a run, drawn from the answers (the tables from the results' JSON); no
// scripts, fonts or styles from outside the files.
#include "qir/cli/plots.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "qir/cryst/uncertainty.h"

namespace qir::cli {
namespace {

using answer::Source;
using answer::State;
using cryst::CalcLine;

// The plot, top to bottom: the title; room for the index labels; the observed pattern; each tick row
// under its own line of text; the differences; the axis in two-theta and the key.
constexpr double kWidth = 960, kHeight = 476;
constexpr double kLeft = 70, kRight = 20;
constexpr double kTopY0 = 30, kTopY1 = 230;     // the observed pattern, its frame's top and its base
constexpr double kPatternTop = 76;              // where the lines start and the profile's highest count
constexpr double kRow1 = 248, kRow2 = 279;      // tick rows: answer, higher symmetry (14 high)
constexpr double kDiffY0 = 305, kDiffY1 = 425;  // differences
constexpr double kAxisNumbers = 443, kKeyLine = 465;
constexpr int kLabelled = 8;                    // observed lines labelled with their indices in print
constexpr const char* kIndexed = "#1f4e9c";
constexpr const char* kUnindexed = "#d62728";
constexpr const char* kCalc = "#2a8a2a";
constexpr const char* kSym = "#8e44ad";

std::string num(double x, int places = 2) {
  char b[48];
  std::snprintf(b, sizeof b, "%.*f", places, std::isfinite(x) ? x : 0.0);
  return b;
}

std::string esc(const std::string& s) {
  std::string o;
  for (char c : s) {
    if (c == '<') o += "&lt;";
    else if (c == '>') o += "&gt;";
    else if (c == '&') o += "&amp;";
    else if (c == '"') o += "&quot;";
    else o += c;
  }
  return o;
}

std::string str(const Json& j, const char* k) {
  return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : std::string();
}

std::string hkl(int h, int k, int l) { return std::to_string(h) + " " + std::to_string(k) + " " + std::to_string(l); }

// An angle a crystal system fixes prints as it is (90, 120); any other to `places`.
std::string angle(double x, int places = 3) {
  for (double fixed : {60.0, 90.0, 120.0})
    if (std::fabs(x - fixed) < 5e-5) return num(fixed, 0);
  return num(x, places);
}

// A lattice in words: system, centring and its cell.
std::string lattice_words(const answer::Lattice& l) {
  return l.system + " " + std::string(1, l.centring) + ", a=" + num(l.cell.a, 4) + " b=" + num(l.cell.b, 4) +
         " c=" + num(l.cell.c, 4) + " \u00c5, \u03b1=" + angle(l.cell.alpha, 2) + " \u03b2=" + angle(l.cell.beta, 2) +
         " \u03b3=" + angle(l.cell.gamma, 2) + "\u00b0";
}

// Width of a text in the plot's sans-serif font, overestimated so that what is placed by it never
// touches its neighbours: em fractions a little above the widest common faces'.
double text_width(const std::string& s, double size) {
  double w = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte of a character counted already
    if (c == ' ' || c == '.' || c == ',' || c == ':' || c == ';' || c == '\'' || c == 'i' || c == 'l' || c == '|')
      w += 0.42;
    else if (c == 'm' || c == 'w' || c == 'M' || c == 'W' || c == '=' || c == '+' || c >= 0x80)
      w += 1.0;
    else
      w += 0.72;
  }
  return w * size;
}

// The text cut at a character so that it fits `width`, an ellipsis marking the cut.
std::string fitted(const std::string& s, double size, double width) {
  if (text_width(s, size) <= width) return s;
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    if (text_width(out + s.substr(i, n) + "\u2026", size) > width) break;
    out += s.substr(i, n);
    i += n;
  }
  return out + "\u2026";
}

// The problem's own object in its deck's results.
const Json* problem_of(const Json& deck, const Answer& a) {
  if (!deck.contains("problems") || !deck["problems"].is_array()) return nullptr;
  for (const auto& p : deck["problems"])
    if (p.is_object() && p.contains("problem") && p["problem"].is_number_integer() && p["problem"].get<int>() == a.problem)
      return &p;
  return nullptr;
}

// The range in two-theta of the plot: the observed lines, a little margin, the profile cut to it.
struct Frame {
  double x0 = 0, x1 = 1;
  double X(double t) const { return kLeft + (t - x0) / (x1 - x0) * (kWidth - kLeft - kRight); }
  // in range as the SVG states its range (data-x0, data-x1), so that a reader of the file counts alike
  bool shows(double t) const { return t >= std::stod(num(x0, 4)) && t <= std::stod(num(x1, 4)); }
};

Frame frame_of(const Answer& a) {
  double lo = a.lines.front().two_theta_obs, hi = lo;
  for (const auto& l : a.lines) {
    lo = std::min(lo, l.two_theta_obs);
    hi = std::max(hi, l.two_theta_obs);
  }
  const double pad = std::max(0.5, 0.02 * (hi - lo));
  return {std::max(0.0, lo - pad), std::min(180.0, hi + pad)};
}

std::string vertical_label(double y, const std::string& text) {
  return "<text x=\"16\" y=\"" + num(y) + "\" transform=\"rotate(-90 16 " + num(y) +
         ")\" text-anchor=\"middle\">" + text + "</text>\n";
}

std::string svg_head(const Frame& f, const std::string& title) {
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"qir-plot\" data-x0=\"" + num(f.x0, 4) +
                  "\" data-x1=\"" + num(f.x1, 4) + "\" width=\"" + num(kWidth, 0) + "\" height=\"" + num(kHeight, 0) +
                  "\" viewBox=\"0 0 " + num(kWidth, 0) + " " + num(kHeight, 0) +
                  "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  s += "<title>" + esc(title) + "</title>\n";
  s += "<rect class=\"plot-area\" x=\"" + num(kLeft) + "\" y=\"" + num(kTopY0) + "\" width=\"" +
       num(kWidth - kLeft - kRight) + "\" height=\"" + num(kDiffY1 - kTopY0) + "\" fill=\"#ffffff\" stroke=\"#888\"/>\n";
  // bold is wider than the plain face the estimate is made for
  s += "<text class=\"label\" x=\"" + num(kLeft) + "\" y=\"18\" font-weight=\"bold\">" +
       esc(fitted(title, 12 * 1.1, kWidth - kLeft - kRight)) + "</text>\n";
  return s;
}

// A round step of about `span` / 4: 1, 2 or 5 times a power of ten.
double round_step(double span) {
  const double raw = std::max(span / 4, 1e-9);
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (m * p >= raw) return m * p;
  return 10 * p;
}

// A count as the axis prints it, in the unit of the axis's largest: 800; 12k; 1.5M.
std::string count_text(double v, double largest) {
  char b[32];
  if (v == 0) return "0";
  if (largest >= 1e6) std::snprintf(b, sizeof b, "%gM", v / 1e6);
  else if (largest >= 1e4) std::snprintf(b, sizeof b, "%gk", v / 1e3);
  else std::snprintf(b, sizeof b, "%g", v);
  return b;
}

using Points = std::vector<std::pair<double, double>>;  // x, y in the plot

// The measured profile, scaled to the highest count in range, with its scale of counts on the left;
// `drawn` gets its points.
std::string profile_part(const Frame& f, const Json& profile, Points& drawn) {
  const auto& xs = profile["two_theta"];
  const auto& ys = profile["counts"];
  double ymax = 1;
  for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i)
    if (xs[i].get<double>() >= f.x0 && xs[i].get<double>() <= f.x1) ymax = std::max(ymax, ys[i].get<double>());
  const auto Y = [&](double c) { return kTopY1 - std::max(c, 0.0) / ymax * (kTopY1 - kPatternTop); };
  std::string pts;
  for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
    if (xs[i].get<double>() < f.x0 || xs[i].get<double>() > f.x1) continue;
    drawn.push_back({f.X(xs[i].get<double>()), Y(ys[i].get<double>())});
    pts += num(drawn.back().first, 1) + "," + num(drawn.back().second, 1) + " ";
  }
  std::string s = "<polyline class=\"profile\" fill=\"none\" stroke=\"#444\" stroke-width=\"1\" points=\"" + pts + "\"/>\n";
  const double step = round_step(ymax);
  const double largest = std::floor(ymax / step + 1e-9) * step;
  s += "<g class=\"counts-axis\" font-size=\"10\">\n";
  for (int k = 0; k * step <= ymax * (1 + 1e-9) && k <= 10; ++k) {
    const double y = Y(k * step);
    s += "<line x1=\"" + num(kLeft - 4) + "\" x2=\"" + num(kLeft) + "\" y1=\"" + num(y) + "\" y2=\"" + num(y) +
         "\" stroke=\"#444\"/>\n<text class=\"label\" x=\"" + num(kLeft - 6) + "\" y=\"" + num(y + 3.5) +
         "\" text-anchor=\"end\">" + count_text(k * step, largest) + "</text>\n";
  }
  return s + "</g>\n" + vertical_label((kPatternTop + kTopY1) / 2, "counts");
}

// The strength of each observed line, from the import's peaks (matched by position) or the deck's
// intensity codes; empty when there are neither.
std::vector<double> strengths(const Json& deck, const Answer& a) {
  std::vector<double> s(a.lines.size(), 0);
  bool any = false;
  if (deck.contains("import") && deck["import"].is_object() && deck["import"]["peaks"].is_array()) {
    const Json& peaks = deck["import"]["peaks"];
    for (std::size_t i = 0; i < a.lines.size(); ++i) {
      double best = 0.02;  // the deck's lines are the peaks at the deck's precision
      for (const auto& p : peaks) {
        const double d = std::fabs(p["two_theta"].get<double>() - a.lines[i].two_theta_obs);
        if (d <= best) {
          best = d;
          s[i] = p["intensity"].get<double>();
          any = true;
        }
      }
    }
    if (any) return s;
  }
  if (const Json* p = problem_of(deck, a); p && (*p)["lines"].is_array()) {
    const Json& lines = (*p)["lines"];
    for (std::size_t i = 0; i < a.lines.size() && i < lines.size(); ++i) {
      const std::string code = str(lines[i], "code");
      s[i] = code == "VS" ? 5 : code == "S" ? 4 : code == "M" ? 3 : code == "W" ? 2 : code == "VW" ? 1 : 0;
      any = any || s[i] > 0;
    }
    if (any) return s;
  }
  return {};
}

// The indexed lines whose indices are printed: the most intense (the first on a tie), or the first
// ones when nothing tells their intensities.
std::vector<std::size_t> labelled_lines(const Answer& a, const std::vector<double>& strength) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < a.lines.size(); ++i)
    if (a.lines[i].indexed) order.push_back(i);
  if (!strength.empty())
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return strength[x] > strength[y]; });
  if (order.size() > static_cast<std::size_t>(kLabelled)) order.resize(kLabelled);
  return order;
}

// Each observed line, coloured by whether the answer indexes it: under a profile a short mark at its
// foot; otherwise a stick, as high as its intensity where every line has one. The strongest are
// labelled with their indices: the strongest first, each just above what is drawn beneath it (the
// sticks' tops, the profile), raised above any label placed already that it would touch, and left out
// (its indices still on hover) when it would reach the frame's top.
std::string observed_part(const Frame& f, const Json& deck, const Answer& a, Points drawn) {
  std::string s;
  const bool profile = !drawn.empty();
  const std::vector<double> strength = strengths(deck, a);
  double smax = 0;
  bool every = !strength.empty();
  for (double v : strength) {
    smax = std::max(smax, v);
    every = every && v > 0;
  }
  if (!profile) s += vertical_label((kPatternTop + kTopY1) / 2, every ? "observed lines, intensity" : "observed lines");
  for (std::size_t i = 0; i < a.lines.size(); ++i) {
    const auto& l = a.lines[i];
    const double x = f.X(l.two_theta_obs);
    const double top = profile ? kTopY1 - 40
                       : every ? kTopY1 - std::max(6.0, strength[i] / smax * (kTopY1 - kPatternTop))
                               : kPatternTop;
    drawn.push_back({x, top});
    const std::string tip = "line " + std::to_string(l.n) + ": " + num(l.two_theta_obs, 3) + "\u00b0" +
                            (l.indexed ? ", " + hkl(l.h, l.k, l.l) : std::string(", not indexed"));
    s += "<line class=\"obs " + std::string(l.indexed ? "indexed" : "unindexed") + "\" x1=\"" + num(x) + "\" x2=\"" +
         num(x) + "\" y1=\"" + num(top) + "\" y2=\"" + num(kTopY1) + "\" stroke=\"" +
         (l.indexed ? kIndexed : kUnindexed) + "\" stroke-width=\"" + (l.indexed ? "1.5" : "2.5") + "\"><title>" +
         esc(tip) + "</title></line>\n";
  }
  // a label's box from its baseline: the face's ascent and descent, rounded up
  constexpr double kSize = 10, kAscent = 10, kDescent = 3, kGap = 2;
  struct Box {
    double x0, x1, y0, y1;
  };
  std::vector<Box> placed;
  // the highest point drawn under [x0, x1], a stroke's width either side
  const auto ceiling = [&](double x0, double x1) {
    double y = kTopY1;
    for (const auto& [px, py] : drawn)
      if (px >= x0 - 1.5 && px <= x1 + 1.5) y = std::min(y, py);
    return y;
  };
  for (std::size_t i : labelled_lines(a, strength)) {
    const auto& l = a.lines[i];
    const std::string text = hkl(l.h, l.k, l.l);
    const double w = text_width(text, kSize);
    const double cx = std::clamp(f.X(l.two_theta_obs), kLeft + 2 + w / 2, kWidth - kRight - 2 - w / 2);
    Box b{cx - w / 2, cx + w / 2, 0, ceiling(cx - w / 2, cx + w / 2) - kGap};
    b.y0 = b.y1 - kAscent - kDescent;
    for (bool moved = true; moved;) {
      moved = false;
      for (const Box& o : placed) {
        if (b.x0 >= o.x1 + kGap || o.x0 >= b.x1 + kGap || b.y0 >= o.y1 + kGap || o.y0 >= b.y1 + kGap) continue;
        b.y1 = o.y0 - kGap;
        b.y0 = b.y1 - kAscent - kDescent;
        moved = true;
      }
    }
    if (b.y0 < kTopY0 + kGap) continue;
    placed.push_back(b);
    s += "<text class=\"label hkl\" data-line=\"" + std::to_string(l.n) + "\" x=\"" + num(cx) + "\" y=\"" +
         num(b.y1 - kDescent) + "\" text-anchor=\"middle\" font-size=\"10\" fill=\"" + kIndexed + "\">" + text +
         "<title>line " + std::to_string(l.n) + ": " + num(l.two_theta_obs, 3) + "\u00b0</title></text>\n";
  }
  return s;
}

// A row of ticks at the calculated lines, its name left of the frame and its lattice on a line of its
// own above the ticks, cut to the frame's width.
std::string tick_row(const Frame& f, const std::vector<CalcLine>& lines, double y, const char* colour,
                     const char* cls, const char* name, const std::string& label) {
  std::string s = "<text class=\"label\" x=\"" + num(kLeft - 4) + "\" y=\"" + num(y + 11) +
                  "\" text-anchor=\"end\" font-size=\"10\">" + name + "</text>\n";
  for (const auto& k : lines) {
    if (!f.shows(k.two_theta)) continue;
    const double x = f.X(k.two_theta);
    s += "<line class=\"tick " + std::string(cls) + "\" x1=\"" + num(x) + "\" x2=\"" + num(x) + "\" y1=\"" + num(y) +
         "\" y2=\"" + num(y + 14) + "\" stroke=\"" + colour + "\" stroke-width=\"1.2\"><title>" + hkl(k.h, k.k, k.l) +
         "  " + num(k.two_theta, 3) + "\u00b0</title></line>\n";
  }
  s += "<text class=\"label cell\" x=\"" + num(kLeft + 4) + "\" y=\"" + num(y - 5) + "\" font-size=\"10\" fill=\"" +
       colour + "\">" + esc(fitted(label, 10, kWidth - kLeft - kRight - 8)) + "<title>" + esc(label) +
       "</title></text>\n";
  return s;
}

// Observed minus calculated two-theta of the indexed lines, scaled to the largest.
std::string differences_part(const Frame& f, const Answer& a) {
  double dmax = 0.01;
  for (const auto& l : a.lines)
    if (l.indexed) dmax = std::max(dmax, std::fabs(l.two_theta_obs - l.two_theta_calc));
  const double ymid = (kDiffY0 + kDiffY1) / 2;
  const auto Y = [&](double d) { return ymid - d / dmax * (kDiffY1 - kDiffY0) / 2 * 0.9; };
  std::string s = "<line class=\"zero\" x1=\"" + num(kLeft) + "\" x2=\"" + num(kWidth - kRight) + "\" y1=\"" +
                  num(ymid) + "\" y2=\"" + num(ymid) + "\" stroke=\"#aaa\"/>\n";
  for (const auto& l : a.lines) {
    if (!l.indexed) continue;
    const double d = l.two_theta_obs - l.two_theta_calc;
    s += "<circle class=\"diff\" cx=\"" + num(f.X(l.two_theta_obs)) + "\" cy=\"" + num(Y(d)) + "\" r=\"3\" fill=\"" +
         kIndexed + "\"><title>" + num(l.two_theta_obs, 3) + "\u00b0: " + num(d, 4) + "\u00b0</title></circle>\n";
  }
  s += "<text class=\"label\" x=\"" + num(kLeft - 6) + "\" y=\"" + num(Y(dmax) + 4) +
       "\" text-anchor=\"end\" font-size=\"10\">+" + num(dmax, 3) + "</text>\n";
  s += "<text class=\"label\" x=\"" + num(kLeft - 6) + "\" y=\"" + num(Y(-dmax) + 4) +
       "\" text-anchor=\"end\" font-size=\"10\">-" + num(dmax, 3) + "</text>\n";
  s += vertical_label(ymid, "\u0394 2\u03b8 obs\u2212calc (\u00b0)");
  return s;
}

// The axis in two-theta and, below it on the left, the key of the colours.
std::string axis_and_key(const Frame& f, bool symmetry_row) {
  std::string s;
  const double span = f.x1 - f.x0;
  const double step = span > 60 ? 10 : span > 25 ? 5 : span > 8 ? 2 : span > 3 ? 1 : 0.5;
  for (double t = std::ceil(f.x0 / step) * step; t <= f.x1; t += step) {
    s += "<line x1=\"" + num(f.X(t)) + "\" x2=\"" + num(f.X(t)) + "\" y1=\"" + num(kDiffY1) + "\" y2=\"" +
         num(kDiffY1 + 5) + "\" stroke=\"#444\"/>\n";
    s += "<text class=\"label\" x=\"" + num(f.X(t)) + "\" y=\"" + num(kAxisNumbers) + "\" text-anchor=\"middle\">" +
         num(t, step < 1 ? 1 : 0) + "</text>\n";
  }
  s += "<text class=\"label axis-label\" x=\"" + num((kLeft + kWidth - kRight) / 2) + "\" y=\"" + num(kKeyLine) +
       "\" text-anchor=\"middle\">2\u03b8 (degrees)</text>\n";
  s += "<text class=\"label key\" x=\"" + num(kLeft) + "\" y=\"" + num(kKeyLine) + "\" font-size=\"11\"><tspan fill=\"" +
       std::string(kIndexed) + "\">\u2502 indexed</tspan>  <tspan fill=\"" + kUnindexed +
       "\">\u2502 not indexed</tspan>  <tspan fill=\"" + kCalc + "\">\u2502 calculated</tspan>" +
       (symmetry_row ? "  <tspan fill=\"" + std::string(kSym) + "\">\u2502 higher symmetry</tspan>" : std::string()) +
       "</text>\n";
  return s;
}

}  // namespace

std::string svg_name(const std::string& stem, const Answer& a) { return stem + "_" + std::to_string(a.problem) + ".svg"; }

std::string problem_svg(const Json& deck, const Answer& a) {
  if (a.lines.empty()) return {};
  const Json* profile = nullptr;
  if (deck.contains("import") && deck["import"].is_object() && deck["import"]["profile"].is_object())
    profile = &deck["import"]["profile"];
  const Frame f = frame_of(a);
  std::string s = svg_head(f, a.title);
  Points drawn;
  if (profile) s += profile_part(f, *profile, drawn);
  s += observed_part(f, deck, a, drawn);
  if (a.lattice && !a.calculated.empty()) s += tick_row(f, a.calculated, kRow1, kCalc, "calc", "answer", lattice_words(*a.lattice));
  const bool sym = a.higher_symmetry && !a.higher_symmetry->calculated.empty();
  if (sym) {
    const auto& l = a.higher_symmetry->lattice;
    s += tick_row(f, a.higher_symmetry->calculated, kRow2, kSym, "sym", "symm.",
                  "the classic search's higher symmetry: " + lattice_words(l));
  }
  s += differences_part(f, a);
  s += axis_and_key(f, sym);
  s += "</svg>\n";
  return s;
}

namespace {

int unindexed_of(const Answer& a) {
  int n = 0;
  for (const auto& l : a.lines) n += l.indexed ? 0 : 1;
  return n;
}

std::string lines_words(int n) { return n == 1 ? "line" : std::to_string(n) + " lines"; }

// The classic's higher-symmetry lattice says something the answer does not: another system, centring
// or volume.
bool symmetry_differs(const Answer& a) {
  if (!a.higher_symmetry) return false;
  if (!a.lattice) return true;
  const auto& h = a.higher_symmetry->lattice;
  const auto& l = *a.lattice;
  return h.system != l.system || h.centring != l.centring ||
         std::fabs(h.cell.volume - l.cell.volume) > 0.01 * std::max(h.cell.volume, l.cell.volume);
}

std::string state_words(const Answer& a) {
  switch (a.state) {
    case State::Solved:
      return a.source == Source::Robust ? "Solved by the robust search, confidence " + a.confidence + "." : "Solved.";
    case State::Weak: return "A weak answer: " + a.reason + ".";
    case State::NoLattice: return "No lattice found: " + a.reason + ".";
    case State::Skipped: return "Skipped: " + a.reason + ".";
    case State::CutShort: return "Cut short: " + a.reason + ".";
  }
  return {};
}

// What to try next, from what the answer shows and what has run already: nothing is advised that the
// run did, nor a check of lines that are all indexed.
std::string next_steps(const Json& d, const Json& p, const Answer& a) {
  const int unindexed = a.lattice ? unindexed_of(a) : 0;
  std::vector<std::string> s;
  const auto check_unindexed = [&] {
    if (unindexed > 0)
      s.push_back("Check the " + lines_words(unindexed) + " left unindexed (red in the plot): an impurity, a "
                  "misread line, or a cell still too small.");
  };
  switch (a.state) {
    case State::Solved:
      check_unindexed();
      if (symmetry_differs(a))
        s.push_back("Compare the cell with the classic search's higher-symmetry lattice (the second row of ticks).");
      if (s.empty())
        s.push_back(a.runner_up ? "Every line is indexed; compare the cell with the runner-up." : "Every line is indexed.");
      break;
    case State::Skipped:
      s.push_back("Give at least 20 lines (up to 40 are used); for a very large cell the first lines must be "
                  "measured very precisely.");
      break;
    case State::CutShort: s.push_back("Complete the deck: every problem ends with its cards and the deck with END."); break;
    case State::Weak:
    case State::NoLattice: {
      check_unindexed();
      const bool imported = d.contains("import") && d["import"].is_object();
      s.push_back(imported ? "Check the wavelength, or change the peak search (--threshold, --max-peaks) so that "
                             "weak or doubtful peaks are left out."
                           : "Try a larger tolerance on two-theta (columns 71-78) or more lines (up to 40).");
      if (!a.robust) {
        s.push_back("Try the zero check (a 1 in column 33 of the first parameter card) or a zero correction, or "
                    "the robust search (--robust), which tries zero shifts and lines left out.");
        break;
      }
      const Json dicho = p.contains("robust") && p["robust"].is_object() && p["robust"].contains("dichotomy")
                             ? p["robust"]["dichotomy"]
                             : Json(nullptr);
      if (dicho.is_null())
        s.push_back("The second engine did not run on this problem: --engines all runs it.");
      else if (dicho.contains("ran") && !dicho["ran"].get<bool>())
        s.push_back("Install the second engine's worker (see the note below the robust search's table).");
      else if (dicho.value("budget_cut", false))
        s.push_back("The second engine stopped at its time budget: give it longer (--budget SECONDS).");
      break;
    }
  }
  std::string out;
  for (const auto& x : s) out += (out.empty() ? "" : " ") + x;
  return out;
}

std::string runner_up_words(const Answer& a) {
  const auto& r = *a.runner_up;
  return "Runner-up: " + lattice_words(r.lattice) + ", volume " + num(r.lattice.cell.volume, 2) + " \u00c5\u00b3, " +
         std::to_string(r.figures.indexed) + " of " + std::to_string(r.figures.lines) + " lines indexed, M20 " +
         num(r.figures.m20, 1) + (r.why.empty() ? std::string() : "; it loses on " + r.why) + ".";
}

// The header cells of a cell's constants, with their units.
constexpr const char* kCellHeads =
    "<th>a (\u00c5)</th><th>b (\u00c5)</th><th>c (\u00c5)</th><th>\u03b1 (\u00b0)</th><th>\u03b2 (\u00b0)</th>"
    "<th>\u03b3 (\u00b0)</th><th>volume (\u00c5\u00b3)</th>";

std::string td(const char* key, const std::string& text, const char* cls = nullptr) {
  return std::string("<td data-k=\"") + key + "\"" + (cls ? std::string(" class=\"") + cls + "\"" : std::string()) +
         ">" + text + "</td>";
}

std::string cell_cells(const Json& c, double volume) {
  std::string s;
  for (const char* k : {"a", "b", "c"}) s += td(k, num(c[k].get<double>(), 4));
  for (const char* k : {"alpha", "beta", "gamma"}) s += td(k, angle(c[k].get<double>()));
  return s + td("volume", num(volume, 2));
}

std::string state_cell(const std::string& word) {
  return "<td data-k=\"state\" class=\"l state " + esc(word) + "\">" + esc(word) + "</td>";
}

// The answer as one row: its cell with the standard uncertainties in the last digits, its figures,
// state and confidence.
std::string answer_table(const Answer& a) {
  static constexpr std::string_view kCaption[] = {
      "No search found a cell",
      "The answer: the robust search's best lattice (conventional cell)",
      "The answer: the classic search's cell refined on all lines (as the classic search reports it)",
      "The answer: the classic search's higher-symmetry cell",
      "The answer: the classic search's first solution (not refined on all lines)"};
  std::string h = "<table class=\"answer\"><caption>" + std::string(kCaption[static_cast<int>(a.source)]) +
                  "</caption><tr><th class=\"l\">lattice</th>" + kCellHeads +
                  "<th>M20 (N20)</th><th>F<sub>N</sub> (\u27e8\u03942\u03b8\u27e9 \u00b0, N<sub>poss</sub>)</th>"
                  "<th>lines indexed</th><th>zero shift (\u00b0 2\u03b8)</th><th class=\"l\">state (confidence)</th>"
                  "</tr>\n<tr>";
  if (!a.lattice) {
    h += "<td class=\"l\"><span data-k=\"system\">\u2014</span></td><td colspan=\"11\"></td>";
  } else {
    const auto& l = *a.lattice;
    const cryst::CellUncertainty u = a.uncertainty.value_or(cryst::CellUncertainty{});
    const auto length = [&](double v, double su) { return cryst::with_uncertainty(v, su, 4); };
    // an angle the system fixes has no uncertainty and prints as it is
    const auto ang = [&](double v, double su) { return su > 0 ? cryst::with_uncertainty(v, su, 3) : angle(v); };
    h += "<td class=\"l\"><span data-k=\"system\">" + esc(l.system) + "</span> <span data-k=\"centring\">" +
         std::string(1, l.centring) + "</span></td>" + td("a", length(l.cell.a, u.a)) +
         td("b", length(l.cell.b, u.b)) + td("c", length(l.cell.c, u.c)) + td("alpha", ang(l.cell.alpha, u.alpha)) +
         td("beta", ang(l.cell.beta, u.beta)) + td("gamma", ang(l.cell.gamma, u.gamma)) +
         td("volume", cryst::with_uncertainty(l.cell.volume, u.volume, 2));
    const auto& g = a.figures;
    h += td("m20", num(g.m20, 1) + (g.n20 ? " (" + std::to_string(*g.n20) + ")" : std::string()));
    h += td("fn", g.fn ? "F<sub>" + std::to_string(g.fn_n) + "</sub> = " + num(*g.fn, 1) + " (" + num(g.fn_delta, 4) +
                             ", " + std::to_string(g.fn_possible) + ")"
                       : std::string("\u2014"));
    h += td("indexed", std::to_string(g.indexed) + " of " + std::to_string(g.lines));
    h += td("zero", u.zero_shift > 0 ? cryst::with_uncertainty(l.zero_shift, u.zero_shift, 4) : num(l.zero_shift, 4));
  }
  const std::string word(answer::word(a.state));
  h += "<td class=\"l\"><span data-k=\"state\" class=\"state " + word + "\">" + word +
       "</span> (<span data-k=\"confidence\">" + esc(a.confidence) + "</span>)</td></tr>\n</table>\n";
  if (a.lattice && a.uncertainty)
    h += "<p class=\"note\">Standard uncertainties in brackets, in the last digits, from the least squares on the " +
         std::to_string(a.uncertainty->lines) + " indexed lines" +
         (a.uncertainty->zero_shift > 0 ? std::string(" with the zero shift refined") : std::string()) + ".</p>\n";
  return h;
}

std::string solutions_table(const Json& p) {
  std::string h = "<table class=\"solutions\"><caption>The classic search's most probable solutions: reduced cells in "
                  "its own axes, which may be ordered unlike the conventional cells above</caption><tr><th>nr</th>"
                  "<th class=\"l\">system</th><th>lattice</th>" +
                  std::string(kCellHeads) +
                  "<th>lines indexed (first 20)</th><th>figure of merit</th><th>zero shift (\u00b0 2\u03b8)</th></tr>\n";
  int n = 0;
  for (const auto& s : p["solutions"])
    h += "<tr><td>" + std::to_string(++n) + "</td><td class=\"l\">" + esc(str(s, "system")) + "</td><td>" +
         esc(str(s, "bravais")) + "</td>" + cell_cells(s["cell"], s["volume"].get<double>()) + "<td>" +
         std::to_string(s["lines_indexed"].get<int>()) + "</td><td>" + num(s["figure_of_merit"].get<double>(), 1) +
         "</td><td>" + num(s["zero_shift"].get<double>(), 4) + "</td></tr>\n";
  return h + "</table>\n";
}

std::string merged_table(const Json& robust, bool first_is_answer) {
  std::string h = "<table class=\"merged\"><caption>The robust search: distinct lattices rated on all lines, "
                  "conventional cells, best first</caption><tr><th>nr</th><th class=\"l\">system</th><th>centring</th>" +
                  std::string(kCellHeads) +
                  "<th>M20</th><th>lines indexed</th><th>zero shift (\u00b0 2\u03b8)</th><th class=\"l\">found by</th>"
                  "</tr>\n";
  int n = 0;
  for (const auto& m : robust["merged"]) {
    if (n == 8) break;
    std::string runs;
    for (const auto& f : m["found_by"]) runs += (runs.empty() ? "" : "; ") + f.get<std::string>();
    const bool chosen = n == 0 && first_is_answer;
    ++n;
    h += std::string(chosen ? "<tr class=\"chosen\">" : "<tr>") + "<td>" + std::to_string(n) +
         "</td><td class=\"l\">" + esc(str(m, "system")) + "</td><td>" + esc(str(m, "centring")) + "</td>" +
         cell_cells(m["cell"], m["volume"].get<double>()) + "<td>" + num(m["m20"].get<double>(), 1) + "</td><td>" +
         std::to_string(m["lines_indexed"].get<int>()) + " of " + std::to_string(m["lines"].get<int>()) +
         "</td><td>" + num(m["zero_shift"].get<double>(), 4) + "</td><td class=\"l runs\">" + esc(runs) + "</td></tr>\n";
  }
  return h + "</table>\n";
}

// What the second engine did, when it was asked to run.
std::string dichotomy_words(const Json& robust) {
  if (!robust.contains("dichotomy") || !robust["dichotomy"].is_object()) return {};
  const Json& d = robust["dichotomy"];
  if (d.contains("ran") && !d["ran"].get<bool>()) {
    // the engine's own sentence on why, as a sentence of the page
    std::string why = str(d, "note");
    if (!why.empty()) why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
    return "The second engine did not run. " + why;
  }
  const int cells = d["cells"].get<int>();
  return "The second engine (the dichotomy search) gave " + std::to_string(cells) + (cells == 1 ? " cell" : " cells") + " in " +
         num(d["seconds"].get<double>(), 2) + " s" +
         (d["budget_cut"].get<bool>() ? ", cut short by its time budget (--budget)" : std::string()) + ".";
}

std::string section_id(std::size_t deck, int problem) {
  return "deck" + std::to_string(deck + 1) + "-problem" + std::to_string(problem);
}

std::string problem_section(std::size_t di, const Json& d, const Json& p, const Answer& a) {
  std::string h = "<section class=\"problem\" id=\"" + section_id(di, a.problem) + "\"><h2>" + esc(str(d, "deck")) +
                  " \u2014 problem " + std::to_string(a.problem) + ": " + esc(a.title) + "</h2>\n";
  h += "<p class=\"state " + std::string(answer::word(a.state)) + "\">" + esc(state_words(a)) + "</p>\n";
  h += answer_table(a);
  h += "<p class=\"next\">Next: " + esc(next_steps(d, p, a)) + "</p>\n";
  if (a.runner_up) h += "<p class=\"runner-up\">" + esc(runner_up_words(a)) + "</p>\n";
  const bool robust = p.contains("robust") && p["robust"].is_object();
  if (a.robust) h += "<p class=\"verdict\">The robust search's verdict: " + esc(a.verdict) + ".</p>\n";
  if (robust && !p["robust"]["merged"].empty()) h += merged_table(p["robust"], a.source == Source::Robust);
  if (robust && !dichotomy_words(p["robust"]).empty())
    h += "<p class=\"dichotomy\">" + esc(dichotomy_words(p["robust"])) + "</p>\n";
  if (p.contains("solutions") && p["solutions"].is_array() && !p["solutions"].empty()) h += solutions_table(p);
  h += problem_svg(d, a);
  return h + "</section>\n";
}

// The overview's rows of one deck: a row per problem with a link to its section.
std::string overview_rows(std::size_t di, const Deck& deck) {
  const Json& d = *deck.json;
  if (deck.answers.empty())
    return "<tr><td class=\"l\">" + esc(str(d, "deck")) + "</td><td class=\"l\"><a href=\"#deck" +
           std::to_string(di + 1) + "\">none read</a></td><td colspan=\"10\"></td>" + state_cell("failed") + "</tr>\n";
  std::string h;
  for (const auto& a : deck.answers) {
    h += "<tr><td class=\"l\">" + esc(str(d, "deck")) + "</td><td class=\"l\"><a href=\"#" + section_id(di, a.problem) +
         "\">" + std::to_string(a.problem) + ": " + esc(a.title) + "</a></td>";
    if (a.lattice) {
      const auto& l = *a.lattice;
      h += td("system", esc(l.system), "l") + td("centring", std::string(1, l.centring)) + td("a", num(l.cell.a, 4)) +
           td("b", num(l.cell.b, 4)) + td("c", num(l.cell.c, 4)) + td("alpha", angle(l.cell.alpha)) +
           td("beta", angle(l.cell.beta)) + td("gamma", angle(l.cell.gamma)) + td("volume", num(l.cell.volume, 2)) +
           td("m20", num(a.figures.m20, 1));
    } else {
      h += "<td data-k=\"system\" class=\"l\">\u2014</td><td colspan=\"9\"></td>";
    }
    h += state_cell(std::string(answer::word(a.state))) + "</tr>\n";
  }
  return h;
}

// One table of all problems, when the page holds more than one.
std::string overview_table(const std::string& rows) {
  return "<table class=\"overview\"><caption>The problems on this page</caption><tr><th class=\"l\">deck"
         "</th><th class=\"l\">problem</th><th class=\"l\">system</th><th>centring</th>" +
         std::string(kCellHeads) + "<th>M20</th><th class=\"l\">state</th></tr>\n" + rows + "</table>\n";
}

// The sections of one deck: a problem's each, or the sentence of a deck that gave none.
std::string deck_sections(std::size_t di, const Deck& deck) {
  const Json& d = *deck.json;
  if (deck.answers.empty())
    return "<section id=\"deck" + std::to_string(di + 1) + "\"><h2>" + esc(str(d, "deck")) +
           "</h2><p class=\"state no_lattice\">" +
           esc(str(d, "message").empty() ? std::string("No problem was read from this deck.") : str(d, "message")) +
           "</p></section>\n";
  std::string h;
  for (std::size_t i = 0; i < deck.answers.size(); ++i) h += problem_section(di, d, d["problems"][i], deck.answers[i]);
  return h;
}

const char* const kPageHead =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>qir results</title>\n"
    "<style>body{font-family:sans-serif;margin:1.5em;color:#222}table{border-collapse:collapse;margin:"
    ".5em 0;font-size:.92em}caption{text-align:left;font-weight:bold;padding:2px 0}td,th{border:1px solid "
    "#bbb;padding:2px 5px;text-align:right}th{background:#eee;font-weight:normal}td.l,th.l{text-align:"
    "left}td.runs{font-size:.85em}tr.chosen td{background:#eef5ee}table.answer td{font-weight:bold;"
    "white-space:nowrap}.note,.dichotomy,.verdict{font-size:.9em;color:#555}.state{font-weight:bold}.solved{color:#2a7a2a}.weak,"
    ".no_lattice,.skipped,.cut_short,.failed{color:#b03a2e}section{margin-bottom:2.5em}</style></head>"
    "<body>\n<h1>qir results</h1>\n";

}  // namespace

void Page::add(const Deck& deck) {
  rows_ += std::max<std::size_t>(1, deck.answers.size());
  overview_ += overview_rows(decks_, deck);
  sections_ += deck_sections(decks_, deck);
  ++decks_;
}

std::string Page::text() const {
  return std::string(kPageHead) + (rows_ > 1 ? overview_table(overview_) : std::string()) + sections_ +
         "</body></html>\n";
}

std::string run_html(const std::vector<Deck>& decks) {
  Page page;
  for (const auto& d : decks) page.add(d);
  return page.text();
}

}  // namespace qir::cli
