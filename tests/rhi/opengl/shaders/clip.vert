#version 450
// Positions carry their own depth: a triangle across the near plane.
layout(location = 0) in vec3 position;
void main() { gl_Position = vec4(position, 1.0); }
