#version 450
// Two colour outputs for dual-source blending: the second one's alpha weighs the first against the target.
layout(push_constant) uniform Colors { vec4 color; vec4 weight; } pc;
layout(location = 0, index = 0) out vec4 outColor;
layout(location = 0, index = 1) out vec4 outWeight;
void main() {
    outColor = pc.color;
    outWeight = pc.weight;
}
