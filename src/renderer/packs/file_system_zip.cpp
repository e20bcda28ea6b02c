/*
 * Opens an archive once, builds a map from file name to entry, and answers lookups, walks and
 * loads from that map. `create` fills the map through the first libzip handle and parks that
 * handle for the loads to come. The map does not change afterwards, so threads read it without a
 * lock; the list of idle handles does change and has a mutex. Both load methods go through
 * `loadEntry`, which borrows a handle to find the raw bytes, gives it back, reads the rest with
 * pread, then decompresses and verifies. Scratch buffers and Zstandard contexts belong to the
 * thread.
 */
#include "renderer/packs/file_system_zip.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include "platform/archive_entry_sizes.h"
#include "platform/zip_record_dates.h"
#include "renderer/packs/short_lock.h"

namespace RO64 {

namespace {

using velto::archive::kZipMethodDeflate;
using velto::archive::kZipMethodStored;
using velto::archive::kZipMethodZstandard;

// The archive's descriptor, shared by every libzip handle of one pack.
struct ArchiveFile {
    // Stays -1 until the open succeeds, so a State dropped after a failed open closes nothing.
    int descriptor = -1;
    uint64_t size = 0;
    std::string path;

    // As a member of State this runs after the body of ~State, which discards the idle libzip
    // handles, so the descriptor outlives the handles that read through it.
    ~ArchiveFile() {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
};

// Reads exactly `length` bytes at `offset` of the archive; false, with the system's words (or the
// truncation found) on the standard error stream and `code` set, when it cannot.
bool preadExactly(const ArchiveFile& file, char* data, uint64_t length, uint64_t offset, int& code) {
    // pread may return fewer bytes than asked. With 100 wanted and 60 returned, the next round
    // asks for 40 at offset + 60. A length of 0 succeeds without touching `data`.
    uint64_t done = 0;
    while (done < length) {
        ssize_t got = ::pread(file.descriptor, data + done, length - done, off_t(offset + done));
        // A signal arrived before any byte was read; the same range is asked for again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // Copied at once, because the fprintf below may change errno.
            code = errno;
            std::fprintf(stderr, "pread of %s failed: errno %d (%s)\n", file.path.c_str(), code,
                         std::strerror(code));
            return false;
        }
        // Zero bytes while some are still wanted means the end of the file; without this exit the
        // loop would never finish. pread sets no errno here, hence the explicit EIO.
        if (got == 0) {
            code = EIO;
            std::fprintf(stderr, "pread of %s at offset %llu found the end of the file: it was truncated.\n",
                         file.path.c_str(), (unsigned long long)(offset + done));
            return false;
        }
        done += uint64_t(got);
    }
    return true;
}

// A libzip source reading the shared descriptor with pread at its own offset. The size is the one
// seen at opening; a file that shrank since fails the read that reaches the missing bytes.
struct PreadSource {
    // Borrowed from the pack's State, which must outlive the source.
    const ArchiveFile* file = nullptr;
    // Each source keeps its own position. pread neither uses nor moves the descriptor's position,
    // so sources sharing the descriptor do not disturb each other.
    uint64_t offset = 0;
    // Filled before the callback returns -1; libzip then fetches it with ZIP_SOURCE_ERROR.
    zip_error_t error{};
    uint64_t lastReadOffset = 0; // where the latest read began

    // libzip calls this for each operation on the source, with the PreadSource as `userdata`. A
    // negative result means failure.
    static zip_int64_t callback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        auto* self = static_cast<PreadSource*>(userdata);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            self->offset = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return self->read(static_cast<char*>(data), length);
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            if (length < sizeof(zip_stat_t)) {
                zip_error_set(&self->error, ZIP_ER_INVAL, 0);
                return -1;
            }
            auto* status = static_cast<zip_stat_t*>(data);
            // Clears the valid mask, so the size is the one field libzip may rely on.
            zip_stat_init(status);
            status->size = self->file->size;
            status->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error, data, length);
        case ZIP_SOURCE_SEEK: {
            // The libzip helper resolves a seek from the start, the current position or the end,
            // and rejects a target outside 0 to the size, setting `error`.
            zip_int64_t target =
                zip_source_seek_compute_offset(self->offset, self->file->size, data, length, &self->error);
            if (target < 0) {
                return -1;
            }
            self->offset = zip_uint64_t(target);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return zip_int64_t(self->offset);
        // Sent when libzip drops its last reference. The source deletes itself here, so a pointer
        // kept beside the archive handle dies with that handle.
        case ZIP_SOURCE_FREE:
            zip_error_fini(&self->error);
            delete self;
            return 0;
        // The list must end with -1. SEEK and TELL are in it because libzip needs a seekable
        // source to open an archive.
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                  ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    zip_int64_t read(char* data, zip_uint64_t length) {
        // Clamped to the size seen at opening: at offset 990 of 1000, a request for 64 becomes 10.
        // At the end it becomes 0, which libzip takes as end of file. Testing the offset first
        // keeps the subtraction from wrapping.
        const uint64_t wanted = offset < file->size ? std::min<uint64_t>(length, file->size - offset) : 0;
        lastReadOffset = offset;
        int code = 0;
        if (!preadExactly(*file, data, wanted, offset, code)) {
            zip_error_set(&error, ZIP_ER_READ, code);
            return -1;
        }
        offset += wanted;
        return zip_int64_t(wanted);
    }
};

// The handle, and its source (owned by the handle) for the offsets it reads at.
zip_t* openHandle(const ArchiveFile& file, PreadSource*& sourceOut) {
    // On the heap, since libzip decides when it goes, through ZIP_SOURCE_FREE. `sourceOut` has
    // meaning only when the returned handle is not null.
    auto* source = new PreadSource{&file, 0, {}, 0};
    sourceOut = source;
    zip_error_init(&source->error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* zipSource = zip_source_function_create(&PreadSource::callback, source, &error);
    // libzip did not take over the source in this case, so no ZIP_SOURCE_FREE will come and it is
    // deleted by hand.
    if (zipSource == nullptr) {
        std::fprintf(stderr, "zip_source_function_create for %s failed: %s\n", file.path.c_str(),
                     zip_error_strerror(&error));
        zip_error_fini(&error);
        zip_error_fini(&source->error);
        delete source;
        return nullptr;
    }
    zip_t* archive = nullptr;
    {
        const platform::ZipRecordReading reading;
        archive = zip_open_from_source(zipSource, ZIP_RDONLY, &error);
    }
    // A failed open leaves the zip source with the caller. Freeing it triggers ZIP_SOURCE_FREE,
    // which also deletes `source`.
    if (archive == nullptr) {
        std::fprintf(stderr, "zip_open of %s failed: %s\n", file.path.c_str(), zip_error_strerror(&error));
        zip_source_free(zipSource);
    }
    zip_error_fini(&error);
    return archive;
}

// Reads exactly `size` raw bytes of an open entry.
bool readRaw(zip_file_t* entryFile, void* buffer, uint64_t size, const std::string& name) {
    // zip_fread may also return less than asked, so the loop goes on until `size` bytes are there;
    // an early end counts as failure.
    uint64_t done = 0;
    while (done < size) {
        zip_int64_t got = zip_fread(entryFile, static_cast<char*>(buffer) + done, size - done);
        if (got < 0) {
            std::fprintf(stderr, "zip_fread of %s failed: %s\n", name.c_str(), zip_file_strerror(entryFile));
            return false;
        }
        if (got == 0) {
            std::fprintf(stderr, "Zip entry %s ended after %llu of %llu bytes.\n", name.c_str(),
                         (unsigned long long)done, (unsigned long long)size);
            return false;
        }
        done += uint64_t(got);
    }
    return true;
}

// Zip entries hold bare deflate data. The negative window size tells zlib to expect no header or
// trailer, so zlib verifies no checksum and the caller compares the CRC-32.
bool inflateRaw(const uint8_t* source, uint64_t sourceSize, void* buffer, uint64_t size,
                const std::string& name) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        std::fprintf(stderr, "inflateInit2 for %s failed.\n", name.c_str());
        return false;
    }
    // zlib counts in 32-bit units; entries are below 2 GiB, so one call per side suffices.
    stream.next_in = const_cast<Bytef*>(source);
    stream.avail_in = uInt(sourceSize);
    stream.next_out = static_cast<Bytef*>(buffer);
    stream.avail_out = uInt(size);
    // All input and the full output buffer are present, so one Z_FINISH call must reach the end of
    // the stream. With 100 bytes declared, a stream of 80 ends early and fails on the count, and
    // one of 120 fills the buffer without Z_STREAM_END.
    int result = inflate(&stream, Z_FINISH);
    uint64_t produced = stream.total_out;
    inflateEnd(&stream);
    if (result != Z_STREAM_END || produced != size) {
        std::fprintf(stderr, "Inflating zip entry %s gave %llu of %llu bytes (zlib result %d).\n",
                     name.c_str(), (unsigned long long)produced, (unsigned long long)size, result);
        return false;
    }
    return true;
}

// Decompresses a Zstandard entry; `checked` tells whether the frame checksum verified the bytes.
bool decompressZstandard(const uint8_t* source, uint64_t sourceSize, void* buffer, uint64_t size,
                         const std::string& name, bool& checked) {
    // A context per thread, kept: making one per entry costs an allocation and its set-up.
    struct Context {
        ZSTD_DCtx* context = ZSTD_createDCtx();
        ~Context() { ZSTD_freeDCtx(context); }
    };
    thread_local Context decoder;
    // The context is created once per thread. If that fails it stays null, and later Zstandard
    // loads on the same thread fail here too.
    if (decoder.context == nullptr) {
        std::fprintf(stderr, "ZSTD_createDCtx for zip entry %s failed.\n", name.c_str());
        return false;
    }
    // `size` is the capacity, so the decoder cannot write past the buffer. Several frames in a row
    // are decoded one after another, and the result is their total.
    size_t result = ZSTD_decompressDCtx(decoder.context, buffer, size, source, sourceSize);
    if (ZSTD_isError(result) || result != size) {
        std::fprintf(stderr, "ZSTD_decompress of zip entry %s gave %s (expected %llu bytes).\n", name.c_str(),
                     ZSTD_isError(result) ? ZSTD_getErrorName(result) : std::to_string(result).c_str(),
                     (unsigned long long)size);
        return false;
    }
    // One frame carrying a content checksum was verified by the decoder itself. The frame header
    // descriptor follows the 4-byte magic; its bit 2 is the checksum flag.
    constexpr uint8_t kMagic[4] = {0x28, 0xb5, 0x2f, 0xfd};
    // A descriptor byte of 0x24 has the flag (0x24 & 0x04 is 4), 0x20 has not. The last test
    // demands that the first frame span the whole entry; with more data behind it `checked` stays
    // false and the CRC-32 decides.
    checked = sourceSize > 4 && std::memcmp(source, kMagic, 4) == 0 && (source[4] & 0x04) != 0 &&
              ZSTD_findFrameCompressedSize(source, sourceSize) == sourceSize;
    return true;
}

// An empty file passes with a null buffer: crc32_z then returns 0, which is the CRC-32 of no
// bytes.
bool crcMatches(const void* buffer, uint64_t size, uint32_t expected, const std::string& name) {
    uint32_t actual = uint32_t(crc32_z(0, static_cast<const Bytef*>(buffer), size));
    if (actual != expected) {
        std::fprintf(stderr, "Zip entry %s has CRC-32 %08x, the archive says %08x.\n", name.c_str(), actual,
                     expected);
        return false;
    }
    return true;
}

} // namespace

// Defined here so that the header needs no libzip types. It lives on the heap and keeps its
// address when its owner changes, which the pointers from sources to `file` depend on.
struct FileSystemZip::State {
    ArchiveFile file;
    // Complete before `create` returns and constant from then on. Iterators hold positions in it,
    // so they are valid only while the pack lives.
    std::unordered_map<std::string, ZipEntry> entries;
    std::shared_ptr<FileSystemIteratorImplementation> endIterator;

    // libzip handles, each used by one reader at a time and only to find where an entry's raw bytes
    // start (it reads the entry's local header); the bytes themselves each reader reads with pread,
    // and decompresses and checks, at the same time as the others. A reader takes a handle no one
    // holds, or opens one of its own (a reading of the central directory) when all are held, and gives
    // it back after: as many handles as readers at once, as libzip wants, and none of them shared.
    struct Handle {
        zip_t* archive = nullptr;
        PreadSource* source = nullptr; // the archive's
    };
    std::mutex handlesMutex; // guards `idleHandles` only
    std::vector<Handle> idleHandles;

    // The lock covers just the look at the list. Opening a new handle happens after it is
    // released, so a slow read of the central directory does not hold up other readers. When that
    // opening fails the result has a null archive, which callers must test.
    Handle takeHandle() {
        {
            auto lock = lockShortHeld(handlesMutex);
            if (!idleHandles.empty()) {
                const Handle handle = idleHandles.back();
                idleHandles.pop_back();
                return handle;
            }
        }
        Handle opened;
        opened.archive = openHandle(file, opened.source);
        return opened;
    }
    void giveBack(const Handle& handle) {
        // Keeps failed openings out of the list, so a handle taken from it is never null.
        if (handle.archive == nullptr) {
            return;
        }
        auto lock = lockShortHeld(handlesMutex);
        idleHandles.push_back(handle);
    }

    // Reaches idle handles only; a load must have returned its handle before the pack is
    // destroyed. zip_discard closes an archive without writing anything.
    ~State() {
        for (const Handle& handle : idleHandles) {
            zip_discard(handle.archive);
        }
    }
};

namespace {

// Walks the map, so files come in the map's unspecified order and not in that of the archive.
class FileSystemZipIterator final : public FileSystemIteratorImplementation {
public:
    using Position = std::unordered_map<std::string, ZipEntry>::const_iterator;
    explicit FileSystemZipIterator(Position position) : position_(position) {}

    const std::string& currentPath() override { return position_->first; }
    void advance() override { ++position_; }
    bool equals(const FileSystemIteratorImplementation* other) const override {
        // The cast is unchecked: `other` must be an iterator of the same pack, as positions of
        // different maps cannot be compared.
        return position_ == static_cast<const FileSystemZipIterator*>(other)->position_;
    }

private:
    Position position_;
};

} // namespace

FileSystemZip::FileSystemZip(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is a complete type that unique_ptr can delete.
FileSystemZip::~FileSystemZip() = default;

// On each early return `state` goes out of scope and closes the descriptor; a handle that is
// already open must be discarded before that.
std::unique_ptr<FileSystem> FileSystemZip::create(const std::filesystem::path& archivePath,
                                                  const std::string& zipBasePath) {
    auto state = std::make_unique<State>();
    ArchiveFile& file = state->file;
    file.path = archivePath.string();
    file.descriptor = ::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.descriptor < 0) {
        int code = errno;
        std::fprintf(stderr, "open of %s failed: errno %d (%s)\n", file.path.c_str(), code,
                     std::strerror(code));
        return nullptr;
    }
    struct stat status {};
    if (::fstat(file.descriptor, &status) != 0) {
        int code = errno;
        std::fprintf(stderr, "fstat of %s failed: errno %d (%s)\n", file.path.c_str(), code,
                     std::strerror(code));
        return nullptr;
    }
    // Positioned reads and a fixed size need a regular file. The size is known to be positive
    // before it is cast to unsigned.
    if (!S_ISREG(status.st_mode) || status.st_size <= 0) {
        std::fprintf(stderr, "%s is not a zip archive: %s.\n", file.path.c_str(),
                     S_ISREG(status.st_mode) ? "the file is empty" : "not a regular file");
        return nullptr;
    }
    file.size = uint64_t(status.st_size);

    PreadSource* source = nullptr;
    zip_t* handle = openHandle(file, source);
    if (handle == nullptr) {
        return nullptr;
    }
    // The added slash makes the prefix match whole folder names: "pack" takes "pack/a.dds", listed
    // as "a.dds", but not "packs/a.dds".
    std::string rootPrefix = zipBasePath.empty() ? std::string() : zipBasePath + "/";
    zip_int64_t count = zip_get_num_entries(handle, 0);
    for (zip_int64_t index = 0; index < count; index++) {
        zip_stat_t entryStatus;
        // An entry libzip cannot describe fails the whole pack, whereas the tests below merely
        // leave an entry out.
        if (zip_stat_index(handle, zip_uint64_t(index), 0, &entryStatus) != 0) {
            std::fprintf(stderr, "zip_stat_index %lld of %s failed: %s\n", (long long)index,
                         file.path.c_str(), zip_strerror(handle));
            zip_discard(handle);
            return nullptr;
        }
        constexpr zip_uint64_t needed =
            ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
        if ((entryStatus.valid & needed) != needed) {
            continue;
        }
        std::string name = entryStatus.name;
        if (name.empty() || name.back() == '/') {
            continue;
        }
        // Comes before the prefix test, so that "pack\a.dds" is also found under "pack/".
        std::replace(name.begin(), name.end(), '\\', '/');
        if (!rootPrefix.empty()) {
            if (name.compare(0, rootPrefix.size(), rootPrefix) != 0) {
                continue;
            }
            name.erase(0, rootPrefix.size());
        }
        ZipEntry entry;
        switch (entryStatus.comp_method) {
        case kZipMethodStored:
            entry.compression = ZipCompression::Stored;
            break;
        case kZipMethodDeflate:
            entry.compression = ZipCompression::Deflate;
            break;
        case kZipMethodZstandard:
            entry.compression = ZipCompression::Zstandard;
            break;
        default:
            continue;
        }
        if (entryStatus.size >= kMaxPackFileSize) {
            continue;
        }
        std::string implausible = velto::archive::implausibleEntrySize(
            entryStatus.comp_method, entryStatus.comp_size, entryStatus.size);
        // Limits what `loadEntry` allocates for raw bytes to the real size of the archive.
        if (implausible.empty() && entryStatus.comp_size > file.size) {
            implausible = "stores " + std::to_string(entryStatus.comp_size) + " bytes in an archive of " +
                          std::to_string(file.size);
        }
        if (!implausible.empty()) {
            std::fprintf(stderr, "Texture pack %s: entry %s %s; it is left out.\n", file.path.c_str(),
                         entryStatus.name, implausible.c_str());
            continue;
        }
        // Valid with any handle of the pack, since they all read the same central directory.
        entry.index = zip_uint64_t(index);
        entry.compressedSize = entryStatus.comp_size;
        entry.uncompressedSize = entryStatus.size;
        entry.crc32 = entryStatus.crc;
        // Names are compared in their final form, so "a\b" and "a/b" are one file and the later
        // one wins.
        state->entries[name] = entry;
    }
    // The first load can use this handle instead of reading the central directory again.
    state->idleHandles.push_back({handle, source});
    // Made after the last insertion, because a growing map may rehash and invalidate its
    // iterators.
    state->endIterator = std::make_shared<FileSystemZipIterator>(state->entries.cend());
    // make_unique cannot call the private constructor.
    return std::unique_ptr<FileSystem>(new FileSystemZip(std::move(state)));
}

FileSystemIterator FileSystemZip::begin() {
    return FileSystemIterator(std::make_shared<FileSystemZipIterator>(state_->entries.cbegin()));
}

// One shared end position serves all calls, so it must not be advanced.
FileSystemIterator FileSystemZip::end() {
    return FileSystemIterator(state_->endIterator);
}

// An absent file and an empty one both give 0; `exists` tells them apart.
size_t FileSystemZip::fileSize(const std::string& path) {
    auto found = state_->entries.find(path);
    return found == state_->entries.end() ? 0 : size_t(found->second.uncompressedSize);
}

// The lookup is exact: letter case counts, and a '\' in `path` is not converted.
bool FileSystemZip::exists(const std::string& path) {
    return state_->entries.count(path) != 0;
}

namespace {

// Reads an entry: its raw bytes first, then, once they bear out the declared size, the file bytes go
// where `destination` says (a buffer of the declared size; null refuses the entry).
template <typename Destination>
bool loadEntry(FileSystemZip::State& state, const std::string& path, const ZipEntry& entry,
               Destination&& destination) {
    const std::string name = state.file.path + ":" + path;
    // Raw bytes of compressed entries go to a buffer of this thread, reused across loads.
    thread_local std::vector<uint8_t> raw;
    const bool compressed = entry.compression != ZipCompression::Stored;
    char* rawBytes = nullptr;
    if (compressed) {
        try {
            raw.resize(entry.compressedSize);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "No memory for the %llu compressed bytes of %s.\n",
                         (unsigned long long)entry.compressedSize, name.c_str());
            return false;
        }
        rawBytes = reinterpret_cast<char*>(raw.data());
    } else {
        // A stored entry's bytes are its file: their size was checked against the archive's.
        rawBytes = reinterpret_cast<char*>(destination());
    }
    // A null pointer is acceptable when there is nothing to read, as with an empty stored entry.
    bool ok = rawBytes != nullptr || entry.compressedSize == 0;
    uint64_t dataOffset = 0;
    if (ok) {
        // libzip checks the local header and reads the first byte; the offset of that read is where
        // the entry's bytes are.
        const FileSystemZip::State::Handle handle = state.takeHandle();
        zip_file_t* entryFile = nullptr;
        if (handle.archive != nullptr) {
            const platform::ZipRecordReading reading; // the local header's date
            entryFile = zip_fopen_index(handle.archive, entry.index, ZIP_FL_COMPRESSED);
        }
        if (entryFile == nullptr) {
            if (handle.archive != nullptr) {
                std::fprintf(stderr, "zip_fopen_index of %s failed: %s\n", name.c_str(),
                             zip_strerror(handle.archive));
            }
            ok = false;
        } else {
            // This one-byte read makes the source note where the data begins, and the byte itself
            // lands in rawBytes[0]. An empty entry skips it and does not use `dataOffset`.
            ok = entry.compressedSize == 0 || readRaw(entryFile, rawBytes, 1, name);
            // Must be copied before the handle is given back, since the next reader's reads
            // overwrite it.
            dataOffset = handle.source->lastReadOffset;
            zip_fclose(entryFile);
        }
        state.giveBack(handle);
    }
    // The first byte is already there. With data at 1000 and 300 raw bytes, the range must end by
    // 1300, and pread fetches 299 bytes at 1001 into rawBytes + 1.
    if (ok && entry.compressedSize > 1) {
        if (dataOffset + entry.compressedSize > state.file.size) {
            std::fprintf(stderr, "Zip entry %s ends past the end of the archive.\n", name.c_str());
            ok = false;
        } else {
            int code = 0;
            ok = preadExactly(state.file, rawBytes + 1, entry.compressedSize - 1, dataOffset + 1, code);
        }
    }
    if (ok && entry.compression == ZipCompression::Zstandard) {
        const std::string mismatch =
            velto::archive::zstandardSizeMismatch(raw.data(), entry.compressedSize, entry.uncompressedSize);
        if (!mismatch.empty()) {
            std::fprintf(stderr, "Texture pack %s: entry %s %s; it is not loaded.\n", state.file.path.c_str(),
                         path.c_str(), mismatch.c_str());
            ok = false;
        }
    }
    uint8_t* buffer = nullptr;
    if (ok) {
        // For compressed entries the destination is asked for only now, after the raw bytes
        // arrived and any Zstandard sizes agreed, so a refused entry costs no output buffer.
        buffer = compressed ? destination() : reinterpret_cast<uint8_t*>(rawBytes);
        ok = buffer != nullptr || entry.uncompressedSize == 0;
    }
    if (ok) {
        bool checked = false;
        if (entry.compression == ZipCompression::Deflate) {
            ok = inflateRaw(raw.data(), entry.compressedSize, buffer, entry.uncompressedSize, name);
        } else if (entry.compression == ZipCompression::Zstandard) {
            ok = decompressZstandard(raw.data(), entry.compressedSize, buffer, entry.uncompressedSize, name,
                                     checked);
        }
        // `checked` is still false for stored and deflated entries, so their CRC-32 is compared; a
        // verified Zstandard frame saves that second pass.
        ok = ok && (checked || crcMatches(buffer, entry.uncompressedSize, entry.crc32, name));
    }
    // The thread keeps its buffer for the next load unless this one failed or the buffer grew
    // beyond 64 MiB. Swapping with an empty vector releases the memory, which clear() would not
    // do.
    if (!ok || raw.capacity() > (size_t(64) << 20)) {
        std::vector<uint8_t>().swap(raw);
    }
    return ok;
}

} // namespace

// A buffer larger than the file is fine and its surplus stays untouched. After a failed load the
// buffer may hold part of the data.
bool FileSystemZip::load(const std::string& path, void* buffer, size_t capacity) {
    auto found = state_->entries.find(path);
    if (found == state_->entries.end() || capacity < found->second.uncompressedSize) {
        return false;
    }
    return loadEntry(*state_, path, found->second, [buffer] { return static_cast<uint8_t*>(buffer); });
}

bool FileSystemZip::loadWhole(const std::string& path, std::vector<uint8_t>& bytes) {
    auto found = state_->entries.find(path);
    bool loaded = false;
    if (found != state_->entries.end()) {
        const ZipEntry& entry = found->second;
        // Runs when `loadEntry` asks for the destination. Running out of memory becomes null,
        // which fails the load of a non-empty file instead of throwing.
        loaded = loadEntry(*state_, path, entry, [&bytes, &entry]() -> uint8_t* {
            try {
                bytes.resize(entry.uncompressedSize);
                return bytes.data();
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
        });
    }
    // On failure the caller's vector ends up empty, with its earlier contents and memory gone too.
    if (!loaded) {
        std::vector<uint8_t>().swap(bytes);
    }
    return loaded;
}

} // namespace RO64
