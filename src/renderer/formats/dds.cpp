/*
 * Checks the leading bytes of a DDS file and turns them into a table of levels with byte offsets,
 * without touching the pixel data itself. readDdsHeader picks the format from the DX10 header or,
 * lacking one, from the old pixel-format fields, and either way ends up with a DXGI number. That
 * number goes through renderFormatFromDXGI, whose 0 stands for refusal, and the resulting block
 * size then drives the size of every level. The image is filled only after the header checks pass,
 * and is emptied again if the levels run past the end of the data.
 */
#include "renderer/formats/dds.h"

#include <algorithm>
#include <cstring>

namespace RO64 {

namespace {

constexpr uint32_t kHeaderBytes = 128;
constexpr uint32_t kDx10HeaderBytes = 20;

constexpr uint32_t kFlagDepth = 0x800000;
constexpr uint32_t kPixelAlphaPixels = 0x1;
constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kPixelRGB = 0x40;
constexpr uint32_t kPixelLuminance = 0x20000;
constexpr uint32_t kCaps2Cubemap = 0x200;
constexpr uint32_t kCaps2Volume = 0x200000;
constexpr uint32_t kDimensionTexture2D = 3;
constexpr uint32_t kMiscTextureCube = 0x4;

// Assembles the value byte by byte, so it reads little-endian fields at any alignment on any host.
// The caller must have checked that four bytes are there.
uint32_t read32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Packs the letters in the order read32 sees them in the file, so the result compares directly
// with a header field and can serve as a case label. The array of five is four letters and the
// terminator, which is left out.
constexpr uint32_t fourCC(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

// The DXGI value of a file without a DX10 header; 0 when unknown.
uint32_t legacyDxgiFormat(const uint8_t* pixelFormat) {
    uint32_t flags = read32(pixelFormat + 4);
    uint32_t code = read32(pixelFormat + 8);
    uint32_t bits = read32(pixelFormat + 12);
    uint32_t red = read32(pixelFormat + 16), green = read32(pixelFormat + 20);
    uint32_t blue = read32(pixelFormat + 24), alpha = read32(pixelFormat + 28);
    // A four-character code decides alone: the masks and bit count are not looked at, and an
    // unlisted code is refused rather than tried as a mask format.
    if (flags & kPixelFourCC) {
        switch (code) {
        case fourCC("DXT1"):
            return 71;
        // DXT2 and DXT4 differ from DXT3 and DXT5 only in holding premultiplied alpha, a
        // distinction that is lost here.
        case fourCC("DXT2"):
        case fourCC("DXT3"):
            return 74;
        case fourCC("DXT4"):
        case fourCC("DXT5"):
            return 77;
        case fourCC("ATI1"):
        case fourCC("BC4U"):
            return 80;
        case fourCC("BC4S"):
            return 81;
        case fourCC("ATI2"):
        case fourCC("BC5U"):
            return 83;
        case fourCC("BC5S"):
            return 84;
        case 36:
            return 11; // A16B16G16R16
        case 113:
            return 10; // A16B16G16R16F
        case 116:
            return 2; // A32B32G32R32F
        case 114:
            return 41; // R32F
        default:
            return 0;
        }
    }
    bool hasAlpha = (flags & kPixelAlphaPixels) != 0;
    // Masks apply to the little-endian pixel word, so a red mask of 0x000000ff means that red is
    // the first byte in the file. All four masks must match exactly; a 32-bit file without the
    // alpha flag falls through to 0.
    if ((flags & kPixelRGB) && bits == 32 && green == 0x0000ff00 && hasAlpha && alpha == 0xff000000) {
        if (red == 0x000000ff && blue == 0x00ff0000) {
            return 28; // R8G8B8A8_UNORM
        }
        if (red == 0x00ff0000 && blue == 0x000000ff) {
            return 87; // B8G8R8A8_UNORM
        }
    }
    if ((flags & kPixelLuminance) && bits == 8 && red == 0xff && !hasAlpha) {
        return 61; // R8_UNORM
    }
    if ((flags & kPixelLuminance) && bits == 16 && red == 0xff && hasAlpha && alpha == 0xff00) {
        return 49; // R8G8_UNORM
    }
    return 0;
}

} // namespace

// Closes the gaps in the DXGI numbering by subtracting a fixed amount per range, so the cast
// depends on the numeric order of rhi::RenderFormat. For example 28 becomes 20, 71 becomes 55 and
// 87 becomes 24, the place between the ranges ending at 23 and starting at 25. A number in no
// range, such as 29, stays 0 and is refused by readDdsHeader. Adding or moving an enum value means
// checking these offsets again.
rhi::RenderFormat renderFormatFromDXGI(uint32_t dxgi) {
    uint32_t value = 0;
    if (dxgi >= 1 && dxgi <= 18) {
        value = dxgi;
    } else if (dxgi == 27 || dxgi == 28) {
        value = dxgi - 8;
    } else if (dxgi >= 30 && dxgi <= 32) {
        value = dxgi - 9;
    } else if (dxgi == 87) {
        value = 24;
    } else if (dxgi >= 33 && dxgi <= 40) {
        value = dxgi - 8;
    } else if (dxgi >= 41 && dxgi <= 43) {
        value = dxgi - 7;
    } else if (dxgi >= 48 && dxgi <= 64) {
        value = dxgi - 11;
    } else if (dxgi >= 70 && dxgi <= 84) {
        value = dxgi - 16;
    } else if (dxgi >= 94 && dxgi <= 99) {
        value = dxgi - 25;
    }
    return rhi::RenderFormat(value);
}

uint32_t DdsImage::alignedMipCount() const {
    uint32_t count = levels.empty() ? 0 : 1;
    for (uint32_t i = 1; i < levels.size(); i++) {
        // The plain shift is tested, not the level's stored size, which is held at 1 or more. With
        // blocks of 4, a 16x16 image gives 8, 4, then 2, which stops the count at 3; a 12x12 image
        // stops at 1 because 6 is not a multiple of 4.
        uint32_t w = width >> i, h = height >> i;
        if (w == 0 || h == 0 || w % blockDimension != 0 || h % blockDimension != 0) {
            break;
        }
        count++;
    }
    return count;
}

bool isDdsFile(const uint8_t* data, size_t size) {
    return size >= 4 && std::memcmp(data, "DDS ", 4) == 0;
}

bool readDdsHeader(const uint8_t* data, size_t size, DdsImage& image, std::string& error) {
    image = {};
    // The order matters: the size test runs before the read at offset 4. The 124 found there is
    // the header's own length, which with the four magic bytes makes the 128 of kHeaderBytes.
    if (!isDdsFile(data, size) || size < kHeaderBytes || read32(data + 4) != 124) {
        error = "not a DDS file or its header is cut short";
        return false;
    }
    uint32_t flags = read32(data + 8);
    uint32_t height = read32(data + 12), width = read32(data + 16), depth = read32(data + 24);
    uint32_t mipCount = read32(data + 28);
    const uint8_t* pixelFormat = data + 76;
    uint32_t caps2 = read32(data + 112);
    if ((caps2 & kCaps2Cubemap) != 0) {
        error = "cube maps are not texture-pack images";
        return false;
    }
    // The depth field counts only when its flag is set, since a plain 2D file may leave any value
    // there.
    if ((caps2 & kCaps2Volume) != 0 || ((flags & kFlagDepth) != 0 && depth > 1)) {
        error = "volume textures are not texture-pack images";
        return false;
    }
    uint64_t headerSize = kHeaderBytes;
    uint32_t dxgi = 0;
    if ((read32(pixelFormat + 4) & kPixelFourCC) && read32(pixelFormat + 8) == fourCC("DX10")) {
        if (size < kHeaderBytes + kDx10HeaderBytes) {
            error = "the DX10 header is cut short";
            return false;
        }
        const uint8_t* dx10 = data + kHeaderBytes;
        dxgi = read32(dx10);
        uint32_t dimension = read32(dx10 + 4), misc = read32(dx10 + 8), arraySize = read32(dx10 + 12);
        if ((misc & kMiscTextureCube) != 0) {
            error = "cube maps are not texture-pack images";
            return false;
        }
        if (arraySize > 1) {
            error = "texture arrays are not texture-pack images";
            return false;
        }
        if (dimension != kDimensionTexture2D) {
            error = "only 2D textures are texture-pack images";
            return false;
        }
        headerSize += kDx10HeaderBytes;
    } else {
        dxgi = legacyDxgiFormat(pixelFormat);
    }
    rhi::RenderFormat format = renderFormatFromDXGI(dxgi);
    if (format == rhi::RenderFormat::UNKNOWN || rhi::RenderFormatIsDepth(format)) {
        error = "unknown or unsupported pixel format";
        return false;
    }
    if (width == 0 || height == 0 || width > kMaxDdsDimension || height > kMaxDdsDimension) {
        error = "width and height must be 1 to 16384";
        return false;
    }
    // Length of the full chain down to 1x1, set by the longer side: 256x64 gives 9. At the largest
    // accepted side it is 15, so the shifts by level below stay under 32.
    uint32_t chain = 1;
    while ((std::max(width, height) >> chain) != 0) {
        chain++;
    }
    // A file that states 0 levels still has its base level, hence the lower bound of 1.
    uint32_t levels = std::clamp<uint32_t>(mipCount, 1, chain);

    image.dxgiFormat = dxgi;
    image.format = format;
    image.width = width;
    image.height = height;
    image.blockDimension = formatBlockDimension(format);
    image.bytesPerBlock = formatBytesPerTexel(format);
    image.headerSize = headerSize;
    uint64_t offset = headerSize;
    for (uint32_t i = 0; i < levels; i++) {
        DdsLevel level;
        level.width = std::max(1u, width >> i);
        level.height = std::max(1u, height >> i);
        // Rounds up to whole blocks, so a 2x2 level of a block format still takes one full block.
        // A 6x6 level with 8-byte blocks of 4 has 2 blocks a row, thus 16 bytes a row, 2 rows and
        // 32 bytes.
        level.rowBytes =
            (level.width + image.blockDimension - 1) / image.blockDimension * image.bytesPerBlock;
        level.rows = (level.height + image.blockDimension - 1) / image.blockDimension;
        level.offset = offset;
        level.size = uint64_t(level.rowBytes) * level.rows;
        offset += level.size;
        image.levels.push_back(level);
    }
    // Offset is now the end of the last level. Bytes beyond it are accepted and ignored.
    if (offset > size) {
        error = "the file is shorter than its " + std::to_string(levels) + " levels (" +
                std::to_string(offset) + " bytes)";
        image = {};
        return false;
    }
    return true;
}

} // namespace RO64
