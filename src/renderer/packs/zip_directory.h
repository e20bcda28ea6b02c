// The layout of a zip archive as far as a reader needs it: the central directory (entry names,
// methods, sizes, checksums and where each entry's local header is), and the local header in front
// of an entry's bytes. Everything is read with positioned reads from one descriptor, every field
// is bounded by the file, and a fault is described on the standard error stream. Zip64 end records
// and extra fields are understood; archives split over several disks are refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace RO64 {

// An open archive: its descriptor (not owned), its size when opened, its name for messages.
struct ZipArchiveFile {
    int descriptor = -1;
    uint64_t size = 0;
    std::string path;
};

struct ZipDirectoryEntry {
    std::string name; // as stored
    uint16_t method = 0;
    uint16_t flags = 0; // general purpose bits; bit 0 marks an encrypted entry
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint64_t localHeaderOffset = 0;
};

// Reads exactly `length` bytes at `offset`; false, with the system's words (or the truncation
// found) on the standard error stream and `code` set to the errno, when it cannot.
bool preadExactly(const ZipArchiveFile& file, void* data, uint64_t length, uint64_t offset, int& code);

// Appends the central directory's entries in their order. False, with the fault on the standard
// error stream, when there is no end record, the directory lies outside the file or before its
// end record, an entry runs past the directory, or the entry count differs from the record's.
bool readZipDirectory(const ZipArchiveFile& file, std::vector<ZipDirectoryEntry>& entries);

// Where the bytes of the entry whose local header is at `localHeaderOffset` begin: past the
// header, its name and its extra field. False, with the fault on the standard error stream, when
// the header cannot be read or is no local header; `entryName` names the entry in the message.
bool readZipEntryDataOffset(const ZipArchiveFile& file, uint64_t localHeaderOffset,
                            const std::string& entryName, uint64_t& dataOffset);

} // namespace RO64
