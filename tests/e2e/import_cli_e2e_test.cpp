// Peak lists and measured profiles on the command line: `qir import`, and such files run directly to a
// cell and a page, checked against the accepted cells of the substances.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_command;
using testing_support::run_program;
using testing_support::ScratchDir;
using Json = nlohmann::ordered_json;

// Runs the real qir program on small input files in a fresh scratch folder and judges it from
// outside, by exit status, printed text and the files left behind. One group of checks feeds `qir
// import` input it must refuse, another passes an imported deck on through qirpar to qir. The rest
// give such files straight to qir and read the JSON and HTML it writes. Each run sees just what
// its test placed in the folder, so copying or writing the inputs has to come before the command.
const std::string kData = QIR_TESTDATA;
// The arguments are joined on as they stand, without quoting, so file names passed here must
// contain no spaces.
std::string qir(const std::string& args) { return std::string(QIR_BIN) + " " + args; }

TEST(QirImport, BadFilesAreRefusedWithTheirSentenceAndNoDeck) {
  const struct {
    const char* name;
    std::string text;
    std::string args;
    std::string says;
  } cases[] = {
      {"order.txt", "10.0 100\n12.0 50\n11.0 30\n", "--wavelength 1.5406", "order.txt, line 3: "},
      {"negative.txt", "10.0 100\n12.0 -5\n13.0 30\n", "--wavelength 1.5406", "negative.txt, line 2: the intensity is negative"},
      {"word.txt", "10.0 100\n12.0 abc\n", "--wavelength 1.5406", "word.txt, line 2: 'abc' is not a number"},
      {"few.txt", "10.0 100\n12.0 50\n14.0 30\n", "--wavelength 1.5406", "few.txt: only 3 usable peaks"},
      {"negd.txt", "3.1 100\n-2.0 50\n", "--kind d", "negd.txt, line 2: "},
      // a profile (or a two-theta list) needs its wavelength
      {"profile.xye", "", "", "needs the wavelength; give --wavelength in Angstrom or --anode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (c.text.empty())
      fs::copy_file(kData + "/profile_lactose_3_6.xye", dir / c.name);
    else
      dir.write(c.name, c.text);
    const auto r = run_command(qir("import " + std::string(c.name) + " -o deck.dat " + c.args), dir.path(), "");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    // Exactly one newline means the refusal is a single line with nothing printed around it.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_FALSE(dir.exists("deck.dat"));
  }
  ScratchDir dir;
  // A missing file argument is a usage error with status 2, kept apart from the 1 of a file that
  // was read and refused.
  EXPECT_EQ(run_command(qir("import"), dir.path(), "").status, 2);
}

TEST(QirImport, TheDeckWrittenIsANormalDeckForQirAndQirpar) {
  ScratchDir dir;
  fs::copy_file(kData + "/profile_pbso4.xra", dir / "pbso4.xra");
  const auto r = run_command(qir("import pbso4.xra -o QIRINP.DAT --anode Cu"), dir.path(), "");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("QIRINP.DAT: 40 lines from pbso4.xra"), std::string::npos) << r.out;
  // qirpar changes it (the zero correction of parameter card 2), qir reads it to its normal end
  const auto par = run_program(QIRPAR_BIN, dir.path(), "y\nQIRINP.DAT\n4\ny\n   0.0100\nx\n");
  EXPECT_EQ(par.status, 0) << par.out;
  // This must follow the qirpar run: qir reads the QIRINP.DAT that qirpar has just changed in the
  // same folder, so a deck damaged by the edit would show up here.
  const auto run = run_program(QIR_BIN, dir.path(), "\n");
  EXPECT_EQ(run.status, 0) << run.out;
  const std::string report = dir.report();
  EXPECT_NE(report.find("0END OF INPUT,  NORMAL END OF PROGRAM"), std::string::npos);
  // No wavelength was typed, only `--anode Cu`, so the value has to survive from the import
  // through qirpar's edit into the report.
  EXPECT_NE(report.find("0THE WAVELENGTH IS    1.5406"), std::string::npos);
}

TEST(QirImport, FilesAreTakenForDecksOrForPeakListsByWhatTheyHold) {
  const struct {
    const char* name;
    std::string text;
    bool imported;
  } cases[] = {
      {"nacl.txt", read_file(std::string(QIR_EXAMPLES) + "/nacl.dat"), false},  // a deck, whatever its name
      {"nacl.csv", "", true},                                                  // a peak list's extension
      {"peaks.txt", "# 2theta intensity\n", true},                             // a comment first
      {"peaks.dat", "12.5065 100\n", true},                                   // numbers first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string text = c.text;
    if (c.imported) {
      // the lines of anglesite from its peak list, two columns
      const std::string csv = read_file(kData + "/peaks_pbso4.csv");
      // Starting after the first newline skips the heading row of the CSV.
      for (std::size_t at = csv.find('\n') + 1; at < csv.size();) {
        const std::size_t e = csv.find('\n', at);
        const std::string row = csv.substr(at, e - at);
        // Keeps the first two of three columns: in "12.5,100,x" the commas stand at 4 and 8, so
        // the second piece starts at 5 and is 8 - 4 - 1 = 3 characters long, "100".
        text += row.substr(0, row.find(',')) + " " + row.substr(row.find(',') + 1, row.rfind(',') - row.find(',') - 1) + "\n";
        at = e + 1;
      }
      // The .csv case takes the file untouched, heading and commas included, in place of the
      // two-column text built above.
      if (std::string(c.name) == "nacl.csv") text = read_file(kData + "/peaks_pbso4.csv");
    }
    dir.write(c.name, text);
    // The deck gets the same `--wavelength` as the lists, so the options cannot be what tells them
    // apart.
    const auto r = run_command(qir("--wavelength 1.5406 --json out.json " + std::string(c.name)), dir.path(), "");
    ASSERT_EQ(r.status, 0) << r.out;
    const Json j = Json::parse(read_file(dir / "out.json"));
    EXPECT_EQ(j["decks"][0]["import"].is_object(), c.imported);
  }
}

TEST(QirImport, ProfileAndPeakListGoFromFileToTheirCellsAndAPage) {
  ScratchDir dir;
  fs::copy_file(kData + "/profile_fap.xra", dir / "fap.xra");
  fs::copy_file(kData + "/peaks_pbso4.csv", dir / "pbso4.csv");
  // The order of the files matters: `decks[0]` below is the profile and `decks[1]` the peak list.
  const auto r = run_command(qir("--anode Cu --json out.json --html page.html fap.xra pbso4.csv"), dir.path(), "");
  ASSERT_EQ(r.status, 0) << r.out;
  const Json j = Json::parse(read_file(dir / "out.json"));
  // fluorapatite: hexagonal, a = 9.3717, c = 6.8859 (a laboratory pattern, its zero refined)
  const Json& fap = j["decks"][0]["problems"][0];
  EXPECT_EQ(j["decks"][0]["import"]["kind"], "profile");
  EXPECT_GT(j["decks"][0]["import"]["kalpha2_dropped"].size(), 0u);
  EXPECT_EQ(fap["robust"]["best"]["system"], "hexagonal");
  EXPECT_NEAR(fap["cell"]["a"].get<double>(), 9.3717, 0.001 * 9.3717);
  EXPECT_NEAR(fap["cell"]["c"].get<double>(), 6.8859, 0.001 * 6.8859);
  // anglesite from its peak list: orthorhombic, 8.480, 5.398, 6.958
  const Json& pb = j["decks"][1]["problems"][0];
  EXPECT_EQ(j["decks"][1]["import"]["kind"], "peaks");
  EXPECT_EQ(pb["robust"]["best"]["system"], "orthorhombic");
  double got[3] = {pb["cell"]["a"].get<double>(), pb["cell"]["b"].get<double>(), pb["cell"]["c"].get<double>()};
  // The axes may come out under any names, so the lengths are compared in ascending order, and
  // `known` must be ascending too.
  std::sort(got, got + 3);
  const double known[3] = {5.398, 6.958, 8.480};
  // The tolerance is 0.1 percent of each length, about 0.0054 on 5.398.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], known[i], 0.001 * known[i]);
  const std::string page = read_file(dir / "page.html");
  int plots = 0;
  for (auto at = page.find("<svg"); at != std::string::npos; at = page.find("<svg", at + 1)) ++plots;
  EXPECT_EQ(plots, 2);
  EXPECT_NE(page.find("<table class=\"merged\">"), std::string::npos);
  // self-contained: nothing fetched from elsewhere
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("http://"), page.find("http://www.w3.org/2000/svg"));
}

}  // namespace
