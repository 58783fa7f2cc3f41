# The Python module's answer is the command line's: the same problems' JSON, import and sentence, on the
# bench decks, the examples, the measured profiles and peak lists of the repository, and bad input.
import json

import pytest

import qir
from support import DATA, SOURCE, run_cli

BENCH = sorted((DATA / "bench").glob("*.dat"))
EXAMPLES = sorted((SOURCE / "examples").glob("*.dat"))
# peak lists, profiles, the diffractometers' formats and pdCIF, with what the command line is given
IMPORTED = [(DATA / "peaks_pbso4.csv", {"anode": "Cu"}),
            (DATA / "profile_fap.xra", {"anode": "Cu"}),
            (DATA / "profile_pbso4.xra", {"anode": "Cu"})] + \
           [(p, {"anode": "Cu"}) for p in sorted((DATA / "import").glob("cubic*")) if p.suffix != ".py"]


def cli_args(options):
    args = []
    for k, v in options.items():
        args += ["--" + k.replace("_", "-"), str(v)]
    return args


def same_run(decks, paths, options):
    """Each file run by the module as the command line ran it: status, sentence, import and problems."""
    assert [d["deck"] for d in decks] == [str(p) for p in paths]
    for d, path in zip(decks, paths):
        run = qir.run_file(str(path), **options)
        assert (run.status, run.message) == (d["exit_status"], d["message"]), path
        assert run.imported == d["import"], path
        assert [p.to_dict() for p in run.problems] == d["problems"], path
        assert len(run.problems) == len(d["problems"]) > 0, path


def test_bench_decks_and_examples_as_the_command_line(tmp_path):
    # the zone cascade in full; the dichotomy engine, whose cells depend on its time budget, left out here
    paths = BENCH + EXAMPLES
    decks, status = run_cli(["--robust-without", "dichotomy", "-j", "4", *paths], tmp_path)
    assert status == 0
    same_run(decks, paths, {"without": "dichotomy"})


def test_default_search_with_the_dichotomy_engine(tmp_path):
    # rutile is solved by the zones alone; ferrierite is weak, so the dichotomy's worker runs (and ends
    # well within its budget): the worker is found from the module too
    paths = [DATA / "bench" / "rutile.dat", DATA / "bench" / "ferrierite.dat"]
    decks, status = run_cli(paths, tmp_path)
    assert status == 0
    for d in decks:
        for p in d["problems"]:
            if p["robust"]["dichotomy"] is not None:
                assert p["robust"]["dichotomy"]["ran"] and not p["robust"]["dichotomy"]["budget_cut"]
                p["robust"]["dichotomy"]["seconds"] = None
    results = [qir.index_file(str(p)).to_dict() for p in paths]
    assert results[1]["robust"]["dichotomy"]["ran"]
    results[1]["robust"]["dichotomy"]["seconds"] = None
    assert results == [d["problems"][0] for d in decks]


def test_classic_run_as_the_command_line(tmp_path):
    paths = [DATA / "bench" / "zno.dat", DATA / "input_two_problems.dat"]
    decks, status = run_cli(["--classic", *paths], tmp_path)
    same_run(decks, paths, {"robust": False})


@pytest.mark.parametrize("path,options", IMPORTED, ids=[p.name for p, _ in IMPORTED])
def test_imported_files_as_the_command_line(tmp_path, path, options):
    decks, status = run_cli([*cli_args(options), "--robust-without", "dichotomy", path], tmp_path)
    assert status == 0
    same_run(decks, [path], dict(options, without="dichotomy"))
    assert decks[0]["import"] is not None


def test_to_json_is_the_command_lines_text(tmp_path):
    # not only equal values: the same text, as the command line indents a problem within its deck
    path = DATA / "bench" / "nacl.dat"
    run_cli([path], tmp_path)
    text = (tmp_path / "cli.json").read_text()
    mine = qir.index_file(str(path)).to_json()
    assert "\n".join("        " + line for line in mine.splitlines()) in text


# The sentences of input the program refuses, said alike by both.
REFUSED = [
    ("a deck without its END card", "short.dat", "TITLE ONLY\n", {}),
    ("a deck with a bad card", "bad.dat", "A TITLE\n9 1 abc\n", {}),
    ("a two-theta list without its wavelength", "tt.txt", "".join("%.2f 100\n" % (10 + 2.5 * i) for i in range(20)), {}),
    ("a profile that gives too few peaks", "profile_lactose_3_6.xye", None, {"wavelength": 1.5406}),
    ("a peak list whose intensity is negative", "neg.txt", "10.0 100\n12.0 -5\n13.0 30\n", {"wavelength": 1.5406}),
    ("a peak list of too few lines", "few.txt", "10.0 100\n12.0 50\n14.0 30\n", {"wavelength": 1.5406}),
]


@pytest.mark.parametrize("why,name,text,options", REFUSED, ids=[r[0] for r in REFUSED])
def test_refused_input_raises_the_command_lines_sentence(tmp_path, why, name, text, options):
    path = tmp_path / name
    if text is None:
        path.write_bytes((DATA / name).read_bytes())
    else:
        path.write_text(text)
    decks, status = run_cli([*cli_args(options), path], tmp_path)
    assert status == 1
    sentence = decks[0]["message"]
    assert sentence
    with pytest.raises(qir.Error) as e:
        qir.index_file(str(path), **options)
    assert str(e.value) == sentence
    assert isinstance(e.value, ValueError)
