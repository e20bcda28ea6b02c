#!/usr/bin/env python3
"""Writes a zip archive entry by entry, including entries no ordinary zip tool makes.

usage: make_zip.py OUT ENTRY...   where each ENTRY is NAME=DATAFILE[,key=value...]
keys: method (the number written), raw (DATAFILE holds the stored bytes as they are; default: the
method's bytes are made here: 0 stored, 8 raw deflate), size and crc (override the declared values
of the central directory, in decimal), zip64size (write a Zip64 extra field declaring this size).
"""
import struct
import sys
import zlib


def main():
    out, specs = sys.argv[1], sys.argv[2:]
    body = bytearray()
    central = bytearray()
    count = 0
    for spec in specs:
        head, _, options = spec.partition(",")
        name, _, datafile = head.partition("=")
        opts = dict(o.split("=", 1) for o in options.split(",") if o)
        data = open(datafile, "rb").read()
        method = int(opts.get("method", "0"))
        if "raw" in opts:
            stored = data
            plain = open(opts["raw"], "rb").read() if opts["raw"] not in ("", "1") else data
        elif method == 8:
            compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
            stored = compressor.compress(data) + compressor.flush()
            plain = data
        else:
            stored = data
            plain = data
        crc = int(opts.get("crc", zlib.crc32(plain)))
        size = int(opts.get("size", len(plain)))
        raw_name = name.encode("utf-8")
        offset = len(body)
        extra = b""
        csize, usize = len(stored), size
        if "zip64size" in opts:
            extra = struct.pack("<HHQQ", 1, 16, int(opts["zip64size"]), int(opts["zip64size"]))
            csize = usize = 0xFFFFFFFF
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0x800, method, 0, 0, crc,
                            csize, usize, len(raw_name), len(extra))
        body += raw_name + extra + stored
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0x800, method, 0, 0,
                               crc, csize, usize, len(raw_name), len(extra), 0, 0, 0, 0, offset)
        central += raw_name + extra
        count += 1
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), len(body), 0)
    with open(out, "wb") as f:
        f.write(body + central + end)


main()
