// Niggli reduction and lattice symmetry through spglib; no caches here, a caller that repeats a search
// keeps its own.
#include "qir/cryst/reduction.h"

#include <spglib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace qir::cryst {
namespace {
struct FreeDataset {
  void operator()(SpglibDataset* d) const { spg_free_dataset(d); }
};
using Dataset = std::unique_ptr<SpglibDataset, FreeDataset>;

void to_array(const Mat3& m, double out[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = m[i][j];
}

Dataset dataset(const UnitCell& cell, double symprec, double angle_tolerance) {
  double lat[3][3];
  to_array(cell.lattice(), lat);
  double pos[1][3] = {{0, 0, 0}};
  const int types[1] = {1};
  return Dataset(spgat_get_dataset(lat, pos, types, 1, symprec, angle_tolerance));
}

// A needle: an axis much longer than the cube root of the volume. There spglib's tolerance on angles
// allows a displacement (angle times length) of the long axis many times its tolerance on distances,
// so many lattice vectors pass as images of each axis and spglib's search, failing and narrowing its
// tolerances again and again, took up to a minute; its tolerance on distances alone decides then.
bool needle(const UnitCell& cell, double ratio) {
  return std::max({cell.a, cell.b, cell.c}) > ratio * std::cbrt(cell.volume);
}
}  // namespace

std::optional<UnitCell> niggli(const UnitCell& primitive) {
  return niggli(primitive, 1e-5 * std::cbrt(primitive.volume));
}

std::optional<UnitCell> niggli(const UnitCell& primitive, double eps) {
  if (!primitive.valid) return std::nullopt;
  double lat[3][3];
  to_array(primitive.lattice(), lat);
  if (!spg_niggli_reduce(lat, eps)) return std::nullopt;
  Mat3 reduced{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) reduced[i][j] = lat[i][j];
  const UnitCell out = UnitCell::from_lattice(reduced);
  if (!out.valid) return std::nullopt;
  return out;
}

namespace {

using Op = std::array<int, 9>;  // row-major: the images of the basis vectors

// Each integer matrix of entries -1..1 and determinant +-1 that keeps the metric within `tolerance`
// (relative: each entry of R G R^T within tolerance sqrt(g_ii g_jj) of G's), with the largest relative
// change it makes of an entry.
template <typename Each>
void each_operation(const Mat3& g, double tolerance, Each&& each) {
  const auto dot = [&](const int* u, const int* v) {
    double s = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) s += u[i] * g[i][j] * v[j];
    return s;
  };
  // the images of each basis vector: lattice vectors of its length
  std::vector<std::array<int, 3>> images[3];
  for (int x = -1; x <= 1; ++x)
    for (int y = -1; y <= 1; ++y)
      for (int z = -1; z <= 1; ++z) {
        const int v[3] = {x, y, z};
        if (!x && !y && !z) continue;
        const double len = dot(v, v);
        for (int i = 0; i < 3; ++i)
          if (std::fabs(len - g[i][i]) <= tolerance * g[i][i]) images[i].push_back({x, y, z});
      }
  const double s01 = std::sqrt(g[0][0] * g[1][1]), s02 = std::sqrt(g[0][0] * g[2][2]),
               s12 = std::sqrt(g[1][1] * g[2][2]);
  const double t01 = tolerance * s01, t02 = tolerance * s02, t12 = tolerance * s12;
  for (const auto& u : images[0])
    for (const auto& v : images[1]) {
      const double d01 = std::fabs(dot(u.data(), v.data()) - g[0][1]);
      if (d01 > t01) continue;
      for (const auto& w : images[2]) {
        const double d02 = std::fabs(dot(u.data(), w.data()) - g[0][2]);
        if (d02 > t02) continue;
        const double d12 = std::fabs(dot(v.data(), w.data()) - g[1][2]);
        if (d12 > t12) continue;
        const int det = u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
                        u[2] * (v[0] * w[1] - v[1] * w[0]);
        if (det != 1 && det != -1) continue;
        double dev = std::max({d01 / s01, d02 / s02, d12 / s12});
        for (int i = 0; i < 3; ++i) {
          const int* x = i == 0 ? u.data() : i == 1 ? v.data() : w.data();
          dev = std::max(dev, std::fabs(dot(x, x) - g[i][i]) / g[i][i]);
        }
        each(Op{u[0], u[1], u[2], v[0], v[1], v[2], w[0], w[1], w[2]}, dev);
      }
    }
}

}  // namespace

int lattice_order(const UnitCell& d, double tolerance) {
  int order = 0;
  each_operation(d.metric(), tolerance, [&](const auto&, double) { ++order; });
  return order;
}

LatticeSymmetry lattice_symmetry(const UnitCell& primitive, const SymmetrySettings& s) {
  LatticeSymmetry r;
  r.conventional = primitive;
  if (!primitive.valid) return r;
  // a triclinic lattice needs no search
  const int order = lattice_order(primitive, s.order_tolerance);
  if (order <= 2) return r;
  const double symprec = s.symprec * std::cbrt(primitive.volume);
  // spglib takes a negative tolerance on angles as none of its own
  const double angle_tolerance = needle(primitive, s.needle_ratio) ? -1.0 : s.angle_tolerance;
  Dataset ds = dataset(primitive, symprec, angle_tolerance);
  // The metric shows more symmetry than spglib found at its tolerance: the cell was refined without
  // symmetry and carries its rounding; once more with wider tolerances.
  if (ds && ds->n_operations < order) {
    Dataset wider = dataset(primitive, s.wider * symprec, angle_tolerance < 0 ? angle_tolerance : s.wider * angle_tolerance);
    if (wider && wider->n_operations > ds->n_operations && wider->n_operations <= order) ds = std::move(wider);
  }
  if (!ds) return r;
  Mat3 std_lat{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) std_lat[i][j] = ds->std_lattice[i][j];
  r.conventional = UnitCell::from_lattice(std_lat);
  r.centring = centring_from_letter(ds->international_symbol[0]);
  r.system = system_of_space_group(ds->spacegroup_number, r.centring);
  return r;
}

namespace {

Op product(const Op& x, const Op& y) {
  Op z{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) z[3 * i + j] += x[3 * i + k] * y[3 * k + j];
  return z;
}

// R G R^T: the metric of the images R of the basis vectors.
Mat3 image_metric(const Op& r, const Mat3& g) {
  Mat3 out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) out[i][j] += r[3 * i + k] * g[k][l] * r[3 * j + l];
  return out;
}

}  // namespace

std::vector<LatticeSubgroup> lattice_subgroups(const UnitCell& reduced, double tolerance) {
  std::vector<LatticeSubgroup> out;
  if (!reduced.valid) return out;
  const Mat3 g = reduced.metric();
  // every operation within the tolerance, with the largest relative change it makes of the metric
  std::vector<std::pair<double, Op>> ops;
  each_operation(g, tolerance, [&](const Op& r, double dev) { ops.push_back({dev, r}); });
  std::sort(ops.begin(), ops.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  // each cut between two deviations that leaves a group
  for (std::size_t n = ops.size() - 1; n >= 3 && n < ops.size(); --n) {
    // not a cut: equal deviations, or both the rounding of a symmetric metric
    if (ops[n].first <= ops[n - 1].first * (1 + 1e-9) || ops[n].first < 1e-6) continue;
    const auto in = [&](const Op& x) {
      for (std::size_t i = 0; i < n; ++i)
        if (ops[i].second == x) return true;
      return false;
    };
    bool group = true;
    for (std::size_t i = 0; i < n && group; ++i)
      for (std::size_t j = 0; j < n && group; ++j) group = in(product(ops[i].second, ops[j].second));
    if (!group) continue;
    Mat3 avg{};
    for (std::size_t i = 0; i < n; ++i) {
      const Mat3 m = image_metric(ops[i].second, g);
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) avg[a][b] += m[a][b] / static_cast<double>(n);
    }
    const UnitCell cell = UnitCell::from_metric(avg);
    if (cell.valid) out.push_back({static_cast<int>(n), ops[n - 1].first, cell});
  }
  return out;
}

}  // namespace qir::cryst
