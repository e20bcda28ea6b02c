#include "mods/file_handle.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include "mods/parallel_parts.h"
#include "platform/archive_entry_sizes.h"
#include "platform/zip_record_dates.h"

namespace recomp::mods {

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr uint16_t kMethodZstd = 93; // not known to this libzip; decoded here from the raw bytes

uint32_t crc_of(const std::vector<char>& bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t part = std::min<size_t>(bytes.size() - done, 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + done), static_cast<uInt>(part));
        done += part;
    }
    return static_cast<uint32_t>(crc);
}

// Reads at most `limit` + 1 bytes from an open entry, growing the result a chunk at a time so a lying
// declared size never costs more than one chunk beyond the real data. False on a read error.
bool read_entry_bytes(zip_file_t* file, uint64_t limit, std::vector<char>& out) {
    out.clear();
    size_t filled = 0;
    while (true) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(limit + 1 - filled, kChunk * 16));
        if (want == 0) {
            return true; // longer than declared: the caller refuses it
        }
        out.resize(filled + want);
        const zip_int64_t got = zip_fread(file, out.data() + filled, want);
        if (got < 0) {
            return false;
        }
        filled += static_cast<size_t>(got);
        out.resize(filled);
        if (got == 0) {
            return true;
        }
    }
}

// Inflates a Zstandard entry read raw, never producing more than `limit` + 1 bytes.
bool inflate_zstd(const std::vector<char>& packed, uint64_t limit, std::vector<char>& out) {
    out.clear();
    ZSTD_DStream* stream = ZSTD_createDStream();
    if (stream == nullptr) {
        return false;
    }
    ZSTD_initDStream(stream);
    ZSTD_inBuffer in{packed.data(), packed.size(), 0};
    std::vector<char> chunk(kChunk);
    bool ok = true;
    size_t last = 1;
    while (ok && (in.pos < in.size || last != 0)) {
        ZSTD_outBuffer o{chunk.data(), chunk.size(), 0};
        last = ZSTD_decompressStream(stream, &o, &in);
        if (ZSTD_isError(last)) {
            ok = false;
            break;
        }
        out.insert(out.end(), chunk.data(), chunk.data() + o.pos);
        if (out.size() > limit) {
            break;
        }
        if (o.pos == 0 && in.pos == in.size) {
            ok = last == 0; // input ended inside a frame
            break;
        }
    }
    ZSTD_freeDStream(stream);
    return ok;
}

// True when the entry's stored bytes can give its declared size; otherwise says why, naming the
// archive and the entry, before anything is allocated for it.
bool declared_size_plausible(const std::string& archive, const zip_stat_t& stat) {
    const std::string implausible =
        velto::archive::implausibleEntrySize(stat.comp_method, stat.comp_size, stat.size);
    if (!implausible.empty()) {
        std::fprintf(stderr, "[mods] Mod archive %s: entry %s %s; it is not read.\n", archive.c_str(),
                     (stat.valid & ZIP_STAT_NAME) ? stat.name : "?", implausible.c_str());
    }
    return implausible.empty();
}

// The same for a Zstandard entry's frames once read: they state their content size.
bool frames_match_declared_size(const std::string& archive, const zip_stat_t& stat,
                                const std::vector<char>& packed) {
    const std::string mismatch =
        velto::archive::zstandardSizeMismatch(packed.data(), packed.size(), stat.size);
    if (!mismatch.empty()) {
        std::fprintf(stderr, "[mods] Mod archive %s: entry %s %s; it is not read.\n", archive.c_str(),
                     (stat.valid & ZIP_STAT_NAME) ? stat.name : "?", mismatch.c_str());
    }
    return mismatch.empty();
}

// Each archive has its own handle, read by one thread at a time, so a scan opens its archives side by
// side; only a thread-checked build reads their dated records one at a time (see zip_record_dates.h).
zip_t* open_archive(zip_source_t* source, zip_error_t* error) {
    const platform::ZipRecordReading reading;
    return zip_open_from_source(source, ZIP_RDONLY, error);
}

zip_file_t* open_entry(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
    const platform::ZipRecordReading reading; // reads the entry's local record
    return zip_fopen_index(archive, index, flags);
}

} // namespace

// The archive file as libzip reads it: positioned reads on a descriptor kept open for the handle's life,
// no buffered stream between. The archive's tail, where libzip looks for the central directory (the whole
// of a small archive), is read once when the archive is opened and served from memory until the handle's
// opener releases it, so opening a small mod and reading its manifest costs one read.
class ZipModFileHandle::ArchiveFile {
public:
    // libzip searches the last 65,557 bytes (the end record with the longest comment) and 20 more.
    static constexpr uint64_t kTailBytes = 65577;

    ArchiveFile(int fd, const struct stat& status)
        : fd_(fd), size_(static_cast<uint64_t>(status.st_size)), mtime_(status.st_mtime) {
        zip_error_init(&error_);
        const uint64_t length = std::min(size_, kTailBytes);
        tail_.resize(static_cast<size_t>(length));
        tail_start_ = size_ - length;
        if (read_fully(tail_.data(), length, tail_start_) != static_cast<int64_t>(length)) {
            tail_.clear(); // then every read goes to the file and meets the same trouble
        }
    }
    ~ArchiveFile() {
        zip_error_fini(&error_);
        ::close(fd_);
    }
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    void release_tail() { std::vector<char>().swap(tail_); }

    static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        auto* file = static_cast<ArchiveFile*>(state);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            file->position_ = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return file->read(static_cast<char*>(data), length);
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &file->error_);
            if (stat == nullptr) {
                return -1;
            }
            zip_stat_init(stat);
            stat->size = file->size_;
            stat->mtime = file->mtime_;
            stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&file->error_, data, length);
        case ZIP_SOURCE_FREE:
            delete file;
            return 0;
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t to =
                zip_source_seek_compute_offset(file->position_, file->size_, data, length, &file->error_);
            if (to < 0) {
                return -1;
            }
            file->position_ = static_cast<uint64_t>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(file->position_);
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_SEEKABLE;
        default:
            zip_error_set(&file->error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

private:
    // Reads until `length` bytes or the end of the file; -1 on a read error (errno kept).
    int64_t read_fully(char* out, uint64_t length, uint64_t offset) const {
        uint64_t done = 0;
        while (done < length) {
            const size_t part = static_cast<size_t>(std::min<uint64_t>(length - done, 1u << 30));
            const ssize_t got = ::pread(fd_, out + done, part, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return -1;
            }
            if (got == 0) {
                break;
            }
            done += static_cast<uint64_t>(got);
        }
        return static_cast<int64_t>(done);
    }

    zip_int64_t read(char* out, uint64_t length) {
        length = position_ >= size_ ? 0 : std::min(length, size_ - position_);
        uint64_t done = 0;
        if (!tail_.empty() && position_ < tail_start_) {
            // The part before the tail from the file, the rest from memory.
            const uint64_t before = std::min(length, tail_start_ - position_);
            const int64_t got = read_fully(out, before, position_);
            if (got < 0) {
                zip_error_set(&error_, ZIP_ER_READ, errno);
                return -1;
            }
            done = static_cast<uint64_t>(got);
            if (done < before) {
                length = done; // the file ended early
            }
        }
        if (!tail_.empty()) {
            if (done < length) {
                std::memcpy(out + done, tail_.data() + (position_ + done - tail_start_),
                            static_cast<size_t>(length - done));
                done = length;
            }
        } else {
            const int64_t got = read_fully(out, length, position_);
            if (got < 0) {
                zip_error_set(&error_, ZIP_ER_READ, errno);
                return -1;
            }
            done = static_cast<uint64_t>(got);
        }
        position_ += done;
        return static_cast<zip_int64_t>(done);
    }

    int fd_;
    uint64_t size_;
    time_t mtime_;
    uint64_t position_ = 0;
    uint64_t tail_start_ = 0;
    std::vector<char> tail_; // bytes tail_start_ to size_ while kept
    zip_error_t error_;
};

bool is_safe_relative_name(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find(':') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return false;
    }
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        const std::string_view part = name.substr(start, end - start);
        if (part == "." || part == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// ---- archives ----

ZipModFileHandle::ZipModFileHandle(const std::filesystem::path& path, ModOpenError& error)
    : archive_name_(path.string()) {
    // Without blocking: a FIFO of that name is refused as no archive, never waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = ModOpenError::ReadFailed;
        return;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        error = ModOpenError::ReadFailed;
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        error = ModOpenError::NotAZip;
        return;
    }
    auto file = std::make_unique<ArchiveFile>(fd, status);
    zip_error_t zerror;
    zip_error_init(&zerror);
    zip_source_t* source = zip_source_function_create(&ArchiveFile::callback, file.get(), &zerror);
    if (source == nullptr) {
        zip_error_fini(&zerror);
        error = ModOpenError::ReadFailed;
        return; // `file` closes the descriptor
    }
    file_ = file.release(); // the source owns it from here and frees it when freed
    archive_ = open_archive(source, &zerror);
    if (archive_ == nullptr) {
        zip_source_free(source);
        file_ = nullptr;
        error = ModOpenError::NotAZip;
    } else {
        error = ModOpenError::Good;
    }
    zip_error_fini(&zerror);
}

ZipModFileHandle::ZipModFileHandle(const void* bytes, size_t size, ModOpenError& error) {
    zip_error_t zerror;
    zip_error_init(&zerror);
    zip_source_t* source = zip_source_buffer_create(bytes, size, 0, &zerror);
    if (source != nullptr) {
        archive_ = open_archive(source, &zerror);
        if (archive_ == nullptr) {
            zip_source_free(source);
        }
    }
    error = archive_ == nullptr ? ModOpenError::NotAZip : ModOpenError::Good;
    zip_error_fini(&zerror);
}

ZipModFileHandle::~ZipModFileHandle() {
    if (archive_ != nullptr) {
        zip_discard(archive_); // frees the archive file too
    }
}

void ZipModFileHandle::release_open_cache() {
    if (file_ != nullptr) {
        file_->release_tail();
    }
}

std::string ZipModFileHandle::entry_name_for(const std::string& path) const {
    return content_root_.empty() ? path : content_root_ + "/" + path;
}

uint64_t ZipModFileHandle::entry_count() const {
    const zip_int64_t count = archive_ == nullptr ? 0 : zip_get_num_entries(archive_, 0);
    return count < 0 ? 0 : static_cast<uint64_t>(count);
}

bool ZipModFileHandle::entry_name(uint64_t index, std::string& name) const {
    const char* raw = zip_get_name(archive_, index, ZIP_FL_ENC_RAW);
    if (raw == nullptr) {
        return false;
    }
    name = raw;
    return true;
}

bool ZipModFileHandle::file_exists(const std::string& path) {
    if (archive_ == nullptr || path.find('\0') != std::string::npos) {
        return false;
    }
    return zip_name_locate(archive_, entry_name_for(path).c_str(), ZIP_FL_ENC_RAW) >= 0;
}

std::vector<char> ZipModFileHandle::read_file(const std::string& path, bool& exists) {
    exists = false;
    std::vector<char> bytes;
    if (archive_ == nullptr || path.find('\0') != std::string::npos) {
        return {};
    }
    const zip_int64_t index = zip_name_locate(archive_, entry_name_for(path).c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) {
        return {};
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        (stat.valid & kNeeded) != kNeeded || stat.size > kMaxModFileSize ||
        stat.comp_size > kMaxModFileSize ||
        ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) ||
        !declared_size_plausible(archive_name_, stat)) {
        return {};
    }

    bool read = false;
    if (stat.comp_method == kMethodZstd) {
        zip_file_t* file = open_entry(archive_, static_cast<zip_uint64_t>(index), ZIP_FL_COMPRESSED);
        if (file != nullptr) {
            std::vector<char> packed;
            read = read_entry_bytes(file, stat.comp_size, packed) && packed.size() == stat.comp_size &&
                   frames_match_declared_size(archive_name_, stat, packed) &&
                   inflate_zstd(packed, stat.size, bytes) && crc_of(bytes) == stat.crc;
            zip_fclose(file);
        }
    } else if (zip_compression_method_supported(static_cast<zip_int32_t>(stat.comp_method), 0)) {
        // libzip checks the CRC-32 of what it decodes: the read that reaches the end fails on a mismatch.
        zip_file_t* file = open_entry(archive_, static_cast<zip_uint64_t>(index), 0);
        if (file != nullptr) {
            read = read_entry_bytes(file, stat.size, bytes);
            zip_fclose(file);
        }
    }
    if (!read || bytes.size() != stat.size) {
        return {};
    }
    exists = true;
    return bytes;
}

bool ZipModFileHandle::extract_entry(uint64_t index, uint64_t limit, const EntryWriter& write) {
    if (archive_ == nullptr) {
        return false;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        (stat.valid & kNeeded) != kNeeded || stat.size > limit ||
        ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) ||
        !declared_size_plausible(archive_name_, stat)) {
        return false;
    }
    if (stat.comp_method == kMethodZstd) {
        // Raw Zstandard entries are inflated whole, within the limit.
        if (stat.comp_size > limit) {
            return false;
        }
        zip_file_t* file = open_entry(archive_, static_cast<zip_uint64_t>(index), ZIP_FL_COMPRESSED);
        if (file == nullptr) {
            return false;
        }
        std::vector<char> packed, bytes;
        bool read = read_entry_bytes(file, stat.comp_size, packed) && packed.size() == stat.comp_size &&
                    frames_match_declared_size(archive_name_, stat, packed) &&
                    inflate_zstd(packed, stat.size, bytes);
        zip_fclose(file);
        if (!read || bytes.size() != stat.size || crc_of(bytes) != stat.crc) {
            return false;
        }
        for (size_t done = 0; done < bytes.size(); done += kChunk) {
            size_t part = std::min(kChunk, bytes.size() - done);
            if (!write(done, bytes.data() + done, part)) {
                return false;
            }
        }
        return true;
    }
    if (!zip_compression_method_supported(static_cast<zip_int32_t>(stat.comp_method), 0)) {
        return false;
    }
    zip_file_t* file = open_entry(archive_, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) {
        return false;
    }
    std::vector<char> chunk(kChunk);
    uint64_t offset = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    bool ok = true;
    while (true) {
        const zip_int64_t got = zip_fread(file, chunk.data(), chunk.size());
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) {
            break;
        }
        if (offset + static_cast<uint64_t>(got) > stat.size) {
            ok = false; // longer than declared
            break;
        }
        crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(got));
        if (!write(offset, chunk.data(), static_cast<size_t>(got))) {
            ok = false;
            break;
        }
        offset += static_cast<uint64_t>(got);
    }
    zip_fclose(file);
    return ok && offset == stat.size && static_cast<uint32_t>(crc) == stat.crc;
}

// ---- folders ----

LooseModFileHandle::LooseModFileHandle(const std::filesystem::path& folder, ModOpenError& error,
                                       bool list_names)
    : folder_(folder), listing_(list_names ? Listing::Pending : Listing::Off) {
    // Without blocking: a FIFO of that name is refused, never waited on.
    folder_fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (folder_fd_ >= 0) {
        error = ModOpenError::Good;
        return;
    }
    // Something that exists but is no folder, or a path that cannot be followed at all.
    struct stat status {};
    error = errno == ENOTDIR && ::stat(folder.c_str(), &status) == 0 ? ModOpenError::NotFileOrFolder
                                                                     : ModOpenError::ReadFailed;
}

LooseModFileHandle::~LooseModFileHandle() {
    if (folder_fd_ >= 0) {
        ::close(folder_fd_);
    }
}

bool LooseModFileHandle::file_exists(const std::string& path) {
    struct stat status {};
    return folder_fd_ >= 0 && is_safe_relative_name(path) && !absent_by_listing(path) &&
           ::fstatat(folder_fd_, path.c_str(), &status, 0) == 0 && S_ISREG(status.st_mode);
}

void LooseModFileHandle::release_open_cache() {
    listing_ = Listing::Off;
    std::vector<std::string>().swap(listed_names_);
}

bool LooseModFileHandle::absent_by_listing(const std::string& path) {
    if (listing_ == Listing::Off || path.find('/') != std::string::npos) {
        return false;
    }
    if (listing_ == Listing::Pending) {
        listing_ = Listing::Off; // unless the listing below completes
#ifdef __linux__
        // The folder's own descriptor is only ever used as the base of lookups, so reading its entries
        // moves nothing that matters.
        alignas(struct dirent64) char buffer[8192];
        bool complete = false;
        while (true) {
            const ssize_t got = ::getdents64(folder_fd_, buffer, sizeof(buffer));
            if (got <= 0) {
                complete = got == 0;
                break;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
                at += entry->d_reclen;
                listed_names_.emplace_back(entry->d_name);
            }
            if (listed_names_.size() > kMaxListedNames + 2) { // "." and ".." come too
                break;
            }
        }
        if (complete) {
            std::sort(listed_names_.begin(), listed_names_.end());
            listing_ = Listing::Taken;
        } else {
            std::vector<std::string>().swap(listed_names_);
        }
#endif
    }
    return listing_ == Listing::Taken &&
           !std::binary_search(listed_names_.begin(), listed_names_.end(), path);
}

namespace {

// Fills `bytes` with the file's first bytes.size() bytes, parts of a large file side by side. False when
// a read fails or the file ends early (it shrank since its size was taken). With `on_piece`, the parts
// are read in pieces of kPieceBytes (the parts split at piece boundaries), each handed over once read.
template <typename Byte>
bool read_whole_size(int fd, std::vector<Byte>& bytes, const ModFileHandle::PieceSink* on_piece) {
    // Small enough to stay in a core's own cache while it is used, large enough for few system calls.
    constexpr size_t kPieceBytes = 128 * 1024;
    enum class PartRead : uint8_t { Whole, Short, Failed };
    std::array<PartRead, kMaxParts> results{};
    const size_t parts = parts_for(bytes.size());
    const size_t unit = on_piece != nullptr ? kPieceBytes : 1;
    const size_t units = (bytes.size() + unit - 1) / unit;
    run_parts(parts, [&](size_t part) {
        size_t at = part_start(units, parts, part) * unit;
        const size_t end = std::min(bytes.size(), part_start(units, parts, part + 1) * unit);
        while (at < end) {
            const size_t piece_end = on_piece != nullptr ? std::min(end, at + kPieceBytes) : end;
            const size_t piece_start = at;
            while (at < piece_end) {
                const ssize_t got = ::pread(fd, bytes.data() + at, piece_end - at, static_cast<off_t>(at));
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got <= 0) {
                    results[part] = got == 0 ? PartRead::Short : PartRead::Failed;
                    return;
                }
                at += static_cast<size_t>(got);
            }
            if (on_piece != nullptr) {
                (*on_piece)(piece_start, piece_end - piece_start);
            }
        }
    });
    return std::all_of(results.begin(), results.begin() + static_cast<ptrdiff_t>(parts),
                       [](PartRead result) { return result == PartRead::Whole; });
}

// Reads the whole regular file behind `fd` into `bytes`, reusing its storage: sized once from the
// status, then read with positioned reads (a large file in parts side by side); a file that grows while
// it is read goes on a chunk at a time up to the size limit, one that shrinks is read again from its
// start. False for anything but a regular file of at most kMaxModFileSize bytes.
// With `on_piece`, the pieces of a file that kept its size are handed over as they are read; a file that
// changed is handed over whole once read again.
template <typename Byte>
bool read_whole_file(int fd, std::vector<Byte>& bytes, const ModFileHandle::PieceSink* on_piece = nullptr) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<uint64_t>(status.st_size) > kMaxModFileSize) {
        return false;
    }
    bytes.resize(static_cast<size_t>(status.st_size));
    // A file that changed while its parts were read is read again in order, which sees where it ends.
    size_t filled = read_whole_size(fd, bytes, on_piece) ? bytes.size() : 0;
    const size_t handed = filled;
    auto hand_rest = [&] {
        if (on_piece != nullptr && (handed == 0 || handed != bytes.size())) {
            (*on_piece)(0, bytes.size());
        }
    };
    while (true) {
        if (filled == bytes.size()) {
            // One byte past the size tells whether the file grew; most files end here.
            Byte probe{};
            const ssize_t more = ::pread(fd, &probe, 1, static_cast<off_t>(filled));
            if (more < 0 && errno == EINTR) {
                continue;
            }
            if (more <= 0) {
                if (more == 0) {
                    hand_rest();
                }
                return more == 0;
            }
            if (bytes.size() >= kMaxModFileSize) {
                return false; // grew past the limit while being read
            }
            bytes.resize(filled + kChunk);
        }
        const ssize_t got =
            ::pread(fd, bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            bytes.resize(filled); // shrank while being read
            hand_rest();
            return true;
        }
        filled += static_cast<size_t>(got);
    }
}

} // namespace

bool ModFileHandle::read_file_into(const std::string& path, std::vector<uint8_t>& out) {
    bool exists = false;
    const std::vector<char> bytes = read_file(path, exists);
    out.assign(bytes.begin(), bytes.end());
    return exists;
}

bool ModFileHandle::read_file_into(const std::string& path, std::vector<uint8_t>& out,
                                   const PieceSink& on_piece) {
    const bool read = read_file_into(path, out);
    if (read && !out.empty()) {
        on_piece(0, out.size());
    }
    return read;
}

bool ModFileHandle::view_file(const std::string& path, ModFileView& out) {
    const bool read = read_file_into(path, out.storage());
    if (read) {
        out.seal();
    }
    return read;
}

int LooseModFileHandle::open_file(const std::string& path) {
    if (folder_fd_ < 0 || !is_safe_relative_name(path) || absent_by_listing(path)) {
        return -1;
    }
    // One open, then the status of what was opened: no name is looked up twice, and a name swapped for
    // something else in between cannot be read as the file that was checked. Opening without blocking
    // keeps a FIFO of that name from stalling the scan; it is refused as not a regular file.
    return ::openat(folder_fd_, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

std::vector<char> LooseModFileHandle::read_file(const std::string& path, bool& exists) {
    exists = false;
    const int fd = open_file(path);
    if (fd < 0) {
        return {};
    }
    std::vector<char> bytes;
    exists = read_whole_file(fd, bytes);
    ::close(fd);
    if (!exists) {
        bytes = {};
    }
    return bytes;
}

bool LooseModFileHandle::read_file_into(const std::string& path, std::vector<uint8_t>& out) {
    const int fd = open_file(path);
    const bool read = fd >= 0 && read_whole_file(fd, out);
    if (fd >= 0) {
        ::close(fd);
    }
    if (!read) {
        out.clear();
    }
    return read;
}

bool LooseModFileHandle::read_file_into(const std::string& path, std::vector<uint8_t>& out,
                                        const PieceSink& on_piece) {
    const int fd = open_file(path);
    const bool read = fd >= 0 && read_whole_file(fd, out, &on_piece);
    if (fd >= 0) {
        ::close(fd);
    }
    if (!read) {
        out.clear();
    }
    return read;
}

// ---- content root ----

ZipContentRootResult find_zip_content_root(const ZipModFileHandle& handle,
                                           const std::vector<std::string>& content_names) {
    ZipContentRootResult result;
    bool at_top = false;
    const uint64_t count = handle.entry_count();
    std::string name;
    for (uint64_t i = 0; i < count; i++) {
        if (!handle.entry_name(i, name)) {
            result.code = ZipContentRootCode::InvalidRoot;
            return result;
        }
        if (!name.empty() && name.back() == '/') {
            continue; // a directory entry
        }
        for (const std::string& content : content_names) {
            if (name == content) {
                at_top = true;
            } else if (name.size() > content.size() &&
                       name.compare(name.size() - content.size(), content.size(), content) == 0 &&
                       name[name.size() - content.size() - 1] == '/') {
                std::string folder = name.substr(0, name.size() - content.size() - 1);
                if (std::find(result.roots.begin(), result.roots.end(), folder) == result.roots.end()) {
                    result.roots.push_back(std::move(folder));
                }
            }
        }
    }
    if (at_top) {
        result.roots.clear();
        result.code = ZipContentRootCode::Found;
        return result;
    }
    for (const std::string& candidate : result.roots) {
        if (!is_safe_relative_name(candidate)) {
            result.roots = {candidate};
            result.code = ZipContentRootCode::InvalidRoot;
            return result;
        }
    }
    if (result.roots.size() == 1) {
        result.root = std::move(result.roots.front());
        result.roots.clear();
        result.code = ZipContentRootCode::Found;
    } else if (result.roots.size() > 1) {
        result.code = ZipContentRootCode::MultipleRoots;
    } else {
        result.code = ZipContentRootCode::NotFound;
    }
    return result;
}

} // namespace recomp::mods
