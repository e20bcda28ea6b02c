#!/usr/bin/env python3
"""Checks the feather matrix rows of a sway-road run: what the game composed and converted.

    matrix_check.py FRAMES CSV SNOUT

Each model frame the road runs its feather chain for the snout node (bone 11, anim id 42, armed by the
local-pair switch: SNOUT 1) and for feather 103 (bone 30, armed by the secondary-sway switch) of its
player model. For every row the composed matrix must be the float32 product parent x local summed in the
game's order, the fixed words its conversion to the console's s15.16 layout (integer halves first, two
values a word), the local matrix the frame's turn by 45 degrees, and the row's frame, node and bone the
road's. Prints what differs and exits 1, or exits 0.
"""
import csv
import math
import sys

import numpy as np

from road_checks import check, finish, real

NODES = [("0x11CB8", "11", "42"), ("0x124A0", "30", "103")]


def product(parent, local):
    out = np.zeros(16, dtype=np.float32)
    for i in range(4):
        for j in range(4):
            total = np.float32(0)
            for k in range(4):
                total = np.float32(total + np.float32(parent[4 * i + k] * local[4 * k + j]))
            out[4 * i + j] = total
    return out


def fixed_words(m):
    words = []
    values = [np.int64(np.float32(v * np.float32(65536))) & 0xFFFFFFFF for v in m]
    for i in range(0, 16, 2):
        words.append((values[i] & 0xFFFF0000) | (values[i + 1] >> 16))
    for i in range(0, 16, 2):
        words.append(((values[i] << 16) & 0xFFFFFFFF) | (values[i + 1] & 0xFFFF))
    return [f"{w:08X}" for w in words]


def main(frames, csv_path, snout):
    frames, snout = int(frames), snout == "1"
    nodes = NODES if snout else NODES[1:]
    with open(csv_path, newline="") as f:
        rows = list(csv.DictReader(f))
    check(len(rows) == frames * len(nodes), f"{len(rows)} rows, expected {frames * len(nodes)}")
    for i, row in enumerate(rows):
        frame, (offset, bone, anim) = i // len(nodes) + 1, nodes[i % len(nodes)]
        where = f"frame {frame} node {offset}"
        check(row["FRAME"] == str(frame), f"{where}: FRAME {row['FRAME']}")
        check((row["NODE_REL"], row["BONE_INDEX"], row["BONE_ANIM_ID"]) == (offset, bone, anim), f"{where}: tuple")
        check(int(row["NODE_PTR"], 16) - int(row["MODEL_BIN"], 16) == int(offset, 16), f"{where}: node pointer")
        parent = [real(w) for w in row["PARENT_WORDS16"].split(";")]
        local = [real(w) for w in row["LOCAL_WORDS16"].split(";")]
        composed = np.array([np.float32(float(v)) for v in row["COMPOSED_FLOAT16"].split(";")], dtype=np.float32)
        check(np.array_equal(composed, product(parent, local)), f"{where}: composed {row['COMPOSED_FLOAT16']}")
        check(row["FIXED_WORDS16"].split(";") == fixed_words(composed), f"{where}: fixed {row['FIXED_WORDS16']}")
        turn = math.radians(45 * (frame & 7))
        check(abs(local[0] - math.cos(turn)) < 1e-6 and abs(local[1] - math.sin(turn)) < 1e-6 and
              local[4] == -local[1] and local[5] == local[0], f"{where}: local turn {local[:6]}")
        check(row["SOURCE_MATCHES_COMPOSED"] == "YES" and row["F2L_SOURCE"] == row["COMPOSED_PTR"],
              f"{where}: source")
        check(row["GFX_MATRIX_PTR"] == row["F2L_DEST"] and row["GFX_MATRIX_EQUALS_F2L_DEST"] == "YES",
              f"{where}: destination")
    return finish(f"{len(rows)} rows")


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
