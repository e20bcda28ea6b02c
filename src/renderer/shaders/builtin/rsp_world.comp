#version 450
// The world pass: one thread per vertex. Places each vertex in world space at the frame's weight (its
// position less its delta times 1 - weight, through its world matrix), turns its normal by the
// inverse-transpose of that matrix, and writes how far it moved since the frame shown before (placed
// likewise at that frame's weight, through the previous world matrix).
layout(local_size_x = 64) in;

layout(std430, set = 0, binding = 1) readonly buffer SrcPos { float srcPos[]; };
layout(std430, set = 0, binding = 2) readonly buffer SrcVel { float srcVel[]; };
layout(std430, set = 0, binding = 3) readonly buffer SrcNorm { uint srcNorm[]; }; // signed bytes x, y, z
layout(std430, set = 0, binding = 4) readonly buffer SrcIndices { uint srcIndices[]; }; // 16-bit pairs
layout(std430, set = 0, binding = 5) readonly buffer WorldMats { mat4 worldMats[]; };
layout(std430, set = 0, binding = 6) readonly buffer InvTWorldMats { mat4 invTWorldMats[]; };
layout(std430, set = 0, binding = 7) readonly buffer PrevWorldMats { mat4 prevWorldMats[]; };
layout(std430, set = 0, binding = 8) writeonly buffer DstPos { vec4 dstPos[]; };
layout(std430, set = 0, binding = 9) writeonly buffer DstNorm { vec4 dstNorm[]; };
layout(std430, set = 0, binding = 10) writeonly buffer DstVel { vec4 dstVel[]; };

layout(push_constant) uniform RSPWorldCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
} gParams;

vec3 source(uint v) { return vec3(srcPos[3u * v], srcPos[3u * v + 1u], srcPos[3u * v + 2u]); }
vec3 delta(uint v) { return vec3(srcVel[3u * v], srcVel[3u * v + 1u], srcVel[3u * v + 2u]); }

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= gParams.vertexCount) {
        return;
    }
    uint v = gParams.vertexStart + i;
    uint word = srcIndices[v >> 1];
    uint m = (v & 1u) != 0u ? word >> 16 : word & 0xFFFFu;
    vec3 pos = source(v);
    vec3 vel = delta(v);
    // Rows of the console's matrices are columns here: M * x applies them to a row vector.
    vec4 now = worldMats[m] * vec4(pos - vel * (1.0 - gParams.curFrameWeight), 1.0);
    vec4 before = prevWorldMats[m] * vec4(pos - vel * (1.0 - gParams.prevFrameWeight), 1.0);
    uint raw = srcNorm[v];
    vec3 n = vec3(float(int(raw << 24) >> 24), float(int(raw << 16) >> 24), float(int(raw << 8) >> 24));
    dstPos[v] = now;
    dstNorm[v] = n == vec3(0.0) ? vec4(0.0, 0.0, 0.0, 1.0) : vec4(normalize((invTWorldMats[m] * vec4(n, 0.0)).xyz), 1.0);
    dstVel[v] = now - before;
}
