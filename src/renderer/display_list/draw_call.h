// The draw call: one run of triangles or rectangles sharing one snapshot of the signal and display
// processors' state. The state hub keeps one under construction; setters mark the attribute they
// change (`DrawAttribute`), geometry emitters close the call when anything changed and copy the
// changed state into the next one. Everything up to `changedAttributes` is recorded while a display
// list runs; the fields after it are filled at full sync.
//
// `RDPParams` and `RDPTile` are uploaded as GPU structured buffers; their layouts are shared with
// the shaders and pinned below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "renderer/display_list/fixed_point_rect.h"
#include "renderer/display_list/vector_types.h"
#include "renderer/shaders/raster/shader_description.h"

namespace RO64 {

// Bits of the hub's changed-attribute set.
enum DrawAttribute : uint32_t {
    DrawAttributeScissor = 5,
    DrawAttributeCombine = 7,
    DrawAttributeTexture = 8,
    DrawAttributeOtherMode = 9,
    DrawAttributeGeometryMode = 11,
    DrawAttributePrimColor = 12,
    DrawAttributeEnvColor = 13,
    DrawAttributeFogColor = 14,
    DrawAttributeFillColor = 15,
    DrawAttributeBlendColor = 16,
    DrawAttributeLights = 18,
    DrawAttributeFramebufferPair = 21,
    DrawAttributePrimDepth = 22,
    DrawAttributeConvert = 23,
    DrawAttributeKey = 24,
    DrawAttributeObjRenderMode = 25,
    DrawAttributeVertexTest = 26,
    DrawAttributeExtendedFlags = 27,
};
inline constexpr uint32_t kAllDrawAttributes = 0x0FFFFFFF;

// Fields of the other-mode words. High word (24 bits used).
namespace OtherModeH {
inline constexpr uint32_t CycleTypeShift = 20; // 2 bits: 0 one-cycle, 1 two-cycle, 2 copy, 3 fill
inline constexpr uint32_t TextureLodBit = 1u << 16;
inline constexpr uint32_t TlutMask = 0xC000; // TLUT enable (bit 15) and type (bit 14)
inline constexpr uint32_t TlutEnableBit = 1u << 15;
} // namespace OtherModeH
// Low word.
namespace OtherModeL {
inline constexpr uint32_t AlphaCompareShift = 0; // 2 bits
inline constexpr uint32_t DepthSourcePrimBit = 1u << 2;
inline constexpr uint32_t ZCompareBit = 1u << 4;
inline constexpr uint32_t ZUpdateBit = 1u << 5;
inline constexpr uint32_t ZModeShift = 10;   // 2 bits; 3 is decal
inline constexpr uint32_t BlenderShift = 16; // 16 bits of blender inputs
} // namespace OtherModeL
inline constexpr uint32_t kForceBlendBit = 1u << 14; // of the low word

enum CycleMode : uint32_t { CycleOne = 0, CycleTwo = 1, CycleCopy = 2, CycleFill = 3 };

inline constexpr uint32_t otherModeCycleType(uint32_t otherModeHigh) {
    return (otherModeHigh >> OtherModeH::CycleTypeShift) & 3;
}

// One cycle of the colour combiner, decoded from the SETCOMBINE words (w0 without its opcode
// byte). Input codes 1 and 2 are TEXEL0 and TEXEL1 everywhere; for `rgbC` 8 and 9 are their alphas.
struct CombinerCycle {
    uint8_t rgbA, rgbB, rgbC, rgbD;
    uint8_t alphaA, alphaB, alphaC, alphaD;
    bool operator==(const CombinerCycle&) const = default;
};
CombinerCycle decodeCombinerCycle(uint32_t w0, uint32_t w1, int cycle);

// The inputs of the combine equation (A - B) * C + D, whatever field and code selected them.
enum class CombinerColorInput : uint32_t {
    Combined = 0,
    Texel0 = 1,
    Texel1 = 2,
    Primitive = 3,
    Shade = 4,
    Environment = 5,
    Center = 6,
    Scale = 7,
    CombinedAlpha = 8,
    Texel0Alpha = 9,
    Texel1Alpha = 10,
    PrimitiveAlpha = 11,
    ShadeAlpha = 12,
    EnvironmentAlpha = 13,
    LODFraction = 14,
    PrimitiveLODFraction = 15,
    Noise = 16,
    K4 = 17,
    K5 = 18,
    One = 19,
    Zero = 20,
};
enum class CombinerAlphaInput : uint32_t {
    Combined = 0,
    Texel0 = 1,
    Texel1 = 2,
    Primitive = 3,
    Shade = 4,
    Environment = 5,
    LODFraction = 6,
    PrimitiveLODFraction = 7,
    One = 8,
    Zero = 9,
};
// Input `input` (0 A, 1 B, 2 C, 3 D; above 3 gives Zero) of cycle 0 or 1 of the SETCOMBINE words.
CombinerColorInput decodeColorInput(uint32_t w0, uint32_t w1, uint32_t input, uint32_t cycle);
CombinerAlphaInput decodeAlphaInput(uint32_t w0, uint32_t w1, uint32_t input, uint32_t cycle);

// Whether the combiner reads texture `texture` (0 or 1). `otherMode` holds the low word in bits
// 0-31 and the high word in bits 32-63. Without `exactOneCycle`, one-cycle mode looks at the
// cycle-1 inputs for texture 0 and never reports texture 1.
bool combinerUsesTexture(uint32_t combineW0, uint32_t combineW1, uint64_t otherMode, int texture,
                         bool exactOneCycle);

// Per-call colours and constants as the shaders read them.
struct RDPParams {
    Float4 primColor; // channels / 255
    Float2 primLOD;   // LOD fraction / 256, minimum level / 32
    Float2 primDepth; // z / 32767 (15 bits), delta z / 65535
    Float4 envColor;
    Float4 fogColor;
    Float4 blendColor;
    Float3 keyCenter;
    float keyCenterPadding = 0;
    Float3 keyScale;
    float keyScalePadding = 0;
    float convertK[6] = {};
    uint32_t fillColor = 0;     // the fill colour word, as fill-mode draws read it
    uint32_t fillColorSize = 0; // the colour image's pixel size (2: 16-bit halves, 3: one 32-bit colour)
};
static_assert(sizeof(RDPParams) == 144);
static_assert(offsetof(RDPParams, primLOD) == 16 && offsetof(RDPParams, primDepth) == 24);
static_assert(offsetof(RDPParams, envColor) == 32 && offsetof(RDPParams, fogColor) == 48);
static_assert(offsetof(RDPParams, blendColor) == 64 && offsetof(RDPParams, keyCenter) == 80);
static_assert(offsetof(RDPParams, keyScale) == 96 && offsetof(RDPParams, convertK) == 112);
static_assert(offsetof(RDPParams, fillColor) == 136);

// GPU tile of a draw call.
struct RDPTile {
    uint32_t fmt = 0;
    uint32_t siz = 0;
    uint32_t stride = 0;  // tile line x 8, bytes
    uint32_t address = 0; // TMEM address x 8, bytes
    uint32_t palette = 0;
    uint32_t masks = 0; // 1 << mask, or 0 for no mask
    uint32_t maskt = 0;
    float shifts = 0; // scale of the shift: 1 / 2^n for n <= 10, 2^(16 - n) above
    float shiftt = 0;
    float uls = 0, ult = 0, lrs = 0, lrt = 0; // tile corners in texels (the 10.2 values / 4)
    uint32_t cms = 0;                         // clamp/mirror bits; clamp forced on when the mask is 0
    uint32_t cmt = 0;
    uint32_t nativeSampler = 0; // 0 none, else 1 + 3 x mode(S) + mode(T), modes 0 wrap, 1 mirror, 2 clamp
};
static_assert(sizeof(RDPTile) == 64);
static_assert(offsetof(RDPTile, shifts) == 28 && offsetof(RDPTile, uls) == 36 &&
              offsetof(RDPTile, cms) == 52);
static_assert(offsetof(RDPTile, nativeSampler) == 60);

inline constexpr uint16_t kNoRectOrigin = 0x800;

// CPU-side tile of a draw call.
struct DrawCallTile {
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t line = 0; // 64-bit TMEM words
    uint16_t tmem = 0; // 64-bit TMEM words
    uint8_t palette = 0;
    uint8_t cms = 0;
    uint8_t cmt = 0;
    uint8_t masks = 0;
    uint8_t maskt = 0;
    uint8_t shifts = 0;
    uint8_t shiftt = 0;
    uint16_t uls = 0, ult = 0, lrs = 0, lrt = 0;
    uint64_t textureHash = 0;  // or the framebuffer tile-copy id when `fromTileCopy`
    uint16_t sampleWidth = 0;  // texels reachable on S (0xFFFF: unbounded)
    uint16_t sampleHeight = 0; // on T
    uint16_t lineWidth = 0;    // texels per line
    uint32_t tlutMode = 0;     // other-mode high & 0xC000
    FixedPointRect sampledArea;
    uint8_t readsFramebuffer = 0;
    uint8_t fromTileCopy = 0;
    uint16_t tileCopyWidth = 0;
    uint16_t tileCopyHeight = 0;
    uint8_t tileCopyReinterpret = 0;
    uint8_t tileCopySiz = 0;
    uint8_t tileCopyFmt = 0;
    uint8_t rawTMEM = 0; // can reach past TMEM: no fast sampling path
    uint8_t valid = 0;   // the RDP tile had a non-zero line
    uint8_t tileNumber = 0;
    float minLod = std::numeric_limits<float>::infinity();
};

// Ray-tracing material of a call: 27 words whose meaning, defaults and presets full sync applies.
struct DrawCallMaterial {
    uint32_t words[27] = {};
    bool operator==(const DrawCallMaterial&) const = default;
};
static_assert(sizeof(DrawCallMaterial) == 108);

enum class VertexTestMode : uint8_t { None = 0, Begin = 1, End = 2 };

struct DrawCall {
    uint32_t callIndex = 0;
    uint16_t minTransformIndex = 0xFFFF;
    uint16_t maxTransformIndex = 0;
    uint32_t triangleCount = 0; // a rectangle counts 2
    // What a draw's signature reads (interpolation/draw_signatures.h) lies in the record's first 32 bytes,
    // one cache line or two: with the modes spread over its first four lines, signing a frame's 30k draws
    // missed the first-level cache more than twice as often (cachegrind), and the matching of 10k world
    // matrices took 1.8 to 2.2 times the benchmark's bare loop instead of 1.7 to 1.8.
    uint32_t colorCombiner[2] = {}; // SETCOMBINE w0 (ccL), w1 (ccH)
    uint32_t otherMode[2] = {};     // low (omL), high (omH)
    uint32_t geometryMode = 0;
    float minLod = std::numeric_limits<float>::infinity();
    FixedPointRect rect;  // rectangle draws, quarter pixels
    int16_t rectDsdx = 0; // s5.10
    int16_t rectDtdy = 0;
    // One texel per pixel on both axes, flipped or not: a rectangle that scaling would not change.
    bool isDefaultScale() const {
        auto unit = [](int16_t d) { return d == 1024 || d == -1024; };
        return unit(rectDsdx) && unit(rectDtdy);
    }
    uint16_t rectLeftOrigin = kNoRectOrigin;
    uint16_t rectRightOrigin = kNoRectOrigin;
    FixedPointRect scissorRect;
    uint16_t scissorLeftOrigin = kNoRectOrigin;
    uint16_t scissorRightOrigin = kNoRectOrigin;
    RDPParams rdpParams;
    uint32_t fillColor = 0;
    uint32_t tileIndex = 0;
    uint32_t tileCount = 0;
    uint32_t loadIndex = 0;
    uint32_t loadCount = 0;
    uint8_t extendedRectMode = 0;
    uint8_t scissorMode = 0;
    uint8_t textureOn = 0;
    uint8_t textureTile = 0;
    uint8_t textureLevels = 0;
    uint8_t noN = 0;
    uint32_t objRenderMode = 0;
    uint32_t cullBothMask = 0;
    uint32_t shadingSmoothMask = 0;
    VertexTestMode vertexTestMode = VertexTestMode::None;
    uint32_t vertexTestVertex = 0;
    uint32_t extendedFlags = 0;
    DrawCallMaterial material;
    uint32_t changedAttributes = 0;
    // Filled at full sync.
    ShaderDescription shaderDescription;
    uint32_t rectFaceIndexStart = 0;
    uint32_t triangleFaceIndexStart = 0;
    uint32_t highlightColor = 0;
    bool interpolationEnabled = true;

    uint64_t otherMode64() const { return uint64_t(otherMode[0]) | (uint64_t(otherMode[1]) << 32); }
};

} // namespace RO64
