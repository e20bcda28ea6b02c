#version 450
// The layer's texel as it is: its colour is already multiplied by its alpha.
layout(set = 0, binding = 1) uniform sampler gSampler;
layout(set = 0, binding = 2) uniform texture2D gLayer;
layout(location = 0) in vec2 inTexCoord;
layout(location = 0) out vec4 outColor;
void main() {
    outColor = texture(sampler2D(gLayer, gSampler), inTexCoord);
}
