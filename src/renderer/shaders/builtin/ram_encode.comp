#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Encodes rows of a render target into the console's pixel format, one 32-bit word of the byte stream
// per invocation. Bytes of a word outside the rows keep what the buffer held. With MULTISAMPLED the source
// is a multisampled target that has no resolved copy (a depth target): its sample 0 is encoded.
#include "console_pixels.glsl"
layout(local_size_x = 64) in;
layout(set = 0, binding = 0) buffer Output { uint words[]; } outputData;
#ifdef MULTISAMPLED
layout(set = 1, binding = 0) uniform texture2DMS source;
#else
layout(set = 1, binding = 0) uniform texture2D source;
#endif
layout(push_constant) uniform Params {
    uint unused;
    uint rowStart;
    uint width;
    uint rows;
    uint fmt;
    uint siz;
    uint ditherIndex;
    uint sequence;
    uint hdr;
} pc;

void main() {
    uint rowBytes = (pc.width << pc.siz) >> 1;
    uint first = pc.rowStart * rowBytes;
    uint last = first + pc.rows * rowBytes;
    uint wordIndex = (first >> 2) + gl_GlobalInvocationID.x;
    if (wordIndex * 4u >= last) {
        return;
    }
    uint size = bytesPerPixel(pc.siz);
    uint word = outputData.words[wordIndex];
    for (uint i = 0u; i < 4u; i++) {
        uint offset = wordIndex * 4u + i;
        if (offset < first || offset >= last || pc.siz == 0u) {
            continue;
        }
        uint pixel = offset / size;
        uint row = pixel / pc.width;
        uint column = pixel % pc.width;
        uint value = encodePixel(texelFetch(source, ivec2(column, row), 0), pc.fmt, pc.siz);
        uint shift = (size - 1u - offset % size) * 8u;
        uint byteValue = (value >> shift) & 0xFFu;
        word = (word & ~(0xFFu << (i * 8u))) | (byteValue << (i * 8u));
    }
    outputData.words[wordIndex] = word;
}
