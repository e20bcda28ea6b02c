#version 450
#extension GL_GOOGLE_include_directive : require
// Raster vertex shader: positions arrive in clip space; the push constants place them on the target.
#include "raster_common.glsl"

layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec2 inTexcoord;
layout(location = 2) in vec4 inColor;

layout(location = 0) out vec2 outTexcoord;
layout(location = 1) out vec4 outSmoothColor;
#ifdef FLAT_COLOR
layout(location = 2) flat out vec4 outFlatColor;
#endif

void main() {
    gl_Position = inPosition;
    gl_Position.xy = inPosition.xy * gConstants.screenScale + gConstants.screenOffset * inPosition.w;
    outTexcoord = inTexcoord;
    outSmoothColor = inColor;
#ifdef FLAT_COLOR
    outFlatColor = inColor;
#endif
}
