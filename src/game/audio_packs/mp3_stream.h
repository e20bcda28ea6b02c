// One MP3 held in memory, decoded through libmpg123 to 32-bit float frames.
//
// Opening is strict: the stream must begin with an MPEG audio frame, right after an ID3v2 tag when the
// file has one, and the decoder never resyncs past junk; so another format that merely carries the
// ".mp3" name fails to open instead of playing as noise. Gapless decoding is on: a file with a LAME tag
// counts exactly the frames of the audio it was made from, without the encoder's delay and padding.
//
// The seek index is our own record of libmpg123's frame index (at most `kMaxSeekPoints` byte offsets,
// one per `step` MPEG frames): built once when a clip is checked, handed to every later decoder of the
// same bytes so that seeking never scans the file again.
//
// A stream is used by one thread at a time. The bytes must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

struct mpg123_handle_struct;

namespace velto_audio_mod {

inline constexpr size_t kMaxSeekPoints = 1024;

struct SeekIndex {
    std::vector<off_t> offsets; // byte offset of every step-th MPEG frame
    off_t step = 1;
};

// True when `bytes` start with an MPEG audio frame header, after an ID3v2 tag if there is one.
bool starts_with_mpeg_frame(const uint8_t* bytes, size_t size);

class Mp3Stream {
public:
    Mp3Stream() = default;
    ~Mp3Stream();
    Mp3Stream(const Mp3Stream&) = delete;
    Mp3Stream& operator=(const Mp3Stream&) = delete;

    // False (with libmpg123's reason or ours in `error`) when the bytes are no MP3 stream.
    bool open(const uint8_t* bytes, size_t size, std::string* error = nullptr);
    void close();
    bool is_open() const { return handle_ != nullptr; }

    uint32_t sample_rate() const { return rate_; }
    uint32_t channels() const { return channels_; }

    // Reads the whole stream once for its exact length in frames (and fills libmpg123's index); -1 on
    // failure. The position returns to the start.
    int64_t scan_length();
    // The index libmpg123 built, thinned to at most kMaxSeekPoints entries. False when there is none.
    bool take_index(SeekIndex& out);
    // Hands a recorded index to the decoder (it copies it).
    bool use_index(const SeekIndex& index);

    bool seek(uint64_t frame);
    // Decodes up to `frames` frames of interleaved float samples (`channels()` a frame) into `out`;
    // returns the frames decoded (fewer at the end of the stream or on a decoding error).
    size_t read(float* out, size_t frames);

private:
    struct Source {
        const uint8_t* bytes = nullptr;
        size_t size = 0;
        size_t position = 0;
    };
    static ssize_t read_source(void* source, void* buffer, size_t count);
    static off_t seek_source(void* source, off_t offset, int whence);

    mpg123_handle_struct* handle_ = nullptr;
    Source source_;
    uint32_t rate_ = 0;
    uint32_t channels_ = 0;
};

} // namespace velto_audio_mod
