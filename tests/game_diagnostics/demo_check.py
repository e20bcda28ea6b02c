"""Checks the attract-demo lines of a run of the model road's demo variant against its demo ledger.

Usage: demo_check.py LEDGER OUTPUT MODE, MODE one of
  parity  VELTO_DIAG_DEMO1_PARITY: one parity row per new position of demo 1, with the frame's words
  ud5     VELTO_DIAG_UD5 (and VELTO_DIAG_ATTRACT): the ud5 window's lines and the camera input chain's
  ud4     VELTO_DIAG_ATTRACT with VELTO_UD4_WALKSTART: the node setters' lines in the walk window
  target  VELTO_DIAG_DEMO1_TARGET: the random routines' rows at demo-1 positions 79 to 84
  projectile  VELTO_DIAG_DEMO1_PROJECTILE: the egg routines' rows at demo-1 positions 306 to 390
  dispatch  VELTO_DIAG_ATTRACT with VELTO_UD4_WALKSTART and VELTO_DIAG_DEMO_PATH: the overlay dispatcher's
          traces around the demo's overlay calls (demo tick, demo sync, shot, pivot and camera overlays)
  demo7   VELTO_DIAG_DEMO7_DRIFT: demo 8's drift lines after each demo tick and the demo7 hooks' lines
  off     every switch off: none of these lines
"""
import re
import sys

import numpy as np

from road_checks import check, finish, real

FIELDS = ["FRAME", "MODE", "STAGE_SUB", "MAP", "POSITION", "PLAYER", "POS_X", "POS_Y", "POS_Z", "YAW", "VEL_X", "VEL_Z",
          "TSPD", "STATE", "GS", "CAM_X", "CAMCTRL", "SEL", "RING", "ENABLE_BEFORE", "ENABLE_AFTER", "ENABLED",
          "LEFT", "RIGHT"]
RECORDS_BASE = 0x8041D048
MARKER = 0x54524143


def signed(word):
    return word - (1 << 32) if word & 0x80000000 else word


def byte_s8(byte):
    return byte - 256 if byte > 127 else byte


def read_ledger(path):
    frames, records = {}, {}
    for line in open(path):
        parts = line.split()
        if parts and parts[0] == "demo":
            words = [int(w, 16) for w in parts[1:]]
            frames[words[0]] = dict(zip(FIELDS, words))
        elif parts and parts[0] == "demo-record":
            records[int(parts[1])] = bytes.fromhex(parts[2])
    return frames, records


def fields_of(line):
    """The key=value fields of a trace line (values as text)."""
    return dict(re.findall(r"(\w+)=(\S+)", line))


def trace_index(position):
    return max(position, 1) - 1 if position <= 1000 else position - 1013


def ordinal(position):
    return position if position < 1000 else position - 1012


def in_demo5(w):
    return signed(w["MODE"]) == 5 and w["STAGE_SUB"] == 5


def check_parity(frames, records, lines):
    rows = [l for l in lines if l.startswith("[demo1-parity] ")]
    headers = [i for i, l in enumerate(lines) if l.startswith("[demo1-parity-header] ")]
    check(len(headers) == 1, f"{len(headers)} parity headers")
    if headers:
        first_row = next((i for i, l in enumerate(lines) if l.startswith("[demo1-parity] ")), None)
        check(first_row is None or headers[0] < first_row, "the header comes after a row")
        columns = lines[headers[0]].split(" ", 1)[1].split(",")
        check(len(columns) == 62 and columns[:3] == ["phase", "pc", "seq"] and columns[-1] == "sel",
              f"header columns {columns[:3]}..{columns[-1]} ({len(columns)})")
    expected, last = [], -1
    for f in sorted(frames):
        w = frames[f]
        p = signed(w["POSITION"])
        if signed(w["MODE"]) == 5 and w["STAGE_SUB"] == 0 and 1 <= p <= 421 and p != last:
            expected.append(f)
            last = p
    check(len(rows) == len(expected), f"{len(rows)} parity rows, the ledger gives {len(expected)}")
    previous_elapsed = -1
    for row, f in zip(rows, expected):
        w = frames[f]
        v = row.split(" ", 1)[1].split(",")
        check(len(v) == 62, f"frame {f}: {len(v)} values")
        if len(v) != 62:
            continue
        post = signed(w["POSITION"])
        check(v[0] == "entry_800151BC" and v[1] == "800151bc", f"frame {f}: phase {v[0]} pc {v[1]}")
        check(int(v[2]) == f, f"frame {f}: seq {v[2]}")
        check(int(v[4]) == f - 1, f"frame {f}: vi {v[4]} (retraces before this frame's)")
        elapsed = int(v[3])
        check(elapsed >= previous_elapsed and (previous_elapsed >= 0 or elapsed == 0),
              f"frame {f}: elapsed_ns {elapsed} after {previous_elapsed}")
        previous_elapsed = elapsed
        check(int(v[5], 16) == w["GS"] and np.float32(v[6]) == real(f"{w['GS']:08x}"), f"frame {f}: gs {v[5]}")
        check([int(x) for x in v[7:14]] == [5, 0, 0, signed(w["MAP"]), post, post - 1, 2 * f],
              f"frame {f}: game words {v[7:14]}")
        check(bytes(int(x) for x in v[14:20]) == records[post - 1], f"frame {f}: record bytes {v[14:20]}")
        for name, column in (("POS_X", 33), ("POS_Y", 34), ("POS_Z", 35)):
            check(int(v[column], 16) == w[name], f"frame {f}: {name} bits {v[column]}")
        check(np.float32(v[26]) == real(f"{w['YAW']:08x}") and int(v[29], 16) == w["YAW"], f"frame {f}: yaw")
        check(int(v[42], 16) == w["VEL_X"] and int(v[43], 16) == w["VEL_Z"], f"frame {f}: velocity bits")
        vx, vz = real(f"{w['VEL_X']:08x}"), real(f"{w['VEL_Z']:08x}")
        check(np.float32(v[44]) == np.sqrt(vx * vx + vz * vz, dtype=np.float32), f"frame {f}: velxz {v[44]}")
        check(int(v[46], 16) == w["TSPD"], f"frame {f}: tspd bits {v[46]}")
        check(int(v[51]) == signed(w["STATE"]), f"frame {f}: px_cur {v[51]}")
        check(np.float32(v[57]) == real(f"{w['CAM_X']:08x}"), f"frame {f}: camx {v[57]}")
        check(np.float32(v[60]) == real(f"{w['CAMCTRL']:08x}"), f"frame {f}: camctrl {v[60]}")
        check(int(v[61]) == signed(w["SEL"]), f"frame {f}: sel {v[61]}")


def check_ud5(frames, records, lines):
    # The window's lines in order against what the ledger says each frame entry saw.
    window = [l for l in lines if l.startswith(("[ud5-epoch-entry]", "[ud5-record]", "[ud5-checkpoint]"))]
    expected, open_, rec_ord, epoch = [], False, -1, 0
    for f in sorted(frames):
        w = frames[f]
        inside = in_demo5(w) and signed(w["MAP"]) == 296
        if inside and not open_:
            epoch += 1
            open_, rec_ord = True, -1
            expected.append(("epoch", f - 1, epoch))
            expected.append(("checkpoint", "map-entry", f - 1, -1))
        elif not inside:
            open_ = False
        if open_:
            k = ordinal(signed(w["POSITION"]))
            if k != rec_ord:
                rec_ord = k
                expected.append(("record", k, f))
                if k == 0:
                    expected.append(("checkpoint", "r0-record-consume", f, 0))
            if rec_ord == 0:
                expected.append(("checkpoint", "r0-cam-entry", f, 0))  # the tick's first camera entry
    check(len(window) == len(expected), f"{len(window)} window lines, the ledger gives {len(expected)}")
    for line, want in zip(window, expected):
        v = fields_of(line)
        check(v.get("runtime") == "RT", f"no runtime=RT: {line}")
        if want[0] == "epoch":
            check(line.startswith("[ud5-epoch-entry]") and int(v["logic_tick"]) == want[1] and
                  int(v["ud5epoch"]) == want[2] and int(v["epoch"]) == MARKER and v["map"] == "296",
                  f"{want}: {line}")
        elif want[0] == "checkpoint":
            check(line.startswith("[ud5-checkpoint]") and v["phase"] == want[1] and int(v["tick"]) == want[2] and
                  int(v["rec_ord"]) == want[3], f"{want}: {line}")
        else:
            k = want[1]
            raw = records[k]
            check(line.startswith("[ud5-record]") and int(v["rec_ord"]) == k and
                  int(v["rec_ptr"], 16) == (RECORDS_BASE + 6 * k) & 0xFFFFFFFF and v["raw6"] == raw.hex() and
                  v["stick"] == f"({byte_s8(raw[0])},{byte_s8(raw[1])})" and int(v["btn"], 16) ==
                  (raw[2] << 8 | raw[3]) and int(v["logic_tick"]) == want[2], f"{want}: {line}")

    # The camera update's call sites while the window is open: the entry twice (counting the tick's calls),
    # then the six sites, numbered in the tick.
    sites = [("func_800A8E9C", 0x800A8E9C, 0x80800488), ("func_800A8E9C", 0x800A8E9C, 0x80800488),
             ("func_8010FC38", 0x8010FC38, 0x800A8EC8), ("func_8010FE14", 0x8010FE14, 0x801109EC),
             ("func_800EFA4C", 0x800EFA4C, 0x801109DC), ("func_80110970", 0x80110970, 0x8010FEA4),
             ("func_8010FE34", 0x8010FE34, 0x800A934C), ("func_800A9318", 0x800A9318, 0x800A512C)]
    calls = [fields_of(l) for l in lines if l.startswith("[ud5-cam-call] ")]
    want_calls = []
    for f in sorted(frames):
        w = frames[f]
        if in_demo5(w) and signed(w["MAP"]) == 296:
            for n, site in enumerate(sites):
                want_calls.append((f, n + 1, min(n + 1, 2), site))
    check(len(calls) == len(want_calls), f"{len(calls)} cam-call lines, the ledger gives {len(want_calls)}")
    for v, (f, seq, cam_ord, (name, pc, default)) in zip(calls, want_calls):
        k = ordinal(signed(frames[f]["POSITION"]))
        ra = int(v["ra"], 16)
        check(int(v["rec_ord"]) == k and v["raw6"] == records[k].hex() and int(v["logic_tick"]) == f and
              int(v["cam_ord"]) == cam_ord and v["fn"] == name and int(v["pc"], 16) == pc and
              int(v["callsite_pc"], 16) == (ra - 8 if ra >= 8 else default) and int(v["call_seq"]) == seq and
              int(v["epoch"]) == MARKER, f"frame {f} call {seq}: {v}")

    # The camera input chain, frame by frame: the attract gate (demo 5, index up to 35) or the ud5 gate
    # (index up to 28) as each member takes them.
    chain = [l for l in lines if re.match(r"\[ud[45]-(bce84|enable|isenabled|enable-init|cam-chain|branch|111d0)", l)]
    want = []
    for f in sorted(frames):
        w = frames[f]
        index = trace_index(signed(w["POSITION"]))
        attract = in_demo5(w) and 0 <= index <= 35
        ud5 = in_demo5(w) and 0 <= index <= 28
        g = str(index)
        if attract:
            ring = f % 3
            want.append(f"[ud5-bce84] enter glidx={g} obj=* btn={f % 4} ring={ring} raw={f:08x} masked={f & 1}")
            want.append(f"[ud5-bce84] leave glidx={g} obj=* btn={f % 4} ret={w['RING']:08x}")
        if attract or ud5:
            if f % 5 == 0:
                want.append(f"[ud5-enable-init] runtime=RT seq=* glidx={g} self=* ra=*")
            b, a = w["ENABLE_BEFORE"], w["ENABLE_AFTER"]
            want.append(f"[ud5-enable] runtime=RT seq=* glidx={g} self=* inp_ptr=* in_id={f % 32} en={f % 2} "
                        f"old_w={b:08x} new_w={a:08x} bit0_old={b & 1} bit0_new={a & 1} ra=*")
            want.append(f"[ud5-isenabled] runtime=RT seq=* glidx={g} self=* in_id={f % 32} en_w={a:08x} "
                        f"bit0={a & 1} ret_v0={w['ENABLED']:08x} ra=*")
        if attract:
            left = w["LEFT"]
            want.append(f"[ud5-cam-chain] enter 80097B70 (rotate_camera_left) glidx={g} self=*")
            want.append(f"[ud5-cam-chain] leave 80097B70 (rotate_camera_left) glidx={g} v0={left} (raw={left:08x})")
            want.append(f"[ud5-branch-800A4928] glidx={g} pc=800A4928 v0_before={left} (raw={left:08x}) "
                        f"taken={1 if left == 0 else 0} target=800A4940")
        if attract or ud5:
            want.append(f"[ud5-cam-chain] enter 80097B94 (rotate_camera_right) glidx={g} self=*")
            want.append(f"[ud5-cam-chain] leave 80097B94 (rotate_camera_right) glidx={g} v0={w['RIGHT']:08x}")
        if ud5:
            turn = np.float32(f / 8.0 - 4.0)
            bits = int(np.array([turn], dtype=">f4").view(">u4")[0])
            want.append(f"[ud5-cam-chain] enter 800A4338 glidx={g} a0={f:08x} a1={2 * f:08x} a2={3 * f:08x}")
            want.append(f"[ud5-cam-chain] enter 80110EFC glidx={g} node=* a1={f:08x}")
            want.append(f"[ud5-cam-chain] enter 80110E00 glidx={g} node=* a1={f:08x}")
            want.append(f"[ud5-111d0] enter seq=* glidx={g} pc=801111D0 ra=* node=* delta_yaw={turn:.4f} "
                        f"(bits={bits:08x})")
            want.append(f"[ud5-111d0] leave seq=* glidx={g} pc=801111D0 ret_v0={1 if turn > 0 else 0}")
    check(len(chain) == len(want), f"{len(chain)} chain lines, the ledger gives {len(want)}")
    for line, pattern in zip(chain, want):
        regex = "^" + re.escape(pattern).replace(r"\*", r"[0-9a-f]+") + "$"
        check(re.match(regex, line) is not None, f"expected {pattern}\n     got {line}")
    # The shot test answers yes every fourth frame; the attract switch turns the shot trace on.
    shots = [l for l in lines if l.startswith("[shot-input]")]
    check(len(shots) == len(frames) // 4 and all(l == "[shot-input] poinput_should_shoot_egg=1" for l in shots),
          f"{len(shots)} shot-input lines for {len(frames)} frames")
    seqs = [int(v["seq"]) for v in map(fields_of, lines) if "seq" in v]
    check(seqs == list(range(1, len(seqs) + 1)), f"seq not 1, 2, ...: {seqs[:12]}")
    check_ud5_camera(frames, records, lines)


def f32(word):
    return np.array([word], dtype=">u4").view(">f4")[0]


def bits(value):
    return int(np.array([value], dtype=">f4").view(">u4")[0])


def check_ud5_camera(frames, records, lines):
    """Demo 5's camera members: the record step and vector pair under the wide gate (demo 4, else the attract
    gate, else the ud5 gate), the angle, step and vector members under the ud5 gate, the record writer and
    yaw store in the window."""
    by_tag = {}
    for line in lines:
        tag = line.split(" ", 1)[0]
        by_tag.setdefault(tag, []).append((line, fields_of(line)))
    wide, ud5, window = [], [], []
    for f in sorted(frames):
        w = frames[f]
        p = signed(w["POSITION"])
        index = trace_index(p)
        demo4 = signed(w["MODE"]) == 5 and w["STAGE_SUB"] == 4 and p <= 43
        if demo4 or (in_demo5(w) and 0 <= index <= 35):
            wide.append(f)
        if in_demo5(w) and 0 <= index <= 28:
            ud5.append(f)
        if in_demo5(w) and signed(w["MAP"]) == 296:
            window.append(f)
    record = by_tag.get("[ud5-ca8b4]", [])
    check(len(record) == 4 * len(wide), f"{len(record)} record-step lines for {len(wide)} frames")
    # Numbered within a trace index: positions 0 and 1 share index 0, so the second frame goes on at 3.
    last_glidx, ord_ = -1, 0
    for n in range(0, len(record) - 3, 4):
        enters = [record[n][1], record[n + 2][1]]
        leaves = [record[n + 1][1], record[n + 3][1]]
        glidx = int(enters[0]["glidx"])
        ord_ = ord_ if glidx == last_glidx else 0
        last_glidx = glidx
        want = [str(ord_ + 1), str(ord_ + 2)]
        ord_ += 2
        check([e["ord"] for e in enters] == want and [l["ord"] for l in leaves] == want,
              f"record-step ords {want}: {record[n][0]}")
        check(enters[0]["first"] == ("1" if n == 0 else "0") and enters[1]["first"] == "0", "first")
        check(leaves[0]["eye_out"] == enters[0]["eye_in"] and leaves[0]["src2_out"] == enters[0]["src2_in"],
              f"record copied out: {record[n + 1][0]}")
    pairs = by_tag.get("[ud5-e1a58]", [])
    check(len(pairs) == 2 * len(wide), f"{len(pairs)} vector-pair lines for {len(wide)} frames")
    for n in range(0, len(pairs) - 1, 2):
        (enter, e), (_, l) = pairs[n], pairs[n + 1]
        a = np.float32(e["v0"].strip("()").split(",")[1])
        check(f32(int(l["v1_1_bits"], 16)) == f32(int(e["v1_1_bits"], 16)) + a, f"vector pair: {enter}")
    angles = by_tag.get("[ud5-f1a88]", [])
    check(len(angles) == 3 * len(ud5), f"{len(angles)} angle lines for {len(ud5)} frames")
    for n in range(0, len(angles) - 2, 3):
        kinds = [angles[n + i][1].get("pitch") is None for i in range(3)]
        check(kinds == [True, False, False], f"the enter line only for the readable vector: {angles[n][0]}")
        vec = angles[n][0].split("in_vec=(")[1].split(" /")[0].split(",")
        check(angles[n + 1][1]["pitch"].split("/")[0] == vec[1] and angles[n + 1][1]["init_yaw"].split("/")[0] ==
              vec[0], f"angles of the vector: {angles[n + 1][0]}")
    steps = by_tag.get("[ud5-f1738]", [])
    check(len(steps) == 2 * len(ud5), f"{len(steps)} angle-step lines for {len(ud5)} frames")
    for (enter, e), (leave, l) in zip(steps[0::2], steps[1::2]):
        cur, target = f32(int(e["cur"].split("/")[0], 16)), f32(int(e["targ"].split("/")[0], 16))
        want = np.float32(cur + np.float32(target - cur) / np.float32(3))
        check(int(l["out"].split("/")[0], 16) == bits(want), f"angle step {enter} -> {leave}")
    vectors = by_tag.get("[ud5-eebf0]", [])
    check(len(by_tag.get("[ud5-add194]", [])) == len(ud5) and len(vectors) == 2 * len(ud5),
          f"{len(vectors)} vector-step lines for {len(ud5)} frames")
    # The unaligned call of each frame counts but prints nothing: the printed ords are the even ones.
    check([v["ord"] for _, v in vectors[0::2]] == [str(2 * (i + 1)) for i in range(len(ud5))], "vector-step ords")
    writes = by_tag.get("[ud5-ca628]", [])
    check(len(writes) == len(window), f"{len(writes)} record-writer lines for {len(window)} window frames")
    for (line, v), f in zip(writes, window):
        k = ordinal(signed(frames[f]["POSITION"]))
        ra = int(v["ra"], 16)
        check(int(v["rec_ord"]) == k and v["raw6"] == records[k].hex() and int(v["logic_tick"]) == f and
              v["cam_ord"] == "0" and int(v["callsite_pc"], 16) == (ra - 8 if ra >= 8 else 0x8010FE24),
              f"frame {f}: {line}")
    check_ud5_members(by_tag, frames, ud5)
    # The heading setter in demo 4 up to position 43 (the attract switch): the player and its facing.
    demo4 = [f for f in sorted(frames) if signed(frames[f]["MODE"]) == 5 and frames[f]["STAGE_SUB"] == 4 and
             signed(frames[f]["POSITION"]) <= 43]
    headings = by_tag.get("[ud4-yawideal]", [])
    check(len(headings) == len(demo4), f"{len(headings)} heading lines for {len(demo4)} demo-4 frames")
    for (line, v), f in zip(headings, demo4):
        w = frames[f]
        check(int(v["glidx"]) == max(signed(w["POSITION"]), 1) - 1 and int(v["a0"], 16) == w["PLAYER"] and
              int(v["bits"], 16) == w["YAW"], f"frame {f}: {line}")
    calcs, stores = by_tag.get("[ud5-116218-calc]", []), by_tag.get("[ud5-116380-store]", [])
    check(len(calcs) == len(window) and len(stores) == len(window), f"{len(calcs)}/{len(stores)} yaw lines")
    for (line, c), (_, st), f in zip(calcs, stores, window):
        check(int(c["tick"]) == f and int(st["tick"]) == f and int(st["addr"], 16) == int(c["s1"], 16) + 4 and
              f32(int(st["input_f18"], 16)) == f32(int(c["node_50"], 16)) + np.float32(1), f"frame {f}: {line}")
    gates = by_tag.get("[ud5-110588-entry]", [])
    check(len(gates) == len(window), f"{len(gates)} camera-gate lines for {len(window)} frames")
    for (line, v), f in zip(gates, window):
        check(int(v["tick"]) == f, f"frame {f}: {line}")


def check_ud4(frames, lines):
    # The walk window: demo 4 seen (the latch), then max(position, 1) in 37..43.
    walk = [f for f in sorted(frames) if frames[f]["STAGE_SUB"] == 4 and 37 <= max(signed(frames[f]["POSITION"]), 1) <= 43]
    set74 = [l for l in lines if l.startswith("[ud4-set74]")]
    copies = [l for l in lines if l.startswith("[ud4-ee7f8]")]
    check(len(set74) == 2 * len(walk), f"{len(set74)} set74 lines for {len(walk)} walk frames")
    check(len(copies) == 4 * len(walk), f"{len(copies)} copy lines for {len(walk)} walk frames")
    for i, f in enumerate(walk):
        if 2 * i + 1 >= len(set74):
            break
        enter, leave = fields_of(set74[2 * i]), fields_of(set74[2 * i + 1])
        g = max(signed(frames[f]["POSITION"]), 1) - 1
        vector = f"{np.float32(f).view(np.uint32):08x},40400000,40800000"
        check(int(enter["ord"]) == i + 1 and int(leave["ord"]) == i + 1, f"frame {f}: ord {enter['ord']}")
        check(int(enter["glidx"]) == g and enter["map"] == "235" and enter["sub"] == "4", f"frame {f}: {set74[2 * i]}")
        check(leave["dest_after"] == vector and leave["src"] == vector, f"frame {f}: {set74[2 * i + 1]}")
        check(int(leave["seq"]) == int(enter["seq"]) + 3, f"frame {f}: the copy lines between enter and leave")
    rights = [l for l in lines if l.startswith("[ud4-cam-chain] enter 80097B94")]
    check(len(rights) == len(walk), f"{len(rights)} ud4 rotate lines for {len(walk)} walk frames")
    check(not any(l.startswith(("[ud5-epoch-entry]", "[ud5-record]")) for l in lines),
          "ud5 window lines without their switch")


def value_bits(field):
    """The bits of a "BITS/VALUE" field."""
    return int(field.split("/")[0], 16)


def check_ud5_members(by_tag, frames, ud5):
    """The members under the ud5 gate with one enter and one leave line a call: each line's values against
    what the road's routine does with them."""
    rules = {
        "[ud5-p60-writer-2a84]": lambda e, l: int(l["p60_0"], 16) == int(e["p60_0"], 16) + 1,
        "[ud5-p60-write]": lambda e, l: int(l["p60_4"], 16) == value_bits(e["a2_targ"]) ^ value_bits(e["a3_step"])
        and int(l["p60_8"], 16) == int(e["a1_mode"]),
        "[ud5-p60-set-c-2d90]": lambda e, l: int(l["p60_c"], 16) == int(e["a1"], 16) & 0xFFFF and
        int(l["p60_e"], 16) == int(e["a2"], 16) & 0xFFFF,
        "[ud5-f1dcc]": lambda e, l: value_bits(l["out"]) ==
        bits(f32(value_bits(e["a0"])) - f32(value_bits(e["a1"]))),
        "[ud5-25e8]": lambda e, l: value_bits(l["out_f0"]) == bits(np.float32(2) * f32(value_bits(e["t6_c"]))),
        "[ud5-efd24]": lambda e, l: value_bits(l["out_angle"]) ==
        bits(f32(value_bits(e["in_angle"])) + np.float32(360 if f32(value_bits(e["in_angle"])) < 0 else 0)),
        "[ud5-ef214]": lambda e, l: l["out_cart"] == "(" + ",".join(
            f"{value_bits(e[k]):08x}" for k in ("pitch", "yaw", "radius")),
        "[ud5-12e84]": lambda e, l: int(l["ret_v0"]) == int(e["a0"], 16) & 1,
        "[ud5-1349c]": lambda e, l: l["ret_v0"] in ("0", "1"),
        "[ud5-fab50]": lambda e, l: int(l["ret_v0"], 16) == 0x51 and
        f32(value_bits(e["radius"])) == np.float32(0.25) * np.float32(int(e["a2"], 16)),
        "[ud5-c6a7c]": lambda e, l: int(l["ret_v0"], 16) == int(e["a2"], 16) + int(e["a3"], 16),
        # The camera update keeps the node's p60 object as it was.
        "[ud5-p60-gate-0588]": lambda e, l: l["node"] == e["node"] and
        all(l[k] == e[k] for k in e if k.startswith("p60_")),
    }
    for tag, rule in rules.items():
        pairs = by_tag.get(tag, [])
        check(len(pairs) == 2 * len(ud5), f"{len(pairs)} {tag} lines for {len(ud5)} frames")
        for (enter, e), (leave, l), f in zip(pairs[0::2], pairs[1::2], ud5):
            check(" enter " in enter and " leave " in leave and int(e["glidx"]) == trace_index(
                signed(frames[f]["POSITION"])) and rule(e, l), f"frame {f}:\n  {enter}\n  {leave}")
    sums = by_tag.get("[ud5-ee780]", [])
    check(len(sums) == 2 * len(ud5), f"{len(sums)} vector-sum lines for {len(ud5)} frames")
    for n, ((enter, e), (leave, l)) in enumerate(zip(sums[0::2], sums[1::2])):
        a = [f32(int(x, 16)) for x in enter.split("src_a1=(")[1].split(" /")[0].split(",")]
        b = [f32(int(x, 16)) for x in enter.split("src_a2=(")[1].split(" /")[0].split(",")]
        out = leave.split("out=(")[1].split(" /")[0]
        check(e["ord"] == l["ord"] == str(2 * (n + 1)) and out == ",".join(f"{bits(x + y):08x}" for x, y in zip(a, b)),
              f"vector sum:\n  {enter}\n  {leave}")


def lcg(state, steps):
    for _ in range(steps):
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
    return state


DEMO1_COLUMNS = ("ev,ph,tick,seq,post,consumed,obj,a0,a1,a2,a3,v0,vmask," +
                 ",".join(f"w{i}" for i in range(12)) + "," + ",".join(f"f{i}" for i in range(12)))
TARGET_KIND = 1649
ACTOR_SIZE = 156


class Row:
    """One demo-1 row: its text fields, the five values, the snapshot's words and mask."""

    def __init__(self, line):
        self.v = line.split(" ", 1)[1].split(",")
        v = self.v
        self.ev, self.ph, self.tick, self.seq = v[0], v[1], int(v[2]), int(v[3])
        self.post, self.obj = int(v[4]), int(v[6])
        self.a = [int(x, 16) for x in v[7:12]]
        self.mask = int(v[12], 16)
        self.w = [int(x, 16) for x in v[13:25]]

    def __repr__(self):
        return ",".join(self.v[:13])


def demo1_rows(lines, tag):
    """The rows of one kind, after checking its header (once, first) and each row's own consistency."""
    headers = [i for i, l in enumerate(lines) if l.startswith(f"[{tag}-header] ")]
    first = next((i for i, l in enumerate(lines) if l.startswith(f"[{tag}] ")), None)
    check(len(headers) == 1 and lines[headers[0]] == f"[{tag}-header] " + DEMO1_COLUMNS and
          (first is None or headers[0] < first), f"{tag} headers at {headers}")
    rows = [Row(l) for l in lines if l.startswith(f"[{tag}] ")]
    for n, r in enumerate(rows):
        check(len(r.v) == 37 and r.seq == n + 1 and int(r.v[5]) == r.post - 1, f"row {n}: {r}")
        check(all(np.float32(r.v[25 + i]) == f32(r.w[i]) or np.isnan(f32(r.w[i])) for i in range(12)),
              f"row {n}: words against floats {r}")
    return rows


def demo1_window(w, low, high):
    p = signed(w["POSITION"])
    return signed(w["MODE"]) == 5 and w["STAGE_SUB"] == 0 and low <= p <= high


def actor_word(actor, i, f):
    """Word i of the road's actor `actor` as frame f's chain leaves it (the target's +0x10 changed after
    the update)."""
    return (f ^ 0x5A5A) if (actor, i) == (2, 4) else (actor << 24) | (i << 8) | (f & 0xFF)


def check_target(frames, lines):
    """The target rows, frame by frame from the demo ledger: the object lookup finds the road's first id of
    kind 1649 in frame 1 ("tgtfound", then "tgtambig" for the second); each frame entry dumps a pending
    post update and gives a "tgtrec" row of the target's actor slot at each new demo-1 position below 357,
    and a "tgtfinish" mark with the hooks' counts at the first position of 357 or more; each chain at
    demo-1 positions 79 to 84 gives a node sphere test's row ("e3e8c") and two random rows (the state one or
    two generator steps on), and at 80 to
    86 the target update dumps the slot before it changes ("pre")."""
    rows = demo1_rows(lines, "demo1-tgt")
    check(len(rows) > 2 and (rows[0].ev, rows[1].ev) == ("tgtfound", "tgtambig"), f"first rows {rows[:2]}")
    if len(rows) < 3:
        return
    target, other = rows[0].a[0], rows[1].a[0]
    slot, first = rows[2].a[0], rows[2].a[2]
    check(rows[0].ph == rows[1].ph == "mark2" and rows[0].post == signed(frames[1]["POSITION"]) and
          rows[0].a[1:] == [1, 0, 0, 0] and rows[1].a[1:] == [2, target, 0, 0] and other != target,
          f"found rows {rows[:2]}")
    # The ids' words at +0x18: flags 1 and slot 2, flags 3 and slot 1 (halfwords, guest order).
    check(rows[0].mask == rows[1].mask == 7 and rows[0].w[3] == 0x00010040 and rows[1].w[3] == 0x00030020,
          f"found snapshots {rows[0].w} {rows[1].w}")
    check(slot == first + 2 * ACTOR_SIZE, f"slot {slot:08x} of first {first:08x}")
    want, pending, last, finish_frame, pre, tick0 = [], None, -1, None, 0, rows[0].tick - 1
    for f in sorted(frames):
        w = frames[f]
        p = signed(w["POSITION"])
        if pending is not None:
            for r in range(4):
                want.append(("updrec", "post", f, pending[1], [slot, r, None, 0, 2],
                             [actor_word(2, 10 * r + i, pending[0]) if 10 * r + i < 39 else 0 for i in range(10)]
                             + [target]))
            pending = None
        if demo1_window(w, 1, 356):
            if p != last:
                last = p
                words = [actor_word(2, 1 + i, f - 1) for i in range(8)] + [actor_word(2, i, f - 1) for i in (10, 27, 28)]
                want.append(("tgtrec", "entry", f, p, [slot, 2, first, ACTOR_SIZE, target], words))
        elif finish_frame is None and p >= 357:
            finish_frame = f
            want.append(("tgtfinish", "mark", f, p, [0] * 5, None))
        if demo1_window(w, 79, 84):
            want.append(("e3e8c", "enter", f, p, None, None))
            want.append(("rngcall", "dc0c0", f, p, None, None))
            want.append(("rngcall", "dc090", f, p, None, None))
        if demo1_window(w, 80, 86):
            pre += 1
            for r in range(4):
                want.append(("updrec", "pre", f, p, [slot, r, None, 0, 1],
                             [(2 << 24) | ((10 * r + i) << 8) | (f & 0xFF) if 10 * r + i < 39 else 0
                              for i in range(10)] + [target]))
            pending = (f, p)
    check(len(rows) == 2 + len(want), f"{len(rows)} target rows, the ledger gives {2 + len(want)}")
    counted, rng, random_after, frustum = 2, 0, None, None
    for n, (r, (ev, ph, f, post, values, words)) in enumerate(zip(rows[2:], want)):
        check((r.ev, r.ph, r.tick - tick0, r.post, r.obj) == (ev, ph, f, post, -1), f"row {n + 2}: {r}, want {ev} {ph} frame {f}")
        if ev == "rngcall":
            one = ph == "dc0c0"
            before, after = r.a[0], r.a[1]
            rng += 1
            check(after == lcg(before, 1 if one else 2) and r.w[3] == (1 if one else 0) and r.w[0] == rng and
                  r.mask == 1, f"frame {f}: random state {before:08x} -> {after:08x}, {r.w[:4]}")
            check(r.w[11] == frames[f]["GS"], f"frame {f}: gs {r.w[11]:08x}")
            # the object frustum hook's calls so far: one a chain, before the chain's random calls
            if frustum is not None:
                check(r.w[1] == frustum[1] + (f - frustum[0]), f"frame {f}: frustum calls {r.w[1]} after {frustum}")
            check(r.w[1] >= 1, f"frame {f}: frustum calls {r.w[1]}")
            frustum = (f, r.w[1])
            if one:
                check(f32(r.a[4]) == np.float32(after >> 8) * np.float32(1.0 / 16777216.0), f"frame {f}: float {r}")
            else:
                check(r.a[4] == after, f"frame {f}: the result {r}")
            random_after = after
            continue
        counted += 1
        if ev == "e3e8c":
            # the node sphere test after the chain's object test: its position and radius, no context
            check(r.a[1] == bits(np.float32(0.5)) and r.a[2:4] == [0, 0] and r.a[0] != 0, f"frame {f}: {r}")
            continue
        if ev == "tgtfinish":
            check(r.w[:9] == [counted - 1, 0, 1, 2, f - 1, 0, pre, pre, 0] and r.w[9:] == [0, 0, 0] and r.mask == 0,
                  f"tgtfinish {r.w}")
            continue
        got_values = list(r.a)
        if ev == "updrec":
            check(r.a[2] == random_after, f"frame {f}: updrec random word {r.a[2]:08x}, want {random_after}")
            got_values[2] = None
            check(r.w[11] == frames[f]["GS"], f"frame {f}: gs {r.w[11]:08x}")
        check(got_values == values and r.mask == 1 and r.w[:11] == words,
              f"frame {f}: {ev} {ph} {r}\n  words {[hex(x) for x in r.w[:11]]}\n  want  {[hex(x) for x in words]}")
    check(finish_frame is not None, "no position of 357 or more")


def egg_object(mark, position, direction, age):
    """The object snapshot of a road egg: position (+4), direction z, age and word 8 (+0x18), the words
    at +0x38, +0x6C, +0x70, the byte at +0x72, the mark (+0)."""
    return position + [direction[2], age, 0, 0, 0, 0, 0, mark]


def check_projectile(frames, lines):
    """The projectile rows, frame by frame from the demo ledger (the road's eggs, road_eggs.c). Each frame
    entry in the demo window (positions 306 to 390) gives a START mark the first time and a row per
    tracked egg; the first frame after it a FINISH mark. Each chain in the window gives the enter and
    leave rows of setup, fire, update and move of the fired egg, update of a stray one (untracked, -1)
    and the sweep over the fired egg; at positions 354 and 355 the sweep's nested calls, and at 355 the
    fired egg met at a copy's address ("alias") and that copy's update."""
    rows = demo1_rows(lines, "demo1-proj")
    tracked, at, n, started, finished, tick0 = [], [], 0, False, False, None
    aliases, last_word = 0, 0

    def take(count, frame):
        nonlocal n
        got = rows[n:n + count]
        n += count
        check(len(got) == count, f"frame {frame}: {len(got)} rows, want {count}")
        check(tick0 is None or all(v.tick == tick0 + frame for v in got), f"frame {frame}: ticks of {got}")
        return got if len(got) == count else None

    for f in sorted(frames):
        w = frames[f]
        post = signed(w["POSITION"])
        inside = demo1_window(w, 306, 390)
        if inside or (started and not finished):
            if not inside:
                finished = True
                r = take(1, f)
                if r:
                    check((r[0].ev, r[0].ph, r[0].obj) == ("FINISH", "mark", -1) and
                          r[0].w == [n - 1, 0, aliases, last_word] + [0] * 8, f"FINISH {r[0]} {r[0].w}")
                continue
            if not started:
                started = True
                r = take(1, f)
                if r:
                    tick0 = r[0].tick - f
                    check((r[0].ev, r[0].ph, r[0].obj, r[0].w, r[0].mask) == ("START", "mark", -1, [0] * 12, 0),
                          f"START {r[0]}")
            polls = take(len(at), f) or []
            for i, r in enumerate(polls):
                check((r.ev, r.ph, r.obj, r.a[0]) == ("objpoll", "entry", i, at[i]) and r.mask == 7 and
                      r.w[10] == tracked[i], f"frame {f}: objpoll {r}")
        if not inside:
            continue
        r = take(11, f)
        if not r:
            break
        if post in (354, 355):
            nested = take(30, f) or []
        r += take(1, f) or []
        if len(r) < 12:
            break
        order = ["baeggsetup5", "cheggfire2", "suegg9", "sueggmove9", "suegg9", "sweep800CD820"]
        for k, v in enumerate(r):
            check((v.ev, v.ph, v.tick - tick0, v.post) == (order[k // 2], ("enter", "leave")[k % 2], f, post) and
                  v.w[11] == w["GS"], f"frame {f}: row {k} {v}")
        a = [v.a for v in r]
        words = [v.w for v in r]
        mask = [v.mask for v in r]
        obj = [v.obj for v in r]
        # setup: the player's launch record (its movement words 0-8, the byte at +0x24), its word +0x184
        movement = [f % 4, bits(float(f)), bits(1.0), bits(-float(f)), bits(0.25 * f), 0, bits(-0.75), 0, 0]
        check(a[0] == [w["PLAYER"], 5, f, 0, 0] and a[1] == [w["PLAYER"], 5, f, 0, 10 + f] and obj[0] == obj[1] == -1
              and mask[0] == mask[1] == 7 and words[0][:11] == words[1][:11] == movement + [0, 2],
              f"frame {f}: setup rows {a[0]} {a[1]} {words[0]}")
        source = [bits(float(f)), bits(2.0), bits(3.0)]
        direction = [bits(1.0), 0, bits(-0.5)]
        check(a[2][0] == w["PLAYER"] and a[2][3] == f and mask[2] == 3 and obj[2] == -1 and
              words[2][:9] == source + direction + [0, 0, 0], f"frame {f}: fire enter {a[2]} {words[2][:9]}")
        egg = a[3][4]
        mark = 0xE6600000 | (f % 2)
        if egg not in at:
            tracked.append(mark)
            at.append(egg)
        index = at.index(egg)
        check(obj[3] == index and mask[3] == 7 and words[3][:11] == egg_object(mark, source, direction, 0),
              f"frame {f}: fire leave obj {obj[3]} (want {index}) {words[3][:11]}")
        check(a[4][0] == a[5][0] == egg and obj[4] == obj[5] == index and words[4][4] == 0 and words[5][4] == 1 and
              a[5][4] == 1, f"frame {f}: update of the egg {a[4]} {a[5]}")
        moved = [bits(f32(x) + f32(d)) for x, d in zip(source, direction)]
        check(a[6][0] == a[7][0] == egg and obj[6] == obj[7] == index and words[6][:3] == source and
              words[7][:3] == moved and a[7][4] == 0, f"frame {f}: move {words[6][:3]} -> {words[7][:3]}")
        check(a[8][0] == a[9][0] != egg and obj[8] == obj[9] == -1 and a[8][0] not in at and
              words[9][4] == words[8][4] + 1 == a[9][4], f"frame {f}: stray update {a[8]} {a[9]}")
        # the sweep: from and the egg's position in, the first candidate's id out
        check(a[10][:4] == [egg, a[2][1], egg + 4, 0x42180000] and obj[10] == obj[11] == index and mask[10] == 3 and
              words[10][:6] == source + moved, f"frame {f}: sweep enter {a[10]} {words[10][:6]}")
        hit = a[11][4]
        check(mask[11] == 1 and words[11][0] == 0 and words[11][1] == 0x1D000000 | f and
              words[11][3:5] == [TARGET_KIND, 1], f"frame {f}: sweep leave {a[11]} {words[11][:5]}")
        last_word = mark
        if post in (354, 355):
            check_nested(nested, f, post, egg, mark, moved, hit)
        if post == 355:
            r2 = take(3, f)
            if r2:
                copy = r2[0].a[0]
                aliases += 1
                check((r2[0].ev, r2[0].ph, r2[0].obj) == ("alias", "mark2", index) and
                      r2[0].a == [copy, egg, copy, 0, 0] and r2[0].mask == 15 and
                      r2[0].w[:11] == egg_object(mark, moved, direction, 1), f"alias {r2[0]} {r2[0].w}")
                check([(v.ev, v.ph, v.obj, v.a[0]) for v in r2[1:]] == [("suegg9", "enter", index, copy),
                      ("suegg9", "leave", index, copy)] and r2[2].a[4] == 2, f"the copy's update {r2[1:]}")
                at[index] = copy
    check(n == len(rows), f"{len(rows)} projectile rows, the ledger gives {n}")
    check(started and finished and len(tracked) == 2, f"window {started} {finished}, tracked eggs {at}")


def check_nested(r, f, post, egg, mark, moved, hit):
    """The sweep's nested calls (road_eggs.c): cell, the candidate list's first entry and end with its four
    candidates, each candidate with an id's object and distance, a cell word, the segment, the end, and the
    squared distance from the source to the egg (under the distant-detail hook at its address)."""
    names = ["s_BE444", "s_E9E88", "s_E9EB4"] + ["s_cand"] * 4 + ["s_106790", "s_8A018"] * 3 + \
            ["s_EC3C4", "s_CD6B4", "s_CB854", "s_EEB40"]
    phases = [p for name in names for p in (("entry",) if name == "s_cand" else ("enter", "leave"))]
    evs = [name for name in names for _ in ((0,) if name == "s_cand" else (0, 1))]
    if len(r) != 30:
        return
    check([(v.ev, v.ph, v.obj, v.post) for v in r] == [(e, p, 0, post) for e, p in zip(evs, phases)],
          f"frame {f}: nested rows {r}")
    egg_words = [mark] + moved + [bits(1.0), 0]
    cell = r[1].a[4]
    check(r[0].a[0] == egg and r[0].w[:3] == egg_words[:3] and r[0].mask == 1 and
          r[1].w[:7] == [cell] + [x ^ (0x100 * i) for i, x in enumerate(egg_words)] and r[1].mask == 1,
          f"frame {f}: cell {r[1].w[:7]}")
    base, end = r[3].a[4], r[5].a[4]
    check(r[2].a[0] == r[4].a[0] and end - base == 48 and r[5].w[:2] == [end, 4], f"frame {f}: list {r[3]} {r[5]}")
    ids = []
    for i, c in enumerate(r[6:10]):
        valid = i < 3
        check(c.a[1:4] == [base + 12 * i, i, 0] and c.w[0] == (0x80 * i + f if valid else f) and
              c.mask == (1 if valid else 0) and c.w[4] == 0 and
              (not valid or c.w[2:4] == [TARGET_KIND, (1, 3, 0)[i]]), f"frame {f}: candidate {i} {c} {c.w[:8]}")
        ids.append(c.a[0])
    check(ids[0] == hit and ids[3] == 0x123, f"frame {f}: candidates {ids}")
    for i in range(3):
        e, l, de, dl = r[10 + 4 * i:14 + 4 * i]
        obj_word = 0x0B000000 | (i << 16) | f
        check(e.a[0] == ids[i] and e.w[1:4] == [TARGET_KIND, (1, 3, 0)[i], 0] and l.w[:2] == [obj_word, f] and
              de.a[:2] == [l.a[4], egg + 4] and dl.mask == 1 and dl.w[:3] == moved and
              dl.w[3] == bits(np.float32(f & 0xFF) + f32(moved[0])), f"frame {f}: candidate {i}'s calls {e} {l} {dl}")
    cw, sg = r[23], r[25]
    check(cw.a[0] == 1 and cw.w[0] == egg_words[5] ^ 0x500, f"frame {f}: cell word {cw} {cw.w[0]:08x}")
    check(r[24].w[:4] == [bits(float(f)), bits(2.0), bits(3.0), 6] and r[24].mask == 1 and
          sg.w[:4] == [bits(float(f)) + 6, bits(2.0) + 6, bits(3.0) + 6, bits(np.float32(2 * f + 1))] and sg.mask == 1,
          f"frame {f}: segment {r[24].w[:4]} {sg.w[:4]}")
    check(r[26].w == [0] * 11 + [r[26].w[11]] and r[27].mask == 0, f"frame {f}: sweep end {r[26]}")
    de, dl = r[28], r[29]
    check(de.a[:2] == [r[24].a[1], egg + 4] and de.mask == 3 and de.w[:6] == r[24].w[:3] + moved and
          dl.w[0] == bits(100.0), f"frame {f}: squared distance {de} {de.w[:6]} {dl} {dl.w[:1]}")

def check_dispatch(frames, lines):
    # Every demo frame calls overlays 539 entry 0 (the egg, a0 the egg actor) and 837 entry 3 (a hit on
    # every other call), demo 4's frames 781 entry 3 (the pivot), 783 entry 0 and 785 entry 1 before them,
    # and last 698 entry 0 (the demo tick).
    order = sorted(frames)
    demo = [f for f in order if signed(frames[f]["MODE"]) == 5]
    shot = [fields_of(l) | {"kind": l.split()[1], "hit": l.split()[9] == "HIT"} for l in lines
            if l.startswith("[shot-ovl] ")]
    check(len(shot) == 4 * len(order), f"{len(shot)} shot overlay lines for {len(order)} frames")
    for i, f in enumerate(order):
        w = frames[f]
        four = shot[4 * i:4 * i + 4]
        if len(four) < 4:
            break
        want = [("enter", "539", "0"), ("leave", "539", "0"), ("enter", "837", "3"), ("leave", "837", "3")]
        check([(x["kind"], x["ovl"], x["ep"]) for x in four] == want, f"frame {f}: shot lines {four}")
        check(all(int(x["mode"]) == signed(w["MODE"]) and int(x["map"]) == signed(w["MAP"]) and
                  int(x["sub"]) == w["STAGE_SUB"] and x["egg_slot"] == "3" for x in four), f"frame {f}: {four[0]}")
        check([x["hit"] for x in four] == [False, False, False, i % 2 == 0], f"frame {f}: HIT on the leave of call "
              f"{i + 1} of 837: {[x['hit'] for x in four]}")
        check(int(four[3]["v0"], 16) == (1 if i % 2 == 0 else 0), f"frame {f}: v0 {four[3]['v0']}")
    eggs = [fields_of(l) for l in lines if l.startswith("[shot-egg] ")]
    check(len(eggs) == 2 * len(order), f"{len(eggs)} egg lines for {len(order)} frames")
    for i, e in enumerate(eggs):
        # The egg moves 2 along x in each call: enter k sees 2 (k - 1), its leave 2 k.
        x = 2.0 * (i // 2 + i % 2)
        check(e["name"] == "cheggnormal" and e["act"] == eggs[0]["act"] and e["ovl"] == "539", f"egg line {i}: {e}")
        check(float(e["pos"].strip("()").split(",")[0]) == x, f"egg line {i}: x {e['pos']}, wanted {x}")

    syncs = [fields_of(l) for l in lines if l.startswith("[demo-sync] ")]
    check(len(syncs) == len(demo), f"{len(syncs)} demo-sync lines for {len(demo)} demo frames")
    previous_tick, previous_post = -1, -1
    for s_, f in zip(syncs, demo):
        w = frames[f]
        post = signed(w["POSITION"])
        check(int(s_["post"]) == post and int(s_["glidx"]) == max(post, 1) - 1, f"frame {f}: post {s_['post']}")
        check(int(s_["adv"]) == (post - previous_post if previous_post >= 0 else 0), f"frame {f}: adv {s_['adv']}")
        check(int(s_["map"]) == signed(w["MAP"]) and int(s_["cnt"]) == 2 * f, f"frame {f}: map/cnt {s_}")
        pos = [np.float32(v) for v in s_["pos"].strip("()").split(",")]
        want = [real(f"{w[n]:08x}") for n in ("POS_X", "POS_Y", "POS_Z")]
        check(all(abs(a - b) <= 0.005 for a, b in zip(pos, want)), f"frame {f}: pos {pos}, ledger {want}")
        check(int(s_["tick"]) > previous_tick, f"frame {f}: tick {s_['tick']} after {previous_tick}")
        previous_tick, previous_post = int(s_["tick"]), post
    # The player moves more than a unit a frame: the tick trace starts with the second demo frame.
    ticks = [fields_of(l) for l in lines if l.startswith("[demo-tick] ")]
    check(len(ticks) == min(len(demo) - 1, 240), f"{len(ticks)} demo-tick lines for {len(demo)} demo frames")
    for n, (t, f) in enumerate(zip(ticks, demo[1:]), 1):
        w = frames[f]
        check(int(t["glidx"]) == signed(w["POSITION"]) and int(t["map"]) == signed(w["MAP"]) and int(t["n"]) == n,
              f"frame {f}: demo-tick {t}")
    # Record 0 holds C-up: the first demo frame presses it, and every demo frame lies in the shot window.
    fires = [fields_of(l) for l in lines if l.startswith("[shot-fire] FIRST_CUP_EDGE")]
    check(len(fires) == 1 and int(fires[0]["glidx"]) == signed(frames[demo[0]]["POSITION"]), f"presses {fires}")
    shot_ticks = [fields_of(l) for l in lines if l.startswith("[shot-tick] ")]
    check([int(t["glidx"]) for t in shot_ticks] == [signed(frames[f]["POSITION"]) for f in demo],
          f"{len(shot_ticks)} shot-tick lines for {len(demo)} demo frames")
    # After the press every actor of the array (four, the egg chain's) follows each tick line, in order.
    shot_lines = [l for l in lines if l.startswith(("[shot-tick] ", "[shot-act] "))]
    following = []
    for line in shot_lines:
        if line.startswith("[shot-tick] "):
            following.append([])
        elif following:
            following[-1].append(int(fields_of(line)["i"]))
    check(all(acts == [0, 1, 2, 3] for acts in following), f"actor lines after the tick lines: {following[:3]}")

    # Demo 4's walk window: the pivot's enter and leave around overlay 781 entry 3, the camera overlay
    # lines around each of 781, 783 and 785.
    walk = [f for f in order if frames[f]["STAGE_SUB"] == 4 and 37 <= max(signed(frames[f]["POSITION"]), 1) <= 43]
    camera = [l for l in lines if l.startswith(("[ud4-ncbapivot] ", "[ud4-cam-ovl] "))]
    check(len(camera) == 8 * len(walk), f"{len(camera)} pivot and camera overlay lines for {len(walk)} walk frames")
    for i, f in enumerate(walk):
        eight = camera[8 * i:8 * i + 8]
        if len(eight) < 8:
            break
        kinds = [" ".join(l.split()[:2]) + (" " + fields_of(l).get("ovl", "")) for l in eight]
        check(kinds == ["[ud4-ncbapivot] enter ", "[ud4-cam-ovl] enter 781", "[ud4-ncbapivot] leave ",
                        "[ud4-cam-ovl] leave 781", "[ud4-cam-ovl] enter 783", "[ud4-cam-ovl] leave 783",
                        "[ud4-cam-ovl] enter 785", "[ud4-cam-ovl] leave 785"], f"frame {f}: {kinds}")
        g = max(signed(frames[f]["POSITION"]), 1) - 1
        enter = fields_of(eight[0])
        check(int(enter["glidx"]) == g and enter["first"] == ("1" if i == 0 else "0") and enter["map"] == "235",
              f"frame {f}: {eight[0]}")
        check(fields_of(eight[2])["active"] == "1" and int(fields_of(eight[2])["glidx"]) == g, f"frame {f}: {eight[2]}")
        check(all(fields_of(l)["a0"] == enter["a0"] for l in eight[1::2] if "a0" in fields_of(l)),
              f"frame {f}: the camera node")
        # The pivot entry counts its calls in the node's word +0x48: v0 of the leave.
        check(int(fields_of(eight[2])["v0"], 16) == i + 1 + sum(1 for x in order if x < walk[0] and
              frames[x]["STAGE_SUB"] == 4), f"frame {f}: pivot v0 {fields_of(eight[2])['v0']}")


def check_demo7(frames, lines):
    # The drift trace after every call of overlay 698 entry 0 (one each frame): each trace index of demo 8
    # once while the window lasts, none past position 121, again after leaving and coming back.
    order = sorted(frames)
    expected, last = [], -1
    for f in order:
        w = frames[f]
        post = signed(w["POSITION"])
        if w["STAGE_SUB"] != 8:
            last = -1
        elif post <= 121 and max(post, 1) - 1 != last:
            last = max(post, 1) - 1
            expected.append(f)
    drift = [fields_of(l) for l in lines if l.startswith("[demo7-drift] ")]
    check(len(drift) == len(expected), f"{len(drift)} drift lines, the ledger gives {len(expected)}")
    for d, f in zip(drift, expected):
        w = frames[f]
        post = signed(w["POSITION"])
        check(int(d["glidx"]) == max(post, 1) - 1 and int(d["post"]) == post and d["sub"] == "8", f"frame {f}: {d}")
        pos = [np.float32(v) for v in d["pos"].strip("()").split(",")]
        check(abs(pos[0] - real(f"{w['POS_X']:08x}")) <= 0.005, f"frame {f}: pos {pos}")
        # The drift follows the tick, after the state change of the frame's chain.
        check(int(d["px_cur"]) == (f + 3) % 7, f"frame {f}: px_cur {d['px_cur']}")
    # The hooks, in positions 33 to 46 of demo 8: the target-speed store's pre and post lines, then the
    # state change's enter and leave; the other object's store counts in "other".
    window = [f for f in order if frames[f]["STAGE_SUB"] == 8 and 33 <= signed(frames[f]["POSITION"]) <= 46]
    rows = [l for l in lines if l.startswith("[demo7-trace] ")]
    check(len(rows) == 4 * len(window), f"{len(rows)} demo7 trace lines for {len(window)} window frames")
    for k, f in enumerate(window):
        four = rows[4 * k:4 * k + 4]
        if len(four) < 4:
            break
        w = frames[f]
        post = signed(w["POSITION"])
        heads = [tuple(l.split()[2:4]) for l in four]
        check(heads == [("tspd_set", "pre"), ("tspd_set", "post"), ("px_setState", "enter"),
                        ("px_setState", "leave")], f"frame {f}: {heads}")
        v = [fields_of(l) for l in four]
        check([int(x["seq"]) for x in v] == [2 * k + 1, 2 * k + 1, 2 * k + 2, 2 * k + 2], f"frame {f}: seq")
        check(all(int(x["post"]) == post and int(x["glidx"]) == post - 1 and int(x["tick"]) == f - 1 for x in v),
              f"frame {f}: {four[0]}")
        check([int(x["other"]) for x in v] == [k, k, k + 1, k + 1], f"frame {f}: other {[x['other'] for x in v]}")
        tspd = real(f"{w['TSPD']:08x}")
        check(abs(float(v[0]["tspd"]) - tspd) <= 5e-5 and float(v[1]["tspd"]) == 2.5, f"frame {f}: tspd {v[0]['tspd']}")
        check(v[1]["a1"].startswith("40200000(2.5"), f"frame {f}: a1 {v[1]['a1']}")
        cur = [int(x["px"].split("/")[1]) for x in v[2:]]
        check(cur == [signed(w["STATE"]), (f + 3) % 7], f"frame {f}: px_cur {cur}")
        check(all(x["a0"] == v[0]["a0"] for x in v), f"frame {f}: a0")


def main():
    frames, records = read_ledger(sys.argv[1])
    lines = open(sys.argv[2], errors="replace").read().splitlines()
    mode = sys.argv[3]
    check(len(frames) > 0, "no demo ledger")
    if mode == "parity":
        check_parity(frames, records, lines)
    elif mode == "ud5":
        check_ud5(frames, records, lines)
    elif mode == "ud4":
        check_ud4(frames, lines)
    elif mode == "target":
        check_target(frames, lines)
    elif mode == "projectile":
        check_projectile(frames, lines)
    elif mode == "dispatch":
        check_dispatch(frames, lines)
    elif mode == "demo7":
        check_demo7(frames, lines)
    else:
        tags = ("[demo1-", "[ud5-", "[ud4-", "[shot-", "[demo-", "[demo7-")
        check(not any(l.startswith(tags) for l in lines), "demo lines with every switch off")
    return finish(f"{len(frames)} demo frames, mode {mode}")


if __name__ == "__main__":
    sys.exit(main())
