# Prints the peak and the RMS of the non-silent samples of an SDL disk-driver recording (float32 stereo).
# Usage: audio_level.py RECORDING
import math
import struct
import sys

with open(sys.argv[1], "rb") as f:
    data = f.read()
count = len(data) // 4
samples = [abs(v) for v in struct.unpack("<%df" % count, data[: count * 4])]
loud = [v for v in samples if v > 1e-7]
peak = max(loud) if loud else 0.0
rms = math.sqrt(sum(v * v for v in loud) / len(loud)) if loud else 0.0
print("%.9g %.9g" % (peak, rms))
