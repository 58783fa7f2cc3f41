// SVG plots and the HTML page of a run, drawn from the results' JSON; no scripts, fonts or styles from
// outside the files.
#include "qir/cli/plots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "qir/cryst/lines.h"

namespace qir::cli {
namespace {

using namespace cryst;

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

struct Tick {
  double tt;
  int h, k, l;
};

std::vector<Tick> ticks_of(const Json& calc) {
  std::vector<Tick> t;
  for (const auto& c : calc)
    t.push_back({c["two_theta"].get<double>(), c["h"].get<int>(), c["k"].get<int>(), c["l"].get<int>()});
  return t;
}

// Row 1: the answer; its calculated lines and each observed line indexed by it.
struct Answer {
  std::string label;
  std::vector<Tick> calc;
  std::vector<bool> indexed;
  std::vector<double> diff;  // obs - calc, indexed lines
  std::vector<double> at;    // their two-theta
  std::vector<std::string> hkl;
};

// A most probable solution of the classic table in the layout of a "best": its lines and the indexing.
Json solution_as_best(const Json& p, const Json& s) {
  const auto& r = s["reciprocal"];
  const Reciprocal q{r["A"].get<double>(), r["B"].get<double>(), r["C"].get<double>(),
                     r["D"].get<double>(), r["E"].get<double>(), r["F"].get<double>()};
  const double wl = p["parameters"]["wavelength"].get<double>(), tol = p["parameters"]["tolg"].get<double>();
  std::vector<double> obs;
  double qmax = 0;
  for (const auto& l : p["lines"]) {
    obs.push_back(l["two_theta"].get<double>());
    qmax = std::max(qmax, l["q"].get<double>());
  }
  const auto calc = calculated_lines(q, centring_from_letter(str(s, "bravais").empty() ? 'P' : str(s, "bravais")[0]), qmax * 1.05 + 1, wl,
                                     s["zero_shift"].get<double>(), 20000, true);
  const auto ix = index_lines(obs, calc, tol);
  Json b = s;
  b["centring"] = str(s, "bravais");
  Json ol = Json::array(), cl = Json::array();
  for (std::size_t i = 0; i < ix.size(); ++i) {
    Json e{{"indexed", ix[i].indexed}, {"two_theta_obs", obs[i]}};
    if (ix[i].indexed) {
      e["h"] = ix[i].calc.h;
      e["k"] = ix[i].calc.k;
      e["l"] = ix[i].calc.l;
      e["two_theta_calc"] = ix[i].calc.two_theta;
    }
    ol.push_back(e);
  }
  for (const auto& c : calc) cl.push_back(Json{{"h", c.h}, {"k", c.k}, {"l", c.l}, {"two_theta", c.two_theta}});
  b["observed_lines"] = ol;
  b["calculated_lines"] = cl;
  return b;
}

Answer answer_from(const Json& b) {
  Answer a;
  if (!b.is_object()) return a;
  a.label = str(b, "system") + " " + str(b, "centring") + ", a=" + num(b["cell"]["a"].get<double>(), 4) +
            " b=" + num(b["cell"]["b"].get<double>(), 4) + " c=" + num(b["cell"]["c"].get<double>(), 4) +
            " \u03b1=" + num(b["cell"]["alpha"].get<double>(), 2) + " \u03b2=" +
            num(b["cell"]["beta"].get<double>(), 2) + " \u03b3=" + num(b["cell"]["gamma"].get<double>(), 2);
  a.calc = ticks_of(b["calculated_lines"]);
  for (const auto& l : b["observed_lines"]) {
    const bool ix = l["indexed"].get<bool>();
    a.indexed.push_back(ix);
    if (ix) {
      a.diff.push_back(l["two_theta_obs"].get<double>() - l["two_theta_calc"].get<double>());
      a.at.push_back(l["two_theta_obs"].get<double>());
    }
    a.hkl.push_back(ix ? std::to_string(l["h"].get<int>()) + " " + std::to_string(l["k"].get<int>()) + " " +
                             std::to_string(l["l"].get<int>())
                       : std::string());
  }
  return a;
}

}  // namespace

std::string svg_name(const Json& deck, const Json& problem) {
  std::string stem = str(deck, "deck") == "-" ? "stdin" : std::filesystem::path(str(deck, "deck")).stem().string();
  for (char& c : stem)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') c = '_';
  return stem + "_" + std::to_string(problem["problem"].get<int>()) + ".svg";
}

std::string problem_svg(const Json& deck, const Json& p) {
  if (p["lines"].empty()) return {};
  // Row 1: the answer (the robust search's best, or the first most probable solution); row 2: the
  // higher-symmetry lattice of the classic search, when there is one.
  const bool robust = p.contains("robust") && p["robust"]["best"].is_object();
  const bool symmetric = p["best"].is_object() && str(p["best"], "source") == "high symmetry";
  Answer a;
  if (robust)
    a = answer_from(p["robust"]["best"]);
  else if (!p["solutions"].empty())
    a = answer_from(symmetric ? solution_as_best(p, p["solutions"][0]) : p["best"].is_object() ? p["best"]
                                                                         : solution_as_best(p, p["solutions"][0]));
  std::vector<Tick> sym;
  std::string sym_label;
  if (symmetric) {
    sym = ticks_of(p["best"]["calculated_lines"]);
    sym_label = "higher symmetry: " + str(p["higher_symmetry"], "system");
  }
  std::vector<double> obs;
  std::vector<std::string> codes;
  for (const auto& l : p["lines"]) {
    obs.push_back(l["two_theta"].get<double>());
    codes.push_back(str(l, "code"));
  }
  const Json* profile = nullptr;
  if (deck.contains("import") && deck["import"].is_object() && deck["import"]["profile"].is_object())
    profile = &deck["import"]["profile"];
  // the range of the observed lines, where the calculated ones are known; the profile is cut to it
  double x0 = *std::min_element(obs.begin(), obs.end()), x1 = *std::max_element(obs.begin(), obs.end());
  const double pad = std::max(0.5, 0.02 * (x1 - x0));
  x0 = std::max(0.0, x0 - pad);
  x1 = std::min(180.0, x1 + pad);
  const auto X = [&](double t) { return kLeft + (t - x0) / (x1 - x0) * (kWidth - kLeft - kRight); };

  std::string s;
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"qir-plot\" data-x0=\"" + num(x0, 4) + "\" data-x1=\"" +
       num(x1, 4) + "\" width=\"" + num(kWidth, 0) + "\" height=\"" +
       num(kHeight, 0) + "\" viewBox=\"0 0 " + num(kWidth, 0) + " " + num(kHeight, 0) +
       "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  s += "<title>" + esc(str(p, "title")) + "</title>\n";
  s += "<rect class=\"plot-area\" x=\"" + num(kLeft) + "\" y=\"" + num(kTopY0) + "\" width=\"" +
       num(kWidth - kLeft - kRight) + "\" height=\"" + num(kDiffY1 - kTopY0) + "\" fill=\"#ffffff\" stroke=\"#888\"/>\n";
  s += "<text x=\"" + num(kLeft) + "\" y=\"18\" font-weight=\"bold\">" + esc(str(p, "title")) + "</text>\n";

  // the observed pattern
  if (profile) {
    const auto& xs = (*profile)["two_theta"];
    const auto& ys = (*profile)["counts"];
    double ymax = 1;
    for (std::size_t i = 0; i < xs.size(); ++i)
      if (xs[i].get<double>() >= x0 && xs[i].get<double>() <= x1) ymax = std::max(ymax, ys[i].get<double>());
    std::string pts;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      if (xs[i].get<double>() < x0 || xs[i].get<double>() > x1) continue;
      const double y = kTopY1 - ys[i].get<double>() / ymax * (kTopY1 - kTopY0 - 10);
      pts += num(X(xs[i].get<double>()), 1) + "," + num(y, 1) + " ";
    }
    s += "<polyline class=\"profile\" fill=\"none\" stroke=\"#444\" stroke-width=\"1\" points=\"" + pts + "\"/>\n";
    s += "<text x=\"16\" y=\"" + num((kTopY0 + kTopY1) / 2) + "\" transform=\"rotate(-90 16 " +
         num((kTopY0 + kTopY1) / 2) + ")\" text-anchor=\"middle\">counts</text>\n";
  } else {
    s += "<text x=\"16\" y=\"" + num((kTopY0 + kTopY1) / 2) + "\" transform=\"rotate(-90 16 " +
         num((kTopY0 + kTopY1) / 2) + ")\" text-anchor=\"middle\">observed lines</text>\n";
  }
  for (std::size_t i = 0; i < obs.size(); ++i) {
    const bool ix = i < a.indexed.size() && a.indexed[i];
    const double top = profile ? kTopY1 - 40 : kTopY0 + 20;
    const std::string tip = "line " + std::to_string(i + 1) + ": " + num(obs[i], 3) + "\u00b0" +
                            (ix ? ", " + a.hkl[i] : std::string(", not indexed"));
    s += "<line class=\"obs " + std::string(ix ? "indexed" : "unindexed") + "\" x1=\"" + num(X(obs[i])) + "\" x2=\"" +
         num(X(obs[i])) + "\" y1=\"" + num(top) + "\" y2=\"" + num(kTopY1) + "\" stroke=\"" +
         (ix ? kIndexed : kUnindexed) + "\" stroke-width=\"" + (ix ? "1.5" : "2.5") + "\"><title>" + esc(tip) +
         "</title></line>\n";
  }
  // tick rows
  const auto tick_row = [&](const std::vector<Tick>& t, double y, const char* colour, const char* cls,
                            const std::string& label) {
    s += "<text x=\"" + num(kLeft - 4) + "\" y=\"" + num(y + 12) + "\" text-anchor=\"end\" font-size=\"10\">" +
         (std::string(cls) == "calc" ? "answer" : "symm.") + "</text>\n";
    for (const auto& k : t) {
      if (k.tt < std::stod(num(x0, 4)) || k.tt > std::stod(num(x1, 4))) continue;
      s += "<line class=\"tick " + std::string(cls) + "\" x1=\"" + num(X(k.tt)) + "\" x2=\"" + num(X(k.tt)) +
           "\" y1=\"" + num(y) + "\" y2=\"" + num(y + 14) + "\" stroke=\"" + colour + "\" stroke-width=\"1.2\"><title>" +
           std::to_string(k.h) + " " + std::to_string(k.k) + " " + std::to_string(k.l) + "  " + num(k.tt, 3) +
           "\u00b0</title></line>\n";
    }
    s += "<text x=\"" + num(kWidth - kRight) + "\" y=\"" + num(y - 3) + "\" text-anchor=\"end\" font-size=\"10\" fill=\"" +
         colour + "\">" + esc(label) + "</text>\n";
  };
  if (!a.calc.empty()) tick_row(a.calc, kRow1, kCalc, "calc", a.label);
  if (!sym.empty()) tick_row(sym, kRow2, kSym, "sym", sym_label);
  // differences
  double dmax = 0.01;
  for (double d : a.diff) dmax = std::max(dmax, std::fabs(d));
  const double ymid = (kDiffY0 + kDiffY1) / 2;
  const auto Y = [&](double d) { return ymid - d / dmax * (kDiffY1 - kDiffY0) / 2 * 0.9; };
  s += "<line class=\"zero\" x1=\"" + num(kLeft) + "\" x2=\"" + num(kWidth - kRight) + "\" y1=\"" + num(ymid) +
       "\" y2=\"" + num(ymid) + "\" stroke=\"#aaa\"/>\n";
  for (std::size_t i = 0; i < a.diff.size(); ++i)
    s += "<circle class=\"diff\" cx=\"" + num(X(a.at[i])) + "\" cy=\"" + num(Y(a.diff[i])) + "\" r=\"3\" fill=\"" +
         kIndexed + "\"><title>" + num(a.at[i], 3) + "\u00b0: " + num(a.diff[i], 4) + "\u00b0</title></circle>\n";
  s += "<text x=\"" + num(kLeft - 6) + "\" y=\"" + num(Y(dmax) + 4) + "\" text-anchor=\"end\" font-size=\"10\">+" +
       num(dmax, 3) + "</text>\n";
  s += "<text x=\"" + num(kLeft - 6) + "\" y=\"" + num(Y(-dmax) + 4) + "\" text-anchor=\"end\" font-size=\"10\">-" +
       num(dmax, 3) + "</text>\n";
  s += "<text x=\"16\" y=\"" + num(ymid) + "\" transform=\"rotate(-90 16 " + num(ymid) +
       ")\" text-anchor=\"middle\">\u0394 2\u03b8 obs\u2212calc (\u00b0)</text>\n";
  // the axis in two-theta
  const double span = x1 - x0;
  const double step = span > 60 ? 10 : span > 25 ? 5 : span > 8 ? 2 : span > 3 ? 1 : 0.5;
  for (double t = std::ceil(x0 / step) * step; t <= x1; t += step) {
    s += "<line x1=\"" + num(X(t)) + "\" x2=\"" + num(X(t)) + "\" y1=\"" + num(kDiffY1) + "\" y2=\"" +
         num(kDiffY1 + 5) + "\" stroke=\"#444\"/>\n";
    s += "<text x=\"" + num(X(t)) + "\" y=\"" + num(kDiffY1 + 18) + "\" text-anchor=\"middle\">" +
         num(t, step < 1 ? 1 : 0) + "</text>\n";
  }
  s += "<text class=\"axis-label\" x=\"" + num((kLeft + kWidth - kRight) / 2) + "\" y=\"" + num(kHeight - 12) +
       "\" text-anchor=\"middle\">2\u03b8 (degrees)</text>\n";
  // the key
  s += "<text x=\"" + num(kLeft + 6) + "\" y=\"" + num(kTopY0 + 14) + "\" font-size=\"11\"><tspan fill=\"" +
       std::string(kIndexed) + "\">\u2502 indexed</tspan>  <tspan fill=\"" + kUnindexed +
       "\">\u2502 not indexed</tspan>  <tspan fill=\"" + kCalc + "\">\u2502 calculated</tspan></text>\n";
  s += "</svg>\n";
  return s;
}

namespace {

std::string state_words(const Json& p) {
  const std::string st = str(p, "state");
  if (st == "solved") return "Solved.";
  if (st == "weak") return "A weak answer: " + str(p, "reason") + ".";
  if (st == "no_lattice") return "No lattice found: " + str(p, "reason") + ".";
  if (st == "skipped") return "Skipped: " + str(p, "reason") + ".";
  if (st == "cut_short") return "Cut short: " + str(p, "reason") + ".";
  return st;
}

std::string next_steps(const Json& p) {
  const std::string st = str(p, "state");
  if (st == "solved")
    return "Check the lines left unindexed (red in the plot) and compare the cell with the higher-symmetry result.";
  if (st == "skipped")
    return "Give at least 20 lines (up to 40 are used); for a very large cell the first lines must be measured "
           "very precisely.";
  if (st == "cut_short") return "Complete the deck: every problem ends with its cards and the deck with END.";
  return "Try the zero check (a 1 in column 33 of the first parameter card) or a zero correction, a larger "
         "tolerance on two-theta (columns 71-78), more lines (up to 40), or the robust search (--robust).";
}

std::string cell_cells(const Json& c) {
  std::string s;
  for (const char* k : {"a", "b", "c"}) s += "<td>" + num(c[k].get<double>(), 4) + "</td>";
  for (const char* k : {"alpha", "beta", "gamma"}) s += "<td>" + num(c[k].get<double>(), 3) + "</td>";
  return s;
}

}  // namespace

std::string run_html(const Json& decks) {
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>qir results</title>\n"
                  "<style>body{font-family:sans-serif;margin:1.5em;color:#222}table{border-collapse:collapse;margin:"
                  ".5em 0}td,th{border:1px solid #bbb;padding:2px 6px;text-align:right}th{background:#eee}"
                  "td.l,th.l{text-align:left}.state{font-weight:bold}.solved{color:#2a7a2a}.weak,.no_lattice,"
                  ".skipped,.cut_short{color:#b03a2e}section{margin-bottom:2.5em}</style></head><body>\n"
                  "<h1>qir results</h1>\n";
  for (const auto& d : decks) {
    if (d["problems"].empty()) {
      h += "<section><h2>" + esc(str(d, "deck")) + "</h2><p class=\"state no_lattice\">" +
           esc(str(d, "message").empty() ? std::string("No problem was read from this deck.") : str(d, "message")) +
           "</p></section>\n";
      continue;
    }
    for (const auto& p : d["problems"]) {
      h += "<section class=\"problem\"><h2>" + esc(str(d, "deck")) + " \u2014 problem " +
           std::to_string(p["problem"].get<int>()) + ": " + esc(str(p, "title")) + "</h2>\n";
      h += "<p class=\"state " + str(p, "state") + "\">" + esc(state_words(p)) + "</p>\n";
      if (p.contains("robust")) h += "<p>Robust search: " + esc(str(p["robust"], "verdict")) + ".</p>\n";
      h += "<p>Next: " + esc(next_steps(p)) + "</p>\n";
      if (!p["solutions"].empty()) {
        h += "<table class=\"solutions\"><caption>The most probable solutions</caption><tr><th>nr</th><th "
             "class=\"l\">system</th><th>lattice</th><th>a</th><th>b</th><th>c</th><th>\u03b1</th><th>\u03b2</th><th>"
             "\u03b3</th><th>volume</th><th>lines indexed</th><th>figure of merit</th><th>zero shift</th></tr>\n";
        int n = 0;
        for (const auto& s : p["solutions"])
          h += "<tr><td>" + std::to_string(++n) + "</td><td class=\"l\">" + str(s, "system") + "</td><td>" +
               str(s, "bravais") + "</td>" + cell_cells(s["cell"]) + "<td>" + num(s["volume"].get<double>(), 2) +
               "</td><td>" + std::to_string(s["lines_indexed"].get<int>()) + "</td><td>" +
               num(s["figure_of_merit"].get<double>(), 1) + "</td><td>" + num(s["zero_shift"].get<double>(), 4) +
               "</td></tr>\n";
        h += "</table>\n";
      }
      if (p.contains("robust") && !p["robust"]["merged"].empty()) {
        h += "<table class=\"merged\"><caption>The robust search: distinct lattices rated on all lines</caption><tr>"
             "<th>nr</th><th class=\"l\">system</th><th>lattice</th><th>a</th><th>b</th><th>c</th><th>\u03b1</th><th>"
             "\u03b2</th><th>\u03b3</th><th>volume</th><th>M20</th><th>lines indexed</th><th>runs</th></tr>\n";
        int n = 0;
        for (const auto& m : p["robust"]["merged"]) {
          if (n == 8) break;
          h += "<tr><td>" + std::to_string(++n) + "</td><td class=\"l\">" + str(m, "system") + "</td><td>" +
               str(m, "centring") + "</td>" + cell_cells(m["cell"]) + "<td>" + num(m["volume"].get<double>(), 2) +
               "</td><td>" + num(m["m20"].get<double>(), 1) + "</td><td>" +
               std::to_string(m["lines_indexed"].get<int>()) + "/" + std::to_string(m["lines"].get<int>()) +
               "</td><td>" + std::to_string(m["found_by"].size()) + "</td></tr>\n";
        }
        h += "</table>\n";
      }
      h += problem_svg(d, p);
      h += "</section>\n";
    }
  }
  h += "</body></html>\n";
  return h;
}

}  // namespace qir::cli
