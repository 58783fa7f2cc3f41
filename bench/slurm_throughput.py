#!/usr/bin/python3
"""Patterns per second of the Slurm example (examples/slurm) against one `qir -j` run, side by side in one
run on a one-node cluster started here (tests/slurm/one_node.py; root, slurm-wlm and munge).

  bench/slurm_throughput.py QIR [--decks N] [--workers W] [--rounds R] [--chunk C] [--qir-options=--classic]

The decks are those of tests/data/bench (one problem each) repeated to N. Each round runs, in turn:
qir -j W on all of them; the array as one task of W CPUs (qir -j W inside it: Slurm's own latency); in W
tasks of N/W decks; in tasks of --chunk decks (default 10), at most W running (-m W). A Slurm time runs from
the submission to the end of the gather job.
"""
import argparse
import glob
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, os.path.join(SOURCE, "tests", "slurm"))
import one_node  # noqa: E402


def problems(path):
    with open(path, encoding="utf-8") as f:
        return sum(len(d["problems"]) for d in json.load(f)["decks"])


def main():
    p = argparse.ArgumentParser()
    p.add_argument("qir")
    p.add_argument("--decks", type=int, default=960)
    p.add_argument("--workers", type=int, default=6)
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--qir-options", default="")
    p.add_argument("--chunk", type=int, default=10)
    a = p.parse_args()
    qir = os.path.abspath(a.qir)
    opts = a.qir_options.split()
    sources = sorted(f for f in glob.glob(os.path.join(SOURCE, "tests", "data", "bench", "*.dat"))
                     if os.path.basename(f) != "all.dat")
    with one_node.OneNode() as c:
        work = c.path("work")
        os.makedirs(os.path.join(work, "decks"))
        decks = []
        for i in range(a.decks):
            src = sources[i % len(sources)]
            name = "decks/%s_%04d.dat" % (os.path.basename(src)[:-4], i // len(sources))
            shutil.copy(src, os.path.join(work, name))
            decks.append(name)
        with open(os.path.join(work, "list.txt"), "w") as f:
            f.write("\n".join(decks) + "\n")
        w, share = a.workers, -(-a.decks // a.workers)
        ways = [("qir -j %d" % w, None),
                ("array, 1 task of %d CPUs" % w, ["-c", str(a.decks), "-n", str(w)]),
                ("array, %d tasks of %d decks" % (w, share), ["-c", str(share)]),
                ("array, tasks of %d decks, %d at once" % (a.chunk, w), ["-c", str(a.chunk), "-m", str(w)])]
        times = {w: [] for w, _ in ways}
        count = None
        for r in range(a.rounds):
            for i, (way, args) in enumerate(ways):
                out = os.path.join(work, "r%d_%d" % (r, i))
                if args is None:
                    t0 = time.monotonic()
                    subprocess.run([qir, "-j", str(a.workers), *opts, "--out", out, "--json", out + ".json",
                                    "--csv", out + ".csv", "--", *decks], cwd=work, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, check=False)
                    dt = time.monotonic() - t0
                    result = out + ".json"
                else:
                    t0 = time.monotonic()
                    s = subprocess.run([os.path.join(SOURCE, "examples", "slurm", "submit.sh"), *args, "-q", qir,
                                        "-o", " ".join(opts), "-l", "list.txt", out], cwd=work, env=c.env,
                                       capture_output=True, text=True, check=True)
                    gather = s.stdout.split()[1]
                    while True:
                        st = c.run("squeue", "-h", "-j", gather, "-o", "%T", check=False).strip()
                        if not st:
                            break
                        time.sleep(0.05)
                    dt = time.monotonic() - t0
                    result = os.path.join(out, "results.json")
                n = problems(result)
                count = n if count is None else count
                if n != count:
                    print("%s: %d problems, not %d" % (way, n, count), file=sys.stderr)
                times[way].append(dt)
                print("round %d  %-40s %7.2f s  %7.1f patterns/s" % (r + 1, way, dt, n / dt), flush=True)
                shutil.rmtree(out, ignore_errors=True)
        print("\n%d decks (%d problems), %d workers, %s; median of %d rounds:" %
              (a.decks, count, a.workers, " ".join(opts) or "the default search", a.rounds))
        base = statistics.median(times[ways[0][0]])
        for way, _ in ways:
            m = statistics.median(times[way])
            print("  %-40s %7.2f s  %7.1f patterns/s  %.2f x the time of qir -j" % (way, m, count / m, m / base))


if __name__ == "__main__":
    main()
