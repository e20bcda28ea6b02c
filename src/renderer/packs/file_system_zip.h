// A texture pack that is a zip archive (".rtz"): entries stored, deflated or Zstandard-compressed.
//
// The archive is opened once and read through libzip handles over that one descriptor (positioned
// reads), so the file can neither vanish nor be swapped under the pack, and a file truncated on disk
// makes loads fail instead of faulting. Each reader finds where an entry's raw bytes start through a
// handle no other reader holds at the time, and reads, decompresses and checks them beside the others.
// The central directory is read once into `entries`; names use '/' (a '\' in a stored name becomes '/'); a
// later entry with the same name replaces an earlier one; methods other than 0, 8 and 93, files of 2 GiB or
// more and entries whose declared size their stored bytes cannot give (said on the standard error stream,
// naming archive and entry) are not listed; a Zstandard entry whose frames state another size is
// refused when loaded, before any buffer of the declared size exists. A load reads the entry's raw bytes and
// decompresses them itself; it is true only when the declared number of bytes came out and its checksum (the
// Zstandard frame's own, else the entry's CRC-32) matches. Loads may run on several threads at once.
#pragma once

#include <filesystem>
#include <memory>
#include <unordered_map>

#include "renderer/packs/file_system.h"

namespace RO64 {

enum class ZipCompression : uint32_t { Stored = 0, Deflate = 1, Zstandard = 2 };

struct ZipEntry {
    uint64_t index = 0; // in the archive's central directory
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t crc32 = 0;
    ZipCompression compression = ZipCompression::Stored;
};

class FileSystemZip final : public FileSystem {
public:
    // Null, with a message on the standard error stream, when the archive cannot be opened or its
    // central directory read. `zipBasePath` names the folder inside the archive that is the
    // pack's root; empty for the archive's root.
    static std::unique_ptr<FileSystem> create(const std::filesystem::path& archivePath,
                                              const std::string& zipBasePath);
    ~FileSystemZip() override;

    FileSystemIterator begin() override;
    FileSystemIterator end() override;
    bool load(const std::string& path, void* buffer, size_t capacity) override;
    bool loadWhole(const std::string& path, std::vector<uint8_t>& bytes) override;
    size_t fileSize(const std::string& path) override;
    bool exists(const std::string& path) override;
    std::string canonicalPath(const std::string& path) override { return path; }

    struct State;

private:
    explicit FileSystemZip(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace RO64
