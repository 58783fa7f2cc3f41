#!/usr/bin/python3
# Joins the results of a qir array job (submit.sh, qir-array.sh) into RUN/results.json and RUN/results.csv,
# as one `qir -j` run of the same decks would have written them: the decks in the order of RUN/decks.txt,
# each task's JSON and CSV taken as qir wrote them. A task that left no results (killed, cancelled, failed
# before qir wrote its outputs) still has an entry for each of its decks, with exit status 3 and a message
# that names the task and how it ended, as qir reports a deck whose worker died; its decks are never left out.
#
#   gather.py [--job ARRAY_JOB_ID] RUN
#
# --job lets it ask Slurm (scontrol) how a task without results ended. Prints a line per task that did not
# end with status 0 and a closing count; exits as qir would for the whole run: 3 when a deck was lost or its
# program failed, 1 when a deck had an input or file error, else 0. Standard library only.
#SBATCH --job-name=qir-gather
#SBATCH --cpus-per-task=1
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

CSV_HEADER = ("deck,problem,title,system,centring,a,b,c,alpha,beta,gamma,volume,lines_indexed,figure_of_merit,"
              "state,source,confidence\n")


def say(text):
    print("gather.py: " + text, file=sys.stderr)


def csv_text(s):
    # as qir writes a text cell: marked as text where a spreadsheet would take it for a formula, quoted
    # where it holds a separator, a quote or a line end
    def quoted(t):
        return '"' + t.replace('"', '""') + '"'
    if s and s != "-" and s[0] in "=+-@\t\r":
        return quoted("'" + s)
    if any(c in s for c in ',"\n\r'):
        return quoted(s)
    return s


def read_conf(run):
    # run.conf is bash (printf %q); only the chunk size is needed here, and the qir program for its version
    conf = {}
    with open(os.path.join(run, "run.conf"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^(chunk|qir)=(.*)$", line.rstrip("\n"))
            if m:
                conf[m.group(1)] = m.group(2)
    if not re.fullmatch(r"[1-9][0-9]*", conf.get("chunk", "")):
        raise ValueError(os.path.join(run, "run.conf") + " gives no chunk size; submit the run with submit.sh")
    return int(conf["chunk"]), conf.get("qir", "")


def array_states(job):
    """Array index -> (state, exit code, signal) as scontrol tells them, for the tasks it still knows."""
    try:
        out = subprocess.run(["scontrol", "show", "job", "-o", job], capture_output=True, text=True,
                             timeout=60).stdout
    except (OSError, subprocess.SubprocessError):
        return {}
    states = {}
    for line in out.splitlines():
        # the fields asked for only: others (the command, a comment) may hold spaces
        state = re.search(r"(?:^|\s)JobState=(\S+)", line)
        exit_code = re.search(r"(?:^|\s)ExitCode=(\d+):(\d+)", line)
        ids = re.search(r"(?:^|\s)ArrayTaskId=(\S+)", line)
        code, sig = (int(exit_code.group(1)), int(exit_code.group(2))) if exit_code else (None, None)
        # a task of its own ("3"), or tasks still held as one record ("[3-7,9%2]")
        for part in (ids.group(1) if ids else "").strip("[]").split("%")[0].split(","):
            m = re.fullmatch(r"(\d+)(?:-(\d+))?", part)
            if m:
                for k in range(int(m.group(1)), int(m.group(2) or m.group(1)) + 1):
                    states[k] = (state.group(1) if state else "UNKNOWN", code, sig)
    return states


JSON_TAIL = "\n  ]\n}\n"
DECK_BREAK = "\n    },\n    {"


def decks_of(text):
    """The program and each deck's text of a qir JSON file: qir writes the decks' array one element at a
    time at a fixed depth, so an element ends at a line "    }," that the next begins after. The texts are
    kept as qir wrote them (its numbers are not read and printed again)."""
    at = text.find('"decks": [')
    if at < 0 or not text.endswith(JSON_TAIL):
        raise ValueError("not a qir run's JSON")
    program = json.loads(text[:at] + '"decks": []}').get("program", "qir")
    parts = text[at + len('"decks": ['):-len(JSON_TAIL)].split(DECK_BREAK)
    last = len(parts) - 1
    return program, [("" if i == 0 else "\n    {") + p + ("" if i == last else "\n    }") for i, p in enumerate(parts)]


def task_results(folder, decks):
    """The task's program, its decks' JSON texts and its CSV rows; or None and why they cannot be used."""
    try:
        with open(os.path.join(folder, "qir.json"), encoding="utf-8") as f:
            program, texts = decks_of(f.read())
        parsed = [json.loads(t) for t in texts]
        names = [d.get("deck") for d in parsed]
        statuses = [d.get("exit_status") for d in parsed]
        with open(os.path.join(folder, "qir.csv"), encoding="utf-8", newline="") as f:
            csv = f.read()
    except FileNotFoundError as e:
        return None, "left no " + os.path.basename(e.filename)
    except (OSError, UnicodeDecodeError, ValueError, AttributeError) as e:
        return None, "left results that cannot be read (" + str(e) + ")"
    if names != decks:
        return None, "left a qir.json whose decks are not the task's"
    if not csv.startswith(CSV_HEADER):
        return None, "left a qir.csv without qir's header"
    return (program, list(zip(texts, statuses)), csv[len(CSV_HEADER):]), ""


def how_it_ended(status, state, why):
    if status is not None:
        return "ended with exit status %d and %s" % (status, why)
    if state is None:
        return why + " and no exit status"
    name, code, sig = state
    text = "ended " + name
    if sig:
        text += " (signal %d)" % sig
    elif code:
        text += " (exit status %d)" % code
    return text + " and " + why


def program_of(qir):
    try:
        out = subprocess.run(["/bin/bash", "-c", "qir=" + qir + '; "$qir" --version'], capture_output=True,
                             text=True, timeout=60).stdout.strip()
        return out.splitlines()[0] if out else "qir"
    except (OSError, subprocess.SubprocessError):
        return "qir"


class Output:
    """A file written beside its name and renamed over it when complete, so that it is whole or absent."""

    def __init__(self, name):
        self.name = name
        fd, self.temp = tempfile.mkstemp(prefix="." + os.path.basename(name) + ".", suffix=".part",
                                         dir=os.path.dirname(name) or ".")
        self.f = os.fdopen(fd, "w", encoding="utf-8", newline="")

    def write(self, text):
        self.f.write(text)

    def close(self):
        self.f.flush()
        os.fsync(self.f.fileno())
        self.f.close()
        os.chmod(self.temp, 0o644)
        os.replace(self.temp, self.name)

    def abandon(self):
        self.f.close()
        os.unlink(self.temp)


def deck_json(deck, first):
    # one element of the decks' array, laid out as qir lays it out (two spaces a level, at depth 2)
    text = json.dumps(deck, indent=2, ensure_ascii=False).replace("\n", "\n    ")
    return ("\n    " if first else ",\n    ") + text


def gather(run, job):
    # as qir names a deck in its JSON: bytes that are no UTF-8 replaced
    with open(os.path.join(run, "decks.txt"), encoding="utf-8", errors="replace") as f:
        decks = f.read().split("\n")[:-1]
    chunk, qir = read_conf(run)
    states = array_states(job) if job else {}
    tasks = (len(decks) + chunk - 1) // chunk
    js, cs = Output(os.path.join(run, "results.json")), Output(os.path.join(run, "results.csv"))
    head = None
    waiting = []  # decks of lost tasks before the first task whose JSON names the program
    worst, lost_tasks, lost_decks = 0, 0, 0
    first = True

    def put(deck):
        nonlocal first
        js.write(deck_json(deck, first))
        first = False

    try:
        cs.write(CSV_HEADER)
        for k in range(tasks):
            mine = decks[k * chunk:(k + 1) * chunk]
            folder = os.path.join(run, "tasks", str(k))
            try:
                with open(os.path.join(folder, "status"), encoding="utf-8") as f:
                    status = int(f.read().strip())
            except (OSError, ValueError):
                status = None
            result, why = task_results(folder, mine)
            if result is not None:
                program, texts, rows = result
                if head is None:
                    head = program
                    js.write(run_head(head))
                    for d in waiting:
                        put(d)
                    waiting = []
                for t, st in texts:
                    js.write(t if first else "," + t)
                    first = False
                    worst = max(worst, severity(st))
                cs.write(rows)
                if status != 0:
                    print("task %d: %d decks, exit status %s; its results are gathered" %
                          (k, len(mine), "unknown" if status is None else status))
                continue
            lost_tasks += 1
            lost_decks += len(mine)
            worst = 3
            how = "array task %d%s %s" % (k, " of job " + job if job else "",
                                          how_it_ended(status, states.get(k), why))
            print("task %d: %d decks lost: %s" % (k, len(mine), how))
            for deck in mine:
                message = deck + ": the run was lost, " + how + "; the other decks ran on."
                say(message)
                entry = {"deck": deck, "output": "", "report": None, "listing": None, "exit_status": 3,
                         "message": message, "import": None, "problems": []}
                (waiting.append(entry) if head is None else put(entry))
                cs.write(csv_text(deck) + ",0,,,,,,,,,,,,,failed,,\n")
        if head is None:
            js.write(run_head(program_of(qir)))
            for d in waiting:
                put(d)
        js.write("\n  ]\n}\n" if not first else "]\n}\n")
        js.close()
        cs.close()
    except BaseException:
        js.abandon()
        cs.abandon()
        raise
    print("%d decks in %d tasks gathered into %s and %s; %d tasks lost (%d decks)" %
          (len(decks), tasks, js.name, cs.name, lost_tasks, lost_decks))
    return worst


def severity(status):
    # as qir's own run: a program fault in a deck makes it 3, any other failure 1
    if not isinstance(status, int) or status == 3:
        return 3
    return min(max(status, 0), 1)


def run_head(program):
    return ('{\n  "format": "qir-results",\n  "version": 1,\n  "program": ' +
            json.dumps(program, ensure_ascii=False) + ',\n  "decks": [')


def main():
    p = argparse.ArgumentParser(description="Joins the results of a qir array job.")
    p.add_argument("--job", help="the array job's id, to ask Slurm how a task without results ended")
    p.add_argument("run", help="the run folder that submit.sh made")
    a = p.parse_args()
    try:
        return gather(a.run, a.job)
    except (OSError, ValueError) as e:
        say(str(e) + "; give the folder that submit.sh made.")
        return 2


if __name__ == "__main__":
    sys.exit(main())
