#version 450
// The inspector's vertex shader: window pixels to clip space by the frame's scale and offset.
layout(push_constant) uniform Constants {
    vec2 scale;
    vec2 offset;
} pc;
layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec2 inTexCoord;
layout(location = 2) in vec4 inColor;
layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outTexCoord;
void main() {
    outColor = inColor;
    outTexCoord = inTexCoord;
    gl_Position = vec4(inPosition * pc.scale + pc.offset, 0.0, 1.0);
}
