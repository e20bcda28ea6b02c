#version 450
// Texture memory to RGBA8: one invocation per texel of a load, 8 x 8 per group.
//
// TMEM arrives as a one-dimensional R8_UINT texture of the load's bytes (console byte order); bytes past
// its end read as zero, as the CPU decoder (renderer/textures/texture_decode.cpp) reads them. Odd rows
// hold each 64-bit word with its 32-bit halves swapped. Texels wrap inside the lower 2 KB half when they
// are 32-bit colour or go through a palette, else inside all 4 KB; palettes and the blue/alpha bytes of
// 32-bit colour sit in the upper half. The CPU decoder is the reference: the two agree texel for texel.
#extension GL_EXT_samplerless_texture_functions : require

layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 1) uniform utexture1D gTMEM;
layout(set = 0, binding = 2, rgba8) uniform writeonly image2D gRGBA32;

layout(push_constant) uniform TextureDecodeCB {
    uvec2 resolution;
    uint fmt;
    uint siz;
    uint address; // bytes
    uint stride;  // bytes per row
    uint tlut;
    uint palette;
} gConstants;

const uint kTlutRgba16 = 0x8000u;
const uint kTlutIa16 = 0xC000u;
const vec4 kBlack = vec4(0.0, 0.0, 0.0, 1.0);

uint tmemByte(uint a) {
    a &= 4095u;
    return a < uint(textureSize(gTMEM, 0)) ? texelFetch(gTMEM, int(a), 0).r : 0u;
}

// TMEM address of byte `b` of the image, in the lower half or (for 32-bit colour) the upper one.
uint tmemAddress(uint b, uint y, uint mask, bool upper) {
    uint a = gConstants.address + b;
    if ((y & 1u) != 0u) {
        uint s = gConstants.stride;
        uint r = s != 0u ? (b / s) * s : 0u; // a zero stride repeats row 0 rather than divide by zero
        a = gConstants.address + r + (((b - r) / 4u) ^ 1u) * 4u + (b & 3u);
    }
    return ((a & mask) | (upper ? 2048u : 0u)) & 4095u;
}

vec4 rgba5551(uint v) {
    uvec3 c = uvec3(v >> 11, v >> 6, v >> 1) & 31u;
    return vec4(vec3((c << 3) | (c >> 2)) / 255.0, float(v & 1u));
}

vec4 ia88(uint v) {
    return vec4(vec3(float(v >> 8)), float(v & 255u)) / 255.0;
}

vec4 decode(uint x, uint y) {
    uint fmt = gConstants.fmt;
    uint siz = gConstants.siz;
    bool rgba32 = fmt == 0u && siz == 3u;
    bool yuv = fmt == 1u && siz == 2u;
    bool tlutOn = gConstants.tlut > 0u;
    uint mask = (rgba32 || yuv || tlutOn) ? 2047u : 4095u;
    uint t = y * gConstants.stride + ((x << (rgba32 ? 2u : siz)) >> 1);
    uint b0 = tmemByte(tmemAddress(t, y, mask, false));
    uint b1 = tmemByte(tmemAddress(t + 1u, y, mask, false));
    uint n = (b0 >> ((x & 1u) != 0u ? 0u : 4u)) & 15u;
    if (tlutOn) {
        uint e = siz == 0u ? 2048u + (gConstants.palette << 7) + (n << 3) : 2048u + (b0 << 3);
        uint word = (tmemByte(e) << 8) | tmemByte(e + 1u);
        return gConstants.tlut == kTlutRgba16 ? rgba5551(word) : gConstants.tlut == kTlutIa16 ? ia88(word) : kBlack;
    }
    if (yuv) {
        // (U, Y, V): the chroma pair of two texels in the lower half, the texel's luma in the upper one.
        uint row = y * gConstants.stride;
        uint u = tmemByte(tmemAddress(row + (x & ~1u), y, mask, false));
        uint v = tmemByte(tmemAddress(row + (x | 1u), y, mask, false));
        return vec4(float(u), float(tmemByte(tmemAddress(row + x, y, mask, true))), float(v), 255.0) / 255.0;
    }
    uint b2 = rgba32 ? tmemByte(tmemAddress(t, y, mask, true)) : tmemByte(tmemAddress(t + 2u, y, mask, false));
    uint b3 =
        rgba32 ? tmemByte(tmemAddress(t + 1u, y, mask, true)) : tmemByte(tmemAddress(t + 3u, y, mask, false));
    bool oddX = (x & 1u) != 0u;
    bool colorIndexOrIntensity = fmt == 2u || fmt == 4u;
    if (siz == 3u) {
        if (fmt == 0u) {
            return vec4(b0, b1, b2, b3) / 255.0;
        }
        if (colorIndexOrIntensity || fmt == 3u) {
            return oddX ? vec4(b0, b1, b0, b1) / 255.0 : vec4(b2, b3, b2, b3) / 255.0;
        }
    } else if (siz == 2u) {
        uint v = (b0 << 8) | b1;
        if (fmt == 0u) {
            return rgba5551(v);
        }
        if (fmt == 3u) {
            return ia88(v);
        }
        if (colorIndexOrIntensity) {
            return vec4(b0, b1, b0, b1) / 255.0;
        }
    } else if (siz == 1u) {
        if (fmt == 3u) {
            return vec4(vec3(float((b0 >> 4) * 17u)), float((b0 & 15u) * 17u)) / 255.0;
        }
        if (fmt == 0u || colorIndexOrIntensity) {
            return vec4(float(b0) / 255.0);
        }
    } else if (siz == 0u) {
        if (fmt == 0u || fmt == 4u) {
            return vec4(float((n << 4) | n) / 255.0);
        }
        if (fmt == 3u) {
            uint i = n & 14u;
            return vec4(vec3(float((i << 4) | (i << 1) | (i >> 2)) / 255.0), float(n & 1u));
        }
        if (fmt == 2u) {
            return vec4(min(float((gConstants.palette << 4) | n), 255.0) / 255.0);
        }
    }
    return kBlack; // the combinations the console has no texels for
}

void main() {
    uvec2 texel = gl_GlobalInvocationID.xy;
    if (texel.x >= gConstants.resolution.x || texel.y >= gConstants.resolution.y) {
        return;
    }
    imageStore(gRGBA32, ivec2(texel), decode(texel.x, texel.y));
}
