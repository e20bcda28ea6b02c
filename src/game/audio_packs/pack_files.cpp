/*
 * Reads a pack's files from a zip archive or a folder, returning a whole file or throwing. `stat`
 * and `read` hold the mutex throughout because they share one archive handle, and the functions
 * ending in `_locked` expect it to be held already. The archive is opened by the first lookup that
 * needs it and kept until the object is destroyed. `read` starts with that same lookup, so the
 * limit is applied before any content is read and the archive is open for the steps after it.
 */
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "game/audio_packs/pack.h"
#include "platform/archive_entry_sizes.h"

namespace velto_audio_mod {

// Owns the libzip handle. Discarding closes it without writing anything back, which suits an
// archive opened read-only.
struct PackFiles::Archive {
    zip_t* handle = nullptr;
    ~Archive() {
        if (handle != nullptr) {
            zip_discard(handle);
        }
    }
};

PackFiles::PackFiles(std::filesystem::path root, std::string content_root, bool is_zip)
    : root_(std::move(root)), content_root_(std::move(content_root)), is_zip_(is_zip) {}

// Defined here because `Archive` is complete only in this file, and destroying the `unique_ptr`
// needs the full type.
PackFiles::~PackFiles() = default;

// With content root "music", "a/b.mp3" becomes "music/a/b.mp3"; with an empty root the path stays
// as it is.
std::string PackFiles::archive_entry_name(const std::string& path) const {
    return content_root_.empty() ? path : content_root_ + "/" + path;
}

bool PackFiles::open_archive_locked() {
    if (archive_ != nullptr) {
        return true;
    }
    int error = 0;
    zip_t* handle = zip_open(root_.c_str(), ZIP_RDONLY, &error);
    if (handle == nullptr) {
        return false; // a later call tries again
    }
    archive_ = std::make_unique<Archive>();
    archive_->handle = handle;
    return true;
}

PackFileStat PackFiles::stat_locked(const std::string& path) {
    if (is_zip_) {
        if (!open_archive_locked()) {
            return {};
        }
        zip_stat_t info;
        zip_stat_init(&info);
        const std::string name = archive_entry_name(path);
        // The raw flag compares the name with the bytes stored in the archive, without converting
        // encodings.
        const zip_int64_t index = zip_name_locate(archive_->handle, name.c_str(), ZIP_FL_ENC_RAW);
        if (index < 0 || zip_stat_index(archive_->handle, static_cast<zip_uint64_t>(index), 0, &info) != 0 ||
            !(info.valid & ZIP_STAT_SIZE)) {
            return {};
        }
        return {true, info.size};
    }
    std::error_code error;
    // The error code overload reports a missing file as "not found" instead of throwing.
    const uintmax_t size = std::filesystem::file_size(root_ / std::filesystem::u8path(path), error);
    if (error) {
        return {};
    }
    return {true, static_cast<uint64_t>(size)};
}

PackFileStat PackFiles::stat(const std::string& path) {
    std::lock_guard lock(mutex_);
    return stat_locked(path);
}

Bytes PackFiles::read(const std::string& path, uint64_t limit) {
    std::lock_guard lock(mutex_);
    const PackFileStat found = stat_locked(path);
    if (!found.found || found.size > limit) {
        throw std::runtime_error("Missing or oversized audio file: " + path);
    }
    const auto unreadable = [&] { return std::runtime_error("Unable to read audio file: " + path); };
    if (!is_zip_) {
        Bytes bytes(found.size, 0);
        std::ifstream file(root_ / std::filesystem::u8path(path), std::ios::binary);
        // A file that has become shorter than the size just measured fails this read, so a partly
        // filled buffer is never returned.
        if (!file ||
            !file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
            throw unreadable();
        }
        return bytes;
    }
    // The declared size and CRC are the archive's word only: the entry must yield exactly that many
    // bytes (no more) and their CRC-32 must match.
    const std::string name = archive_entry_name(path);
    const zip_int64_t index = zip_name_locate(archive_->handle, name.c_str(), ZIP_FL_ENC_RAW);
    zip_stat_t info;
    zip_stat_init(&info);
    // libzip marks which fields it could fill in; the checks below use these three, and
    // `stat_locked` has already required the size.
    constexpr zip_uint64_t kNeeded = ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
    if (index < 0 || zip_stat_index(archive_->handle, static_cast<zip_uint64_t>(index), 0, &info) != 0 ||
        (info.valid & kNeeded) != kNeeded) {
        throw unreadable();
    }
    const std::string implausible =
        velto::archive::implausibleEntrySize(info.comp_method, info.comp_size, info.size);
    if (!implausible.empty()) {
        throw std::runtime_error("Audio pack " + root_.string() + ": entry " + name + " " + implausible +
                                 "; it is not loaded");
    }
    zip_file_t* entry = zip_fopen_index(archive_->handle, static_cast<zip_uint64_t>(index), 0);
    if (entry == nullptr) {
        throw unreadable();
    }
    // The buffer grows with the bytes that come out, a piece at a time: the declared size is not
    // allocated before they exist.
    constexpr uint64_t kPiece = uint64_t(1) << 20;
    Bytes bytes;
    uint64_t filled = 0;
    bool good = true;
    while (filled < info.size) {
        // An entry of 2.5 MiB grows the buffer to 1, 2 and then 2.5 MiB when each read is full. A
        // short read just moves the next target, and the buffer ends at exactly the declared size.
        bytes.resize(static_cast<size_t>(std::min(info.size, filled + kPiece)));
        const zip_int64_t n = zip_fread(entry, bytes.data() + filled, bytes.size() - filled);
        if (n <= 0) {
            good = false;
            break;
        }
        filled += static_cast<uint64_t>(n);
    }
    uint8_t extra = 0;
    if (good && zip_fread(entry, &extra, 1) != 0) {
        good = false; // more data than declared, or an error at the end (libzip's own CRC check)
    }
    zip_fclose(entry);
    uLong crc = crc32(0L, Z_NULL, 0);
    for (uint64_t done = 0; good && done < bytes.size();) {
        // zlib takes the length as a 32-bit `uInt`, so the sum is built from pieces of at most 1
        // GiB. An empty entry skips the loop and keeps the starting value, which is the CRC-32 of
        // no data.
        const uInt piece = static_cast<uInt>(std::min<uint64_t>(bytes.size() - done, 1u << 30));
        crc = crc32(crc, bytes.data() + done, piece);
        done += piece;
    }
    if (!good || crc != info.crc) {
        throw unreadable();
    }
    return bytes;
}

} // namespace velto_audio_mod
