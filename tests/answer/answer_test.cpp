// The answer of a problem from records built by hand: whose state and reason, which cell, and the lines
// indexed within the tolerance of the search that produced the cell; its JSON read back.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "qir/answer/answer.h"
#include "qir/cryst/error.h"
#include "qir/robust/merge.h"

namespace {

using namespace qir;
using answer::Answer;
using answer::Source;
using answer::State;
using cryst::UnitCell;

constexpr double kWavelength = 1.5406;  // Cu K-alpha1
constexpr double kClassicTol = 0.03;    // the classic run's window, lowered from its default
constexpr double kRobustTol = 0.06;     // the rating's least window

UnitCell cell(double a, double b, double c, double al, double be, double ga) { return UnitCell(a, b, c, al, be, ga); }

// Rutile TiO2: tetragonal P, a = 4.5937, c = 2.9587.
const UnitCell kRutile = cell(4.5937, 4.5937, 2.9587, 90, 90, 90);
// A tetragonal I cell of twice its c, as a classic symmetric cell might have it.
const UnitCell kDoubled = cell(4.5937, 4.5937, 5.9174, 90, 90, 90);

record::LatticeRec lattice(const UnitCell& d, char bravais, int hits, double merit) {
  record::LatticeRec l;
  l.q = d.reciprocal();
  l.cell = d;
  l.bravais = bravais;
  l.lines_indexed = hits;
  l.merit = merit;
  return l;
}

// The first 22 lines of rutile's lattice, each moved by its shift in two-theta (degrees).
record::ProblemRec rutile_problem(const std::string& state, const std::vector<double>& shift = {}) {
  record::ProblemRec p;
  p.index = 1;
  p.title = "rutile";
  p.state = state;
  p.params.wavelength = kWavelength;
  p.params.tolg = kClassicTol;
  p.params.eqlim = 0.5;
  const auto calc = cryst::calculated_lines(kRutile.reciprocal(), cryst::Centring::P, 1e4, kWavelength, 0);
  for (std::size_t i = 0; i < 22; ++i) {
    record::LineRec l;
    l.n = static_cast<int>(i) + 1;
    l.two_theta = calc[i].two_theta + (i < shift.size() ? shift[i] : 0.0);
    const double s = std::sin(l.two_theta * M_PI / 360);
    l.q = 4e4 * s * s / (kWavelength * kWavelength);
    l.d = 100 / std::sqrt(l.q);
    p.lines.push_back(l);
  }
  return p;
}

void solved_on_all_lines(record::ProblemRec& p) {
  p.solutions = {lattice(kRutile, 'P', 20, 64.0), lattice(kDoubled, 'P', 18, 20.0)};
  record::BestRec b;
  b.source = "all lines";
  b.system = "orthorhombic";
  b.q = kRutile.reciprocal();
  b.cell = kRutile;
  b.merit = 64.0;
  b.n20 = 31;
  b.x20 = 0;
  b.lines_indexed = 20;
  p.best = b;
}

// The classic's symmetric cell: the doubled tetragonal I cell.
void solved_by_symmetry(record::ProblemRec& p) {
  p.solutions = {lattice(kDoubled, 'P', 19, 30.0)};
  record::BestRec b;
  b.source = "high symmetry";
  b.system = "tetragonal";
  b.centring = 'I';
  b.q = kDoubled.reciprocal();
  b.cell = kDoubled;
  b.merit = 30.0;
  p.best = b;
  p.symmetry = record::SymmetryRec{"tetragonal", b.q[0], b.q[2], kDoubled, 20, 0.0, kDoubled.volume};
}

void weak_solutions(record::ProblemRec& p) {
  p.reason = "the best solution indexes 17 of the first 20 lines with a figure of merit of 8.0";
  p.solutions = {lattice(kRutile, 'P', 17, 8.0), lattice(kDoubled, 'P', 16, 6.0)};
}

robust::Rated rated(const UnitCell& d, const std::string& system, double m20, int indexed20, int indexed_all) {
  robust::Rated r;
  r.conventional = d;
  r.reduced = d;
  r.system = cryst::crystal_system_from_name(system);
  r.centring = 'P';
  r.m20 = m20;
  r.m_all = m20;
  r.first20 = 20;
  r.indexed20 = indexed20;
  r.indexed_all = indexed_all;
  r.lines = 22;
  r.n20 = 30;
  r.key = m20;
  r.found_by = {"plain"};
  return r;
}

robust::Problem robust_problem() {
  robust::Problem p;
  p.observed.wavelength = kWavelength;
  p.observed.tolg = kRobustTol;
  return p;
}

robust::Result result_of(std::vector<robust::Rated> merged) {
  robust::Result r;
  r.merged = std::move(merged);
  r.confidence = r.merged.empty() ? "none" : robust::confidence(r.merged);
  r.verdict = robust::verdict(r.merged);
  return r;
}

struct Case {
  const char* name;
  record::ProblemRec rec;
  std::optional<robust::Result> result;
  State state;
  std::string reason_has;  // empty: the reason is empty
  Source source;
  const char* system;      // nullptr: no cell
  char centring;
  double tolerance;
  std::string confidence;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  const auto rec = [](const std::string& state, void (*fill)(record::ProblemRec&)) {
    auto p = rutile_problem(state);
    if (fill) fill(p);
    return p;
  };
  auto skipped = rutile_problem("skipped");
  skipped.reason = "only 19 useful lines; the program needs at least 20";
  auto none = rutile_problem("no_lattice");
  none.reason = "no acceptable lattice was found";
  const auto good = rated(kRutile, "tetragonal", 200.0, 20, 22);
  const auto second = rated(kDoubled, "tetragonal", 40.0, 20, 20);
  // a classic cell shows the system of its cross terms: a tetragonal cell refined on all lines reads
  // orthorhombic
  out.push_back({"classic solved", rec("solved", solved_on_all_lines), {}, State::Solved, "", Source::AllLines,
                 "orthorhombic", 'P', kClassicTol, "none"});
  out.push_back({"classic weak", rec("weak", weak_solutions), {}, State::Weak, "17 of the first 20",
                 Source::FirstSolution, "orthorhombic", 'P', kClassicTol, "none"});
  out.push_back({"classic no lattice", none, {}, State::NoLattice, "no acceptable lattice", Source::None, nullptr,
                 'P', kClassicTol, "none"});
  out.push_back({"classic skipped", skipped, {}, State::Skipped, "only 19 useful lines", Source::None, nullptr, 'P',
                 kClassicTol, "none"});
  out.push_back({"classic cut short", rutile_problem("cut_short"), {}, State::CutShort, "", Source::None, nullptr,
                 'P', kClassicTol, "none"});
  out.push_back({"classic high symmetry", rec("solved", solved_by_symmetry), {}, State::Solved, "",
                 Source::HighSymmetry, "tetragonal", 'I', kClassicTol, "none"});
  // the robust search decides the state when it found a lattice, whatever the classic said
  out.push_back({"robust confident over classic weak", rec("weak", weak_solutions), result_of({good, second}),
                 State::Solved, "indexes 20 of the first 20 lines with M20 200.0", Source::Robust, "tetragonal", 'P',
                 kRobustTol, "high"});
  out.push_back({"robust weak over classic solved", rec("solved", solved_on_all_lines),
                 result_of({rated(kRutile, "tetragonal", 19.9, 20, 22)}), State::Weak, "with M20 19.9", Source::Robust,
                 "tetragonal", 'P', kRobustTol, "medium"});
  // the boundary rows of the robust rule: M20 of 20, one of the first 20 lines left unindexed
  out.push_back({"robust M20 at 20", rec("weak", weak_solutions), result_of({rated(kRutile, "tetragonal", 20.0, 20, 22)}),
                 State::Solved, "M20 20.0", Source::Robust, "tetragonal", 'P', kRobustTol, "high"});
  out.push_back({"robust one line unindexed", rec("weak", weak_solutions),
                 result_of({rated(kRutile, "tetragonal", 200.0, 19, 21)}), State::Solved, "indexes 19 of the first 20",
                 Source::Robust, "tetragonal", 'P', kRobustTol, "high"});
  out.push_back({"robust two lines unindexed", rec("solved", solved_on_all_lines),
                 result_of({rated(kRutile, "tetragonal", 200.0, 18, 20)}), State::Weak, "leaves 2 of the first 20",
                 Source::Robust, "tetragonal", 'P', kRobustTol, "medium"});
  // nothing merged: the classic's cell stands, else no lattice in the robust search's words
  out.push_back({"robust empty over classic weak", rec("weak", weak_solutions), result_of({}), State::Weak,
                 "17 of the first 20", Source::FirstSolution, "orthorhombic", 'P', kClassicTol, "none"});
  out.push_back({"robust empty over no lattice", none, result_of({}), State::NoLattice, "no lattice found by any variant",
                 Source::None, nullptr, 'P', kClassicTol, "none"});
  return out;
}

TEST(MakeAnswer, StateReasonSourceAndCellComeFromTheSearchThatAnswered) {
  const robust::Problem problem = robust_problem();
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    const Answer a = answer::make_answer(c.rec, c.result ? &problem : nullptr, c.result ? &*c.result : nullptr);
    EXPECT_EQ(a.state, c.state);
    if (c.reason_has.empty()) {
      EXPECT_EQ(a.reason, "");
    } else {
      EXPECT_NE(a.reason.find(c.reason_has), std::string::npos) << a.reason;
    }
    EXPECT_EQ(a.source, c.source);
    EXPECT_EQ(a.tolerance, c.tolerance);
    EXPECT_EQ(a.confidence, c.confidence);
    EXPECT_EQ(a.robust, c.result.has_value());
    ASSERT_EQ(a.lattice.has_value(), c.system != nullptr);
    // every observed line is listed, indexed or not
    ASSERT_EQ(a.lines.size(), 22u);
    EXPECT_EQ(a.figures.lines, 22);
    if (!a.lattice) {
      EXPECT_TRUE(a.calculated.empty());
      EXPECT_EQ(a.figures.indexed, 0);
      continue;
    }
    EXPECT_EQ(a.lattice->system, c.system);
    EXPECT_EQ(a.lattice->centring, c.centring);
    EXPECT_GT(a.figures.indexed, 0);
    EXPECT_FALSE(a.calculated.empty());
  }
}

TEST(MakeAnswer, LinesAreIndexedWithTheToleranceOfTheSearchThatProducedTheCell) {
  // lines 1..4 of rutile (100, 110, 001, 101, degrees apart) moved just inside and outside both windows
  const struct {
    double shift;
    bool classic, robust;
  } rows[] = {{0.029, true, true}, {0.031, false, true}, {0.059, false, true}, {0.061, false, false}};
  std::vector<double> shift;
  for (const auto& r : rows) shift.push_back(r.shift);
  auto rec = rutile_problem("weak", shift);
  weak_solutions(rec);
  const robust::Problem problem = robust_problem();
  const auto result = result_of({rated(kRutile, "tetragonal", 200.0, 20, 22)});
  const Answer classic = answer::make_answer(rec, nullptr, nullptr);
  const Answer robust = answer::make_answer(rec, &problem, &result);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("shift " + std::to_string(rows[i].shift));
    EXPECT_EQ(classic.lines[i].indexed, rows[i].classic);
    EXPECT_EQ(robust.lines[i].indexed, rows[i].robust);
  }
  // rutile's 110 at 27.4361 degrees (d = a / sqrt 2 = 3.2482 A), moved by 0.031
  const auto& l = robust.lines[1];
  EXPECT_EQ(l.n, 2);
  EXPECT_EQ((std::vector<int>{l.h, l.k, l.l}), (std::vector<int>{1, 1, 0}));
  EXPECT_NEAR(l.two_theta_calc, 27.4361, 2e-4);
  EXPECT_NEAR(l.two_theta_obs - l.two_theta_calc, 0.031, 1e-6);
  EXPECT_EQ(classic.figures.indexed, 22 - 3);
  EXPECT_EQ(robust.figures.indexed, 22 - 1);
  // the calculated lines run to just beyond the last observed one
  EXPECT_GT(robust.calculated.back().two_theta, rec.lines.back().two_theta);
}

TEST(MakeAnswer, WhatCompetesAndTheHigherSymmetryRow) {
  const robust::Problem problem = robust_problem();
  // the robust runner-up loses on the lines it leaves unindexed, in the verdict's words
  auto weak = rutile_problem("weak");
  weak_solutions(weak);
  const auto result = result_of({rated(kRutile, "tetragonal", 200.0, 20, 22), rated(kDoubled, "tetragonal", 40.0, 20, 20)});
  const Answer r = answer::make_answer(weak, &problem, &result);
  ASSERT_TRUE(r.runner_up);
  EXPECT_EQ(r.runner_up->why, "the lines it leaves unindexed");
  EXPECT_NEAR(r.runner_up->lattice.cell.c, 5.9174, 1e-9);
  EXPECT_EQ(r.runner_up->figures.indexed, 20);
  EXPECT_EQ(r.verdict, result.verdict);
  EXPECT_FALSE(r.higher_symmetry);
  // the classic's runner-up is its second most probable solution
  const Answer c = answer::make_answer(weak, nullptr, nullptr);
  ASSERT_TRUE(c.runner_up);
  EXPECT_NEAR(c.runner_up->lattice.cell.c, 5.9174, 1e-9);
  EXPECT_NE(c.runner_up->why.find("16 of the first 20 lines indexed with a figure of merit of 6.0, against 17 with 8.0"),
            std::string::npos)
      << c.runner_up->why;
  // a symmetric classic cell is the classic's answer, no second row of itself; beside a robust answer it
  // is the second row, named by its own system and centring
  auto sym = rutile_problem("solved");
  solved_by_symmetry(sym);
  EXPECT_FALSE(answer::make_answer(sym, nullptr, nullptr).higher_symmetry);
  EXPECT_FALSE(answer::make_answer(sym, nullptr, nullptr).runner_up);
  const auto over = result_of({rated(kRutile, "tetragonal", 200.0, 20, 22)});
  const Answer beside = answer::make_answer(sym, &problem, &over);
  ASSERT_TRUE(beside.higher_symmetry);
  EXPECT_EQ(beside.lattice->centring, 'P');
  EXPECT_EQ(beside.higher_symmetry->lattice.system, "tetragonal");
  EXPECT_EQ(beside.higher_symmetry->lattice.centring, 'I');
  // I: h + k + l even, so no 100 (19.31) and no 001 (15.0 for c = 5.9174); 101 of the doubled cell first
  ASSERT_FALSE(beside.higher_symmetry->calculated.empty());
  for (const auto& l : beside.higher_symmetry->calculated) EXPECT_EQ((l.h + l.k + l.l) % 2, 0);
}

TEST(AnswerJson, ReadsBackWhatItWrote) {
  const robust::Problem problem = robust_problem();
  auto sym = rutile_problem("solved", {0.031});
  solved_by_symmetry(sym);
  const auto result = result_of({rated(kRutile, "tetragonal", 200.0, 20, 22), rated(kDoubled, "tetragonal", 40.0, 20, 20)});
  auto none = rutile_problem("no_lattice");
  none.reason = "no acceptable lattice was found";
  for (const Answer& a : {answer::make_answer(sym, &problem, &result), answer::make_answer(none, nullptr, nullptr)}) {
    SCOPED_TRACE(a.reason);
    const answer::Json j = answer::to_json(a);
    const Answer b = answer::from_json(answer::Json::parse(j.dump()));
    EXPECT_EQ(answer::to_json(b), j);
    EXPECT_EQ(b.state, a.state);
    EXPECT_EQ(b.reason, a.reason);
    EXPECT_EQ(b.source, a.source);
    EXPECT_EQ(b.confidence, a.confidence);
    EXPECT_EQ(b.lattice.has_value(), a.lattice.has_value());
    EXPECT_EQ(b.runner_up.has_value(), a.runner_up.has_value());
    EXPECT_EQ(b.higher_symmetry.has_value(), a.higher_symmetry.has_value());
    ASSERT_EQ(b.lines.size(), a.lines.size());
    for (std::size_t i = 0; i < a.lines.size(); ++i) {
      EXPECT_EQ(b.lines[i].indexed, a.lines[i].indexed);
      EXPECT_NEAR(b.lines[i].two_theta_obs, a.lines[i].two_theta_obs, 5e-5);
    }
    EXPECT_EQ(b.calculated.size(), a.calculated.size());
    if (a.lattice) {
      EXPECT_NEAR(b.lattice->cell.a, a.lattice->cell.a, 5e-6);
      EXPECT_NEAR(b.lattice->cell.volume, a.lattice->cell.volume, 5e-4);
      EXPECT_TRUE(b.lattice->cell.valid);
      EXPECT_EQ(b.lattice->centring, a.lattice->centring);
      EXPECT_EQ(b.higher_symmetry->lattice.centring, 'I');
      EXPECT_EQ(b.runner_up->why, a.runner_up->why);
    }
  }
}

// A monoclinic or triclinic answer gives its reduced cell beside the conventional one; the others none.
TEST(AnswerJson, TheReducedCellOfAMonoclinicOrTriclinicAnswer) {
  const robust::Problem problem = robust_problem();
  const struct {
    const char* system;
    bool reduced;
  } cases[] = {{"monoclinic", true}, {"triclinic", true}, {"orthorhombic", false}, {"tetragonal", false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.system);
    auto r = rated(kRutile, k.system, 200.0, 20, 22);
    r.reduced = cell(2.9587, 4.5937, 4.5937, 90, 90, 90);
    const auto result = result_of({r});
    const Answer a = answer::make_answer(rutile_problem("solved", {0.031}), &problem, &result);
    ASSERT_TRUE(a.lattice);
    EXPECT_EQ(a.lattice->reduced.has_value(), k.reduced);
    const answer::Json j = answer::to_json(a);
    EXPECT_EQ(j["lattice"]["reduced_cell"].is_object(), k.reduced);
    if (k.reduced) {
      EXPECT_NEAR(j["lattice"]["reduced_cell"]["a"].get<double>(), 2.9587, 1e-6);
    }
    EXPECT_EQ(answer::to_json(answer::from_json(j)), j);
  }
}

TEST(AnswerJson, AMalformedAnswerIsRefused) {
  auto p = rutile_problem("no_lattice");
  const answer::Json good = answer::to_json(answer::make_answer(p, nullptr, nullptr));
  answer::Json unknown = good;
  unknown["state"] = "done";
  EXPECT_THROW(answer::from_json(unknown), cryst::Error);
  answer::Json missing = good;
  missing.erase("figures");
  EXPECT_THROW(answer::from_json(missing), nlohmann::json::exception);
  // the words of the states and sources as the results have them
  const State states[] = {State::Solved, State::Weak, State::NoLattice, State::Skipped, State::CutShort};
  const char* words[] = {"solved", "weak", "no_lattice", "skipped", "cut_short"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(answer::word(states[i]), words[i]);
    EXPECT_EQ(answer::state_of(words[i]), states[i]);
  }
  EXPECT_EQ(answer::source_of("robust search"), Source::Robust);
  EXPECT_EQ(answer::word(Source::FirstSolution), "first solution");
}

}  // namespace

namespace qir::answer {
namespace {

// F_N on the answer's own table, worked by hand: 22 lines (N = 22, fewer than 30), every one indexed with
// |delta two-theta| of 0.01 but two lines of 0.02; the calculated lines up to the 22nd observed one are
// the 22 of rutile's lattice (every one of them observed).
TEST(AnswerFigures, SmithAndSnyderOnTheAnswersTable) {
  std::vector<double> shift(22, 0.01);
  shift[3] = -0.02;
  shift[7] = 0.02;
  auto p = rutile_problem("solved", shift);
  solved_on_all_lines(p);
  const Answer a = make_answer(p, nullptr, nullptr);
  ASSERT_TRUE(a.figures.fn.has_value());
  EXPECT_EQ(a.figures.fn_n, 22);
  EXPECT_EQ(a.figures.fn_possible, 22);
  const double delta = (20 * 0.01 + 2 * 0.02) / 22;
  EXPECT_NEAR(a.figures.fn_delta, delta, 1e-6);
  EXPECT_NEAR(*a.figures.fn, 22 / (delta * 22), 1e-3);
  // the uncertainties come with it and survive the JSON
  ASSERT_TRUE(a.uncertainty.has_value());
  EXPECT_GT(a.uncertainty->a, 0.0);
  const Answer back = from_json(to_json(a));
  ASSERT_TRUE(back.uncertainty && back.figures.fn);
  EXPECT_NEAR(back.uncertainty->a, a.uncertainty->a, 1e-6);
  EXPECT_NEAR(*back.figures.fn, *a.figures.fn, 0.05);
}

}  // namespace
}  // namespace qir::answer
