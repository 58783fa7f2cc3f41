// The Python module's native half, `qir._qir`: patterns, files and decks indexed through the library's
// entry (qir/api/qir.h), each problem handed to Python as a dict of plain values and numpy arrays (so
// that results pickle and travel between processes), its JSON from the command line's own writer.
// The search runs without the interpreter's lock: threads of Python index side by side.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "import/import.h"
#include "qir/api/qir.h"
#include "qir/api/results.h"
#include "qir/robust/settings.h"

namespace py = pybind11;

namespace {

// Search arguments shared by the three entry points, held as plain C++ values so that they can be
// read without the interpreter's lock. The fields are filled by position in `search_of`, so their
// order is part of the contract. Nothing is checked here; `options_of` does that.
struct Search {
  bool robust = true;
  std::string engines = "zones";
  double budget = 10;
  int threads = 1;
  std::string without;
  std::string worker;
};

// The options of a search as the command line checks them, each refused in a sentence naming it.
qir::Options options_of(const Search& s) {
  // Matched exactly, case included. Once past this check the text can only be one of two words, so
  // the single comparison with "all" further down settles the choice.
  if (s.engines != "zones" && s.engines != "all")
    throw qir::Error("engines=\"" + s.engines + "\" is neither \"zones\" nor \"all\"; give one of them");
  // The finiteness test comes first because a NaN compares false with both bounds and would pass
  // the range test alone. Both ends are accepted: 0.1 and 3600 pass, 0.05 and an infinite budget
  // are refused.
  if (!std::isfinite(s.budget) || s.budget < 0.1 || s.budget > 3600)
    throw qir::Error("budget=" + std::to_string(s.budget) + " is outside 0.1 to 3600 seconds; give a budget in that range");
  if (s.threads < 1) throw qir::Error("threads=" + std::to_string(s.threads) + " is not a number of threads; give 1 or more");
  qir::Options o;
  o.robust = s.robust;
  // The plan's own complaint does not say which argument it came from, so it is caught and thrown
  // again with `without="..."` in front. It stays a `qir::Error`, which keeps it within reach of
  // the module's exception translator.
  try {
    o.settings.plan = qir::robust::plan_without(s.without);
  } catch (const qir::Error& e) {
    throw qir::Error("without=\"" + s.without + "\": " + e.what());
  }
  o.settings.threads = s.threads;
  o.settings.all_engines = s.engines == "all";
  o.settings.budget_seconds = s.budget;
  // Passed on as given, an empty text included; no check is made on it here.
  o.settings.dicho_worker = s.worker;
  return o;
}

// The order is fixed for Python: three edges, then three angles. The volume is not part of the
// tuple, so callers store it under a key of its own.
py::tuple cell_tuple(const qir::cryst::UnitCell& c) { return py::make_tuple(c.a, c.b, c.c, c.alpha, c.beta, c.gamma); }

// Copies into memory that numpy owns, so the array stays valid after the local vector is gone. An
// empty vector gives an array of length 0, not None.
template <class T>
py::array_t<T> array_of(const std::vector<T>& v) {
  py::array_t<T> a(static_cast<py::ssize_t>(v.size()));
  std::copy(v.begin(), v.end(), a.mutable_data());
  return a;
}

// Turns index triples laid end to end into an n by 3 array, one reflection per row: {1,0,0, 1,1,0}
// has 6 values, so n = 2 and the rows are (1,0,0) and (1,1,0). The length must be a multiple of
// three, since n is rounded down while the copy takes every value; callers keep to this by
// appending three numbers at a time.
py::array_t<int> hkl_array(const std::vector<int>& flat) {
  const auto n = static_cast<py::ssize_t>(flat.size() / 3);
  py::array_t<int> a({n, py::ssize_t{3}});
  std::copy(flat.begin(), flat.end(), a.mutable_data());
  return a;
}

// An absent value becomes None, which keeps it distinct from a real 0. Both branches are cast to
// `py::object` because the conditional operator needs one common type.
py::object optional_int(const std::optional<int>& v) { return v ? py::object(py::int_(*v)) : py::object(py::none()); }
py::object optional_float(const std::optional<double>& v) {
  return v ? py::object(py::float_(*v)) : py::object(py::none());
}

// One problem for Python: the answer in full precision, the lines and calculated lines as arrays, the
// robust search's distinct lattices, and the problem's JSON as `qir --json` writes it.
py::dict problem_dict(const qir::Indexed& p, const std::string& report) {
  const auto& a = p.answer;
  py::dict d;
  d["problem"] = a.problem;
  d["title"] = a.title;
  d["state"] = std::string(qir::answer::word(a.state));
  d["reason"] = a.reason;
  d["source"] = std::string(qir::answer::word(a.source));
  d["confidence"] = a.confidence;
  d["robust"] = a.robust;
  d["verdict"] = a.verdict;
  d["wavelength"] = a.wavelength;
  d["tolerance"] = a.tolerance;
  // The same five keys are set with or without a lattice, so Python code can look them up and test
  // for None instead of handling a missing key.
  if (a.lattice) {
    const auto& l = *a.lattice;
    d["cell"] = cell_tuple(l.cell);
    d["volume"] = l.cell.volume;
    d["system"] = l.system;
    d["centring"] = std::string(1, l.centring);
    d["zero_shift"] = l.zero_shift;
  } else {
    d["cell"] = py::none();
    d["volume"] = py::none();
    d["system"] = py::none();
    d["centring"] = py::none();
    d["zero_shift"] = py::none();
  }
  // Two conditions: an uncertainty record may be present yet marked as not known, and that case is
  // reported as None too.
  if (a.uncertainty && a.uncertainty->known) {
    const auto& u = *a.uncertainty;
    py::dict su;
    su["a"] = u.a;
    su["b"] = u.b;
    su["c"] = u.c;
    su["alpha"] = u.alpha;
    su["beta"] = u.beta;
    su["gamma"] = u.gamma;
    su["volume"] = u.volume;
    su["zero_shift"] = u.zero_shift;
    su["lines"] = u.lines;
    d["uncertainties"] = su;
  } else {
    d["uncertainties"] = py::none();
  }
  const auto& f = a.figures;
  py::dict fig;
  fig["m20"] = f.m20;
  fig["n20"] = optional_int(f.n20);
  fig["x20"] = optional_int(f.x20);
  fig["m_all"] = optional_float(f.m_all);
  fig["fn"] = optional_float(f.fn);
  fig["fn_n"] = f.fn_n;
  fig["fn_delta"] = f.fn_delta;
  fig["fn_possible"] = f.fn_possible;
  fig["indexed"] = f.indexed;
  fig["lines"] = f.lines;
  d["figures"] = fig;

  // Parallel columns filled in one pass: position i in each of them, and row i of `hkl`, belongs
  // to the same observed line. A value added for one line must be added for all.
  std::vector<int> n, hkl;
  std::vector<double> obs, calc;
  std::vector<bool> indexed;
  for (const auto& x : a.lines) {
    n.push_back(x.n);
    obs.push_back(x.two_theta_obs);
    indexed.push_back(x.indexed);
    hkl.insert(hkl.end(), {x.h, x.k, x.l});
    // An unindexed line still takes a place, with 0.0 as its calculated angle, so that the columns
    // stay the same length. Readers must consult `indexed` before using this number.
    calc.push_back(x.indexed ? x.two_theta_calc : 0.0);
  }
  py::array_t<bool> idx(static_cast<py::ssize_t>(indexed.size()));
  // `std::vector<bool>` may pack its elements as bits, while numpy keeps one byte per bool, so
  // each flag is converted on its own.
  for (std::size_t i = 0; i < indexed.size(); ++i) idx.mutable_data()[i] = indexed[i];
  py::dict lines;
  lines["n"] = array_of(n);
  lines["two_theta_obs"] = array_of(obs);
  lines["indexed"] = idx;
  lines["hkl"] = hkl_array(hkl);
  lines["two_theta_calc"] = array_of(calc);
  d["lines"] = lines;

  std::vector<int> chkl;
  std::vector<double> ctt;
  for (const auto& c : a.calculated) {
    chkl.insert(chkl.end(), {c.h, c.k, c.l});
    ctt.push_back(c.two_theta);
  }
  py::dict calculated;
  calculated["hkl"] = hkl_array(chkl);
  calculated["two_theta"] = array_of(ctt);
  d["calculated"] = calculated;

  // Stays an empty list when the robust search left no result, so Python can loop over it without
  // a test for None.
  py::list merged;
  if (p.robust)
    for (const auto& m : p.robust->merged) {
      py::dict e;
      e["cell"] = cell_tuple(m.conventional);
      e["system"] = std::string(qir::cryst::name(m.system));
      e["centring"] = std::string(1, m.centring);
      e["volume"] = m.conventional.volume;
      e["reduced_cell"] = cell_tuple(m.reduced);
      e["m20"] = m.m20;
      e["figure_all_lines"] = m.m_all;
      e["lines_indexed_first20"] = m.indexed20;
      e["lines_indexed"] = m.indexed_all;
      e["lines"] = m.lines;
      e["unindexed_lines"] = m.unindexed;
      e["zero_shift"] = m.zero_shift;
      e["found_by"] = m.found_by;
      e["key"] = m.key;
      e["calculated_lines"] = m.n_all;
      e["note"] = m.note;
      merged.append(e);
    }
  d["merged"] = merged;
  // texts the run took from files may hold any bytes: replaced, as the command line writes them
  d["json"] = qir::results::problem_json(p).dump(2, ' ', false, qir::results::Json::error_handler_t::replace);
  // Handed over as bytes because a Python str would have to be decoded as UTF-8, which fails on
  // arbitrary bytes.
  d["report"] = py::bytes(report);
  return d;
}

// A deck's run for Python: its problems, status and sentence, and the texts the program writes.
py::dict run_dict(const qir::DeckRun& run, const std::optional<qir::import::Imported>& imported, const std::string& name) {
  py::dict d;
  py::list problems;
  // The report text belongs to the whole run and is stored once below, so each problem's own
  // `report` is empty here.
  for (const auto& p : run.problems) problems.append(problem_dict(p, std::string()));
  d["problems"] = problems;
  d["status"] = run.status;
  d["message"] = run.message;
  d["report"] = py::bytes(run.report);
  d["listing"] = py::bytes(run.listing);
  d["screen"] = py::bytes(run.screen);
  d["import"] = imported ? py::object(py::str(qir::results::import_json(*imported, name).dump(
                               2, ' ', false, qir::results::Json::error_handler_t::replace)))
                         : py::object(py::none());
  return d;
}

// Shared by pattern and file runs, so both accept the same spellings and refuse others with the
// same sentence. The match is case-sensitive: "D" is refused.
qir::Positions kind_of(const std::string& kind) {
  if (kind == "2theta") return qir::Positions::TwoTheta;
  if (kind == "d") return qir::Positions::D;
  if (kind == "q") return qir::Positions::Q;
  throw qir::Error("kind=\"" + kind + "\" is none of \"2theta\", \"d\" and \"q\"; give one of them");
}

// The array type makes pybind11 convert lists, integer arrays and strided views to contiguous
// doubles before the call, which is what allows the plain pointer range to be copied below.
py::dict index(py::array_t<double, py::array::c_style | py::array::forcecast> positions, std::optional<double> wavelength,
               const std::string& kind, const std::string& title, const Search& search) {
  // A single number arrives with 0 dimensions and is refused as well, not only tables.
  if (positions.ndim() != 1)
    throw qir::Error("positions has " + std::to_string(positions.ndim()) + " dimensions; give a flat list of positions");
  qir::Pattern p;
  p.title = title;
  p.kind = kind_of(kind);
  // Only angles need a wavelength to be turned into spacings. For d and q it may be left out, and
  // the pattern then keeps its own default.
  if (p.kind == qir::Positions::TwoTheta && !wavelength)
    throw qir::Error("two-theta positions need the wavelength; give wavelength= in Angstrom (or kind=\"d\" for d-spacings)");
  if (wavelength) p.wavelength = *wavelength;
  // Copied while the lock is still held: the search then works on C++ data alone and another
  // thread may change the numpy array meanwhile.
  p.positions.assign(positions.data(), positions.data() + positions.size());
  const qir::Options o = options_of(search);
  std::string report;
  std::optional<qir::Indexed> r;
  {
    // The lock is released for this block only. Leaving it, by the end or by an exception, takes
    // the lock again, so the dict below and any Python error are built with it held. No Python
    // object may be touched inside.
    py::gil_scoped_release free;
    r = qir::index_pattern(p, o, &report);
  }
  return problem_dict(*r, report);
}

qir::import::Options import_options(std::optional<double> wavelength, std::optional<std::string> anode,
                                    const std::string& kind, double threshold, int max_peaks, const std::string& input) {
  qir::import::Options im;
  im.wavelength = wavelength;
  // An absent wavelength is fine here. A given one must be finite and above zero, so NaN,
  // infinity, 0 and negatives are refused.
  if (wavelength && (!std::isfinite(*wavelength) || !(*wavelength > 0)))
    throw qir::Error("wavelength=" + std::to_string(*wavelength) + " is no wavelength; give it in Angstrom");
  im.anode = anode;
  const auto k = kind_of(kind);
  // The importer has its own enumeration, so the checked kind is mapped across; a new position
  // kind needs a branch here, or it would fall through to two-theta.
  im.kind = k == qir::Positions::D ? qir::import::Kind::D : k == qir::Positions::Q ? qir::import::Kind::Q : qir::import::Kind::TwoTheta;
  if (!std::isfinite(threshold) || !(threshold > 0))
    throw qir::Error("threshold=" + std::to_string(threshold) + " is not a positive number of standard deviations; give one");
  im.threshold = threshold;
  if (max_peaks < 20 || max_peaks > 10000)
    throw qir::Error("max_peaks=" + std::to_string(max_peaks) + " is outside 20 to 10000; give a number in that range");
  im.max_peaks = max_peaks;
  if (input == "auto") im.input = qir::import::Input::Auto;
  else if (input == "peaks") im.input = qir::import::Input::Peaks;
  else if (input == "profile") im.input = qir::import::Input::Profile;
  else throw qir::Error("input=\"" + input + "\" is none of \"auto\", \"peaks\" and \"profile\"; give one of them");
  return im;
}

py::dict run_file(const std::string& path, std::optional<double> wavelength, std::optional<std::string> anode,
                  const std::string& kind, double threshold, int max_peaks, const std::string& input, bool force_import,
                  const Search& search) {
  // Both sets of options are checked before the file is touched, so a bad argument is reported
  // first even if the path is wrong too.
  const auto im = import_options(wavelength, anode, kind, threshold, max_peaks, input);
  const qir::Options o = options_of(search);
  // Declared outside the block so that the result outlives the lock's release; optional, so that
  // it can start empty.
  std::optional<qir::FileRun> run;
  {
    py::gil_scoped_release free;
    run = qir::index_file(path, im, o, force_import);
  }
  return run_dict(run->run, run->imported, path);
}

py::dict run_deck(const std::string& text, const std::string& name, const Search& search) {
  const qir::Options o = options_of(search);
  std::optional<qir::DeckRun> run;
  {
    py::gil_scoped_release free;
    run = qir::index_deck(text, o, name);
  }
  // A deck given as text involves no import, so the `import` entry is None and the name goes
  // unused in building the dict.
  return run_dict(*run, std::nullopt, name);
}

// Three of these are strings and would swap places without a compile error, so the order here, in
// `Search` and in the calls below must agree.
Search search_of(bool robust, const std::string& engines, double budget, int threads, const std::string& without,
                 const std::string& worker) {
  return Search{robust, engines, budget, threads, without, worker};
}

}  // namespace

PYBIND11_MODULE(_qir, m) {
  m.doc() = "qir's indexing in this process: the native half of the qir package.";
  // qir.Error: bad input, with the program's sentence; a ValueError to code that knows nothing of qir
  static py::exception<qir::Error> error(m, "Error", PyExc_ValueError);
  // The translator must be a lambda without captures, which is why `error` is static. Only
  // `qir::Error` is caught; any other exception leaves the lambda and goes to pybind11's other
  // translators.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const qir::Error& e) {
      error(e.what());
    }
  });
  using namespace py::literals;
  // The names and defaults after the lambda pair with its parameters by position. These defaults
  // are the ones Python sees: `search_of` sets every field, so those in `Search` do not come into
  // play.
  m.def(
      "index",
      [](py::array_t<double, py::array::c_style | py::array::forcecast> positions, std::optional<double> wavelength,
         const std::string& kind, const std::string& title, bool robust, const std::string& engines, double budget,
         int threads, const std::string& without, const std::string& worker) {
        return index(positions, wavelength, kind, title, search_of(robust, engines, budget, threads, without, worker));
      },
      "positions"_a, "wavelength"_a = py::none(), "kind"_a = "2theta", "title"_a = "pattern", "robust"_a = true,
      "engines"_a = "zones", "budget"_a = 10.0, "threads"_a = 1, "without"_a = "", "worker"_a = "");
  // The defaults for `threshold` and `max_peaks` pass through the same checks as given values, so
  // they must stay within the limits in `import_options`.
  m.def(
      "run_file",
      [](const std::string& path, std::optional<double> wavelength, std::optional<std::string> anode,
         const std::string& kind, double threshold, int max_peaks, const std::string& input, bool force_import,
         bool robust, const std::string& engines, double budget, int threads, const std::string& without,
         const std::string& worker) {
        return run_file(path, wavelength, anode, kind, threshold, max_peaks, input, force_import,
                        search_of(robust, engines, budget, threads, without, worker));
      },
      "path"_a, "wavelength"_a = py::none(), "anode"_a = py::none(), "kind"_a = "2theta", "threshold"_a = 4.0,
      "max_peaks"_a = 100, "input"_a = "auto", "force_import"_a = false, "robust"_a = true, "engines"_a = "zones",
      "budget"_a = 10.0, "threads"_a = 1, "without"_a = "", "worker"_a = "");
  m.def(
      "run_deck",
      [](const std::string& text, const std::string& name, bool robust, const std::string& engines, double budget,
         int threads, const std::string& without, const std::string& worker) {
        return run_deck(text, name, search_of(robust, engines, budget, threads, without, worker));
      },
      "text"_a, "name"_a = "QIRINP.DAT", "robust"_a = true, "engines"_a = "zones", "budget"_a = 10.0, "threads"_a = 1,
      "without"_a = "", "worker"_a = "");
}
