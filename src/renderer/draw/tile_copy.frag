#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Copies a region of a render target into a tile copy: destination pixel (x, y) is source pixel
// (left + x, top + y). The viewport and scissor limit the draw to the region's size.
layout(set = 0, binding = 0) uniform texture2D source;
layout(push_constant) uniform Params {
    vec4 region; // left, top, width, height in target pixels
} pc;
layout(location = 0) out vec4 outColor;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy) + ivec2(pc.region.xy);
    outColor = texelFetch(source, p, 0);
}
