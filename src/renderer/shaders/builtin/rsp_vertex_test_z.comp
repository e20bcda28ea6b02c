#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The vertex test of a group of draws: one invocation looks up the depth already drawn under the test
// vertex. When that depth is nearer than or as near as the vertex, every index of the group becomes the
// test vertex, so the group's triangles collapse to nothing; otherwise the group's face indices are
// copied to where its draws read them. With MULTISAMPLED the depth comes from sample 0.
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

layout(std430, set = 0, binding = 1) readonly buffer ScreenPositions { vec4 screenPos[]; };
layout(std430, set = 0, binding = 2) readonly buffer SourceFaces { uint srcFaceIndices[]; };
layout(std430, set = 0, binding = 3) writeonly buffer GroupFaces { uint dstFaceIndices[]; };
#ifdef MULTISAMPLED
layout(set = 1, binding = 2) uniform texture2DMS gBackgroundDepth;
#else
layout(set = 1, binding = 2) uniform texture2D gBackgroundDepth;
#endif

layout(push_constant) uniform RSPVertexTestZCB {
    vec2 resolutionScale;
    uint vertexIndex;
    uint srcIndexStart;
    uint dstIndexStart;
    uint indexCount;
} gConstants;

void main() {
    // Positions are kept multiplied by w: screen pixels and depth after the division.
    const vec4 p = screenPos[gConstants.vertexIndex];
    const vec3 s = p.xyz / (p.w != 0.0 ? p.w : 0.000001);
#ifdef MULTISAMPLED
    const ivec2 size = textureSize(gBackgroundDepth);
#else
    const ivec2 size = textureSize(gBackgroundDepth, 0);
#endif
    const ivec2 texel = clamp(ivec2(s.xy * gConstants.resolutionScale), ivec2(0), size - 1);
    const float background = texelFetch(gBackgroundDepth, texel, 0).r;
    const bool hidden = background <= s.z;
    for (uint k = 0u; k < gConstants.indexCount; ++k) {
        dstFaceIndices[gConstants.dstIndexStart + k] =
            hidden ? gConstants.vertexIndex : srcFaceIndices[gConstants.srcIndexStart + k];
    }
}
