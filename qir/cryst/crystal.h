// Cells for the results: direct cells from the reciprocal constants, calculated lines, indexing of lines.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace qir::cryst {

// Q = 10^4 / d^2 = A h^2 + B k^2 + C l^2 + D kl + E hl + F hk, as the program stores its lattices.
using Reciprocal = std::array<double, 6>;

struct Direct {
  double a = 0, b = 0, c = 0, alpha = 0, beta = 0, gamma = 0, volume = 0;
  bool valid = false;
};

// The direct cell of the reciprocal constants; invalid when they describe no lattice.
Direct direct_cell(const Reciprocal& q);
// The reciprocal constants of a direct cell (lengths in Angstrom, angles in degrees).
Reciprocal reciprocal_of(const Direct& d);

// Centring conditions of the calculated lines.
enum class Centring { P, A, B, C, I, F, R };
char centring_letter(Centring c);
Centring centring_of_letter(char letter);
bool allowed(Centring c, int h, int k, int l);

struct CalcLine {
  int h = 0, k = 0, l = 0;
  double q = 0;          // 10^4 / d^2
  double two_theta = 0;  // degrees, zero shift added
};

// Every distinct reflection with Q up to qmax (one of each +/- pair), ascending in Q, zero shift in
// degrees two-theta added to the angles; at most `limit` lines.
// `tidy` lists each line by the indices a reader expects (most of them not negative); otherwise by the
// first in index order, as the rating refines them.
std::vector<CalcLine> calculated_lines(const Reciprocal& q, Centring c, double qmax, double wavelength,
                                       double zero_shift_deg, std::size_t limit = 20000, bool tidy = false);

// Two-theta in degrees of a Q-value; NaN when the wavelength does not reach it.
double two_theta_of(double q, double wavelength);

struct Indexed {
  bool indexed = false;
  CalcLine calc;
};
// Each observed two-theta matched to the nearest calculated line within +/- tol degrees; calc ascending
// (as calculated_lines gives it).
std::vector<Indexed> index_lines(const std::vector<double>& two_theta_obs, const std::vector<CalcLine>& calc,
                                 double tol);

// Crystal system of reduced reciprocal constants: orthorhombic when the cross terms vanish (within eqlim),
// monoclinic with one, triclinic with more.
std::string system_of(const Reciprocal& q, double eqlim);

}  // namespace qir::cryst
