#!/usr/bin/env python3
"""Checks what velto's interpolation diagnostics wrote in one run: every line of the world-lerp and
rod-classify audits against its format and the counts against each other and the scene, the world dumps
against their headers, the local-pair snapshot, and the burst capture's manifest, status and images (each
PNG decoded with zlib and held against its manifest row, and passed through pngcheck).

Prints one line per problem and "checked: ..." at the end; exits 1 when there was a problem."""
import argparse
import glob
import os
import re
import struct
import subprocess
import sys
import zlib

problems = []


def problem(text):
    problems.append(text)
    print("problem: " + text)


F = r"-?(?:\d+\.\d+|inf|nan)"  # a %.Nf value
G = r"-?(?:[0-9.]+(?:e[-+]\d+)?|inf|nan)"  # a %.6g value
U = r"\d+"
I = r"-?\d+"
V3 = f"{F},{F},{F}"
M16 = ",".join([G] * 16)

AUDIT = {
    "ROW": re.compile(
        rf"ROW wl={U} t={U} prev={U} grp={U} wp={F} wc={F} ew=[01] lerpT={U} lerpR={U} lerpS={U} lerpK={U} "
        rf"lerpP={U} dec={U} valid=[01][01] flip=[01][01] dT={F} spread={F} over={F} ewdev={F} vel={V3} "
        rf"angVel={F} scaleP={V3} scaleC={V3} skewP={V3} skewC={V3} prevErr={F} curErr={F} "
        rf"PREV={M16} CUR={M16} LERP={M16}"),
    "TRI": re.compile(
        rf"TRI wl={U} wc={F} face={U} cross=[01] ratio={F} edge=[012]" +
        "".join(rf" v{k}\[w={U} map=[01] lerpT=[01] forcedT=[01] guardE=[01] local={V3} P={V3} C={V3} L={V3}\]"
                for k in range(3))),
    "VOVER": re.compile(
        rf"VOVER wl={U} wc={F} v={U} w={U} lerpT=[01] forcedT=[01] guardE=[01] chord={F} off={F} local={V3} "
        rf"P={V3} C={V3} L={V3}"),
    "VOVERSUM": re.compile(
        rf"VOVERSUM wl=(?P<wl>{U}) wc={F} vertices=(?P<vertices>{U}) overshoot={U} overshootHeldTranslation={U} "
        rf"worstOff={F}"),
    "TRISUM": re.compile(
        rf"TRISUM wl=(?P<wl>{U}) wc={F} faces=(?P<faces>{U}) cross=(?P<cross>{U}) crossStretched={U} "
        rf"intraStretched={U} worstCross={F} worstIntra={F} baselineCrossStretched=(?P<bcs>{U}) "
        rf"baselineIntraStretched={U} baselineWorstCross={F} coherenceForced={U} guardElementwise={U} "
        rf"guardMicros={U}"),
    "FRAME": re.compile(
        rf"FRAME wl=(?P<wl>{U}) wp=(?P<wp>{F}) wc=(?P<wc>{F}) prevValid=(?P<pv>{I}) mapped=(?P<mapped>{U}) "
        rf"transHeld={U} transHeldMoving={U} overshoot={U} invalidDecomp={U} decompMismatch={U} "
        rf"coherenceForced={U} heldIsolated={U} heldToCurrent={U} gateReleased={U}"),
}

RODS = {
    "TRI": re.compile(
        rf"TRI wl={U} wc={F} f={U} cat=[IUPCN] ratio={F} pairDev={F}" +
        "".join(rf" v{k}\[w={U} pw={I} st=[URCEO] lT={U} vel={F} P={V3} C={V3} L={V3}\]" for k in range(3))),
    "JG": re.compile(rf"JG wl={U} wc={F} c={U} p={U} stc=[URCEO] stp=[URCEO] lTc={U} lTp={U} gap={F}"),
    "JGW": re.compile(rf"JGW wl={U} joints={U} gaps={U} worst={F}"),
    "WL": re.compile(
        rf"WL wl=(?P<wl>{U}) wc={F} worlds=(?P<worlds>{U}) mapped=(?P<mapped>{U}) cur={U} ew={U} other={U} "
        rf"heldT={U} noDecomp={U} faces={U} cross={U} endpointP={U} bad={U} U={U} P={U} C={U} N={U} I={U} "
        rf"worst={F}"),
    "OBJ": re.compile(
        rf"OBJ wl={U} wc={F} worlds={U} verts={U} mot={F} along={F} perp={F} rms={F} cx={F} cy={F} cz={F} "
        rf"R={U} C={U} E={U} O={U} H={U} rmot={F} rlerp={F}"),
}


PAIRS = {
    "PA": re.compile(
        rf"PA scene=(?P<scene>{U}) wl=(?P<wl>{U}) t={U} p={U} alt=(?P<alt>{U}) chosen=(?P<chosen>{F}) "
        rf"best=(?P<best>{F}) ordered=[01]"),
    "PS": re.compile(
        rf"PS scene=(?P<scene>{U}) wl=(?P<wl>{U}) ms=(?P<ms>{I}) mapped=(?P<mapped>{U}) "
        rf"suspects=(?P<suspects>{U})"),
}


def read_lines(path, formats, what):
    by_tag = {tag: [] for tag in formats}
    with open(path, encoding="ascii") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            tag = line.split(" ", 1)[0]
            pattern = formats.get(tag)
            m = pattern.fullmatch(line) if pattern else None
            if m is None:
                problem(f"{what} line {n} has no known format: {line[:160]}")
                continue
            by_tag[tag].append(m)
    return by_tag


def check_audit(path, weights, objects, shot_frames):
    lines = read_lines(path, AUDIT, "world-lerp audit")
    frames = lines["FRAME"]
    if not frames:
        problem("the world-lerp audit has no FRAME line")
    if not (len(frames) == len(lines["TRISUM"]) == len(lines["VOVERSUM"])):
        problem(f"FRAME, TRISUM and VOVERSUM counts differ: {len(frames)}, {len(lines['TRISUM'])}, "
                f"{len(lines['VOVERSUM'])}")
    stretched = set()
    # Frames with fewer matched worlds are the scene camera's cuts: one a shot, and each still has the
    # worlds of the camera that did not cut.
    cut_frames = []
    for frame, trisum, voversum in zip(frames, lines["TRISUM"], lines["VOVERSUM"]):
        if not (frame["wl"] == trisum["wl"] == voversum["wl"]):
            problem(f"frame {frame['wl']}: its summary lines name another workload")
        if frame["pv"] != "1":
            problem(f"frame {frame['wl']}: prevValid is {frame['pv']}")
        if frame["wc"] not in weights:
            problem(f"frame {frame['wl']}: weight {frame['wc']} is none of {sorted(weights)}")
        if int(frame["mapped"]) < objects:
            cut_frames.append(int(frame["wl"]))
            if not shot_frames or int(frame["mapped"]) < 1:
                problem(f"frame {frame['wl']}: {frame['mapped']} matched worlds, the scene moves {objects}")
        if int(trisum["bcs"]) > 0:
            stretched.add((int(frame["wl"]), frame["wc"]))
    if shot_frames:
        if not cut_frames:
            problem("no cut frame was audited: the camera that does not cut moved nothing in them")
        elif len({wl % shot_frames for wl in cut_frames}) != 1:
            problem(f"frames with fewer matched worlds are not one a shot of {shot_frames}: {cut_frames}")
    return frames, stretched


def check_rods(path, frames):
    lines = read_lines(path, RODS, "rod-classify audit")
    # The rod-classify audit leaves out the game's own frames (weight 1), which the world-lerp audit shows.
    frames = [frame for frame in frames if frame["wc"] != "1.0000"]
    wl = lines["WL"]
    if len(wl) != len(frames):
        problem(f"{len(wl)} WL lines for {len(frames)} audited frames")
    for w, frame in zip(wl, frames):
        if w["wl"] != frame["wl"] or w["mapped"] != frame["mapped"]:
            problem(f"WL of workload {w['wl']} (mapped {w['mapped']}) does not match FRAME of {frame['wl']} "
                    f"(mapped {frame['mapped']})")
    return len(wl)


def check_pairs(path, frames, objects, shot_frames):
    """The pair audit: its runs numbered in order, each run's PA lines before its summary and counted by it,
    every named pair far from its partner and far beyond its best candidate, and the scene's objects mapped
    in every game frame the world-lerp audit shows but its cuts."""
    runs = []  # (summary, its PA lines)
    pending = []
    total_pa = 0
    with open(path, encoding="ascii") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            tag = line.split(" ", 1)[0]
            m = PAIRS[tag].fullmatch(line) if tag in PAIRS else None
            if m is None:
                problem(f"pair audit line {n} has no known format: {line[:160]}")
                continue
            if tag == "PA":
                pending.append(m)
                total_pa += 1
            else:
                runs.append((m, pending))
                pending = []
    if pending:
        problem(f"{len(pending)} PA lines after the last summary")
    if not runs:
        problem("the pair audit has no PS line")
    last_ms = 0
    mapped = {}  # per workload, the most worlds one of its runs left paired
    for k, (summary, named) in enumerate(runs):
        if int(summary["scene"]) != k:
            problem(f"summary {k} numbers its run {summary['scene']}")
        ms = int(summary["ms"])
        if ms < last_ms:
            problem(f"run {k}: {ms} ms after {last_ms} ms")
        last_ms = max(last_ms, ms)
        if total_pa < 20000 and len(named) != int(summary["suspects"]):
            problem(f"run {k}: {len(named)} PA lines, its summary counts {summary['suspects']}")
        if len(named) > int(summary["mapped"]):
            problem(f"run {k}: {len(named)} PA lines for {summary['mapped']} mapped worlds")
        for pa in named:
            if pa["scene"] != summary["scene"] or pa["wl"] != summary["wl"]:
                problem(f"run {k}: a PA line of run {pa['scene']}, workload {pa['wl']}")
            chosen, best = float(pa["chosen"]), float(pa["best"])
            # Both printed to 0.1: the audit's own test (> 15, > 3 best) within that rounding.
            if not (chosen > 14.95 and chosen > 3 * best - 0.2) or int(pa["alt"]) == 0xFFFFFFFF:
                problem(f"run {k}: a pair at {chosen} named against a best candidate at {best}")
        wl = int(summary["wl"])
        mapped[wl] = max(mapped.get(wl, 0), int(summary["mapped"]))
    cuts = []
    for frame in frames:
        wl = int(frame["wl"])
        if wl not in mapped:
            problem(f"workload {wl} was drawn between game frames but the pair audit has no run of it")
        elif mapped[wl] < objects:
            cuts.append(wl)
    if cuts and (not shot_frames or len({wl % shot_frames for wl in cuts}) != 1):
        problem(f"frames whose runs mapped fewer than {objects} worlds are not one a shot: {cuts}")
    return len(runs), total_pa


def project(p, m):
    """(x, y, z, 1) times the row-major matrix m, divided by w (1 where |w| is at most 1e-12)."""
    r = [p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j] for j in range(4)]
    w = r[3] if abs(r[3]) > 1e-12 else 1.0
    return [r[0] / w, r[1] / w, r[2] / w]


def stretched_cross_faces(faces, world_of, positions, worlds):
    """Faces across worlds with an edge the baseline matrices stretch: longer than 1.5 times and 3 units
    more than the longer of its lengths under the previous and the current matrices."""
    count = 0
    for a, b, c in faces:
        if len({world_of[a], world_of[b], world_of[c]}) < 2:
            continue
        corners = [(positions[v], worlds[world_of[v]]) for v in (a, b, c)]
        at = [[project(p, w[k]) for p, w in corners] for k in range(3)]  # previous, current, baseline
        for i in range(3):
            j = (i + 1) % 3
            r = max(0.001, max(math_dist(at[k][i], at[k][j]) for k in (0, 1)))
            d = math_dist(at[2][i], at[2][j])
            if d > 1.5 * r and d - r > 3:
                count += 1
                break
    return count


def math_dist(p, q):
    return sum((a - b) ** 2 for a, b in zip(p, q)) ** 0.5


def check_dumps(folder, limit, stretched):
    files = sorted(glob.glob(os.path.join(folder, "*.p9wd")))
    if len(files) > limit:
        problem(f"{len(files)} world dumps, the limit is {limit}")
    if len(files) != min(limit, len(stretched)):
        problem(f"{len(files)} world dumps for {len(stretched)} frames whose baseline stretches a face across "
                f"worlds (limit {limit})")
    for path in files:
        data = open(path, "rb").read()
        if len(data) < 36 or data[:4] != b"P9WD":
            problem(f"{path}: not a world dump")
            continue
        version, workload, wc, vertices, faces, worlds, extra = struct.unpack_from("<IQfIIII", data, 4)
        size = 36 + 12 * faces + 4 * vertices + 4 * vertices + 12 * vertices + worlds * (4 * 64 + 4) + 64 * extra
        if version != 1 or len(data) != size:
            problem(f"{path}: version {version}, {len(data)} bytes where its counts give {size}")
            continue
        name = os.path.basename(path)
        if name != "wl%d_wc%.4f.p9wd" % (workload, wc):
            problem(f"{path}: named otherwise than its workload {workload} and weight {wc}")
        if (workload, "%.4f" % wc) not in stretched:
            problem(f"{path}: the audit names no stretched cross-world face for this frame")
        # The fields in the order of the format: faces, each vertex's world and second index, positions,
        # then per world four matrices and its state, then the extra matrices.
        o = 36
        face_list = [struct.unpack_from("<3I", data, o + 12 * i) for i in range(faces)]
        o += 12 * faces
        world_of = struct.unpack_from(f"<{vertices}I", data, o)
        o += 8 * vertices
        flat = struct.unpack_from(f"<{3 * vertices}f", data, o)
        positions = [flat[3 * v:3 * v + 3] for v in range(vertices)]
        o += 12 * vertices
        matrices, states = [], []
        for w in range(worlds):
            matrices.append([struct.unpack_from("<16f", data, o + 64 * k) for k in range(4)])
            states.append(struct.unpack_from("<I", data, o + 256)[0])
            o += 260
        if any(max(f) >= vertices for f in face_list):
            problem(f"{path}: a face names a vertex past its {vertices}")
            continue
        if any(w >= worlds for w in world_of):
            problem(f"{path}: a vertex names a world past its {worlds}")
            continue
        if any(s > 0xFF for s in states):
            problem(f"{path}: world states {states}, each a byte")
        finite = all(abs(x) < float("inf") for m in matrices for k in m for x in k)
        if not finite or not all(abs(x) < float("inf") for p in positions for x in p):
            problem(f"{path}: a matrix or position is not finite")
            continue
        if stretched_cross_faces(face_list, world_of, positions, matrices) == 0:
            problem(f"{path}: none of its cross-world faces is stretched by its baseline matrices")
    return len(files)


def fnv1a(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def check_snapshot(folder):
    """The snapshot holds one frame of the motion scene drawn through the player model's nodes: the snout
    (the turning quad's world) and feather 103 (its child's), their matrices, and the six triangles of
    their draws, the limb's two across both worlds."""
    files = glob.glob(os.path.join(folder, "p09-local-pair-*.bin"))
    if len(files) != 1:
        problem(f"{len(files)} local-pair snapshots in {folder}")
        return
    path = files[0]
    data = open(path, "rb").read()
    if len(data) != 91152 or data[:8] != b"P09LPSN1" or struct.unpack_from("<I", data, 8)[0] != 91136:
        problem(f"{path}: {len(data)} bytes, header {data[:12]!r}")
        return
    record = data[12:12 + 91136]
    if struct.unpack_from("<I", data, 91148)[0] != fnv1a(record):
        problem(f"{path}: the checksum is not the record's FNV-1a")
    failures = struct.unpack_from("<13I", record, 4)
    frames, size = struct.unpack_from("<II", record, 56)
    if record[0] != 1 or record[1] != 0 or any(failures) or frames != 1 or size != 91136:
        problem(f"{path}: ok {record[0]}, reason {record[1]}, failures {failures}, {frames} frames, "
                f"record size {size}")
        return
    frame = record[64:64 + 45536]
    workload, previous, _, entry_count, triangle_count = struct.unpack_from("<QQIII", frame, 0)
    if os.path.basename(path) != f"p09-local-pair-{os.path.basename(path).split('-')[3]}-{workload}.bin":
        problem(f"{path}: not named with its frame's workload {workload}")
    if not 0 < previous < workload:
        problem(f"{path}: workload {workload} paired with {previous}")
    entries = {}
    for i in range(entry_count):
        e = frame[28 + 156 * i:28 + 156 * (i + 1)]
        world, _, used, listed, flag = struct.unpack_from("<IIBBB", e, 0)
        current = struct.unpack_from("<16f", e, 12)
        values = struct.unpack_from("<4I", e, 140)
        if used != 1 or listed != 1:
            problem(f"{path}: entry {i} in use {used}, listed {listed}")
        entries[flag] = (i, world, current, values)
    if sorted(entries) != [1, 2] or entry_count != 2:
        problem(f"{path}: entries of kinds {sorted(entries)} ({entry_count})")
        return
    snout, feather = entries[1], entries[2]
    if snout[3] != (0x62B, 0x11CB8, 11, 42) or feather[3] != (0x62B, 0x124A0, 30, 103):
        problem(f"{path}: the pairs' resource, offset, bone and anim id: {snout[3]}, {feather[3]}")
    # The turning quad's world turns about z where it stands; its child's is half its size, 32 units out
    # along its x axis (row vectors: translation in floats 12 to 14).
    m, c = snout[2], feather[2]
    near = lambda a, b: abs(a - b) < 1e-3
    if not all(near(a, b) for a, b in zip(m[12:15], (40, -20, -200))) or not near(m[0] ** 2 + m[1] ** 2, 1):
        problem(f"{path}: the snout's world is not the turning quad's: {m}")
    if not all(near(c[k], 0.5 * m[k]) for k in (0, 1, 4, 5, 10)) or \
            not all(near(c[12 + k], m[12 + k] + 32 * m[k]) for k in range(3)):
        problem(f"{path}: the feather's world is not the child's of {m}: {c}")
    mixed = 0
    for t in range(triangle_count):
        tri = frame[2528 + 224 * t:2528 + 224 * (t + 1)]
        worlds = set()
        for k in range(3):
            corner = tri[72 * k:72 * (k + 1)]
            world, = struct.unpack_from("<H", corner, 36)
            entry, = struct.unpack_from("<H", corner, 52)
            worlds.add(world)
            if struct.unpack_from("<Q", corner, 0)[0] != workload or corner[24] != k or \
                    entry not in (snout[0], feather[0]) or world != (snout if entry == snout[0] else feather)[1]:
                problem(f"{path}: triangle {t} corner {k}: world {world}, entry {entry}")
        if tri[216:222] != bytes([0, 1, 1, 2, 2, 0]):
            problem(f"{path}: triangle {t} edges {tri[216:222]!r}")
        mixed += tri[222]
        if tri[222] != (1 if len(worlds) == 2 else 0):
            problem(f"{path}: triangle {t} of worlds {worlds} has the mixed flag {tri[222]}")
    if triangle_count != 6 or mixed != 2:
        problem(f"{path}: {triangle_count} triangles, {mixed} across two worlds")
    return (f" (workload {workload} after {previous}: snout world {snout[1]}, feather world {feather[1]}, "
            f"{triangle_count} triangles)")


MANIFEST_HEADER = ("image,workloadId,presentId,frameIndex,displayFrames,curW,prevW,inputCurW,inputPrevW,kind,"
                   "prevFrameMatched,mappedWorkloads,totalWorkloads,msaa,targetRate,viOriginalRate,width,height,"
                   "resolutionScaleX,resolutionScaleY,downsample,stage")
ROW = re.compile(r"(image_\d{3}\.png),(\d+),(\d+),(\d+),(\d+),(\d+\.\d{6}),(\d+\.\d{6}),(\d+\.\d{6}),(\d+\.\d{6}),"
                 r"INTERPOLATED,1,(\d+),(\d+),([01]),(\d+),(\d+),(\d+),(\d+),(\d+\.\d{4}),(\d+\.\d{4}),(\d+),"
                 r"PRE_VI_RESOLVED_COLOR_TARGET")


def png_rows(path):
    """The image's size and its unfiltered RGB rows."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    o, idat, header = 8, b"", None
    while o < len(data):
        length, kind = struct.unpack_from(">I4s", data, o)
        body = data[o + 8:o + 8 + length]
        if zlib.crc32(kind + body) != struct.unpack_from(">I", data, o + 8 + length)[0]:
            raise ValueError(f"bad CRC in {kind!r}")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        o += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 2 or interlace != 0:
        raise ValueError(f"depth {depth}, colour type {colour}, interlace {interlace}")
    raw = zlib.decompress(idat)
    stride = 3 * width
    if len(raw) != height * (stride + 1):
        raise ValueError(f"{len(raw)} bytes of rows for {width}x{height}")
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = previous[i]
            c = previous[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def check_burst(root, images, target, rates):
    folders = sorted(glob.glob(os.path.join(root, "interpolated-burst-*")))
    if len(folders) != 1 or not re.fullmatch(r"interpolated-burst-\d{8}-\d{6}", os.path.basename(folders[0])):
        problem(f"burst folders: {folders}")
        return 0
    folder = folders[0]
    manifest = open(os.path.join(folder, "manifest.csv"), encoding="ascii").read().split("\n")
    if manifest[0] != MANIFEST_HEADER or manifest[-1] != "":
        problem("the manifest's header or its last line differs")
    rows = manifest[1:-1]
    if len(rows) != images:
        problem(f"{len(rows)} manifest rows, {images} expected")
    checked = 0
    for n, row in enumerate(rows, 1):
        m = ROW.fullmatch(row)
        if m is None:
            problem(f"manifest row {n} has not the row format: {row}")
            continue
        name = m.group(1)
        if name != "image_%03d.png" % n:
            problem(f"manifest row {n} names {name}")
        cur = float(m.group(6))
        if not 0 < cur < 1 or int(m.group(4)) >= int(m.group(5)):
            problem(f"{name}: weight {cur}, frame {m.group(4)} of {m.group(5)}")
        if int(m.group(13)) != target or int(m.group(14)) not in rates:
            problem(f"{name}: rates {m.group(13)}/{m.group(14)}")
        width, height = int(m.group(15)), int(m.group(16))
        path = os.path.join(folder, name)
        try:
            w, h, pixels = png_rows(path)
        except (OSError, ValueError, zlib.error, TypeError) as e:
            problem(f"{name}: {e}")
            continue
        if (w, h) != (width, height) or len(pixels) != height:
            problem(f"{name}: {w}x{h} where its row says {width}x{height}")
        lit = sum(1 for line in pixels for i in range(0, len(line), 3) if max(line[i:i + 3]) > 8)
        if lit < width * height // 2:
            problem(f"{name}: only {lit} of {width * height} pixels are lit")
        result = subprocess.run(["pngcheck", "-q", path], capture_output=True, text=True)
        if result.returncode != 0:
            problem(f"pngcheck {name}: {result.stdout.strip()} {result.stderr.strip()}")
        checked += 1
    for leftover in glob.glob(os.path.join(folder, "*.tmp")):
        problem(f"a temporary file stayed: {leftover}")
    status = open(os.path.join(folder, "status.txt"), encoding="ascii").read()
    expected = re.compile(
        r"result=DONE\ndir=" + re.escape(os.path.basename(folder)) +
        rf"\nsaved={images}/{images} candidates=\d+ rejected:(?: [A-Z_]+=\d+)*\nmessage=\n"
        r"stage=PRE_VI_RESOLVED_COLOR_TARGET\nnote=timing perturbed by synchronous readback; not an FPS/cadence proof\n")
    if not expected.fullmatch(status):
        problem(f"status.txt: {status!r}")
    return checked


def rate_weights(target, rates):
    """The weights of the frames between a game's: a game at `rate` under a display at `target` has
    target / rate display frames to each of its own, the ones between at j / (target / rate)."""
    weights = set()
    for rate in rates:
        if target % rate:
            problem(f"game rate {rate} does not divide the target rate {target}")
            continue
        steps = target // rate
        weights |= {"%.4f" % (j / steps) for j in range(1, steps)}
    return weights


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--audit", required=True)
    # A run without the rod-classify audit, the snapshot or the burst leaves out their options.
    parser.add_argument("--rods")
    parser.add_argument("--pairs", help="the pair audit's file")
    parser.add_argument("--dumps", required=True)
    parser.add_argument("--dump-max", type=int, required=True)
    parser.add_argument("--snapshot-dir", help="the local-pair snapshot's, which must hold a frame")
    parser.add_argument("--burst-root")
    parser.add_argument("--burst-images", type=int, default=20)
    parser.add_argument("--weights", help="the weights frames may have; by default those of the game rates")
    parser.add_argument("--objects", type=int, default=3)
    parser.add_argument("--shot-frames", type=int, default=0,
                        help="the scene camera cuts once in as many frames; its cut frames match fewer worlds")
    parser.add_argument("--target-rate", type=int, default=60)
    parser.add_argument("--game-rates", default="30", help="the game rates a loaded machine may detect")
    args = parser.parse_args()
    rates = {int(r) for r in args.game_rates.split(",")}
    weights = set(args.weights.split(",")) if args.weights else rate_weights(args.target_rate, rates)
    weights.add("1.0000")  # the game's own frames, after frames between them
    frames, stretched = check_audit(args.audit, weights, args.objects, args.shot_frames)
    wl = check_rods(args.rods, frames) if args.rods else 0
    runs, named = check_pairs(args.pairs, frames, args.objects, args.shot_frames) if args.pairs else (0, 0)
    dumps = check_dumps(args.dumps, args.dump_max, stretched)
    snapshot = ""
    if args.snapshot_dir:
        snapshot = check_snapshot(args.snapshot_dir) or ""
    images = 0
    if args.burst_root:
        images = check_burst(args.burst_root, args.burst_images, args.target_rate, rates)
    print(f"checked: {len(frames)} audited frames, {wl} rod summaries, {runs} matching runs ({named} named "
          f"pairs), {dumps} world dumps, "
          f"{1 if args.snapshot_dir else 0} snapshot{snapshot}, {images} burst images, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
