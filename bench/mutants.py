#!/usr/bin/python3
"""Mutation runner: does the test suite notice when a threshold of the search changes?

  bench/mutants.py [--group robust|classic|all] [--only ID,ID...] [--tests REGEX] [--label LABEL]
                   [--exclude REGEX] [--jobs N] [--timeout SECONDS] [--scratch DIR] [--list]

Each mutant below replaces one exact text of one source file (a comparison constant, a weight, a
window) by another. The runner copies the tree it lives in (the files git tracks plus the untracked
ones it does not ignore, so uncommitted tests count) into a scratch folder, builds it there once, runs
the chosen tests unchanged (the baseline), then for each mutant: writes the mutated file, builds
incrementally in the same build folder, runs the same tests and writes the original back. The real tree
is never touched. A mutant is KILLED when a test that passed on the baseline fails (or times out),
SURVIVED when none does, NO-BUILD when the mutated tree does not compile, STALE when its text is no
longer found exactly once (the source changed: mend the list).

  --group      robust (the robust rating, merge and verdict), classic (the zone and lattice stages),
               or all (default)
  --only       mutant ids, comma-separated (see --list)
  --tests      ctest -R: run only tests matching REGEX (default: all tests)
  --label      ctest -L: run only tests with this label (unit, e2e, browser)
  --exclude    ctest -E: leave out tests matching REGEX
  --jobs       parallel build and test jobs (default 6)
  --timeout    seconds per test before ctest stops it, counted as a kill (default 300)
  --scratch    reuse this folder for the copy and its build (default: a temporary one, removed at the
               end); a second run in the same folder builds only what changed
  --list       print the mutants and stop

The classic mutants are meant to be killed by a test that compares whole classic reports; after such
a test is merged, run on the merged tree:

  bench/mutants.py --group classic --scratch /tmp/qir-mutants

and the robust ones, after a change to qir/robust or its tests:

  bench/mutants.py --group robust --label unit

Exit status: 0 when every valid mutant was killed, 1 when one survived, 2 on a fault of the runner or
a failing baseline.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

# (id, group, file, exact text, replacement, why it matters)
MUTANTS = [
    # --- the robust rating (qir/robust/rating.cpp)
    ("rate.parsimony-1.4", "robust", "qir/robust/rating.cpp",
     "constexpr double kParsimony = 1.5;", "constexpr double kParsimony = 1.4;",
     "weight per free constant less in the ranking key"),
    ("rate.credible-9", "robust", "qir/robust/rating.cpp",
     "constexpr double kCredible = 10.0;", "constexpr double kCredible = 9.0;",
     "M20 from which the symmetry weight applies"),
    ("rate.credible-11", "robust", "qir/robust/rating.cpp",
     "constexpr double kCredible = 10.0;", "constexpr double kCredible = 11.0;",
     "M20 from which the symmetry weight applies"),
    ("rate.sameline-2e-5", "robust", "qir/robust/rating.cpp",
     "constexpr double kSameLine = 2e-4;", "constexpr double kSameLine = 2e-5;",
     "lines split by rounding would count twice in N20"),
    ("rate.sameline-2e-3", "robust", "qir/robust/rating.cpp",
     "constexpr double kSameLine = 2e-4;", "constexpr double kSameLine = 2e-3;",
     "distinct lines would count once in N20"),
    ("rate.floor-1e-4", "robust", "qir/robust/rating.cpp",
     "std::max(sum / indexed, 1e-3)", "std::max(sum / indexed, 1e-4)",
     "floor of the mean error of the figure"),
    ("rate.key-m20", "robust", "qir/robust/rating.cpp",
     "r.key = r.m_all / (1.0 +", "r.key = r.m20 / (1.0 +",
     "the key is the figure on all lines"),
    ("rate.key-unindexed", "robust", "qir/robust/rating.cpp",
     "r.m_all / (1.0 + static_cast<double>(r.unindexed.size()))",
     "r.m_all / (1.0 + 0.5 * static_cast<double>(r.unindexed.size()))",
     "each unindexed line divides the key by one more"),
    ("rate.free-tetragonal-3", "robust", "qir/robust/rating.cpp",
     "r.system == \"rhombohedral\") ? 2", "r.system == \"rhombohedral\") ? 3",
     "free constants of the uniaxial systems"),
    ("rate.free-monoclinic-5", "robust", "qir/robust/rating.cpp",
     "r.system == \"monoclinic\" ? 4", "r.system == \"monoclinic\" ? 5",
     "free constants of a monoclinic lattice"),
    ("rate.free-orthorhombic-4", "robust", "qir/robust/rating.cpp",
     "r.system == \"orthorhombic\" ? 3", "r.system == \"orthorhombic\" ? 4",
     "free constants of an orthorhombic lattice"),
    ("rate.refine-8", "robust", "qir/robust/rating.cpp",
     "if (m < 9 || cycle == 3) break;", "if (m < 8 || cycle == 3) break;",
     "at least 9 lines indexed to refine"),
    ("rate.refine-10", "robust", "qir/robust/rating.cpp",
     "if (m < 9 || cycle == 3) break;", "if (m < 10 || cycle == 3) break;",
     "at least 9 lines indexed to refine"),
    ("rate.lines-9", "robust", "qir/robust/rating.cpp",
     "if (n < 8) return false;", "if (n < 9) return false;",
     "a problem of 8 lines is still rated"),
    ("rate.window-wide", "robust", "qir/robust/rating.cpp",
     "cycle < 2 ? 2 * o.tolg : o.tolg", "cycle < 4 ? 2 * o.tolg : o.tolg",
     "the last cycles index within the tolerance, not twice it"),
    ("rate.window-narrow", "robust", "qir/robust/rating.cpp",
     "cycle < 2 ? 2 * o.tolg : o.tolg", "cycle < 0 ? 2 * o.tolg : o.tolg",
     "the first cycles index within twice the tolerance"),
    ("rate.zero-scan-0.01", "robust", "qir/robust/rating.cpp",
     "const double z = s == 11 ? start : 0.02 * s;", "const double z = s == 11 ? start : 0.01 * s;",
     "the zero scan reaches +/-0.2 degrees"),
    ("rate.zero-own-tie", "robust", "qir/robust/rating.cpp",
     "if (m > most || (m == most && s == 11)) {", "if (m > most) {",
     "the candidate's own zero wins a tie"),
    ("rate.zero-own-none", "robust", "qir/robust/rating.cpp",
     "for (int s = -10; s <= 11; ++s) {", "for (int s = -10; s <= 10; ++s) {",
     "the candidate's own zero is tried"),
    ("cell.volume-2pc", "robust", "qir/robust/rating.cpp",
     "if (!near(x.volume, y.volume, 0.01)) return false;", "if (!near(x.volume, y.volume, 0.02)) return false;",
     "the same lattice: volumes within 1 %"),
    ("cell.volume-0.5pc", "robust", "qir/robust/rating.cpp",
     "if (!near(x.volume, y.volume, 0.01)) return false;", "if (!near(x.volume, y.volume, 0.005)) return false;",
     "the same lattice: volumes within 1 %"),
    ("cell.edges-1pc", "robust", "qir/robust/rating.cpp",
     "if (!near(lx[i], ly[i], 0.005)) return false;", "if (!near(lx[i], ly[i], 0.01)) return false;",
     "the same lattice: sorted edges within 0.5 %"),
    ("cell.edges-0.25pc", "robust", "qir/robust/rating.cpp",
     "if (!near(lx[i], ly[i], 0.005)) return false;", "if (!near(lx[i], ly[i], 0.0025)) return false;",
     "the same lattice: sorted edges within 0.5 %"),
    ("super.index-3", "robust", "qir/robust/rating.cpp",
     "for (int n = 2; n <= 4; ++n)", "for (int n = 2; n <= 3; ++n)",
     "supercells of up to 4 times the volume"),
    ("super.no-equal", "robust", "qir/robust/rating.cpp",
     "if (free >= r.free) continue;", "if (free > r.free) continue;",
     "only a more symmetric supercell is proposed"),
    # --- the merge, the weak test, the confidence (qir/robust/merge.cpp)
    ("merge.multiple-3pc", "robust", "qir/robust/merge.cpp",
     "if (std::fabs(r - k) <= 0.02 * k) return k;", "if (std::fabs(r - k) <= 0.03 * k) return k;",
     "volume ratio k within 2 % of k"),
    ("merge.multiple-1pc", "robust", "qir/robust/merge.cpp",
     "if (std::fabs(r - k) <= 0.02 * k) return k;", "if (std::fabs(r - k) <= 0.01 * k) return k;",
     "volume ratio k within 2 % of k"),
    ("merge.multiple-upto-3", "robust", "qir/robust/merge.cpp",
     "for (int k = 2; k <= 4; ++k)", "for (int k = 2; k <= 3; ++k)",
     "volume ratios 2, 3 and 4"),
    ("merge.pattern-plus-3", "robust", "qir/robust/merge.cpp",
     "4 * big.n_all <= 5 * small.n_all + 4", "4 * big.n_all <= 5 * small.n_all + 3",
     "the larger cell may call for a quarter more lines"),
    ("merge.pattern-plus-5", "robust", "qir/robust/merge.cpp",
     "4 * big.n_all <= 5 * small.n_all + 4", "4 * big.n_all <= 5 * small.n_all + 5",
     "the larger cell may call for a quarter more lines"),
    ("merge.pattern-third", "robust", "qir/robust/merge.cpp",
     "4 * big.n_all <= 5 * small.n_all + 4", "3 * big.n_all <= 4 * small.n_all + 4",
     "a quarter more lines, not a third"),
    ("merge.pattern-indexed", "robust", "qir/robust/merge.cpp",
     "big.indexed_all == small.indexed_all", "big.indexed_all >= small.indexed_all",
     "the same pattern indexes the same lines"),
    ("merge.tie-big", "robust", "qir/robust/merge.cpp",
     "const bool big_first = big.free < small.free;", "const bool big_first = big.free <= small.free;",
     "on equal symmetry the smaller cell goes first"),
    ("merge.swap", "robust", "qir/robust/merge.cpp",
     "std::rotate(out.begin() + static_cast<long>(i), out.begin() + static_cast<long>(j),\n"
     "                  out.begin() + static_cast<long>(j) + 1);",
     "std::swap(out[i], out[j]);",
     "the lattice moved up keeps the others in their order"),
    ("merge.order", "robust", "qir/robust/merge.cpp",
     "return a.key > b.key; });", "return a.key < b.key; });",
     "best key first"),
    ("weak.unindexed-2", "robust", "qir/robust/merge.cpp",
     "return b.first20 - b.indexed20 > 1 || b.m20 < 20.0;", "return b.first20 - b.indexed20 > 2 || b.m20 < 20.0;",
     "weak with two of the first 20 lines unindexed"),
    ("weak.m20-19", "robust", "qir/robust/merge.cpp",
     "return b.first20 - b.indexed20 > 1 || b.m20 < 20.0;", "return b.first20 - b.indexed20 > 1 || b.m20 < 19.0;",
     "weak below M20 20"),
    ("weak.m20-21", "robust", "qir/robust/merge.cpp",
     "return b.first20 - b.indexed20 > 1 || b.m20 < 20.0;", "return b.first20 - b.indexed20 > 1 || b.m20 < 21.0;",
     "weak below M20 20"),
    ("conf.runner-0.6", "robust", "qir/robust/merge.cpp",
     "m[1].key < 0.5 * b.key", "m[1].key < 0.6 * b.key",
     "high only when the runner-up has less than half the key"),
    ("conf.runner-0.4", "robust", "qir/robust/merge.cpp",
     "m[1].key < 0.5 * b.key", "m[1].key < 0.4 * b.key",
     "high only when the runner-up has less than half the key"),
    ("conf.runner-le", "robust", "qir/robust/merge.cpp",
     "m[1].key < 0.5 * b.key", "m[1].key <= 0.5 * b.key",
     "exactly half the key is not clear"),
    ("conf.high-unindexed-2", "robust", "qir/robust/merge.cpp",
     "if (b.first20 - b.indexed20 <= 1 && b.m20 >= 20 && clear)", "if (b.first20 - b.indexed20 <= 2 && b.m20 >= 20 && clear)",
     "high with at most one of the first 20 unindexed"),
    ("conf.high-m20-19", "robust", "qir/robust/merge.cpp",
     "b.m20 >= 20 && clear", "b.m20 >= 19 && clear",
     "high from M20 20"),
    ("conf.medium-unindexed-3", "robust", "qir/robust/merge.cpp",
     "if (b.first20 - b.indexed20 <= 2 && b.m20 >= 10)", "if (b.first20 - b.indexed20 <= 3 && b.m20 >= 10)",
     "medium with at most two unindexed"),
    ("conf.medium-m20-9", "robust", "qir/robust/merge.cpp",
     "if (b.first20 - b.indexed20 <= 2 && b.m20 >= 10)", "if (b.first20 - b.indexed20 <= 2 && b.m20 >= 9)",
     "medium from M20 10"),
    ("verdict.reason", "robust", "qir/robust/merge.cpp",
     "(c.indexed_all < b.indexed_all ?", "(c.indexed_all <= b.indexed_all ?",
     "the runner-up's reason: fewer lines only when it indexes fewer"),
    # --- the classic stages: their print-out is pinned by reports compared whole
    ("evalu8.reform-5x", "classic", "qir/zones/evalu8.cpp",
     "float T = 10.0f * QF(4);", "float T = 5.0f * QF(4);",
     "a reformulated zone must beat the unchanged one ten times over"),
    ("evalu8.qmaxz", "classic", "qir/zones/evalu8.cpp",
     "float QMAXZ = 16.5f * (A + B + F);", "float QMAXZ = 12.5f * (A + B + F);",
     "zone points up to about (4, 4)"),
    ("evalu8.skew", "classic", "qir/zones/evalu8.cpp",
     "if (F >= 0.01f && CENTER >= 0.5f) {", "if (F >= 0.1f && CENTER >= 0.5f) {",
     "a centred zone with a cross term is made primitive"),
    ("norm3.settle", "classic", "qir/lattices/norm3.cpp",
     "return s > 0.1f;", "return s > 1.0f;",
     "reduction passes repeat until the constants move less than 0.1"),
    ("norm3.centred", "classic", "qir/lattices/norm3.cpp",
     "if (std::fabs(S - t.D - t.E) <= EQLIM) {", "if (std::fabs(S - t.D - t.E) <= 0.5f * EQLIM) {",
     "the relation that reveals a centred cell, within EQLIM"),
    ("norm3.negative", "classic", "qir/lattices/norm3.cpp",
     "          if (q < -0.1f) {", "          if (q < -10.0f) {",
     "a lattice with a negative Q is rejected"),
    ("threed.threshold", "classic", "qir/lattices/threed.cpp",
     "int NTHR = L.NLIN / 10 + 4;", "int NTHR = L.NLIN / 10 + 3;",
     "histogram windows must hold more than NLIN/10 + 4 counts"),
    ("threed.keep-5", "classic", "qir/lattices/threed.cpp",
     "const int limit = ISOM[1] - 5;", "const int limit = ISOM[1] - 3;",
     "candidate D values within 5 counts of the best are kept"),
    ("threed.limh", "classic", "qir/lattices/threed.cpp",
     "const int LIMH = bin_limit((DW - E * F) * F3 / (2.05f * A), true);",
     "const int LIMH = bin_limit((DW - E * F) * F3 / (2.0f * A), true);",
     "the D range of a rectangular combination"),
    ("threed.rectangular", "classic", "qir/lattices/threed.cpp",
     "if (std::fabs(E) + std::fabs(F) <= 1.0f) {", "if (std::fabs(E) + std::fabs(F) <= 0.5f) {",
     "a combination counts as rectangular below 1"),
    ("refine.weight-cap", "classic", "qir/refine/refine.cpp",
     "if (delta > 9.0f) delta = 9.0f;", "if (delta > 4.0f) delta = 4.0f;",
     "candidate weights exp(-delta^2) capped at delta 9"),
    ("refine.s-start", "classic", "qir/refine/refine.cpp",
     "  S = 0.001f;", "  S = 0.01f;",
     "the sum of deviations of the figure starts at 0.001"),
    ("refine.centring", "classic", "qir/refine/refine.cpp",
     "if (total >= n) newType = t;", "if (total > n) newType = t;",
     "a centring that lets every indexed line through is taken"),
    ("refine.lowq", "classic", "qir/refine/refine.cpp",
     "        if (Q < 1.0f) {", "        if (Q < 10.0f) {",
     "reflections below Q 1 are left out"),
    ("refine.cross-terms", "classic", "qir/refine/refine.cpp",
     "if (std::fabs(CEL(c)) > P.EQLIM)", "if (std::fabs(CEL(c)) > 2.0f * P.EQLIM)",
     "a cross term above EQLIM is refined"),
]


def run(cmd, cwd=None, timeout=None):
    return subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=timeout)


def sync_tree(root, src):
    """Copies the files git knows (tracked, or untracked and not ignored) into src; unchanged files keep
    their times, so that a reused build folder rebuilds only what changed."""
    out = subprocess.run(["git", "-C", root, "ls-files", "-co", "--exclude-standard", "-z"], stdout=subprocess.PIPE,
                         check=True).stdout.decode()
    for rel in filter(None, out.split("\0")):
        a = os.path.join(root, rel)
        if not os.path.isfile(a):
            continue
        b = os.path.join(src, rel)
        if os.path.isfile(b):
            with open(a, "rb") as fa, open(b, "rb") as fb:
                if fa.read() == fb.read():
                    continue
        os.makedirs(os.path.dirname(b), exist_ok=True)
        shutil.copy2(a, b)


def ctest(build, args, jobs, timeout):
    """Runs ctest; returns (names of tests that failed or timed out, whether it ran at all)."""
    junit = os.path.join(build, "mutants-junit.xml")
    if os.path.exists(junit):
        os.remove(junit)
    r = run(["ctest", "--test-dir", build, "-j", str(jobs), "--timeout", str(timeout), "--output-junit", junit] + args)
    if not os.path.exists(junit):
        return None, r.stdout
    failed = []
    for case in ET.parse(junit).getroot().iter("testcase"):
        if case.get("status") not in ("run", "pass", "passed", "notrun", "disabled"):
            failed.append(case.get("name"))
        elif case.find("failure") is not None or case.find("error") is not None:
            failed.append(case.get("name"))
    return failed, r.stdout


def main(argv):
    ap = argparse.ArgumentParser(prog="bench/mutants.py", description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--group", choices=["robust", "classic", "all"], default="all")
    ap.add_argument("--only", default="")
    ap.add_argument("--tests", default="")
    ap.add_argument("--label", default="")
    ap.add_argument("--exclude", default="")
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--timeout", type=int, default=300)
    ap.add_argument("--scratch", default="")
    ap.add_argument("--list", action="store_true")
    a = ap.parse_args(argv[1:])

    chosen = [m for m in MUTANTS if a.group in ("all", m[1])]
    if a.only:
        ids = a.only.split(",")
        unknown = [i for i in ids if i not in {m[0] for m in MUTANTS}]
        if unknown:
            print(f"mutants.py: no mutant {', '.join(unknown)}; --list shows them", file=sys.stderr)
            return 2
        chosen = [m for m in MUTANTS if m[0] in ids]
    if a.list:
        for m in chosen:
            print(f"{m[0]:26} {m[1]:8} {m[2]:26} {m[5]}")
        return 0

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    scratch = a.scratch or tempfile.mkdtemp(prefix="qir-mutants-")
    src, build = os.path.join(scratch, "src"), os.path.join(scratch, "build")
    selection = []
    if a.tests:
        selection += ["-R", a.tests]
    if a.label:
        selection += ["-L", a.label]
    if a.exclude:
        selection += ["-E", a.exclude]
    try:
        os.makedirs(src, exist_ok=True)
        sync_tree(root, src)
        texts = {}
        for m in chosen:
            if m[2] not in texts:
                with open(os.path.join(src, m[2])) as f:
                    texts[m[2]] = f.read()
        if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
            r = run(["cmake", "-S", src, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DQIR_BENCH=OFF"])
            if r.returncode:
                print(r.stdout[-3000:])
                return 2
        t0 = time.time()
        r = run(["cmake", "--build", build, "-j", str(a.jobs)])
        if r.returncode:
            print("mutants.py: the unchanged tree does not build:\n" + r.stdout[-3000:], file=sys.stderr)
            return 2
        base_failed, out = ctest(build, selection, a.jobs, a.timeout)
        if base_failed is None:
            print("mutants.py: ctest did not run:\n" + out[-3000:], file=sys.stderr)
            return 2
        print(f"baseline built and tested in {time.time() - t0:.0f} s; "
              f"{len(base_failed)} test(s) failing unchanged{': ' + ', '.join(base_failed) if base_failed else ''}")
        if base_failed:
            print("mutants.py: those are left out of the verdicts", file=sys.stderr)
        rows = []
        for mid, group, path, old, new, why in chosen:
            text = texts[path]
            if text.count(old) != 1:
                rows.append((mid, "STALE", f"text found {text.count(old)} times in {path}"))
                print(f"{mid:26} STALE", flush=True)
                continue
            full = os.path.join(src, path)
            t1 = time.time()
            try:
                with open(full, "w") as f:
                    f.write(text.replace(old, new))
                r = run(["cmake", "--build", build, "-j", str(a.jobs)])
                if r.returncode:
                    rows.append((mid, "NO-BUILD", ""))
                else:
                    failed, out = ctest(build, selection, a.jobs, a.timeout)
                    if failed is None:
                        rows.append((mid, "NO-BUILD", "ctest did not run"))
                    else:
                        kills = [t for t in failed if t not in base_failed]
                        rows.append((mid, "KILLED" if kills else "SURVIVED",
                                     ", ".join(kills[:4]) + (f" (+{len(kills) - 4} more)" if len(kills) > 4 else "")))
            finally:
                with open(full, "w") as f:
                    f.write(text)
            print(f"{mid:26} {rows[-1][1]:9} {time.time() - t1:5.0f} s  {rows[-1][2]}", flush=True)
    finally:
        if not a.scratch:
            shutil.rmtree(scratch, ignore_errors=True)

    print()
    print(f"{'MUTANT':26} {'RESULT':9} KILLED BY")
    for mid, res, by in rows:
        print(f"{mid:26} {res:9} {by}")
    survivors = [r[0] for r in rows if r[1] == "SURVIVED"]
    counts = {k: sum(1 for r in rows if r[1] == k) for k in ("KILLED", "SURVIVED", "NO-BUILD", "STALE")}
    print("\n" + ", ".join(f"{v} {k.lower()}" for k, v in counts.items()))
    if survivors:
        print("survivors: " + " ".join(survivors))
    return 1 if survivors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
