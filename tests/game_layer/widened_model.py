#!/usr/bin/env python3
"""The widened object test of the game layer, in float32 steps (struct), for the game-layer scene's objects.

Prints two masks in hex: the objects the widened test accepts (attract demo, Expand on a 16:9 window),
then those the game's own 4:3 test accepts. Object i sits at (16.0 + 0.05 i, 0, -10), radius 0.5; the
camera looks down -z from the origin with side planes at 45 degrees and top and bottom ones at 60.
With "boxes", the same for the view scene's map pieces: piece i the cube of half side 0.75 around object i.
"""
import math
import struct
import sys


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


def plane_normal(index, n, k):
    """The plane's normal, its sideways part divided by k for the side planes when k widens."""
    if index < 2 and k > 1.0:
        length = f32(math.sqrt(dot(FORWARD, FORWARD)))
        f = [f32(FORWARD[j] / length) for j in range(3)]
        r = dot(n, f)
        return [f32(f32(r * f[j]) + f32(f32(n[j] - f32(r * f[j])) / k)) for j in range(3)]
    return n


def accepted(p, radius, k):
    v = [f32(p[j] - EYE[j]) for j in range(3)]
    return all(dot(plane_normal(index, n, k), v) < radius for index, n in enumerate(PLANES))


def box_accepted(p, half, k):
    """The planes' distances are 0 and the eye is the origin, so the widened and the game's test agree in
    form: the corner nearest each plane must lie inside it."""
    lo = [f32(c - half) for c in p]
    hi = [f32(c + half) for c in p]
    for index, n in enumerate(PLANES):
        m = plane_normal(index, n, k)
        q = [lo[j] if m[j] >= 0.0 else hi[j] for j in range(3)]
        if dot(m, q) >= 0.0:
            return False
    return True


def mask(radius, k):
    return sum(1 << i for i in range(OBJECTS) if accepted(position(i), radius, k))


def box_mask(k):
    return sum(1 << i for i in range(OBJECTS) if box_accepted(position(i), 0.75, k))


aspect_4x3 = f32(1.3333334)
k = f32(f32(f32(f32(16.0) / f32(9.0)) / aspect_4x3) * f32(1.15))
if sys.argv[1:] == ["boxes"]:
    print("%08x %08x" % (box_mask(k), box_mask(1.0)))
else:
    print("%08x %08x" % (mask(f32(0.5 * 1.25), k), mask(0.5, 1.0)))
