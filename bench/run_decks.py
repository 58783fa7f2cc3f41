#!/usr/bin/env python3
"""End-to-end timing of qir on real decks: each problem alone, and all of them as one deck.

    bench/run_decks.py QIR [DECK.dat | DIRECTORY ...] [-n RUNS] [--warmup N] [--vs OTHER_QIR]

Without decks it takes examples/*.dat. Every run is a whole process started as a user starts it: the
deck copied to QIRINP.DAT in a scratch directory, one empty line on the keyboard (the answer to the
pause), the screen written to a file. For each deck it prints the median and the largest wall time of
RUNS runs (after the warm-up runs), the median processor time and the peak resident memory of the
process; then the median and the largest of the per-problem medians, and the same figures for one deck
made of every single-problem deck in turn (decks that already hold several problems are timed on their
own and left out of the joined deck). The cost of starting an empty process the same way is printed
too, so that it can be told apart. With --vs the other binary runs in turn with the first (A B A B ...)
and the ratio A/B of the medians is shown. Only the standard library is used.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HEADER = "THIS PROGRAM TRIES TO FIND THE UNIT CELL"


def one_run(binary, workdir, stdin_bytes, memory=False):
    """Runs binary once in workdir; returns (wall seconds, cpu seconds, peak RSS KiB, exit status).

    A child forked from this interpreter carries the interpreter's own size in its peak memory, so the
    memory run goes through /usr/bin/time, whose fork is small; the timed runs start the binary directly."""
    time_bin = "/usr/bin/time"
    argv = [binary]
    if memory:
        if not os.access(time_bin, os.X_OK):
            return 0.0, 0.0, -1, 0
        argv = [time_bin, "-f", "%M", "-o", os.path.join(workdir, "PEAK"), binary]
    for name in ("QIRUT.LST", "QIRDOC.LST", "SCREEN"):
        try:
            os.remove(os.path.join(workdir, name))
        except FileNotFoundError:
            pass
    with open(os.path.join(workdir, "SCREEN"), "wb") as screen:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, cwd=workdir, stdin=subprocess.PIPE, stdout=screen,
                                stderr=subprocess.STDOUT)
        try:
            proc.stdin.write(stdin_bytes)
            proc.stdin.close()
        except BrokenPipeError:
            pass
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
    peak = 0
    if memory:
        with open(os.path.join(workdir, "PEAK")) as h:
            peak = int(h.read().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, peak, proc.returncode


class Deck:
    def __init__(self, name, text, keyboard=b"\n"):
        self.name = name
        self.text = text
        self.keyboard = keyboard
        self.problems = 0
        self.results = {}  # binary -> list of (wall, cpu, rss, status)
        self.peak = {}  # binary -> peak resident memory of one run, KiB

    def cards(self):
        """The deck's cards up to, not including, its END card."""
        out = []
        for line in self.text.splitlines():
            if line[:3] == "END" or line[1:4] == "END":
                break
            out.append(line)
        return out


def read_decks(paths, root):
    files = []
    for p in paths or [os.path.join(root, "examples")]:
        if os.path.isdir(p):
            files += sorted(os.path.join(p, f) for f in os.listdir(p) if f.endswith(".dat"))
        elif os.path.isfile(p):
            files.append(p)
        else:
            sys.exit(f"{sys.argv[0]}: no deck or directory {p}")
    decks = []
    for f in files:
        with open(f, encoding="latin-1", newline="") as h:
            text = h.read()
        keys = f[:-4] + "_keyboard.txt"
        keyboard = open(keys, "rb").read() if os.path.exists(keys) else b"\n"
        decks.append(Deck(os.path.basename(f)[:-4], text, keyboard))
    if not decks:
        sys.exit(f"{sys.argv[0]}: no decks found")
    return decks


def time_deck(deck, binaries, runs, warmup, scratch):
    workdir = os.path.join(scratch, deck.name)
    os.makedirs(workdir, exist_ok=True)
    with open(os.path.join(workdir, "QIRINP.DAT"), "w", encoding="latin-1", newline="") as h:
        h.write(deck.text)
    for b in binaries:
        deck.results[b] = []
    deck.peak = {}
    for k in range(warmup + runs):
        for b in binaries:
            r = one_run(b, workdir, deck.keyboard)
            if k >= warmup:
                deck.results[b].append(r)
    for b in binaries:
        deck.peak[b] = one_run(b, workdir, deck.keyboard, memory=True)[2]
    report = os.path.join(workdir, "QIRUT.LST")
    if os.path.exists(report):
        with open(report, encoding="latin-1") as h:
            deck.problems = sum(1 for line in h if HEADER in line)


def ms(x):
    return f"{1000.0 * x:8.2f}"


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("qir", help="the qir binary to time")
    ap.add_argument("decks", nargs="*", help="decks or directories of decks (default: examples/)")
    ap.add_argument("-n", "--runs", type=int, default=5, help="counted runs per deck (default 5)")
    ap.add_argument("--warmup", type=int, default=1, help="runs not counted, first (default 1)")
    ap.add_argument("--vs", metavar="OTHER_QIR", help="a second binary, run in turn with the first")
    args = ap.parse_intermixed_args()
    if args.runs < 1 or args.warmup < 0:
        sys.exit(f"{sys.argv[0]}: need at least one counted run")
    binaries = [os.path.abspath(args.qir)] + ([os.path.abspath(args.vs)] if args.vs else [])
    for b in binaries:
        if not os.access(b, os.X_OK):
            sys.exit(f"{sys.argv[0]}: {b} is not an executable")
    decks = read_decks(args.decks, root)
    scratch = tempfile.mkdtemp(prefix="run_decks.")
    try:
        for d in decks:
            time_deck(d, binaries, args.runs, args.warmup, scratch)
        singles = [d for d in decks if d.problems == 1]
        joined = None
        if len(singles) > 1:
            cards = []
            for d in singles:
                cards += d.cards()
            joined = Deck(f"joined ({len(singles)} problems)", "\n".join(cards + ["END", ""]))
            time_deck(joined, binaries, args.runs, args.warmup, scratch)
        empty = Deck("(empty process)", "")
        shutil.rmtree(os.path.join(scratch, empty.name), ignore_errors=True)
        os.makedirs(os.path.join(scratch, empty.name))
        true_bin = shutil.which("true") or "/bin/true"
        where = os.path.join(scratch, empty.name)
        empty.results[true_bin] = [one_run(true_bin, where, b"\n") for _ in range(args.runs + args.warmup)]
        empty.results[true_bin] = empty.results[true_bin][args.warmup:]
        empty.peak[true_bin] = one_run(true_bin, where, b"\n", memory=True)[2]
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    a = binaries[0]
    print(f"A = {a}" + (f"\nB = {binaries[1]}" if args.vs else ""))
    print(f"{args.runs} counted runs per deck after {args.warmup} warm-up; times in ms; peak resident memory"
          " in KiB from one more run under /usr/bin/time (-1: not available)")
    head = f"{'deck':28s} {'probs':>5s} {'wall med':>8s} {'wall max':>8s} {'cpu med':>8s} {'peak KiB':>8s}"
    if args.vs:
        head += f" {'B wall':>8s} {'B cpu':>8s} {'B KiB':>8s} {'A/B':>5s}"
    print(head)

    def row(d, binary_a=a):
        ra = d.results[binary_a]
        wall = [r[0] for r in ra]
        cpu = [r[1] for r in ra]
        bad = sorted({r[3] for r in ra if r[3] != 0})
        line = (f"{d.name[:28]:28s} {d.problems:5d} {ms(statistics.median(wall))} {ms(max(wall))} "
                f"{ms(statistics.median(cpu))} {d.peak.get(binary_a, -1):8d}")
        if args.vs and binary_a == a:
            rb = d.results[binaries[1]]
            bw = statistics.median(r[0] for r in rb)
            line += (f" {ms(bw)} {ms(statistics.median(r[1] for r in rb))} {d.peak[binaries[1]]:8d}"
                     f" {statistics.median(wall) / bw:5.2f}")
        if bad:
            line += f"  exit status {bad}"
        print(line)

    for d in decks:
        row(d)
    if joined:
        row(joined)
    row(empty, true_bin)

    def summary(binary, label):
        if not singles:
            return
        med = sorted(statistics.median(r[0] for r in d.results[binary]) for d in singles)
        slow = max(singles, key=lambda d: statistics.median(r[0] for r in d.results[binary]))
        rss = max(d.peak[binary] for d in decks + ([joined] if joined else []))
        print(f"{label}: per problem ({len(singles)} single-problem decks) median {1000 * statistics.median(med):.2f} ms,"
              f" slowest {1000 * med[-1]:.2f} ms ({slow.name})"
              + (f"; joined deck {1000 * statistics.median(r[0] for r in joined.results[binary]):.1f} ms"
                 if joined else "")
              + f"; peak RSS {rss} KiB")

    summary(a, "A")
    if args.vs:
        summary(binaries[1], "B")


if __name__ == "__main__":
    main()
