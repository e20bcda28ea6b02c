#version 450
// The menus' vertex shader: position through the frame's matrix, colour and texture coordinate as given.
layout(push_constant) uniform Constants {
    mat4 transform;
    vec2 translation;
} pc;
layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 2) in vec2 inTexCoord;
layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outTexCoord;
void main() {
    outColor = inColor;
    outTexCoord = inTexCoord;
    vec4 position = pc.transform * vec4(inPosition + pc.translation, 0.0, 1.0);
    // The matrices put y up; Vulkan's clip space points y down.
    gl_Position = vec4(position.x, -position.y, position.z, position.w);
}
