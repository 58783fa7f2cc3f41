// SVG plots and the HTML page of a run, drawn from the answers (the tables from the results' JSON); no
// scripts, fonts or styles from outside the files.
#include "qir/cli/plots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace qir::cli {
namespace {

using answer::Source;
using answer::State;
using cryst::CalcLine;

constexpr double kWidth = 960, kHeight = 470;
constexpr double kLeft = 70, kRight = 20;
constexpr double kTopY0 = 30, kTopY1 = 220;     // the observed pattern
constexpr double kRow1 = 240, kRow2 = 262;      // tick rows: answer, higher symmetry
constexpr double kDiffY0 = 300, kDiffY1 = 420;  // differences
constexpr const char* kIndexed = "#1f4e9c";
constexpr const char* kUnindexed = "#d62728";
constexpr const char* kCalc = "#2a8a2a";
constexpr const char* kSym = "#8e44ad";

std::string num(double x, int places = 2) {
  char b[48];
  std::snprintf(b, sizeof b, "%.*f", places, x);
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

// A lattice in words: system, centring and its cell.
std::string lattice_words(const answer::Lattice& l) {
  return l.system + " " + std::string(1, l.centring) + ", a=" + num(l.cell.a, 4) + " b=" + num(l.cell.b, 4) +
         " c=" + num(l.cell.c, 4) + " \u03b1=" + num(l.cell.alpha, 2) + " \u03b2=" + num(l.cell.beta, 2) +
         " \u03b3=" + num(l.cell.gamma, 2);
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
  s += "<text x=\"" + num(kLeft) + "\" y=\"18\" font-weight=\"bold\">" + esc(title) + "</text>\n";
  return s;
}

// The measured profile, scaled to the highest count in range.
std::string profile_part(const Frame& f, const Json& profile) {
  const auto& xs = profile["two_theta"];
  const auto& ys = profile["counts"];
  double ymax = 1;
  for (std::size_t i = 0; i < xs.size(); ++i)
    if (xs[i].get<double>() >= f.x0 && xs[i].get<double>() <= f.x1) ymax = std::max(ymax, ys[i].get<double>());
  std::string pts;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (xs[i].get<double>() < f.x0 || xs[i].get<double>() > f.x1) continue;
    const double y = kTopY1 - ys[i].get<double>() / ymax * (kTopY1 - kTopY0 - 10);
    pts += num(f.X(xs[i].get<double>()), 1) + "," + num(y, 1) + " ";
  }
  return "<polyline class=\"profile\" fill=\"none\" stroke=\"#444\" stroke-width=\"1\" points=\"" + pts + "\"/>\n" +
         vertical_label((kTopY0 + kTopY1) / 2, "counts");
}

// Each observed line, coloured by whether the answer indexes it.
std::string observed_part(const Frame& f, const Answer& a, bool profile) {
  std::string s;
  if (!profile) s += vertical_label((kTopY0 + kTopY1) / 2, "observed lines");
  const double top = profile ? kTopY1 - 40 : kTopY0 + 20;
  for (const auto& l : a.lines) {
    const double x = f.X(l.two_theta_obs);
    const std::string tip = "line " + std::to_string(l.n) + ": " + num(l.two_theta_obs, 3) + "\u00b0" +
                            (l.indexed ? ", " + hkl(l.h, l.k, l.l) : std::string(", not indexed"));
    s += "<line class=\"obs " + std::string(l.indexed ? "indexed" : "unindexed") + "\" x1=\"" + num(x) + "\" x2=\"" +
         num(x) + "\" y1=\"" + num(top) + "\" y2=\"" + num(kTopY1) + "\" stroke=\"" +
         (l.indexed ? kIndexed : kUnindexed) + "\" stroke-width=\"" + (l.indexed ? "1.5" : "2.5") + "\"><title>" +
         esc(tip) + "</title></line>\n";
  }
  return s;
}

// A row of ticks at the calculated lines, its name on the left and the lattice on the right.
std::string tick_row(const Frame& f, const std::vector<CalcLine>& lines, double y, const char* colour,
                     const char* cls, const char* name, const std::string& label) {
  std::string s = "<text x=\"" + num(kLeft - 4) + "\" y=\"" + num(y + 12) + "\" text-anchor=\"end\" font-size=\"10\">" +
                  name + "</text>\n";
  for (const auto& k : lines) {
    if (!f.shows(k.two_theta)) continue;
    const double x = f.X(k.two_theta);
    s += "<line class=\"tick " + std::string(cls) + "\" x1=\"" + num(x) + "\" x2=\"" + num(x) + "\" y1=\"" + num(y) +
         "\" y2=\"" + num(y + 14) + "\" stroke=\"" + colour + "\" stroke-width=\"1.2\"><title>" + hkl(k.h, k.k, k.l) +
         "  " + num(k.two_theta, 3) + "\u00b0</title></line>\n";
  }
  s += "<text x=\"" + num(kWidth - kRight) + "\" y=\"" + num(y - 3) + "\" text-anchor=\"end\" font-size=\"10\" fill=\"" +
       colour + "\">" + esc(label) + "</text>\n";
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
  s += "<text x=\"" + num(kLeft - 6) + "\" y=\"" + num(Y(dmax) + 4) + "\" text-anchor=\"end\" font-size=\"10\">+" +
       num(dmax, 3) + "</text>\n";
  s += "<text x=\"" + num(kLeft - 6) + "\" y=\"" + num(Y(-dmax) + 4) + "\" text-anchor=\"end\" font-size=\"10\">-" +
       num(dmax, 3) + "</text>\n";
  s += vertical_label(ymid, "\u0394 2\u03b8 obs\u2212calc (\u00b0)");
  return s;
}

// The axis in two-theta and the key of the colours.
std::string axis_and_key(const Frame& f) {
  std::string s;
  const double span = f.x1 - f.x0;
  const double step = span > 60 ? 10 : span > 25 ? 5 : span > 8 ? 2 : span > 3 ? 1 : 0.5;
  for (double t = std::ceil(f.x0 / step) * step; t <= f.x1; t += step) {
    s += "<line x1=\"" + num(f.X(t)) + "\" x2=\"" + num(f.X(t)) + "\" y1=\"" + num(kDiffY1) + "\" y2=\"" +
         num(kDiffY1 + 5) + "\" stroke=\"#444\"/>\n";
    s += "<text x=\"" + num(f.X(t)) + "\" y=\"" + num(kDiffY1 + 18) + "\" text-anchor=\"middle\">" +
         num(t, step < 1 ? 1 : 0) + "</text>\n";
  }
  s += "<text class=\"axis-label\" x=\"" + num((kLeft + kWidth - kRight) / 2) + "\" y=\"" + num(kHeight - 12) +
       "\" text-anchor=\"middle\">2\u03b8 (degrees)</text>\n";
  s += "<text x=\"" + num(kLeft + 6) + "\" y=\"" + num(kTopY0 + 14) + "\" font-size=\"11\"><tspan fill=\"" +
       std::string(kIndexed) + "\">\u2502 indexed</tspan>  <tspan fill=\"" + kUnindexed +
       "\">\u2502 not indexed</tspan>  <tspan fill=\"" + kCalc + "\">\u2502 calculated</tspan></text>\n";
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
  if (profile) s += profile_part(f, *profile);
  s += observed_part(f, a, profile != nullptr);
  if (a.lattice && !a.calculated.empty()) s += tick_row(f, a.calculated, kRow1, kCalc, "calc", "answer", lattice_words(*a.lattice));
  if (a.higher_symmetry && !a.higher_symmetry->calculated.empty()) {
    const auto& l = a.higher_symmetry->lattice;
    s += tick_row(f, a.higher_symmetry->calculated, kRow2, kSym, "sym", "symm.",
                  "higher symmetry: " + l.system + " " + std::string(1, l.centring));
  }
  s += differences_part(f, a);
  s += axis_and_key(f);
  s += "</svg>\n";
  return s;
}

namespace {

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

std::string next_steps(const Answer& a) {
  switch (a.state) {
    case State::Solved: {
      int unindexed = 0;
      for (const auto& l : a.lines) unindexed += l.indexed ? 0 : 1;
      std::string s;
      if (unindexed > 0)
        s = "Check the " + std::string(unindexed == 1 ? "line" : std::to_string(unindexed) + " lines") +
            " left unindexed (red in the plot).";
      if (a.higher_symmetry)
        s += std::string(s.empty() ? "" : " ") +
             "Compare the cell with the classic search's higher-symmetry lattice (the second row of ticks).";
      if (s.empty())
        s = a.runner_up ? "Every line is indexed; compare the cell with the runner-up."
                        : "Every line is indexed.";
      return s;
    }
    case State::Skipped:
      return "Give at least 20 lines (up to 40 are used); for a very large cell the first lines must be measured "
             "very precisely.";
    case State::CutShort: return "Complete the deck: every problem ends with its cards and the deck with END.";
    case State::Weak:
    case State::NoLattice: break;
  }
  if (a.robust)
    return "Try a larger tolerance on two-theta (columns 71-78) or more lines (up to 40); the robust search has "
           "tried zero shifts and lines left out already, and its second engine can search every problem "
           "(--engines all) with a longer budget (--budget).";
  return "Try the zero check (a 1 in column 33 of the first parameter card) or a zero correction, a larger "
         "tolerance on two-theta (columns 71-78), more lines (up to 40), or the robust search (--robust).";
}

std::string runner_up_words(const Answer& a) {
  const auto& r = *a.runner_up;
  return "Runner-up: " + lattice_words(r.lattice) + ", volume " + num(r.lattice.cell.volume, 2) + ", " +
         std::to_string(r.figures.indexed) + " of " + std::to_string(r.figures.lines) + " lines indexed, M20 " +
         num(r.figures.m20, 1) + (r.why.empty() ? std::string() : "; it loses on " + r.why) + ".";
}

std::string cell_cells(const Json& c) {
  std::string s;
  for (const char* k : {"a", "b", "c"}) s += "<td>" + num(c[k].get<double>(), 4) + "</td>";
  for (const char* k : {"alpha", "beta", "gamma"}) s += "<td>" + num(c[k].get<double>(), 3) + "</td>";
  return s;
}

std::string solutions_table(const Json& p) {
  std::string h = "<table class=\"solutions\"><caption>The most probable solutions</caption><tr><th>nr</th><th "
                  "class=\"l\">system</th><th>lattice</th><th>a</th><th>b</th><th>c</th><th>\u03b1</th><th>\u03b2</th>"
                  "<th>\u03b3</th><th>volume</th><th>lines indexed</th><th>figure of merit</th><th>zero shift</th></tr>\n";
  int n = 0;
  for (const auto& s : p["solutions"])
    h += "<tr><td>" + std::to_string(++n) + "</td><td class=\"l\">" + str(s, "system") + "</td><td>" +
         str(s, "bravais") + "</td>" + cell_cells(s["cell"]) + "<td>" + num(s["volume"].get<double>(), 2) +
         "</td><td>" + std::to_string(s["lines_indexed"].get<int>()) + "</td><td>" +
         num(s["figure_of_merit"].get<double>(), 1) + "</td><td>" + num(s["zero_shift"].get<double>(), 4) +
         "</td></tr>\n";
  return h + "</table>\n";
}

std::string merged_table(const Json& robust) {
  std::string h = "<table class=\"merged\"><caption>The robust search: distinct lattices rated on all lines</caption>"
                  "<tr><th>nr</th><th class=\"l\">system</th><th>lattice</th><th>a</th><th>b</th><th>c</th><th>"
                  "\u03b1</th><th>\u03b2</th><th>\u03b3</th><th>volume</th><th>M20</th><th>lines indexed</th><th>runs"
                  "</th></tr>\n";
  int n = 0;
  for (const auto& m : robust["merged"]) {
    if (n == 8) break;
    h += "<tr><td>" + std::to_string(++n) + "</td><td class=\"l\">" + str(m, "system") + "</td><td>" +
         str(m, "centring") + "</td>" + cell_cells(m["cell"]) + "<td>" + num(m["volume"].get<double>(), 2) +
         "</td><td>" + num(m["m20"].get<double>(), 1) + "</td><td>" + std::to_string(m["lines_indexed"].get<int>()) +
         "/" + std::to_string(m["lines"].get<int>()) + "</td><td>" + std::to_string(m["found_by"].size()) +
         "</td></tr>\n";
  }
  return h + "</table>\n";
}

std::string problem_section(const Json& d, const Json& p, const Answer& a) {
  std::string h = "<section class=\"problem\"><h2>" + esc(str(d, "deck")) + " \u2014 problem " +
                  std::to_string(a.problem) + ": " + esc(a.title) + "</h2>\n";
  h += "<p class=\"state " + std::string(answer::word(a.state)) + "\">" + esc(state_words(a)) + "</p>\n";
  if (a.robust) h += "<p>Robust search: " + esc(a.verdict) + ".</p>\n";
  if (a.runner_up) h += "<p class=\"runner-up\">" + esc(runner_up_words(a)) + "</p>\n";
  h += "<p>Next: " + esc(next_steps(a)) + "</p>\n";
  if (!p["solutions"].empty()) h += solutions_table(p);
  if (p.contains("robust") && !p["robust"]["merged"].empty()) h += merged_table(p["robust"]);
  h += problem_svg(d, a);
  return h + "</section>\n";
}

}  // namespace

std::string html_head() {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>qir results</title>\n"
         "<style>body{font-family:sans-serif;margin:1.5em;color:#222}table{border-collapse:collapse;margin:"
         ".5em 0}td,th{border:1px solid #bbb;padding:2px 6px;text-align:right}th{background:#eee}"
         "td.l,th.l{text-align:left}.state{font-weight:bold}.solved{color:#2a7a2a}.weak,.no_lattice,"
         ".skipped,.cut_short{color:#b03a2e}section{margin-bottom:2.5em}</style></head><body>\n"
         "<h1>qir results</h1>\n";
}

std::string html_deck(const Deck& deck) {
  const Json& d = *deck.json;
  if (deck.answers.empty())
    return "<section><h2>" + esc(str(d, "deck")) + "</h2><p class=\"state no_lattice\">" +
           esc(str(d, "message").empty() ? std::string("No problem was read from this deck.") : str(d, "message")) +
           "</p></section>\n";
  std::string h;
  for (std::size_t i = 0; i < deck.answers.size(); ++i) h += problem_section(d, d["problems"][i], deck.answers[i]);
  return h;
}

std::string html_tail() { return "</body></html>\n"; }

}  // namespace qir::cli
