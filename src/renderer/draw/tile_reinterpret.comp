#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Reads a tile copy as the bytes the framebuffer holds in console memory and decodes them again as the
// texel format a draw expects: a 16-bit framebuffer read as 8-bit texels gives two texels per pixel (high
// byte first), an 8-bit one read as 16-bit texels gives one texel per two pixels. Colour-indexed texels go
// through the palette (a texture-memory image: 16-bit RGBA entries at 0x800 + 8 * index) when one is bound
// (palette index + 1 not 0); without one they read as intensity. The output holds decoded colours, so the
// raster shaders sample it like any decoded texture.
#include "console_pixels.glsl"
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform texture2D source;
#ifdef HDR_OUTPUT
layout(set = 0, binding = 1, rgba16) uniform writeonly image2D destination;
#else
layout(set = 0, binding = 1, rgba8) uniform writeonly image2D destination;
#endif
layout(set = 0, binding = 2) uniform utexture1D palette;
layout(push_constant) uniform Params {
    uint width;
    uint height;
    float pixelScale;
    uint sourceSiz;
    uint sourceFmt;
    uint destinationSiz;
    uint destinationFmt;
    uint palettePlusOne;
    uint ditherIndex;
    uint seed;
    uint offsetLeft;
    uint offsetTop;
    uint hdr;
} pc;

const uint FMT_CI = 2u;

uint bitsOf(uint siz) { return 4u << siz; }
uint maskOf(uint bits) { return bits >= 32u ? 0xFFFFFFFFu : (1u << bits) - 1u; }

uint sourceValue(int x, int y) {
    ivec2 size = textureSize(source, 0);
    ivec2 p = clamp(ivec2(x, y), ivec2(0), size - 1);
    return encodePixel(texelFetch(source, p, 0), pc.sourceFmt, pc.sourceSiz) & maskOf(bitsOf(pc.sourceSiz));
}

// The destination texel's bits: texel x starts at bit x * destination bits of the row's bit stream, most
// significant bits first.
uint gatherTexel(uint x, uint y) {
    uint sourceBits = bitsOf(pc.sourceSiz);
    uint destinationBits = bitsOf(pc.destinationSiz);
    uint first = x * destinationBits;
    int pixel = int(first / sourceBits);
    if (destinationBits <= sourceBits) {
        uint shift = sourceBits - destinationBits - (first % sourceBits);
        return (sourceValue(pixel, int(y)) >> shift) & maskOf(destinationBits);
    }
    uint value = 0u;
    for (uint i = 0u; i < destinationBits / sourceBits; i++) {
        value = (value << sourceBits) | sourceValue(pixel + int(i), int(y));
    }
    return value;
}

uvec4 expand5551(uint v) {
    return uvec4(widen5((v >> 11) & 31u), widen5((v >> 6) & 31u), widen5((v >> 1) & 31u), (v & 1u) * 255u);
}

uint paletteByte(uint address) { return texelFetch(palette, int(address & 0xFFFu), 0).r; }

uvec4 decodeTexel(uint v) {
    uint fmt = pc.destinationFmt;
    uint siz = pc.destinationSiz;
    if (fmt == FMT_CI && pc.palettePlusOne != 0u && siz <= 1u) {
        uint entry = siz == 0u ? (pc.palettePlusOne - 1u) * 16u + v : v;
        uint address = 0x800u + entry * 8u;
        return expand5551((paletteByte(address) << 8) | paletteByte(address + 1u));
    }
    if (siz == 3u) {
        return uvec4(v >> 24, (v >> 16) & 0xFFu, (v >> 8) & 0xFFu, v & 0xFFu);
    }
    if (siz == 2u) {
        return fmt == FMT_IA ? uvec4(uvec3(v >> 8), v & 0xFFu) : expand5551(v);
    }
    if (siz == 1u) {
        return fmt == FMT_IA ? uvec4(uvec3((v >> 4) * 17u), (v & 15u) * 17u) : uvec4(v);
    }
    if (fmt == FMT_IA) {
        uint i = v >> 1;
        i = (i << 5) | (i << 2) | (i >> 1);
        return uvec4(uvec3(i), (v & 1u) * 255u);
    }
    return uvec4(v * 17u);
}

void main() {
    uvec2 p = gl_GlobalInvocationID.xy;
    if (p.x >= pc.width || p.y >= pc.height) {
        return;
    }
    imageStore(destination, ivec2(p), vec4(decodeTexel(gatherTexel(p.x, p.y))) / 255.0);
}
