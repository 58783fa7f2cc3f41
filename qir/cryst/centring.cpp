// Lattice centrings: one table of letters, reflection conditions and primitive vectors.
#include "qir/cryst/centring.h"

#include <string>

#include "qir/cryst/error.h"

namespace qir::cryst {
namespace {
// Describes each centring by letter, reflection condition, lattice points and primitive vectors,
// and reduces a centred cell to its primitive one through the metric. The letters and the vector
// table are indexed by the enum's value, so all three must keep the order P, A, B, C, I, F, R. An
// unknown letter throws, while an invalid cell comes back as an invalid cell.
constexpr char kLetters[] = "PABCIFR";

const Mat3 kPrimitive[7] = {
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},                                                  // P
    {{{1, 0, 0}, {0, .5, .5}, {0, -.5, .5}}},                                             // A
    {{{.5, 0, .5}, {0, 1, 0}, {-.5, 0, .5}}},                                             // B
    {{{.5, .5, 0}, {-.5, .5, 0}, {0, 0, 1}}},                                             // C
    {{{-.5, .5, .5}, {.5, -.5, .5}, {.5, .5, -.5}}},                                      // I
    {{{0, .5, .5}, {.5, 0, .5}, {.5, .5, 0}}},                                            // F
    {{{2. / 3, 1. / 3, 1. / 3}, {-1. / 3, 1. / 3, 1. / 3}, {-1. / 3, -2. / 3, 1. / 3}}},  // R, obverse
};
}  // namespace

char letter(Centring c) { return kLetters[static_cast<int>(c)]; }

Centring centring_from_letter(char l) {
  for (int i = 0; i < 7; ++i)
    if (kLetters[i] == l) return static_cast<Centring>(i);
  // Blanks, control codes and bytes outside ASCII are reported by number, as they would not be
  // readable between quotes.
  const bool printable = l > ' ' && l < 127;
  throw Error(std::string("centring ") + (printable ? "'" + std::string(1, l) + "'" : "code " + std::to_string(int(l))) +
              " is not known; give one of P, A, B, C, I, F or R.");
}

bool allows(Centring c, int h, int k, int l) {
  const auto even = [](int x) { return x % 2 == 0; };
  switch (c) {
    case Centring::P: return true;
    case Centring::A: return even(k + l);
    case Centring::B: return even(h + l);
    case Centring::C: return even(h + k);
    case Centring::I: return even(h + k + l);
    // Two even sums make h + l even too, so the indices are all even or all odd: (1,1,1) passes,
    // (1,0,0) does not.
    case Centring::F: return even(h + k) && even(k + l);
    // The remainder of a negative sum is negative in C++; adding 3 brings it into 0..2, so (1,0,0)
    // gives -1, then 2, and is refused.
    case Centring::R: return (((-h + k + l) % 3) + 3) % 3 == 0;
  }
  return true;
}

int lattice_points(Centring c) {
  switch (c) {
    case Centring::P: return 1;
    case Centring::R: return 3;
    case Centring::F: return 4;
    default: return 2;
  }
}

const Mat3& primitive_vectors(Centring c) { return kPrimitive[static_cast<int>(c)]; }

UnitCell primitive_cell(const UnitCell& conventional, Centring c) {
  if (!conventional.valid) return {};
  // g' = T g T^t, the rows of T the primitive vectors
  const Mat3 g = conventional.metric();
  const Mat3& T = primitive_vectors(c);
  Mat3 gp{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) gp[i][j] += T[i][k] * g[k][l] * T[j][l];
  return UnitCell::from_metric(gp);
}

}  // namespace qir::cryst
