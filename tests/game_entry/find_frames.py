# Checks that an SDL disk-driver recording (float32 stereo) holds each expected chunk, in order.
# Usage: find_frames.py RECORDING CHUNK... ; each chunk is a float32 file. Exits 0 when all are found.
import array
import sys


def floats(path):
    values = array.array("f")
    with open(path, "rb") as f:
        values.frombytes(f.read())
    return values.tolist()


recording = floats(sys.argv[1])
at = 0
for chunk_path in sys.argv[2:]:
    chunk = floats(chunk_path)
    found = -1
    # Chunks start on a frame boundary (two floats).
    for start in range(at - at % 2, len(recording) - len(chunk) + 1, 2):
        if recording[start:start + len(chunk)] == chunk:
            found = start
            break
    if found < 0:
        print("chunk %s (%d floats) not found after float %d" % (chunk_path, len(chunk), at))
        sys.exit(1)
    at = found + len(chunk)
print("all chunks found")
