#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Writes the console depth word of each depth-target pixel as a 16-bit colour whose bits are the word,
// so that a depth image read as a texture shows the bytes the console keeps for it.
#include "console_pixels.glsl"
layout(set = 0, binding = 0) uniform texture2D source;
layout(location = 0) out vec4 outColor;

void main() {
    uint word = depthWord(texelFetch(source, ivec2(gl_FragCoord.xy), 0).r);
    outColor = vec4(float(widen5((word >> 11) & 31u)), float(widen5((word >> 6) & 31u)),
                    float(widen5((word >> 1) & 31u)), float((word & 1u) * 255u)) / 255.0;
}
