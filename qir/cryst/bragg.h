// Bragg's law between two-theta, d and Q = 10^4 / d^2, lengths in Angstrom, angles in degrees.
#pragma once

namespace qir::cryst {

// Q of a line seen at two-theta: Q = 4 10^4 sin^2(theta) / wavelength^2.
double q_of_two_theta(double two_theta_deg, double wavelength);
// Two-theta of Q; NaN when the wavelength does not reach it (sin(theta) above 1).
double two_theta_of_q(double q, double wavelength);
// d = 100 / sqrt(Q) and back.
double d_of_q(double q);
double q_of_d(double d);
// Two-theta of a spacing d; NaN when the wavelength does not reach it (d below half the wavelength).
double two_theta_of_d(double d, double wavelength);
// The spacing d of a line seen at two-theta.
double d_of_two_theta(double two_theta_deg, double wavelength);

}  // namespace qir::cryst
