#!/usr/bin/python3
"""A synthetic bench of indexing problems with known cells, to see whether a ranking rule holds beyond
the public problems it was tuned on.

  bench/synthetic.py make OUT_DIR [--per-type N] [--seed S] [--pseudo N] [--kinds cP,oC,...]
  bench/synthetic.py score QIR OUT_DIR [--jobs N] [--extra "ARGS"] [--score-from DIR] [--save FILE]
  bench/synthetic.py compare A.json B.json [--names A,B]

make writes, for each of the 14 Bravais types, N problems (default 4) with random plausible cells, and
a few pseudo-symmetric ones (an oC and an oP with b = a*sqrt(3) within 0.05 %, a tP with c = a within
0.3 %, an mP with beta = 90.3; --pseudo N of each, default N/3 rounded up; "pseudo" in --kinds keeps
them). Each problem is OUT_DIR/NAME.json with the keys the bench scorer reads (name, title, wavelength,
input_kind, lines, true_cell, bravais, sigma_2theta, zero_error, impurity_lines, difficulty, notes ...)
and a one-problem deck OUT_DIR/NAME.dat. Everything follows from the seed.

How a pattern is made: reflections allowed by the lattice centring (no other absences), a random 0-20 %
of them left out as absent or weak; intensity = multiplicity x Lorentz-polarisation x a log-normal
random factor x a mild Debye-Waller factor; reflections closer than 0.8 FWHM (w0 + 0.03 tan(theta),
w0 0.05-0.09 deg) merged into one line at their intensity-weighted place; lines weaker than 1-3 % of the
strongest dropped, d at most 22 A; the lowest 20-40 lines kept (12-19 in some problems: "few lines" in
the notes); Gaussian 2theta errors of sigma 0.005-0.02 deg; a zero error of +-0.02..0.1 deg in a third;
one or two impurity lines (at least 3 FWHM from every true line) in a fifth. Cu K-alpha1 mostly, some
Mo and Co. Cells: edges 3-25 A, volumes 40-3000 A^3, monoclinic beta 91-120 (mP in the setting with
beta closest to 90), triclinic angles 60-120 then Niggli-reduced, hR on hexagonal axes (obverse), oC and
mC C-centred. A generic cell whose lattice has more symmetry within 1 % / 1 deg than its type is drawn
again, so only the pseudo-symmetric problems are pseudo-symmetric.

Difficulty, as the public bench tags it: a score from the crystal system (cubic 0 ... triclinic 4),
volume above 1500 and 2500, pseudo-symmetry (2), a dominant zone, sigma >= 0.015, zero error >= 0.02,
impurity lines, fewer than 25 lines; easy up to 2, medium 3-4, hard from 5.

score runs QIR on every deck as bench/robust_score.py does (qir --out TMP --json OUT -j 1 EXTRA DECK;
EXTRA defaults to --robust), reads the stated answer (answer.lattice), and judges it with classify()
(lenient: the true lattice, whatever system and centring it is stated in) and strict() (the true
lattice in its true system and centring) of the bench scorer in --score-from (default
/work/shared/bench; it is imported from there, not copied). --save writes the rows as JSON, which
compare lines up with another run's.
"""
import concurrent.futures
import json
import math
import os
import shlex
import subprocess
import sys
import tempfile
import time

import numpy as np

RAD = math.pi / 180.0
TYPES = ["cP", "cI", "cF", "tP", "tI", "hP", "hR", "oP", "oC", "oI", "oF", "mP", "mC", "aP"]
ORDER = {"c": 48, "t": 16, "h": 24, "R": 12, "o": 8, "m": 4, "a": 2}   # lattice point-group orders
SYSTEM_RANK = {"c": 0, "t": 1, "h": 1, "o": 2, "m": 3, "a": 4}
WAVES = [(1.5406, "Cu Ka1", 0.7), (0.70930, "Mo Ka1", 0.15), (1.78897, "Co Ka1", 0.15)]

# rows: primitive vectors in fractional coordinates of the conventional cell
CENTRING = {
    "P": [[1, 0, 0], [0, 1, 0], [0, 0, 1]],
    "C": [[.5, .5, 0], [-.5, .5, 0], [0, 0, 1]],
    "I": [[-.5, .5, .5], [.5, -.5, .5], [.5, .5, -.5]],
    "F": [[0, .5, .5], [.5, 0, .5], [.5, .5, 0]],
    "R": [[2 / 3, 1 / 3, 1 / 3], [-1 / 3, 1 / 3, 1 / 3], [-1 / 3, -2 / 3, 1 / 3]],  # obverse, hex axes
}


# ---------------------------------------------------------------- geometry
def metric(cell):
    a, b, c, al, be, ga = cell
    ca, cb, cg = (math.cos(x * RAD) for x in (al, be, ga))
    return np.array([[a * a, a * b * cg, a * c * cb],
                     [a * b * cg, b * b, b * c * ca],
                     [a * c * cb, b * c * ca, c * c]])


def cell_of(G):
    a, b, c = np.sqrt(np.diag(G))
    return [float(a), float(b), float(c),
            math.degrees(math.acos(max(-1.0, min(1.0, G[1, 2] / (b * c))))),
            math.degrees(math.acos(max(-1.0, min(1.0, G[0, 2] / (a * c))))),
            math.degrees(math.acos(max(-1.0, min(1.0, G[0, 1] / (a * b)))))]


def volume(cell):
    G = metric(cell)
    d = np.linalg.det(G)
    return math.sqrt(d) if d > 0 else 0.0


def niggli(G, eps_rel=1e-9):
    """Niggli-reduced metric of the lattice of G (the Krivy-Gruber steps on the six scalars)."""
    A, B, C = G[0, 0], G[1, 1], G[2, 2]
    xi, eta, zeta = 2 * G[1, 2], 2 * G[0, 2], 2 * G[0, 1]
    e = eps_rel * (A + B + C) / 3
    for _ in range(1000):
        if A > B + e or (abs(A - B) <= e and abs(xi) > abs(eta) + e):                    # N1
            A, B, xi, eta = B, A, eta, xi
        if B > C + e or (abs(B - C) <= e and abs(eta) > abs(zeta) + e):                  # N2
            B, C, eta, zeta = C, B, zeta, eta
            continue
        if all(abs(v) > e for v in (xi, eta, zeta)) and xi * eta * zeta > 0:              # N3
            xi, eta, zeta = abs(xi), abs(eta), abs(zeta)
        else:                                                                            # N4
            xi, eta, zeta = -abs(xi), -abs(eta), -abs(zeta)
        if abs(xi) > B + e or (abs(xi - B) <= e and 2 * eta < zeta - e) or (abs(xi + B) <= e and zeta < -e):  # N5
            s = 1 if xi > 0 else -1
            C, eta, xi = B + C - xi * s, eta - zeta * s, xi - 2 * B * s
            continue
        if abs(eta) > A + e or (abs(eta - A) <= e and 2 * xi < zeta - e) or (abs(eta + A) <= e and zeta < -e):  # N6
            s = 1 if eta > 0 else -1
            C, xi, eta = A + C - eta * s, xi - zeta * s, eta - 2 * A * s
            continue
        if abs(zeta) > A + e or (abs(zeta - A) <= e and 2 * xi < eta - e) or (abs(zeta + A) <= e and eta < -e):  # N7
            s = 1 if zeta > 0 else -1
            B, xi, zeta = A + B - zeta * s, xi - eta * s, zeta - 2 * A * s
            continue
        if xi + eta + zeta + A + B < -e or (abs(xi + eta + zeta + A + B) <= e and 2 * (A + eta) + zeta > e):  # N8
            C, xi, eta = A + B + C + xi + eta + zeta, 2 * B + xi + zeta, 2 * A + eta + zeta
            continue
        break
    return np.array([[A, zeta / 2, eta / 2], [zeta / 2, B, xi / 2], [eta / 2, xi / 2, C]])


_OPS = None


def _ops():
    """Integer matrices with entries -1, 0, 1 and determinant +-1: the candidate lattice operations
    of a reduced basis."""
    global _OPS
    if _OPS is None:
        g = np.array(np.meshgrid(*[[-1, 0, 1]] * 9, indexing="ij")).reshape(9, -1).T.reshape(-1, 3, 3)
        d = np.round(np.linalg.det(g)).astype(int)
        _OPS = g[np.abs(d) == 1].astype(float)
    return _OPS


def symmetry_order(G, tol):
    """How many operations map the lattice of G onto itself within tol (relative, on the reduced metric)."""
    R = niggli(G)
    M = _ops()
    T = np.einsum("kij,jl,kml->kim", M, R, M)
    s = np.sqrt(np.outer(np.diag(R), np.diag(R)))
    return int(np.sum(np.max(np.abs(T - R) / s, axis=(1, 2)) <= tol))


def primitive_metric(cell, letter):
    T = np.array(CENTRING[letter], float)
    return T @ metric(cell) @ T.T


def expected_order(brav):
    return ORDER["R"] if brav == "hR" else ORDER[brav[0]]


# ---------------------------------------------------------------- cells
def log_uniform(rng, lo, hi):
    return float(math.exp(rng.uniform(math.log(lo), math.log(hi))))


def edge(rng):
    return log_uniform(rng, 3.0, 25.0)


def distinct(*x, rel=0.03):
    x = sorted(x)
    return all(x[i + 1] > x[i] * (1 + rel) for i in range(len(x) - 1))


def raw_cell(rng, brav):
    """A conventional cell of the type, before the plausibility checks (None: draw again)."""
    s = brav[0]
    if s == "c":
        a = edge(rng)
        return [a, a, a, 90.0, 90.0, 90.0]
    if s == "t":
        a, c = edge(rng), edge(rng)
        return [a, a, c, 90.0, 90.0, 90.0]
    if s == "h":
        a, c = log_uniform(rng, 3.0, 16.0), edge(rng)
        return [a, a, c, 90.0, 90.0, 120.0]
    if s == "o":
        a, b, c = edge(rng), edge(rng), edge(rng)
        if not distinct(a, b, c):
            return None
        return [a, b, c, 90.0, 90.0, 90.0]
    if s == "m":
        a, b, c = edge(rng), edge(rng), edge(rng)
        beta = float(rng.uniform(91.0, 120.0))
        if brav == "mP":
            # the setting with beta closest to 90: Gauss-reduce the a-c net, then beta obtuse
            g = np.array([[a * a, a * c * math.cos(beta * RAD)], [a * c * math.cos(beta * RAD), c * c]])
            u, v = np.array([1.0, 0.0]), np.array([0.0, 1.0])
            for _ in range(100):
                if u @ g @ u > v @ g @ v:
                    u, v = v, u
                m = round((u @ g @ v) / (u @ g @ u))
                if m == 0:
                    break
                v = v - m * u
            a2, c2 = math.sqrt(u @ g @ u), math.sqrt(v @ g @ v)
            cb = (u @ g @ v) / (a2 * c2)
            beta = math.degrees(math.acos(-abs(cb)))
            a, c = (a2, c2) if rng.random() < 0.5 else (c2, a2)
            if not 91.0 <= beta <= 120.0 or not 3.0 <= min(a, c) or max(a, c) > 25.0:
                return None
        return [a, b, c, 90.0, beta, 90.0]
    # triclinic: random angles 60-120, a valid lattice, then its Niggli cell
    a, b, c = edge(rng), edge(rng), edge(rng)
    al, be, ga = (float(rng.uniform(60.0, 120.0)) for _ in range(3))
    G = metric([a, b, c, al, be, ga])
    if np.any(np.linalg.eigvalsh(G) <= 1e-6 * max(a, b, c) ** 2):
        return None
    cell = cell_of(niggli(G))
    if cell[0] < 3.0 or cell[2] > 25.0:
        return None
    return cell


def pseudo_cell(rng, kind):
    """(bravais, cell, note) of a pseudo-symmetric problem."""
    if kind in ("hexC", "hexP"):
        a, c = log_uniform(rng, 3.0, 14.0), edge(rng)
        dev = float(rng.uniform(0.0002, 0.0005)) * (1 if rng.random() < 0.5 else -1)
        b = a * math.sqrt(3) * (1 + dev)
        brav = "oC" if kind == "hexC" else "oP"
        return brav, [a, b, c, 90.0, 90.0, 90.0], "pseudo-hexagonal: b = a*sqrt(3) x (1 %+.3f %%)" % (100 * dev)
    if kind == "cubT":
        a = edge(rng)
        dev = float(rng.uniform(0.0008, 0.003)) * (1 if rng.random() < 0.5 else -1)
        return "tP", [a, a, a * (1 + dev), 90.0, 90.0, 90.0], "pseudo-cubic: c = a x (1 %+.2f %%)" % (100 * dev)
    a, b, c = edge(rng), edge(rng), edge(rng)
    if not distinct(a, b, c):
        return None
    return "mP", [a, b, c, 90.0, 90.3, 90.0], "pseudo-orthorhombic: beta = 90.3"


def plausible(cell, brav, pseudo):
    if not all(3.0 <= x <= 25.0 for x in cell[:3]):
        return False
    v = volume(cell)
    if not 40.0 <= v <= 3000.0:
        return False
    G = primitive_metric(cell, brav[1])
    want = expected_order(brav)
    if symmetry_order(G, 1e-7) != want:       # the cell is of its type (and the reduction found it)
        return False
    return pseudo or symmetry_order(G, 0.02) == want


# ---------------------------------------------------------------- pattern
def allowed(h, k, l, letter):
    if letter == "C":
        return (h + k) % 2 == 0
    if letter == "I":
        return (h + k + l) % 2 == 0
    if letter == "F":
        return (h % 2 == k % 2) and (k % 2 == l % 2)
    if letter == "R":
        return (-h + k + l) % 3 == 0
    return True


def reflections(cell, letter, wavelength, tt_max):
    """[(two_theta, multiplicity, [hkl...])] of the reflections allowed by the centring, one per d."""
    Gs = np.linalg.inv(metric(cell))
    dmin = wavelength / (2 * math.sin(tt_max * RAD / 2))
    n = [int(math.ceil(math.sqrt(np.diag(metric(cell))[i]) / dmin)) + 1 for i in range(3)]
    hs = np.array(np.meshgrid(*[np.arange(-m, m + 1) for m in n], indexing="ij")).reshape(3, -1).T
    q = np.einsum("ki,ij,kj->k", hs, Gs, hs)
    keep = (q > 0) & (q <= 1 / dmin ** 2)
    hs, q = hs[keep], q[keep]
    ok = np.array([allowed(int(h), int(k), int(l), letter) for h, k, l in hs], bool)
    hs, q = hs[ok], q[ok]
    order = np.argsort(q)
    hs, q = hs[order], q[order]
    out = []
    i = 0
    while i < len(q):
        j = i
        while j + 1 < len(q) and q[j + 1] - q[i] <= 1e-9 * q[i]:
            j += 1
        d = 1 / math.sqrt(q[i])
        s = wavelength / (2 * d)
        if s < 1:
            out.append((2 * math.degrees(math.asin(s)), j - i + 1, [tuple(int(x) for x in hs[m]) for m in range(i, j + 1)]))
        i = j + 1
    return out


def dominant_zone(lines):
    """True when at least 60 % of the first 20 lines lie in one zone [uvw], |u|,|v|,|w| <= 1."""
    first = lines[:20]
    best = 0
    for u in (-1, 0, 1):
        for v in (-1, 0, 1):
            for w in (0, 1):
                if (u, v, w) <= (0, 0, 0) and w == 0:
                    continue
                n = sum(any(h * u + k * v + l * w == 0 for h, k, l in ln["hkl"]) for ln in first)
                best = max(best, n)
    return len(first) > 0 and best >= 0.6 * len(first)


def make_problem(rng, name, brav, cell, pseudo_note):
    letter = brav[1]
    r = rng.random()
    acc = 0.0
    for wl, wname, p in WAVES:
        acc += p
        if r < acc:
            break
    w0 = float(rng.uniform(0.05, 0.09))
    w1 = 0.03
    fwhm = lambda tt: w0 + w1 * math.tan(tt * RAD / 2)  # noqa: E731
    tt_max = 150.0 if wl > 1 else 110.0
    refl = reflections(cell, letter, wl, tt_max)
    tt_min = 2 * math.degrees(math.asin(min(1.0, wl / (2 * 22.0))))
    refl = [x for x in refl if x[0] >= tt_min]
    drop_frac = float(rng.uniform(0.0, 0.2))
    biso = float(rng.uniform(0.5, 2.5))
    peaks = []
    for tt, mult, hkl in refl:
        if rng.random() < drop_frac:
            continue
        th = tt * RAD / 2
        lp = (1 + math.cos(2 * th) ** 2) / (math.sin(th) ** 2 * math.cos(th))
        s2 = (math.sin(th) / wl) ** 2
        inten = mult * lp * float(rng.lognormal(0.0, 1.0)) * math.exp(-2 * biso * s2)
        peaks.append([tt, inten, hkl])
    # merge reflections closer than 0.8 FWHM into one line at their intensity-weighted place
    lines = []
    for tt, inten, hkl in peaks:
        if lines and tt - lines[-1]["tt"] < 0.8 * fwhm(tt):
            ln = lines[-1]
            tot = ln["i"] + inten
            ln["tt"] = (ln["tt"] * ln["i"] + tt * inten) / tot
            ln["i"] = tot
            ln["hkl"] += hkl
            ln["n"] += 1
        else:
            lines.append({"tt": tt, "i": inten, "hkl": list(hkl), "n": 1})
    if not lines:
        return None
    thresh = float(rng.uniform(0.01, 0.03))
    top = max(ln["i"] for ln in lines)
    lines = [ln for ln in lines if ln["i"] >= thresh * top]
    few = rng.random() < 0.15
    want = int(rng.integers(12, 20)) if few else int(rng.integers(20, 41))
    if len(lines) < 12:
        return None
    lines = lines[:want]
    few = len(lines) < 20
    overlaps = sum(ln["n"] > 1 for ln in lines)
    # impurity lines, at least 3 FWHM from every true line, inside the range of the pattern
    impurities = []
    if rng.random() < 0.2:
        lo, hi = lines[0]["tt"], lines[min(len(lines), 20) - 1]["tt"]
        for _ in range(1 if rng.random() < 0.5 else 2):
            for _try in range(200):
                tt = float(rng.uniform(lo, hi))
                if all(abs(tt - ln["tt"]) >= 3 * fwhm(tt) for ln in lines + impurities):
                    impurities.append({"tt": tt, "i": float(rng.uniform(0.02, 0.2)) * top, "hkl": [], "n": 0,
                                       "impurity": True})
                    break
    sigma = float(rng.uniform(0.005, 0.02))
    zero = 0.0
    if rng.random() < 1 / 3:
        zero = float(rng.uniform(0.02, 0.1)) * (1 if rng.random() < 0.5 else -1)
    allines = sorted(lines + impurities, key=lambda ln: ln["tt"])
    obs = [ln["tt"] + zero + float(rng.normal(0.0, sigma)) for ln in allines]
    order = sorted(range(len(obs)), key=lambda i: obs[i])
    values = [round(obs[i], 4) for i in order]
    allines = [allines[i] for i in order]
    imp_idx = [i for i, ln in enumerate(allines) if ln.get("impurity")]
    top_i = max(ln["i"] for ln in allines)
    v = volume(cell)
    zone = dominant_zone(lines)
    score, why = SYSTEM_RANK[brav[0]], []
    why.append({"c": "cubic", "t": "tetragonal", "h": "hexagonal/trigonal", "o": "orthorhombic",
                "m": "monoclinic", "a": "triclinic"}[brav[0]])
    if v > 1500:
        score += 1
        why.append("volume above 1500")
    if v > 2500:
        score += 1
    if pseudo_note:
        score += 2
        why.append(pseudo_note)
    if zone:
        score += 1
        why.append("a dominant zone")
    if sigma >= 0.015:
        score += 1
        why.append("sigma %.3f" % sigma)
    if abs(zero) >= 0.02:
        score += 1
        why.append("zero error %+.3f" % zero)
    if imp_idx:
        score += 1
        why.append("%d impurity line(s)" % len(imp_idx))
    if len(values) < 25:
        score += 1
        why.append("only %d lines" % len(values))
    difficulty = "easy" if score <= 2 else "medium" if score <= 4 else "hard"
    title = ("SYNTH %s: synthetic pattern, %s" % (name, wname))[:80]
    notes = ("difficulty: %s (%s). synthetic: centring absences only, %.0f %% of reflections left out, "
             "intensities multiplicity x LP x log-normal x exp(-2 B s^2), B %.2f. instrument: FWHM %.3f + %.3f tan(theta) "
             "deg, peaks closer than 0.8 FWHM merged; threshold %.1f%% of strongest. %d of the lines are unresolved "
             "overlaps.%s" % (difficulty, ", ".join(why), 100 * drop_frac, biso, w0, w1, 100 * thresh, overlaps,
                              " few lines." if few else ""))
    return {
        "name": name, "title": title, "substance": "synthetic %s" % brav, "source": "bench/synthetic.py",
        "wavelength": wl, "input_kind": "2theta", "lines": values,
        "lines_2theta_true": [round(ln["tt"], 5) for ln in allines],
        "intensities": [round(100 * ln["i"] / top_i, 2) for ln in allines],
        "true_cell": [round(x, 5) for x in cell], "space_group": "", "bravais": brav,
        "sigma_2theta": round(sigma, 4), "zero_error": round(zero, 4), "impurity_lines": imp_idx,
        "difficulty": difficulty, "notes": notes, "pseudo_symmetric": bool(pseudo_note), "few_lines": few,
    }


def deck_text(p):
    out = [p["title"][:80]]
    out.append("9" if abs(p["wavelength"] - 1.5406) < 1e-9 else "9" + " " * 19 + "%10.5f" % p["wavelength"])
    out.append("       0.0")
    v = p["lines"]
    for i in range(0, len(v), 8):
        out.append("".join("%10.4f" % x for x in v[i:i + 8]))
    out.append("")
    out.append("END")
    return "\n".join(out) + "\n"


def make(argv):
    out_dir = argv[0]
    per = int(opt(argv, "--per-type", "4"))
    seed = int(opt(argv, "--seed", "1"))
    npseudo = int(opt(argv, "--pseudo", str(-(-per // 3))))
    kinds = opt(argv, "--kinds", None)
    kinds = set(kinds.split(",")) if kinds else set(TYPES) | {"pseudo"}
    bad = kinds - set(TYPES) - {"pseudo"}
    if bad:
        sys.exit("synthetic.py: --kinds %s: not a Bravais type; use %s or pseudo." % (",".join(sorted(bad)), ",".join(TYPES)))
    os.makedirs(out_dir, exist_ok=True)
    jobs = [(b, i, None) for b in TYPES for i in range(per)]
    jobs += [("pseudo", i, k) for k in ("hexC", "hexP", "cubT", "monP") for i in range(npseudo)]
    made = 0
    for b, i, k in jobs:
        # each problem its own stream, so --kinds and --per-type leave the others as they were
        rng = np.random.default_rng([seed, TYPES.index(b) if b in TYPES else 100 + ["hexC", "hexP", "cubT", "monP"].index(k), i])
        if b not in kinds:
            continue
        for _try in range(10000):
            if k:
                got = pseudo_cell(rng, k)
                if got is None:
                    continue
                brav, cell, note = got
                name = "s%d_%s_%s_%02d" % (seed, k, brav, i + 1)
            else:
                brav, cell, note = b, raw_cell(rng, b), ""
                name = "s%d_%s_%02d" % (seed, b, i + 1)
            if cell is None or not plausible(cell, brav, bool(note)):
                continue
            p = make_problem(rng, name, brav, cell, note)
            if p is None:
                continue
            with open(os.path.join(out_dir, name + ".json"), "w") as f:
                json.dump(p, f, indent=1)
            with open(os.path.join(out_dir, name + ".dat"), "w") as f:
                f.write(deck_text(p))
            made += 1
            break
        else:
            sys.exit("synthetic.py: no plausible %s cell in 10000 draws (seed %d)." % (b if not k else k, seed))
    print("%d problems written to %s" % (made, out_dir))


# ---------------------------------------------------------------- score
def opt(argv, name, default):
    if name in argv:
        i = argv.index(name)
        if i + 1 >= len(argv):
            sys.exit("synthetic.py: %s needs a value." % name)
        return argv[i + 1]
    return default


def run_one(qir, deck, extra, timeout):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.json")
        t0 = time.time()
        try:
            subprocess.run([qir, "--out", tmp, "--json", out, "-j", "1"] + extra + [deck],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout)
        except subprocess.TimeoutExpired:
            return None, time.time() - t0, "timeout"
        dt = time.time() - t0
        try:
            p = json.load(open(out))["decks"][0]["problems"][0]
        except (OSError, ValueError, KeyError, IndexError):
            return None, dt, "no JSON"
        return (p.get("answer") or {}).get("lattice"), dt, ""


def describe(lat):
    if not lat:
        return "-"
    c = lat["cell"]
    return "%s %s %.4f %.4f %.4f %.2f %.2f %.2f" % ((lat.get("system") or "?")[:5], lat.get("centring") or "?",
                                                  *[c[k] for k in ("a", "b", "c", "alpha", "beta", "gamma")])


def score(argv):
    qir, case_dir = argv[0], argv[1]
    jobs = int(opt(argv, "--jobs", "4"))
    extra = shlex.split(opt(argv, "--extra", "--robust"))
    bench = opt(argv, "--score-from", "/work/shared/bench")
    save = opt(argv, "--save", None)
    timeout = float(opt(argv, "--timeout", "900"))
    sys.path.insert(0, bench)
    import score as scorer  # noqa: E402
    names = sorted(f[:-5] for f in os.listdir(case_dir) if f.endswith(".json"))
    cases = {n: json.load(open(os.path.join(case_dir, n + ".json"))) for n in names}
    with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as pool:
        futs = {n: pool.submit(run_one, qir, os.path.join(case_dir, n + ".dat"), extra, timeout) for n in names}
        results = {n: futs[n].result() for n in names}
    rows = []
    for n in names:
        case, (lat, dt, err) = cases[n], results[n]
        lenient = "none"
        if lat:
            lenient = scorer.classify(case["true_cell"], case["bravais"],
                                      [lat["cell"][k] for k in ("a", "b", "c", "alpha", "beta", "gamma")], "cell",
                                      lat.get("centring") or "P")
        ok, why = scorer.strict(case, lat)
        rows.append({"name": n, "bravais": case["bravais"], "difficulty": case["difficulty"],
                     "pseudo": case.get("pseudo_symmetric", False), "few": case.get("few_lines", False),
                     "lenient": lenient, "strict": bool(ok), "why": err or why, "stated": describe(lat),
                     "lattice": lat, "time": dt})
    for r in rows:
        print("%-22s %-3s %-6s lenient %-10s strict %-3s %-26s %-52s %6.2f s" % (
            r["name"], r["bravais"], r["difficulty"], r["lenient"], "yes" if r["strict"] else "no",
            r["why"][:26], r["stated"], r["time"]))
    print_totals(rows)
    if save:
        with open(save, "w") as f:
            json.dump({"qir": qir, "extra": extra, "rows": rows}, f, indent=1)


def groups(rows):
    out = []
    for b in TYPES:
        rs = [r for r in rows if r["bravais"] == b and not r["pseudo"]]
        if rs:
            out.append((b, rs))
    rs = [r for r in rows if r["pseudo"]]
    if rs:
        out.append(("pseudo", rs))
    for d in ("easy", "medium", "hard"):
        rs = [r for r in rows if r["difficulty"] == d]
        if rs:
            out.append((d, rs))
    rs = [r for r in rows if r["few"]]
    if rs:
        out.append(("few lines", rs))
    out.append(("all", rows))
    return out


def print_totals(rows):
    print("| group | problems | strict | lenient |")
    print("|---|---|---|---|")
    for g, rs in groups(rows):
        print("| %s | %d | %d | %d |" % (g, len(rs), sum(r["strict"] for r in rs), sum(r["lenient"] == "same" for r in rs)))
    t = sorted(r["time"] for r in rows)
    if t:
        print("time per problem (whole process): median %.2f s, max %.2f s" % (t[len(t) // 2], t[-1]))


def differ(x, y):
    """Whether two runs stated different answers: another verdict, system or centring, or (both wrong)
    cells more than 0.5 % or 0.5 deg apart; a refinement's last digits are no difference."""
    if (x["strict"], x["lenient"]) != (y["strict"], y["lenient"]):
        return True
    lx, ly = x.get("lattice"), y.get("lattice")
    if not lx or not ly:
        return bool(lx) != bool(ly)
    if (lx.get("system"), lx.get("centring")) != (ly.get("system"), ly.get("centring")):
        return True
    if x["strict"]:
        return False
    cx, cy = lx["cell"], ly["cell"]
    return (any(abs(cx[k] - cy[k]) > 0.005 * cx[k] for k in ("a", "b", "c"))
            or any(abs(cx[k] - cy[k]) > 0.5 for k in ("alpha", "beta", "gamma")))


def compare(argv):
    a, b = json.load(open(argv[0])), json.load(open(argv[1]))
    la, lb = (opt(argv, "--names", "A,B").split(",") + ["B"])[:2]
    ra = {r["name"]: r for r in a["rows"]}
    rb = {r["name"]: r for r in b["rows"]}
    names = [n for n in ra if n in rb]
    ga = dict(groups([ra[n] for n in names]))
    gb = dict(groups([rb[n] for n in names]))
    print("| group | problems | %s strict | %s lenient | %s strict | %s lenient |" % (la, la, lb, lb))
    print("|---|---|---|---|---|---|")
    for g, rs in groups([ra[n] for n in names]):
        x, y = ga[g], gb[g]
        print("| %s | %d | %d | %d | %d | %d |" % (g, len(rs), sum(r["strict"] for r in x), sum(r["lenient"] == "same" for r in x),
                                                 sum(r["strict"] for r in y), sum(r["lenient"] == "same" for r in y)))
    for lab, rr in ((la, ra), (lb, rb)):
        t = sorted(rr[n]["time"] for n in names)
        print("%s: time per problem median %.2f s, max %.2f s" % (lab, t[len(t) // 2], t[-1]))
    print()
    print("| problem | true | %s | %s |" % (la, lb))
    print("|---|---|---|---|")
    for n in names:
        x, y = ra[n], rb[n]
        if differ(x, y):
            def cell(r):
                return "%s (%s%s)" % (r["stated"], "strict" if r["strict"] else r["lenient"],
                                      "" if r["strict"] or not r["why"] else ": " + r["why"])
            print("| %s | %s | %s | %s |" % (n, x["bravais"], cell(x), cell(y)))


def main(argv):
    if len(argv) >= 3 and argv[1] == "make":
        make(argv[2:])
    elif len(argv) >= 4 and argv[1] == "score":
        score(argv[2:])
    elif len(argv) >= 4 and argv[1] == "compare":
        compare(argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
