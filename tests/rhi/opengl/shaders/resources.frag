#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Every kind of resource the translation binds, across sets, with arrays and push constants.
layout(set = 0, binding = 0) uniform Globals { vec4 tint; } globals;
layout(set = 1, binding = 2) uniform Material { vec4 scale; } material;
layout(set = 0, binding = 1) buffer Counters { uint hits[]; } counters;
layout(set = 0, binding = 3) uniform texture2D textures[4];
layout(set = 0, binding = 4) uniform texture2D single;
layout(set = 0, binding = 5) uniform sampler linearSampler;
layout(set = 0, binding = 6) uniform textureBuffer texels;
layout(set = 2, binding = 0, rgba8) uniform readonly image2D readable;
layout(set = 2, binding = 1, rgba8) uniform writeonly image2D written;
layout(set = 2, binding = 2, rgba16f) uniform writeonly image2D wideWritten;
layout(set = 3, binding = 2) uniform texture2D depthTexture;
layout(set = 3, binding = 3) uniform utexture2D tiles[8];
layout(push_constant) uniform Push {
    vec4 color;
    mat4 transform;
    float weights[3];
    ivec2 offset;
    uint mode;
} pc;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 outColor;
void main() {
    vec4 c = texture(sampler2D(textures[pc.mode & 3u], linearSampler), uv);
    c += texture(sampler2D(single, linearSampler), uv);
    c += texelFetch(texels, int(pc.mode));
    c += imageLoad(readable, ivec2(uv * 4.0));
    imageStore(written, ivec2(uv * 4.0), c);
    imageStore(wideWritten, ivec2(0), c);
    float depth = texelFetch(depthTexture, ivec2(gl_FragCoord.xy) + ivec2(min(pc.offset.x, 1), 0), 0).r;
    uvec4 t = texelFetch(usampler2D(tiles[7], linearSampler), ivec2(0), 0) +
              texelFetch(usampler2D(tiles[pc.mode & 7u], linearSampler), ivec2(0), 0);
    atomicAdd(counters.hits[0], t.x);
    outColor = (c * globals.tint * material.scale + pc.color * pc.transform) * pc.weights[1] + vec4(depth);
}
