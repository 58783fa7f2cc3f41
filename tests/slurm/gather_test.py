#!/usr/bin/python3
"""The Slurm example's scripts without Slurm: submit.sh -d makes the run, the real qir-array.sh runs each
task as Slurm would (SLURM_ARRAY_TASK_ID), gather.py joins them. The gathered JSON and CSV must be those
of one `qir -j` run of the same decks, and a task that left nothing usable must leave an entry for each of
its decks, in place, never a gap.

  gather_test.py QIR_BIN SOURCE_DIR        exit 0 when every check holds, 1 otherwise
"""
import csv
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

QIR, SOURCE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
SLURM = os.path.join(SOURCE, "examples", "slurm")
failures = []

# 13 decks in tasks of 3: the last task has one deck; task 1 holds a deck that is missing (qir's status 1)
DECKS = ["examples/corundum.dat", "examples/nacl.dat", "examples/pyrope.dat",
         "examples/rutile.dat", "examples/no_such_deck.dat", "examples/zno.dat",
         "examples/c10h12o4.dat", "examples/ferrierite.dat", "examples/lactone.dat",
         "examples/na_thiosaccharinate.dat", "examples/scheelite.dat", "tests/data/input_two_problems.dat",
         "tests/data/input_one_zone.dat"]
CHUNK = 3


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)
    return ok


def run(args, cwd, env=None):
    return subprocess.run(args, cwd=cwd, capture_output=True, text=True, env=env, timeout=600)


def normalised(text):
    """The run's JSON without what belongs to one run: the folders written, and the dichotomy's time."""
    doc = json.loads(text)
    for d in doc["decks"]:
        d["output"] = d["report"] = d["listing"] = None
        for p in d["problems"]:
            dicho = (p.get("robust") or {}).get("dichotomy")
            if dicho:
                dicho["seconds"] = None
    return doc


def normalised_text(text):
    return re.sub(r'"(output|report|listing|seconds)": ("[^"]*"|[0-9.e+-]+)', r'"\1": X', text)


def csv_rows_by_deck(text, decks):
    """The CSV's rows after its header, grouped by deck in the given order (a deck has one row or more)."""
    lines = text.splitlines(keepends=True)
    groups, i = [], 1
    for name in decks:
        group = []
        while i < len(lines) and next(csv.reader(io.StringIO(lines[i])))[0].lstrip("'") == name:
            group.append(lines[i])
            i += 1
        groups.append(group)
    return lines[0], groups, lines[i:]


def lost_entry(deck, how):
    return {"deck": deck, "output": None, "report": None, "listing": None, "exit_status": 3,
            "message": deck + ": the run was lost, array task " + how + "; the other decks ran on.",
            "import": None, "problems": []}


def prepare(work, decks, cwd, chunk=CHUNK, opts=""):
    """A run made by submit.sh -d and its tasks run by qir-array.sh, one after the other."""
    runf = os.path.join(work, "run")
    r = run([os.path.join(SLURM, "submit.sh"), "-d", "-c", str(chunk), "-q", QIR] + (["-o", opts] if opts else [])
            + [runf] + decks, cwd)
    assert r.returncode == 0, r.stderr
    tasks = (len(decks) + chunk - 1) // chunk
    for k in range(tasks):
        env = {k2: v for k2, v in os.environ.items() if not k2.startswith("SLURM_")}
        env["SLURM_ARRAY_TASK_ID"] = str(k)
        run([os.path.join(SLURM, "qir-array.sh"), runf], cwd, env)
    return runf, tasks


def gather(runf, cwd):
    r = run([sys.executable, os.path.join(SLURM, "gather.py"), runf], cwd)
    js = open(os.path.join(runf, "results.json"), encoding="utf-8").read() if os.path.exists(
        os.path.join(runf, "results.json")) else None
    cs = open(os.path.join(runf, "results.csv"), encoding="utf-8", newline="").read() if os.path.exists(
        os.path.join(runf, "results.csv")) else None
    return r, js, cs


def reference(work, decks, cwd, opts=()):
    ref = os.path.join(work, "ref")
    r = run([QIR, "-j", "4", *opts, "--out", ref, "--json", ref + ".json", "--csv", ref + ".csv", "--"] + decks, cwd)
    return (r.returncode, open(ref + ".json", encoding="utf-8").read(),
            open(ref + ".csv", encoding="utf-8", newline="").read())


def remove(*names):
    def act(folder):
        for n in names:
            p = os.path.join(folder, n)
            if os.path.isdir(p):
                shutil.rmtree(p)
            elif os.path.exists(p):
                os.unlink(p)
    return act


def write(name, text):
    def act(folder):
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
    return act


def truncate_json(folder):
    p = os.path.join(folder, "qir.json")
    data = open(p, "rb").read()
    open(p, "wb").write(data[:len(data) // 2])


def both(*acts):
    def act(folder):
        for a in acts:
            a(folder)
    return act


def main():
    work = tempfile.mkdtemp(prefix="qir-gather-test-")
    try:
        ref_status, ref_json, ref_csv = reference(work, DECKS, SOURCE)
        check(ref_status == 1, "the -j run of the decks ends with status 1 (a deck is missing)")
        runf, tasks = prepare(work, DECKS, SOURCE)
        check(tasks == 5, "13 decks in tasks of 3 make 5 tasks")
        stale = os.path.join(runf, "tasks", "0", "qir.json")

        # every task in: the gathered files are the -j run's, the JSON byte for byte but for the folders
        r, js, cs = gather(runf, SOURCE)
        check(r.returncode == 1, "every task in: gather.py ends as qir -j did, with status 1 (got %d: %s)" %
              (r.returncode, r.stderr.strip()))
        check(js is not None and normalised_text(js) == normalised_text(ref_json),
              "every task in: the JSON is the -j run's, byte for byte but for the folders and times")
        check(cs == ref_csv, "every task in: the CSV is the -j run's, byte for byte")
        check("task 1: 3 decks, exit status 1; its results are gathered" in r.stdout,
              "every task in: the task that ended with status 1 is named")

        # a task whose results cannot be used: its decks in place, each with how the task ended
        lost_cases = [
            ("killed before its outputs", 2, remove("qir.json", "qir.csv", "status"),
             "2 left no qir.json and no exit status"),
            ("interrupted, its status written", 2, both(remove("qir.json", "qir.csv"), write("status", "143\n")),
             "2 ended with exit status 143 and left no qir.json"),
            ("never started", 2, remove(""), "2 left no qir.json and no exit status"),
            ("a JSON cut short", 2, truncate_json, "2 ended with exit status 0 and left results that cannot be read ("),
            ("a stale JSON of other decks", 2, lambda f: shutil.copy(stale, os.path.join(f, "qir.json")),
             "2 ended with exit status 0 and left a qir.json whose decks are not the task's"),
            ("no CSV", 2, remove("qir.csv"), "2 ended with exit status 0 and left no qir.csv"),
            ("the first task, before any JSON names the program", 0, remove("qir.json"),
             "0 ended with exit status 0 and left no qir.json"),
            ("the last task, of one deck", 4, remove("qir.json"), "4 ended with exit status 0 and left no qir.json"),
            ("the task that had a missing deck", 1, remove("qir.json"),
             "1 ended with exit status 1 and left no qir.json"),
        ]
        head, groups, rest = csv_rows_by_deck(ref_csv, DECKS)
        check(all(groups) and not rest, "the -j run's CSV has rows for each deck in order")
        for name, k, act, how in lost_cases:
            case = os.path.join(work, "case")
            shutil.rmtree(case, ignore_errors=True)
            shutil.copytree(runf, case)
            act(os.path.join(case, "tasks", str(k)))
            r, js, cs = gather(case, SOURCE)
            mine = range(k * CHUNK, min(len(DECKS), (k + 1) * CHUNK))
            check(r.returncode == 3, "%s: gather.py ends with status 3 (got %d)" % (name, r.returncode))
            if not check(js is not None and cs is not None, "%s: both files are written" % name):
                continue
            got = normalised(js)
            want = normalised(ref_json)
            ok_messages = True
            for i in mine:
                m = got["decks"][i].get("message", "")
                ok_messages &= m.startswith(DECKS[i] + ": the run was lost, array task " + how)
                want["decks"][i] = lost_entry(DECKS[i], "")
                want["decks"][i]["message"] = m
            check(ok_messages, "%s: each of the task's decks says how the task ended (%s)" %
                  (name, got["decks"][mine[0]].get("message")))
            check(got == want, "%s: every other deck is the -j run's, and the decks are in order" % name)
            want_csv = head + "".join(
                DECKS[i] + ",0,,,,,,,,,,,,,failed,,\n" if i in mine else "".join(groups[i]) for i in range(len(DECKS)))
            check(cs == want_csv, "%s: the CSV has a failed row for each lost deck, the -j run's rows for the rest"
                  % name)
            check(("task %d: %d decks lost" % (k, len(mine))) in r.stdout, "%s: the summary names the lost task" % name)

        # every task lost: the program named by qir itself, every deck an entry
        case = os.path.join(work, "case")
        shutil.rmtree(case, ignore_errors=True)
        shutil.copytree(runf, case)
        shutil.rmtree(os.path.join(case, "tasks"))
        r, js, cs = gather(case, SOURCE)
        version = run([QIR, "--version"], SOURCE).stdout.strip()
        doc = json.loads(js) if js else {}
        check(r.returncode == 3 and doc.get("program") == version and
              [d["deck"] for d in doc.get("decks", [])] == DECKS and
              all(d["exit_status"] == 3 and d["problems"] == [] for d in doc.get("decks", [])),
              "every task lost: an entry for every deck, in order, and qir's own version as the program")

        # the lost rows are quoted and marked as qir marks its own failed rows (here: decks that are missing)
        odd = ["=sum(1,2).dat", 'say "hi".dat', "+1.dat", "plain.dat"]
        odd_work = os.path.join(work, "odd")
        os.mkdir(odd_work)
        _, odd_json, odd_csv = reference(odd_work, odd, odd_work)
        odd_run, _ = prepare(odd_work, odd, odd_work, chunk=2)
        for k in (0, 1):
            remove("qir.json")(os.path.join(odd_run, "tasks", str(k)))
        r, js, cs = gather(odd_run, odd_work)
        check(cs == odd_csv, "decks named like formulas, with commas and quotes: the lost rows are qir's failed rows "
              "(%r)" % cs)
        check(js is not None and [d["deck"] for d in json.loads(js)["decks"]] == odd,
              "decks named like formulas, with commas and quotes: named as given in the JSON")

        # what is submitted: the array's size by the default chunk (the array kept within 1000 tasks, at its
        # boundary), the CPUs a task, the throttle
        sizes = [(1000, [], "--array=0-999 --cpus-per-task=1 "),
                 (1001, [], "--array=0-500 --cpus-per-task=1 "),
                 (5, ["-c", "2", "-n", "3", "-m", "4"], "--array=0-2%4 --cpus-per-task=3 ")]
        for i, (n, opts, want) in enumerate(sizes):
            target = os.path.join(work, "sized%d" % i)
            r = run([os.path.join(SLURM, "submit.sh"), "-d", "-q", QIR] + opts + [target] +
                    ["d%04d.dat" % j for j in range(n)], SOURCE)
            lines = r.stdout.splitlines()
            check(r.returncode == 0 and len(lines) == 2 and want in lines[0] and "--dependency=afterany:" in lines[1],
                  "%d decks %s: the array is submitted with %s(got: %s)" % (n, " ".join(opts), want, lines[:1]))

        # refusals: one sentence naming what to change, status 2, nothing submitted
        refusals = [
            (["-c", "0"], DECKS[:1], "-c 0: give a whole number"),
            (["-o", "--json x.json"], DECKS[:1], "-o: --json is set by the array script"),
            (["-o", "-j 4"], DECKS[:1], "-o: -j is set by the array script"),
            ([], ["-"], "deck '-': give a file path"),
            ([], [], "no decks given"),
            (["-q", "/no/such/qir"], DECKS[:1], "-q /no/such/qir: no such program"),
            (["-l", "/no/such/list"], [], "-l /no/such/list: no such file"),
        ]
        for i, (opts, decks, said) in enumerate(refusals):
            target = os.path.join(work, "refused%d" % i)
            r = run([os.path.join(SLURM, "submit.sh"), "-d", "-q", QIR] + opts + [target] + decks, SOURCE)
            check(r.returncode == 2 and said in r.stderr and not os.path.exists(os.path.join(target, "decks.txt")),
                  "submit.sh refuses %s %s: %s (got %d: %s)" % (" ".join(opts), decks, said, r.returncode,
                                                                 r.stderr.strip()))
        r = run([os.path.join(SLURM, "submit.sh"), "-d", "-q", QIR, runf, DECKS[0]], SOURCE)
        check(r.returncode == 2 and "already holds a run" in r.stderr, "submit.sh refuses a folder that holds a run")
        env = dict(os.environ, SLURM_ARRAY_TASK_ID="5")
        r = run([os.path.join(SLURM, "qir-array.sh"), runf], SOURCE, env)
        check(r.returncode == 2 and "task 5 has no decks" in r.stderr, "a task past the last chunk says so (status 2)")
        r = run([sys.executable, os.path.join(SLURM, "gather.py"), os.path.join(work, "nowhere")], SOURCE)
        check(r.returncode == 2 and "give the folder that submit.sh made" in r.stderr,
              "gather.py of a folder that is no run: status 2 and what to give")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % len(failures) if failures else "every check holds")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
