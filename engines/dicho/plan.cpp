// The worker's side: the library's dichotomy search driven step by step through its plan.
#include "engines/dicho/plan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <ObjCryst/ObjCryst/Indexing.h>

namespace qir::dicho {
namespace {

using ObjCryst::CrystalCentering;
using ObjCryst::CrystalSystem;

constexpr double kDeg = M_PI / 180;

struct Step {
  CrystalSystem system;
  CrystalCentering centring;
};

// Highest symmetry first, each with its centrings: a cell of higher symmetry also indexes as one of
// lower, and is the cheaper search.
constexpr Step kPlan[] = {
    {ObjCryst::CUBIC, ObjCryst::LATTICE_P},       {ObjCryst::CUBIC, ObjCryst::LATTICE_I},
    {ObjCryst::CUBIC, ObjCryst::LATTICE_F},       {ObjCryst::TETRAGONAL, ObjCryst::LATTICE_P},
    {ObjCryst::TETRAGONAL, ObjCryst::LATTICE_I},  {ObjCryst::RHOMBOEDRAL, ObjCryst::LATTICE_P},
    {ObjCryst::HEXAGONAL, ObjCryst::LATTICE_P},   {ObjCryst::ORTHOROMBIC, ObjCryst::LATTICE_P},
    {ObjCryst::ORTHOROMBIC, ObjCryst::LATTICE_I}, {ObjCryst::ORTHOROMBIC, ObjCryst::LATTICE_A},
    {ObjCryst::ORTHOROMBIC, ObjCryst::LATTICE_B}, {ObjCryst::ORTHOROMBIC, ObjCryst::LATTICE_C},
    {ObjCryst::ORTHOROMBIC, ObjCryst::LATTICE_F}, {ObjCryst::MONOCLINIC, ObjCryst::LATTICE_P},
    {ObjCryst::MONOCLINIC, ObjCryst::LATTICE_C},  {ObjCryst::MONOCLINIC, ObjCryst::LATTICE_I},
    {ObjCryst::MONOCLINIC, ObjCryst::LATTICE_A},
};
constexpr Step kTriclinic = {ObjCryst::TRICLINIC, ObjCryst::LATTICE_P};

// The library's volume estimate assumes the observed lines are between 150 % and 40 % of those the
// cell predicts down to the last line; its depth limits are those of its own quick indexing.
constexpr float kVolumeFewMissing = 1.5f, kVolumeManyMissing = 0.4f;
constexpr unsigned kReportDepth = 4, kStopDepth = 6;
constexpr float kMinLength = 3, kMinMaxLength = 25, kMaxLengthPerCubeRoot = 3;
// The first line may be the 001, 002 or 003 of the longest axis (a screw axis or a glide removes 001,
// R-centring on hexagonal axes 001 and 002): lengths up to this times its d are let in, within what
// the volume allows beside two axes of kMinLength.
constexpr float kFirstLineOrders = 3;
constexpr double kAngleMinDeg = 90, kAngleMaxDeg = 140;

const char* system_name(CrystalSystem s) {
  switch (s) {
    case ObjCryst::TRICLINIC: return "triclinic";
    case ObjCryst::MONOCLINIC: return "monoclinic";
    case ObjCryst::ORTHOROMBIC: return "orthorhombic";
    case ObjCryst::HEXAGONAL: return "hexagonal";
    case ObjCryst::RHOMBOEDRAL: return "rhombohedral";
    case ObjCryst::TETRAGONAL: return "tetragonal";
    case ObjCryst::CUBIC: return "cubic";
  }
  return "?";
}

char centring_letter(CrystalCentering c) {
  switch (c) {
    case ObjCryst::LATTICE_P: return 'P';
    case ObjCryst::LATTICE_I: return 'I';
    case ObjCryst::LATTICE_A: return 'A';
    case ObjCryst::LATTICE_B: return 'B';
    case ObjCryst::LATTICE_C: return 'C';
    case ObjCryst::LATTICE_F: return 'F';
  }
  return '?';
}

// The plan and the listener below both write records; one record at a time.
std::mutex out_mutex;

void put(int fd, const std::string& s) {
  const std::lock_guard<std::mutex> lock(out_mutex);
  for (std::size_t done = 0; done < s.size();) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(3);  // the parent has gone: nobody wants the rest
    done += static_cast<std::size_t>(n);
  }
}

// The library's solutions so far as one complete block; non-finite cells (a degenerate refinement)
// are left out.
void put_cells(int fd, const ObjCryst::CellExplorer& cx) {
  std::string s = "begin\n";
  for (const auto& [ruc, score] : cx.GetSolutions()) {
    const std::vector<float> uc = ruc.DirectUnitCell();
    Cell c;
    c.a = uc[0];
    c.b = uc[1];
    c.c = uc[2];
    c.alpha = static_cast<double>(uc[3]) / kDeg;
    c.beta = static_cast<double>(uc[4]) / kDeg;
    c.gamma = static_cast<double>(uc[5]) / kDeg;
    c.volume = uc[6];
    c.centring = centring_letter(ruc.mCentering);
    c.system = system_name(ruc.mlattice);
    c.score = score;
    c.zero_shift = ruc.par[0];
    c.n_spurious = static_cast<int>(ruc.mNbSpurious);
    Cell back;
    if (decode_cell(encode_cell(c), back)) s += encode_cell(c) + '\n';
  }
  s += "end\n";
  put(fd, s);
}

// Written into the library's own stream before each step, so the listener names the cells it
// hears of after the step they came from, in order.
constexpr std::string_view kStepMark = "qir-dicho-step ";

// Takes over standard output, where the library announces each cell as it keeps it, and passes
// those cells on as "found" records: what a step has found survives the step being cut.
void listen_to_library(int out_fd) {
  int fds[2];
  if (pipe(fds) != 0 || dup2(fds[1], STDOUT_FILENO) < 0) return;  // then only whole steps report
  close(fds[1]);
  std::thread([in = fds[0], out_fd] {
    std::string pending, system = "?";
    char centring = '?';
    int n_spurious = 0;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(in, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      pending.append(buf, static_cast<std::size_t>(n));
      std::size_t start = 0;
      for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
        const std::string_view text = std::string_view(pending).substr(start, nl - start);
        Cell c;
        if (text.starts_with(kStepMark)) {
          std::istringstream r{std::string(text.substr(kStepMark.size()))};
          r >> system >> centring >> n_spurious;
        } else if (parse_progress(text, c)) {
          c.system = system;
          c.centring = centring;
          c.n_spurious = n_spurious;
          put(out_fd, "found" + encode_cell(c).substr(4) + '\n');
        }
      }
      pending.erase(0, start);
    }
  }).detach();
}

}  // namespace

void run_plan(const Problem& p, int out_fd) {
  listen_to_library(out_fd);
  ObjCryst::PeakList peaks;
  // The library keeps 1/d, ascending, with a full width in 1/d: sigma(1/d) = sigma_d / d^2.
  // Its dichotomy does not search a zero shift (its least squares refine one afterwards), so each
  // window is widened by what the largest shift moves the line: 1/d = 2 sin(theta) / wl moves by
  // cos(theta) / wl per radian of two-theta.
  const bool zero = p.wavelength > 0 && p.max_zero_shift > 0;
  double most = 0;
  for (const Line& l : p.lines) {
    double half = p.sigma_factor * l.sigma_d / (l.d * l.d);
    if (zero) {
      const double st = std::min(1.0, p.wavelength / (2 * l.d));
      half += std::sqrt(1 - st * st) / p.wavelength * p.max_zero_shift;
      most = std::max(most, 2 * st * std::sqrt(1 - st * st));
    }
    peaks.AddPeak(static_cast<float>(1 / l.d), static_cast<float>(l.intensity), static_cast<float>(2 * half));
  }
  const auto& list = peaks.GetPeakList();
  const auto nb = static_cast<float>(list.size());
  // Volume estimate from the lines between 1/d of the first line over ten and that of the last.
  const float rec_max = list.back().dobs, rec_min = list.front().dobs / 10;

  ObjCryst::CellExplorer cx(peaks, ObjCryst::CUBIC, 0);
  cx.SetAngleMinMax(static_cast<float>(kAngleMinDeg * kDeg), static_cast<float>(kAngleMaxDeg * kDeg));
  cx.SetD2Error(0);
  // The same range as a constant in 1/d^2 = 4 sin^2(theta) / wl^2, which moves by 2 sin(2 theta) / wl^2
  // per radian: for a library that searches it.
  if (zero) {
    const double z = 2 * most * p.max_zero_shift / (p.wavelength * p.wavelength);
    cx.SetMinMaxZeroShift(static_cast<float>(-z), static_cast<float>(z));
  }

  const auto t0 = std::chrono::steady_clock::now();
  const auto stop = static_cast<float>(p.stop_score), report = static_cast<float>(p.report_score);
  // the largest spacing, the first line
  const auto d1 = static_cast<float>(1 / list.front().dobs);
  auto run = [&](const Step& s, int nsp, bool wide) {
    float vmin = ObjCryst::EstimateCellVolume(rec_max, rec_min, nb, s.system, s.centring, kVolumeFewMissing);
    float vmax = ObjCryst::EstimateCellVolume(rec_max, rec_min, nb, s.system, s.centring, kVolumeManyMissing);
    // beyond the window: cells larger than the lines' count suggests (many lines unseen or extinct)
    if (wide) {
      vmin = vmax;
      vmax = static_cast<float>(kWideVolume) * vmax;
    }
    const float lmax = std::max({kMinMaxLength, kMaxLengthPerCubeRoot * std::cbrt(vmax),
                                 std::min(kFirstLineOrders * d1, vmax / (kMinLength * kMinLength))});
    std::cout << kStepMark << system_name(s.system) << ' ' << centring_letter(s.centring) << ' ' << nsp << std::endl;
    cx.SetNbSpurious(static_cast<unsigned>(nsp));
    cx.SetVolumeMinMax(vmin, vmax);
    // The library's hexagonal search takes its length range as 1/a* = a sqrt(3)/2, so a cell of side
    // kMinLength is reached only with the bound lowered by that factor.
    const float lmin = s.system == ObjCryst::HEXAGONAL ? kMinLength * std::sqrt(3.0f) / 2 : kMinLength;
    cx.SetLengthMinMax(lmin, lmax);
    cx.SetCrystalSystem(s.system);
    cx.SetCrystalCentering(s.centring);
    cx.DicVol(report, kReportDepth, stop, kStopDepth);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    put(out_fd, "step " + std::string(system_name(s.system)) + '-' + centring_letter(s.centring) + ' ' +
                    std::to_string(nsp) + ' ' + std::to_string(static_cast<double>(cx.GetBestScore())) + ' ' + std::to_string(secs) +
                    '\n');
    put_cells(out_fd, cx);
  };
  // A degenerate list (all lines at one d) gives the library an infinite best score and no cell.
  auto good = [&] {
    const auto best = static_cast<double>(cx.GetBestScore());
    return std::isfinite(best) && best > p.stop_score;
  };

  // Every centring of a system runs before the score is looked at: a primitive cell of two or four
  // times the volume also explains a centred lattice's lines, often well enough to pass.
  enum class Part { high, monoclinic, all, above_orthorhombic };
  auto pass = [&](int nsp, bool wide, Part part) {
    bool first = true;
    for (std::size_t i = 0; i < std::size(kPlan); ++i) {
      const bool mono = kPlan[i].system == ObjCryst::MONOCLINIC;
      const bool ortho = kPlan[i].system == ObjCryst::ORTHOROMBIC;
      if ((part == Part::high && mono) || (part == Part::monoclinic && !mono) ||
          (part == Part::above_orthorhombic && (mono || ortho)))
        continue;
      if (!first && kPlan[i].system != kPlan[i - 1].system && good()) return;
      first = false;
      run(kPlan[i], nsp, wide);
    }
  };
  switch (p.stage) {
    case Stage::high: pass(0, false, Part::high); break;
    case Stage::monoclinic: pass(0, false, Part::monoclinic); break;
    // unexplained lines only when no cell explains them all: a spurious pass finds many more cells
    case Stage::spurious:
      for (int nsp = 1; nsp <= p.n_spurious && !good(); ++nsp) pass(nsp, false, Part::all);
      break;
    case Stage::triclinic: run(kTriclinic, 0, false); break;
    case Stage::wide: pass(0, true, Part::all); break;
    case Stage::wide_high: pass(0, true, Part::above_orthorhombic); break;
  }

  cx.ReduceSolutions();
  put_cells(out_fd, cx);
  put(out_fd, "done\n");
}

}  // namespace qir::dicho
