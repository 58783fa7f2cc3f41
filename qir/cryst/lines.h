// Calculated lines of a lattice and the indexing of observed lines by them.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "qir/cryst/centring.h"
#include "qir/cryst/unit_cell.h"

namespace qir::cryst {

struct CalcLine {
  int h = 0, k = 0, l = 0;
  double q = 0;          // 10^4 / d^2
  double two_theta = 0;  // degrees, zero shift added
};

// Every distinct reflection with Q up to qmax (one of each +/- pair) that the centring allows and the
// wavelength reaches, ascending in Q, the zero shift in degrees two-theta added to the angles; at most
// `limit` lines. Nothing for constants of no lattice or a search of more than 4 10^6 index triples.
// `tidy` lists each line by the indices a reader expects (most of them not negative); otherwise by the
// first in index order, as the rating refines them.
std::vector<CalcLine> calculated_lines(const Reciprocal& q, Centring c, double qmax, double wavelength,
                                       double zero_shift_deg, std::size_t limit = 20000, bool tidy = false);
// The same with every reflection of equal Q kept (those a symmetric metric makes equivalent), one of each
// +/- pair: what a sublattice of the reciprocal lattice keeps of a lattice's lines is told by indices.
std::vector<CalcLine> calculated_reflections(const Reciprocal& q, Centring c, double qmax, double wavelength,
                                             double zero_shift_deg, std::size_t limit = 20000);

struct Indexed {
  bool indexed = false;
  CalcLine calc;
};
// Each observed two-theta matched to the nearest calculated line within +/- tol degrees (the later of
// two equally near); calc ascending, as calculated_lines gives it.
std::vector<Indexed> index_lines(const std::vector<double>& two_theta_obs, const std::vector<CalcLine>& calc,
                                 double tol);

// How far observed lines scatter about a lattice's: the root mean square of observed minus nearest
// calculated two-theta (index_lines) over the lines indexed within +/- tol degrees; nullopt when fewer
// than `min_indexed` are indexed.
std::optional<double> line_scatter(const std::vector<double>& two_theta_obs, const std::vector<CalcLine>& calc,
                                   double tol, std::size_t min_indexed);

}  // namespace qir::cryst
