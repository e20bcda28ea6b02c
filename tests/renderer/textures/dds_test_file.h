// DDS files the texture tests write: a DX10 header over the levels' bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "renderer/packs/pack_test_support.h"

namespace RO64::test {

// The header of a two-dimensional DDS file with the DX10 extension: `levels` levels from `width` x
// `height`, halving, in the DXGI format `dxgi`. The levels' bytes follow it.
inline std::string dx10DdsHeader(uint32_t width, uint32_t height, uint32_t levels, uint32_t dxgi) {
    std::vector<uint32_t> header(32 + 5, 0);
    header[0] = 0x20534444; // "DDS "
    header[1] = 124;
    header[2] = 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000;
    header[3] = height;
    header[4] = width;
    header[7] = levels;
    header[19] = 32;
    header[20] = 0x4;
    header[21] = 0x30315844; // "DX10"
    header[27] = 0x1000;
    header[32] = dxgi;
    header[33] = 3; // 2D
    header[35] = 1;
    return std::string(reinterpret_cast<const char*>(header.data()), header.size() * 4);
}

// An uncompressed RGBA8 file of `levels` levels of made-up texels.
inline std::string rgba8Dds(uint32_t width, uint32_t height, uint32_t levels) {
    constexpr uint32_t kR8G8B8A8Unorm = 28;
    std::string bytes = dx10DdsHeader(width, height, levels, kR8G8B8A8Unorm);
    for (uint32_t level = 0; level < levels; level++) {
        bytes +=
            sampleBytes(size_t(std::max(1u, width >> level)) * std::max(1u, height >> level) * 4, level + 1);
    }
    return bytes;
}

} // namespace RO64::test
