// pdCIF, read by gemmi's CIF reader: a scan of two-theta and counts, and the wavelength it gives.
// gemmi's CIF headers are compiled as C++17 where clang's C++20 library refuses them (fuzz/Makefile).
#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>

#include <cmath>

#include "import/detail.h"

namespace qir::import::detail {
namespace {

// A CIF value's number and its standard uncertainty in brackets: 1234(35).
std::pair<double, double> value_and_esd(const std::string& v) {
  // A CIF unknown, `?` or `.`, comes out as NaN here, not as an error.
  const double x = gemmi::cif::as_number(v);
  double esd = 0;
  const auto open = v.find('(');
  if (open != std::string::npos) {
    const auto dot = v.find('.');
    // The bracket counts units of the last digit written: 12.34(5) has two decimals, so its esd is
    // 0.05, while 1234(35) has none and gives 35.
    const int decimals = dot != std::string::npos && dot < open ? static_cast<int>(open - dot - 1) : 0;
    if (const auto u = number(v.substr(open + 1, v.find(')', open) - open - 1))) esd = *u * std::pow(10.0, -decimals);
  }
  return {x, esd};
}

}  // namespace

// pdCIF: the first block holding a scan of two-theta and counts.
std::optional<Measured> pdcif_profile(const std::string& name, const std::string& text) {
  // Only a text without the marks returns nullopt, which lets the caller go on to GSAS data and
  // tables; past this point a CIF that gives no scan is refused with a message.
  if (!pdcif_marks(text)) return std::nullopt;
  gemmi::cif::Document doc;
  try {
    doc = gemmi::cif::read_memory(text.data(), text.size(), name.c_str());
  } catch (const std::exception& e) {
    fail(name + ": the CIF cannot be read (" + shown(e.what(), 80) + "); repair the file.");
  }
  static const char* const angles[] = {"_pd_meas_2theta_scan", "_pd_meas_angle_2theta", "_pd_proc_2theta_corrected"};
  static const char* const counts[] = {"_pd_meas_counts_total", "_pd_meas_intensity_total", "_pd_proc_intensity_total"};
  for (auto& block : doc.blocks) {
    gemmi::cif::Column y;
    // Listed order is preference: the first tag the block has is used.
    for (const char* t : counts)
      if (!y) y = block.find_values(t);
    if (!y || y.length() == 0) continue;
    std::vector<double> xs, ys, es;
    const int n = y.length();
    gemmi::cif::Column x;
    for (const char* t : angles)
      if (!x) x = block.find_values(t);
    // Unknown counts are kept as NaN so that index i still pairs with angle i; `measured_profile`
    // drops and counts them later.
    for (int i = 0; i < n; ++i) {
      const auto [v, e] = value_and_esd(y.at(i));
      ys.push_back(v);
      es.push_back(e);
    }
    if (x) {
      if (x.length() != n) fail(name + ": the CIF's angles and counts differ in number; give one angle for every count.");
      for (int i = 0; i < n; ++i) xs.push_back(value_and_esd(x.at(i)).first);
    } else {
      // equal steps: the range's start and increment
      const auto lo = block.find_value("_pd_meas_2theta_range_min"), inc = block.find_value("_pd_meas_2theta_range_inc");
      const auto lo2 = block.find_value("_pd_proc_2theta_range_min"), inc2 = block.find_value("_pd_proc_2theta_range_inc");
      const std::string* a = lo ? lo : lo2;
      // The increment comes from the same tag family as the start, so a measured start is never
      // paired with a processed step.
      const std::string* s = lo ? inc : inc2;
      if (!a || !s) fail(name + ": the CIF gives counts but no two-theta; give _pd_meas_2theta_scan or the range of the scan.");
      const double start = gemmi::cif::as_number(*a), step = gemmi::cif::as_number(*s);
      // Computed from the index, so rounding does not add up: start 5 and step 0.02 put point 100
      // at 7.
      for (int i = 0; i < n; ++i) xs.push_back(start + step * i);
    }
    Measured m;
    m.format = "pdCIF";
    const auto wl = block.find_values("_diffrn_radiation_wavelength");
    if (wl && wl.length() >= 1) {
      Radiation r;
      r.kalpha1 = gemmi::cif::as_number(wl.at(0));
      // A second wavelength counts as K-alpha2 only when longer than the first, as 1.5444 after
      // 1.5406; NaN fails the comparison.
      if (wl.length() >= 2 && gemmi::cif::as_number(wl.at(1)) > r.kalpha1) r.kalpha2 = gemmi::cif::as_number(wl.at(1));
      // An unknown wavelength (NaN) fails this too, leaving `radiation` empty, so the import then
      // needs one from the options.
      if (r.kalpha1 > 0) m.radiation = r;
    }
    m.profile = measured_profile(xs, ys, es, [&](std::size_t i) { return name + ", point " + std::to_string(i + 1) + ": "; },
                                 m.left_out, &m.outside);
    return m;
  }
  fail(name + ": the CIF holds no powder scan; give _pd_meas_counts_total, _pd_meas_intensity_total or "
              "_pd_proc_intensity_total with their two-theta.");
}

// A plain substring test, cheap enough for `instrument_file` to use without parsing.
bool pdcif_marks(const std::string& text) {
  return text.find("_pd_") != std::string::npos && text.find("data_") != std::string::npos;
}

}  // namespace qir::import::detail
