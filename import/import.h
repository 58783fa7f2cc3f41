// Import of peak lists and measured profiles from other programs into a qir deck.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qir/cryst/error.h"

namespace qir::import {

// What the position column of a peak list holds: two-theta in degrees, d in Angstrom, or Q = 10^4/d^2.
enum class Kind { TwoTheta, D, Q };

// Whether the file is a list of peaks or a measured profile; Auto decides from what it holds.
enum class Input { Auto, Peaks, Profile };

struct Options {
  std::optional<double> wavelength;  // Angstrom; a single line, no doublet handling; before the file's own
  std::optional<std::string> anode;  // Cu, Co, Fe, Cr, Mo or Ag: K-alpha1, and K-alpha2 left out of profiles
  Kind kind = Kind::TwoTheta;        // peak lists only; profiles are always two-theta
  Input input = Input::Auto;
  double threshold = 4.0;            // peak search: smallest second-derivative peak, in its noise's sigma
  int max_peaks = 100;               // peaks kept after the search, the strongest
};

struct Peak {
  double two_theta = 0;  // degrees, at the deck's wavelength
  double d = 0;          // Angstrom
  double intensity = 0;  // height above background (profiles) or as listed; 0 when none
  bool from_profile = false;
};

// A measured profile, equal or unequal steps: angle ascending, counts, their standard deviations.
struct Profile {
  std::vector<double> x, y, esd;
};

struct Imported {
  std::vector<Peak> peaks;            // the lines of the deck, ascending in angle, at most 40
  std::vector<Peak> kalpha2_dropped;  // profile peaks recognised as K-alpha2 of a stronger line
  std::optional<Profile> profile;     // the profile the peaks came from
  std::string title;                  // the deck's title card
  double wavelength = 0;              // Angstrom: given, stated by the file, or chosen for a d or Q list
  std::string read_as;                // what read the file: "peak list", "profile", "Bruker RAW (ver. 3)", ...
  std::vector<std::string> notes;     // one line each for the screen: what was guessed or chosen, what was left out
  std::string deck;                   // the whole deck, LF line ends, ending with the END card
};

// Bad input: what() is one sentence naming the file, the line or option, what is wrong and what to do.
struct Error : cryst::Error {
  explicit Error(const std::string& what) : cryst::Error(what) {}
};

// Reads the file at `path` and makes its deck; throws Error.
Imported import_file(const std::string& path, const Options& opt);

// The same on the file's bytes already read; `name` is the file name the messages and the title use.
Imported import_text(const std::string& name, const std::string& bytes, const Options& opt);

// The measured profile in `bytes` (an instrument format, GSAS standard data, pdCIF or a table of angle,
// counts, esd); throws Error.
Profile read_profile(const std::string& name, const std::string& bytes);

// Whether the file is one to import rather than a deck: an instrument format, or lines of one to three
// numbers (or a table whose header names its columns). A deck (a title, parameter card 1, an END card)
// is not, and neither is any other text whose name is not that of a peak list or profile.
bool to_import(const std::string& name, const std::string& bytes);

// The K-alpha1 and K-alpha2 wavelengths of an anode (case ignored); nullopt for an unknown one.
struct Anode {
  double kalpha1, kalpha2;
};
std::optional<Anode> anode_lines(const std::string& name);

// Peak search on a profile in two-theta: background removed, smoothed, second-derivative peaks above
// `threshold` sigma, each group fitted with pseudo-Voigt profiles. With `ka2` (K-alpha2 / K-alpha1 ratio
// of wavelengths) each peak is fitted as a doublet and peaks that are K-alpha2 of another go to `dropped`.
std::vector<Peak> find_peaks(const Profile& p, double threshold, std::optional<double> ka2, std::vector<Peak>& dropped);

}  // namespace qir::import
