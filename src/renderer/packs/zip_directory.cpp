/*
 * Lists the entries of a zip archive through an open file descriptor and finds where a single
 * entry's data starts. readZipDirectory has locateDirectory search the file's tail for the end
 * record, with readZip64End overriding it for Zip64 archives, then loads the central directory
 * whole and walks its headers. readZipEntryDataOffset later takes a localHeaderOffset found that
 * way and reads the entry's local header. Reads go through preadExactly, and a failure prints a
 * message and returns false.
 */
#include "renderer/packs/zip_directory.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace RO64 {

namespace {

// Written as read32 yields them from little-endian bytes: 0x04034b50 is 50 4b 03 04 in the file,
// "PK" and two more bytes.
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
// The sizes here cover only the fixed part of each record; names, extra fields and comments come
// on top.
constexpr uint64_t kLocalHeaderSize = 30;
constexpr uint64_t kCentralHeaderSize = 46;
constexpr uint64_t kEndSize = 22;
constexpr uint64_t kZip64EndSize = 56;
constexpr uint64_t kZip64LocatorSize = 20;
constexpr uint64_t kMaxCommentSize = 0xffff;
constexpr uint16_t kZip64ExtraId = 0x0001;

// Building the value from single bytes makes it independent of the host's byte order and of
// alignment: 50 4b gives 0x4b50.
uint16_t read16(const uint8_t* bytes) {
    return uint16_t(bytes[0] | bytes[1] << 8);
}

uint32_t read32(const uint8_t* bytes) {
    return uint32_t(read16(bytes)) | uint32_t(read16(bytes + 2)) << 16;
}

uint64_t read64(const uint8_t* bytes) {
    return uint64_t(read32(bytes)) | uint64_t(read32(bytes + 4)) << 32;
}

bool fault(const ZipArchiveFile& file, const char* what) {
    std::fprintf(stderr, "Zip archive %s: %s.\n", file.path.c_str(), what);
    return false;
}

// Where the central directory is and how many entries it holds, from the end records.
struct DirectoryLocation {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t count = 0;
    uint64_t end = 0; // the first byte past which the directory may not reach
};

// Takes the Zip64 end record that the locator just before the classic end record points to.
bool readZip64End(const ZipArchiveFile& file, const uint8_t* locator, uint64_t locatorOffset,
                  DirectoryLocation& location) {
    const uint64_t recordOffset = read64(locator + 8);
    // Bytes 4 to 7 hold the disk with the Zip64 end record and bytes 16 to 19 the number of disks,
    // where both 0 and 1 are accepted.
    if (read32(locator + 4) != 0 || read32(locator + 16) > 1) {
        return fault(file, "the archive is split over several disks");
    }
    // The record must fit wholly before its locator. The first comparison keeps the subtraction in
    // the second from wrapping.
    if (recordOffset > locatorOffset || locatorOffset - recordOffset < kZip64EndSize) {
        return fault(file, "the Zip64 end record lies outside the archive");
    }
    uint8_t record[kZip64EndSize];
    int code = 0;
    if (!preadExactly(file, record, kZip64EndSize, recordOffset, code)) {
        return false;
    }
    if (read32(record) != kZip64EndSignature) {
        return fault(file, "no Zip64 end record where its locator points");
    }
    // Both disk numbers must be 0, and the entries on this disk must equal the total.
    if (read32(record + 16) != 0 || read32(record + 20) != 0 || read64(record + 24) != read64(record + 32)) {
        return fault(file, "the archive is split over several disks");
    }
    // The 64-bit values replace all those of the classic record, whether or not that one held
    // overflow markers.
    location.count = read64(record + 32);
    location.size = read64(record + 40);
    location.offset = read64(record + 48);
    // The directory has to end before this record, which is a tighter limit than the classic end
    // record.
    location.end = recordOffset;
    return true;
}

bool locateDirectory(const ZipArchiveFile& file, DirectoryLocation& location) {
    if (file.size < kEndSize) {
        return fault(file, "too short for a zip archive");
    }
    // The end record is the last thing in the file, followed only by its comment.
    const uint64_t tailSize = std::min(file.size, kEndSize + kMaxCommentSize + kZip64LocatorSize);
    // The tail holds the end record, the longest possible comment and a locator, 22 + 65535 + 20 =
    // 65577 bytes, or the whole file if that is shorter.
    const uint64_t tailOffset = file.size - tailSize;
    std::vector<uint8_t> tail(tailSize);
    int code = 0;
    if (!preadExactly(file, tail.data(), tailSize, tailOffset, code)) {
        return false;
    }
    // One past the last possible position, because the loop condition decrements before the body
    // runs: a 22-byte file starts at 1 and tests offset 0 only.
    uint64_t at = tailSize - kEndSize + 1;
    const uint8_t* end = nullptr;
    while (at-- > 0) {
        const uint8_t* candidate = tail.data() + at;
        // The signature bytes can also occur inside a comment, so a candidate counts only if its
        // own comment length fits in the remaining tail.
        if (read32(candidate) == kEndSignature && at + kEndSize + read16(candidate + 20) <= tailSize) {
            end = candidate;
            break;
        }
    }
    if (end == nullptr) {
        return fault(file, "no end of central directory record (not a zip archive, or cut short)");
    }
    const uint64_t endOffset = tailOffset + at;
    if (read16(end + 4) != 0 || read16(end + 6) != 0 || read16(end + 8) != read16(end + 10)) {
        return fault(file, "the archive is split over several disks");
    }
    location.count = read16(end + 10);
    location.size = read32(end + 12);
    location.offset = read32(end + 16);
    location.end = endOffset;
    // The locator, if there is one, sits directly before the end record. The first test keeps the
    // pointer inside the buffer when fewer than 20 bytes precede it.
    if (at >= kZip64LocatorSize && read32(end - kZip64LocatorSize) == kZip64LocatorSignature) {
        if (!readZip64End(file, end - kZip64LocatorSize, endOffset - kZip64LocatorSize, location)) {
            return false;
        }
    }
    // Compared in two steps because offset + size could overflow with 64-bit values from the
    // archive.
    if (location.offset > location.end || location.size > location.end - location.offset) {
        return fault(file, "the central directory lies outside the archive");
    }
    // An entry takes at least 46 bytes, so 460 bytes hold at most 10. This also bounds the memory
    // that readZipDirectory reserves, and dividing avoids an overflowing product.
    if (location.count > location.size / kCentralHeaderSize) {
        return fault(file, "the central directory is too small for the entries it counts");
    }
    return true;
}

// Replaces the sizes and offset that the header marks as kept in its Zip64 extra field.
bool applyZip64Extra(const uint8_t* extra, uint16_t extraSize, ZipDirectoryEntry& entry) {
    // A 32-bit field of all ones means that the real value is in the extra field. The flags are
    // taken before any value is replaced.
    const bool wantsUncompressed = entry.uncompressedSize == 0xffffffff;
    const bool wantsCompressed = entry.compressedSize == 0xffffffff;
    const bool wantsOffset = entry.localHeaderOffset == 0xffffffff;
    if (!wantsUncompressed && !wantsCompressed && !wantsOffset) {
        return true;
    }
    // The extra field is a chain of blocks, each with a 2-byte id, a 2-byte size and its data;
    // blocks with other ids are stepped over.
    for (uint32_t at = 0; at + 4 <= extraSize;) {
        const uint16_t id = read16(extra + at);
        const uint16_t size = read16(extra + at + 2);
        if (at + 4 + size > extraSize) {
            break;
        }
        if (id == kZip64ExtraId) {
            const uint8_t* field = extra + at + 4;
            uint32_t used = 0;
            // The values come in this fixed order, and only the marked ones are present: if just
            // the offset is marked, it is the block's first 8 bytes.
            for (auto [wanted, value] : {std::pair{wantsUncompressed, &entry.uncompressedSize},
                                         std::pair{wantsCompressed, &entry.compressedSize},
                                         std::pair{wantsOffset, &entry.localHeaderOffset}}) {
                if (!wanted) {
                    continue;
                }
                if (used + 8 > size) {
                    return false;
                }
                *value = read64(field + used);
                used += 8;
            }
            return true;
        }
        at += 4 + size;
    }
    // A marker is set but no complete Zip64 block was found, so the true value is unknown and the
    // entry cannot be used.
    return false;
}

} // namespace

// Loops until `length` bytes have arrived, since pread may return fewer. It passes explicit
// offsets, so the descriptor's file position is neither used nor moved. `code` is written only on
// failure.
bool preadExactly(const ZipArchiveFile& file, void* data, uint64_t length, uint64_t offset, int& code) {
    uint64_t done = 0;
    while (done < length) {
        ssize_t got =
            ::pread(file.descriptor, static_cast<char*>(data) + done, length - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            code = errno;
            std::fprintf(stderr, "pread of %s failed: errno %d (%s)\n", file.path.c_str(), code,
                         std::strerror(code));
            return false;
        }
        if (got == 0) {
            // Reaching the end of the file sets no errno, so EIO stands in for it.
            code = EIO;
            std::fprintf(stderr, "pread of %s at offset %llu found the end of the file: it was truncated.\n",
                         file.path.c_str(), (unsigned long long)(offset + done));
            return false;
        }
        done += uint64_t(got);
    }
    return true;
}

bool readZipDirectory(const ZipArchiveFile& file, std::vector<ZipDirectoryEntry>& entries) {
    DirectoryLocation location;
    if (!locateDirectory(file, location)) {
        return false;
    }
    // Bounded by the file's size, which is on disk.
    std::vector<uint8_t> directory(location.size);
    int code = 0;
    if (!preadExactly(file, directory.data(), location.size, location.offset, code)) {
        return false;
    }
    // Entries are appended to what the caller passed in, and those read before a failure stay in
    // the list.
    entries.reserve(entries.size() + location.count);
    uint64_t at = 0;
    for (uint64_t index = 0; index < location.count; index++) {
        // `at` never exceeds the directory's size, so the subtraction cannot wrap.
        if (directory.size() - at < kCentralHeaderSize) {
            return fault(file, "the central directory ends inside an entry");
        }
        const uint8_t* header = directory.data() + at;
        if (read32(header) != kCentralHeaderSignature) {
            return fault(file, "an entry of the central directory has no entry signature");
        }
        const uint16_t nameSize = read16(header + 28);
        const uint16_t extraSize = read16(header + 30);
        const uint16_t commentSize = read16(header + 32);
        // The three lengths are checked together before the name and extra field are touched; the
        // test above has already accounted for the 46 fixed bytes.
        if (directory.size() - at - kCentralHeaderSize < uint64_t(nameSize) + extraSize + commentSize) {
            return fault(file, "the central directory ends inside an entry");
        }
        ZipDirectoryEntry entry;
        entry.flags = read16(header + 8);
        entry.method = read16(header + 10);
        entry.crc32 = read32(header + 16);
        entry.compressedSize = read32(header + 20);
        entry.uncompressedSize = read32(header + 24);
        entry.localHeaderOffset = read32(header + 42);
        const uint8_t* name = header + kCentralHeaderSize;
        // Names are not null-terminated in the archive, so the length has to be given.
        entry.name.assign(reinterpret_cast<const char*>(name), nameSize);
        // Must follow the assignments above, because it looks for the markers in the entry's own
        // fields.
        if (!applyZip64Extra(name + nameSize, extraSize, entry)) {
            return fault(file, "an entry's Zip64 extra field lacks the sizes its header leaves out");
        }
        entries.push_back(std::move(entry));
        // A 9-byte name with 24 bytes of extra field and no comment moves on by 46 + 9 + 24 = 79
        // bytes.
        at += kCentralHeaderSize + nameSize + extraSize + commentSize;
    }
    return true;
}

bool readZipEntryDataOffset(const ZipArchiveFile& file, uint64_t localHeaderOffset,
                            const std::string& entryName, uint64_t& dataOffset) {
    uint8_t header[kLocalHeaderSize];
    int code = 0;
    if (!preadExactly(file, header, kLocalHeaderSize, localHeaderOffset, code)) {
        return false;
    }
    if (read32(header) != kLocalHeaderSignature) {
        std::fprintf(stderr, "Zip entry %s has no local header at offset %llu.\n", entryName.c_str(),
                     (unsigned long long)localHeaderOffset);
        return false;
    }
    // The lengths come from the local header because its extra field may differ from the one in
    // the central directory. With the header at 1000, a 9-byte name and 28 extra bytes, the data
    // starts at 1000 + 30 + 9 + 28 = 1067.
    dataOffset = localHeaderOffset + kLocalHeaderSize + read16(header + 26) + read16(header + 28);
    return true;
}

} // namespace RO64
