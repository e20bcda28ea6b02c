"""Checks the attract-demo lines of a run of the model road's demo variant against its demo ledger.

Usage: demo_check.py LEDGER OUTPUT MODE, MODE one of
  parity  VELTO_DIAG_DEMO1_PARITY: one parity row per new position of demo 1, with the frame's words
  ud5     VELTO_DIAG_UD5 (and VELTO_DIAG_ATTRACT): the ud5 window's lines and the camera input chain's
  ud4     VELTO_DIAG_ATTRACT with VELTO_UD4_WALKSTART: the node setters' lines in the walk window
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
    seqs = [int(fields_of(l)["seq"]) for l in chain if "seq=" in l]
    check(seqs == list(range(1, len(seqs) + 1)), f"seq not 1, 2, ...: {seqs[:12]}")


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
    else:
        tags = ("[demo1-parity", "[ud5-", "[ud4-", "[shot-")
        check(not any(l.startswith(tags) for l in lines), "demo lines with every switch off")
    return finish(f"{len(frames)} demo frames, mode {mode}")


if __name__ == "__main__":
    sys.exit(main())
