#version 450
// The menus' vertex shader: position through the frame's matrix, colour and texture coordinate as given,
// and whether the batch's texture holds colour multiplied by alpha.
layout(push_constant) uniform Constants {
    mat4 transform;
    vec2 translation;
    float premultiplied;
} pc;
layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 2) in vec2 inTexCoord;
layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outTexCoord;
layout(location = 2) flat out float outPremultiplied;
void main() {
    outColor = inColor;
    outTexCoord = inTexCoord;
    outPremultiplied = pc.premultiplied;
    vec4 position = pc.transform * vec4(inPosition + pc.translation, 0.0, 1.0);
    // The matrices put y up; Vulkan's clip space points y down.
    gl_Position = vec4(position.x, -position.y, position.z, position.w);
}
