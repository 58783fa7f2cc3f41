#!/usr/bin/python3
"""Measures the import's peak search and the cells qir then finds.

  bench/import_measure.py BUILD_DIR SHARED_DIR [--threshold T] [--max-peaks N] [--only NAME] [--robust]

SHARED_DIR holds profiles/ (measured profiles of known substances) and bench/cases/*.json (problems
with known cells and lines). For each measured profile and for a profile simulated from each case
(pseudo-Voigt peaks at the case's lines and intensities, Cu K-alpha1 + K-alpha2, sloping background,
Poisson noise) it runs BUILD_DIR/qir_import_tool, compares the peaks with the lines of the known cell,
runs BUILD_DIR/qir on the deck and checks whether the cell found is the known one.
Needs python3-gemmi (space-group absences, reduced cells); standard library otherwise.
"""
import json
import math
import os
import random
import re
import subprocess
import sys
import tempfile

import gemmi

RAD = math.pi / 180
CU1, CU2 = 1.540593, 1.544427
# K-alpha1, K-alpha2 of the anodes the import knows, in Angstrom
ANODES = {"Cu": (1.540593, 1.544427), "Co": (1.788996, 1.792850), "Fe": (1.936041, 1.939973),
          "Cr": (2.289760, 2.293663), "Mo": (0.709317, 0.713607), "Ag": (0.559422, 0.563813)}

PROFILES = [
    # file, options, cell, space group, lab (K-alpha doublet)
    ("FAP.XRA", ["--anode", "Cu"], (9.3717, 9.3717, 6.8859, 90, 90, 120), "P 63/m", True),
    ("PBSO4.XRA", ["--anode", "Cu"], (8.480, 5.398, 6.958, 90, 90, 90), "P n m a", True),
    ("x3lactos.xye", ["--wavelength", "0.69968"], (7.982, 21.562, 4.824, 90, 109.57, 90), "P 1 21 1", False),
    ("11bmb_8716.fxye", ["--wavelength", "0.413259"], (10.809, 8.663, 7.714, 90, 102.98, 90), "P 1 21 1", False),
]


def true_lines(cell, sg, wl, tth_max, centring=None):
    """Two-theta of every reflection the cell and space group allow, merged within 1e-4 degrees."""
    uc = gemmi.UnitCell(*cell)
    ops = gemmi.SpaceGroup(sg).operations() if sg else None
    dmin = wl / (2 * math.sin(min(tth_max, 179) * RAD / 2))
    n = [int(x / dmin) + 1 for x in cell[:3]]
    out = set()
    for h in range(-n[0], n[0] + 1):
        for k in range(-n[1], n[1] + 1):
            for l in range(-n[2], n[2] + 1):
                if (h, k, l) == (0, 0, 0):
                    continue
                if ops is not None and ops.is_systematically_absent([h, k, l]):
                    continue
                d = uc.calculate_d([h, k, l])
                if d < dmin or wl / (2 * d) >= 1:
                    continue
                out.add(round(2 * math.asin(wl / (2 * d)) / RAD, 4))
    return sorted(out)


def run_tool(build, path, opts, threshold, max_peaks=None):
    deck = tempfile.NamedTemporaryFile(suffix=".dat", delete=False).name
    cmd = [os.path.join(build, "qir_import_tool"), path, "-o", deck] + opts
    if threshold:
        cmd += ["--threshold", str(threshold)]
    if max_peaks:
        cmd += ["--max-peaks", str(max_peaks)]
    p = subprocess.run(cmd, capture_output=True, text=True)
    if p.returncode != 0:
        return None, None, p.stderr.strip()
    return json.loads(p.stdout), deck, ""


def reduced(cell, centring="P"):
    gv = gemmi.GruberVector(gemmi.UnitCell(*cell), centring, False)
    gv.niggli_reduce()
    c = gv.get_cell()
    return [c.a, c.b, c.c, c.alpha, c.beta, c.gamma], c.volume


def same_cell(c1, c2, cen2="P", cen1="P"):
    (r1, v1), (r2, v2) = reduced(c1, cen1), reduced(c2, cen2)
    for tl, ta, verdict in ((0.006, 0.6, "same"), (0.015, 1.0, "near")):
        if all(abs(a - b) <= tl * b for a, b in zip(r1[:3], r2[:3])) and all(
                abs(a - b) <= ta for a, b in zip(r1[3:], r2[3:])):
            return verdict
    ratio = v1 / v2
    for k in (2, 3, 4, 0.5, 1 / 3, 0.25):
        if abs(ratio - k) <= 0.01 * k:
            return "derivative"
    return "other"


HISYM = [("CUBIC  INDEXING", "cubic"), ("TETRAGONAL INDEXING", "tetragonal"),
         ("RHOMBOHEDRAL INDEXING ON HEXAGONAL AXES", "rhombohedral"), ("HEXAGONAL INDEXING", "hexagonal")]


ROBUST = "--robust" in sys.argv


def qir_cells(build, deck_text):
    """Cells qir proposes, best first: its last high-symmetry indexing, then the last lattice table; with
    --robust, the robust search's merged best (the problem's cell in the JSON)."""
    if ROBUST:
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "deck.dat"), "w") as g:
                g.write(deck_text)
            subprocess.run([os.path.join(build, "qir"), "--robust", "--json", "out.json", "deck.dat"], cwd=d,
                           capture_output=True, text=True, timeout=600)
            try:
                probs = json.load(open(os.path.join(d, "out.json")))["decks"][0]["problems"]
            except (OSError, ValueError, IndexError, KeyError):
                return []
        if not probs or not probs[0].get("cell") or not probs[0].get("robust"):
            return []
        c = probs[0]["cell"]
        cen = probs[0]["robust"]["merged"][0]["centring"]
        return [[([c[k] for k in ("a", "b", "c", "alpha", "beta", "gamma")], cen)]]
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "QIRINP.DAT"), "w") as g:
            g.write(deck_text)
        subprocess.run([os.path.join(build, "qir")], input="\n", cwd=d, capture_output=True, text=True, timeout=300)
        try:
            text = open(os.path.join(d, "QIRUT.LST"), errors="replace").read().replace("\r", "")
        except OSError:
            return []
    lines = text.split("\n")
    hisym = []
    for i, ln in enumerate(lines):
        for key, system in HISYM:
            if key in ln and i + 1 < len(lines) and "(QX" in lines[i + 1]:
                nums = [float(x) for x in re.findall(r"-?\d+\.\d+", lines[i + 1].split(")")[-1])]
                if system == "cubic" and nums:
                    a = 100 / math.sqrt(nums[0])
                    hisym.append([([a, a, a, 90, 90, 90], c) for c in "PIF"])
                elif len(nums) >= 2 and system == "tetragonal":
                    a, c = 100 / math.sqrt(nums[0]), 100 / math.sqrt(nums[1])
                    hisym.append([([a, a, c, 90, 90, 90], x) for x in "PI"])
                elif len(nums) >= 2:
                    a, c = 200 / math.sqrt(3 * nums[0]), 100 / math.sqrt(nums[1])
                    hisym.append([([a, a, c, 90, 90, 120], "R" if system == "rhombohedral" else "P")])
    cands = [hisym[-1]] if hisym else []
    tables = text.split("THE DIRECT CONSTANTS OF THESE LATTICES")[1:]
    if tables:
        for ln in tables[-1].split("\n")[3:]:
            nums = re.findall(r"-?\d+\.\d+", ln)
            if len(nums) != 7:
                break
            cands.append([([float(x) for x in nums[:6]], "P")])
    return cands


def verdict(cands, true_cell, centring):
    if not cands:
        return "none"
    order = {"same": 0, "near": 1, "derivative": 2, "other": 3}
    v = [min((same_cell(c, true_cell, centring, cen) for c, cen in alts), key=order.get) for alts in cands]
    if v[0] == "same":
        return "top1"
    if "same" in v:
        return "topN"
    if v[0] == "near":
        return "near1"
    if "near" in v:
        return "nearN"
    if "derivative" in v:
        return "derivative"
    return "failed"


def match(found, truth, tol):
    """Zero shift (median offset of near peaks), then per found peak the offset to the nearest line."""
    def nearest(x):
        return min(truth, key=lambda t: abs(t - x)) if truth else None
    offs = sorted(x - nearest(x) for x in found if truth and abs(x - nearest(x)) < 4 * tol)
    zero = offs[len(offs) // 2] if offs else 0.0
    res = []
    for x in found:
        t = nearest(x - zero)
        res.append((x, t, (x - zero - t) if t is not None else None))
    return zero, res


def score(peaks, truth, tol, ka2_ratio=None):
    found = sorted(p[0] for p in peaks)
    zero, res = match(found, truth, tol)
    out = {"zero": zero}
    for n in (20, 40):
        sub = res[:n]
        ok = [r for r in sub if r[2] is not None and abs(r[2]) <= tol]
        out["hit%d" % n] = "%d/%d" % (len(ok), len(sub))
        # the first n lines of the cell with a found peak near them
        first = truth[:n]
        got = sum(1 for t in first if any(abs(x - zero - t) <= tol for x in found))
        out["rec%d" % n] = "%d/%d" % (got, len(first))
        if n == 40:
            out["false"] = len(sub) - len(ok)
            out["err"] = sum(abs(r[2]) for r in ok) / len(ok) if ok else float("nan")
            if ka2_ratio:
                ka2 = [2 * math.asin(min(1, ka2_ratio * math.sin(t * RAD / 2))) / RAD for t in truth]
                out["ka2"] = sum(1 for r in sub if not (r[2] is not None and abs(r[2]) <= tol) and
                                 any(abs(r[0] - zero - k) <= tol for k in ka2))
    return out


def poisson(lam, rng):
    if lam > 50:
        return max(0, round(rng.gauss(lam, math.sqrt(lam))))
    l, k, p = math.exp(-lam), 0, 1.0
    while True:
        p *= rng.random()
        if p <= l:
            return k
        k += 1


def anode_for(wl):
    return min(ANODES, key=lambda a: abs(ANODES[a][0] - wl))


def simulate(case, rng, path):
    """A laboratory profile of the case's lines with the K-alpha1/K-alpha2 doublet of the anode nearest the
    case's wavelength; returns the lines' two-theta at K-alpha1."""
    wl = case["wavelength"]
    CU1, CU2 = ANODES[anode_for(wl)]
    lines = []
    for t, i in zip(case["lines_2theta_true"], case["intensities"]):
        d = wl / (2 * math.sin(t * RAD / 2))
        if CU2 / (2 * d) < 1:
            lines.append((2 * math.asin(CU1 / (2 * d)) / RAD, 2 * math.asin(CU2 / (2 * d)) / RAD, i))
    top = max(i for _, _, i in lines)
    lo, hi = max(3.0, lines[0][0] - 3), min(150.0, lines[-1][1] + 3)
    step, eta = 0.02, 0.5
    n = int((hi - lo) / step) + 1
    with open(path, "w") as f:
        for k in range(n):
            x = lo + k * step
            bg = 400 * (1 - 0.003 * x) + 300 * math.exp(-x / 8)
            y = bg
            for t1, t2, i in lines:
                fw = 0.085 + 0.03 * math.tan(t1 * RAD / 2)
                for t, share in ((t1, 1.0), (t2, 0.5)):
                    u = (x - t) / fw
                    if abs(u) < 40:
                        y += 20000 * i / top * share * (eta / (1 + 4 * u * u) + (1 - eta) * math.exp(-4 * math.log(2) * u * u))
            f.write("%.3f %d\n" % (x, poisson(y, rng)))
    return [t1 for t1, _, _ in lines]


def fmt(s):
    return ("| " + " | ".join(str(x) for x in s) + " |")


def main(argv):
    args = [a for i, a in enumerate(argv) if not a.startswith("--") and not (i and argv[i - 1].startswith("--"))]
    if len(args) != 2:
        print(__doc__)
        return 2
    build, shared = os.path.abspath(args[0]), args[1]
    threshold = float(argv[argv.index("--threshold") + 1]) if "--threshold" in argv else None
    only = argv[argv.index("--only") + 1] if "--only" in argv else None
    max_peaks = int(argv[argv.index("--max-peaks") + 1]) if "--max-peaks" in argv else None
    head = ["profile", "peaks", "true among first 20", "true among first 40", "first 20 lines found",
            "first 40 lines found", "false peaks (of 40)", "K-alpha2 kept", "mean error (deg)", "zero (deg)",
            "qir cell"]
    print(fmt(head))
    print(fmt(["---"] * len(head)))
    totals = {}
    for name, opts, cell, sg, lab in PROFILES:
        if only and only != name:
            continue
        path = os.path.join(shared, "profiles", name)
        res, deck, err = run_tool(build, path, opts, threshold, max_peaks)
        if res is None:
            print(fmt([name, err] + [""] * (len(head) - 2)))
            continue
        truth = true_lines(cell, sg, res["wavelength"], max(p[0] for p in res["peaks"]) + 1)
        tol = 0.03 if lab else 0.01
        s = score(res["peaks"], truth, tol, CU2 / CU1 if lab else None)
        v = verdict(qir_cells(build, open(deck).read()), cell, "P")
        print(fmt([name, len(res["peaks"]), s["hit20"], s["hit40"], s["rec20"], s["rec40"], s["false"],
                   s.get("ka2", "-"), "%.4f" % s["err"], "%.3f" % s["zero"], v]))
        os.unlink(deck)
    rng = random.Random(1)
    cases = sorted(f for f in os.listdir(os.path.join(shared, "bench", "cases")) if f.endswith(".json"))
    for fn in cases:
        case = json.load(open(os.path.join(shared, "bench", "cases", fn)))
        if only and only != case["name"]:
            continue
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, case["name"] + ".xy")
            truth = sorted(simulate(case, rng, path))
            anode = anode_for(case["wavelength"])
            res, deck, err = run_tool(build, path, ["--anode", anode], threshold, max_peaks)
        if res is None:
            print(fmt(["sim " + case["name"], err] + [""] * (len(head) - 2)))
            totals.setdefault("refused", 0)
            totals["refused"] += 1
            continue
        s = score(res["peaks"], truth, 0.03, ANODES[anode][1] / ANODES[anode][0])
        v = verdict(qir_cells(build, open(deck).read()), case["true_cell"], case["bravais"][1])
        os.unlink(deck)
        base = verdict(qir_cells(build, open(os.path.join(shared, "bench", "cases", case["name"] + ".dat")).read()),
                       case["true_cell"], case["bravais"][1])
        totals.setdefault("imported", {}).setdefault(v, 0)
        totals["imported"][v] += 1
        totals.setdefault("case deck", {}).setdefault(base, 0)
        totals["case deck"][base] += 1
        v = "%s (case deck: %s)" % (v, base)
        print(fmt(["sim " + case["name"], len(res["peaks"]), s["hit20"], s["hit40"], s["rec20"], s["rec40"],
                   s["false"], s.get("ka2", "-"), "%.4f" % s["err"], "%.3f" % s["zero"], v]))
    if totals:
        print("\nSimulated profiles: %d refused by the import." % totals.get("refused", 0))
        for k, what in (("imported", "the imported decks"), ("case deck", "the cases' own decks")):
            print("qir on %s: %s." % (what, ", ".join("%s %d" % kv for kv in sorted(totals.get(k, {}).items()))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
