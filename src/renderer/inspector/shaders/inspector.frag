#version 450
// The inspector's pixel shader: the texture (the font atlas, or an image a window shows) times the
// vertex colour.
layout(set = 0, binding = 0) uniform sampler gSampler;
layout(set = 1, binding = 1) uniform texture2D gTexture;
layout(location = 0) in vec4 inColor;
layout(location = 1) in vec2 inTexCoord;
layout(location = 0) out vec4 outColor;
void main() {
    outColor = inColor * texture(sampler2D(gTexture, gSampler), inTexCoord);
}
