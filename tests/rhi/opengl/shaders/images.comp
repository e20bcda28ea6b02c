#version 450
// Writes a storage image of no declared format (its format comes from what is bound) and reads another
// through a local copy of an access chain.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform writeonly image2D dst;
layout(set = 0, binding = 1, r32f) uniform image2D sources[2];
layout(push_constant) uniform Params { vec4 value; } pc;
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    float s = imageLoad(sources[1], p).r;
    imageStore(dst, p, pc.value + vec4(s * 0.0));
}
