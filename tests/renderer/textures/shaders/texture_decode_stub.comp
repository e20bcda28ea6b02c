#version 450
// A small decode program with the cache's bindings, push constants and groups: 16-bit RGBA and 8-bit
// intensity texels, even and odd rows. Other formats come out black.
#extension GL_EXT_samplerless_texture_functions : require

layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 1) uniform utexture1D tmem;
layout(set = 0, binding = 2, rgba8) uniform writeonly image2D decoded;

layout(push_constant) uniform Constants {
    uint width;
    uint height;
    uint fmt;
    uint siz;
    uint tmemAddress;
    uint lineStride;
    uint tlut;
    uint palette;
} pc;

uint tmemByte(uint address) {
    return texelFetch(tmem, int(address & 4095u), 0).r;
}

void main() {
    uvec2 texel = gl_GlobalInvocationID.xy;
    if (texel.x >= pc.width || texel.y >= pc.height) {
        return;
    }
    uint swap = (texel.y & 1u) != 0u ? 4u : 0u;
    uint rowBase = pc.tmemAddress + texel.y * pc.lineStride;
    vec4 color = vec4(0.0, 0.0, 0.0, 1.0);
    if (pc.fmt == 0u && pc.siz == 2u) {
        uint address = (rowBase + texel.x * 2u) ^ swap;
        uint value = tmemByte(address) << 8 | tmemByte(address + 1u);
        uvec3 rgb = uvec3(value >> 11, value >> 6, value >> 1) & 31u;
        color = vec4(vec3((rgb << 3) | (rgb >> 2)) / 255.0, float(value & 1u));
    } else if (pc.fmt == 4u && pc.siz == 1u) {
        float i = float(tmemByte((rowBase + texel.x) ^ swap)) / 255.0;
        color = vec4(i, i, i, i);
    }
    imageStore(decoded, ivec2(texel), color);
}
