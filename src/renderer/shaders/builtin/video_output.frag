#version 450
// Shows the frame texture over the viewport: the visible part of the texture fills it, then the VI gamma.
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
    vec2 coord = uv * pc.visibleSize / pc.textureSize;
    vec3 color = texture(sampler2D(frame, frameSampler), coord).rgb;
    if (pc.gamma != 1.0) {
        color = pow(color, vec3(pc.gamma));
    }
    outColor = vec4(color, 1.0);
}
