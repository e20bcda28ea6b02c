#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Reads the depth texture at set 3 binding 2, the one the framebuffer depth fetch replaces.
layout(set = 3, binding = 2) uniform texture2D depthTexture;
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(texelFetch(depthTexture, ivec2(gl_FragCoord.xy), 0).r, 0.0, 0.0, 1.0); }
