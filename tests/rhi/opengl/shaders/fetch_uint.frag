#version 450
// Fetches the byte under the pixel from a 4 x 4 integer texture (tiled over the target) as red.
layout(set = 0, binding = 0) uniform utexture2D bytes;
layout(set = 0, binding = 1) uniform sampler anySampler;
layout(location = 0) out vec4 outColor;
void main() {
    const uint v = texelFetch(usampler2D(bytes, anySampler), ivec2(gl_FragCoord.xy) & 3, 0).r;
    outColor = vec4(float(v) / 255.0, 0.0, 0.0, 1.0);
}
