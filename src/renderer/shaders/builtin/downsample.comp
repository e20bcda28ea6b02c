#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Shrinks a render target by whole factors: every output texel is the mean of its box of source texels,
// shifted by the target's misalignment and clamped to the source.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform texture2D source;
#ifdef HDR
layout(set = 0, binding = 1, rgba16) writeonly uniform image2D destination;
#else
layout(set = 0, binding = 1, rgba8) writeonly uniform image2D destination;
#endif
layout(push_constant) uniform Box {
    uvec2 resolution;
    uvec2 scale;
    uvec2 misalignment;
} pc;
void main() {
    uvec2 p = gl_GlobalInvocationID.xy;
    uvec2 size = max(pc.resolution / pc.scale, uvec2(1u));
    if (any(greaterThanEqual(p, size))) {
        return;
    }
    vec4 sum = vec4(0.0);
    for (uint j = 0u; j < pc.scale.y; ++j) {
        for (uint i = 0u; i < pc.scale.x; ++i) {
            uvec2 at = min(p * pc.scale + uvec2(i, j) + pc.misalignment, pc.resolution - 1u);
            sum += texelFetch(source, ivec2(at), 0);
        }
    }
    imageStore(destination, ivec2(p), sum / float(pc.scale.x * pc.scale.y));
}
