#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Resolves a multisampled colour target by averaging exactly SAMPLES samples per texel.
layout(set = 0, binding = 0) uniform texture2DMS source;
layout(push_constant) uniform Region {
    vec2 uvScroll;
    vec2 uvScale;
} pc;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 outColor;
void main() {
    ivec2 texel = ivec2(uvec2(uv * pc.uvScale + pc.uvScroll));
    vec4 sum = vec4(0.0);
    for (int i = 0; i < SAMPLES; ++i) {
        sum += texelFetch(source, texel, i);
    }
    outColor = sum * (1.0 / float(SAMPLES));
}
