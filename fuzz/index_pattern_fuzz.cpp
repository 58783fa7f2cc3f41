// Fuzz target of the library's entry: any list of positions, of any kind and wavelength, is indexed (the
// classic search, then the robust search without the second engine) or refused with a sentence; the
// answer's figures are finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "qir/api/qir.h"


using fuzz_support::take;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* p = data;
  std::size_t n = size;
  qir::Pattern pat;
  pat.title = "fuzz";
  const int kind = static_cast<int>(take(p, n, 0, 2.99));
  pat.kind = kind == 0 ? qir::Positions::TwoTheta : kind == 1 ? qir::Positions::D : qir::Positions::Q;
  pat.wavelength = take(p, n, 0.2, 3.0);
  const double lo = kind == 0 ? 2.0 : kind == 1 ? 0.5 : 10.0, hi = kind == 0 ? 175.0 : kind == 1 ? 30.0 : 20000.0;
  while (n >= 2 && pat.positions.size() < 60) pat.positions.push_back(take(p, n, lo, hi));
  qir::Options opt;
  opt.settings.plan.dichotomy = false;
  try {
    const auto r = qir::index_pattern(pat, opt);
    if (r.robust)
      for (const auto& m : r.robust->merged)
        if (!std::isfinite(m.m20) || !std::isfinite(m.key) || !std::isfinite(m.zero_shift) ||
            !std::isfinite(m.conventional.a) || !(m.conventional.volume > 0))
          std::abort();
  } catch (const qir::Error& e) {
    if (!*e.what()) std::abort();
  }
  return 0;
}
