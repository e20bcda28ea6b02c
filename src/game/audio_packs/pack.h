// An audio pack: the rules of its "audio.json", the clips they name and the access to its files.
//
// A pack is parsed once when its mod is enabled and never changes afterwards; threads share it through
// shared references. Of a clip only `index_state`, `data`, `last_use` (and, while `index_state` is 0,
// the fields indexing fills) change later, through the clip loader and the mixer. A clip is checked
// ("indexed") once: its MP3 opened strictly, its length counted, its seek index recorded; only then,
// with its bytes in memory, can it play.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "game/audio_packs/mp3_stream.h"

namespace velto_audio_mod {

inline constexpr uint32_t kOutputRate = 48000;
inline constexpr uint64_t kMaxClipFileSize = 0x2000000;        // 32 MiB
inline constexpr uint64_t kManifestSizeLimit = 0x400000;       // 4 MiB
inline constexpr uint64_t kPreloadLimit = 96ull << 20;         // packs above this are streamed
inline constexpr uint64_t kCompressedMemoryLimit = 0x80000000; // all distinct files of one pack
inline constexpr uint64_t kMaxClipFrames = 57600000;           // 20 minutes at 48 kHz

using Bytes = std::vector<uint8_t>;
using SharedBytes = std::shared_ptr<const Bytes>;

// A shared pointer that threads load and store atomically: a short lock around the pointer's copy (the
// thread sanitizer cannot see through the standard library's lock bit). The value a store replaces is
// released after the lock.
template <typename T> class AtomicSharedPtr {
public:
    AtomicSharedPtr() = default;
    explicit AtomicSharedPtr(std::shared_ptr<T> value) : value_(std::move(value)) {}
    std::shared_ptr<T> load() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void store(std::shared_ptr<T> value) {
        {
            std::lock_guard lock(mutex_);
            value_.swap(value);
        }
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<T> value_;
};

// How a clip's bytes are encoded. Packs hold MP3 only; raw float frames let tests and benchmarks
// mix exact signals.
enum class ClipEncoding : uint8_t { Mp3, FloatPcm };

struct Clip {
    std::string path;
    uint64_t file_size = 0;
    uint64_t start_frame = 0;
    uint64_t end_frame = 0;
    uint64_t loop_start_frame = 0;
    uint64_t loop_end_frame = 0;
    bool has_end_frame = false;
    float gain = 1.0f;
    double bpm = 0.0;
    ClipEncoding encoding = ClipEncoding::Mp3;
    std::atomic<int32_t> index_state{0}; // 0 not indexed, 1 playable, -1 rejected for good
    std::shared_ptr<const SeekIndex> seek_points;
    AtomicSharedPtr<const Bytes> data;
    std::atomic<uint64_t> last_use{0};
};

struct Entry {
    int32_t sequence = 0;
    uint32_t channel_mask = 0;
    uint32_t channel_value = 0;
    std::shared_ptr<Clip> clip;
    uint32_t native_channel_mask = 0;
};

// Reads a file of the pack (path, size limit); throws std::exception with the reason.
using ReadFileFunction = std::function<Bytes(const std::string& path, uint64_t limit)>;
// The size of a file of the pack, nothing when it does not exist.
using SizeFunction = std::function<std::optional<uint64_t>(const std::string& path)>;

struct Pack {
    std::vector<Entry> entries;
    ReadFileFunction read_file;
    bool streamed = false;
};

struct PackFileStat {
    bool found = false;
    uint64_t size = 0;
};

// The files of one pack: its own reader of the zip archive or folder (never the mod's, which a rescan
// closes). `stat` and `read` may run on the enabling thread and the clip loader at once; the mutex
// serialises them.
class PackFiles {
public:
    PackFiles(std::filesystem::path root, std::string content_root, bool is_zip);
    ~PackFiles();
    PackFiles(const PackFiles&) = delete;
    PackFiles& operator=(const PackFiles&) = delete;

    PackFileStat stat(const std::string& path);
    // Throws std::runtime_error "Missing or oversized audio file: <path>" or "Unable to read audio
    // file: <path>". An archive entry must yield exactly its declared size with a matching CRC-32.
    Bytes read(const std::string& path, uint64_t limit);
    std::string archive_entry_name(const std::string& path) const;

private:
    struct Archive;
    PackFileStat stat_locked(const std::string& path);
    bool open_archive_locked();

    std::mutex mutex_;
    std::filesystem::path root_;
    std::string content_root_;
    bool is_zip_ = false;
    std::unique_ptr<Archive> archive_;
};

// Parses "audio.json" through `read_file` and checks every rule and (unless the pack is streamed) every
// clip. Null with the reason in `error` on failure; on success `error` is cleared. Without a size
// function sizes are not checked before loading and every file is loaded.
std::shared_ptr<Pack> parse_pack_manifest(const ReadFileFunction& read_file, std::string& error,
                                          const SizeFunction& file_size);

// Checks one clip's bytes and records its length and seek index; throws std::runtime_error with the
// reason ("Invalid MP3: ", "MP3 must be 48000 Hz stereo: ", "Invalid MP3 length: ", "Invalid audio
// bounds or gain: ", "Unable to index MP3: " followed by the clip's path).
void index_mp3(Clip& clip, const Bytes& bytes);

// Checks a clip of raw float stereo frames (tests, benchmarks) the same way.
void index_float_pcm(Clip& clip, const Bytes& bytes);

} // namespace velto_audio_mod
