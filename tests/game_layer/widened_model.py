#!/usr/bin/env python3
"""The widened object test of the game layer, in float32 steps (struct), for the game-layer scene's objects.

Prints two masks in hex: the objects the widened test accepts (attract demo, Expand on a 16:9 window),
then those the game's own 4:3 test accepts. Object i sits at (16.0 + 0.05 i, 0, -10), radius 0.5; the
camera looks down -z from the origin with side planes at 45 degrees and top and bottom ones at 60.
"""
import math
import struct


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def dot(a, b):
    return f32(f32(f32(a[0] * b[0]) + f32(a[1] * b[1])) + f32(a[2] * b[2]))


S = f32(math.sqrt(0.5))
PLANES = [(-S, 0.0, S), (S, 0.0, S), (0.0, f32(0.8660254), 0.5), (0.0, f32(-0.8660254), 0.5)]
EYE = (0.0, 0.0, 0.0)
FORWARD = (0.0, 0.0, -1.0)
OBJECTS = 32


def position(i):
    return (f32(16.0 + f32(f32(0.05) * i)), 0.0, -10.0)


def accepted(p, radius, k):
    v = [f32(p[j] - EYE[j]) for j in range(3)]
    length = f32(math.sqrt(dot(FORWARD, FORWARD)))
    f = [f32(FORWARD[j] / length) for j in range(3)]
    for index, n in enumerate(PLANES):
        if index < 2 and k > 1.0:
            r = dot(n, f)
            n = [f32(f32(r * f[j]) + f32(f32(n[j] - f32(r * f[j])) / k)) for j in range(3)]
        if dot(n, v) >= radius:
            return False
    return True


def mask(radius, k):
    return sum(1 << i for i in range(OBJECTS) if accepted(position(i), radius, k))


aspect_4x3 = f32(1.3333334)
k = f32(f32(f32(f32(16.0) / f32(9.0)) / aspect_4x3) * f32(1.15))
print("%08x %08x" % (mask(f32(0.5 * 1.25), k), mask(0.5, 1.0)))
