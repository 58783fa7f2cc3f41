// The crystal systems, and the constraints each puts on the reciprocal constants, written once.
#include "qir/cryst/crystal_system.h"

#include <cmath>
#include <string>

#include "qir/cryst/error.h"

namespace qir::cryst {
namespace {
// Indexed by the enum's underlying value: name() and crystal_system_from_name() both convert by
// position, so this order must match the enumerators in CrystalSystem. Monoclinic is 1 in both.
constexpr std::string_view kNames[7] = {"triclinic",  "monoclinic", "orthorhombic", "tetragonal",
                                        "rhombohedral", "hexagonal", "cubic"};
}  // namespace

std::string_view name(CrystalSystem s) { return kNames[static_cast<int>(s)]; }

CrystalSystem crystal_system_from_name(std::string_view n) {
  for (int i = 0; i < 7; ++i)
    if (kNames[i] == n) return static_cast<CrystalSystem>(i);
  // The rejected name is echoed in the message, so it is cut to 24 characters and its control
  // characters become '?'. The cast to unsigned char keeps bytes of 128 and above from comparing
  // as negative, which would replace them too.
  std::string shown(n.substr(0, 24));
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  throw Error("crystal system '" + shown +
              "' is not known; give one of cubic, tetragonal, hexagonal, rhombohedral, orthorhombic, monoclinic or "
              "triclinic.");
}

int free_constants(CrystalSystem s) {
  switch (s) {
    case CrystalSystem::Cubic: return 1;
    case CrystalSystem::Tetragonal:
    case CrystalSystem::Hexagonal:
    case CrystalSystem::Rhombohedral: return 2;
    case CrystalSystem::Orthorhombic: return 3;
    case CrystalSystem::Monoclinic: return 4;
    case CrystalSystem::Triclinic: return 6;
  }
  return 6;
}

CrystalSystem system_of_space_group(int n, Centring c) {
  if (n < 1 || n > 230)
    throw Error("space group " + std::to_string(n) + " is not one of 1 to 230; give the number of a space group.");
  // Tested from the highest range down, so each lower bound is enough: 194 fails the first test
  // and is caught by the second.
  if (n >= 195) return CrystalSystem::Cubic;
  if (n >= 168) return CrystalSystem::Hexagonal;
  // For 143 to 167 the number alone does not decide, the centring does: 166 with R is
  // rhombohedral, 164 with P hexagonal.
  if (n >= 143) return c == Centring::R ? CrystalSystem::Rhombohedral : CrystalSystem::Hexagonal;
  if (n >= 75) return CrystalSystem::Tetragonal;
  if (n >= 16) return CrystalSystem::Orthorhombic;
  if (n >= 3) return CrystalSystem::Monoclinic;
  return CrystalSystem::Triclinic;
}

// Only the cross terms, entries 3 to 5, are looked at, so even cubic constants come back as
// orthorhombic. The limit is absolute, in the units of q.
CrystalSystem system_of(const Reciprocal& q, double eqlim) {
  int cross = 0;
  for (int i = 3; i < 6; ++i)
    if (std::fabs(q[i]) > eqlim) ++cross;
  return cross == 0 ? CrystalSystem::Orthorhombic : cross == 1 ? CrystalSystem::Monoclinic : CrystalSystem::Triclinic;
}

// The dot product of this row with the parameters is Q, so the order and meaning of the entries
// must agree with constants_of and symmetric_start. On hexagonal axes (1, 1, 0) gives 1 + 1 + 1 =
// 3, so Q = 3 p[0]. Entries not listed are zero.
Parameters design_row(CrystalSystem s, int h, int k, int l) {
  switch (s) {
    case CrystalSystem::Cubic: return {double(h * h + k * k + l * l)};
    case CrystalSystem::Tetragonal: return {double(h * h + k * k), double(l * l)};
    case CrystalSystem::Hexagonal:
    case CrystalSystem::Rhombohedral: return {double(h * h + k * k + h * k), double(l * l)};
    case CrystalSystem::Orthorhombic: return {double(h * h), double(k * k), double(l * l)};
    case CrystalSystem::Monoclinic: return {double(h * h), double(k * k), double(l * l), double(h * l)};
    case CrystalSystem::Triclinic: break;
  }
  return {double(h * h), double(k * k), double(l * l), double(k * l), double(h * l), double(h * k)};
}

Reciprocal constants_of(CrystalSystem s, const Parameters& p) {
  switch (s) {
    case CrystalSystem::Cubic: return {p[0], p[0], p[0], 0, 0, 0};
    case CrystalSystem::Tetragonal: return {p[0], p[0], p[1], 0, 0, 0};
    case CrystalSystem::Hexagonal:
    // The last constant multiplies hk; tied to p[0], it gives p[0] (h^2 + k^2 + hk), as in
    // design_row.
    case CrystalSystem::Rhombohedral: return {p[0], p[0], p[1], 0, 0, p[0]};
    case CrystalSystem::Orthorhombic: return {p[0], p[1], p[2], 0, 0, 0};
    // The fourth parameter goes to index 4, the hl term, leaving the kl and hk terms zero.
    case CrystalSystem::Monoclinic: return {p[0], p[1], p[2], 0, p[3], 0};
    case CrystalSystem::Triclinic: break;
  }
  return p;
}

// Tetragonal constants starting 4.0, 4.2 give a first parameter of 4.1. Cross terms the system
// fixes are dropped, not averaged in: the hexagonal hk term is rebuilt from p[0] by constants_of.
Parameters symmetric_start(CrystalSystem s, const Reciprocal& q) {
  switch (s) {
    case CrystalSystem::Cubic: return {(q[0] + q[1] + q[2]) / 3};
    case CrystalSystem::Tetragonal:
    case CrystalSystem::Hexagonal:
    case CrystalSystem::Rhombohedral: return {(q[0] + q[1]) / 2, q[2]};
    case CrystalSystem::Orthorhombic: return {q[0], q[1], q[2]};
    case CrystalSystem::Monoclinic: return {q[0], q[1], q[2], q[4]};
    case CrystalSystem::Triclinic: break;
  }
  return q;
}

}  // namespace qir::cryst
