#!/usr/bin/env python3
"""Checks the feather sample-time report of a model-road run against the road's feather ledger.

    feather_report_check.py LEDGER CSV STATUS

From the ledger's words alone (sample time, clip, playback, bone 107's rotation and translation, bone
103's rotation, bone 108's scale per frame) it works out, as the report's rules say, each frame's time
class, clip change, bone steps and row kind, which frames write rows (eight quiet ones, every event, at most 384 rows), and
the status counters; then it compares the CSV row by row and the status file key by key. Prints what
differs and exits 1, or exits 0.
"""
import csv
import math
import sys

import numpy as np

from road_checks import check, finish, real

HEADER = ("ROW_KIND,GUEST_LOGIC,GFX_TICK,POANIM_TICK,AE8A8_TICK,JOIN_OK,PLAYER,PLAYER_SLOT,LOCOMOTION,"
          "POANIM_MODE,ANCTRL,CLIP_PTR,CLIP_ID,ANCTRL_INDEX,FLAGS_WORD,PLAYBACK,DIRECTION,SAMPLE_TIME,"
          "SAMPLE_TIME_PREV,SAMPLE_TIME_DELTA,SAMPLE_FRAME,SAMPLE_FRAC,DURATION,ANIMATION_RATE,HORIZ_SPEED,"
          "VX,VY,VZ,APPLY_FN,FILE_PTR,FRAME_START,FRAME_END,ELEM_COUNT,TIME_CLASS,CLIP_CHANGED,BONE_INDEX,"
          "BONE_ANIM_ID,PARENT_INDEX,IS_BODY_CONTROL,RECORD_PTR,QX,QY,QZ,QW,SX,SY,SZ,TX,TY,TZ,T_PTR,"
          "Q_DELTA_RAD,S_DELTA,T_DELTA,LARGE_ROT,LARGE_SCALE,LARGE_TRANS,AUTHORED_CANDIDATE,PROP_LEFT,"
          "PROP_RIGHT").split(",")
STATUS_KEYS = """REASON SCHEMA VERSION ENABLED DIAGNOSTIC_SCHEMA DIAGNOSTIC_VERSION MAX_ROWS RAW_POANIM_UPDATES
POANIM_ACCEPTED AE8A8_RAW AE8A8_ACCEPTED TARGET_SAMPLE_ROWS ROWS_WRITTEN CONTROL_TICKS JOIN_OK JOIN_MISMATCH
SAMPLE_TIME_FORWARD SAMPLE_TIME_SAME SAMPLE_TIME_BACKWARD SAMPLE_TIME_EXPECTED_WRAP SAMPLE_TIME_UNEXPECTED_JUMP
CLIP_ID_CHANGE CLIP_ID_UNEXPECTED_CHANGE BONE107_LARGE_ROTATION_STEP BONE107_LARGE_SCALE_STEP
BONE107_LARGE_TRANSLATION_STEP BONE107_LARGE_STEP_AUTHORED BONE107_LARGE_STEP_UNEXPLAINED
BONE107_RECORD_SAMPLE_MATCH BONE107_RECORD_SAMPLE_MISMATCH INDEPENDENT_SAMPLE_RECONSTRUCTION_AVAILABLE
BONE107_KEY_PROVENANCE_COMPLETE BONE107_STEP_PROPAGATES_TO_LEFT BONE107_STEP_PROPAGATES_TO_RIGHT
BONE108_LARGE_STEP BONE79_LARGE_STEP BODY_CONTROL_BONE BODY_CONTROL_INDEX BODY_CONTROL_LARGE_STEP
BODY_CONTROL_SAMPLE_TIME_SAME LAST_CLIP_ID LAST_SAMPLE_TIME LAST_GATE_REJECT LAST_GATE_REJECT_DETAIL
REJECT_POANIM_NOT_PLAYER_TABLE REJECT_POANIM_STATE_ZERO REJECT_POANIM_ANCTRL_ZERO REJECT_AE8A8_BAD_SKELETON
REJECT_AE8A8_NO_PLUME REJECT_AE8A8_ANIM_BASE_ZERO REJECT_CSV_OPEN_FAILED REJECT_MAX_ROWS CLASSIFICATION
ACTIVE_CLIP_ID_SOURCE SAMPLE_TIME_SOURCE SAMPLE_FRAME_SOURCE CLIP_DURATION_SOURCE WRAP_MODE_SOURCE
KEY_LOOKUP_FUNCTION HORIZONTAL_SPEED_SOURCE ANIMATION_RATE_SOURCE RAW_RECORD_CAPTURED_BEFORE_COMPOSE
PRODUCTION_FIX CLIP_ID_COUNTS""".split()
BONES = [50, 107, 100, 103, 79, 108]  # the road's skeleton, 107 under 50
MAX_ROWS = 384
FRAME_START, FRAME_END = 0, 12  # the clip file's header

def time_class(prev, cur, playback, counts):
    delta = np.float32(cur - prev)
    small = cur <= np.float32(1.05) and prev <= np.float32(1.05)
    looping = playback in (2, 4)
    if looping:
        if small:
            wrap = prev > np.float32(0.8) and cur < np.float32(0.2)
        else:
            wrap = prev > FRAME_END - 2 and cur < FRAME_START + 2
        if wrap:
            counts["SAMPLE_TIME_EXPECTED_WRAP"] += 1
            return "WRAP_EXPECTED"
    if abs(delta) < np.float32(1e-6):
        counts["SAMPLE_TIME_SAME"] += 1
        return "SAME"
    if delta > 0:
        if delta > (np.float32(0.2) if small else np.float32(8.0)):
            counts["SAMPLE_TIME_UNEXPECTED_JUMP"] += 1
            return "UNEXPECTED_JUMP"
        counts["SAMPLE_TIME_FORWARD"] += 1
        return "FORWARD"
    counts["SAMPLE_TIME_BACKWARD"] += 1
    if looping:
        return "BACKWARD"
    counts["SAMPLE_TIME_UNEXPECTED_JUMP"] += 1
    return "UNEXPECTED_JUMP"


def main(ledger_path, csv_path, status_path):
    frames = []
    with open(ledger_path) as ledger:
        for line in ledger:
            if line.startswith("feather "):
                f, t, clip, qz, qw, s108, t107, _, q103y, q103w = line.split()[1:11]
                frames.append({"f": int(f), "time": real(t), "clip": int(clip, 16) >> 16,
                               "playback": (int(clip, 16) >> 8) & 0xFF, "qz": real(qz), "qw": real(qw),
                               "s108": real(s108), "t107": real(t107), "q103y": real(q103y),
                               "q103w": real(q103w)})
    check(len(frames) >= 100, f"{len(frames)} feather frames in the ledger")

    counts = {k: 0 for k in STATUS_KEYS}
    expected = []  # (frame, kind, per-bone values)
    controls = 0
    clip_left = 0
    for i, fr in enumerate(frames):
        prev = frames[i - 1] if i > 0 else None
        kind_class = "NONE"
        changed = False
        if prev is not None:
            kind_class = time_class(prev["time"], fr["time"], fr["playback"], counts)
            if prev["clip"] != fr["clip"]:
                counts["CLIP_ID_CHANGE"] += 1
                if fr["playback"] == 3 or (clip_left != 0 and fr["clip"] == clip_left):
                    counts["CLIP_ID_UNEXPECTED_CHANGE"] += 1
                clip_left = prev["clip"]
                changed = True
        fr["class"], fr["changed"] = kind_class, changed
        compared = prev is not None and prev["clip"] == fr["clip"]
        bones = {b: {"q": 0.0, "s": 0.0, "t": 0.0} for b in BONES}
        if compared:
            dot = float(fr["qz"]) * float(prev["qz"]) + float(fr["qw"]) * float(prev["qw"])
            bones[107]["q"] = 2.0 * math.acos(min(1.0, abs(dot)))
            bones[107]["t"] = abs(float(fr["t107"]) - float(prev["t107"]))
            bones[108]["s"] = abs(float(fr["s108"]) - float(prev["s108"]))
            dot = float(fr["q103y"]) * float(prev["q103y"]) + float(fr["q103w"]) * float(prev["q103w"])
            bones[103]["q"] = 2.0 * math.acos(min(1.0, abs(dot)))
        for b in bones.values():
            b["rot"], b["scale"], b["trans"] = b["q"] > 0.25, b["s"] > 0.05, b["t"] > 2
            b["authored"] = b["rot"] and kind_class in ("FORWARD", "SAME", "WRAP_EXPECTED") and not changed
        b107, b108 = bones[107], bones[108]
        event107 = b107["rot"] or b107["scale"] or b107["trans"]
        if event107:
            counts["BONE107_LARGE_ROTATION_STEP"] += b107["rot"]
            counts["BONE107_LARGE_SCALE_STEP"] += b107["scale"]
            counts["BONE107_LARGE_TRANSLATION_STEP"] += b107["trans"]
            counts["BONE107_LARGE_STEP_AUTHORED" if b107["authored"] else "BONE107_LARGE_STEP_UNEXPLAINED"] += 1
            counts["BONE107_STEP_PROPAGATES_TO_LEFT"] += 1
            counts["BONE107_STEP_PROPAGATES_TO_RIGHT"] += 1
            kind = "BONE107_LARGE" if b107["authored"] else "BONE107_LARGE_UNEXPLAINED"
        elif changed:
            kind = "CLIP_CHANGE"
        elif kind_class == "UNEXPECTED_JUMP":
            kind = "TIME_UNEXPECTED"
        elif kind_class == "WRAP_EXPECTED":
            kind = "TIME_WRAP"
        elif b108["rot"] or b108["scale"]:
            kind = "BONE108_LARGE"
        else:
            kind = "CONTROL"
        if b108["rot"] or b108["scale"]:
            counts["BONE108_LARGE_STEP"] += 1
        if kind == "CONTROL":
            if controls >= 8:
                continue
            controls += 1
        expected.append((fr, kind, event107, bones))
    kinds = {k for _, k, _, _ in expected}
    check({"BONE107_LARGE", "CLIP_CHANGE", "TIME_UNEXPECTED", "TIME_WRAP", "BONE108_LARGE", "CONTROL"} <= kinds,
          f"the road's frames show every kind of row: {sorted(kinds)}")

    with open(csv_path, newline="") as f:
        rows = list(csv.reader(f))
    check(rows and rows[0] == HEADER, "the CSV header")
    rows = rows[1:]
    check(len(rows) <= MAX_ROWS, f"{len(rows)} rows, at most {MAX_ROWS}")
    wanted = [(fr, kind, e107, bones, b) for fr, kind, e107, bones in expected for b in BONES][:MAX_ROWS]
    check(len(rows) == len(wanted), f"{len(rows)} rows written, {len(wanted)} expected")
    col = {name: i for i, name in enumerate(HEADER)}
    for row, (fr, kind, e107, bones, bone) in zip(rows, wanted):
        at = f"frame {fr['f']} bone {bone}"
        if not check(len(row) == len(HEADER), f"{at}: {len(row)} columns"):
            continue
        v = bones[bone]
        check(row[col["ROW_KIND"]] == kind, f"{at}: kind {row[col['ROW_KIND']]}, expected {kind}")
        for name in ("GUEST_LOGIC", "POANIM_TICK", "AE8A8_TICK"):
            check(int(row[col[name]]) == fr["f"], f"{at}: {name} {row[col[name]]}")
        check(row[col["JOIN_OK"]] == "1", f"{at}: joined")
        check(np.float32(row[col["SAMPLE_TIME"]]) == fr["time"], f"{at}: sample time {row[col['SAMPLE_TIME']]}")
        check(int(row[col["CLIP_ID"]]) == fr["clip"], f"{at}: clip")
        check(int(row[col["PLAYBACK"]]) == fr["playback"], f"{at}: playback")
        check(row[col["TIME_CLASS"]] == fr["class"], f"{at}: class {row[col['TIME_CLASS']]}, expected {fr['class']}")
        check(row[col["CLIP_CHANGED"]] == str(int(fr["changed"])), f"{at}: clip changed")
        check(int(row[col["BONE_ANIM_ID"]]) == bone, f"{at}: anim id {row[col['BONE_ANIM_ID']]}")
        check(row[col["IS_BODY_CONTROL"]] == str(int(bone == 50)), f"{at}: body-control bone")
        if bone == 107:
            check(np.float32(row[col["QZ"]]) == fr["qz"] and np.float32(row[col["QW"]]) == fr["qw"],
                  f"{at}: rotation")
            check(np.float32(row[col["TX"]]) == fr["t107"], f"{at}: translation")
        if bone == 108:
            check(np.float32(row[col["SX"]]) == fr["s108"], f"{at}: scale")
        if bone == 103:
            check(np.float32(row[col["QY"]]) == fr["q103y"] and np.float32(row[col["QW"]]) == fr["q103w"],
                  f"{at}: rotation")
        for name, key in (("Q_DELTA_RAD", "q"), ("S_DELTA", "s"), ("T_DELTA", "t")):
            check(abs(float(row[col[name]]) - v[key]) <= 1e-6, f"{at}: {name} {row[col[name]]}, expected {v[key]}")
        for name, key in (("LARGE_ROT", "rot"), ("LARGE_SCALE", "scale"), ("LARGE_TRANS", "trans"),
                          ("AUTHORED_CANDIDATE", "authored")):
            check(row[col[name]] == str(int(v[key])), f"{at}: {name}")
        check(row[col["PROP_LEFT"]] == row[col["PROP_RIGHT"]] == str(int(e107)), f"{at}: propagation")

    status = {}
    order = []
    with open(status_path) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            order.append(key)
            status[key] = value
    check(order == STATUS_KEYS, f"status keys in order: {order}")
    check(status.get("REASON") == "shutdown", "the last status is the shutdown's")
    n = len(frames)
    counts.update({"RAW_POANIM_UPDATES": n, "POANIM_ACCEPTED": n, "AE8A8_RAW": n, "AE8A8_ACCEPTED": n,
                   "JOIN_OK": n, "JOIN_MISMATCH": 0, "ROWS_WRITTEN": len(wanted), "TARGET_SAMPLE_ROWS": len(wanted),
                   "CONTROL_TICKS": controls})
    counted = [k for k in STATUS_KEYS[7:36] if not k.startswith(("BONE107_RECORD", "INDEPENDENT", "BONE107_KEY"))]
    for key in counted:
        check(status.get(key) == str(counts[key]), f"status {key}={status.get(key)}, expected {counts[key]}")
    bounded = len(expected) * len(BONES) > MAX_ROWS
    check((status.get("REJECT_MAX_ROWS", "0") != "0") == bounded, f"REJECT_MAX_ROWS={status.get('REJECT_MAX_ROWS')}")
    check(status.get("BODY_CONTROL_BONE") == "50" and status.get("BODY_CONTROL_INDEX") == "0", "body-control bone")
    clips = {}
    for fr in frames:
        clips[fr["clip"]] = clips.get(fr["clip"], 0) + 1
    check(status.get("CLIP_ID_COUNTS") == ",".join(f"{c}:{k}" for c, k in clips.items()), "clip counts")
    check(np.float32(status.get("LAST_SAMPLE_TIME", "nan")) == frames[-1]["time"], "last sample time")

    return finish(f"{len(frames)} frames, {len(rows)} rows")


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
