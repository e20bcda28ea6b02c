#version 450
// Lays the menus' layer over the frame: one triangle covering the target, made from the vertex index
// alone (no vertex buffer, no constants).
layout(location = 0) out vec2 outTexCoord;
void main() {
    vec2 uv = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
    outTexCoord = uv;
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
