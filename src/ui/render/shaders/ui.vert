#version 450
// The menus' vertex shader: position through the batch's matrix (the projection alone when the meshes'
// own flat transforms went into their positions), colour and texture coordinate as given, and what
// the vertex's texture is (which one and whether its colour is multiplied by alpha).
layout(push_constant) uniform Constants {
    mat4 transform;
} pc;
layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 2) in vec2 inTexCoord;
layout(location = 3) in uint inTexture;
layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outTexCoord;
layout(location = 2) flat out uint outTexture;
void main() {
    outColor = inColor;
    outTexCoord = inTexCoord;
    outTexture = inTexture;
    vec4 position = pc.transform * vec4(inPosition, 0.0, 1.0);
    // The matrices put y up; Vulkan's clip space points y down.
    gl_Position = vec4(position.x, -position.y, position.z, position.w);
}
