"""The front-end sequencer's run of the test game's front-end scene, read from the runner's output and the
scene's controller reads (velto-testgame --frontend --ledger FILE).

    frontend_check.py sequence OUTPUT LEDGER   the scene sees START, then the stick left, right and A, in
                                               that order; each phase line starts where the sequencer's
                                               table puts it after the detection it follows, within one
                                               poll (the mean poll interval of the file select, twice,
                                               plus the line's rounding; a quarter second at least)
    frontend_check.py vector OUTPUT LEDGER     every read has the stick at (-1, 1): x = -y, both full
"""
import re
import sys

from road_checks import check, finish

START, A = 0x1000, 0x8000
# Where each phase starts, in seconds after the detection it follows (title: 208; file select: 205).
TITLE_PHASES = {2: 0.5}
SELECT_PHASES = {3: 0.0, 4: 1.0, 5: 1.5, 6: 2.5, 7: 3.0, 8: 4.0, 9: 5.0}


def reads(path):
    lines = open(path).read().split("\n")
    count = int(lines[0].split()[1])
    rows = [line.split() for line in lines[1:1 + count]]
    return [(int(b, 16), int(x), int(y)) for b, x, y in rows]


def sequence(output, ledger):
    pad = reads(ledger)
    events = []
    for buttons, x, y in pad:
        for name, seen in (("START", buttons & START), ("left", x < -40), ("right", x > 40), ("A", buttons & A)):
            if seen and (not events or events[-1] != name):
                events.append(name)
    order = [e for e in events if e in ("START", "left", "right", "A")]
    firsts = []
    for e in order:
        if e not in firsts:
            firsts.append(e)
    check(firsts == ["START", "left", "right", "A"], f"first events {firsts}, all {events}")
    check(pad and pad[-1][0] & A, "the scene ends with the read that sees A")

    detected = {}
    phases = []
    for line in open(output).read().split("\n"):
        m = re.match(r"\[velto-fe\] t=([0-9.]+)s detected (chattract|chgameselect)", line)
        if m:
            detected[m.group(2)] = float(m.group(1))
        m = re.match(r"\[velto-fe\] t=([0-9.]+)s phase=(\d+) \(", line)
        if m:
            phases.append((int(m.group(2)), float(m.group(1))))
    if not check("chattract" in detected and "chgameselect" in detected, f"detections {detected}"):
        return
    # The file select's reads: from its first (the scene reports 205 from the read START is seen) to A.
    first_select = next(i for i, (b, _, _) in enumerate(pad) if b & START)
    confirm = [t for p, t in phases if p == 8]
    if not check(confirm, "no phase 8"):
        return
    poll = (confirm[0] - detected["chgameselect"]) / max(1, len(pad) - 1 - first_select)
    # A phase starts at the first poll after its time. One poll can come late on a loaded machine (the
    # mean says nothing of a single one), so the bound never drops below a quarter second: still half the
    # table's closest two phases apart, so a phase taken from the wrong row shows.
    bound = max(2 * poll + 0.011, 0.25)
    seen = set()
    for phase, t in phases:
        if phase in TITLE_PHASES:
            expected = detected["chattract"] + TITLE_PHASES[phase]
        elif phase in SELECT_PHASES:
            expected = detected["chgameselect"] + SELECT_PHASES[phase]
        else:
            continue
        seen.add(phase)
        check(-0.0051 <= t - expected <= bound,
              f"phase {phase} at t={t:.2f}, the table puts it at {expected:.3f} (within {bound:.3f})")
    check(seen >= {2, 3, 4, 5, 6, 7, 8}, f"phases seen {sorted(seen)}")
    return f"{len(pad)} reads, detections at {detected}, mean poll {poll * 1000:.1f} ms"


def vector(output, ledger):
    pad = reads(ledger)
    check(len(pad) > 0, "no reads")
    x, y = pad[0][1], pad[0][2]
    check(x < -60 and y == -x, f"the first read's stick ({x}, {y})")
    odd = [(i, r) for i, r in enumerate(pad) if (r[1], r[2]) != (x, y)]
    check(not odd, f"reads off the vector: {odd[:5]}")
    check("[velto-input] enabled log=0 override=ul host=(-1.000,1.000)" in open(output).read(),
          "the enabled line names the override")
    return f"{len(pad)} reads at ({x}, {y})"


if __name__ == "__main__":
    summary = {"sequence": sequence, "vector": vector}[sys.argv[1]](sys.argv[2], sys.argv[3])
    sys.exit(finish(summary or "front end"))
