// What the import's own files share: the text as read, its lines, the instrument readers' results.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/import.h"

namespace qir::import::detail {

[[noreturn]] void fail(const std::string& what);

// A name or a cell shown in a message: valid UTF-8 without control characters, cut to `most` characters
// (with "..." when `ellipsis`).
std::string shown(std::string_view s, std::size_t most = 24, bool ellipsis = true);

std::string lower(std::string s);
std::string extension(const std::string& name);
std::string trim(std::string_view s);

// The bytes as UTF-8 text: a byte-order mark dropped, UTF-16 (little or big endian, with its mark, or
// recognised by its zero bytes) converted.
std::string decoded(const std::string& bytes);

// The text's lines without their line ends; views into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

// A finite number filling the whole cell (a decimal comma read as a point when `comma`).
std::optional<double> number(std::string_view s, bool comma = false);
// The same, NaN and infinities included (a profile's missing points).
std::optional<double> any_number(std::string_view s, bool comma = false);

// How the cells of a table are separated and written.
struct Dialect {
  bool comma_decimal = false;  // 12,505 is twelve and a half
  char separator = 0;          // ',' or ';' or 0 for blanks and tabs
};

// The dialect of the table in `lines`: `;` separators make commas decimal, and so do values that all
// hold exactly one comma and no point.
Dialect dialect_of(const std::vector<std::string_view>& lines);

// The cells of a row; quotes around a cell dropped, a separator inside quotes kept.
void split_cells(std::string_view line, const Dialect& d, std::vector<std::string_view>& out);

// The wavelength a file states, and whether its tube's K-alpha2 is in the data.
struct Radiation {
  double kalpha1 = 0;             // Angstrom
  std::optional<double> kalpha2;  // Angstrom, when the doublet is measured
  std::string anode;              // Cu, Mo, ... when the file says
};

// A profile read by a reader of instrument formats.
struct Measured {
  Profile profile;
  std::string format;                 // what read it, as the notice says it: "Bruker RAW (ver. 3)"
  std::optional<Radiation> radiation;  // what the file says of its wavelength
  std::size_t left_out = 0;            // points without finite counts
  std::size_t outside = 0;             // points at angles outside 0-180 degrees (a neutron scan's start)
  std::vector<std::string> notes;      // what the reader chose (the longest of several scans)
};

// The profile of measured points, checked (angles rising within 0-180, counts not negative), points
// without finite counts left out and counted; `where(i)` starts the message on point i. With `outside`,
// points at angles outside 0-180 degrees are left out and counted there instead of refused.
Profile measured_profile(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& esd,
                         const std::function<std::string(std::size_t)>& where, std::size_t& left_out,
                         std::size_t* outside = nullptr);

// pdCIF's marks (a data block and _pd_ tags), and its scan; nullopt without the marks.
bool pdcif_marks(const std::string& text);
std::optional<Measured> pdcif_profile(const std::string& name, const std::string& text);

// Whether the bytes are an instrument file, by their format's marks, without reading it.
bool instrument_file(const std::string& bytes, const std::string& text);

// An instrument file (xylib's formats, pdCIF by gemmi's CIF reader); nullopt when the bytes are none of them.
std::optional<Measured> read_instrument(const std::string& name, const std::string& bytes, const std::string& text);

}  // namespace qir::import::detail
