// Fuzz target of a whole run and the command line's outputs: any deck is run in memory by the library
// (the classic search, each problem's answer made), and its JSON, summary, CSV and CIF written as the
// command line writes them. Nothing may throw (a title of any bytes included), the JSON must dump as
// valid text, and no output may show NaN or Inf.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "qir/api/qir.h"
#include "qir/cli/outputs.h"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 20000) return -1;
  using namespace qir::cli;
  qir::Options opt;
  opt.robust = false;  // the classic search: the outputs are what is fuzzed here
  const auto run = qir::index_deck(std::string(reinterpret_cast<const char*>(data), size), opt);
  Json problems = Json::array();
  std::vector<qir::answer::Answer> answers;
  for (const auto& p : run.problems) {
    Json pj = problem_json(p.classic, p.answer);
    add_answer(pj, p.answer);
    problems.push_back(std::move(pj));
    answers.push_back(p.answer);
  }
  Json deck{{"deck", "fuzz.dat"}, {"output", "fuzz_qir"}, {"report", nullptr}, {"listing", nullptr},
            {"exit_status", run.status}, {"message", run.message}, {"import", nullptr}, {"problems", problems}};
  Json decks = Json::array();
  decks.push_back(deck);
  // the default handler throws on text that is no UTF-8: every text the run took from the deck must be
  std::string json = run_json(decks).dump(2);
  // what the parent reads back is what the worker wrote
  const auto back = answers_of(Json::parse(json)["decks"][0]);
  if (back.size() != answers.size()) std::abort();
  const Deck d{&decks[0], back};
  const std::string text = json + summary_header() + summary_rows(d) + csv_header() + csv_rows(d) + cif_head() +
                           cif_blocks(d, deck_stem(decks[0])) + answer_lines(decks[0], back);
  if (fuzz_support::has_special(text)) std::abort();
  return 0;
}
