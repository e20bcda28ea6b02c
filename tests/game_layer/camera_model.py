#!/usr/bin/env python3
"""The yaw the analog camera gives a held stick, worked out apart from the program.

The camera's turn rate moves from its last value toward the stick with a time constant of 0.055 s; a
frame of length dt turns the yaw by the exact integral of that rate (a = -expm1(-dt / 0.055)) times the
speed of the sensitivity (20 x sensitivity + 60 degrees a second), with x mirrored for InvertX. A frame
without camera input sets the rate back to 0 and turns nothing. Floats are rounded to float32 where the
program keeps them (struct).

Usage: camera_model.py SENSITIVITY INVERT DEAD_ZONE_PERCENT AXIS FRAMES START_YAW [QUIET_FRAME...]
  AXIS is the right stick's SDL axis value, held right; QUIET_FRAME lists the frames without camera input.
Prints the yaw's float32 bits after the frames and the frames that turned, one bit each, in hexadecimal.
"""
import math
import struct
import sys


def f32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def bits(value):
    return struct.unpack("I", struct.pack("f", value))[0]


def stick_after_dead_zone(x, dead_zone):
    d = f32(min(max(dead_zone, 0.0), f32(0.95)))
    m = abs(x)
    if m > d and m != 0.0:
        s = f32(f32(min(m, 1.0) - d) / f32(f32(1.0 - d) * m))
        return f32(x * s)
    return 0.0


def main(argv):
    sensitivity, invert, dead_zone_percent, axis, frames = (int(a) for a in argv[1:6])
    yaw = f32(float(argv[6]))
    quiet = {int(a) for a in argv[7:]}
    x = stick_after_dead_zone(f32(axis / 32768.0), f32(dead_zone_percent / 100.0))
    target = -x if invert & 1 else x
    speed = f32(20.0 * sensitivity + 60.0)
    dt = f32(1.0 / 30.0)
    a = -math.expm1(dt / -0.055)
    rate = 0.0
    turned = 0
    for frame in range(frames):
        if frame in quiet or x == 0.0:
            rate = 0.0
            continue
        change = target * dt + 0.055 * a * (rate - target)
        rate = f32(rate + a * (target - rate))
        step = f32(speed * change)
        if step == 0.0:
            continue
        before = yaw
        yaw = f32(math.fmod(f32(yaw + step), 360.0))
        if yaw < 0.0:
            yaw = f32(yaw + 360.0)
        turned |= (1 << frame) if yaw != before else 0
    print("%08x %08x" % (bits(yaw), turned))


if __name__ == "__main__":
    main(sys.argv)
