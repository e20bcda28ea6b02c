#version 450
// Shows the frame texture over the viewport: the visible part of the texture fills it (black past the
// texture's edge, from the border sampler), then the VI gamma. Built twice: plain (nearest or linear by the sampler) and, with
// PIXEL_SCALING, the anti-aliased pixel scaling, which samples each texel's middle flat and blends only
// across the one window pixel where two texels meet, so texel edges stay sharp at any scale.
layout(set = 0, binding = 0) uniform texture2D frame;
layout(set = 0, binding = 1) uniform sampler frameSampler;
layout(push_constant) uniform Output {
    vec2 visibleSize;
    vec2 textureSize;
    float gamma;
} pc;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 outColor;
void main() {
#ifdef PIXEL_SCALING
    vec2 q = uv * pc.visibleSize;
    vec2 base = floor(q + 0.5);
    vec2 c = clamp((q - base) / fwidth(q) + base, base - 0.5, base + 0.5) / pc.textureSize;
#else
    vec2 c = uv * pc.visibleSize / pc.textureSize;
#endif
    vec2 m = pc.visibleSize / pc.textureSize;
    vec2 h = 0.5 / pc.textureSize;
    vec3 color = textureLod(sampler2D(frame, frameSampler), clamp(c, h, m - h), 0.0).rgb;
    if (pc.gamma != 1.0) {
        color = pow(color, vec3(pc.gamma));
    }
    color *= max(1.0 - step(m.x, c.x) - step(m.y, c.y), 0.0);
    outColor = vec4(color, 1.0);
}
