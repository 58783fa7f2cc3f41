#!/usr/bin/python3
"""Scores qir's answers on a bench of problems with known cells, classic and robust side by side.

  bench/robust_score.py QIR BENCH_DIR [--jobs N] [--extra ARGS]

BENCH_DIR holds cases/NAME.json and NAME.dat and score.py (whose classify() decides whether a cell
is the true one). The classic answer is what the classic report puts first (the high-symmetry cell
when one is shown, else the first most probable solution); the robust answer is the problem's merged
best cell. Prints a row per case and the totals, and the time per problem of the robust run; "strict"
requires the stated answer's crystal system and centring to be the true ones too, as a user reads them.
"""
import glob
import json
import os
import subprocess
import sys
import tempfile
import time


def main(argv):
    qir, bench = argv[1], argv[2]
    jobs = argv[argv.index("--jobs") + 1] if "--jobs" in argv else "1"
    extra = argv[argv.index("--extra") + 1].split() if "--extra" in argv else ["--robust"]
    sys.path.insert(0, bench)
    import score  # noqa: E402
    cases = sorted(glob.glob(os.path.join(bench, "cases", "*.json")))
    tot = {"classic": 0, "robust": 0}
    times = []
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for c in cases:
            name = os.path.basename(c)[:-5]
            case = json.load(open(c))
            deck = os.path.join(bench, "cases", name + ".dat")
            out = os.path.join(tmp, name + ".json")
            t0 = time.time()
            subprocess.run([qir, "--out", tmp, "--json", out, "-j", jobs] + extra + [deck],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times.append(time.time() - t0)
            p = json.load(open(out))["decks"][0]["problems"][0]
            true_cell, brav = case["true_cell"], case["bravais"]
            # classic: the high-symmetry cell, else the first solution
            if p.get("higher_symmetry"):
                b = p["best"]
                v_classic = score.classify(true_cell, brav, [b["cell"][k] for k in ("a", "b", "c", "alpha", "beta", "gamma")],
                                           "cell", {"cubic": "PIF", "tetragonal": "PI", "rhombohedral": "R"}.get(b["system"], "P"))
            elif p["solutions"]:
                s = p["solutions"][0]
                v_classic = score.classify(true_cell, brav, [s["reciprocal"][k] for k in "ABCDEF"], "recip", s["bravais"])
            else:
                v_classic = "none"
            v_robust = "none"
            lat = (p.get("answer") or {}).get("lattice")
            if lat:
                v_robust = score.classify(true_cell, brav, [lat["cell"][k] for k in ("a", "b", "c", "alpha", "beta", "gamma")],
                                          "cell", lat["centring"])
            tot["classic"] += v_classic == "same"
            tot["robust"] += v_robust == "same"
            # strictly, as a user reads the stated answer: the true lattice in its system and centring
            stated = lat
            ok, why = score.strict(case, stated) if hasattr(score, "strict") else (False, "no strict()")
            tot["strict"] = tot.get("strict", 0) + ok
            runs = len(p["robust"]["variants"]) if p.get("robust") else 1
            rows.append((name, v_classic, v_robust, "yes" if ok else "no: " + why, runs, times[-1]))
    for r in rows:
        print("%-22s classic %-10s robust %-10s strict %-28s runs %3d  %6.3f s" % r)
    # per crystal system of the known cells
    names = {"c": "cubic", "t": "tetragonal", "h": "hexagonal/trigonal", "o": "orthorhombic", "m": "monoclinic",
             "a": "triclinic"}
    systems = {}
    for c, r in zip(cases, rows):
        sysname = names.get(json.load(open(c))["bravais"][0], "?")
        e = systems.setdefault(sysname, [0, 0, 0])
        e[0] += 1
        e[1] += r[1] == "same"
        e[2] += r[2] == "same"
    print("| system | problems | classic | this run |")
    for k in ("cubic", "tetragonal", "hexagonal/trigonal", "orthorhombic", "monoclinic", "triclinic"):
        if k in systems:
            print("| %s | %d | %d | %d |" % (k, *systems[k]))
    times.sort()
    print("true cell first: classic %d / %d, robust %d / %d" % (tot["classic"], len(rows), tot["robust"], len(rows)))
    print("stated answer strictly right (system and centring too): %d / %d" % (tot.get("strict", 0), len(rows)))
    print("time per problem (whole process): median %.3f s, max %.3f s" % (times[len(times) // 2], times[-1]))


if __name__ == "__main__":
    main(sys.argv)
