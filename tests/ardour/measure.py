#!/usr/bin/env python3
"""Measures the rotation in a stereo float WAV exported from the session test.

  measure.py FILE ANGLE [--frames N] [--skip W]

The input of the rotator is the test-tone generator's signal: on the left 0.4 at 440 Hz plus
0.2 at 880 Hz, on the right 0.3 at 1000 Hz plus 0.15 at 2000 Hz, each pair of sines started
at the same sample. The rotator at angle a gives
    left out  = L*s - R*c,   right out = L*c + R*s,
with theta = (-a/360 - 0.5)*pi and s, c the single-precision sine and cosine of theta.
So, per output channel, each tone pair appears scaled by one gain: s or -c on the left,
c or s on the right.

The file is cut into windows of a tenth of a second (a whole number of cycles of every
tone). In each window, the complex amplitude of every tone is projected out (a DFT bin).
The size of a gain is the amplitude over the generator's amplitude; its sign is read from
the phase relation within the pair: for g*(A1 sin(wn + p) + A2 sin(2wn + 2p)),
X(w)^2 * conj(X(2w)) points to -i*sign(g) whatever the delay p. What the four tones do not
explain (the residual) must be rounding noise only.

Exit status 0 when every window matches within the tolerance, 1 otherwise.
"""
import cmath
import math
import struct
import sys

TONES = {  # channel of the rotator's input -> ((freq, amplitude), (2*freq, amplitude))
    "L": ((440.0, 0.4), (880.0, 0.2)),
    "R": ((1000.0, 0.3), (2000.0, 0.15)),
}
GAIN_TOL = 1e-4        # absolute, on s and c (float rounding gives about 1e-7)
PHASE_TOL = 1e-3       # radians, on the pair's phase relation
RESIDUAL_MAX = 1e-8    # residual energy over signal energy (float rounding gives about 1e-14)
SIGN_MIN = 1e-3        # below this size the sign of a gain is not defined


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def expected(angle):
    a = f32(angle)
    theta = (-a / 360.0 - 0.5) * math.pi
    return f32(math.sin(theta)), f32(math.cos(theta))


def read_float_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("%s is not a RIFF WAVE file" % path)
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            tag, channels, rate = struct.unpack("<HHI", body[0:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if tag == 0xFFFE and len(body) >= 26:
                tag = struct.unpack("<H", body[24:26])[0]  # first field of the sub-format GUID
            fmt = (tag, channels, rate, bits)
        elif cid == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise ValueError("%s has no fmt or data chunk" % path)
    tag, channels, rate, bits = fmt
    if tag != 3 or bits != 32 or channels != 2:
        raise ValueError("%s: want 2-channel 32-bit float, got format %d, %d channels, %d bits"
                         % (path, tag, channels, bits))
    frames = len(samples) // 8
    flat = struct.unpack("<%df" % (2 * frames), samples[:8 * frames])
    return rate, list(flat[0::2]), list(flat[1::2])


class Bins:
    """DFT bins of the four tones over a window of n samples."""

    def __init__(self, rate, n):
        self.n = n
        self.tables = {}
        for pair in TONES.values():
            for freq, _ in pair:
                w = 2 * math.pi * freq / rate
                self.tables[freq] = ([math.cos(w * k) for k in range(n)],
                                     [math.sin(w * k) for k in range(n)])

    def project(self, x):
        out = {}
        for freq, (cs, sn) in self.tables.items():
            re = sum(a * b for a, b in zip(x, cs))
            im = sum(a * b for a, b in zip(x, sn))
            out[freq] = complex(re, -im) * (2.0 / self.n)
        return out

    def residual(self, x, bins):
        err = 0.0
        for k, v in enumerate(x):
            model = 0.0
            for freq, (cs, sn) in self.tables.items():
                z = bins[freq]
                model += z.real * cs[k] - z.imag * sn[k]
            err += (v - model) ** 2
        energy = sum(v * v for v in x)
        return err / energy if energy > 0 else float("inf")


def pair_gain(bins, pair):
    """The signed gain of one tone pair and the error of its phase relation."""
    (f1, a1), (f2, a2) = pair
    z1, z2 = bins[f1], bins[f2]
    rel = z1 * z1 * z2.conjugate()
    sign = -1.0 if rel.imag > 0 else 1.0
    # For a clean pair, rel is on the imaginary axis: phase -pi/2 (positive) or +pi/2.
    phase_err = abs(abs(cmath.phase(rel)) - math.pi / 2) if abs(rel) > 0 else math.pi
    return sign * abs(z1) / a1, sign * abs(z2) / a2, phase_err


def main(argv):
    args = list(argv[1:])
    frames_want, skip = None, 0
    if "--frames" in args:
        i = args.index("--frames")
        frames_want = int(args[i + 1])
        del args[i:i + 2]
    if "--skip" in args:
        i = args.index("--skip")
        skip = int(args[i + 1])
        del args[i:i + 2]
    if len(args) != 2:
        print("usage: measure.py FILE ANGLE [--frames N] [--skip W]")
        return 2
    path, angle = args[0], float(args[1])
    try:
        rate, left, right = read_float_wav(path)
    except (OSError, ValueError, struct.error) as e:
        print("FAIL: cannot read the export: %s" % e)
        return 1
    problems = []
    if frames_want is not None and len(left) != frames_want:
        problems.append("the export has %d frames, want %d" % (len(left), frames_want))
    if rate % 10:
        print("FAIL: sample rate %d is not a multiple of 10" % rate)
        return 1
    n = rate // 10
    windows = len(left) // n
    if windows - 2 * skip < 3:
        print("FAIL: the export is too short (%d frames)" % len(left))
        return 1
    s, c = expected(angle)
    # Gain of each (output channel, input tone pair).
    want = {("left", "L"): s, ("left", "R"): -c, ("right", "L"): c, ("right", "R"): s}
    bins = Bins(rate, n)
    worst_gain, worst_phase, worst_res = 0.0, 0.0, 0.0
    sums = {key: 0.0 for key in want}
    used = 0
    for w in range(skip, windows - skip):
        for name, samples in (("left", left), ("right", right)):
            x = samples[w * n:(w + 1) * n]
            b = bins.project(x)
            res = bins.residual(x, b)
            worst_res = max(worst_res, res)
            if res > RESIDUAL_MAX:
                problems.append("window %d %s: residual %.3g of the signal energy" % (w, name, res))
            for src, pair in TONES.items():
                g1, g2, perr = pair_gain(b, pair)
                g_want = want[(name, src)]
                sums[(name, src)] += (g1 + g2) / 2
                if abs(g_want) < SIGN_MIN:  # sign undefined: compare sizes only
                    err = max(abs(abs(g1) - abs(g_want)), abs(abs(g2) - abs(g_want)))
                else:
                    err = max(abs(g1 - g_want), abs(g2 - g_want))
                    worst_phase = max(worst_phase, perr)
                    if perr > PHASE_TOL:
                        problems.append("window %d %s from %s: phase relation off by %.3g rad"
                                        % (w, name, src, perr))
                worst_gain = max(worst_gain, err)
                if err > GAIN_TOL:
                    problems.append("window %d %s from %s: gain %.6f / %.6f, want %.6f"
                                    % (w, name, src, g1, g2, g_want))
        used += 1
    mean = {k: v / used for k, v in sums.items()}
    s_meas = (mean[("left", "L")] + mean[("right", "R")]) / 2
    c_meas = (mean[("right", "L")] - mean[("left", "R")]) / 2
    print("angle %g: s = %.7f (want %.7f), c = %.7f (want %.7f); worst gain error %.2g, "
          "worst phase error %.2g rad, worst residual %.1f dB; %d windows of %d frames at %d Hz"
          % (angle, s_meas, s, c_meas, c, worst_gain, worst_phase,
             10 * math.log10(worst_res) if worst_res > 0 else -999.0, used, n, rate))
    if problems:
        for p in problems[:20]:
            print("  " + p)
        if len(problems) > 20:
            print("  ... %d more" % (len(problems) - 20))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
