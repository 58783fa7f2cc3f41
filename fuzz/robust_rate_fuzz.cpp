// Fuzz target of the robust search's rating: any line list and any candidate lattice are rated, merged
// and searched for sub- and supercells without a crash, a hang or an undefined figure; the candidate's lines,
// cut anywhere, ascend, and their scatter is a number.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "qir/cryst/centring.h"
#include "qir/cryst/lines.h"
#include "qir/cryst/unit_cell.h"
#include "qir/robust/merge.h"


using fuzz_support::take;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qir::cryst;
  using namespace qir::robust;
  Rating rating(true);
  const std::uint8_t* p = data;
  std::size_t n = size;
  Observed o;
  o.wavelength = take(p, n, 0.3, 3.0);
  o.tolg = take(p, n, 0.005, 0.2);
  const int lines = static_cast<int>(take(p, n, 0, 40));
  double tt = take(p, n, 3, 40);
  for (int i = 0; i < lines && tt < 170; ++i) {
    const double s = std::sin(tt * M_PI / 360);
    o.two_theta.push_back(tt);
    o.q.push_back(4e4 * s * s / (o.wavelength * o.wavelength));
    tt += take(p, n, 0.0, 8.0);
  }
  std::vector<Rated> all;
  while (n >= 14) {
    const double a = take(p, n, 1, 40), b = take(p, n, 1, 40), c = take(p, n, 1, 40);
    const double al = take(p, n, 40, 140), be = take(p, n, 40, 140), ga = take(p, n, 40, 140);
    const UnitCell d(a, b, c, al, be, ga);
    const char centring = "PABCIFR"[static_cast<int>(take(p, n, 0, 6.99))];
    Candidate cand{d.reciprocal(), centring, take(p, n, -0.3, 0.3), "fuzz"};
    // the lines of the cell, cut short so that the partial sort is reached, ascending and within the cut;
    // their scatter a number
    if (!o.q.empty()) {
      const std::size_t cut = static_cast<std::size_t>(take(p, n, 0, 300));
      const auto calc = calculated_lines(cand.q, centring_from_letter(centring), o.q.back() * 1.05 + 1, o.wavelength,
                                         cand.zero_shift, cut);
      if (calc.size() > cut) std::abort();
      for (std::size_t i = 1; i < calc.size(); ++i)
        if (!(calc[i].q > calc[i - 1].q)) std::abort();
      const auto s = line_scatter(o.two_theta, calc, o.tolg, 1);
      if (s && !std::isfinite(*s)) std::abort();
    }
    Rated r;
    if (rating.rate(o, cand, r)) {
      if (!std::isfinite(r.m20) || !std::isfinite(r.m_all) || !std::isfinite(r.key) || !std::isfinite(r.zero_shift))
        std::abort();
      all.push_back(r);
    }
  }
  auto merged = merge(all);
  if (merged.empty()) return 0;
  const Rated lead = merged.front();
  // the lattices derived from the lead: more symmetric supercells, the subcells and supercells the lines
  // ask for, the lead with other centrings
  std::vector<Candidate> derived = rating.symmetric_supercells(lead);
  for (auto&& more : {rating.subcells(o, lead), rating.supercells_for_lines(o, lead)})
    derived.insert(derived.end(), more.begin(), more.end());
  for (const auto& c : derived) {
    Rated r;
    if (rating.rate(o, c, r) && !std::isfinite(r.key)) std::abort();
  }
  for (char c : std::string("IFCAB")) {
    Rated r;
    if (rating.rate_centred(o, lead, c, r) && (!std::isfinite(r.key) || !std::isfinite(r.zero_shift))) std::abort();
  }
  return 0;
}
