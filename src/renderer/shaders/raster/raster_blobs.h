// The compiled raster shaders carried in the program: the uber shaders and the specialisation bases.
#pragma once

#include <cstddef>
#include <cstdint>

namespace RO64 {

struct ShaderBlob {
    const uint32_t* words = nullptr;
    size_t byteSize = 0;
};

enum class RasterBlob {
    UberVertex,
    UberPixel,
    UberPixelTextureSlots,
    BaseVertexSmooth, // smooth shading only: no flat-colour interpolant
    BaseVertexFlat,
    BasePixelSmooth,
    BasePixelFlat,
    BasePixelSmoothTextureSlots,
    BasePixelFlatTextureSlots,
    // The pixel shaders above that read the colour target themselves (`memoryReadVariant`).
    UberPixelMemory,
    UberPixelTextureSlotsMemory,
    BasePixelSmoothMemory,
    BasePixelFlatMemory,
    BasePixelSmoothTextureSlotsMemory,
    BasePixelFlatTextureSlotsMemory,
    Count
};

ShaderBlob rasterBlob(RasterBlob blob);

// The pixel shader `blob` that blends over memory itself, reading the colour target under the pixel;
// `blob` unchanged for the vertex shaders.
RasterBlob memoryReadVariant(RasterBlob blob);

// Specialisation constant ids of the description's words in every base.
namespace RasterSpecId {
inline constexpr uint32_t OtherModeL = 0;
inline constexpr uint32_t OtherModeH = 1;
inline constexpr uint32_t ColorCombinerL = 2;
inline constexpr uint32_t ColorCombinerH = 3;
inline constexpr uint32_t Flags = 4;
} // namespace RasterSpecId

} // namespace RO64
