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


# The page in a frame, and what the browser made of it: per plot its range, ticks, colours and the boxes
# of its texts and tick marks in the units of its viewBox (getBBox through the element's transform);
# per problem the cells of its answer's table; the overview's rows and whether their links arrive.
WRAPPER = """<!DOCTYPE html><html><body><iframe id="f" src="page.html" width="1100"
height="900"></iframe><pre id="out">pending</pre><script>
function box(svg, el) {
  var b = el.getBBox(), m = svg.getScreenCTM().inverse().multiply(el.getScreenCTM());
  var xs = [], ys = [];
  [[b.x, b.y], [b.x + b.width, b.y], [b.x, b.y + b.height], [b.x + b.width, b.y + b.height]].forEach(function (c) {
    var p = svg.createSVGPoint(); p.x = c[0]; p.y = c[1]; p = p.matrixTransform(m); xs.push(p.x); ys.push(p.y);
  });
  return [Math.min.apply(null, xs), Math.min.apply(null, ys), Math.max.apply(null, xs), Math.max.apply(null, ys)];
}
document.getElementById('f').onload = function () {
  var d = this.contentDocument, res = [];
  d.querySelectorAll('svg.qir-plot').forEach(function (s) {
    var ux = s.querySelector('line.obs.unindexed');
    var ix = s.querySelector('line.obs.indexed');
    var area = s.querySelector('rect.plot-area');
    var rect = area.getBoundingClientRect();
    var texts = [], ticks = [], hkl = [], counts = [];
    s.querySelectorAll('text').forEach(function (t) {
      texts.push({cls: t.getAttribute('class') || '', text: t.childNodes[0] ? t.childNodes[0].textContent : '',
                  box: box(s, t)});
    });
    s.querySelectorAll('line.tick').forEach(function (t) { ticks.push(box(s, t)); });
    s.querySelectorAll('text.hkl').forEach(function (t) {
      hkl.push({line: parseInt(t.getAttribute('data-line')), text: t.childNodes[0].textContent});
    });
    s.querySelectorAll('g.counts-axis text').forEach(function (t) { counts.push({text: t.textContent, y: box(s, t)[1]}); });
    var vb = s.viewBox.baseVal;
    res.push({x0: parseFloat(s.getAttribute('data-x0')), x1: parseFloat(s.getAttribute('data-x1')),
              ticks: s.querySelectorAll('line.tick.calc').length,
              unindexed: ux ? getComputedStyle(ux).stroke : null,
              indexed: ix ? getComputedStyle(ix).stroke : null,
              width: rect.width, height: rect.height,
              frame: box(s, area), viewbox: [vb.x, vb.y, vb.x + vb.width, vb.y + vb.height],
              texts: texts, tick_boxes: ticks, hkl: hkl, counts: counts,
              hover: s.querySelector('line.tick.calc title') ? s.querySelector('line.tick.calc title').textContent : ''});
  });
  var answers = [];
  d.querySelectorAll('section.problem').forEach(function (sec) {
    var cells = {};
    var t = sec.querySelector('table.answer');
    if (t) t.querySelectorAll('[data-k]').forEach(function (e) { cells[e.getAttribute('data-k')] = e.textContent; });
    var order = ['table.answer', 'table.merged', 'table.solutions', 'svg.qir-plot'].map(function (q) {
      var e = sec.querySelector(q);
      return e ? Array.prototype.indexOf.call(sec.querySelectorAll('*'), e) : -1;
    });
    answers.push({id: sec.id, cells: cells, order: order});
  });
  var overview = [];
  d.querySelectorAll('table.overview tr').forEach(function (tr) {
    var a = tr.querySelector('a');
    if (!a) return;
    var id = a.getAttribute('href').slice(1), sys = tr.querySelector('[data-k=system]');
    overview.push({target: id, arrives: !!d.getElementById(id), system: sys ? sys.textContent : null,
                   state: tr.querySelector('.state').textContent});
  });
  document.getElementById('out').textContent = JSON.stringify({plots: res, answers: answers, overview: overview,
    tables: d.querySelectorAll('table.solutions, table.merged').length,
    sections: d.querySelectorAll('section.problem').length});
};
</script></body></html>"""


def overlap(a, b, slack=0.5):
    return a[0] < b[2] - slack and b[0] < a[2] - slack and a[1] < b[3] - slack and b[1] < a[3] - slack


def su_text(text):
    """'5.64019(3)' as (value, sigma, places); a number without brackets as (value, 0, places)."""
    m = re.fullmatch(r"(-?\d+)(?:\.(\d+))?(?:\((\d+)\))?", text.strip())
    if not m:
        return None
    places = len(m.group(2) or "")
    value = float(m.group(1) + ("." + m.group(2) if m.group(2) else ""))
    sigma = int(m.group(3)) * 10 ** -places if m.group(3) else 0.0
    return value, sigma, places


def strengths(deck, problem, answer):
    """The intensity of each observed line: the import's peaks matched by position, else the deck's
    codes; None when there are neither (the plot then labels the first lines)."""
    lines = answer["observed_lines"]
    imp = deck.get("import") or {}
    if imp.get("peaks"):
        s = []
        for l in lines:
            near = [p for p in imp["peaks"] if abs(p["two_theta"] - l["two_theta_obs"]) <= 0.02]
            s.append(min(near, key=lambda p: abs(p["two_theta"] - l["two_theta_obs"]))["intensity"] if near else 0)
        if any(s):
            return s
    codes = {"VS": 5, "S": 4, "M": 3, "W": 2, "VW": 1}
    s = [codes.get(l.get("code", ""), 0) for l in problem["lines"]]
    return s if any(s) else None


def check_answer_table(name, cells, ans):
    """The answer's table states the JSON's answer: each constant with its uncertainty in the notation
    5.64019(3), the figures, the state."""
    lat, su, fig = ans["lattice"], ans["uncertainties"], ans["figures"]
    if cells.get("system") != lat["system"] or cells.get("centring") != lat["centring"]:
        fail("%s: the answer's table says %s %s for %s %s" % (name, cells.get("system"), cells.get("centring"),
                                                             lat["system"], lat["centring"]))
    if not su:
        fail("%s: the answer has no uncertainties to show" % name)
    pairs = [(k, lat["cell"][k], su[k]) for k in ("a", "b", "c", "alpha", "beta", "gamma")]
    pairs += [("volume", lat["volume"], su["volume"]), ("zero", lat["zero_shift"], su["zero_shift"])]
    for key, value, sigma in pairs:
        got = su_text(cells.get(key, ""))
        if got is None:
            fail("%s: the answer's %s reads %r" % (name, key, cells.get(key)))
        v, s, places = got
        unit = 10 ** -places
        if abs(v - value) > unit / 2 + 1e-6:
            fail("%s: the answer's %s is %r, the JSON's %s" % (name, key, cells[key], value))
        if sigma > 0 and (s == 0 or abs(s - sigma) > unit / 2 + 1e-6):
            fail("%s: the answer's %s is %r, its uncertainty in the JSON %s" % (name, key, cells[key], sigma))
        if sigma == 0 and s != 0:
            fail("%s: the answer's %s is %r with no uncertainty in the JSON" % (name, key, cells[key]))
    for key in ("a", "b", "c", "volume"):
        if "(" not in cells[key]:
            fail("%s: the answer's %s has no uncertainty (%r)" % (name, key, cells[key]))
    m = re.fullmatch(r"([\d.]+) \((\d+)\)", cells.get("m20", ""))
    if not m or abs(float(m.group(1)) - fig["m20"]) > 0.05 + 1e-9 or int(m.group(2)) != fig["n20"]:
        fail("%s: M20 (N20) reads %r for %s (%s)" % (name, cells.get("m20"), fig["m20"], fig["n20"]))
    m = re.fullmatch(r"F(\d+) = ([\d.]+) \(([\d.]+), (\d+)\)", cells.get("fn", ""))
    if (not m or int(m.group(1)) != fig["fn_n"] or abs(float(m.group(2)) - fig["fn"]) > 0.05 + 1e-9 or
            abs(float(m.group(3)) - fig["fn_delta_two_theta"]) > 0.00005 + 1e-9 or int(m.group(4)) != fig["fn_possible"]):
        fail("%s: F_N reads %r for F%d = %s (%s, %d)" % (name, cells.get("fn"), fig["fn_n"], fig["fn"],
                                                          fig["fn_delta_two_theta"], fig["fn_possible"]))
    if cells.get("indexed") != "%d of %d" % (fig["lines_indexed"], fig["lines"]):
        fail("%s: lines indexed read %r" % (name, cells.get("indexed")))
    if cells.get("state") != ans["state"] or cells.get("confidence") != ans["confidence"]:
        fail("%s: state %r, confidence %r" % (name, cells.get("state"), cells.get("confidence")))


def check_plot_texts(name, plot):
    """No text outside the viewBox, none on another, none on a tick mark; the cell labels inside the
    frame."""
    vb, frame = plot["viewbox"], plot["frame"]
    texts = [t for t in plot["texts"] if t["box"][2] > t["box"][0]]
    for t in texts:
        b = t["box"]
        if b[0] < vb[0] - 0.5 or b[1] < vb[1] - 0.5 or b[2] > vb[2] + 0.5 or b[3] > vb[3] + 0.5:
            fail("%s: %r at %s runs out of the viewBox %s" % (name, t["text"], b, vb))
        if "cell" in t["cls"].split() and (b[0] < frame[0] or b[2] > frame[2]):
            fail("%s: the cell label %r at %s runs into the frame %s" % (name, t["text"], b, frame))
        for k in plot["tick_boxes"]:
            tick = [k[0] - 0.6, k[1], k[2] + 0.6, k[3]]
            if overlap(b, tick, 0):
                fail("%s: %r at %s lies on a tick mark at %s" % (name, t["text"], b, k))
    for i, t in enumerate(texts):
        for u in texts[i + 1:]:
            if overlap(t["box"], u["box"]):
                fail("%s: %r at %s and %r at %s overlap" % (name, t["text"], t["box"], u["text"], u["box"]))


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
        open(wrapper, "w").write(WRAPPER)
        dom = subprocess.run(browser_args(exe, profile) + ["--dump-dom", "--virtual-time-budget=10000",
                                                           "file://" + wrapper],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=120).stdout
        m = re.search(r'<pre id="out">(.*?)</pre>', dom, re.S)
        if not m or m.group(1) == "pending":
            fail("the page did not load in the browser")
        seen = json.loads(m.group(1).replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"')
                          .replace("&amp;", "&"))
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
        for (d, p), plot, shown in zip(problems, seen["plots"], seen["answers"]):
            name = "%s problem %d" % (d["deck"], p["problem"])
            ans = p["answer"]
            check_answer_table(name, shown["cells"], ans)
            # the answer leads, then the robust search's list, then the classic's table, then the plot
            order = [o for o in shown["order"] if o >= 0]
            if order != sorted(order) or shown["order"][0] < 0:
                fail("%s: the answer, the merged list, the classic table and the plot come in the order %s" %
                     (name, shown["order"]))
            check_plot_texts(name, plot)
            # the strongest indexed lines carry their indices in print
            indexed = [l for l in ans["observed_lines"] if l["indexed"]]
            s = strengths(d, p, ans)
            if s:
                by_n = {l["n"]: s[i] for i, l in enumerate(ans["observed_lines"])}
                indexed = sorted(indexed, key=lambda l: -by_n[l["n"]])  # stable: the first on a tie
            expected = {l["n"]: "%d %d %d" % (l["h"], l["k"], l["l"]) for l in indexed[:8]}
            printed = {h["line"]: h["text"] for h in plot["hkl"]}
            if printed != expected:
                fail("%s: indices printed %s, the strongest indexed lines are %s" % (name, printed, expected))
        # the measured profile has a scale of counts: ticks with numbers rising upwards
        counts = seen["plots"][0]["counts"]
        if len(counts) < 3 or counts[0]["text"] != "0" or [c["y"] for c in counts] != sorted([c["y"] for c in counts],
                                                                                              reverse=True):
            fail("the profile's counts axis reads %s" % counts)
        # several problems: an overview whose every row leads to its problem
        if [o["target"] for o in seen["overview"]] != [a["id"] for a in seen["answers"]]:
            fail("the overview links %s for the sections %s" % ([o["target"] for o in seen["overview"]],
                                                               [a["id"] for a in seen["answers"]]))
        for (d, p), o in zip(problems, seen["overview"]):
            if not o["arrives"] or o["system"] != p["answer"]["lattice"]["system"] or o["state"] != p["state"]:
                fail("%s: its overview row %s" % (d["deck"], o))
        # one problem: no overview
        r = subprocess.run([qir, "--html", "one.html", "zn_cyanamide.dat"], cwd=tmp, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
        if r.returncode != 0 or 'class="overview"' in open(os.path.join(tmp, "one.html")).read():
            fail("a page of one problem has an overview (or qir exited with %d)" % r.returncode)
        # an unindexed line is coloured differently (zn_cyanamide's answer leaves one unindexed)
        sch = seen["plots"][2]
        if not sch["unindexed"] or sch["unindexed"] == sch["indexed"]:
            fail("unindexed lines are not coloured apart: %r vs %r" % (sch["unindexed"], sch["indexed"]))
    print("browser checks passed")


if __name__ == "__main__":
    main()
