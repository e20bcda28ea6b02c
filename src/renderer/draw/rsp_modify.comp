#version 450
// The vertex-modify pass: applies the game's direct edits of screen positions to the vertex pass's output.
// A record is two words: the component (2n for x and y of vertex n, 2n + 1 for its z) and the raw value
// (x and y as signed 14.2 pixels in the high and low halves; z as 16.16). Positions stay multiplied by w.
layout(local_size_x = 64) in;

layout(std430, set = 0, binding = 0) readonly buffer Modifications { uint modifications[]; };
layout(std430, set = 0, binding = 1) buffer Positions { vec4 positions[]; };

layout(push_constant) uniform ModifyParams { uint modifyCount; } gParams;

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= gParams.modifyCount) {
        return;
    }
    uint component = modifications[2u * i];
    uint value = modifications[2u * i + 1u];
    uint n = component >> 1;
    vec4 p = positions[n];
    if ((component & 1u) == 0u) {
        p.x = float(int(value) >> 16) * 0.25 * p.w;
        p.y = float(int(value << 16) >> 16) * 0.25 * p.w;
    } else {
        p.z = float(value) / 65536.0 * p.w;
    }
    positions[n] = p;
}
