// Audio fixtures made once per test program by Debian's tools (sox, lame, ffmpeg, oggenc, flac,
// opusenc, zip), in a temporary folder removed at exit, and small helpers to read and compare them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "game/audio_packs/pack.h"

namespace audio_fixtures {

// The folder holding: tone.wav (1.5 s, 48 kHz stereo, 440 Hz left and 660 Hz right), cbr.mp3,
// vbr.mp3 (LAME-tagged), untagged.mp3 (lame -t, 320 kb/s), long.mp3 (440 untagged.mp3 end to end,
// 11 minutes and 26 MB), id3.mp3 (ffmpeg, ID3v2), rate44.mp3, mono.mp3,
// ogg.mp3, flac.mp3, opus.mp3 (other formats under the MP3 name), random.mp3, empty.mp3,
// truncated.mp3 (the first 300 bytes of cbr.mp3) and big.mp3 (33,554,433 bytes).
const std::filesystem::path& folder();
std::filesystem::path path(const std::string& name);

velto_audio_mod::Bytes read_bytes(const std::filesystem::path& file);
void write_bytes(const std::filesystem::path& file, const velto_audio_mod::Bytes& bytes);
void write_text(const std::filesystem::path& file, const std::string& text);

// ffmpeg's decode of a file as interleaved floats (16-bit samples / 32768).
std::vector<float> ffmpeg_decode(const std::filesystem::path& file);
// The frames of a 16-bit WAV file.
uint64_t wav_frames(const std::filesystem::path& file);

// Runs a shell command; returns its exit status.
int run(const std::string& command);

// A fresh folder under the fixture folder, of this process alone.
std::filesystem::path scratch(const std::string& name);

// A clip of raw float stereo frames, indexed and in memory.
std::shared_ptr<velto_audio_mod::Clip> float_clip(const std::vector<float>& frames, double bpm = 0.0);

} // namespace audio_fixtures
