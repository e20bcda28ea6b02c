// Read-only view of a texture pack: a folder (FileSystemDirectory) or a zip archive (FileSystemZip).
//
// Every path that crosses this interface is UTF-8 and relative to the pack's root. A pack lists
// its files, tells a file's size and existence, loads a whole file into a buffer the caller
// supplies and turns a relative path into the form under which the pack stores it. Callers ask
// `fileSize` first and treat 0 as "no such file"; `load` is true only when every byte asked for
// arrived. A size the pack states is a claim until the bytes behind it are read: `loadWhole` sizes
// its buffer only then, and leaves none behind when the load fails. After construction both implementations
// may be read from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace RO64 {

// Fixed names of the pack layer.
inline constexpr const char* kReplacementDatabaseFilename = "ro64.json";
inline constexpr const char* kLowMipCacheFilename = "ro64-low-mip-cache.bin";
inline constexpr const char* kDdsExtension = ".dds";
inline constexpr const char* kPngExtension = ".png";

// Files at or above this size count as missing: no pack file needs it, and a declared size from a
// damaged archive must not become an allocation of that size.
inline constexpr uint64_t kMaxPackFileSize = uint64_t(2) << 30;

// The position of a walk over a pack's files. One thread owns a position and its copies.
class FileSystemIteratorImplementation {
public:
    virtual ~FileSystemIteratorImplementation() = default;
    virtual const std::string& currentPath() = 0;
    virtual void advance() = 0;
    // `other` is another position of the same file system.
    virtual bool equals(const FileSystemIteratorImplementation* other) const = 0;
};

// Copies share one position: advancing a copy advances every copy.
class FileSystemIterator {
public:
    FileSystemIterator() = default;
    explicit FileSystemIterator(std::shared_ptr<FileSystemIteratorImplementation> position)
        : position_(std::move(position)) {}

    const std::string& operator*() const { return position_->currentPath(); }
    FileSystemIterator& operator++() {
        position_->advance();
        return *this;
    }
    bool operator==(const FileSystemIterator& other) const {
        return position_->equals(other.position_.get());
    }
    bool operator!=(const FileSystemIterator& other) const { return !(*this == other); }

private:
    std::shared_ptr<FileSystemIteratorImplementation> position_;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual FileSystemIterator begin() = 0;
    virtual FileSystemIterator end() = 0;
    // Reads the file into `buffer`. A zip pack wants room for the whole file (false otherwise); a
    // folder pack reads the first `capacity` bytes. False when the file is missing or not every
    // byte asked for arrived intact.
    virtual bool load(const std::string& path, void* buffer, size_t capacity) = 0;
    // The whole file in `bytes`. False, with `bytes` empty and its storage given back, when the file
    // is missing or its bytes do not bear out its size. A folder's file holds its size on disk.
    virtual bool loadWhole(const std::string& path, std::vector<uint8_t>& bytes) {
        const size_t size = fileSize(path);
        bool loaded = false;
        if (size != 0) {
            try {
                bytes.resize(size);
                loaded = load(path, bytes.data(), size);
            } catch (const std::bad_alloc&) {
            }
        }
        if (!loaded) {
            std::vector<uint8_t>().swap(bytes);
        }
        return loaded;
    }
    // 0 for a missing file, a file outside the pack and a file of kMaxPackFileSize or more.
    virtual size_t fileSize(const std::string& path) = 0;
    virtual bool exists(const std::string& path) = 0;
    virtual std::string canonicalPath(const std::string& path) = 0;
};

} // namespace RO64
