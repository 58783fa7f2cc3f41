#!/usr/bin/env python3
"""Writes the small instrument files of the import tests: one simulated profile in each format.

The profile: the 26 lines (d >= 0.8 A) of a primitive cubic cell a = 4.5 A as Cu K-alpha1/K-alpha2
doublets (K-alpha2 at half height), pseudo-Voigt peaks of FWHM 0.12 degrees on a background of 50,
15 to 125 degrees two-theta in steps of 0.05 (2201 points), counting noise from a fixed seed.
Run it in this folder: python3 make_samples.py
"""
import math
import random
import struct

KA1, KA2 = 1.540593, 1.544427
START, STEP, N = 15.0, 0.05, 2201


def lines():
    d = []
    for n in range(1, 60):
        if 4.5 / math.sqrt(n) < 0.8:
            break
        if any(h * h + k * k + l * l == n for h in range(8) for k in range(8) for l in range(8)):
            d.append(4.5 / math.sqrt(n))
    return d


def counts():
    rng = random.Random(11)
    y = [50.0] * N
    for i, d in enumerate(lines()):
        t1 = 2 * math.degrees(math.asin(KA1 / (2 * d)))
        t2 = 2 * math.degrees(math.asin(KA2 / (2 * d)))
        h = 3000.0 * (1 - 0.03 * i)
        for j in range(N):
            x = START + STEP * j
            for t, s in ((t1, 1.0), (t2, 0.5)):
                u = (x - t) / 0.12
                y[j] += s * h * (0.5 / (1 + 4 * u * u) + 0.5 * math.exp(-4 * math.log(2) * u * u))
    return [max(0, round(v + rng.gauss(0, math.sqrt(v)))) for v in y]


def pad(b, n):
    return b + bytes(n - len(b))


def raw_v1(y):
    out = b"RAW " + struct.pack("<I", N) + struct.pack("<ff", 1.0, STEP) + struct.pack("<I", 0) + bytes(4)
    out += struct.pack("<ffff", START, START / 2, -1e6, -1e6) + pad(b"cubic", 32) + struct.pack("<ff", KA1, KA2)
    out += bytes(72) + struct.pack("<I", 0) + b"".join(struct.pack("<f", v) for v in y)
    return out


def raw_v2(y):
    out = b"RAW2" + struct.pack("<H", 1) + bytes(162) + pad(b"01/01/20 00:00:00", 20) + b"Cu"
    out += struct.pack("<fff", KA1, KA2, 0.5) + bytes(8) + struct.pack("<f", 100.0) + bytes(42)
    out += struct.pack("<HH", 52, N) + bytes(4) + struct.pack("<fff", 1.0, STEP, START) + bytes(26) + struct.pack("<H", 295)
    out += bytes(52 - 48) + b"".join(struct.pack("<f", v) for v in y)
    return out


def raw_v3(y):
    h = bytearray(712)
    h[0:7] = b"RAW1.01"
    struct.pack_into("<II", h, 8, 1, 1)
    h[326:331] = b"cubic"
    h[608:610] = b"Cu"
    struct.pack_into("<ddddd", h, 616, (2 * KA1 + KA2) / 3, KA1, KA2, 1.39222, 0.5)
    r = bytearray(304)
    struct.pack_into("<IIdd", r, 0, 304, N, START / 2, START)
    struct.pack_into("<d", r, 176, STEP)
    struct.pack_into("<f", r, 192, 1.0)
    struct.pack_into("<d", r, 240, KA1)
    return bytes(h) + bytes(r) + b"".join(struct.pack("<f", v) for v in y)


def raw_v4(y):
    out = bytearray(61)
    out[0:7] = b"RAW4.00"
    seg = bytearray(120)
    struct.pack_into("<II", seg, 0, 30, 120)
    struct.pack_into("<ddddd", seg, 72, (2 * KA1 + KA2) / 3, KA1, KA2, 1.39222, 0.5)
    seg[116:118] = b"Cu"
    rng = bytearray(160)
    struct.pack_into("<I", rng, 0, 0)
    rng[32:46] = b"Locked Coupled"
    struct.pack_into("<ddIf", rng, 72, START, STEP, N, 1.0)
    struct.pack_into("<d", rng, 112, KA1)
    struct.pack_into("<II", rng, 136, 4, 0)
    return bytes(out) + bytes(seg) + bytes(rng) + b"".join(struct.pack("<f", v) for v in y)


def philips_rd(y):
    h = bytearray(250)
    h[0:4] = b"V3RD"
    h[84] = 0  # diffractometer
    h[85] = 0  # anode: Cu
    struct.pack_into("<ddd", h, 214, STEP, START, START + STEP * (N - 1))
    # a count c is stored as round(10 sqrt(c)), read back as packed^2 / 100
    return bytes(h) + b"".join(struct.pack("<H", min(65535, round(10 * math.sqrt(v)))) for v in y)


def udf(y):
    head = ("SampleIdent,cubic ,/\nTitle1,simulated cubic a = 4.5 ,/\nAnode,Cu,/\nLabdaAlpha1,    1.54059,/\n"
            "LabdaAlpha2,    1.54443,/\nRatioAlpha21,    0.50000,/\n"
            "DataAngleRange, %8.4f, %8.4f,/\nScanStepSize, %8.3f,/\nRawScan\n" % (START, START + STEP * (N - 1), STEP))
    rows = [", ".join("%7d" % v for v in y[i:i + 8]) for i in range(0, N, 8)]
    return (head + ",\n".join(rows) + "/\n").encode()


def uxd(y):
    head = ("; simulated cubic a = 4.5\n_FILEVERSION=2\n_WL1=1.540593\n_WL2=1.544427\n_WLRATIO=0.500000\n_ANODE='Cu'\n"
            "; (Data for Range number 1)\n_DRIVE='COUPLED'\n_STEPSIZE=%f\n_START=%f\n_2THETACOUNTS\n" % (STEP, START))
    return (head + "".join("%14.6f %8d\n" % (START + STEP * i, v) for i, v in enumerate(y))).encode()


def cpi(y):
    head = "SIETRONICS XRD SCAN\n%.2f\n%.2f\n%.3f\nCu\n1.54059\n1-1-1900\n1.000\nsimulated cubic a = 4.5\nSCANDATA\n" % (
        START, START + STEP * (N - 1), STEP)
    return (head + "".join("%d\n" % v for v in y)).encode()


def rigaku(y):
    head = ("*TYPE = Raw\n*TARGET = Cu\n*WAVE_LENGTH1 = 1.54059\n*WAVE_LENGTH2 = 1.54443\n*GROUP_COUNT = 1\n"
            "*BEGIN\n*GROUP = 0\n*START = %.4f\n*STOP = %.4f\n*STEP = %.4f\n*COUNT = %d\n" % (START, START + STEP * (N - 1), STEP, N))
    rows = [", ".join("%d" % v for v in y[i:i + 4]) for i in range(0, N, 4)]
    return (head + "\n".join(rows) + "\n*END\n*EOF\n").encode()


def dbws(y):
    head = "%8.2f%8.2f%8.2f simulated cubic a = 4.5\n" % (START, STEP, START + STEP * (N - 1))
    rows = ["".join("%8d" % v for v in y[i:i + 10]) for i in range(0, N, 10)]
    return (head + "\n".join(rows) + "\n").encode()


def xrdml(y):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<xrdMeasurements xmlns="http://www.xrdml.com/XRDMeasurement/1.5" status="Completed">\n'
            ' <xrdMeasurement measurementType="Scan" status="Completed">\n'
            '  <usedWavelength intended="K-Alpha 1">\n'
            '   <kAlpha1 unit="Angstrom">1.5405930</kAlpha1>\n   <kAlpha2 unit="Angstrom">1.5444270</kAlpha2>\n'
            '   <ratioKAlpha2KAlpha1>0.5000</ratioKAlpha2KAlpha1>\n  </usedWavelength>\n'
            '  <incidentBeamPath><xRayTube><anodeMaterial>Cu</anodeMaterial></xRayTube></incidentBeamPath>\n'
            '  <scan appendNumber="0" mode="Continuous" scanAxis="Gonio" status="Completed">\n'
            '   <dataPoints>\n'
            '    <positions axis="2Theta" unit="deg"><startPosition>%.4f</startPosition><endPosition>%.4f</endPosition></positions>\n'
            '    <positions axis="Omega" unit="deg"><startPosition>%.4f</startPosition><endPosition>%.4f</endPosition></positions>\n'
            '    <commonCountingTime unit="seconds">1.0</commonCountingTime>\n'
            '    <intensities unit="counts">%s</intensities>\n'
            '   </dataPoints>\n  </scan>\n </xrdMeasurement>\n</xrdMeasurements>\n'
            % (START, START + STEP * (N - 1), START / 2, (START + STEP * (N - 1)) / 2, " ".join("%d" % v for v in y))).encode()


def pdcif(y):
    head = ("data_cubic\n_pd_block_id 'simulated cubic a = 4.5'\n_diffrn_radiation_wavelength 1.540593\n"
            "loop_\n_pd_meas_2theta_scan\n_pd_meas_counts_total\n")
    return (head + "".join("%.2f %d(%d)\n" % (START + STEP * i, v, max(1, round(math.sqrt(v)))) for i, v in enumerate(y))).encode()


if __name__ == "__main__":
    y = counts()
    for name, make in (("cubic_v1.raw", raw_v1), ("cubic_v2.raw", raw_v2), ("cubic_v3.raw", raw_v3),
                       ("cubic_v4.raw", raw_v4), ("cubic.rd", philips_rd), ("cubic.udf", udf), ("cubic.uxd", uxd),
                       ("cubic.cpi", cpi), ("cubic_rigaku.dat", rigaku), ("cubic.dbw", dbws),
                       ("cubic.xrdml", xrdml), ("cubic.cif", pdcif)):
        with open(name, "wb") as f:
            f.write(make(y))
