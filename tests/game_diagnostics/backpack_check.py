#!/usr/bin/env python3
"""Checks the backpack-flap witness of a backpack-road run against the road's rules.

    backpack_check.py FRAMES CSV STATUS ANOMALIES [TREE_DRAWS [TICKS]]

Each model frame f the road draws its own model (asset 0x62B, two nodes, outside any backpack draw) and
then the backpack (asset 0x621, three nodes). A backpack node k keeps two matrices; its node call moves
the current one into the previous one and writes the frame's: the scale 1 + k/4 on the diagonal,
translation (f/2, k, -f/8), and in frame 9 node 1's second diagonal word a NaN. The witness samples
before that call, so frame f's row of node k shows the matrices of frames f-2 and f-1 (zeros before the
first). TREE_DRAWS (0 when not given) is how many model-tree draws a frame makes (the tree variant's one).
TICKS (1 when not given) is how far the logic tick count, the FRAME column, moves each frame: 2 when the
attract demo's tick overlay advances it once more (the demo variant with its dispatcher traces on).
Every row, the counters of the status file the exit wrote and the anomalies file are worked out
from that in float32 and compared. Prints what differs and exits 1, or exits 0.
"""
import csv
import struct
import sys

import numpy as np

from road_checks import check, finish

NODES = 3
NAN_FRAME = 9
NODE_SIZE = 24  # a dual-matrix node of the road


def matrix(frame, k):
    """The 16 words the road's node call leaves for node k in `frame` (0: none yet)."""
    m = np.zeros(16, dtype=np.float32)
    if frame >= 1:
        m[0] = m[5] = m[10] = np.float32(1) + np.float32(0.25) * np.float32(k)
        m[15] = 1
        m[12] = np.float32(0.5) * np.float32(frame)
        m[13] = k
        m[14] = np.float32(-0.125) * np.float32(frame)
    words = [struct.unpack("<I", struct.pack("<f", v))[0] for v in m]
    if frame == NAN_FRAME and k == 1:
        words[5] = 0x7FC00000
    return ":".join(f"{w:08x}" for w in words)


def node_type(caller):
    for start, end, name in ((0x800E2AA4, 0x800E2C54, "DUAL_MTX_800E2AA4"), (0x800E2C54, 0x800E2E48, "DUAL_MTX_800E2C54"),
                             (0x800E2E48, 0x800E3220, "DUAL_MTX_800E2E48")):
        if start <= caller < end:
            return name
    return "DUAL_MTX_800E2180"


def keys(path):
    with open(path) as f:
        return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)


def main(frames, csv_path, status_path, anomalies_path, tree_draws="0", ticks="1"):
    frames = int(frames)

    def tick(f):
        """The logic tick count while frame f draws."""
        return 1 + int(ticks) * (f - 1)

    with open(csv_path, newline="") as f:
        rows = list(csv.DictReader(f))
    check(len(rows) == NODES * frames, f"{len(rows)} rows, expected {NODES * frames}")
    first = rows[0] if rows else {}
    node0 = int(first.get("NODE_ID", "0"), 16)
    command0 = int(first.get("GEOCMD_PTR", "0"), 16)
    elapsed = 0
    for i, row in enumerate(rows[: NODES * frames]):
        f, k = i // NODES + 1, i % NODES
        where = f"frame {f} node {k}"
        node = node0 + NODE_SIZE * k
        check(row["FRAME"] == str(tick(f)), f"{where}: FRAME {row['FRAME']}")
        check(int(row["GFX_TICK"]) >= elapsed, f"{where}: elapsed went back")
        elapsed = int(row["GFX_TICK"])
        check(row["MODEL_RESOURCE_ID"] == "0x621", f"{where}: resource {row['MODEL_RESOURCE_ID']}")
        check(row["MODEL_BIN"] == first["MODEL_BIN"], f"{where}: bin {row['MODEL_BIN']}")
        check(int(row["NODE_ID"], 16) == node, f"{where}: node {row['NODE_ID']}")
        # The translated code keeps no return address in the register record at a call, so ra holds what
        # the game last left there; the node's kind must still follow it by the ranges.
        check(row["NODE_TYPE"] == node_type(int(row["CALLER_RA"], 16)),
              f"{where}: caller {row['CALLER_RA']} {row['NODE_TYPE']}")
        check(int(row["GEOCMD_PTR"], 16) == command0 + 4 * k, f"{where}: command {row['GEOCMD_PTR']}")
        check(int(row["NODE_WORD0"], 16) == k, f"{where}: node word 0 {row['NODE_WORD0']}")
        # Byte 8 starts the node's draw count, which stays below 2^24 here.
        check(row["NODE_BYTE8"] == "0x00" and row["NODE_BYTE9"] == "0x00", f"{where}: node bytes")
        for column in ("ANIMATION_CONTROL", "PARENT_MATRIX", "LOCAL_MATRIX", "COMPOSED_MATRIX",
                       "INTERPOLATED_MATRIX"):
            check(row[column] == "NA", f"{where}: {column} {row[column]}")
        check(row["TRANSFORM_TAG"] == "NONE" and row["DRAW_SUBMITTED"] == "YES", f"{where}: tag/submitted")
        check(row["PREVIOUS_MATRIX"] == matrix(f - 2, k), f"{where}: previous {row['PREVIOUS_MATRIX']}")
        check(row["CURRENT_MATRIX"] == matrix(f - 1, k), f"{where}: current {row['CURRENT_MATRIX']}")
        check(row["DL_ID"] == first["DL_ID"], f"{where}: display list {row['DL_ID']}")
        values = [np.float32(float(row[c])) for c in ("SCALE", "POS_X", "POS_Y", "POS_Z")]
        check(values == [np.float32(0.75), np.float32(1.5), np.float32(-2.0), np.float32(0.25)],
              f"{where}: scale and position {values}")
        previous, current = int(row["PREV_MTX_PTR"], 16), int(row["CURR_MTX_PTR"], 16)
        check(current - previous == 64, f"{where}: the two matrices are not neighbours")
        check(previous == int(first["PREV_MTX_PTR"], 16) + 128 * k,
              f"{where}: previous matrix pointer {row['PREV_MTX_PTR']}")

    status = keys(status_path)
    anomalous = sum(1 for f in (NAN_FRAME + 1, NAN_FRAME + 2) if f <= frames)
    expected = {
        "ASSET_RESOLVE_HITS": 2 * frames, "D674C_HIT_COUNT": 2 * frames, "ASSET_0621_HITS": frames,
        "ASSET_0625_HITS": 0, "ASSET_OTHER_HITS": frames, "D674C_TRACKED_HIT_COUNT": frames,
        "DE448_TOTAL_HITS": 2 * frames, "DE448_BACKPACK_FILTER_HITS": frames,
        "DE498_TOTAL_HITS": int(tree_draws) * frames, "POBACKPACK_ENTRY3_HITS": 0,
        "E2AA4_TOTAL_HITS": 5 * frames, "E2AA4_BACKPACK_FILTER_HITS": 3 * frames,
        "E2180_TOTAL_HITS": 5 * frames, "E2180_BACKPACK_FILTER_HITS": 3 * frames,
        "E2180_SAMPLE_WRITTEN_COUNT": 3 * frames, "SAMPLE_COUNT": 3 * frames, "ANOMALY_COUNT": anomalous,
        "UNIQUE_NODE_COUNT": NODES, "DRAW_CONTEXT_MAX_DEPTH": 1, "FILTER_SCOPE_OVERFLOW_EVENTS": 0,
        "E2180_REJECT_NO_ACTIVE_MODEL_CONTEXT": 2 * frames, "E2180_REJECT_NO_NODE_CONTEXT": 0,
        "ASSET_OTHER_UNIQUE_SLOTS": 1, "ASSET_OTHER_EVICTIONS": 0, "FIRST_HIT_FRAME": 1,
        "LAST_FRAME": tick(frames),
    }
    for key, value in expected.items():
        check(status.get(key) == str(value), f"status {key}={status.get(key)}, expected {value}")
    for key, value in {"LAST_FLUSH_REASON": "shutdown", "BACKPACK_FIRST_HIT": "YES",
                       "DRAW_CONTEXT_STACK_OVERFLOW": "NO", "FIRST_MODEL_RESOURCE_ID": "0x621",
                       "FIRST_MODEL_BIN": first.get("MODEL_BIN"), "FIRST_NODE_PTR": f"0x{node0:08x}",
                       "ASSET_0x621_MODEL_BIN": first.get("MODEL_BIN")}.items():
        check(status.get(key) == value, f"status {key}={status.get(key)}, expected {value}")
    check(status.get("ASSET_OTHER_00_ID", "").startswith(f"0x0000062b_HITS={frames}_MODEL_BIN="),
          f"status ASSET_OTHER_00_ID={status.get('ASSET_OTHER_00_ID')}")

    anomalies = keys(anomalies_path)
    check(anomalies.get("reason") == "shutdown", f"anomalies reason {anomalies.get('reason')}")
    check(anomalies.get("samples") == str(3 * frames), f"anomalies samples {anomalies.get('samples')}")
    check(anomalies.get("anomalies") == str(anomalous), f"anomalies count {anomalies.get('anomalies')}")
    # The anomalous samples are node 1's of the two frames after the NaN; the file names the oldest of
    # them that the last 256 samples still hold.
    bad = [(f, NODES * (f - 1) + 1) for f in (NAN_FRAME + 1, NAN_FRAME + 2) if f <= frames]
    held = [f for f, index in bad if index >= NODES * frames - 256]
    if held:
        check(anomalies.get("first_bad_stage") == "DUAL_MTX_NONFINITE", "anomalies: no bad stage")
        check(anomalies.get("bad_frame") == str(tick(held[0])), f"anomalies bad frame {anomalies.get('bad_frame')}")
        check(anomalies.get("bad_node") == f"0x{node0 + NODE_SIZE:08x}", f"anomalies node {anomalies.get('bad_node')}")
    else:
        check(anomalies.get("first_bad_stage") == "NO_ANOMALY_PROVEN", "anomalies: an anomaly out of the ring")
    return finish(f"{len(rows)} rows")


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
