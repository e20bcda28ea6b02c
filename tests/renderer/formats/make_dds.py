#!/usr/bin/env python3
"""Writes a DDS file with a DX10 header.

usage: make_dds.py OUT WIDTH HEIGHT MIPS DXGI [key=value...]
keys: dimension (3 = 2D), misc, array, depth, caps2, payload (bytes of level data; default: the
exact size of the level chain for the block-compressed formats 71 (8-byte blocks) and 98 (16-byte
blocks) or 4 bytes a texel otherwise).
"""
import struct
import sys


def chain_size(width, height, mips, dxgi):
    block, size = (4, 8) if dxgi in (70, 71, 72, 79, 80, 81) else (4, 16) if dxgi >= 70 else (1, 4)
    total = 0
    for level in range(mips):
        w, h = max(1, width >> level), max(1, height >> level)
        total += ((w + block - 1) // block) * ((h + block - 1) // block) * size
    return total


def main():
    out, width, height, mips, dxgi = sys.argv[1], *map(int, sys.argv[2:6])
    opts = {k: int(v) for k, v in (a.split("=") for a in sys.argv[6:])}
    flags = 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | (0x800000 if "depth" in opts else 0)
    header = struct.pack("<4sIIIIIII", b"DDS ", 124, flags, height, width, 0, opts.get("depth", 0), mips)
    header += b"\0" * 44
    header += struct.pack("<II4sIIIII", 32, 0x4, b"DX10", 0, 0, 0, 0, 0)
    header += struct.pack("<IIIII", 0x1000, opts.get("caps2", 0), 0, 0, 0)
    header += struct.pack("<IIIII", dxgi, opts.get("dimension", 3), opts.get("misc", 0), opts.get("array", 1), 0)
    payload = opts.get("payload", chain_size(width, height, mips, dxgi))
    with open(out, "wb") as f:
        f.write(header + bytes((i * 7) & 0xFF for i in range(payload)))


main()
