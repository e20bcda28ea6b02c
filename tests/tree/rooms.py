#!/usr/bin/env python3
"""The rooms of a source folder include each other one way only.

A room is a subfolder of a component folder (src/renderer/app, src/game/options). Two rooms that include
each other's headers are a pair: neither can be read or built without the other, so the folder has no
order in which to read it. A forbidden include is a component reaching up into one above it (the
renderer including the menus' headers instead of the menus registering with the renderer).

    rooms.py --src SRC [--baseline FILE] [--forbid COMPONENT:PREFIX]... COMPONENT...

Prints every pair of rooms of each COMPONENT (a folder below SRC) with the number of includes each
way and the files that make them, and every file of a COMPONENT that includes "PREFIX/...". A finding
listed in the baseline is accepted; one not listed fails, and so does a listed one that no longer
occurs (it must leave the list, so the list only shrinks). Exit status 1 on a failure, 2 on bad use."""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc")


def sources(folder):
    for root, dirs, names in os.walk(folder):
        dirs.sort()
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(root, name)


def include_lines(path):
    with open(path, encoding="utf-8", errors="replace") as text:
        yield from text


def room_pairs(src, component):
    """{(room, other): [files of room including other/]} for each pair of rooms including each other."""
    folder = os.path.join(src, component)
    # Matched anywhere on the line: an include left in a comment still tells a reader the rooms are tied.
    pattern = re.compile(r'#\s*include\s+"' + re.escape(component) + r'/([A-Za-z0-9_]+)/')
    edges = {}
    for room in sorted(os.listdir(folder)):
        if not os.path.isdir(os.path.join(folder, room)):
            continue
        for path in sources(os.path.join(folder, room)):
            for line in include_lines(path):
                match = pattern.search(line)
                if match and match.group(1) != room:
                    files = edges.setdefault((room, match.group(1)), [])
                    relative = os.path.relpath(path, folder)
                    if relative not in files:
                        files.append(relative)
    return {key: files for key, files in edges.items() if (key[1], key[0]) in edges}


def forbidden_includes(src, component, prefix):
    """The files of `component` (relative to SRC) that include a header under "prefix/"."""
    pattern = re.compile(r'#\s*include\s+"' + re.escape(prefix) + r'/')
    found = []
    for path in sources(os.path.join(src, component)):
        if any(pattern.search(line) for line in include_lines(path)):
            found.append(os.path.relpath(path, src))
    return found


def findings(src, components, forbids):
    """{finding: lines explaining it}: one finding per pair of rooms and per forbidden include."""
    result = {}
    for component in components:
        edges = room_pairs(src, component)
        for a, b in sorted({tuple(sorted(key)) for key in edges}):
            detail = [f"    {a} -> {b}: {', '.join(edges[(a, b)])}", f"    {b} -> {a}: {', '.join(edges[(b, a)])}"]
            result[f"{component}: {a} <-> {b}"] = detail
    for component, prefix in forbids:
        for path in forbidden_includes(src, component, prefix):
            result[f'{path} includes "{prefix}/"'] = []
    return result


def read_baseline(path):
    if path is None:
        return []
    with open(path, encoding="utf-8") as text:
        return [line.strip() for line in text if line.strip() and not line.lstrip().startswith("#")]


def main(argv):
    parser = argparse.ArgumentParser(description="The rooms of a source folder include each other one way only.")
    parser.add_argument("--src", required=True, help="the source root (the folder holding the components)")
    parser.add_argument("--baseline", help="findings accepted until they are mended, one a line")
    parser.add_argument("--forbid", action="append", default=[], metavar="COMPONENT:PREFIX")
    parser.add_argument("components", nargs="+", metavar="COMPONENT")
    args = parser.parse_args(argv)
    forbids = []
    for forbid in args.forbid:
        component, _, prefix = forbid.partition(":")
        if not component or not prefix:
            parser.error(f"--forbid takes COMPONENT:PREFIX, got '{forbid}'")
        forbids.append((component, prefix))
    for component in args.components + [component for component, _ in forbids]:
        if not os.path.isdir(os.path.join(args.src, component)):
            parser.error(f"no folder {os.path.join(args.src, component)}")
    try:
        baseline = read_baseline(args.baseline)
    except OSError as error:
        parser.error(f"cannot read the baseline: {error}")

    found = findings(args.src, args.components, forbids)
    accepted = [finding for finding in found if finding in baseline]
    new = [finding for finding in found if finding not in baseline]
    stale = [finding for finding in baseline if finding not in found]
    for component in args.components:
        count = sum(1 for finding in found if finding.startswith(component + ": "))
        print(f"{component}: {count} pairs of rooms include each other")
    for finding in accepted:
        print(f"accepted until mended: {finding}")
    for finding in new:
        print(f"FAIL: {finding}")
        for line in found[finding]:
            print(line)
    for finding in stale:
        print(f"FAIL: no longer found, take it off the baseline: {finding}")
    return 1 if new or stale else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
