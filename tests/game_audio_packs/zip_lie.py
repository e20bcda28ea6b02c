#!/usr/bin/env python3
"""Packs a folder pack into pack.zip (stored entries) with one entry whose headers lie.

Usage: zip_lie.py FOLDER ZIP ENTRY crc|size|huge. "crc" flips a bit of the entry's CRC-32, "size"
declares 100 bytes fewer than it holds, "huge" declares 30 MiB as the file's size (its stored size
stays); each in the local header and in the central directory."""
import os
import struct
import sys
import zipfile

folder, archive, lying, kind = sys.argv[1:5]
with zipfile.ZipFile(archive, 'w', zipfile.ZIP_STORED) as z:
    for root, _, files in os.walk(folder):
        for name in sorted(files):
            path = os.path.join(root, name)
            z.write(path, os.path.relpath(path, folder))
info = zipfile.ZipFile(archive).getinfo(lying)
data = bytearray(open(archive, 'rb').read())
central = data.find(b'PK\x01\x02')
while central >= 0:
    name_length = struct.unpack_from('<H', data, central + 28)[0]
    if data[central + 46:central + 46 + name_length].decode() == lying:
        break
    central = data.find(b'PK\x01\x02', central + 4)
for at, crc_at, sizes_at in ((info.header_offset, 14, 18), (central, 16, 20)):
    if kind == 'crc':
        struct.pack_into('<I', data, at + crc_at, info.CRC ^ 1)
    elif kind == 'huge':
        struct.pack_into('<II', data, at + sizes_at, info.compress_size, 30 << 20)
    else:
        struct.pack_into('<II', data, at + sizes_at, info.compress_size - 100, info.file_size - 100)
open(archive, 'wb').write(data)
