#!/usr/bin/env python3
"""Packs one mod folder in every way the archive tests read back.

usage: make_archives.py SOURCE_FOLDER OUTPUT_FOLDER good|damaged

good: zip_deflate.nrm, zip_store.nrm, zip_zip64.nrm (Debian's zip), bsdtar.nrm (bsdtar --format zip),
py_stored.nrm, py_deflated.nrm, py_bzip2.nrm, py_streamed.nrm (data descriptors), py_dirs_utf8.nrm
(directory entries and UTF-8 names) and zstd.nrm (every file a Zstandard entry, method 93, compressed by
the zstd tool).
damaged: truncated.nrm and truncated_tail.nrm (cut from zip_deflate.nrm), lzma.nrm (an entry labelled
LZMA), bomb_declared.nrm (1 GiB of zeros, declared) and bomb_lying.nrm (the same data declared as 1000
bytes).
"""
import io
import os
import struct
import subprocess
import sys
import zipfile
import zlib


def run(args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, **kw)


def raw_zip(path, entries):
    """entries: (name, method, crc, declared size, packed bytes). Writes a plain zip by hand."""
    body = bytearray()
    central = bytearray()
    for name, method, crc, size, packed in entries:
        encoded = name.encode()
        offset = len(body)
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0, crc, len(packed), size,
                            len(encoded), 0) + encoded + packed
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0, crc, len(packed),
                               size, len(encoded), 0, 0, 0, 0, 0, offset) + encoded
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(body), 0)
    with open(path, "wb") as f:
        f.write(bytes(body + central + end))


class Unseekable(io.RawIOBase):
    """A write-only stream that cannot seek, so zipfile writes data descriptors."""

    def __init__(self, raw):
        self.raw = raw

    def writable(self):
        return True

    def write(self, b):
        return self.raw.write(b)


def good(src, out, files):
    def tool_zip(name, *flags):
        run(["zip", "-q", "-X", *flags, os.path.abspath(os.path.join(out, name)), *files], cwd=src)

    tool_zip("zip_deflate.nrm")
    tool_zip("zip_store.nrm", "-0")
    tool_zip("zip_zip64.nrm", "-fz")
    run(["bsdtar", "--format", "zip", "-cf", os.path.abspath(os.path.join(out, "bsdtar.nrm")), *files], cwd=src)

    def py_zip(name, method, stream=None, dirs=False):
        with open(os.path.join(out, name), "wb") as raw:
            sink = raw if stream is None else stream(raw)
            with zipfile.ZipFile(sink, "w", compression=method) as archive:
                if dirs:
                    archive.writestr(zipfile.ZipInfo("data/"), b"")
                    archive.writestr("d\u00e9j\u00e0/\u30e2\u30c3\u30c9.txt", "utf-8 name".encode())
                for f in files:
                    archive.write(os.path.join(src, f), f)

    py_zip("py_stored.nrm", zipfile.ZIP_STORED)
    py_zip("py_deflated.nrm", zipfile.ZIP_DEFLATED)
    py_zip("py_bzip2.nrm", zipfile.ZIP_BZIP2)
    py_zip("py_streamed.nrm", zipfile.ZIP_DEFLATED, stream=Unseekable)
    py_zip("py_dirs_utf8.nrm", zipfile.ZIP_DEFLATED, dirs=True)

    entries = []
    for f in files:
        data = open(os.path.join(src, f), "rb").read()
        packed = subprocess.run(["zstd", "-q", "-c", "-19", os.path.join(src, f)], check=True,
                                stdout=subprocess.PIPE).stdout
        entries.append((f, 93, zlib.crc32(data), len(data), packed))
    raw_zip(os.path.join(out, "zstd.nrm"), entries)


def damaged(src, out, files):
    target = os.path.abspath(os.path.join(out, "whole.zip"))
    run(["zip", "-q", "-X", target, *files], cwd=src)
    whole = open(target, "rb").read()
    open(os.path.join(out, "truncated.nrm"), "wb").write(whole[: len(whole) // 2])
    open(os.path.join(out, "truncated_tail.nrm"), "wb").write(whole[:-30])

    manifest = open(os.path.join(src, "mod.json"), "rb").read()
    raw_zip(os.path.join(out, "lzma.nrm"), [("mod.json", 14, zlib.crc32(manifest), len(manifest), manifest)])

    gib = 1 << 30
    zeros = bytes(1 << 24)
    # After a full flush the compressor starts afresh, so every 16 MiB chunk of zeros packs to the same bytes.
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    chunk = packer.compress(zeros) + packer.flush(zlib.Z_FULL_FLUSH)
    bomb = chunk * (gib // len(zeros)) + zlib.compressobj(9, zlib.DEFLATED, -15).flush()
    crc = 0
    for _ in range(gib // len(zeros)):
        crc = zlib.crc32(zeros, crc)
    raw_zip(os.path.join(out, "bomb_declared.nrm"), [("mod.json", 8, crc, gib - 1, bomb)])
    raw_zip(os.path.join(out, "bomb_lying.nrm"), [("mod.json", 8, crc, 1000, bomb)])


def main():
    src, out, which = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(out, exist_ok=True)
    files = []
    for root, _, names in os.walk(src):
        for name in names:
            files.append(os.path.relpath(os.path.join(root, name), src).replace(os.sep, "/"))
    files.sort()
    (good if which == "good" else damaged)(src, out, files)


main()
