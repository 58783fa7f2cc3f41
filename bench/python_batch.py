#!/usr/bin/env python3
"""Throughput of a batch: the same patterns through the command line with -j N, through the Python module's
map_files on a Dask LocalCluster of N single-threaded worker processes, and through map_files in N
threads of this process; runs in turn (CLI, Dask, threads, CLI, ...), medians of patterns per second.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_batch.py build/qir [-j N] [-n RUNS] [--copies K] [DECK ...]

Without decks it takes the single-problem bench decks of tests/data/bench (all.dat left out), each K
times. The dichotomy engine is left out (--robust-without dichotomy / without="dichotomy"): its runs end at
a wall-time budget, which would measure the budget rather than the search.
"""
import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import qir

ROOT = pathlib.Path(__file__).resolve().parents[1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("qir")
    ap.add_argument("decks", nargs="*")
    ap.add_argument("-j", type=int, default=6)
    ap.add_argument("-n", type=int, default=5)
    ap.add_argument("--copies", type=int, default=3)
    a = ap.parse_args()
    decks = [pathlib.Path(d) for d in a.decks] or sorted(p for p in (ROOT / "tests/data/bench").glob("*.dat")
                                                         if p.name != "all.dat")
    files = [str(d.resolve()) for d in decks] * a.copies
    import distributed
    times = {"cli": [], "dask": [], "threads": []}
    with tempfile.TemporaryDirectory() as tmp, \
            distributed.LocalCluster(n_workers=a.j, threads_per_worker=1, processes=True, dashboard_address=None,
                                     silence_logs=40, local_directory=tmp) as cluster, \
            distributed.Client(cluster) as client:
        # warm-up: every worker has imported qir
        qir.map_files(files[:a.j], client=client, without="dichotomy")
        for i in range(a.n):
            t = time.perf_counter()
            subprocess.run([a.qir, "-j", str(a.j), "--robust-without", "dichotomy", "--out", os.path.join(tmp, "o%d" % i),
                            "--json", os.devnull, "--summary", *files], stdout=subprocess.DEVNULL, check=True)
            times["cli"].append(time.perf_counter() - t)
            t = time.perf_counter()
            qir.map_files(files, client=client, without="dichotomy")
            times["dask"].append(time.perf_counter() - t)
            t = time.perf_counter()
            qir.map_files(files, workers=a.j, without="dichotomy")
            times["threads"].append(time.perf_counter() - t)
    print("%d patterns (%d decks x %d), %d workers, %d runs each, in turn" % (len(files), len(decks), a.copies, a.j, a.n))
    for k, label in (("cli", "qir -j %d" % a.j), ("dask", "map_files, Dask LocalCluster %d processes" % a.j),
                     ("threads", "map_files, %d threads" % a.j)):
        med = statistics.median(times[k])
        print("%-45s median %6.2f s  %7.1f patterns/s  (min %.2f s, max %.2f s)" % (
            label, med, len(files) / med, min(times[k]), max(times[k])))


if __name__ == "__main__":
    sys.exit(main())
