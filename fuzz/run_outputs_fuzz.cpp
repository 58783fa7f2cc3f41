// Fuzz target of a whole run and the command line's outputs: any file's bytes taken as `qir FILE` and
// the Python module's index_file take them (a peak list or profile imported into its deck, a deck as it
// is), run in memory by the library (the classic search, each problem's answer made), and its JSON,
// summary, CSV and CIF written as the command line writes them. Nothing may throw (a title of any bytes included), the JSON must dump as
// valid text, and no output may show NaN or Inf.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "import/import.h"
#include "qir/api/qir.h"
#include "qir/api/results.h"
#include "qir/cli/outputs.h"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 20000) return -1;
  using namespace qir::cli;
  qir::Options opt;
  opt.robust = false;  // the classic search: the outputs are what is fuzzed here
  std::string text(reinterpret_cast<const char*>(data), size);
  std::optional<qir::import::Imported> imported;
  if (qir::import::to_import("fuzz.dat", text)) {
    try {
      qir::import::Options io;
      io.wavelength = 1.5406;
      imported = qir::import::import_text("fuzz.dat", text, io);
    } catch (const qir::import::Error&) {
      return 0;  // refused in a sentence, as the command line refuses it
    }
    text = imported->deck;
  }
  const auto run = qir::index_deck(text, opt, "fuzz.dat");
  Json problems = Json::array();
  std::vector<qir::answer::Answer> answers;
  for (const auto& p : run.problems) {
    problems.push_back(qir::results::problem_json(p));
    answers.push_back(p.answer);
  }
  Json deck{{"deck", "fuzz.dat"}, {"output", "fuzz_qir"}, {"report", nullptr}, {"listing", nullptr},
            {"exit_status", run.status}, {"message", run.message},
            {"import", imported ? qir::results::import_json(*imported, "fuzz.dat") : Json(nullptr)},
            {"problems", problems}};
  Json decks = Json::array();
  decks.push_back(deck);
  // the default handler throws on text that is no UTF-8: every text the run took from the deck must be
  std::string json = run_json(decks).dump(2);
  // what the parent reads back is what the worker wrote
  const auto back = answers_of(Json::parse(json)["decks"][0]);
  if (back.size() != answers.size()) std::abort();
  const Deck d{&decks[0], back};
  const std::string all = json + summary_header() + summary_rows(d) + csv_header() + csv_rows(d) + cif_head() +
                           cif_blocks(d, deck_stem(decks[0])) + answer_lines(decks[0], back);
  // the outputs quote the deck's own text (its title, a card refused), control bytes blanked: a NaN or Inf
  // there may be the input's own word
  if (!fuzz_support::holds_word(text) && fuzz_support::has_special(all)) std::abort();
  return 0;
}
