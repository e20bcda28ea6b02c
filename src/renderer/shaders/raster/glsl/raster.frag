#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Raster pixel shader: the console's pixel pipeline for one draw, driven by its five description words.
//
// Design note.
// - Arithmetic is integer on 8-bit channels wherever the console's is, so that flat colours, fills, copies
//   and point-sampled texels come out exact. Colours from the buffers are floats in [0, 1] and enter as
//   round(x * 255).
// - Combiner: (a - b) * c + d per channel, c read as c / 256 (255 a step below one; the constant one of
//   the a, b and d inputs is 256): result = clamp(((a - b) * c + d * 256 + 128) >> 8, 0, 255). One-cycle mode evaluates cycle 1's inputs;
//   two-cycle mode evaluates cycle 0, then cycle 1 with "combined" = cycle 0's result. Copy mode writes
//   texel 0 of tile 0 unchanged; fill mode writes the fill colour (a 16-bit one by halves, even and odd).
// - Textures: raw TMEM (flag bit 8) is 4 KB of big-endian bytes in gTMEM; otherwise the draw's decoded texture
//   in gTextures is read texel by texel, so the addressing below applies to both. A coordinate is scaled by
//   the tile's shift and moved to the tile's upper-left corner; per axis, clamp (cm bit 1, or an unmasked
//   axis) limits it to the tile's extent, then mirror (cm bit 0) inverts it on odd repeats of the mask and
//   the mask keeps its low bits. Odd TMEM lines have the two 32-bit halves of each 64-bit word swapped.
//   32-bit texels keep red and green in the low 2 KB and blue and alpha at the same offset in the high half.
//   Palettes (CI4, CI8) hold 16-bit entries at 0x800 + 8 * index; the other mode's TLUT type picks RGBA16
//   or IA16. Filtering (other mode bits 12-13 not zero) is the console's three-point filter on the texel
//   grid (texel centres at integer coordinates), at the coordinates of the pixel's upper-left corner: the
//   upper-left triangle interpolates from texel (0,0), the lower-right from texel (1,1). Linear filtering (flag bit 4: the player turned three-point filtering
//   off, or the draw asked for it) blends all four texels instead; point-sampled draws stay point-sampled.
// - Alpha compare: threshold against the blend colour's alpha (written when alpha >= threshold) or against
//   per-pixel noise (dither mode); alpha-from-coverage takes full coverage.
// - Blender: (p * a + m * b) / (a + b). When neither p nor m is the framebuffer colour it is computed here
//   exactly (rounded to nearest; a + b = 0 gives m). When one of them is the framebuffer, the shader writes
//   the other as its colour and a / (a + b) (or b / (a + b)) as the second output, and the pipeline's
//   dual-source blend forms the mix. Memory weighted by the constant zero is not read (black), so a + b = 0
//   never involves memory. Memory coverage reads as full coverage. Force-blend clear writes p.
//   Fog is the blender with the fog colour and shade alpha among its inputs.
// - With MEMORY_READ the shader reads the colour target under the pixel itself (an input attachment read
//   in rasterisation order, or the framebuffer fetch it becomes on OpenGL) and blends over memory as the
//   console does: five-bit weights over a 16-bit image's five-bit memory colour, then dithering of the
//   blended colour. Without it the GPU's blend
//   mixes after this shader has dithered, so a blend over memory can land a five-bit step off.
// - Depth: the primitive-depth source replaces the fragment depth; compare and update are pipeline state.
// - Dithering quantises colour to 5 bits per channel after the blender's shader part, rounding a channel up
//   when its three dropped bits exceed the magic square or Bayer value of the pixel (or noise); mode 3
//   leaves colour at 8 bits.
//   A YUV texel enters as (U, Y, V); with its bi-lerp bit clear (bit 11 for texel 0, 10 for texel 1) the
//   filter converts it to colour by K0-K3 instead of filtering.
// - Filter mode bi-lerp 0 on, bi-lerp 1 off, convert-one off in one-cycle mode: the console's combiner
//   reads texel 0's colour squared (each channel (c * c + 128) >> 8 after the filter), its alpha as it is.
// Not emulated: LOD, detail and sharpen textures (LOD fraction reads 0 in two-cycle mode), the texel-1 quirk of
// the second cycle, partial coverage.
#include "raster_common.glsl"

#ifdef TEXTURE_SLOTS
#define TEXTURE_ARRAY_SIZE 8
#else
#define TEXTURE_ARRAY_SIZE 8192
#endif
layout(set = 1, binding = 0) uniform texture2D gTextures[TEXTURE_ARRAY_SIZE];
layout(set = 2, binding = 0) uniform utexture1D gTMEM[TEXTURE_ARRAY_SIZE];
layout(set = 0, binding = 16) uniform sampler gNearestWrapWrapSampler;

layout(location = 0) in vec2 inTexcoord;
layout(location = 1) in vec4 inSmoothColor;
#ifdef FLAT_COLOR
layout(location = 2) flat in vec4 inFlatColor;
#endif

#ifdef MEMORY_READ
// The colour target as it stands under this pixel (console memory), read in rasterisation order.
layout(input_attachment_index = 0, set = 3, binding = 3) uniform subpassInput gMemory;
layout(location = 0) out vec4 outColor;
#else
layout(location = 0, index = 0) out vec4 outColor;
layout(location = 0, index = 1) out vec4 outBlendFactor;
#endif

ivec4 toInt(vec4 c) { return ivec4(clamp(c, 0.0, 1.0) * 255.0 + 0.5); }

uint bitsAt(uint word, int offset, int count) { return (word >> uint(offset)) & ((1u << uint(count)) - 1u); }

uint noiseAt(ivec2 p) {
    uint h = uint(p.x) * 0x27d4eb2du ^ uint(p.y) * 0x165667b1u ^ FrParams.frameCount * 0x9e3779b9u;
    h ^= h >> 15;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    return h & 0xFFu;
}

// TMEM access ------------------------------------------------------------------------------------------

// A fetch without a sampler: an integer texture may not be used with a sampler that filters or blends
// levels, and the shared nearest sampler blends levels.
uint tmemByte(uint index, int address) {
    return texelFetch(gTMEM[index], address & 0xFFF, 0).r;
}

uint tmemHalf(uint index, int address) {
    return (tmemByte(index, address) << 8) | tmemByte(index, address + 1);
}

ivec4 expand5551(uint v) {
    ivec3 c = ivec3((v >> 11) & 31u, (v >> 6) & 31u, (v >> 1) & 31u);
    c = (c << 3) | (c >> 2);
    return ivec4(c, (v & 1u) != 0u ? 255 : 0);
}

ivec4 expandIA16(uint v) {
    int i = int(v >> 8);
    return ivec4(i, i, i, int(v & 0xFFu));
}

ivec4 paletteEntry(uint index, int entry, uint omH) {
    uint v = tmemHalf(index, 0x800 + entry * 8);
    return bitsAt(omH, 14, 1) != 0u ? expandIA16(v) : expand5551(v);
}

ivec4 tmemTexel(uint index, RDPTile tile, ivec2 st, uint omH) {
    int line = tile.address + st.y * tile.stride;
    int swap = (st.y & 1) * 4;
    bool tlut = bitsAt(omH, 15, 1) != 0u;
    if (tile.siz == 0) {
        uint b = tmemByte(index, (line + (st.x >> 1)) ^ swap);
        int n = int((st.x & 1) == 0 ? b >> 4 : b & 15u);
        if (tile.fmt == 2 && tlut) {
            return paletteEntry(index, tile.palette * 16 + n, omH);
        }
        if (tile.fmt == 3) {
            int i = n >> 1;
            i = (i << 5) | (i << 2) | (i >> 1);
            return ivec4(i, i, i, (n & 1) != 0 ? 255 : 0);
        }
        return ivec4(n * 17);
    }
    if (tile.siz == 1) {
        int b = int(tmemByte(index, (line + st.x) ^ swap));
        if (tile.fmt == 2 && tlut) {
            return paletteEntry(index, b, omH);
        }
        if (tile.fmt == 3) {
            return ivec4(ivec3((b >> 4) * 17), (b & 15) * 17);
        }
        return ivec4(b);
    }
    if (tile.siz == 2 && tile.fmt == 1) {
        // YUV: the chroma pair of two texels in the lower half, each texel's luma in the upper one.
        int row = line & 0x7FF;
        uint u = tmemByte(index, (row + (st.x & ~1)) ^ swap);
        uint v = tmemByte(index, (row + (st.x | 1)) ^ swap);
        uint y = tmemByte(index, (((row + st.x) ^ swap) & 0x7FF) | 0x800);
        return ivec4(int(u), int(y), int(v), 255);
    }
    if (tile.siz == 2) {
        uint v = tmemHalf(index, (line + st.x * 2) ^ swap);
        return tile.fmt == 3 ? expandIA16(v) : expand5551(v);
    }
    int low = ((line & 0x7FF) + st.x * 2) ^ swap;
    uint rg = tmemHalf(index, low);
    uint ba = tmemHalf(index, low + 0x800);
    return ivec4(int(rg >> 8), int(rg & 0xFFu), int(ba >> 8), int(ba & 0xFFu));
}

// Texture sampling -------------------------------------------------------------------------------------

// The console's addressing of one axis of native texel c: clamp, then wrap or mirror inside the mask.
// `edge` is -1 or 1 when the clamp moved c to the first or last texel, `mirrored` whether c landed in a
// mirrored repeat.
int addressAxis(int c, int mask, int cm, float extent, out int edge, out bool mirrored) {
    edge = 0;
    mirrored = false;
    if ((cm & 2) != 0 || mask == 0) {
        int last = max(int(extent), 0);
        edge = c < 0 ? -1 : (c > last ? 1 : 0);
        c = clamp(c, 0, last);
    }
    if (mask != 0) {
        if ((cm & 1) != 0 && (c & mask) != 0) {
            c = ~c;
            mirrored = true;
        }
        c &= mask - 1;
    }
    return c;
}

// Texels of the tile's texture per native texel: 1 for TMEM and decoded textures; more for tile copies
// drawn above scale 1 and for larger replacements.
vec2 textureScale(GPUTile gpuTile, uint flags) {
    if ((flags & FLAG_RAW_TMEM) != 0u) {
        return vec2(1.0);
    }
    return vec2(gpuTile.tcScale.x > 0.0 ? gpuTile.tcScale.x : 1.0, gpuTile.tcScale.y > 0.0 ? gpuTile.tcScale.y : 1.0);
}

// The texel h of the tile's texture (in its own texels). The console's addressing applies to the native
// texel h falls in; the position inside that texel is kept, reversed in a mirrored repeat.
ivec4 fetchTexel(RDPTile tile, GPUTile gpuTile, ivec2 h, vec2 scale, uint flags, uint omH) {
    ivec2 n = ivec2(floor((vec2(h) + 0.5) / scale));
    ivec2 edge;
    bvec2 mirrored;
    ivec2 a = ivec2(addressAxis(n.x, tile.masks, tile.cms, tile.lrs - tile.uls, edge.x, mirrored.x),
                    addressAxis(n.y, tile.maskt, tile.cmt, tile.lrt - tile.ult, edge.y, mirrored.y));
    if ((flags & FLAG_RAW_TMEM) != 0u) {
        return tmemTexel(gpuTile.textureIndex, tile, a, omH);
    }
    // Clamped coordinates stop at the edge texel of the larger texture too.
    vec2 last = max(scale - 1.0, vec2(0.0));
    vec2 inside = vec2(h) - vec2(n) * scale;
    inside = mix(inside, vec2(0.0), lessThan(edge, ivec2(0)));
    inside = mix(inside, last, greaterThan(edge, ivec2(0)));
    inside = mix(inside, max(last - inside, vec2(0.0)), mirrored);
    ivec2 t = ivec2(floor(vec2(a) * scale + inside + 0.5));
    if (gpuTile.textureDimensions.x > 0.0 && gpuTile.textureDimensions.y > 0.0) {
        t = clamp(t, ivec2(0), max(ivec2(gpuTile.textureDimensions.xy) - 1, ivec2(0)));
    }
    return toInt(texelFetch(sampler2D(gTextures[gpuTile.textureIndex], gNearestWrapWrapSampler), t, 0));
}

// A YUV texel (U, Y, V) as the colour the texture filter makes of it when set to convert: the
// coefficients K0 to K3 are 9-bit signed multiples of 1/128 of the chroma's distance from 128.
ivec4 convertYUV(ivec4 yuv, RDPParams params) {
    ivec4 k = (ivec4(params.convertK[0], params.convertK[1], params.convertK[2], params.convertK[3]) << 23) >> 23;
    int u = yuv.r - 128, y = yuv.g, v = yuv.b - 128;
    ivec3 c = ivec3(y) + ivec3(k.x * v, k.y * u + k.z * v, k.w * u) / 128;
    return ivec4(clamp(c, ivec3(0), ivec3(255)), yuv.a);
}

// The texel of the tile at `texcoord` through the texture filter. `convert`: the filter converts a YUV
// texel to colour (other mode's bi-lerp bit of that texel clear) and then takes the texel at the
// coordinate's texel alone.
ivec4 sampleTile(uint tileIndex, vec2 texcoord, uint flags, uint omH, bool convert, RDPParams params) {
    RDPTile tile = RDPTiles[tileIndex];
    GPUTile gpuTile = GPUTiles[tileIndex];
    vec2 scale = textureScale(gpuTile, flags);
    // Filtering runs on the texture's own texels, so a larger texture shows its detail.
    vec2 st = (texcoord * vec2(tile.shifts, tile.shiftt) - vec2(tile.uls, tile.ult)) * scale;
    vec2 base = floor(st);
    ivec2 i = ivec2(base);
    if (convert && tile.fmt == 1 && tile.siz == 2) {
        // The texel is the one under the pixel's corner, which at 1:1 lies exactly on a texel's edge. The
        // console's fixed-point coordinates hit that edge exactly; resolved to 1/1024 texel, interpolation's
        // rounding cannot move the corner into the texel before it.
        ivec2 at = ivec2(floor(round(st * 1024.0) / 1024.0));
        return convertYUV(fetchTexel(tile, gpuTile, at, scale, flags, omH), params);
    }
    if (bitsAt(omH, 12, 2) == 0u) {
        return fetchTexel(tile, gpuTile, i, scale, flags, omH);
    }
    vec2 f = st - base;
    ivec4 t10 = fetchTexel(tile, gpuTile, i + ivec2(1, 0), scale, flags, omH);
    ivec4 t01 = fetchTexel(tile, gpuTile, i + ivec2(0, 1), scale, flags, omH);
    vec4 c;
    if ((flags & FLAG_LINEAR_FILTERING) != 0u) {
        vec4 t00 = vec4(fetchTexel(tile, gpuTile, i, scale, flags, omH));
        vec4 t11 = vec4(fetchTexel(tile, gpuTile, i + ivec2(1, 1), scale, flags, omH));
        c = mix(mix(t00, vec4(t10), f.x), mix(vec4(t01), t11, f.x), f.y);
    } else if (f.x + f.y < 1.0) {
        vec4 t00 = vec4(fetchTexel(tile, gpuTile, i, scale, flags, omH));
        c = t00 + f.x * (vec4(t10) - t00) + f.y * (vec4(t01) - t00);
    } else {
        vec4 t11 = vec4(fetchTexel(tile, gpuTile, i + ivec2(1, 1), scale, flags, omH));
        c = t11 + (1.0 - f.x) * (vec4(t01) - t11) + (1.0 - f.y) * (vec4(t10) - t11);
    }
    return ivec4(floor(c + 0.5));
}

// The fill colour at native column x: a 32-bit image takes the whole word; a 16-bit one the upper half at
// even pixels and the lower half at odd ones.
ivec4 fillColorAt(RDPParams params, int x) {
    uint word = params.fillColor;
    if (params.fillColorSize == 3u) {
        return ivec4(uvec4(word >> 24, (word >> 16) & 0xFFu, (word >> 8) & 0xFFu, word & 0xFFu));
    }
    return expand5551((x & 1) == 0 ? word >> 16 : word & 0xFFFFu);
}

// A colour times itself as the texture filter multiplies: eight bits by eight, the product's upper eight
// bits rounded (255 squared is 254, 240 squared 225).
ivec3 squareColor(ivec3 c) { return (c * c + 128) >> 8; }

// Combiner ---------------------------------------------------------------------------------------------

struct Inputs {
    ivec4 combined;
    ivec4 texel0;
    ivec4 texel1;
    ivec4 prim;
    ivec4 shade;
    ivec4 env;
    ivec3 keyCenter;
    ivec3 keyScale;
    int k4;
    int k5;
    int noise;
    int lodFraction;
    int primLodFraction;
};

ivec3 rgbSource(uint s, Inputs v) {
    switch (s) {
    case 0u: return v.combined.rgb;
    case 1u: return v.texel0.rgb;
    case 2u: return v.texel1.rgb;
    case 3u: return v.prim.rgb;
    case 4u: return v.shade.rgb;
    case 5u: return v.env.rgb;
    default: return ivec3(0);
    }
}

ivec3 rgbA(uint s, Inputs v) {
    return s < 6u ? rgbSource(s, v) : (s == 6u ? ivec3(256) : (s == 7u ? ivec3(v.noise) : ivec3(0)));
}

ivec3 rgbB(uint s, Inputs v) {
    return s < 6u ? rgbSource(s, v) : (s == 6u ? v.keyCenter : (s == 7u ? ivec3(v.k4) : ivec3(0)));
}

ivec3 rgbC(uint s, Inputs v) {
    if (s < 6u) {
        return rgbSource(s, v);
    }
    switch (s) {
    case 6u: return v.keyScale;
    case 7u: return ivec3(v.combined.a);
    case 8u: return ivec3(v.texel0.a);
    case 9u: return ivec3(v.texel1.a);
    case 10u: return ivec3(v.prim.a);
    case 11u: return ivec3(v.shade.a);
    case 12u: return ivec3(v.env.a);
    case 13u: return ivec3(v.lodFraction);
    case 14u: return ivec3(v.primLodFraction);
    case 15u: return ivec3(v.k5);
    default: return ivec3(0);
    }
}

ivec3 rgbD(uint s, Inputs v) { return s < 6u ? rgbSource(s, v) : (s == 6u ? ivec3(256) : ivec3(0)); }

int alphaSource(uint s, Inputs v) {
    switch (s) {
    case 0u: return v.combined.a;
    case 1u: return v.texel0.a;
    case 2u: return v.texel1.a;
    case 3u: return v.prim.a;
    case 4u: return v.shade.a;
    case 5u: return v.env.a;
    case 6u: return 256;
    default: return 0;
    }
}

int alphaC(uint s, Inputs v) {
    return s == 0u ? v.lodFraction : (s == 6u ? v.primLodFraction : alphaSource(s, v));
}

ivec4 combine(ivec4 a, ivec4 b, ivec4 c, ivec4 d) {
    return clamp(((a - b) * c + d * 256 + 128) >> 8, 0, 255);
}

// One cycle of the combiner; `cycle` 0 or 1 picks the selectors.
ivec4 combineCycle(uint ccL, uint ccH, int cycle, Inputs v) {
    uint a = cycle == 0 ? bitsAt(ccL, 20, 4) : bitsAt(ccL, 5, 4);
    uint c = cycle == 0 ? bitsAt(ccL, 15, 5) : bitsAt(ccL, 0, 5);
    uint aa = cycle == 0 ? bitsAt(ccL, 12, 3) : bitsAt(ccH, 21, 3);
    uint ac = cycle == 0 ? bitsAt(ccL, 9, 3) : bitsAt(ccH, 18, 3);
    uint b = cycle == 0 ? bitsAt(ccH, 28, 4) : bitsAt(ccH, 24, 4);
    uint d = cycle == 0 ? bitsAt(ccH, 15, 3) : bitsAt(ccH, 6, 3);
    uint ab = cycle == 0 ? bitsAt(ccH, 12, 3) : bitsAt(ccH, 3, 3);
    uint ad = cycle == 0 ? bitsAt(ccH, 9, 3) : bitsAt(ccH, 0, 3);
    return combine(ivec4(rgbA(a, v), alphaSource(aa, v)), ivec4(rgbB(b, v), alphaSource(ab, v)),
                   ivec4(rgbC(c, v), alphaC(ac, v)), ivec4(rgbD(d, v), alphaSource(ad, v)));
}

// Blender ----------------------------------------------------------------------------------------------

const int MEMORY = -1;

// P and M: 0 the cycle's input colour, 1 memory, 2 blend colour, 3 fog colour.
ivec3 blendColorInput(uint s, ivec3 cycleInput, RDPParams params, out bool memory) {
    memory = s == 1u;
    return s == 0u ? cycleInput : (s == 2u ? toInt(params.blendColor).rgb : (s == 3u ? toInt(params.fogColor).rgb : ivec3(0)));
}

// A: 0 input alpha, 1 fog alpha, 2 shade alpha, 3 zero. B: 0 one minus A, 1 memory coverage (full), 2 one,
// 3 zero.
int blendA(uint s, int inputAlpha, int shadeAlpha, RDPParams params) {
    return s == 0u ? inputAlpha : (s == 1u ? toInt(params.fogColor).a : (s == 2u ? shadeAlpha : 0));
}

int blendB(uint s, int a) { return s == 0u ? 255 - a : (s == 3u ? 0 : 255); }

struct BlendResult {
    ivec3 color;       // the colour the shader writes
    float factor;      // the share of that colour against memory, 1 when memory is not read
    bool passesMemory; // the colour is memory's own, passed through unblended (not dithered again)
};

BlendResult blendCycle(uint omL, int cycle, ivec3 cycleInput, int inputAlpha, int shadeAlpha, RDPParams params,
                       bool forceBlend, ivec3 memory) {
    uint p = bitsAt(omL, cycle == 0 ? 30 : 28, 2);
    uint a = bitsAt(omL, cycle == 0 ? 26 : 24, 2);
    uint m = bitsAt(omL, cycle == 0 ? 22 : 20, 2);
    uint b = bitsAt(omL, cycle == 0 ? 18 : 16, 2);
    bool pMemory;
    bool mMemory;
    ivec3 pc = blendColorInput(p, cycleInput, params, pMemory);
    ivec3 mc = blendColorInput(m, cycleInput, params, mMemory);
    BlendResult r;
    r.passesMemory = false;
    if (!forceBlend) {
#ifdef MEMORY_READ
        r.color = pMemory ? memory : pc;
        r.factor = 1.0;
        r.passesMemory = pMemory;
#else
        r.color = pc;
        r.factor = pMemory ? 0.0 : 1.0;
#endif
        return r;
    }
    // Memory weighted by the constant zero is never read: it counts as black.
    pMemory = pMemory && a != 3u;
    mMemory = mMemory && b != 3u;
    int av = blendA(a, inputAlpha, shadeAlpha, params);
    int bv = blendB(b, av);
    int sum = av + bv;
#ifdef MEMORY_READ
    if (pMemory || mMemory) {
        // Over memory the console weighs with the top five bits of A and B, and B one step more (one
        // minus A then makes 32 with A), and truncates the quotient: opaque white over black is
        // 255 x 31 / 32 = 247. Dithering follows on the blended colour.
        int a5 = av >> 3;
        int b5 = (bv >> 3) + 1;
        // A 16-bit image's memory colour reaches the blender as its five bits, the three below them zero:
        // a transparent texel over it leaves it exactly as it was, not dithered a step up.
        ivec3 mem = params.fillColorSize == 2u ? memory & ivec3(0xF8) : memory;
        ivec3 pv = pMemory ? mem : pc;
        ivec3 mv = mMemory ? mem : mc;
        r.color = min((pv * a5 + mv * b5) / (a5 + b5), ivec3(255));
        r.factor = 1.0;
        return r;
    }
#endif
    if (pMemory && mMemory) {
        r.color = ivec3(0);
        r.factor = 0.0;
    } else if (mMemory) {
        r.color = pc;
        r.factor = sum > 0 ? float(av) / float(sum) : 0.0;
    } else if (pMemory) {
        r.color = mc;
        r.factor = sum > 0 ? float(bv) / float(sum) : 1.0;
    } else {
        r.color = sum > 0 ? (pc * av + mc * bv + sum / 2) / sum : mc;
        r.factor = 1.0;
    }
    return r;
}

#ifdef MEMORY_READ
// Whether blender cycle `cycle` reads memory: as P or M with a weight other than the constant zero, or as P
// alone when it does not blend. Memory is read only when a cycle the draw runs does.
bool cycleReadsMemory(uint omL, int cycle, bool blends) {
    uint p = bitsAt(omL, cycle == 0 ? 30 : 28, 2);
    uint a = bitsAt(omL, cycle == 0 ? 26 : 24, 2);
    uint m = bitsAt(omL, cycle == 0 ? 22 : 20, 2);
    uint b = bitsAt(omL, cycle == 0 ? 18 : 16, 2);
    return blends ? (p == 1u && a != 3u) || (m == 1u && b != 3u) : p == 1u;
}

bool blenderReadsMemory(uint omL, uint cycleType) {
    bool forceBlend = bitsAt(omL, 14, 1) != 0u;
    return cycleReadsMemory(omL, 0, forceBlend || cycleType == 1u) ||
           (cycleType == 1u && cycleReadsMemory(omL, 1, forceBlend));
}
#endif

// Dithering --------------------------------------------------------------------------------------------

int ditherValue(uint mode, ivec2 p) {
    ivec2 q = p & 3;
    int magic[16] = int[16](0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0);
    int bayer[16] = int[16](0, 4, 1, 5, 6, 2, 7, 3, 1, 5, 0, 4, 7, 3, 6, 2);
    if (mode == 0u) {
        return magic[q.y * 4 + q.x];
    }
    if (mode == 1u) {
        return bayer[q.y * 4 + q.x];
    }
    return int(noiseAt(p) & 7u);
}

ivec3 dither(ivec3 c, uint omH, ivec2 p) {
    uint mode = bitsAt(omH, 6, 2);
    if (mode == 3u) {
        return c;
    }
    // A channel steps up to the next 5-bit value when its three bits below exceed the pixel's value.
    ivec3 q = min((c >> 3) + ivec3(greaterThan(c & 7, ivec3(ditherValue(mode, p)))), ivec3(31));
    return (q << 3) | (q >> 2);
}

void main() {
    RenderParams rp = getRenderParams();
    RenderIndices indices = instanceRenderIndices[gConstants.renderIndex];
    RDPParams params = instanceRDPParams[indices.instanceIndex];
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    // A rectangle that is not upscaled is drawn as at the console's resolution: every target pixel takes
    // the texture coordinates of the centre of the native pixel it lies in (rectangles are affine, so the
    // coordinates' screen derivatives carry them there exactly), and dithering and noise follow native
    // pixels too.
    uint cycleType = bitsAt(rp.omH, 20, 2);
    vec2 texcoord = inTexcoord;
    vec2 texcoordDx = dFdx(inTexcoord);
    vec2 texcoordDy = dFdy(inTexcoord);
    // The native pixel of a draw with a native grid (fills above scale 1 have one too), and half the size
    // of the pixel the draw samples, in target pixels.
    ivec2 nativePixel = pixel;
    vec2 halfPixel = vec2(0.5);
    if (gConstants.nativePixelWidth > 0.0) {
        vec2 size = vec2(gConstants.nativePixelWidth, gConstants.nativePixelHeight);
        uint packedOrigin = gConstants.nativeGridOrigin;
        vec2 origin = vec2(float(packedOrigin & 0xFFFFu), float(packedOrigin >> 16)) / 256.0;
        vec2 centre = origin + (floor((gl_FragCoord.xy - origin) / size) + 0.5) * size;
        nativePixel = ivec2(floor(centre / size));
        if ((rp.flags & FLAG_UPSCALE) == 0u) {
            vec2 offset = centre - gl_FragCoord.xy;
            texcoord += texcoordDx * offset.x + texcoordDy * offset.y;
            pixel = nativePixel;
            halfPixel = 0.5 * size;
        }
    }

#ifdef FLAT_COLOR
    vec4 flatColor = inFlatColor;
#else
    vec4 flatColor = inSmoothColor;
#endif
    Inputs v;
    // The console steps shade from the pixel's upper-left corner, as it does texture coordinates.
    vec4 smoothColor = inSmoothColor - dFdx(inSmoothColor) * halfPixel.x - dFdy(inSmoothColor) * halfPixel.y;
    v.shade = toInt((rp.flags & FLAG_SMOOTH_SHADING) != 0u ? smoothColor : flatColor);
    v.prim = toInt(params.primColor);
    v.env = toInt(params.envColor);
    v.keyCenter = toInt(vec4(params.keyCenter, 0.0)).rgb;
    v.keyScale = toInt(vec4(params.keyScale, 0.0)).rgb;
    v.k4 = int(params.convertK[4]) & 0xFF;
    v.k5 = int(params.convertK[5]) & 0xFF;
    v.noise = int(noiseAt(pixel));
    v.primLodFraction = toInt(vec4(params.primLOD.x)).r;
    // The LOD unit compares a pixel's texture coordinates with the next one's, which only two-cycle mode
    // computes: in one-cycle mode the fraction reads as full.
    v.lodFraction = cycleType == 0u ? 255 : 0;
    v.combined = ivec4(0);
    v.texel0 = ivec4(0);
    v.texel1 = ivec4(0);
    if (indices.rdpTileCount > 0u) {
        // The console's filter weighs the texels by the coordinates at the pixel's upper-left corner. A
        // rectangle steps them in 1/1024 texels, as the console does: at every scale the same pixel then
        // filters alike, where interpolation would land a hair either side of a texel's edge.
        if (bitsAt(rp.omH, 12, 2) != 0u) {
            texcoord -= texcoordDx * halfPixel.x + texcoordDy * halfPixel.y;
            if ((rp.flags & FLAG_RECTANGLE) != 0u) {
                texcoord = round(texcoord * 1024.0) / 1024.0;
            }
        }
        v.texel0 = sampleTile(indices.rdpTileIndex, texcoord, rp.flags, rp.omH, bitsAt(rp.omH, 11, 1) == 0u, params);
        v.texel1 = indices.rdpTileCount > 1u ? sampleTile(indices.rdpTileIndex + 1u, texcoord, rp.flags, rp.omH,
                                                          bitsAt(rp.omH, 10, 1) == 0u, params)
                                             : v.texel0;
        // One-cycle mode with texel 0 filtered and texel 1 converted (bi-lerp 0 set, bi-lerp 1 and
        // convert-one clear) hands the combiner texel 0's colour multiplied by itself, after the filter;
        // alpha is untouched.
        if (cycleType == 0u && bitsAt(rp.omH, 9, 3) == 4u) {
            v.texel0.rgb = squareColor(v.texel0.rgb);
        }
    }

    ivec4 color;
    if (cycleType == 3u) {
        color = fillColorAt(params, nativePixel.x);
    } else if (cycleType == 2u) {
        color = v.texel0;
    } else if (cycleType == 0u) {
        // One-cycle mode runs the combiner's second cycle.
        color = combineCycle(rp.ccL, rp.ccH, 1, v);
    } else {
        color = combineCycle(rp.ccL, rp.ccH, 0, v);
        v.combined = color;
        color = combineCycle(rp.ccL, rp.ccH, 1, v);
    }

    // Alpha compare and coverage.
    if (bitsAt(rp.omL, 13, 1) != 0u) {
        color.a = 255;
    }
    uint alphaCompare = bitsAt(rp.omL, 0, 2);
    // Copy mode's alpha test keeps out the texels whose alpha is zero, whatever the blend colour holds.
    if (cycleType == 2u && alphaCompare != 0u && color.a == 0) {
        discard;
    }
    if (cycleType < 2u && alphaCompare == 1u && color.a < toInt(params.blendColor).a) {
        discard;
    }
    if (cycleType < 2u && alphaCompare == 3u && color.a < int(noiseAt(pixel + ivec2(17, 5)))) {
        discard;
    }

    vec3 rgb;
    float factor = 1.0;
    if (cycleType >= 2u) {
        rgb = vec3(color.rgb);
    } else {
        bool forceBlend = bitsAt(rp.omL, 14, 1) != 0u;
        ivec3 memory = ivec3(0);
#ifdef MEMORY_READ
        if (blenderReadsMemory(rp.omL, cycleType)) {
            memory = toInt(subpassLoad(gMemory)).rgb;
        }
#endif
        BlendResult r = blendCycle(rp.omL, 0, color.rgb, color.a, v.shade.a, params, forceBlend || cycleType == 1u,
                                   memory);
        if (cycleType == 1u) {
            r = blendCycle(rp.omL, 1, r.color, color.a, v.shade.a, params, forceBlend, memory);
        }
        rgb = vec3(r.passesMemory ? r.color : dither(r.color, rp.omH, pixel));
        factor = r.factor;
    }

    if (bitsAt(rp.omL, 2, 1) != 0u) {
        gl_FragDepth = params.primDepth.x;
    } else {
        gl_FragDepth = gl_FragCoord.z;
    }
#ifndef SPECIALIZED
    // The inspector's "Ubershaders Visible": draws no specialised shader has taken yet show half cyan.
    if ((FrParams.viewUbershaders & 1u) != 0u) {
        rgb = mix(rgb, vec3(0.0, 255.0, 255.0), 0.5);
    }
#endif
    // The debugger's tint (red in the top byte, alpha in the low one) over the call's colour by its alpha.
    uint highlight = indices.highlightColor;
    if (highlight != 0u) {
        vec4 tint = vec4(uvec4(highlight >> 24, (highlight >> 16) & 0xFFu, (highlight >> 8) & 0xFFu, highlight & 0xFFu));
        rgb = mix(rgb, tint.rgb, tint.a / 255.0);
    }
    outColor = vec4(rgb / 255.0, float(color.a) / 255.0);
#ifndef MEMORY_READ
    outBlendFactor = vec4(0.0, 0.0, 0.0, factor);
#endif
}
