#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Reads the colour attachment under the pixel and writes half of it back, plus a texture's texel.
layout(input_attachment_index = 0, set = 3, binding = 3) uniform subpassInput memory;
layout(set = 1, binding = 0) uniform texture2D image;
layout(location = 0) out vec4 outColor;

void main() {
    outColor = subpassLoad(memory) * 0.5 + texelFetch(image, ivec2(gl_FragCoord.xy), 0);
}
