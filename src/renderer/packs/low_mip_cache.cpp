/*
 * Turns the bytes of a low mip cache into checked records, walking from one record to the next by
 * the sizes each one states. Offsets and sums are kept in 64 bits, so 32-bit fields from the file
 * cannot wrap them. Any failed check empties the result, so a caller gets all accepted records or
 * none.
 */
#include "renderer/packs/low_mip_cache.h"

#include <algorithm>
#include <cstring>

#include "renderer/formats/dds.h"

namespace RO64 {

namespace {

// Built byte by byte, so `p` needs no alignment and the host's byte order does not matter: 00 02
// 00 00 gives 512.
uint32_t read32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Seven 4-byte fields, from the magic to the path length.
constexpr uint64_t kRecordHeaderBytes = 28;

} // namespace

bool parseLowMipCache(const uint8_t* data, size_t size, const std::unordered_set<std::string>& knownPaths,
                      std::vector<LowMipCacheRecord>& records, std::string& error) {
    records.clear();
    std::unordered_set<std::string> seen;
    uint64_t pos = 0;
    // `pos` is captured by reference and moves only once a record is complete, so the message
    // names the start of the bad record.
    auto fail = [&](const std::string& reason) {
        error = "record at offset " + std::to_string(pos) + ": " + reason;
        records.clear();
        return false;
    };
    while (pos < size) {
        const uint64_t left = size - pos;
        if (left < kRecordHeaderBytes) {
            return fail("header cut short");
        }
        const uint8_t* record = data + pos;
        if (std::memcmp(record, "LOMC", 4) != 0) {
            return fail("bad magic");
        }
        if (read32(record + 4) > kLowMipCacheMaxVersion) {
            return fail("version " + std::to_string(read32(record + 4)) + " is newer than this reader");
        }
        LowMipCacheRecord parsed;
        parsed.width = read32(record + 8);
        parsed.height = read32(record + 12);
        parsed.dxgiFormat = read32(record + 16);
        uint32_t levelCount = read32(record + 20);
        uint32_t pathBytes = read32(record + 24);
        if (parsed.width == 0 || parsed.height == 0 || parsed.width > kMaxDdsDimension ||
            parsed.height > kMaxDdsDimension) {
            return fail("width and height must be 1 to 16384");
        }
        parsed.format = renderFormatFromDXGI(parsed.dxgiFormat);
        if (parsed.format == rhi::RenderFormat::UNKNOWN || rhi::RenderFormatIsDepth(parsed.format)) {
            return fail("unknown format " + std::to_string(parsed.dxgiFormat));
        }
        // Counts the levels down to 1x1 from the longer side: for 256x64, 256 >> 8 is 1 and 256 >>
        // 9 is 0, giving 9.
        uint32_t chain = 1;
        while ((std::max(parsed.width, parsed.height) >> chain) != 0) {
            chain++;
        }
        if (levelCount == 0 || levelCount > chain) {
            return fail(std::to_string(levelCount) + " levels for a " + std::to_string(parsed.width) + "x" +
                        std::to_string(parsed.height) + " texture");
        }
        uint64_t arraysEnd = kRecordHeaderBytes + 8 * uint64_t(levelCount);
        if (arraysEnd + pathBytes > left) {
            return fail("level arrays or path reach past the end of the file");
        }
        if (pathBytes == 0) {
            return fail("empty path");
        }
        parsed.path.assign(reinterpret_cast<const char*>(record + arraysEnd), pathBytes);
        // Done before the lookups below, so both spellings of a path count as one.
        std::replace(parsed.path.begin(), parsed.path.end(), '\\', '/');
        uint64_t cursor = pos + arraysEnd + pathBytes;
        const uint32_t block = formatBlockDimension(parsed.format);
        const uint32_t blockBytes = formatBytesPerTexel(parsed.format);
        for (uint32_t level = 0; level < levelCount; level++) {
            LowMipCacheLevel entry;
            // All sizes come before all pitches. With 3 levels, level 1 has its size at byte 32
            // and its pitch at byte 44 of the record.
            entry.size = read32(record + kRecordHeaderBytes + 4 * uint64_t(level));
            entry.rowPitch = read32(record + kRecordHeaderBytes + 4 * uint64_t(levelCount + level));
            entry.width = std::max(1u, parsed.width >> level);
            entry.height = std::max(1u, parsed.height >> level);
            // Rounds up, counting from the start of the file and not of the record: 1000 becomes
            // 1024, and 1024 stays.
            cursor = (cursor + kLowMipCacheAlignment - 1) / kLowMipCacheAlignment * kLowMipCacheAlignment;
            // The first test keeps the subtraction in the second from wrapping.
            if (cursor > size || entry.size > size - cursor) {
                return fail("level " + std::to_string(level) + " reaches past the end of the file");
            }
            // Partial blocks count as whole ones: a width of 10 with 4-texel blocks takes 3 blocks
            // per row.
            uint64_t rows = (entry.height + block - 1) / block;
            uint64_t rowBytes = uint64_t((entry.width + block - 1) / block) * blockBytes;
            if (entry.rowPitch < rowBytes || rows * entry.rowPitch > entry.size) {
                return fail("level " + std::to_string(level) + " holds fewer bytes than its rows need");
            }
            entry.offset = cursor;
            cursor += entry.size;
            parsed.memorySize += entry.size;
            parsed.levels.push_back(entry);
        }
        // The next record starts right behind the last level, without padding.
        pos = cursor;
        // Reached after all checks, so a damaged record fails the file even if its path would be
        // skipped.
        if (knownPaths.count(parsed.path) == 0 && seen.insert(parsed.path).second) {
            records.push_back(std::move(parsed));
        }
    }
    return true;
}

} // namespace RO64
