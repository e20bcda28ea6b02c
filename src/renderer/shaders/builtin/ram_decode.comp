#version 450
#extension GL_GOOGLE_include_directive : require
// Decodes framebuffer rows uploaded from console memory into a pixel texture and a mask texture. With a
// previous upload to compare with, only pixels whose bytes changed are marked and counted. Built twice:
// for colour images, and with DEPTH_IMAGE for 16-bit depth images decoded into a float texture.
#include "console_pixels.glsl"
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) readonly buffer Current { uint words[]; } current;
layout(set = 0, binding = 1) readonly buffer Previous { uint words[]; } previous;
layout(set = 0, binding = 2) buffer Counter { uint changed; } counter;
#ifdef DEPTH_IMAGE
layout(set = 1, binding = 0, r32f) uniform writeonly image2D pixels;
#else
layout(set = 1, binding = 0, rgba8) uniform writeonly image2D pixels;
#endif
// 32-bit flags: OpenGL ES has no 8-bit integer image format.
layout(set = 1, binding = 1, r32ui) uniform writeonly uimage2D mask;
layout(push_constant) uniform Params {
    uint comparePrevious;
    uint rowStart;
    uint width;
    uint rows;
    uint fmt;
    uint siz;
    uint ditherIndex;
    uint sequence;
    uint hdr;
} pc;

uint streamByte(bool fromPrevious, uint offset) {
    uint word = fromPrevious ? previous.words[offset >> 2] : current.words[offset >> 2];
    return (word >> ((offset & 3u) * 8u)) & 0xFFu;
}

uint pixelValue(bool fromPrevious, uint offset, uint size) {
    uint value = 0u;
    for (uint i = 0u; i < size; i++) {
        value = (value << 8) | streamByte(fromPrevious, offset + i);
    }
    return value;
}

void main() {
    uvec2 p = gl_GlobalInvocationID.xy;
    if (p.x >= pc.width || p.y >= pc.rows) {
        return;
    }
    uint size = bytesPerPixel(pc.siz);
    uint offset = (p.y * pc.width + p.x) * size;
    if (pc.siz < 2u) {
        offset = (p.y * ((pc.width << pc.siz) >> 1)) + ((p.x << pc.siz) >> 1);
    }
    // The buffers hold the framebuffer from its first row; the decoded rows start at `rowStart`.
    offset += pc.rowStart * ((pc.width << pc.siz) >> 1);
    uint value = pixelValue(false, offset, size);
    bool changed = pc.comparePrevious == 0u || value != pixelValue(true, offset, size);
#ifdef DEPTH_IMAGE
    imageStore(pixels, ivec2(p), vec4(depthValue(value), 0.0, 0.0, 0.0));
#else
    imageStore(pixels, ivec2(p), decodePixel(value, pc.fmt, pc.siz));
#endif
    imageStore(mask, ivec2(p), uvec4(changed ? 1u : 0u));
    if (changed && pc.comparePrevious != 0u) {
        atomicAdd(counter.changed, 1u);
    }
}
