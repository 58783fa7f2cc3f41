#!/usr/bin/python3
"""The Slurm example on a real one-node cluster (tests/slurm/one_node.py): submit.sh submits the decks as
an array job of five tasks and a gather job; one task is cancelled while it runs. The gathered JSON and CSV
must be those of a `qir -j` run of the same decks for every task that ran to its end (a deck that is missing
among them, qir's status 1), and each deck of the cancelled task must be there, in place, saying so.

  slurm_test.py QIR_BIN SOURCE_DIR

Exit 0 when every check holds, 1 on a failed check, 77 (skipped) when Slurm cannot run here (not root, not
installed, a daemon that will not start), which it says; with QIR_REQUIRE_SLURM set that is a failure.
The daemons, the jobs and the cluster's folder are removed at the end, whatever happened.
"""
import json
import os
import re
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import one_node  # noqa: E402

QIR, SOURCE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
SLURM = os.path.join(SOURCE, "examples", "slurm")
CHUNK = 3
# task 1 holds a missing deck; task 2 the two decks whose dichotomy runs to its budget of 10 s, so that it
# is still running when it is cancelled (and those two are the decks whose answers depend on the time)
DECKS = ["examples/corundum.dat", "examples/nacl.dat", "examples/pyrope.dat",
         "examples/rutile.dat", "examples/no_such_deck.dat", "examples/zno.dat",
         "examples/berberine_salt.dat", "examples/cu_bipyrazole.dat", "examples/lactone.dat",
         "examples/c10h12o4.dat", "examples/ferrierite.dat", "examples/na_thiosaccharinate.dat",
         "examples/scheelite.dat", "tests/data/input_two_problems.dat"]
CANCELLED = 2
failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def normalised(doc):
    # what belongs to one run: the folders written and the dichotomy's time
    for d in doc["decks"]:
        d["output"] = d["report"] = d["listing"] = None
        for p in d["problems"]:
            dicho = (p.get("robust") or {}).get("dichotomy")
            if dicho:
                dicho["seconds"] = None
    return doc


def job_fields(c, job):
    out = c.run("scontrol", "show", "job", "-o", job, check=False)
    return [dict(f.split("=", 1) for f in line.split() if "=" in f) for line in out.splitlines()]


def wait_for(what, ready, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        got = ready()
        if got:
            return got
        time.sleep(0.2)
    raise AssertionError("%s: not within %d s" % (what, timeout))


def schema_check(doc):
    import jsonschema  # python3-jsonschema, as the other tests of the JSON
    with open(os.path.join(SOURCE, "schema", "qir-results-1.schema.json")) as f:
        jsonschema.validate(doc, json.load(f))


def test(c):
    work = c.path("work")
    os.mkdir(work)
    runf = os.path.join(work, "run")
    r = subprocess.run([os.path.join(SLURM, "submit.sh"), "-c", str(CHUNK), "-q", QIR, runf] + DECKS,
                       cwd=SOURCE, env=c.env, capture_output=True, text=True, timeout=120)
    if not check(r.returncode == 0 and re.fullmatch(r"\d+ \d+", r.stdout.strip()),
                 "submit.sh submits the array and the gather (%s %s)" % (r.stdout.strip(), r.stderr.strip())):
        return
    array, gather = r.stdout.split()
    tasks = (len(DECKS) + CHUNK - 1) // CHUNK

    # the task of the slow decks, cancelled once it runs
    victim = "%s_%d" % (array, CANCELLED)
    state = wait_for("task %d running" % CANCELLED,
                     lambda: next((f.get("JobState") for f in job_fields(c, victim)
                                   if f.get("JobState") in ("RUNNING", "COMPLETED", "FAILED")), None), 120)
    check(state == "RUNNING", "task %d runs when it is cancelled (it was %s)" % (CANCELLED, state))
    time.sleep(1.0)  # into qir's run of its first deck
    c.run("scancel", victim)

    # the same decks, but the cancelled task's, as one qir -j run, while the array runs
    kept = [d for i, d in enumerate(DECKS) if i // CHUNK != CANCELLED]
    ref = os.path.join(work, "ref")
    rj = subprocess.run([QIR, "-j", "4", "--out", ref, "--json", ref + ".json", "--csv", ref + ".csv", "--"] + kept,
                        cwd=SOURCE, capture_output=True, text=True, timeout=600)
    check(rj.returncode == 1, "the -j run ends with status 1, for the missing deck (got %d)" % rj.returncode)

    done = wait_for("the gather job", lambda: next(
        (f for f in job_fields(c, gather) if f.get("JobState") in ("COMPLETED", "FAILED", "CANCELLED", "TIMEOUT")),
        None), 300)
    check(done.get("ExitCode") == "3:0",
          "the gather ends with status 3, a deck lost (got %s %s)" % (done.get("JobState"), done.get("ExitCode")))
    states = {int(f["ArrayTaskId"]): f.get("JobState") for f in job_fields(c, array) if f.get("ArrayTaskId", "").isdigit()}
    check(states.get(CANCELLED) == "CANCELLED" and states.get(1) == "FAILED" and
          all(states.get(k) == "COMPLETED" for k in range(tasks) if k not in (1, CANCELLED)),
          "Slurm says task 1 failed (qir's status 1), task %d was cancelled, the rest completed (%s)" %
          (CANCELLED, states))

    try:
        with open(os.path.join(runf, "results.json"), encoding="utf-8") as f:
            got = json.load(f)
        with open(os.path.join(runf, "results.csv"), encoding="utf-8", newline="") as f:
            got_csv = f.read()
        with open(ref + ".json", encoding="utf-8") as f:
            want = json.load(f)
        with open(ref + ".csv", encoding="utf-8", newline="") as f:
            want_csv = f.read()
    except (OSError, ValueError) as e:
        check(False, "the gathered and the -j run's files can be read (%s; the gather said: %s)" %
              (e, open(os.path.join(runf, "gather.out")).read() if os.path.exists(os.path.join(runf, "gather.out"))
               else "nothing"))
        return
    try:
        schema_check(got)
        check(True, "the gathered JSON is valid by schema/qir-results-1.schema.json")
    except Exception as e:  # a schema error or no jsonschema: either fails the test
        check(False, "the gathered JSON is valid by the schema (%s)" % str(e).splitlines()[0])
    check([d["deck"] for d in got["decks"]] == DECKS, "the gathered JSON has every deck, in the order given")

    lost = [d for i, d in enumerate(got["decks"]) if i // CHUNK == CANCELLED]
    how = "the run was lost, array task %d of job %s ended CANCELLED" % (CANCELLED, array)
    check(all(d["exit_status"] == 3 and d["problems"] == [] and d["report"] is None and how in d["message"]
              for d in lost),
          "each deck of the cancelled task is an entry with status 3 that says so (%s)" % lost[0]["message"])
    others = normalised({"decks": [d for i, d in enumerate(got["decks"]) if i // CHUNK != CANCELLED]})
    check(others["decks"] == normalised(want)["decks"],
          "every other deck's JSON is the -j run's, but for the folders and the dichotomy's time")
    check(got.get("program") == want.get("program") and got.get("format") == "qir-results",
          "the gathered JSON names the program as the -j run does")

    # the CSV: the -j run's rows with a failed row for each lost deck in its place
    rows = want_csv.splitlines(keepends=True)
    lost_rows = "".join(d + ",0,,,,,,,,,,,,,failed,,\n" for d in DECKS[CANCELLED * CHUNK:(CANCELLED + 1) * CHUNK])
    before = [r for r in rows[1:] if r.split(",")[0] in DECKS[:CANCELLED * CHUNK]]
    check(got_csv == rows[0] + "".join(before) + lost_rows + "".join(rows[1 + len(before):]),
          "the gathered CSV is the -j run's with a failed row for each deck of the cancelled task")
    with open(os.path.join(runf, "gather.out")) as f:
        said = f.read()
    check("task %d: %d decks lost" % (CANCELLED, CHUNK) in said and "task 1: 3 decks, exit status 1" in said,
          "the gather's output names the cancelled task and the one that ended with status 1")


def main():
    # a stop from ctest (its timeout) still takes the cluster down
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    c = one_node.OneNode(log=print)
    try:
        try:
            c.start()
        except one_node.Unavailable as e:
            print("Slurm cannot run here: %s." % e)
            if os.environ.get("QIR_REQUIRE_SLURM"):
                print("QIR_REQUIRE_SLURM is set: that is a failure.")
                return 1
            print("SKIPPED")
            return 77
        try:
            test(c)
        except (AssertionError, RuntimeError, subprocess.SubprocessError) as e:
            check(False, str(e))
            for name in ("log/slurmctld.log", "log/slurmd.log"):
                print("--- %s:\n%s" % (name, c.tail(name, 15)))
    finally:
        folder = c.folder
        left = c.stop()
        if folder:
            check(not left and not os.path.exists(folder),
                  "the daemons and jobs have ended and the cluster's folder is removed (left: %s)" % left)
    print("%d failed" % len(failures) if failures else "every check holds")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
