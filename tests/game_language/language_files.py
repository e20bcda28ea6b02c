#!/usr/bin/env python3
"""Language files written from their published layout with the standard library only, so the C++
parsers are checked against a writer that shares no code with them; and a reader of the compressed
asset form, so the C++ compressor is checked against zlib's own decoder.

  language_files.py write FOLDER          writes the files the C++ test expects (see below)
  language_files.py inflate FILE RAW      checks that FILE (a compressed asset) inflates to RAW
"""
import struct
import sys
import zlib
from pathlib import Path


def asset(raw):
    """The game's compressed asset: big-endian size in 16-byte units, a raw deflate stream, padded
    with 0xAA to a multiple of 8."""
    packer = zlib.compressobj(1, zlib.DEFLATED, -15, 9)
    body = struct.pack(">H", (len(raw) + 15) >> 4) + packer.compress(raw) + packer.flush()
    return body + b"\xaa" * (-len(body) % 8)


def tag(text):
    return text.encode("ascii").ljust(16, b"\0")


def u32(*values):
    return struct.pack("<" + "I" * len(values), *values)


def patch(offset, data):
    return u32(offset, len(data)) + data


def pack(language, base_size, entries, charset=b"", accent=b""):
    out = b"VLPK" + u32(1) + tag(language) + u32(base_size, len(entries), len(charset))
    if charset:
        out += charset + accent
    for asset_id, payload in entries:
        out += u32(asset_id, len(payload)) + payload
    return out


def bundle(language, version, charset, accent, font0, font_patches, deltas, texts):
    out = b"VLPB" + u32(version) + tag(language) + u32(len(charset)) + charset + accent
    out += u32(len(font0), zlib.crc32(font0), len(font_patches))
    out += b"".join(patch(o, d) for o, d in font_patches)
    if version >= 2:
        out += u32(len(deltas))
        for asset_id, base, target, patches in deltas:
            out += u32(asset_id, len(base), zlib.crc32(base), len(target), zlib.crc32(target), len(patches))
            out += b"".join(patch(o, d) for o, d in patches)
    out += u32(len(texts))
    for asset_id, kind, data in texts:
        out += u32(asset_id) + bytes([kind]) + u32(len(data)) + data
    return out


def japanese_maps():
    entries = [-1] * 512
    entries[65] = 7          # font 0, code 65
    entries[256 + 66] = 300  # font 1, code 66
    return struct.pack("<512h", *entries)


def write(folder):
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    accent = bytes(range(30))
    font0 = bytes(range(64))
    (folder / "fr.vlp").write_bytes(pack(
        "fr", 35098224,
        [(100, asset(b"bonjour")), (3105, asset(bytes(40))), (13925, asset(b"z" * 1000))],
        b"ABC", accent))
    (folder / "tag15.vlp").write_bytes(pack("abcdefghijklmno", 4096, [(7, asset(b"x"))]))
    (folder / "fr.vlpb").write_bytes(bundle(
        "fr", 2, bytes(range(33, 106)), accent, font0, [(0, b"\x01\x02"), (10, b"\x03")],
        [(200, b"base", b"target!", [(1, b"AR")])],
        [(3290, 0, b"\x01\x02ex"), (7275, 1, b"\x03")]))
    (folder / "de.vlpb").write_bytes(bundle(
        "de", 1, bytes(73), accent, font0, [(63, b"\xff")], [], [(4000, 0, b"hallo")]))
    (folder / "ja.vlpb").write_bytes(bundle(
        "ja", 3, japanese_maps(), accent, font0, [], [(3105, b"f0", b"font0", [])], []))


def inflate(compressed_file, raw_file):
    data = Path(compressed_file).read_bytes()
    raw = Path(raw_file).read_bytes()
    units = struct.unpack(">H", data[:2])[0]
    stream = zlib.decompressobj(-15)
    out = stream.decompress(data[2:]) + stream.flush()
    if not stream.eof or out != raw or (len(out) + 15) >> 4 != units:
        print(f"{compressed_file}: inflates to {len(out)} bytes, eof={stream.eof}, units={units}")
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "write":
        write(sys.argv[2])
        sys.exit(0)
    if len(sys.argv) == 4 and sys.argv[1] == "inflate":
        sys.exit(inflate(sys.argv[2], sys.argv[3]))
    print(__doc__)
    sys.exit(2)
