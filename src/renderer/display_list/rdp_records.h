// Records of the display processor shared by the interpreter, the state hub and load replay:
// image and tile descriptors, the alignment record of rectangles and scissors, and one recorded
// texture-memory load. Plain data; coordinates are 10.2 fixed point unless said otherwise. The tile
// descriptor is the one the texture cache keeps with its loads (a block load keeps its dxt in `lrt`).
#pragma once

#include <cstdint>

#include "renderer/display_list/tile_descriptor.h"

namespace RO64 {

// Pixel sizes of images and tiles.
enum : uint8_t { G_IM_SIZ_4b = 0, G_IM_SIZ_8b = 1, G_IM_SIZ_16b = 2, G_IM_SIZ_32b = 3 };
// Texel formats.
enum : uint8_t { G_IM_FMT_RGBA = 0, G_IM_FMT_YUV = 1, G_IM_FMT_CI = 2, G_IM_FMT_IA = 3, G_IM_FMT_I = 4 };

struct ImageDescriptor {
    uint32_t address = 0; // console byte address
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t width = 0; // pixels per row

    bool operator==(const ImageDescriptor&) const = default;
};

// Moves rectangles and scissors relative to the edges of the colour image. An origin below 0x800
// shifts x by (image width x origin) >> 8 quarter pixels (0 left edge, 0x200 centre, 0x400 right
// edge); 0x800 and above means no origin.
struct RectAlignment {
    static constexpr uint16_t kNoOrigin = 0x800;

    uint16_t leftOrigin = kNoOrigin;
    uint16_t rightOrigin = kNoOrigin;
    int32_t leftOffset = 0;
    int32_t topOffset = 0;
    int32_t rightOffset = 0;
    int32_t bottomOffset = 0;
    int32_t minX = INT32_MIN;
    int32_t minY = INT32_MIN;
    int32_t maxX = INT32_MAX;
    int32_t maxY = INT32_MAX;

    bool operator==(const RectAlignment&) const = default;
};

enum class LoadType : uint32_t { Tile = 0, Block = 1, TLUT = 2 };

// One LOADTILE, LOADBLOCK or LOADTLUT as the command gave it; replayed into TMEM at full sync.
// Its index in the workload's load list starts every message about it.
struct LoadOperation {
    LoadType type = LoadType::Tile;
    TileDescriptor tile;          // after the command stored its coordinates
    ImageDescriptor textureImage; // at the time of the command
    uint8_t tileDescriptorIndex = 0;
    uint16_t uls = 0;
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0; // dxt for a block
};

} // namespace RO64
