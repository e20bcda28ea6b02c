// The low mip cache of a texture pack ("ro64-low-mip-cache.bin"): the small mip levels of its
// streamed textures, laid out as the GPU copies them, so a replacement shows at once in low quality.
//
// The file is a run of records with no file header; numbers are 32-bit little-endian:
//   "LOMC", version (0..3), width, height, DXGI format, N levels, P path bytes,
//   N level sizes, N row pitches, the path ('\' read as '/'),
//   then per level: padding to the next file offset that is a multiple of 512, the level's bytes.
// Every field is checked against the file: a record whose header, arrays, path or levels reach past
// the end, whose size or format is not a texture, or whose level holds fewer than rows × pitch bytes
// fails the whole file. A path listed again (in this file or already known to the caller) is
// skipped, so no texture is made twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "rhi/render_formats.h"

namespace RO64 {

inline constexpr uint32_t kLowMipCacheAlignment = 512;
inline constexpr uint32_t kLowMipCacheMaxVersion = 3;

struct LowMipCacheLevel {
    uint64_t offset = 0; // of the level's bytes, from the start of the file
    uint32_t size = 0;
    uint32_t rowPitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct LowMipCacheRecord {
    std::string path;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t dxgiFormat = 0;
    rhi::RenderFormat format = rhi::RenderFormat::UNKNOWN;
    std::vector<LowMipCacheLevel> levels;
    uint64_t memorySize = 0; // sum of the level sizes
};

// Parses the whole file. `knownPaths` holds the paths the caller already has textures for; records
// of those paths (and repeats within the file) are left out of `records`. False with a reason in
// `error` for a bad record; `records` is then empty.
bool parseLowMipCache(const uint8_t* data, size_t size, const std::unordered_set<std::string>& knownPaths,
                      std::vector<LowMipCacheRecord>& records, std::string& error);

} // namespace RO64
