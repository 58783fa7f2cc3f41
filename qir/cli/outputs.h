// The results written for other programs: JSON, CIF, CSV and the one-line summary of each problem.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "qir/record/record.h"
#include "qir/robust/search.h"

namespace qir::cli {

using Json = nlohmann::ordered_json;

// A direct cell as the JSON has it: a, b, c in Angstrom, alpha, beta, gamma in degrees, rounded.
Json cell_json(const cryst::UnitCell& d);
// The problem's answer: the robust search's best when it ran, else the classic best; null when none.
const Json& answer_of(const Json& problem);
// One problem as the JSON schema describes it; the best cell is its first key.
Json problem_json(const record::ProblemRec& p);
// The robust search's result added to a problem's JSON: its "robust" object, and its best cell first as "cell".
void add_robust(Json& problem, const robust::Problem& p, const robust::Result& r);
// The whole run: {"format", "version", "program", "decks": [...]}.
Json run_json(const Json& decks);
// A CIF data block for the best cell of every problem that has one.
std::string run_cif(const Json& decks);
// The summary table: a header and one line per problem.
std::string run_summary(const Json& decks);
std::string run_csv(const Json& decks);

}  // namespace qir::cli
