#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Reads a sampled texture, writes the inverted colour to a storage image (layout transitions between).
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0, rgba8) uniform writeonly image2D dst;
layout(set = 0, binding = 1) uniform texture2D src;
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    vec4 c = texelFetch(src, p, 0);
    imageStore(dst, p, vec4(1.0 - c.rgb, c.a));
}
