#!/usr/bin/env python3
"""Where the program puts the second player, in float32 steps (struct), for the two-player scene.

Arguments: player 1's start x y z, its yaw in degrees, its step along x a frame and the frames it walked.
Prints six float words in hex: player 2's position after the map setup (70 units in front of player 1's
start along the yaw), then after the settling (70 in front of where player 1 stopped, 60 higher).
"""
import math
import struct
import sys


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def word(x):
    return struct.unpack("I", struct.pack("f", x))[0]


def ahead(x, y, z, yaw):
    r = f32(f32(yaw * f32(3.1415927)) / 180.0)
    return (f32(x + f32(70.0 * f32(math.sin(r)))), y, f32(z + f32(70.0 * f32(math.cos(r)))))


def main():
    x, y, z, yaw, step = (f32(float(v)) for v in sys.argv[1:6])
    frames = int(sys.argv[6])
    at_setup = ahead(x, y, z, yaw)
    for _ in range(frames):
        x = f32(x + step)
    settled = ahead(x, f32(y + 60.0), z, yaw)
    print(" ".join("%08x" % word(v) for v in at_setup + settled))


main()
