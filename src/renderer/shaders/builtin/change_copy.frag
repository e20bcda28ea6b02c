#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Draws the decoded pixels of a framebuffer change into a render target; pixels the mask marks as
// unchanged are left alone. Built with DEPTH the decoded pixels are depths, written to the depth target.
layout(set = 0, binding = 0) uniform texture2D pixels;
layout(set = 0, binding = 1) uniform utexture2D mask;
layout(push_constant) uniform Size {
    uint width;
    uint height;
} pc;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 outColor;
void main() {
    ivec2 texel = ivec2(floor(uv * vec2(pc.width, pc.height)));
    if (texelFetch(mask, texel, 0).r == 0u) {
        discard;
    }
#ifdef DEPTH
    outColor = vec4(0.0);
    gl_FragDepth = texelFetch(pixels, texel, 0).r;
#else
    outColor = texelFetch(pixels, texel, 0);
#endif
}
