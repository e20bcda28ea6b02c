// The key of one raster shader: the RDP state that decides what the pixel pipeline computes for a draw,
// reduced to five 32-bit words. The same five words are `RenderParams` in every raster shader, read from a
// buffer by the uber shaders and baked in as specialisation constants by the specialised ones.
#pragma once

#include <cstdint>
#include <string>

namespace RO64 {

// Bits of `ShaderDescription::flags`, computed per draw by the state hub.
namespace RenderFlag {
inline constexpr uint32_t RectangleProjection = 1u << 0;
inline constexpr uint32_t NoNearClip = 1u << 1;
inline constexpr uint32_t Culling = 1u << 2;
inline constexpr uint32_t SmoothShading = 1u << 3;
inline constexpr uint32_t LinearFiltering = 1u << 4;
inline constexpr uint32_t BlenderEmulationShift = 5; // two bits
inline constexpr uint32_t DynamicTiles = 1u << 7;
inline constexpr uint32_t RawTMEM = 1u << 8;
inline constexpr uint32_t Tile0CmsShift = 9; // two bits each: cms, cmt of tile 0, then of tile 1
inline constexpr uint32_t Tile0CmtShift = 11;
inline constexpr uint32_t Tile1CmsShift = 13;
inline constexpr uint32_t Tile1CmtShift = 15;
inline constexpr uint32_t UsesTexture0 = 1u << 17;
inline constexpr uint32_t UsesTexture1 = 1u << 18;
inline constexpr uint32_t Tile0NativeSamplerShift = 19; // four bits each
inline constexpr uint32_t Tile1NativeSamplerShift = 23;
inline constexpr uint32_t Upscale = 1u << 27;
inline constexpr uint32_t ScaleLOD = 1u << 28;
inline constexpr uint32_t HDR = 1u << 29;
inline constexpr uint32_t SampleCountShift = 30; // log2 of the multisample count
} // namespace RenderFlag

struct ShaderDescription {
    uint32_t ccL = 0;
    uint32_t ccH = 0;
    uint32_t omL = 0;
    uint32_t omH = 0;
    uint32_t flags = 0;

    // XXH3-64, seed 0, of the 20 bytes in memory order. Descriptions with equal hashes share one shader.
    uint64_t hash() const;
    // "RenderParams rp;rp.omL = ...U;...rp.flags = ...;": the body of a generated getRenderParams().
    std::string writeRenderParams() const;

    bool operator==(const ShaderDescription&) const = default;
};

static_assert(sizeof(ShaderDescription) == 20, "the description is hashed as its five raw words");

// Cycle type from `omH` bits 20-21.
enum class CycleType : uint32_t { OneCycle = 0, TwoCycle = 1, Copy = 2, Fill = 3 };
inline CycleType cycleType(const ShaderDescription& d) {
    return CycleType((d.omH >> 20) & 3);
}

} // namespace RO64
