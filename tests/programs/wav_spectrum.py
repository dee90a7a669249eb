#!/usr/bin/python3
"""The reference a summary's measures are checked against, from the WAV
capture itself, with numpy's FFT and none of q7sim's code.

    wav_spectrum.py WAV FIRST COUNT
    wav_spectrum.py < REQUESTS

reads frames FIRST .. FIRST+COUNT-1 of the capture (8 channels, 16- or
32-bit integer PCM) and prints one JSON object a line per channel:
{"channel": K, "main_hz": F, "peak": P, "rms": R}. main_hz is the highest
peak of the Hann-windowed spectrum (the mean removed, zero-padded to at least
8 times the length), placed between the bins by a parabola through the log
magnitudes; peak is the largest magnitude; rms the square root of the mean
square from the exact integer sum. Without arguments it answers requests,
a line "WAV FIRST COUNT" each, until its input ends: each answer those
lines and an empty one (so that one process, numpy imported once, serves
a test's several captures).
"""
import json
import math
import struct
import sys

import numpy as np


def read_wav(path):
    data = open(path, "rb").read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit("not a WAV file")
    pos, channels, bits, frames = 12, None, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            channels = struct.unpack("<H", body[2:4])[0]
            bits = struct.unpack("<H", body[14:16])[0]
        elif tag == b"data":
            dtype = {16: "<i2", 32: "<i4"}[bits]
            frames = np.frombuffer(body, dtype=dtype).reshape(-1, channels)
        pos += 8 + size + (size & 1)
    return frames


def main_hz(x, rate):
    x = x.astype(np.float64)
    x -= x.mean()
    n = len(x)
    # At least 8 times the length, rounded up to a power of two: a length
    # with a large prime factor takes the FFT ten times longer.
    size = 1 << (8 * n - 1).bit_length()
    pad = size / n
    mag = np.abs(np.fft.rfft(x * np.hanning(n), size))
    low = math.ceil(3 * pad)  # the lobe around DC
    k = low + int(np.argmax(mag[low:-1]))
    a, b, c = (math.log(max(v, 1e-300)) for v in mag[k - 1:k + 2])
    delta = 0.5 * (a - c) / (a - 2 * b + c)
    return (k + delta) * rate / size


def measure(path, first, count):
    frames = read_wav(path)[first:first + count]
    for ch in range(frames.shape[1]):
        x = frames[:, ch]
        wide = x.astype(np.int64)
        lo, hi = int(wide.min()), int(wide.max())
        # The sum of squares exactly: in 64 bits while it cannot overflow
        # (16-bit codes), else in Python's integers.
        if max(-lo, hi) < 1 << 16 and len(x) < 1 << 30:
            squares = int(np.sum(wide * wide))
        else:
            squares = sum(int(v) * int(v) for v in x)
        print(json.dumps({
            "channel": ch + 1,
            "main_hz": main_hz(x, 10000.0) if lo != hi else None,
            "peak": max(-lo, hi),
            "rms": math.sqrt(squares / len(x)),
        }))


def main():
    if len(sys.argv) > 1:
        measure(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
        return
    for line in sys.stdin:
        path, first, count = line.rsplit(" ", 2)
        measure(path, int(first), int(count))
        print(flush=True)


main()
