// Our reader of DDS headers: the level chain of a 2D texture as the file lays it out.
//
// Only what texture packs hold is accepted: a 2D image of 1 to 16384 texels a side, in a format the
// renderer can sample (legacy four-character codes and masks, or a DX10 header's DXGI value), with
// all of its levels inside the file. Cube maps, arrays and volumes are refused. A level count above
// the chain of the image is clamped to it. Each level's rows come from that level's own height.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rhi/render_formats.h"

namespace RO64 {

inline constexpr uint32_t kMaxDdsDimension = 16384;

// DXGI value -> render format; UNKNOWN for values the renderer does not sample.
rhi::RenderFormat renderFormatFromDXGI(uint32_t dxgiFormat);

// Texel or block size of a render format, in bytes.
constexpr uint32_t formatBytesPerTexel(rhi::RenderFormat format) {
    return rhi::RenderFormatSize(format);
}
constexpr uint32_t formatBlockDimension(rhi::RenderFormat format) {
    return rhi::RenderFormatIsBlockCompressed(format) ? 4 : 1;
}

struct DdsLevel {
    uint64_t offset = 0; // from the start of the file
    uint64_t size = 0;   // rows × rowBytes
    uint32_t width = 0;  // texels, before rounding to blocks
    uint32_t height = 0;
    uint32_t rowBytes = 0; // bytes of one row of texels or blocks, tightly packed in the file
    uint32_t rows = 0;     // rows of texels or blocks
};

struct DdsImage {
    uint32_t dxgiFormat = 0;
    rhi::RenderFormat format = rhi::RenderFormat::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t blockDimension = 1;
    uint32_t bytesPerBlock = 0;
    uint64_t headerSize = 0;
    std::vector<DdsLevel> levels;

    // Leading levels usable as the first level of a texture: level 0, then each level whose size is
    // non-zero and a whole number of blocks, as long as every level before it was.
    uint32_t alignedMipCount() const;
};

bool isDdsFile(const uint8_t* data, size_t size);

// False with a reason in `error` for anything outside the accepted set or a file too short.
bool readDdsHeader(const uint8_t* data, size_t size, DdsImage& image, std::string& error);

} // namespace RO64
