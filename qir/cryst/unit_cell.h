// A direct cell and its metric, reciprocal constants and Cartesian basis.
#pragma once

#include <array>

namespace qir::cryst {

// Q = 10^4 / d^2 = A h^2 + B k^2 + C l^2 + D kl + E hl + F hk: A..F, as the program stores its lattices.
using Reciprocal = std::array<double, 6>;
// m[row][column]
using Mat3 = std::array<std::array<double, 3>, 3>;

// Q of the reflection (h, k, l).
inline double q_of(const Reciprocal& q, int h, int k, int l) {
  return q[0] * h * h + q[1] * k * k + q[2] * l * l + q[3] * k * l + q[4] * h * l + q[5] * h * k;
}

struct UnitCell {
  double a = 0, b = 0, c = 0;              // Angstrom
  double alpha = 0, beta = 0, gamma = 0;   // degrees
  double volume = 0;                       // Angstrom^3; 0 when no lattice
  bool valid = false;                      // the six constants make a lattice

  UnitCell() = default;
  // The volume from the metric of the six constants.
  UnitCell(double a, double b, double c, double alpha, double beta, double gamma);

  // The cell of the reciprocal constants; invalid when they describe no lattice.
  static UnitCell from_reciprocal(const Reciprocal& q);
  // The cell of a metric g (g[i][j] = a_i . a_j); invalid unless g is positive definite.
  static UnitCell from_metric(const Mat3& g);
  // The cell whose basis vectors are the columns of `lattice`, as spglib keeps them.
  static UnitCell from_lattice(const Mat3& lattice);

  Mat3 metric() const;
  // Zero when the cell is no lattice.
  Reciprocal reciprocal() const;
  double q(int h, int k, int l) const { return q_of(reciprocal(), h, k, l); }
  // The basis vectors as columns in Cartesian axes: a along x, b in the xy plane.
  Mat3 lattice() const;
};

}  // namespace qir::cryst
