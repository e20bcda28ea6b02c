// Shared declarations of every raster shader: the five-word description, the draw's resources and the
// stage interface. The structures are laid out exactly as the framebuffer renderer writes them.

struct RenderParams {
    uint ccL;
    uint ccH;
    uint omL;
    uint omH;
    uint flags;
};

struct RDPParams {
    vec4 primColor;
    vec2 primLOD;
    vec2 primDepth;
    vec4 envColor;
    vec4 fogColor;
    vec4 blendColor;
    vec3 keyCenter;
    float keyCenterPadding;
    vec3 keyScale;
    float keyScalePadding;
    float convertK[6];
    uint fillColor;     // the fill colour word
    uint fillColorSize; // pixel size of the colour image: 2 (16-bit) or 3 (32-bit)
};

struct RDPTile {
    int fmt;
    int siz;
    int stride;  // bytes per TMEM line
    int address; // byte address in TMEM
    int palette;
    int masks; // 1 << mask, 0 when unmasked
    int maskt;
    float shifts; // coordinate scale of the tile shift
    float shiftt;
    float uls; // upper-left and lower-right corners, in texels
    float ult;
    float lrs;
    float lrt;
    int cms; // bit 0 mirror, bit 1 clamp
    int cmt;
    uint nativeSampler;
};

struct GPUTile {
    vec2 ulScale;
    vec2 tcScale;
    uvec2 texelShift;
    uvec2 texelMask;
    vec3 textureDimensions;
    uint textureIndex;
    uint flags;
    uint padding0;
    uint padding1;
    uint padding2;
};

struct RenderIndices {
    uint instanceIndex;
    uint faceIndicesStart;
    uint rdpTileIndex;
    uint rdpTileCount;
    uint highlightColor;
};

layout(push_constant) uniform RasterParams {
    uint renderIndex;
    // A rectangle drawn as at the console's resolution: its native pixel grid in target pixels, the
    // origin modulo one native pixel (x in the low half, y in the high one, 8.8 fixed point) and the
    // size of one native pixel. A zero width: no grid, the draw samples at every target pixel.
    uint nativeGridOrigin;
    float nativePixelWidth;
    float nativePixelHeight;
    vec2 screenScale;
    vec2 screenOffset;
} gConstants;

layout(set = 0, binding = 1) uniform FrameParams {
    uint frameCount;
    uint viewUbershaders;
    float ditherNoiseStrength;
} FrParams;

layout(std430, set = 0, binding = 2) readonly buffer RDPParamsBuffer { RDPParams instanceRDPParams[]; };
layout(std430, set = 0, binding = 3) readonly buffer RDPTilesBuffer { RDPTile RDPTiles[]; };
layout(std430, set = 0, binding = 4) readonly buffer GPUTilesBuffer { GPUTile GPUTiles[]; };
layout(std430, set = 0, binding = 5) readonly buffer RenderIndicesBuffer { RenderIndices instanceRenderIndices[]; };
layout(std430, set = 0, binding = 6) readonly buffer RenderParamsBuffer { RenderParams DynamicRenderParams[]; };

// The five words as specialisation constants; the specialised bases read these, the uber shaders the buffer.
layout(constant_id = 0) const uint rpOtherModeL = 0u;
layout(constant_id = 1) const uint rpOtherModeH = 0u;
layout(constant_id = 2) const uint rpColorCombinerL = 0u;
layout(constant_id = 3) const uint rpColorCombinerH = 0u;
layout(constant_id = 4) const uint rpFlagsValue = 0u;

RenderParams getRenderParams() {
    RenderParams rp;
#ifdef SPECIALIZED
    // Copied through locals so that the front end keeps them as plain uses of the constants.
    rp.ccL = rpColorCombinerL;
    rp.ccH = rpColorCombinerH;
    rp.omL = rpOtherModeL;
    rp.omH = rpOtherModeH;
    rp.flags = rpFlagsValue;
#else
    rp = DynamicRenderParams[instanceRenderIndices[gConstants.renderIndex].instanceIndex];
#endif
    return rp;
}

const uint FLAG_RECTANGLE = 1u << 0;
const uint FLAG_SMOOTH_SHADING = 1u << 3;
const uint FLAG_LINEAR_FILTERING = 1u << 4;
const uint FLAG_RAW_TMEM = 1u << 8;
const uint FLAG_UPSCALE = 1u << 27;
