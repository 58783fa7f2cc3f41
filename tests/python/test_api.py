# The module on its own: known cells from positions in two-theta, d and Q (lists or numpy arrays), the
# lines' indices checked against the cell, bad input refused in a sentence, results that pickle, and
# searches in threads side by side.
import math
import pickle
import threading

import numpy as np
import pytest

import qir
from support import DATA

WAVELENGTH = 1.5406  # the standard wavelength, Cu K-alpha1


def deck_pattern(name):
    """A bench deck's two-theta values (its line cards, between the zero card and the blank card) and
    its wavelength (card 1, columns 21-30; blank for the standard one)."""
    cards = (DATA / "bench" / (name + ".dat")).read_text().splitlines()
    values = []
    for card in cards[3:]:
        if not card.strip():
            break
        values += [float(card[i:i + 10]) for i in range(0, len(card), 10) if card[i:i + 10].strip()]
    field = cards[1][20:30].strip()
    return np.array(values), float(field) if field else WAVELENGTH


def deck_lines(name):
    tt, wavelength = deck_pattern(name)
    assert wavelength == WAVELENGTH, name
    return tt


# known cells: system, centring, a, b, c, beta (degrees)
KNOWN = {
    "rutile": ("tetragonal", "P", 4.5937, 4.5937, 2.9587, 90.0),
    "nacl": ("cubic", "F", 5.6402, 5.6402, 5.6402, 90.0),
    "baddeleyite": ("monoclinic", "P", 5.1505, 5.2116, 5.3173, 99.23),
}


def as_kind(tt, kind, wavelength):
    d = wavelength / (2 * np.sin(np.radians(tt) / 2))
    return {"2theta": tt, "d": d, "q": 1e4 / d ** 2}[kind]


@pytest.mark.parametrize("name", sorted(KNOWN))
@pytest.mark.parametrize("kind", ["2theta", "d", "q"])
def test_known_cells_from_positions(name, kind):
    system, centring, a, b, c, beta = KNOWN[name]
    tt, wavelength = deck_pattern(name)
    r = qir.index(as_kind(tt, kind, wavelength), wavelength=wavelength, kind=kind, title=name)
    assert (r.state, r.system, r.centring, r.title) == ("solved", system, centring, name)
    got = r.cell
    for x, want in zip((got[0], got[1], got[2], got[4]), (a, b, c, beta)):
        assert x == pytest.approx(want, abs=0.005)
    assert r.confidence in ("high", "medium", "low")
    assert r.m20 > 20 and r.fn > 0
    assert r.uncertainties["a"] > 0 and r.uncertainties["volume"] > 0
    # the robust search's best is the answer
    assert r.merged[0]["cell"] == pytest.approx(got)


def test_a_list_and_an_array_give_one_answer():
    tt = deck_lines("rutile")
    assert qir.index(list(tt), wavelength=WAVELENGTH).to_json() == qir.index(tt, wavelength=WAVELENGTH).to_json()
    # any order, any numeric dtype
    assert qir.index(tt[::-1].astype(np.float32).astype(np.float64), wavelength=WAVELENGTH).system == "tetragonal"


def test_lines_carry_indices_of_the_cell():
    tt = deck_lines("rutile")
    r = qir.index(tt, wavelength=WAVELENGTH)
    lines = r.lines
    n = len(tt)
    assert lines["hkl"].shape == (n, 3) and lines["hkl"].dtype.kind == "i"
    assert lines["indexed"].dtype == np.bool_ and lines["n"].tolist() == list(range(1, n + 1))
    assert lines["two_theta_obs"] == pytest.approx(np.sort(tt))
    assert lines["indexed"].sum() == r.figures["indexed"] == n
    # each line's angle from its indices and the cell (tetragonal: 1/d^2 = (h^2 + k^2)/a^2 + l^2/c^2)
    a, _, c = r.cell[:3]
    h, k, l = lines["hkl"].T
    d = 1 / np.sqrt((h ** 2 + k ** 2) / a ** 2 + l ** 2 / c ** 2)
    calc = np.degrees(2 * np.arcsin(WAVELENGTH / (2 * d))) + r.zero_shift
    assert calc == pytest.approx(lines["two_theta_calc"], abs=2e-4)
    assert np.abs(calc - lines["two_theta_obs"]).max() < r.tolerance
    assert r.calculated["hkl"].shape == (len(r.calculated["two_theta"]), 3)


def test_unindexed_lines_are_marked():
    # an impurity line among rutile's (at an angle no small supercell reaches): the answer, still
    # rutile's cell, leaves it unindexed, 0 0 0 and no calculated angle
    tt = np.append(deck_lines("rutile"), 31.0)
    r = qir.index(tt, wavelength=WAVELENGTH)
    assert r.cell[0] == pytest.approx(4.5937, abs=0.005) and r.cell[2] == pytest.approx(2.9587, abs=0.005)
    lines = r.lines
    out = ~lines["indexed"]
    assert lines["two_theta_obs"][out] == pytest.approx([31.0])
    assert lines["hkl"][out].tolist() == [[0, 0, 0]] and lines["two_theta_calc"][out].tolist() == [0.0]


# Input refused, each with a fragment of its sentence.
REFUSED = [
    ("no positions", [], {"wavelength": WAVELENGTH}, "has no positions"),
    ("a NaN", [10.0, float("nan"), 20.0], {"wavelength": WAVELENGTH}, "position 2 (nan) is not a positive number"),
    ("an infinity", [10.0, float("inf")], {"wavelength": WAVELENGTH}, "position 2 (inf) is not a positive number"),
    ("a negative angle", [-1.0, 20.0], {"wavelength": WAVELENGTH}, "position 1 (-1.000000) is not a positive number"),
    ("zero", [0.0, 20.0], {"wavelength": WAVELENGTH}, "position 1 (0.000000) is not a positive number"),
    ("an angle of 180", [20.0, 180.0], {"wavelength": WAVELENGTH}, "position 2 (180.000000) is beyond the reach"),
    ("a d below half the wavelength", [3.0, 0.7], {"wavelength": WAVELENGTH, "kind": "d"}, "position 2 (0.700000) is beyond"),
    ("two-theta without a wavelength", [10.0, 20.0], {}, "two-theta positions need the wavelength"),
    ("a wavelength of zero", [10.0, 20.0], {"wavelength": 0.0}, "is no wavelength"),
    ("a NaN wavelength", [10.0, 20.0], {"wavelength": float("nan")}, "is no wavelength"),
    ("an unknown kind", [10.0], {"wavelength": WAVELENGTH, "kind": "theta"}, 'kind="theta" is none of'),
    ("an unknown engine", [10.0], {"wavelength": WAVELENGTH, "engines": "fast"}, 'engines="fast" is neither'),
    ("a budget below its range", [10.0], {"wavelength": WAVELENGTH, "budget": 0.05}, "is outside 0.1 to 3600 seconds"),
    ("a budget above its range", [10.0], {"wavelength": WAVELENGTH, "budget": 3601}, "is outside 0.1 to 3600 seconds"),
    ("a NaN budget", [10.0], {"wavelength": WAVELENGTH, "budget": float("nan")}, "is outside 0.1 to 3600 seconds"),
    ("no threads", [10.0], {"wavelength": WAVELENGTH, "threads": 0}, "threads=0 is not a number of threads"),
    ("an unknown part left out", [10.0], {"wavelength": WAVELENGTH, "without": "gird"}, 'without="gird"'),
    ("a table of positions", [[10.0, 20.0], [30.0, 40.0]], {"wavelength": WAVELENGTH}, "has 2 dimensions"),
]


@pytest.mark.parametrize("why,positions,options,fragment", REFUSED, ids=[r[0] for r in REFUSED])
def test_bad_input_raises_a_sentence(why, positions, options, fragment):
    with pytest.raises(qir.Error) as e:
        qir.index(positions, **options)
    assert fragment in str(e.value)
    assert isinstance(e.value, ValueError)


def test_budget_at_its_bounds_is_taken():
    tt, wavelength = deck_pattern("nacl")
    for budget in (0.1, 3600):
        assert qir.index(tt, wavelength=wavelength, budget=budget).system == "cubic"


def test_bad_files_raise_a_sentence(tmp_path):
    cases = [
        (tmp_path / "missing.dat", "missing.dat: no such file; give the path of a deck, peak list or profile."),
        (tmp_path, "not a file (a folder or a device)"),
        ("/dev/null", "/dev/null: not a file (a folder or a device)"),
    ]
    for path, fragment in cases:
        with pytest.raises(qir.Error, match=None) as e:
            qir.index_file(str(path))
        assert fragment in str(e.value)
    with pytest.raises(TypeError, match="unknown option wavelenght"):
        qir.index_file(str(DATA / "bench" / "nacl.dat"), wavelenght=1.5)
    # a deck of two problems is one file of two results
    with pytest.raises(qir.Error, match="holds 2 problems; qir.run_file gives them all"):
        qir.index_file(str(DATA / "input_two_problems.dat"))


def test_a_deck_of_two_problems():
    run = qir.index_deck((DATA / "input_two_problems.dat").read_text(), without="dichotomy")
    assert run.status == 0 and run.message == ""
    assert [p.problem for p in run.problems] == [1, 2]
    assert run.report.count("ROBUST SEARCH") == 2
    # the classic search alone: its report as the program writes it
    classic = qir.index_deck((DATA / "bench" / "zno.dat").read_text(), robust=False)
    golden = DATA.parent / "golden" / "bench" / "zno" / "QIRUT.LST"
    assert classic.report == golden.read_bytes().decode("utf-8", errors="replace")
    assert classic.problems[0].robust is False and classic.problems[0].merged == []


def test_results_and_errors_pickle():
    r = qir.index(*deck_pattern("nacl"))
    back = pickle.loads(pickle.dumps(r))
    assert back.to_json() == r.to_json() and back.report == r.report
    assert (back.lines["hkl"] == r.lines["hkl"]).all() and back.cell == r.cell
    with pytest.raises(qir.Error) as e:
        qir.index([], wavelength=WAVELENGTH)
    again = pickle.loads(pickle.dumps(e.value))
    assert type(again) is qir.Error and str(again) == str(e.value)


def test_threads_give_the_serial_results():
    patterns = [deck_pattern(n) for n in ["rutile", "nacl", "baddeleyite", "zno", "corundum", "gypsum"]]
    serial = [qir.index(tt, wavelength=w, without="dichotomy").to_json() for tt, w in patterns]
    got = [None] * len(patterns)

    def one(i):
        tt, w = patterns[i]
        got[i] = qir.index(tt, wavelength=w, without="dichotomy").to_json()

    threads = [threading.Thread(target=one, args=(i,)) for i in range(len(patterns))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert got == serial


def test_python_runs_while_a_search_is_in_progress():
    # the interpreter's lock is released while searching: this thread keeps counting meanwhile
    text = (DATA / "bench" / "all.dat").read_text()
    started, done = threading.Event(), threading.Event()

    def search():
        started.set()
        qir.index_deck(text, robust=False)
        done.set()

    t = threading.Thread(target=search)
    t.start()
    started.wait()
    ticks = 0
    while not done.wait(0.001):
        ticks += 1
    t.join()
    assert ticks >= 10


def test_map_files_here_equals_each_file_alone(tmp_path):
    bad = tmp_path / "bad.dat"
    bad.write_text("A TITLE\n9 1 abc\n")
    paths = [DATA / "bench" / "rutile.dat", DATA / "peaks_pbso4.csv", DATA / "bench" / "zno.dat"]
    alone = [qir.index_file(str(p), without="dichotomy").to_json() for p in paths]
    assert [r.to_json() for r in qir.map_files(paths, without="dichotomy", workers=3)] == alone
    got = qir.map_files([paths[0], bad], errors="return", without="dichotomy")
    assert got[0].to_json() == alone[0]
    assert isinstance(got[1], qir.Error) and "card 2, columns 5-6: 'ab' is not an integer" in str(got[1])
    with pytest.raises(qir.Error, match="is not an integer"):
        qir.map_files([paths[0], bad], without="dichotomy")
    assert qir.map_files([]) == []
