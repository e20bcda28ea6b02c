#version 450
// The menus' pixel shader: the texture sample times the vertex colour. Meshes without a texture share the
// draws of textured ones: their texture coordinates are marked (x below -1.5) and sample white. Textures
// whose colour is multiplied by alpha (bit 16 of the vertex's texture word) are divided back after
// filtering, so their edges keep their colour.
layout(set = 0, binding = 1) uniform sampler gSampler;
layout(set = 1, binding = 2) uniform texture2D gTexture;
layout(location = 0) in vec4 inColor;
layout(location = 1) in vec2 inTexCoord;
layout(location = 2) flat in uint inTexture;
layout(location = 0) out vec4 outColor;
void main() {
    vec4 texel = texture(sampler2D(gTexture, gSampler), inTexCoord);
    if ((inTexture & 0x10000u) != 0u && texel.a > 0.0) {
        texel.rgb /= texel.a;
    }
    if (inTexCoord.x < -1.5) {
        texel = vec4(1.0);
    }
    outColor = texel * inColor;
}
