/*
 * Feeds an MP3 in memory to libmpg123 through two callbacks and returns its sound as float frames.
 * open checks the first bytes itself, sets up the decoder and learns rate and channel count; a
 * failure at any step closes everything again. The library keeps a pointer to source_, whose
 * position the callbacks move, so the object has to stay where it is while open. A clip's index
 * comes from scan_length followed by take_index, and use_index gives it to later decoders.
 */
#include "game/audio_packs/mp3_stream.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace velto_audio_mod {

namespace {

void init_library_once() {
    // libmpg123 needs its global setup before a handle is made, and streams may be opened from
    // several threads.
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

// The caller must provide at least three bytes. FF FB 90 passes with version 3, layer 1, bitrate 9
// and rate 0; the test accepts the other MPEG layers as well as layer III.
bool is_frame_header(const uint8_t* p) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) {
        return false;
    }
    const uint8_t version = (p[1] >> 3) & 3; // 1 is reserved
    const uint8_t layer = (p[1] >> 1) & 3;   // 0 is reserved
    const uint8_t bitrate = p[2] >> 4;       // 15 is invalid
    const uint8_t rate = (p[2] >> 2) & 3;    // 3 is reserved
    return version != 1 && layer != 0 && bitrate != 15 && rate != 3;
}

} // namespace

bool starts_with_mpeg_frame(const uint8_t* bytes, size_t size) {
    size_t offset = 0;
    if (size >= 10 && std::memcmp(bytes, "ID3", 3) == 0) {
        // The tag's size is four 7-bit bytes; a footer (flag 0x10) adds ten more.
        for (int i = 6; i < 10; i++) {
            // A size byte has its top bit clear, so a set bit means this is no valid tag.
            if (bytes[i] & 0x80) {
                return false;
            }
        }
        // Size bytes 00 00 02 01 give 2 * 128 + 1 = 257, so the audio is expected at 267, or at
        // 277 with a footer.
        const size_t body =
            (size_t{bytes[6]} << 21) | (size_t{bytes[7]} << 14) | (size_t{bytes[8]} << 7) | bytes[9];
        offset = 10 + body + ((bytes[5] & 0x10) ? 10 : 0);
    }
    return offset + 4 <= size && is_frame_header(bytes + offset);
}

Mp3Stream::~Mp3Stream() {
    close();
}

void Mp3Stream::close() {
    if (handle_ != nullptr) {
        mpg123_close(handle_);
        mpg123_delete(handle_);
        handle_ = nullptr;
    }
    rate_ = 0;
    channels_ = 0;
}

ssize_t Mp3Stream::read_source(void* source, void* buffer, size_t count) {
    Source& s = *static_cast<Source*>(source);
    // At the end this gives 0 bytes, which the library takes as the end of the data.
    const size_t n = std::min(count, s.size - s.position);
    std::memcpy(buffer, s.bytes + s.position, n);
    s.position += n;
    return static_cast<ssize_t>(n);
}

off_t Mp3Stream::seek_source(void* source, off_t offset, int whence) {
    Source& s = *static_cast<Source*>(source);
    off_t base = 0;
    if (whence == SEEK_CUR) {
        base = static_cast<off_t>(s.position);
    } else if (whence == SEEK_END) {
        base = static_cast<off_t>(s.size);
    } else if (whence != SEEK_SET) {
        return -1;
    }
    const off_t target = base + offset;
    // The position just past the last byte is allowed; a target outside the data leaves the
    // position as it was.
    if (target < 0 || target > static_cast<off_t>(s.size)) {
        return -1;
    }
    s.position = static_cast<size_t>(target);
    return target;
}

bool Mp3Stream::open(const uint8_t* bytes, size_t size, std::string* error) {
    close();
    auto fail = [&](const char* why) {
        if (error != nullptr) {
            *error = why;
        }
        close();
        return false;
    };
    if (bytes == nullptr || !starts_with_mpeg_frame(bytes, size)) {
        return fail("no MPEG audio frame at the start of the stream");
    }
    init_library_once();
    int result = MPG123_OK;
    handle_ = mpg123_new(nullptr, &result);
    if (handle_ == nullptr) {
        return fail("decoder could not be created");
    }
    mpg123_param(handle_, MPG123_FLAGS, MPG123_GAPLESS | MPG123_NO_RESYNC | MPG123_FORCE_FLOAT | MPG123_QUIET,
                 0.0);
    mpg123_param(handle_, MPG123_INDEX_SIZE, static_cast<long>(kMaxSeekPoints), 0.0);
    // Clears the formats the library would accept and then allows only float, mono or stereo, at
    // the rates it lists. read depends on this when it counts four bytes a sample.
    mpg123_format_none(handle_);
    const long* rates = nullptr;
    size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (size_t i = 0; i < rate_count; i++) {
        mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }
    // Filled before the handle is opened, because the library may call read_source during that
    // call.
    source_ = Source{bytes, size, 0};
    if (mpg123_replace_reader_handle(handle_, read_source, seek_source, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle_, &source_) != MPG123_OK) {
        return fail("stream could not be opened");
    }
    mpg123_set_filesize(handle_, static_cast<off_t>(size));
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0) {
        return fail("no decodable frame");
    }
    rate_ = static_cast<uint32_t>(rate);
    channels_ = static_cast<uint32_t>(channels);
    return true;
}

int64_t Mp3Stream::scan_length() {
    // The scan comes first, as mpg123_length may only estimate without it.
    if (handle_ == nullptr || mpg123_scan(handle_) != MPG123_OK) {
        return -1;
    }
    const off_t length = mpg123_length(handle_);
    return length < 0 ? -1 : static_cast<int64_t>(length);
}

bool Mp3Stream::take_index(SeekIndex& out) {
    off_t* offsets = nullptr;
    off_t step = 0;
    size_t fill = 0;
    if (handle_ == nullptr || mpg123_index(handle_, &offsets, &step, &fill) != MPG123_OK || fill == 0 ||
        step <= 0) {
        return false;
    }
    // Keep every k-th point so that at most kMaxSeekPoints remain.
    const size_t keep_every = (fill + kMaxSeekPoints - 1) / kMaxSeekPoints;
    out.offsets.clear();
    for (size_t i = 0; i < fill; i += keep_every) {
        out.offsets.push_back(offsets[i]);
    }
    out.step = step * static_cast<off_t>(keep_every);
    return true;
}

bool Mp3Stream::use_index(const SeekIndex& index) {
    if (handle_ == nullptr || index.offsets.empty()) {
        return false;
    }
    // libmpg123 copies the table.
    return mpg123_set_index(handle_, const_cast<off_t*>(index.offsets.data()), index.step,
                            index.offsets.size()) == MPG123_OK;
}

bool Mp3Stream::seek(uint64_t frame) {
    if (handle_ == nullptr) {
        return false;
    }
    const off_t at = mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET);
    // Landing on another frame counts as failure, since Voice goes on counting from the frame it
    // asked for.
    return at >= 0 && static_cast<uint64_t>(at) == frame;
}

size_t Mp3Stream::read(float* out, size_t frames) {
    if (handle_ == nullptr || channels_ == 0) {
        return 0;
    }
    const size_t frame_bytes = sizeof(float) * channels_;
    size_t filled = 0;
    while (filled < frames) {
        size_t done = 0;
        const int result = mpg123_read(handle_, reinterpret_cast<unsigned char*>(out + filled * channels_),
                                       (frames - filled) * frame_bytes, &done);
        // Frames are counted before the result is examined, so those delivered together with an
        // end or error code are kept.
        filled += done / frame_bytes;
        // A format notice is no error and may come without data, so the read is simply repeated.
        if (result == MPG123_NEW_FORMAT) {
            continue;
        }
        if (result != MPG123_OK || done == 0) {
            break;
        }
    }
    return filled;
}

} // namespace velto_audio_mod
