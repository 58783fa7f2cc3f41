// A problem's results as the command line's JSON holds them (schema/qir-results-1.schema.json): what
// `qir --json` writes for each problem and the Python module's to_json() returns, from one writer.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "import/import.h"
#include "qir/answer/answer.h"
#include "qir/api/qir.h"
#include "qir/record/record.h"
#include "qir/robust/search.h"

namespace qir::results {

using Json = nlohmann::ordered_json;

// One problem as the JSON schema describes it: the record's lines, lattices and solutions, and "best"
// from the classic answer when it is the classic's refined or symmetric cell.
Json problem_json(const record::ProblemRec& p, const answer::Answer& classic);
// The robust search's result added to a problem's JSON: its "robust" object, "best" its answer's.
void add_robust(Json& problem, const robust::Result& r, const answer::Answer& a);
// The problem's answer in its JSON: "cell" (its first key), "state", "reason" and the "answer" itself.
void add_answer(Json& problem, const answer::Answer& a);
// All three for an indexed problem: its element of a deck's "problems".
Json problem_json(const Indexed& p);

// What the import made of a peak list or profile: its peaks, the K-alpha2 peaks left out, and the profile
// (every n-th point, at most 4000) for the plots; a deck's "import".
Json import_json(const import::Imported& im, const std::string& file);

}  // namespace qir::results
