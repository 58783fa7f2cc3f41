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

// One deck as the writers take it: its JSON and the answer of each of its problems, read back from it.
struct Deck {
  const Json* json = nullptr;
  std::vector<Answer> answers;
};
// The answers of a deck's problems as its JSON holds them; throws when one is missing or malformed.
std::vector<Answer> answers_of(const Json& deck);

// The end of a deck's screen: per problem one line of its answer (system, centring, the cell with units
// and uncertainties, volume, M20 with N20, F_N, lines indexed, state) and the path of the deck's report.
std::string answer_lines(const Json& deck, const std::vector<Answer>& answers);
// The whole run: {"format", "version", "program", "decks": [...]}.
Json run_json(const Json& decks);
// The same in pieces, for writing it as its decks come in: the head up to the decks' array, one deck as an
// element of it, and the tail (`any`: after at least one deck). Joined they are run_json(decks).dump(2).
std::string json_head();
std::string json_deck(const Json& deck, bool first);
std::string json_tail(bool any);

// What the files and CIF blocks of a deck are named after: its file's stem ("stdin" for standard input)
// in letters, digits, _ and -.
std::string deck_stem(const Json& deck);
// The head of the CIF file, and a data block STEM_N for every problem of a deck whose answer has a cell.
std::string cif_head();
std::string cif_blocks(const Deck& deck, const std::string& stem);
// The summary table and the CSV: the header, and one line per problem of a deck.
std::string summary_header();
std::string summary_rows(const Deck& deck);
std::string csv_header();
std::string csv_rows(const Deck& deck);
// A text cell of the CSV: quoted where it holds a separator, a quote or a line end, and marked as text
// where a spreadsheet would run it as a formula.
std::string csv_text(const std::string& s);

}  // namespace qir::cli
