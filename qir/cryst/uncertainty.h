// Standard uncertainties of a cell's constants, from the least squares of the lines it indexes.
#pragma once

#include <string>
#include <vector>

#include "qir/cryst/centring.h"
#include "qir/cryst/crystal_system.h"
#include "qir/cryst/unit_cell.h"

namespace qir::cryst {

// The observed lines a cell is fitted to.
struct Observations {
  std::vector<double> two_theta;  // degrees, ascending
  std::vector<double> q;          // 10^4 / d^2 of the same lines
  double wavelength = 0;          // Angstrom
  double tolerance = 0;           // window on two-theta of the indexing, degrees
};

struct CellUncertainty {
  bool known = false;  // false when too few lines are indexed to tell (fewer than the parameters + 1)
  double a = 0, b = 0, c = 0;              // Angstrom
  double alpha = 0, beta = 0, gamma = 0;   // degrees; 0 where the system fixes the angle
  double volume = 0;                       // Angstrom^3
  double zero_shift = 0;                   // degrees two-theta; 0 when it was held
  int lines = 0;                           // lines in the fit
};

// The cell's lines indexed within the tolerance, Q fitted by the constants its system leaves free (and
// the zero shift when `zero_free`, else held at `zero_shift`), the covariance scaled by the residuals, and
// carried to the constants and the volume to first order.
CellUncertainty cell_uncertainty(const UnitCell& cell, CrystalSystem system, Centring centring, double zero_shift,
                                 bool zero_free, const Observations& lines);

// The value with its standard uncertainty in its last digits, as CIF writes it: 5.64019(3); two digits
// of uncertainty when the first is 1, one otherwise. Without an uncertainty the value to `places`.
std::string with_uncertainty(double value, double sigma, int places = 5);

}  // namespace qir::cryst
