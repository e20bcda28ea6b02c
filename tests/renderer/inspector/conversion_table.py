#!/usr/bin/python3
"""Expected results of the debugger's pixel and depth conversions, computed in numpy float32.

conversion_table.py rgba5551   one line per 16-bit value: the four float bit patterns (hex)
conversion_table.py depth      one line per 16-bit value: the float bit pattern
conversion_table.py float4     one line per colour: four input bit patterns and the packed RGBA8 word
"""
import sys

import numpy as np

f32 = np.float32


def bits(x):
    return "%08x" % int(np.array([x], dtype=np.float32).view(np.uint32)[0])


def rgba5551():
    for v in range(65536):
        lanes = []
        for c5 in ((v >> 11) & 31, (v >> 6) & 31, (v >> 1) & 31):
            lanes.append(f32((c5 << 3) | (c5 >> 2)) / f32(255))
        lanes.append(f32(1) if v & 1 else f32(0))
        print(" ".join(bits(x) for x in lanes))


def depth():
    for v in range(65536):
        e, m = v >> 13, (v >> 2) & 0x7FF
        z = (m << max(0, 6 - e)) + 0x40000 - (0x40000 >> e)
        print(bits(f32(z) / f32(262143)))


def to_byte(c):
    x = f32(c) * f32(255)
    x = x if x < f32(255) else f32(255)  # NaN compares false
    x = x if x > f32(0) else f32(0)
    n = int(x)
    if (x - f32(n)) * f32(1.99999988) >= f32(1):
        n += 1
    return n


def float4():
    values = [f32(v) for v in (0.0, -0.0, 1.0, -1.0, 1.5, 0.25, 0.5, 1e-30, -1e-30, 254.5 / 255)]
    values += [f32(np.inf), f32(-np.inf), f32(np.nan), f32(3e38)]
    for k in range(255):
        half = f32(k + 0.5) / f32(255)  # near a half step
        values += [half, np.nextafter(half, f32(2)), np.nextafter(half, f32(-1))]
        values.append(f32(k) / f32(255))
    rng = np.random.default_rng(64)
    values += list(rng.uniform(-0.1, 1.1, 1000).astype(np.float32))
    n = len(values)
    with np.errstate(all="ignore"):
        for i in range(n):
            lanes = [values[(i + j) % n] for j in range(4)]  # every value in every lane
            packed = 0
            for c in lanes:
                packed = (packed << 8) | to_byte(c)
            print(" ".join(bits(c) for c in lanes), "%08x" % packed)


{"rgba5551": rgba5551, "depth": depth, "float4": float4}[sys.argv[1]]()
