#include "renderer/packs/file_system_zip.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>
#include <zstd.h>

#include "renderer/packs/zip_directory.h"

namespace RO64 {

namespace {

constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kMethodZstandard = 93;
constexpr uint16_t kFlagEncrypted = 0x0001;

// The archive's descriptor, closed with the pack.
struct ArchiveFile : ZipArchiveFile {
    ArchiveFile() = default;
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;
    ~ArchiveFile() {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
};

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
    if (decoder.context == nullptr) {
        std::fprintf(stderr, "ZSTD_createDCtx for zip entry %s failed.\n", name.c_str());
        return false;
    }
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
    checked = sourceSize > 4 && std::memcmp(source, kMagic, 4) == 0 && (source[4] & 0x04) != 0 &&
              ZSTD_findFrameCompressedSize(source, sourceSize) == sourceSize;
    return true;
}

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

struct FileSystemZip::State {
    ArchiveFile file;
    std::unordered_map<std::string, ZipEntry> entries;
    std::shared_ptr<FileSystemIteratorImplementation> endIterator;
};

namespace {

class FileSystemZipIterator final : public FileSystemIteratorImplementation {
public:
    using Position = std::unordered_map<std::string, ZipEntry>::const_iterator;
    explicit FileSystemZipIterator(Position position) : position_(position) {}

    const std::string& currentPath() override { return position_->first; }
    void advance() override { ++position_; }
    bool equals(const FileSystemIteratorImplementation* other) const override {
        return position_ == static_cast<const FileSystemZipIterator*>(other)->position_;
    }

private:
    Position position_;
};

} // namespace

FileSystemZip::FileSystemZip(std::unique_ptr<State> state) : state_(std::move(state)) {}
FileSystemZip::~FileSystemZip() = default;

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
    if (!S_ISREG(status.st_mode) || status.st_size <= 0) {
        std::fprintf(stderr, "%s is not a zip archive: %s.\n", file.path.c_str(),
                     S_ISREG(status.st_mode) ? "the file is empty" : "not a regular file");
        return nullptr;
    }
    file.size = uint64_t(status.st_size);

    std::vector<ZipDirectoryEntry> directory;
    if (!readZipDirectory(file, directory)) {
        return nullptr;
    }
    std::string rootPrefix = zipBasePath.empty() ? std::string() : zipBasePath + "/";
    for (ZipDirectoryEntry& stored : directory) {
        std::string& name = stored.name;
        if (name.empty() || name.back() == '/' || (stored.flags & kFlagEncrypted) != 0) {
            continue;
        }
        std::replace(name.begin(), name.end(), '\\', '/');
        if (!rootPrefix.empty()) {
            if (name.compare(0, rootPrefix.size(), rootPrefix) != 0) {
                continue;
            }
            name.erase(0, rootPrefix.size());
        }
        ZipEntry entry;
        switch (stored.method) {
        case kMethodStored:
            entry.compression = ZipCompression::Stored;
            break;
        case kMethodDeflate:
            entry.compression = ZipCompression::Deflate;
            break;
        case kMethodZstandard:
            entry.compression = ZipCompression::Zstandard;
            break;
        default:
            continue;
        }
        if (stored.uncompressedSize >= kMaxPackFileSize) {
            continue;
        }
        entry.localHeaderOffset = stored.localHeaderOffset;
        entry.compressedSize = stored.compressedSize;
        entry.uncompressedSize = stored.uncompressedSize;
        entry.crc32 = stored.crc32;
        state->entries[name] = entry;
    }
    state->endIterator = std::make_shared<FileSystemZipIterator>(state->entries.cend());
    return std::unique_ptr<FileSystem>(new FileSystemZip(std::move(state)));
}

FileSystemIterator FileSystemZip::begin() {
    return FileSystemIterator(std::make_shared<FileSystemZipIterator>(state_->entries.cbegin()));
}

FileSystemIterator FileSystemZip::end() {
    return FileSystemIterator(state_->endIterator);
}

size_t FileSystemZip::fileSize(const std::string& path) {
    auto found = state_->entries.find(path);
    return found == state_->entries.end() ? 0 : size_t(found->second.uncompressedSize);
}

bool FileSystemZip::exists(const std::string& path) {
    return state_->entries.count(path) != 0;
}

bool FileSystemZip::load(const std::string& path, void* buffer, size_t capacity) {
    auto found = state_->entries.find(path);
    if (found == state_->entries.end()) {
        return false;
    }
    const ZipEntry& entry = found->second;
    if (capacity < entry.uncompressedSize) {
        return false;
    }
    const std::string name = state_->file.path + ":" + path;
    if (entry.compressedSize > state_->file.size ||
        (entry.compression == ZipCompression::Stored && entry.compressedSize != entry.uncompressedSize)) {
        std::fprintf(stderr, "Zip entry %s declares %llu stored bytes in an archive of %llu bytes.\n",
                     name.c_str(), (unsigned long long)entry.compressedSize,
                     (unsigned long long)state_->file.size);
        return false;
    }
    // Raw bytes of compressed entries go to a buffer of this thread, reused across loads.
    thread_local std::vector<uint8_t> raw;
    const bool compressed = entry.compression != ZipCompression::Stored;
    if (compressed) {
        try {
            raw.resize(entry.compressedSize);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "No memory for the %llu compressed bytes of %s.\n",
                         (unsigned long long)entry.compressedSize, name.c_str());
            return false;
        }
    }
    char* rawBytes = compressed ? reinterpret_cast<char*>(raw.data()) : static_cast<char*>(buffer);
    uint64_t dataOffset = 0;
    bool ok = readZipEntryDataOffset(state_->file, entry.localHeaderOffset, name, dataOffset);
    if (ok && (dataOffset > state_->file.size || entry.compressedSize > state_->file.size - dataOffset)) {
        std::fprintf(stderr, "Zip entry %s ends past the end of the archive.\n", name.c_str());
        ok = false;
    }
    if (ok) {
        int code = 0;
        ok = preadExactly(state_->file, rawBytes, entry.compressedSize, dataOffset, code);
    }
    if (ok) {
        bool checked = false;
        if (entry.compression == ZipCompression::Deflate) {
            ok = inflateRaw(raw.data(), entry.compressedSize, buffer, entry.uncompressedSize, name);
        } else if (entry.compression == ZipCompression::Zstandard) {
            ok = decompressZstandard(raw.data(), entry.compressedSize, buffer, entry.uncompressedSize, name,
                                     checked);
        }
        ok = ok && (checked || crcMatches(buffer, entry.uncompressedSize, entry.crc32, name));
    }
    if (raw.capacity() > (size_t(64) << 20)) {
        std::vector<uint8_t>().swap(raw);
    }
    return ok;
}

} // namespace RO64
