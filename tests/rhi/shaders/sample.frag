#version 450
// Flat descriptor indices 0 and 1 are textures[0] and textures[1]; index 2 is the sampler.
layout(set = 0, binding = 0) uniform texture2D textures[2];
layout(set = 0, binding = 1) uniform sampler pointSampler;
layout(push_constant) uniform Pick { uint index; } pc;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(sampler2D(textures[pc.index], pointSampler), uv); }
