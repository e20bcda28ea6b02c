#!/usr/bin/env python3
"""Checks the offline render's WAV files against references made here.

render_check.py header WAV SECONDS
    the 44-byte float header (read by struct) and its frame count: at least SECONDS x 48000 frames and
    fewer than 800 more.
render_check.py triangle WAV PERIOD AMPLITUDE
    after at most 8 silent frames, every frame (left = right) is the test game's integer triangle wave
    from phase 0, exactly (the game's 16-bit samples scaled by 1/65536).
render_check.py mix WAV CLIP LOOP_END
    the clip as ffmpeg decodes it, spliced at LOOP_END, ramped in by the mixer's player gain (0 to 0.5
    by 1/240 a frame), starting within 4096 frames of the file's start: every sample within 2e-3 and
    an RMS error of at most 1e-4 from there on (but for the first 8 frames, which still carry the game's
    music of the block before).
Exits 0 when the check holds; prints why not otherwise."""
import math
import struct
import subprocess
import sys


CARRIED_FRAMES = 8


def read_wav(path):
    data = open(path, 'rb').read()
    fields = struct.unpack('<4sI4s4sIHHIIHH4sI', data[:44])
    riff, riff_size, wave, fmt, fmt_size, kind, channels, rate, byte_rate, align, bits, tag, size = fields
    assert (riff, wave, fmt, tag) == (b'RIFF', b'WAVE', b'fmt ', b'data'), fields
    assert (fmt_size, kind, channels, rate, byte_rate, align, bits) == (16, 3, 2, 48000, 384000, 8, 32), fields
    assert size == len(data) - 44 and riff_size == 36 + size, (size, riff_size, len(data))
    frames = size // 8
    samples = struct.unpack('<%df' % (2 * frames), data[44:])
    return samples[0::2], samples[1::2]


def triangle(t, period, amplitude):
    # C's division truncates toward zero.
    def div(a, b):
        q = abs(a) // abs(b)
        return q if (a >= 0) == (b > 0) else -q
    half = period // 2
    if t < half:
        return -amplitude + div(2 * amplitude * t, half)
    return amplitude - div(2 * amplitude * (t - half), period - half)


def check_triangle(path, period, amplitude):
    left, right = read_wav(path)
    start = next(i for i, v in enumerate(left) if v != 0.0)
    assert start <= 8, start
    for i in range(start, len(left)):
        expected = triangle((i - start) % period, period, amplitude) / 65536.0
        assert left[i] == expected and right[i] == expected, (i, left[i], right[i], expected)


def decode(clip):
    raw = subprocess.run(['ffmpeg', '-loglevel', 'error', '-i', clip, '-f', 's16le', '-acodec', 'pcm_s16le', '-'],
                         check=True, capture_output=True).stdout
    values = struct.unpack('<%dh' % (len(raw) // 2), raw)
    return [v / 32768.0 for v in values[0::2]], [v / 32768.0 for v in values[1::2]]


def check_mix(path, clip, loop_end):
    left, right = read_wav(path)
    clip_left, clip_right = decode(clip)
    frames = len(left)
    gains = []
    k = 0.0
    for _ in range(frames):
        k += (0.5 - k) / 240.0
        gains.append(k)
    best = None
    for offset in range(0, 4097):
        count = min(frames - offset, 4800)
        error = 0.0
        for i in range(0, count, 7):
            j = i % loop_end
            error += (left[offset + i] - clip_left[j] * gains[i]) ** 2
        if best is None or error < best[0]:
            best = (error, offset)
    offset = best[1]
    worst = 0.0
    total = 0.0
    count = 0
    # The output path carries the last frames of each block of game audio into the next; the first
    # block of the clip still holds the game's music that came before the slot was muted.
    for i in range(CARRIED_FRAMES, frames - offset):
        j = i % loop_end
        for got, source in ((left[offset + i], clip_left[j]), (right[offset + i], clip_right[j])):
            e = abs(got - source * gains[i])
            worst = max(worst, e)
            total += e * e
            count += 1
    rms = math.sqrt(total / count)
    print('offset', offset, 'worst', worst, 'rms', rms)
    assert worst <= 2e-3 and rms <= 1e-4, (offset, worst, rms)


mode = sys.argv[1]
if mode == 'header':
    left, _ = read_wav(sys.argv[2])
    least = int(float(sys.argv[3]) * 48000)
    assert least <= len(left) < least + 800, (len(left), least)
elif mode == 'triangle':
    check_triangle(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
elif mode == 'mix':
    check_mix(sys.argv[2], sys.argv[3], int(sys.argv[4]))
