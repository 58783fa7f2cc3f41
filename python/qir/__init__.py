"""Powder patterns indexed by the zone method, in this process.

    import qir
    r = qir.index([27.37, 31.71, 45.45, ...], wavelength=1.5406)
    r.system, r.centring, r.cell, r.figures["m20"], r.lines["hkl"]
    qir.index_file("peaks.csv", anode="Cu").to_json()   # what `qir --json` writes for that problem
    qir.map_files(paths, client=dask_client)             # a batch, on Dask when given a client

Every search runs without the interpreter's lock, so threads index side by side. Bad input raises
qir.Error (a ValueError) with the program's sentence.
"""

import json as _json
import os as _os

import numpy as _np

from ._qir import Error
from . import _qir

__all__ = ["Error", "Result", "Run", "index", "index_file", "index_deck", "run_file", "map_files"]


def _worker():
    # The dichotomy's worker: beside this package (installed or built there), else as the environment names it.
    here = _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "qir-dicho-worker")
    if _os.access(here, _os.X_OK):
        return here
    return _os.environ.get("QIR_DICHO_WORKER", "")


_SEARCH = ("robust", "engines", "budget", "threads", "without")
_IMPORT = ("wavelength", "anode", "kind", "threshold", "max_peaks", "input", "force_import")


def _search_options(options):
    unknown = sorted(set(options) - set(_SEARCH) - set(_IMPORT))
    if unknown:
        raise TypeError("unknown option %s; the options are %s" % (", ".join(unknown), ", ".join(_SEARCH + _IMPORT)))
    return {k: v for k, v in options.items() if k in _SEARCH}


def _text(b):
    return b.decode("utf-8", errors="replace") if isinstance(b, bytes) else b


class Result:
    """One problem indexed: the answer, the robust search's distinct lattices, the lines with their indices.

    state, reason, confidence, verdict, source: the answer's words, as the results' JSON has them.
    system, centring, cell (a, b, c in Angstrom, alpha, beta, gamma in degrees), volume, zero_shift:
        the answer's cell, or None when no search found one.
    uncertainties: standard uncertainties of a..gamma, volume and zero shift (dict), or None.
    figures: m20, n20, x20, m_all, fn (F_N), fn_n, fn_delta, fn_possible, indexed, lines.
    lines: numpy arrays n, two_theta_obs, indexed (bool), hkl (N x 3; 0 0 0 where not indexed),
        two_theta_calc (0 where not indexed).
    calculated: numpy arrays hkl and two_theta of the cell's lines.
    merged: the robust search's distinct lattices, best first (list of dicts).
    """

    def __init__(self, d):
        # the report (for a pattern, its classic report and robust page; for a file, the whole deck's) apart
        self.report = _text(d.pop("report", b""))
        self._d = d

    def __getattr__(self, name):
        d = self.__dict__.get("_d")
        if d is not None and name in d and name != "json":
            return d[name]
        raise AttributeError(name)

    def __dir__(self):
        return sorted(set(object.__dir__(self)) | set(k for k in self._d if k != "json"))

    @property
    def m20(self):
        return self._d["figures"]["m20"]

    @property
    def n20(self):
        return self._d["figures"]["n20"]

    @property
    def fn(self):
        return self._d["figures"]["fn"]

    def to_json(self):
        """The problem as `qir --json` writes it (an element of a deck's "problems")."""
        return self._d["json"]

    def to_dict(self):
        return _json.loads(self._d["json"])

    def __getstate__(self):
        return {"_d": self._d, "report": self.report}

    def __setstate__(self, state):
        self.__dict__.update(state)

    def __repr__(self):
        if self._d["cell"] is None:
            return "<qir.Result %r: %s, no cell>" % (self._d["title"], self._d["state"])
        a, b, c, al, be, ga = self._d["cell"]
        return "<qir.Result %r: %s %s %s a=%.5f b=%.5f c=%.5f alpha=%.3f beta=%.3f gamma=%.3f M20=%.1f>" % (
            self._d["title"], self._d["state"], self._d["system"], self._d["centring"], a, b, c, al, be, ga,
            self._d["figures"]["m20"])


class Run:
    """A deck's or a file's run: every problem (Result), the exit status (0: the deck ran to its END card)
    with its sentence, the report, card listing and screen as the program writes them, and what the
    import made of a peak list or profile (its "import" JSON, or None)."""

    def __init__(self, d):
        self.problems = [Result(p) for p in d["problems"]]
        self.status = d["status"]
        self.message = d["message"]
        self.report = _text(d["report"])
        self.listing = _text(d["listing"])
        self.screen = _text(d["screen"])
        self.imported = None if d["import"] is None else _json.loads(d["import"])

    def __repr__(self):
        return "<qir.Run: %d problems, status %d>" % (len(self.problems), self.status)


def index(positions, wavelength=None, kind="2theta", robust=True, engines="zones", budget=10, title="pattern",
          threads=1, without=""):
    """Indexes one pattern: positions (a list or numpy array) in two-theta degrees (kind="2theta", which
    needs the wavelength in Angstrom), d in Angstrom (kind="d") or Q = 10^4/d^2 (kind="q").

    robust: the robust search after the classic one; engines: "zones", or "all" for the dichotomy search
    on every pattern; budget: seconds of one dichotomy search; threads: the robust search's variants side
    by side; without: parts of the robust search left out, as --robust-without takes them."""
    d = _qir.index(_np.asarray(positions, dtype=float), wavelength, kind, title, robust, engines, float(budget),
                   int(threads), without, _worker())
    return Result(d)


def run_file(path, **options):
    """Every problem of a file as `qir FILE` runs it (a deck, or a peak list or profile imported into one),
    as a Run. Options: those of index() and of the import: wavelength, anode, kind, threshold, max_peaks,
    input ("auto", "peaks" or "profile"), force_import."""
    s = _search_options(options)
    o = options
    d = _qir.run_file(_os.fspath(path), o.get("wavelength"), o.get("anode"), o.get("kind", "2theta"),
                      float(o.get("threshold", 4.0)), int(o.get("max_peaks", 100)), o.get("input", "auto"),
                      bool(o.get("force_import", False)), bool(s.get("robust", True)), s.get("engines", "zones"),
                      float(s.get("budget", 10)), int(s.get("threads", 1)), s.get("without", ""), _worker())
    return Run(d)


def index_file(path, **options):
    """The one problem of a file (a peak list, a profile in any format the import reads, pdCIF, or a deck of
    one problem) as a Result; raises Error with the program's sentence when the file cannot be read or
    imported, when its deck stops on an error, or when it holds other than one problem."""
    run = run_file(path, **options)
    if run.status != 0:
        raise Error(run.message or "%s: the run stopped on an input or file error" % path)
    if len(run.problems) != 1:
        raise Error("%s holds %d problems; qir.run_file gives them all" % (path, len(run.problems)))
    r = run.problems[0]
    r.report = run.report
    return r


def index_deck(text, name="QIRINP.DAT", robust=True, engines="zones", budget=10, threads=1, without=""):
    """Every problem of a deck's text (80-column cards ending with END), as a Run; `name` is what its
    messages call the deck."""
    return Run(_qir.run_deck(text, name, robust, engines, float(budget), int(threads), without, _worker()))


def map_files(paths, client=None, errors="raise", workers=None, **options):
    """index_file on every path, the results in the order of the paths.

    client: a dask.distributed Client; each file is then a task of its cluster. Without one the files run
    here in a pool of `workers` threads (default: the processors this process may use), each search
    without the interpreter's lock. errors: "raise" stops at the first file that fails with its Error;
    "return" puts the Error in that file's place."""
    if errors not in ("raise", "return"):
        raise ValueError('errors="%s" is neither "raise" nor "return"' % errors)
    _search_options(options)
    paths = [_os.fspath(p) for p in paths]

    if client is not None:
        futures = client.map(_one_task, paths, [options] * len(paths), [errors] * len(paths), pure=False)
        return client.gather(futures)
    from concurrent.futures import ThreadPoolExecutor
    n = workers or len(_os.sched_getaffinity(0))
    with ThreadPoolExecutor(max_workers=max(1, min(n, len(paths) or 1))) as pool:
        return list(pool.map(lambda p: _one_task(p, options, errors), paths))


def _one_task(path, options, errors):
    # a task of a Dask worker: module-level, so that it pickles by name
    try:
        return index_file(path, **options)
    except Error as e:
        if errors == "return":
            return e
        raise
