// The results written for other programs: JSON, CIF, CSV and the one-line summary of each problem.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qir/answer/answer.h"
#include "qir/record/record.h"
#include "qir/robust/search.h"

namespace qir::cli {

using Json = nlohmann::ordered_json;
using answer::Answer;
using answer::cell_json;

// One problem as the JSON schema describes it: the record's lines, lattices and solutions, and "best"
// from the classic answer when it is the classic's refined or symmetric cell.
Json problem_json(const record::ProblemRec& p, const Answer& classic);
// The robust search's result added to a problem's JSON: its "robust" object, "best" its answer's.
void add_robust(Json& problem, const robust::Result& r, const Answer& a);
// The problem's answer in its JSON: "cell" (its first key), "state", "reason" and the "answer" itself.
void add_answer(Json& problem, const Answer& a);

// One deck as the writers take it: its JSON and the answer of each of its problems, read back from it.
struct Deck {
  const Json* json = nullptr;
  std::vector<Answer> answers;
};
// The answers of a deck's problems as its JSON holds them; throws when one is missing or malformed.
std::vector<Answer> answers_of(const Json& deck);

// The whole run: {"format", "version", "program", "decks": [...]}.
Json run_json(const Json& decks);
// A CIF data block for every problem whose answer has a cell.
std::string run_cif(const std::vector<Deck>& decks);
// The summary table: a header and one line per problem.
std::string run_summary(const std::vector<Deck>& decks);
std::string run_csv(const std::vector<Deck>& decks);

}  // namespace qir::cli
