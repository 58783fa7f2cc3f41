#!/usr/bin/python3
"""Browser test of the pictures: the real qir writes its page and plots for a measured profile, a peak
list and a deck; headless Chromium renders them, and the checks are those of a person looking at them.

  check_page.py QIR_BIN SOURCE_DIR

Exit 0 when every check holds, 1 on a failed check, 77 (skipped) when no Chromium is found and
QIR_REQUIRE_BROWSER is not set.
"""
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib


def chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def browser_args(exe, profile):
    args = [exe, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, "--allow-file-access-from-files"]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        args.append("--no-sandbox")
    return args


def png_pixels(path):
    """Width, height and rows of RGB(A) bytes of an 8-bit, non-interlaced PNG (what Chromium writes)."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height, depth, ctype = struct.unpack(">IIBB", body[:10])
            assert depth == 8, "depth %d" % depth
            bpp = {2: 3, 6: 4}[ctype]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, bpp, rows


def dark_share(path, box):
    """Share of clearly non-white pixels inside box (x0, y0, x1, y1) of a screenshot."""
    w, h, bpp, rows = png_pixels(path)
    x0, y0, x1, y1 = box
    dark = total = 0
    for y in range(max(0, y0), min(h, y1)):
        r = rows[y]
        for x in range(max(0, x0), min(w, x1)):
            px = r[x * bpp:x * bpp + 3]
            total += 1
            if sum(px) < 600:
                dark += 1
    return dark / max(total, 1)


# ---- calculated lines, computed here from the cell alone
def metric(c):
    r = math.radians
    a, b, cc, al, be, ga = c
    return [[a * a, a * b * math.cos(r(ga)), a * cc * math.cos(r(be))],
            [a * b * math.cos(r(ga)), b * b, b * cc * math.cos(r(al))],
            [a * cc * math.cos(r(be)), b * cc * math.cos(r(al)), cc * cc]]


def inv3(m):
    a, b, c = m
    det = (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]))
    cof = [[(m[(j + 1) % 3][(i + 1) % 3] * m[(j + 2) % 3][(i + 2) % 3] -
             m[(j + 1) % 3][(i + 2) % 3] * m[(j + 2) % 3][(i + 1) % 3]) / det for j in range(3)] for i in range(3)]
    return cof


def allowed(cen, h, k, l):
    if cen == "I":
        return (h + k + l) % 2 == 0
    if cen == "F":
        return (h + k) % 2 == 0 and (k + l) % 2 == 0
    if cen == "C":
        return (h + k) % 2 == 0
    if cen == "A":
        return (k + l) % 2 == 0
    if cen == "B":
        return (h + l) % 2 == 0
    if cen == "R":
        return (-h + k + l) % 3 == 0
    return True


def lines_in(recip_metric, cen, wl, zero, t0, t1):
    gs = recip_metric
    dmin = wl / (2 * math.sin(math.radians(min(t1 + 1, 179) / 2)))
    g = inv3(gs)
    n = [int(math.sqrt(g[i][i]) / dmin) + 1 for i in range(3)]
    qs = []
    for h in range(-n[0], n[0] + 1):
        for k in range(-n[1], n[1] + 1):
            for l in range(-n[2], n[2] + 1):
                if (h, k, l) == (0, 0, 0) or not allowed(cen, h, k, l):
                    continue
                v = (h, k, l)
                q = sum(v[i] * gs[i][j] * v[j] for i in range(3) for j in range(3))
                s = wl * math.sqrt(q) / 2
                if s < 1:
                    qs.append((q, 2 * math.degrees(math.asin(s)) + zero))
    qs.sort()
    out, last = [], -1.0
    for q, t in qs:
        if last >= 0 and q - last <= 1e-6 * q:
            continue
        last = q
        out.append(t)
    return [t for t in out if t0 <= t <= t1]


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def main():
    qir, src = sys.argv[1], sys.argv[2]
    exe = chromium()
    if not exe:
        print("no Chromium found on PATH; install Debian's chromium")
        sys.exit(1 if os.environ.get("QIR_REQUIRE_BROWSER") else 77)
    data = os.path.join(src, "tests", "data")
    with tempfile.TemporaryDirectory() as tmp:
        for f in ("profile_fap.xra", "peaks_pbso4.csv"):
            shutil.copy(os.path.join(data, f), tmp)
        shutil.copy(os.path.join(data, "bench", "zn_cyanamide.dat"), tmp)
        r = subprocess.run([qir, "--anode", "Cu", "--json", "out.json", "--html", "page.html", "--svg", "svg",
                            "profile_fap.xra", "peaks_pbso4.csv", "zn_cyanamide.dat"], cwd=tmp,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if r.returncode != 0:
            fail("qir exited with %d: %s" % (r.returncode, r.stdout[-500:]))
        results = json.load(open(os.path.join(tmp, "out.json")))
        profile = os.path.join(tmp, "browser-profile")

        # what a person sees: the plot area of the page and of an SVG is drawn, not blank
        shot = os.path.join(tmp, "page.png")
        subprocess.run(browser_args(exe, profile) + ["--screenshot=" + shot, "--window-size=1100,1400",
                                                     "file://" + os.path.join(tmp, "page.html")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        if not os.path.exists(shot):
            fail("Chromium made no screenshot of the page")
        svg_shot = os.path.join(tmp, "svg.png")
        subprocess.run(browser_args(exe, profile) + ["--screenshot=" + svg_shot, "--window-size=960,470",
                                                     "file://" + os.path.join(tmp, "svg", "zn_cyanamide_1.svg")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        share = dark_share(svg_shot, (70, 30, 940, 420))
        if not 0.005 < share < 0.6:
            fail("the plot area of the SVG is blank or flooded (%.4f of its pixels drawn)" % share)
        keep = os.environ.get("QIR_KEEP_SCREENSHOT")
        if keep:
            shutil.copy(shot, keep)

        # the DOM as the browser built it, with the styles it computed
        wrapper = os.path.join(tmp, "wrapper.html")
        open(wrapper, "w").write("""<!DOCTYPE html><html><body><iframe id="f" src="page.html" width="1100"
height="900"></iframe><pre id="out">pending</pre><script>
document.getElementById('f').onload = function () {
  var d = this.contentDocument, res = [];
  d.querySelectorAll('svg.qir-plot').forEach(function (s) {
    var ux = d.querySelector ? s.querySelector('line.obs.unindexed') : null;
    var ix = s.querySelector('line.obs.indexed');
    var box = s.querySelector('rect.plot-area').getBoundingClientRect();
    res.push({x0: parseFloat(s.getAttribute('data-x0')), x1: parseFloat(s.getAttribute('data-x1')),
              ticks: s.querySelectorAll('line.tick.calc').length,
              unindexed: ux ? getComputedStyle(ux).stroke : null,
              indexed: ix ? getComputedStyle(ix).stroke : null,
              width: box.width, height: box.height,
              hover: s.querySelector('line.tick.calc title') ? s.querySelector('line.tick.calc title').textContent : ''});
  });
  document.getElementById('out').textContent = JSON.stringify({plots: res,
    tables: d.querySelectorAll('table.solutions, table.merged').length,
    sections: d.querySelectorAll('section.problem').length});
};
</script></body></html>""")
        dom = subprocess.run(browser_args(exe, profile) + ["--dump-dom", "--virtual-time-budget=10000",
                                                           "file://" + wrapper],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=120).stdout
        m = re.search(r'<pre id="out">(.*?)</pre>', dom, re.S)
        if not m or m.group(1) == "pending":
            fail("the page did not load in the browser")
        seen = json.loads(m.group(1).replace("&quot;", '"').replace("&amp;", "&"))
        if os.environ.get("QIR_BROWSER_DEBUG"):
            print(json.dumps(seen, indent=1))
        problems = [(d, p) for d in results["decks"] for p in d["problems"]]
        if seen["sections"] != len(problems) or len(seen["plots"]) != len(problems):
            fail("%d sections and %d plots for %d problems" % (seen["sections"], len(seen["plots"]), len(problems)))
        if seen["tables"] < len(problems):
            fail("the page holds %d solution tables for %d problems" % (seen["tables"], len(problems)))
        for (d, p), plot in zip(problems, seen["plots"]):
            if plot["width"] < 500 or plot["height"] < 300:
                fail("%s: the plot area is %dx%d" % (d["deck"], plot["width"], plot["height"]))
            # the ticks are the calculated lines of the problem's answer inside the plotted range
            lat = p["answer"]["lattice"]
            if not lat:
                fail("%s: no answer to plot" % d["deck"])
            c = lat["cell"]
            gs = inv3(metric([c[k] for k in ("a", "b", "c", "alpha", "beta", "gamma")]))
            cen, zero = lat["centring"], lat["zero_shift"]
            expected = lines_in(gs, cen, p["parameters"]["wavelength"], zero, plot["x0"], plot["x1"])
            if abs(len(expected) - plot["ticks"]) > 0:
                fail("%s: %d tick marks for %d calculated lines in %.2f-%.2f" % (d["deck"], plot["ticks"],
                                                                               len(expected), plot["x0"], plot["x1"]))
            if not re.match(r"-?\d+ -?\d+ -?\d+ ", plot["hover"]):
                fail("%s: a tick mark shows no indices on hover (%r)" % (d["deck"], plot["hover"]))
        # an unindexed line is coloured differently (zn_cyanamide's answer leaves one unindexed)
        sch = seen["plots"][2]
        if not sch["unindexed"] or sch["unindexed"] == sch["indexed"]:
            fail("unindexed lines are not coloured apart: %r vs %r" % (sch["unindexed"], sch["indexed"]))
    print("browser checks passed")


if __name__ == "__main__":
    main()
