// Peak search on a measured profile: background, smoothing, second-derivative peaks, pseudo-Voigt fits.
#include <gsl/gsl_errno.h>
#include <gsl/gsl_filter.h>
#include <gsl/gsl_interp.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_movstat.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_statistics_double.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

#include "import/import.h"

namespace qir::import {
namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;
constexpr double kLn2 = 0.69314718055994530942;
constexpr std::size_t kMaxPoints = 2'000'000;  // resampled profile, at most
constexpr std::size_t kMaxGroup = 6;           // peaks fitted together, at most
constexpr double kKa2Share = 0.5;              // K-alpha2 height over K-alpha1
// A peak wider than this many points is smoothed as if it were this wide: the filters' cost grows with
// the width, and no measured profile needs more.
constexpr double kMaxWidth = 100;
constexpr std::size_t kMaxCandidates = 2000;  // the most significant candidates fitted, at most
// Points per peak width: a profile sampled more finely than kMostWidth is binned to about kBinnedWidth;
// its width is measured first on a copy of about kCoarsePoints points.
constexpr double kMostWidth = 40;
constexpr double kBinnedWidth = 20;
constexpr std::size_t kCoarsePoints = 100'000;

struct VectorFree {
  void operator()(gsl_vector* v) const { gsl_vector_free(v); }
};
using Vec = std::unique_ptr<gsl_vector, VectorFree>;

Vec to_gsl(const std::vector<double>& v) {
  Vec g(gsl_vector_alloc(std::max<std::size_t>(v.size(), 1)));
  for (std::size_t i = 0; i < v.size(); ++i) gsl_vector_set(g.get(), i, v[i]);
  return g;
}

std::vector<double> from_gsl(const gsl_vector* g, std::size_t n) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = gsl_vector_get(g, i);
  return v;
}

std::size_t odd(double k) { return static_cast<std::size_t>(std::max(1.0, std::floor(k / 2))) * 2 + 1; }

// Gaussian smoothing (order 0) or its derivatives, standard deviation `sigma` points.
std::vector<double> gaussian(const std::vector<double>& y, double sigma, int order) {
  std::size_t k = odd(8 * sigma + 1);
  while (k > 3 && k > y.size()) k -= 2;
  const double alpha = static_cast<double>(k - 1) / (2 * sigma);
  auto x = to_gsl(y);
  Vec out(gsl_vector_alloc(y.size()));
  gsl_filter_gaussian_workspace* w = gsl_filter_gaussian_alloc(k);
  gsl_filter_gaussian(GSL_FILTER_END_PADVALUE, alpha, static_cast<std::size_t>(order), x.get(), out.get(), w);
  gsl_filter_gaussian_free(w);
  return from_gsl(out.get(), y.size());
}

// Root of the sum of squares of the filter's weights: the factor from point noise to filtered noise.
double gain_of(double sigma, int order, std::size_t n) {
  std::vector<double> delta(std::min<std::size_t>(n, odd(8 * sigma + 1) * 2 + 1), 0.0);
  delta[delta.size() / 2] = 1.0;
  const auto f = gaussian(delta, sigma, order);
  double s = 0;
  for (double v : f) s += v * v;
  return std::sqrt(s);
}

std::vector<double> moving(const std::vector<double>& y, std::size_t k, bool minimum) {
  auto x = to_gsl(y);
  Vec out(gsl_vector_alloc(y.size()));
  gsl_movstat_workspace* w = gsl_movstat_alloc(k);
  if (minimum) gsl_movstat_min(GSL_MOVSTAT_END_TRUNCATE, x.get(), out.get(), w);
  else gsl_movstat_max(GSL_MOVSTAT_END_TRUNCATE, x.get(), out.get(), w);
  gsl_movstat_free(w);
  return from_gsl(out.get(), y.size());
}

// The median (the mean of the middle two for an even count), in linear time.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  const std::size_t m = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(m), v.end());
  if (v.size() % 2 == 1) return v[m];
  const double hi = v[m];
  return (*std::max_element(v.begin(), v.begin() + static_cast<long>(m)) + hi) / 2;
}

// The profile on an even grid: linear interpolation where the steps are unequal.
struct Grid {
  double x0 = 0, h = 1;
  std::vector<double> y, esd;
  double x(double i) const { return x0 + h * i; }
};

Grid even_grid(const Profile& p) {
  Grid g;
  const std::size_t n = p.x.size();
  std::vector<double> steps(n - 1);
  for (std::size_t i = 1; i < n; ++i) steps[i - 1] = p.x[i] - p.x[i - 1];
  g.x0 = p.x.front();
  g.h = median(steps);
  const double span = p.x.back() - p.x.front();
  const double smallest = *std::min_element(steps.begin(), steps.end());
  const double largest = *std::max_element(steps.begin(), steps.end());
  std::vector<double> esd = p.esd;
  for (std::size_t i = 0; i < n; ++i)
    if (!(esd[i] > 0)) esd[i] = 0;  // to be estimated
  if (largest - smallest <= 0.01 * g.h) {
    g.y = p.y;
    g.esd = esd;
    return g;
  }
  std::size_t m = static_cast<std::size_t>(span / g.h) + 1;
  m = std::min({m, 4 * n + 16, kMaxPoints});
  g.h = span / static_cast<double>(m - 1);
  gsl_interp* iy = gsl_interp_alloc(gsl_interp_linear, n);
  gsl_interp* ie = gsl_interp_alloc(gsl_interp_linear, n);
  gsl_interp_init(iy, p.x.data(), p.y.data(), n);
  gsl_interp_init(ie, p.x.data(), esd.data(), n);
  gsl_interp_accel* acc = gsl_interp_accel_alloc();
  g.y.resize(m);
  g.esd.resize(m);
  for (std::size_t i = 0; i < m; ++i) {
    const double x = std::min(p.x.back(), g.x(static_cast<double>(i)));
    g.y[i] = gsl_interp_eval(iy, p.x.data(), p.y.data(), x, acc);
    g.esd[i] = gsl_interp_eval(ie, p.x.data(), esd.data(), x, acc);
  }
  gsl_interp_accel_free(acc);
  gsl_interp_free(iy);
  gsl_interp_free(ie);
  return g;
}

// The grid with every k points averaged into one: a finely sampled profile searched at a few tens of
// points per peak width costs the same as a coarse one, and its noise is averaged, not dropped.
Grid binned(const Grid& g, std::size_t k) {
  if (k <= 1) return g;
  Grid b;
  const std::size_t m = g.y.size() / k;
  b.h = g.h * static_cast<double>(k);
  b.x0 = g.x0 + g.h * static_cast<double>(k - 1) / 2;
  b.y.resize(m);
  b.esd.resize(m);
  for (std::size_t i = 0; i < m; ++i) {
    double sy = 0, se = 0;
    bool have = true;
    for (std::size_t j = i * k; j < (i + 1) * k; ++j) {
      sy += g.y[j];
      se += g.esd[j] * g.esd[j];
      have = have && g.esd[j] > 0;
    }
    b.y[i] = sy / static_cast<double>(k);
    b.esd[i] = have ? std::sqrt(se) / static_cast<double>(k) : 0;
  }
  return b;
}

// Standard deviation of each grid point: the file's, or counting noise sqrt(gain * y) with the gain taken
// from the scatter of second differences of the measured points (robust to peaks; on the measured points
// because interpolation onto the grid smooths the noise), for data scaled from counts; a mean of k points
// has 1/k of the variance.
std::vector<double> point_noise(const Profile& p, const Grid& g, std::size_t k) {
  const std::size_t n = g.y.size();
  bool have = true;
  for (double e : g.esd) have = have && e > 0;
  std::vector<double> s(n);
  if (have) {
    for (std::size_t i = 0; i < n; ++i) s[i] = g.esd[i];
    return s;
  }
  std::vector<double> r;
  for (std::size_t i = 1; i + 1 < p.y.size(); ++i)
    r.push_back(std::abs(p.y[i + 1] - 2 * p.y[i] + p.y[i - 1]) / std::sqrt(6 * std::max(p.y[i], 1.0)));
  const double mad = median(r) / 0.6745;
  const double gain = std::max(mad * mad, 1e-12) / static_cast<double>(k);
  for (std::size_t i = 0; i < n; ++i) s[i] = std::sqrt(gain * std::max(g.y[i], 1.0));
  return s;
}

// Full width at half maximum, in points, of the strongest peaks above a rough background: found on the
// lightly smoothed profile, measured on the raw one (smoothing would widen narrow peaks).
double width_points(const std::vector<double>& y, const std::vector<double>& ys, const std::vector<double>& bg) {
  const std::size_t n = ys.size();
  std::vector<bool> used(n, false);
  std::vector<double> widths;
  for (int pass = 0; pass < 7; ++pass) {
    std::size_t im = n;
    for (std::size_t i = 0; i < n; ++i)
      if (!used[i] && (im == n || ys[i] - bg[i] > ys[im] - bg[im])) im = i;
    if (im == n || ys[im] - bg[im] <= 0) break;
    for (std::size_t i = (im > 3 ? im - 3 : 0); i < std::min(n, im + 4); ++i)
      if (y[i] - bg[i] > y[im] - bg[im]) im = i;
    const double half = (y[im] - bg[im]) / 2;
    std::size_t a = im, b = im;
    while (a > 0 && y[a] - bg[a] > half) --a;
    while (b + 1 < n && y[b] - bg[b] > half) ++b;
    // the crossings interpolated between points
    const double fa = (y[a + 1] - bg[a + 1] - half) / std::max(1e-12, (y[a + 1] - bg[a + 1]) - (y[a] - bg[a]));
    const double fb = (y[b - 1] - bg[b - 1] - half) / std::max(1e-12, (y[b - 1] - bg[b - 1]) - (y[b] - bg[b]));
    const std::size_t pad = 2 * (b - a) + 2;
    for (std::size_t i = (a > pad ? a - pad : 0); i < std::min(n, b + pad); ++i) used[i] = true;
    if (a > 0 && b + 1 < n && b > a + 1) widths.push_back(static_cast<double>(b - a - 2) + std::clamp(fa, 0.0, 1.0) + std::clamp(fb, 0.0, 1.0));
  }
  return std::max(2.0, widths.empty() ? 4.0 : median(widths));
}

// One peak of a fitted group: a pseudo-Voigt of unit height, and a K-alpha2 copy when asked.
struct Model {
  const std::vector<double>* x;
  const std::vector<double>* y;
  const std::vector<double>* w;
  std::size_t peaks;
  std::optional<double> ka2;  // wavelength ratio
  double xc;
};

double pv(double t, double fwhm, double eta) {
  const double u = t / fwhm;
  return eta / (1 + 4 * u * u) + (1 - eta) * std::exp(-4 * kLn2 * u * u);
}

double ka2_position(double two_theta, double ratio) {
  const double s = ratio * std::sin(two_theta * kDeg / 2);
  return s < 1 ? 2 * std::asin(s) / kDeg : 180.0;
}

// One peak's part of the model at the current parameters: its K-alpha2 position worked out once per
// evaluation, not once per point.
struct Component {
  double pos, h, f, pos2, dpos2;  // dpos2: d(pos2)/d(pos)
  bool free_width;                // the log width inside its clamp, so that it moves the width
};

// Parameters: b0, b1, eta (through tanh), then per peak position, height, log width.
std::vector<Component> components(const Model& m, const gsl_vector* p) {
  std::vector<Component> cs(m.peaks);
  for (std::size_t j = 0; j < m.peaks; ++j) {
    Component& c = cs[j];
    c.pos = gsl_vector_get(p, 3 + 3 * j);
    c.h = gsl_vector_get(p, 4 + 3 * j);
    const double lf = gsl_vector_get(p, 5 + 3 * j);
    c.free_width = lf > -30.0 && lf < 30.0;
    c.f = std::exp(std::clamp(lf, -30.0, 30.0));
    c.pos2 = c.dpos2 = 0;
    if (m.ka2) {
      // 2theta2 = 2 asin(r sin theta1): d(2theta2)/d(2theta1) = r cos theta1 / cos theta2
      const double s = *m.ka2 * std::sin(c.pos * kDeg / 2);
      c.pos2 = s < 1 ? 2 * std::asin(s) / kDeg : 180.0;
      c.dpos2 = s < 1 ? *m.ka2 * std::cos(c.pos * kDeg / 2) / std::sqrt(1 - s * s) : 0.0;
    }
  }
  return cs;
}

int residuals(const gsl_vector* p, void* data, gsl_vector* f) {
  const auto& m = *static_cast<const Model*>(data);
  const double eta = 0.5 * (1 + std::tanh(gsl_vector_get(p, 2)));
  const double b0 = gsl_vector_get(p, 0), b1 = gsl_vector_get(p, 1);
  const auto cs = components(m, p);
  for (std::size_t i = 0; i < m.x->size(); ++i) {
    const double x = (*m.x)[i];
    double v = b0 + b1 * (x - m.xc);
    for (const auto& c : cs) {
      v += c.h * pv(x - c.pos, c.f, eta);
      if (m.ka2) v += kKa2Share * c.h * pv(x - c.pos2, c.f, eta);
    }
    const double r = ((*m.y)[i] - v) * (*m.w)[i];
    gsl_vector_set(f, i, std::isfinite(r) ? r : 1e30);
  }
  return GSL_SUCCESS;
}

// A pseudo-Voigt of unit height at offset t and its derivatives by the offset, the width and eta.
struct PvParts {
  double v, dt, df, deta;
};

PvParts pv_parts(double t, double fwhm, double eta) {
  const double u = t / fwhm;
  const double l = 1 / (1 + 4 * u * u);
  const double g = std::exp(-4 * kLn2 * u * u);
  // dL/du = -8u L^2, dG/du = -8 ln2 u G
  const double du = eta * (-8 * u * l * l) + (1 - eta) * (-8 * kLn2 * u * g);
  return {eta * l + (1 - eta) * g, du / fwhm, -du * u / fwhm, l - g};
}

// The Jacobian of the residuals, analytic: a finite-difference one costs a model evaluation per parameter.
int jacobian(const gsl_vector* p, void* data, gsl_matrix* J) {
  const auto& m = *static_cast<const Model*>(data);
  const double th = std::tanh(gsl_vector_get(p, 2));
  const double eta = 0.5 * (1 + th), deta = 0.5 * (1 - th * th);
  const auto cs = components(m, p);
  for (std::size_t i = 0; i < m.x->size(); ++i) {
    const double x = (*m.x)[i], w = -(*m.w)[i];  // r = (y - model) w
    gsl_matrix_set(J, i, 0, w);
    gsl_matrix_set(J, i, 1, w * (x - m.xc));
    double d_eta = 0;
    for (std::size_t j = 0; j < cs.size(); ++j) {
      const auto& c = cs[j];
      const PvParts a = pv_parts(x - c.pos, c.f, eta);
      double dh = a.v, dpos = -c.h * a.dt, df = c.h * a.df;
      d_eta += c.h * a.deta;
      if (m.ka2) {
        const PvParts b = pv_parts(x - c.pos2, c.f, eta);
        dh += kKa2Share * b.v;
        dpos += -kKa2Share * c.h * b.dt * c.dpos2;
        df += kKa2Share * c.h * b.df;
        d_eta += kKa2Share * c.h * b.deta;
      }
      // f = exp(log width): d/d(log width) = f d/df
      const double dlf = c.free_width ? df * c.f : 0.0;
      const double vals[3] = {w * dpos, w * dh, w * dlf};
      for (int k = 0; k < 3; ++k) gsl_matrix_set(J, i, 3 + 3 * j + static_cast<std::size_t>(k), std::isfinite(vals[k]) ? vals[k] : 0.0);
    }
    const double e = w * d_eta * deta;
    gsl_matrix_set(J, i, 2, std::isfinite(e) ? e : 0.0);
  }
  return GSL_SUCCESS;
}

struct Candidate {
  double pos;     // degrees
  double height;  // above background, smoothed
  double noise;   // standard deviation of a point there
};

// Fits one group of candidates; returns the refined peaks that stand above the noise.
std::vector<Peak> fit_group(const Grid& g, const std::vector<double>& net, const std::vector<double>& noise,
                            const std::vector<Candidate>& group, double fwhm, std::optional<double> ka2,
                            double threshold) {
  const double lo = group.front().pos - 1.5 * fwhm;
  double hi = group.back().pos + 1.5 * fwhm;
  if (ka2) hi = std::max(hi, ka2_position(group.back().pos, *ka2) + 1.5 * fwhm);
  const auto i0 = static_cast<std::size_t>(std::max(0.0, std::floor((lo - g.x0) / g.h)));
  const auto i1 = std::min(net.size() - 1, static_cast<std::size_t>(std::max(0.0, std::ceil((hi - g.x0) / g.h))));
  std::vector<double> xs, ys, ws;
  for (std::size_t i = i0; i <= i1; ++i) {
    xs.push_back(g.x(static_cast<double>(i)));
    ys.push_back(net[i]);
    ws.push_back(1.0 / std::max(noise[i], 1e-12));
  }
  const std::size_t np = 3 + 3 * group.size();
  std::vector<Peak> out;
  auto keep_initial = [&] {
    for (const auto& c : group) out.push_back({c.pos, 0, c.height, true});
  };
  if (xs.size() < np + 2) {
    keep_initial();
    return out;
  }
  Model m{&xs, &ys, &ws, group.size(), ka2, 0.5 * (xs.front() + xs.back())};
  Vec p(gsl_vector_alloc(np));
  gsl_vector_set(p.get(), 0, 0);
  gsl_vector_set(p.get(), 1, 0);
  gsl_vector_set(p.get(), 2, 0);
  for (std::size_t j = 0; j < group.size(); ++j) {
    gsl_vector_set(p.get(), 3 + 3 * j, group[j].pos);
    gsl_vector_set(p.get(), 4 + 3 * j, group[j].height);
    gsl_vector_set(p.get(), 5 + 3 * j, std::log(fwhm));
  }
  gsl_multifit_nlinear_fdf fdf{};
  fdf.f = residuals;
  fdf.df = jacobian;
  fdf.fvv = nullptr;
  fdf.n = xs.size();
  fdf.p = np;
  fdf.params = &m;
  gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
  gsl_multifit_nlinear_workspace* w = gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, xs.size(), np);
  gsl_multifit_nlinear_init(p.get(), &fdf, w);
  int info = 0;
  const int st = gsl_multifit_nlinear_driver(100, 1e-8, 1e-8, 1e-8, nullptr, nullptr, &info, w);
  const gsl_vector* q = gsl_multifit_nlinear_position(w);
  bool sane = st == GSL_SUCCESS || st == GSL_EMAXITER;
  for (std::size_t k = 0; k < np && sane; ++k) sane = std::isfinite(gsl_vector_get(q, k));
  if (!sane) {
    gsl_multifit_nlinear_free(w);
    keep_initial();
    return out;
  }
  for (std::size_t j = 0; j < group.size(); ++j) {
    const double pos = gsl_vector_get(q, 3 + 3 * j), h = gsl_vector_get(q, 4 + 3 * j);
    const double f = std::exp(std::clamp(gsl_vector_get(q, 5 + 3 * j), -30.0, 30.0));
    // A component that wandered off, collapsed to a spike, spread into background or sank into the noise
    // is no line.
    if (std::abs(pos - group[j].pos) > fwhm || f < 0.2 * fwhm || f > 6 * fwhm) continue;
    if (!(h > threshold * group[j].noise * 0.5)) continue;
    out.push_back({pos, 0, h, true});
  }
  gsl_multifit_nlinear_free(w);
  return out;
}

}  // namespace

std::vector<Peak> find_peaks(const Profile& prof, double threshold, std::optional<double> ka2, std::vector<Peak>& dropped) {
  gsl_set_error_handler_off();
  if (prof.x.size() < 20 || prof.y.size() != prof.x.size() || prof.esd.size() != prof.x.size()) return {};
  const Grid fine = even_grid(prof);
  if (fine.y.size() < 20) return {};

  // Rough background for the width: the lowest of the lightly smoothed profile over a wide window.
  const auto width_of = [](const Grid& grid) {
    const std::size_t m = grid.y.size();
    const auto ys0 = gaussian(grid.y, 1.5, 0);
    const std::size_t wide = std::min(odd(static_cast<double>(m) / 10), odd(201));
    const auto rough = moving(moving(ys0, wide, true), wide, false);
    return width_points(grid.y, ys0, rough);
  };
  // An oversampled profile is searched binned to about kBinnedWidth points per width. Its width is
  // first measured on a copy of at most kCoarsePoints points, whose rough background window spans peaks.
  const std::size_t coarse = std::max<std::size_t>(1, fine.y.size() / kCoarsePoints);
  std::size_t k = 1;
  double w = 0;
  if (coarse > 1) {
    const double wide = width_of(binned(fine, coarse)) * static_cast<double>(coarse);
    if (wide > kMostWidth) k = static_cast<std::size_t>(wide / kBinnedWidth);
  }
  Grid g = binned(fine, k);
  w = width_of(g);
  if (w > kMostWidth) {
    // the width measured on the binned grid still too wide: once more
    const auto more = static_cast<std::size_t>(w / kBinnedWidth);
    k *= more;
    g = binned(fine, k);
    w = width_of(g);
  }
  w = std::min(kMaxWidth, w);
  const std::size_t n = g.y.size();
  if (n < 20) return {};
  const auto noise = point_noise(prof, g, k);

  // Background: a morphological opening of the smoothed profile over several peak widths, smoothed.
  const double sigma = std::max(1.0, 0.5 * w / 2.3548);
  const auto ys = gaussian(g.y, sigma, 0);
  const std::size_t win = std::min(odd(8 * w + 1), odd(static_cast<double>(n) / 3));
  auto bg = gaussian(moving(moving(ys, win, true), win, false), std::max(1.0, static_cast<double>(win) / 8), 0);
  for (std::size_t i = 0; i < n; ++i) bg[i] = std::min(bg[i], ys[i]);
  std::vector<double> net(n);
  for (std::size_t i = 0; i < n; ++i) net[i] = g.y[i] - bg[i];

  // Second derivative of the smoothed profile, and its noise from the points' noise.
  const double sd = std::max(1.0, 0.7 * w / 2.3548);
  const auto d2 = gaussian(net, sd, 2);
  const double gain = gain_of(sd, 2, n);
  const double smooth_gain = gain_of(sd, 0, n);
  const auto ysn = gaussian(net, sd, 0);
  std::vector<Candidate> cand;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    if (!(d2[i] < 0 && d2[i] <= d2[i - 1] && d2[i] < d2[i + 1])) continue;
    if (-d2[i] < threshold * gain * noise[i]) continue;
    if (ysn[i] < threshold * smooth_gain * noise[i]) continue;
    // vertex of the parabola through the three points
    const double den = d2[i - 1] - 2 * d2[i] + d2[i + 1];
    const double off = den != 0 ? std::clamp(0.5 * (d2[i - 1] - d2[i + 1]) / den, -0.5, 0.5) : 0.0;
    cand.push_back({g.x(static_cast<double>(i) + off), std::max(ysn[i], 0.0), noise[i]});
  }
  const double fwhm = w * g.h;
  if (cand.size() > kMaxCandidates) {
    std::sort(cand.begin(), cand.end(), [](const Candidate& a, const Candidate& b) { return a.height / a.noise > b.height / b.noise; });
    cand.resize(kMaxCandidates);
    std::sort(cand.begin(), cand.end(), [](const Candidate& a, const Candidate& b) { return a.pos < b.pos; });
  }

  // K-alpha2 components: a weaker candidate where a stronger one below it puts its K-alpha2.
  if (ka2) {
    std::vector<bool> gone(cand.size(), false);
    for (std::size_t j = 0; j < cand.size(); ++j) {
      for (std::size_t i = j; i-- > 0;) {
        const double p2 = ka2_position(cand[i].pos, *ka2);
        if (cand[j].pos - p2 > 0.5 * fwhm + 2 * g.h) continue;
        if (p2 - cand[j].pos > 0.5 * fwhm + 2 * g.h) {
          if (cand[j].pos - cand[i].pos > 10 * fwhm) break;
          continue;
        }
        if (!gone[i] && cand[j].height < 0.9 * cand[i].height) {
          gone[j] = true;
          dropped.push_back({cand[j].pos, 0, cand[j].height, true});
          break;
        }
      }
    }
    std::vector<Candidate> kept;
    for (std::size_t j = 0; j < cand.size(); ++j)
      if (!gone[j]) kept.push_back(cand[j]);
    cand = std::move(kept);
  }

  // Groups of overlapping candidates, fitted together.
  std::vector<Peak> peaks;
  const double reach = 2.0 * fwhm;
  for (std::size_t a = 0; a < cand.size();) {
    std::size_t b = a + 1;
    while (b < cand.size() && b - a < kMaxGroup) {
      double prev_end = cand[b - 1].pos;
      if (ka2) prev_end = ka2_position(prev_end, *ka2);
      if (cand[b].pos - prev_end > reach) break;
      ++b;
    }
    const std::vector<Candidate> group(cand.begin() + static_cast<long>(a), cand.begin() + static_cast<long>(b));
    for (auto& pk : fit_group(g, net, noise, group, fwhm, ka2, threshold)) peaks.push_back(pk);
    a = b;
  }
  std::sort(peaks.begin(), peaks.end(), [](const Peak& x, const Peak& y) { return x.two_theta < y.two_theta; });
  // Two fits that settled on one peak: the stronger stays.
  std::vector<Peak> out;
  for (const auto& pk : peaks) {
    if (!(pk.two_theta > 0 && pk.two_theta < 180)) continue;
    if (!out.empty() && pk.two_theta - out.back().two_theta < 0.25 * fwhm) {
      if (pk.intensity > out.back().intensity) out.back() = pk;
      continue;
    }
    out.push_back(pk);
  }
  return out;
}

}  // namespace qir::import
