#version 450
// Reads one level of a texture as the sampler decodes it (block-compressed formats included) into an
// RGBA8 image, texel for texel. Uses the decode program's bindings and its first three push constants.
#extension GL_EXT_samplerless_texture_functions : require

layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 1) uniform texture2D source;
layout(set = 0, binding = 2, rgba8) uniform writeonly image2D sampled;

layout(push_constant) uniform Constants {
    uint width;
    uint height;
    uint level;
} pc;

void main() {
    uvec2 texel = gl_GlobalInvocationID.xy;
    if (texel.x >= pc.width || texel.y >= pc.height) {
        return;
    }
    imageStore(sampled, ivec2(texel), texelFetch(source, ivec2(texel), int(pc.level)));
}
