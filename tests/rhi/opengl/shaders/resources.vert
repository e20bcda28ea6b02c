#version 450
// A vertex stage that reads the same set and binding as the pixel stage's uniform block.
layout(set = 0, binding = 0) uniform Globals { vec4 tint; } globals;
layout(set = 0, binding = 3) uniform texture2D textures[4];
layout(set = 0, binding = 5) uniform sampler linearSampler;
layout(location = 0) in vec2 position;
layout(location = 0) out vec2 uv;
void main() {
    uv = position * 0.5 + 0.5;
    float h = textureLod(sampler2D(textures[1], linearSampler), uv, 0.0).r;
    gl_Position = vec4(position, h, 1.0) * globals.tint;
}
