#version 450
#extension GL_EXT_samplerless_texture_functions : require
#extension GL_GOOGLE_include_directive : require
// Converts between a render target's depth and its colour form, texel for texel: the colour form holds
// the console's depth word as an RGBA5551 pixel, which is how a game that points its colour image at its
// depth buffer sees it. Built as DEPTH_TO_COLOR or COLOR_TO_DEPTH; with SAMPLES the source is
// multisampled and the nearest depth of its samples wins.
#include "console_pixels.glsl"

#ifdef SAMPLES
layout(set = 0, binding = 0) uniform texture2DMS source;
#else
layout(set = 0, binding = 0) uniform texture2D source;
#endif
layout(push_constant) uniform Copy {
    uint usesHDR;
} pc;
layout(location = 0) in vec2 uv; // unused: texels come from the fragment's position
layout(location = 0) out vec4 outColor;

#ifdef SAMPLES
vec4 sampleAt(ivec2 texel, int i) { return texelFetch(source, texel, i); }
#else
vec4 sampleAt(ivec2 texel, int i) { return texelFetch(source, texel, 0); }
#endif

// The RGBA5551 word a colour target pixel stands for (coverage lives in alpha).
uint rgba16Of(vec4 c) {
    uvec3 rgb = uvec3(roundEven(clamp(c.rgb * 255.0, 0.0, 255.0))) >> 3;
    float range = pc.usesHDR != 0u ? 65535.0 : 255.0;
    uint alpha = ((uint(int(roundEven(c.a * range))) % 8u) & 4u) != 0u ? 1u : 0u;
    return (rgb.r << 11) | (rgb.g << 6) | (rgb.b << 1) | alpha;
}

void main() {
    ivec2 texel = ivec2(gl_FragCoord.xy);
#ifdef SAMPLES
    const int count = SAMPLES;
#else
    const int count = 1;
#endif
    float depth = 1.0;
    for (int i = 0; i < count; ++i) {
#ifdef DEPTH_TO_COLOR
        depth = min(depth, sampleAt(texel, i).r);
#else
        depth = min(depth, depthValue(rgba16Of(sampleAt(texel, i))));
#endif
    }
#ifdef DEPTH_TO_COLOR
    outColor = decodePixel(depthWord(depth), FMT_RGBA, 2u);
#else
    outColor = vec4(0.0);
    gl_FragDepth = depth;
#endif
}
