// Instrument files: the diffractometer formats xylib reads, RAW version 4 of our own, and pdCIF
// (pdcif.cpp); each with the wavelength its file states where the format stores one.
#include <xylib/xylib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>

#include "import/detail.h"

namespace qir::import::detail {
namespace {

// The formats of xylib taken for powder patterns, in the order they are tried: those a file announces
// by its first bytes, then those whose check accepts more (a GSAS file passes riet7's and xfit_xdd's;
// ours reads GSAS first).
struct Format {
  const char* name;
  bool binary;
  bool loose;  // tried only on a file that is not GSAS data
};
constexpr Format kFormats[] = {
    {"bruker_raw", true, false}, {"philips_rd", true, false}, {"xrdml", false, false},
    {"uxd", false, false},       {"philips_udf", false, false}, {"rigaku_dat", false, false},
    {"cpi", false, false},       {"dbws", false, true},        {"riet7", false, true},
    {"xfit_xdd", false, true},
};

bool checks(const char* format, const std::string& bytes, std::string& details) {
  const auto* fi = static_cast<const xylib::FormatInfo*>(xylib_get_format_by_name(format));
  if (!fi) return false;
  std::istringstream in(bytes);
  try {
    return xylib::check_format(fi, in, &details);
  } catch (...) {  // a check that reads past a short file throws
    return false;
  }
}

// The number under the first of `keys` the metadata has; `none` when none holds one.
double meta_number(const xylib::MetaData& m, std::initializer_list<const char*> keys, double none = 0) {
  for (const char* k : keys)
    if (m.has_key(k)) {
      std::string v = m.get(k);
      v.erase(std::remove(v.begin(), v.end(), '\''), v.end());
      if (const auto x = number(trim(v)); x && *x >= 0) return *x;
    }
  return none;
}

std::string meta_text(const xylib::MetaData& m, std::initializer_list<const char*> keys) {
  for (const char* k : keys)
    if (m.has_key(k)) {
      std::string v = m.get(k);
      v.erase(std::remove(v.begin(), v.end(), '\''), v.end());
      v = trim(v);
      if (!v.empty()) return v;
    }
  return "";
}

// K-alpha1, K-alpha2 (unless the ratio stated is 0: the doublet is not in the data) and the anode a file
// states; a ratio below 0 is one the file does not state.
std::optional<Radiation> radiation(double a1, double a2, double ratio, const std::string& anode_name) {
  Radiation r;
  r.anode = anode_lines(anode_name) ? anode_name : "";
  const auto tube = anode_lines(anode_name);
  if (a1 > 0) {
    r.kalpha1 = a1;
    if (a2 > a1 && ratio != 0) r.kalpha2 = a2;
    // a tube's own K-alpha1 stated alone: its doublet is in the data
    else if (a2 == 0 && ratio != 0 && tube && std::abs(tube->kalpha1 - a1) < 1e-3) r.kalpha2 = tube->kalpha2 * a1 / tube->kalpha1;
  } else if (tube) {
    r.kalpha1 = tube->kalpha1;
    r.kalpha2 = tube->kalpha2;
  } else {
    return std::nullopt;
  }
  return r;
}

// The text of the first element `tag` of an XML text, or "".
std::string xml_element(const std::string& text, const std::string& tag) {
  const auto a = text.find("<" + tag);
  if (a == std::string::npos) return "";
  const auto b = text.find('>', a);
  const auto e = text.find("</" + tag, b);
  if (b == std::string::npos || e == std::string::npos) return "";
  return trim(std::string_view(text).substr(b + 1, e - b - 1));
}

// What the file says of its wavelength, by format: the fields each one keeps it in.
std::optional<Radiation> stated(const std::string& format, const xylib::DataSet& ds, const xylib::Block& b,
                                const std::string& text) {
  const auto& m = ds.meta;
  if (format == "bruker_raw") {
    const double a1 = meta_number(m, {"ALPHA1", "LAMDA1"}), a1b = meta_number(b.meta, {"K_ALPHA1", "USED_LAMBDA"});
    const double a2 = meta_number(m, {"ALPHA2", "LAMDA2"}), a2b = meta_number(b.meta, {"K_ALPHA2"});
    return radiation(a1 > 0 ? a1 : a1b, a2 > 0 ? a2 : a2b, meta_number(m, {"ALPHA_RATIO", "INTENSITY_RATIO"}, -1),
                     meta_text(m, {"ANODE_MATERIAL", "CEMICAL SYMBOL FOR TUBE ANODE"}));
  }
  if (format == "uxd")
    return radiation(meta_number(m, {"WL1"}), meta_number(m, {"WL2"}), meta_number(m, {"WLRATIO"}, -1), meta_text(m, {"ANODE"}));
  if (format == "philips_rd") return radiation(0, 0, -1, meta_text(m, {"tube anode material"}));
  if (format == "philips_udf")
    return radiation(meta_number(b.meta, {"LabdaAlpha1", "LambdaAlpha1"}), meta_number(b.meta, {"LabdaAlpha2", "LambdaAlpha2"}),
                     meta_number(b.meta, {"RatioAlpha21"}, -1), meta_text(b.meta, {"Anode", "AnodeMaterial"}));
  if (format == "rigaku_dat")
    return radiation(meta_number(m, {"WAVE_LENGTH1", "WAVE_LENGTH"}), meta_number(m, {"WAVE_LENGTH2"}), -1,
                     meta_text(m, {"TARGET"}));
  if (format == "xrdml") {
    const auto a1 = number(xml_element(text, "kAlpha1")), a2 = number(xml_element(text, "kAlpha2"));
    const auto ratio = number(xml_element(text, "ratioKAlpha2KAlpha1"));
    return radiation(a1.value_or(0), a2.value_or(0), ratio.value_or(-1), xml_element(text, "anodeMaterial"));
  }
  if (format == "cpi") {
    // line 5 the anode, line 6 the wavelength
    const auto lines = split_lines(text);
    if (lines.size() > 5) return radiation(number(trim(lines[5])).value_or(0), 0, -1, trim(lines[4]));
  }
  if (format == "riet7") {
    // a neutron instrument's header line: lambda=  1.49400, T= ...
    const auto at = text.find("lambda=");
    if (at != std::string::npos && at < 2000) {
      std::string v = text.substr(at + 7, 16);
      v = trim(v.substr(0, v.find(',')));
      return radiation(number(v).value_or(0), 0, -1, "");
    }
  }
  return std::nullopt;
}

std::string format_label(const std::string& format, const std::string& details) {
  const auto* fi = xylib_get_format_by_name(format.c_str());
  std::string s = fi ? fi->desc : format;
  if (!details.empty()) s += " (" + details + ")";
  return s;
}

bool gsas_data(const std::string& text) {
  for (const auto line : split_lines(text))
    if (line.substr(0, 4) == "BANK") return true;
  return false;
}

std::optional<Measured> xylib_profile(const std::string& name, const std::string& bytes, const std::string& text) {
  const bool gsas = gsas_data(text);
  for (const auto& f : kFormats) {
    const std::string& input = f.binary ? bytes : text;
    std::string details;
    if ((f.loose && gsas) || !checks(f.name, input, details)) continue;
    std::unique_ptr<xylib::DataSet> ds;
    const std::string label = format_label(f.name, details);
    try {
      ds.reset(xylib::load_string(input, f.name));
    } catch (const std::exception& e) {
      fail(name + ": the " + label + " file cannot be read (" + shown(e.what(), 80) + "); check that the file is whole.");
    } catch (...) {
      fail(name + ": the " + label + " file cannot be read; check that the file is whole.");
    }
    // The longest range of a file of several.
    const xylib::Block* best = nullptr;
    for (int k = 0; k < ds->get_block_count(); ++k) {
      const auto* b = ds->get_block(k);
      if (b->get_column_count() >= 2 && b->get_point_count() > 0 &&
          (!best || b->get_point_count() > best->get_point_count()))
        best = b;
    }
    if (!best) fail(name + ": the " + label + " file holds no scan; give a file with a measured scan.");
    Measured m;
    m.format = label;
    m.radiation = stated(f.name, *ds, *best, text);
    const int n = best->get_point_count();
    std::vector<double> x(static_cast<std::size_t>(n)), y(x.size()), e(x.size(), 0.0);
    for (int i = 0; i < n; ++i) {
      x[static_cast<std::size_t>(i)] = best->get_column(1).get_value(i);
      y[static_cast<std::size_t>(i)] = best->get_column(2).get_value(i);
    }
    m.profile = measured_profile(x, y, e, [&](std::size_t i) { return name + ", point " + std::to_string(i + 1) + ": "; },
                                 m.left_out, &m.outside);
    if (ds->get_block_count() > 1)
      m.notes.push_back(name + ": " + std::to_string(ds->get_block_count()) + " scans; the longest, of " + std::to_string(n) +
                        " points, is read.");
    return m;
  }
  return std::nullopt;
}

// Little-endian fields of a binary file, each read only where the file holds it.
struct Bytes {
  const std::string& b;
  std::size_t at = 0;
  bool ok = true;
  const unsigned char* take(std::size_t n) {
    if (!ok || n > b.size() || at > b.size() - n) {
      ok = false;
      return nullptr;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
    at += n;
    return p;
  }
  std::uint32_t u32() {
    const auto* p = take(4);
    return p ? static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24) : 0;
  }
  double f64() {
    const auto* p = take(8);
    double v = 0;
    if (p) std::memcpy(&v, p, 8);
    return v;
  }
  float f32() {
    const auto* p = take(4);
    float v = 0;
    if (p) std::memcpy(&v, p, 4);
    return v;
  }
  std::string text(std::size_t n) {
    const auto* p = take(n);
    if (!p) return "";
    std::string s(reinterpret_cast<const char*>(p), n);
    s = s.substr(0, s.find('\0'));
    return trim(s);
  }
  void skip(std::size_t n) { take(n); }
};

// Bruker RAW version 4 (RAW4.00), which the xylib of this system does not read: a 61-byte head, metadata
// segments (type 30 holds the wavelengths and the anode), then ranges of a 160-byte head, further
// segments and 4- or 8-byte points. The first coupled two-theta range is read.
std::optional<Measured> bruker_raw4(const std::string& name, const std::string& bytes) {
  if (bytes.compare(0, 7, "RAW4.00") != 0) return std::nullopt;
  const std::string bad = name + ": the Bruker RAW (ver. 4) file cannot be read; check that the file is whole.";
  Bytes f{bytes};
  f.skip(61);
  Radiation r;
  double ratio = -1;
  std::uint32_t type = f.u32();
  for (int guard = 0; f.ok && type != 0 && type != 160 && guard < 10000; ++guard, type = f.u32()) {
    const std::uint32_t len = f.u32();
    if (len < 8 || len > bytes.size()) fail(bad);
    const std::size_t start = f.at - 8;
    if (type == 30 && len >= 120) {
      f.skip(64);
      f.skip(8);  // the mean of the doublet
      r.kalpha1 = f.f64();
      const double a2 = f.f64();
      f.skip(8);  // K-beta
      ratio = f.f64();
      f.skip(4);
      r.anode = f.text(4);
      if (a2 > r.kalpha1 && ratio != 0) r.kalpha2 = a2;
    }
    f.at = start;
    f.skip(len);
  }
  while (f.ok && (type == 0 || type == 160)) {
    f.skip(28);
    const std::string scan = f.text(24);
    f.skip(16);
    const double x0 = f.f64(), step = f.f64();
    const std::uint32_t steps = f.u32();
    f.skip(4 + 4 + 4 + 4 + 4);
    f.skip(8);  // the wavelength used
    f.skip(16);
    const std::uint32_t datum = f.u32();
    std::uint32_t extra = f.u32();
    f.skip(16);
    if (!f.ok || (datum != 4 && datum != 8) || extra > bytes.size() || steps > bytes.size() / 4) fail(bad);
    f.skip(extra);
    const bool coupled = scan == "Locked Coupled" || scan == "Unlocked Coupled" || scan == "2Theta";
    std::vector<double> x, y, e;
    for (std::uint32_t i = 0; i < steps && f.ok; ++i) {
      x.push_back(x0 + step * i);
      y.push_back(f.f32());
      f.skip(datum - 4);
      e.push_back(0);
    }
    if (!f.ok) fail(bad);
    if (coupled && steps > 0) {
      Measured m;
      m.format = "Siemens/Bruker RAW (ver. 4)";
      if (r.kalpha1 > 0) {
        if (r.anode.empty() || !anode_lines(r.anode)) r.anode.clear();
        m.radiation = r;
      }
      m.profile = measured_profile(x, y, e, [&](std::size_t i) { return name + ", point " + std::to_string(i + 1) + ": "; },
                                   m.left_out, &m.outside);
      return m;
    }
    if (f.at >= bytes.size()) break;
    type = f.u32();
  }
  fail(name + ": the Bruker RAW (ver. 4) file holds no coupled two-theta scan; give a file with one.");
}

}  // namespace

bool instrument_file(const std::string& bytes, const std::string& text) {
  const bool gsas = gsas_data(text);
  std::string details;
  for (const auto& f : kFormats)
    if (!(f.loose && gsas) && checks(f.name, f.binary ? bytes : text, details)) return true;
  return bytes.compare(0, 7, "RAW4.00") == 0 || pdcif_marks(text);
}

std::optional<Measured> read_instrument(const std::string& name, const std::string& bytes, const std::string& text) {
  if (auto m = bruker_raw4(name, bytes)) return m;
  if (auto m = xylib_profile(name, bytes, text)) return m;
  return pdcif_profile(name, text);
}

}  // namespace qir::import::detail
