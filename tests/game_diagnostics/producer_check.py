#!/usr/bin/env python3
"""Checks the feather producer report of a model-road run against the road's feather ledger and scipy.

    producer_check.py LEDGER CSV

The road poses six bones (50, 107 under 50, 100 and 103 under 107, 79 and 108 under 50) each logic tick:
the first pose routine leaves a rotation and a scale per slot, the second a matrix. For every row the
script takes the slot's 16 words from the row itself and works out what the report must say: for the
matrix rows the column lengths, the determinant and, with scipy's Rotation, the rotation (sign free,
1e-5); for bone 103 also the turn the ledger gives (a half-angle about y) and the change from the tick
before; for the pose rows the normalised quaternion and the scales of the slot and its parent. Prints
what differs and exits 1, or exits 0.
"""
import csv
import math
import sys

import numpy as np
from scipy.spatial.transform import Rotation

from road_checks import check, finish, real

HEADER = ("FRAME,SEAM,BONE_INDEX,BONE_ANIM_ID,PARENT_INDEX,SLOT_PTR,ANIM_RECORD,ADDITIVE_CTX,ADDITIVE_BYTE8,"
          "ADDITIVE_BYTE9,LOCOMOTION,BASE_SX,BASE_SY,BASE_SZ,PARENT_SX,PARENT_SY,PARENT_SZ,COMPOSED_SX,COMPOSED_SY,"
          "COMPOSED_SZ,FINAL_SX,FINAL_SY,FINAL_SZ,FINAL_DET,BASE_QW,BASE_QX,BASE_QY,BASE_QZ,SLOT_W0,SLOT_W1,"
          "SLOT_W2,SLOT_W3,SLOT_W4,SLOT_W5,SLOT_W6,SLOT_W7,SLOT_W8,SLOT_W9,SLOT_W10,SLOT_W11,SLOT_W12,SLOT_W13,"
          "SLOT_W14,SLOT_W15,PARENT_ROTATION_Q,LOCAL_ROTATION_Q,FINAL_ROTATION_Q,FINAL_UNIFORM_SCALE,"
          "ROTATION_DELTA_RAD,ROTATION_ORTHOGONALITY_ERROR,ROTATION_DETERMINANT,QUATERNION_SIGN_FLIPPED").split(",")
SKELETON = [(50, -1), (107, 0), (100, 1), (103, 1), (79, 0), (108, 0)]
ROWS = [(i, b, p) for i, (b, p) in enumerate(SKELETON) if b == 79 or b == 107 or 100 <= b <= 105]

def quat(text):
    return None if text == "UNKNOWN" else np.array([float(v) for v in text.split(";")])  # w, x, y, z


def same_rotation(q, wxyz, tolerance=1e-5):
    return q is not None and min(np.abs(q - wxyz).max(), np.abs(q + wxyz).max()) <= tolerance


def main(ledger_path, csv_path):
    half_angles = {}
    with open(ledger_path) as ledger:
        for line in ledger:
            if line.startswith("feather "):
                fields = line.split()
                half_angles[int(fields[1])] = real(fields[8])
    with open(csv_path, newline="") as f:
        rows = list(csv.reader(f))
    check(rows and rows[0] == HEADER, "the CSV header")
    rows = rows[1:]
    frames = sorted(half_angles)
    check(len(rows) == 2 * len(ROWS) * len(frames), f"{len(rows)} rows for {len(frames)} frames")
    col = {name: i for i, name in enumerate(HEADER)}
    expected_order = [(f, seam, i, b, p) for f in frames for seam in ("AE8A8", "AE820") for i, b, p in ROWS]
    previous = None  # the last matrix row of bone 103: frame, quaternion
    slots = {}  # (frame, seam, index) -> the slot's floats
    mirrored = 0
    for row, (f, seam, index, bone, parent) in zip(rows, expected_order):
        at = f"frame {f} {seam} bone {bone}"
        if not check(len(row) == len(HEADER), f"{at}: {len(row)} columns"):
            continue
        got = (int(row[col["FRAME"]]), row[col["SEAM"]], int(row[col["BONE_INDEX"]]), int(row[col["BONE_ANIM_ID"]]),
               int(row[col["PARENT_INDEX"]]))
        if not check(got == (f, seam, index, bone, parent), f"{at}: row names {got}"):
            continue
        check((row[col["ADDITIVE_BYTE8"]], row[col["ADDITIVE_BYTE9"]]) == ("0x5A", "0xA5"), f"{at}: additive bytes")
        words = np.array([real(row[col[f"SLOT_W{k}"]]) for k in range(16)], dtype=np.float64)
        slots[(f, seam, index)] = words
        final = quat(row[col["FINAL_ROTATION_Q"]])
        delta = float(row[col["ROTATION_DELTA_RAD"]])
        if seam == "AE820":
            m = words.reshape(4, 4)[:3, :3]
            lengths = np.linalg.norm(m, axis=0)
            scale = lengths.mean()
            check(abs(float(row[col["FINAL_UNIFORM_SCALE"]]) - scale) <= 1e-5 * scale, f"{at}: uniform scale")
            for k, axis in enumerate("XYZ"):
                check(abs(float(row[col[f"FINAL_S{axis}"]]) - lengths[k]) <= 1e-5 * scale, f"{at}: column {axis}")
            det = np.linalg.det(m)
            check(abs(float(row[col["FINAL_DET"]]) - det) <= 1e-4 * abs(det), f"{at}: determinant {det}")
            check(abs(float(row[col["ROTATION_DETERMINANT"]]) - det) <= 1e-4 * abs(det), f"{at}: rotation's determinant")
            c = m / scale
            error = (abs(c[:, 1] @ c[:, 2]) + abs(c[:, 0] @ c[:, 2]) + abs(c[:, 0] @ c[:, 1]) +
                     sum(abs(c[:, k] @ c[:, k] - 1) for k in range(3)))
            check(abs(float(row[col["ROTATION_ORTHOGONALITY_ERROR"]]) - error) <= 1e-5, f"{at}: orthogonality")
            check(error <= 1e-5, f"{at}: the road's matrices are rotations times scales ({error})")
            if det > 0:
                x, y, z, w = Rotation.from_matrix(m / scale).as_quat()
                check(same_rotation(final, np.array([w, x, y, z])), f"{at}: rotation {final} vs scipy {w, x, y, z}")

            else:
                mirrored += 1
                check(final is not None, f"{at}: a mirror matrix is still taken apart")
            if bone == 100:
                check(abs(scale - 2) <= 1e-6, f"{at}: bone 100 is twice its size")
            if bone == 103:
                h = half_angles[f]
                x, y, z, w = Rotation.from_rotvec([0, 2 * h, 0]).as_quat()
                check(same_rotation(final, np.array([w, x, y, z])), f"{at}: 103 turned {2 * h} about y")
                if previous is not None and previous[0] + 1 == f:
                    d = float(np.dot(previous[1], final))
                    check(abs(delta - 2 * math.acos(min(1.0, abs(d)))) <= 1e-5, f"{at}: delta {delta}")
                    check(row[col["QUATERNION_SIGN_FLIPPED"]] == ("YES" if d < 0 else "NO"), f"{at}: flip")
                else:
                    check(delta == -1, f"{at}: the first delta is -1")
                previous = (f, final)
            else:
                check(delta == -1 and row[col["QUATERNION_SIGN_FLIPPED"]] == "NO", f"{at}: no delta")
        else:
            q = words[:4]
            check(same_rotation(final, q / np.linalg.norm(q), 1e-6), f"{at}: pose rotation")
            for k, axis in enumerate("XYZ"):
                check(abs(float(row[col[f"COMPOSED_S{axis}"]]) - words[4 + k]) <= 1e-6, f"{at}: pose scale")
            parent_words = slots.get((f, seam, parent))
            if parent_words is not None:
                for k, axis in enumerate("XYZ"):
                    check(abs(float(row[col[f"PARENT_S{axis}"]]) - parent_words[4 + k]) <= 1e-6, f"{at}: parent scale")
                parent_q = parent_words[:4] / np.linalg.norm(parent_words[:4])
                check(same_rotation(quat(row[col["PARENT_ROTATION_Q"]]), parent_q, 1e-6), f"{at}: parent")
            check(delta == -1, f"{at}: no delta on pose rows")
    check(mirrored == len([f for f in frames if f % 10 == 0]), f"{mirrored} mirrored rows of bone 79")
    return finish(f"{len(frames)} frames, {len(rows)} rows, {mirrored} mirrored")


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
