#version 450
// The vertex pass: one thread per vertex appended since the last pass of this workload. Writes the screen
// position (native pixels, times w, so that clipping on the GPU stays linear), the texture coordinate
// (generated from the vertex's normal and its look-at when it asks for that), the shade colour (lit
// when the vertex has lights: the last light of its set is the ambient one) and the shade alpha (the
// fog factor of its depth when the vertex is fogged).
// A frame between two game frames places the vertices its transforms move here: the world pass has put
// each in world space at the frame's weight (its position, less its delta times 1 - weight, through the
// frame's world matrix) and turned its normal; this pass takes that through the frame's view-projection
// and lights with that normal. Every other vertex keeps the clip position the interpreter computed.
layout(local_size_x = 64) in;

struct Viewport {
    vec4 scale;
    vec4 translate;
};

struct LookAt {
    vec4 x; // the directions s and t measure the normal against, in world space
    vec4 y;
};

struct Light {
    vec3 position; // direction of a directional light, world position of a point light (kc > 0)
    uint kc;
    vec3 color;
    uint kl;
    vec3 colorCopy;
    uint kq;
};

layout(std430, set = 0, binding = 0) readonly buffer ClipPositions { vec4 clipPositions[]; };
layout(std430, set = 0, binding = 1) readonly buffer Texcoords { vec2 texcoords[]; };
layout(std430, set = 0, binding = 2) readonly buffer Colors { uint colors[]; };
layout(std430, set = 0, binding = 3) readonly buffer ProjectionIndices { uint projectionIndices[]; };
layout(std430, set = 0, binding = 4) readonly buffer TransformIndices { uint transformIndices[]; };
// Per vertex: first light | light count << 16 | fogged << 24, the texture-generation word, then the fog's
// multiplier and offset as float bits.
layout(std430, set = 0, binding = 5) readonly buffer VertexLighting { uvec4 vertexLighting[]; };
layout(std430, set = 0, binding = 6) readonly buffer LookAts { LookAt lookAts[]; };
layout(std430, set = 0, binding = 7) readonly buffer Viewports { Viewport viewports[]; };
layout(std430, set = 0, binding = 8) readonly buffer WorldTransforms { mat4 worldTransforms[]; };
layout(std430, set = 0, binding = 9) readonly buffer Lights { Light lights[]; };
layout(std430, set = 0, binding = 10) writeonly buffer OutPositions { vec4 outPositions[]; };
layout(std430, set = 0, binding = 11) writeonly buffer OutTexcoords { vec2 outTexcoords[]; };
layout(std430, set = 0, binding = 12) writeonly buffer OutColors { vec4 outColors[]; };
// The world pass's positions (four floats a vertex) in a frame it places; otherwise, when the workload has
// point lights, the vertices' own positions (three floats a vertex).
layout(std430, set = 0, binding = 13) readonly buffer WorldPositions { float worldPositions[]; };
layout(std430, set = 0, binding = 14) readonly buffer WorldNormals { vec4 worldNormals[]; };
// The frame's view-projections, then its words: 1 for each world transform and projection it moves.
layout(std430, set = 0, binding = 15) readonly buffer ViewProjections { mat4 viewProjections[]; };

layout(push_constant) uniform ProcessParams {
    uint vertexStart;
    uint vertexCount;
    float weight0;
    float weight1;
    uint forceEndpointCurrent;
    uint markWCrossing;
    uint transformPositions;
    uint worldCount;
    uint projectionCount;
    uint lookAtCount;
    uint modelPositions; // binding 13 holds the vertices' own positions
} gParams;

// Word k of the frame's words after its view-projections, sixteen to a matrix.
bool moves(uint k) {
    mat4 m = viewProjections[gParams.projectionCount + k / 16u];
    return floatBitsToUint(m[(k / 4u) % 4u][k % 4u]) != 0u;
}

uint packed16(uint word, uint n) { return (n & 1u) != 0u ? word >> 16 : word & 0xFFFFu; }

vec3 unitOrZero(vec3 v) {
    float len = length(v);
    return len > 0.0 ? v / len : vec3(0.0);
}

// Where a vertex lies in world space: placed by the world pass, or its own position through its world
// transform `w`.
vec3 worldPosition(uint n, mat4 w) {
    if (gParams.modelPositions != 0u) {
        return (w * vec4(worldPositions[3u * n], worldPositions[3u * n + 1u], worldPositions[3u * n + 2u], 1.0)).xyz;
    }
    return vec3(worldPositions[4u * n], worldPositions[4u * n + 1u], worldPositions[4u * n + 2u]);
}

// A point light's share: its distance weighs depth twice, and the attenuation wraps past one as the
// console's fixed-point reciprocal does. `normal` keeps the length the world transform gives it.
vec3 pointLight(Light l, vec3 normal, vec3 world) {
    vec3 d = l.position - world;
    float rr = d.x * d.x + d.y * d.y + 2.0 * d.z * d.z;
    float inverseR = rr > 0.0 ? inversesqrt(rr) : 1.0; // at the light the offset itself stands
    float a = 1.0 / (float(l.kq) * exp2(-19.0) * rr + float(l.kl) * exp2(-15.0) * rr * inverseR +
                     float(l.kc) / 16.0 + 0.5);
    // With kc at least 1 the reciprocal stays below twice the wrap, so one subtraction is the remainder.
    const float wrap = 1.0000009536743164;
    a = a >= wrap ? a - wrap : a;
    return l.color * (clamp(4.0 * dot(normal, d) * inverseR, 0.0, 1.0) * a);
}

vec4 unpackColor(uint c) {
    return vec4(float(c & 0xFFu), float((c >> 8) & 0xFFu), float((c >> 16) & 0xFFu), float(c >> 24)) / 255.0;
}

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= gParams.vertexCount) {
        return;
    }
    uint n = gParams.vertexStart + i;
    uint projection = packed16(projectionIndices[n >> 1], n);
    Viewport vp = viewports[projection];
    vec4 clip = clipPositions[n];
    bool placed = false;
    if (gParams.transformPositions != 0u) {
        uint world = packed16(transformIndices[n >> 1], n);
        placed = world < gParams.worldCount && projection < gParams.projectionCount &&
                 (moves(world) || moves(gParams.worldCount + projection));
        if (placed) {
            // Rows of the console's matrices are columns here: m * v applies them to a row vector.
            clip = viewProjections[projection] * vec4(worldPositions[4u * n], worldPositions[4u * n + 1u],
                                                      worldPositions[4u * n + 2u], worldPositions[4u * n + 3u]);
        }
    }
    // The diagnostic mark of the current endpoint's positions: a shift right by 0.7 w, so that a
    // vertex whose w crosses zero between frames shows where it jumps.
    if (gParams.forceEndpointCurrent != 0u && gParams.markWCrossing != 0u) {
        clip.x += 0.7 * clip.w;
    }
    // screen = clip / w * scale + translate, y pointing down; kept multiplied by w.
    vec4 screen = vec4(clip.x * vp.scale.x + vp.translate.x * clip.w,
                       -clip.y * vp.scale.y + vp.translate.y * clip.w,
                       clip.z * vp.scale.z + vp.translate.z * clip.w, clip.w);
    outPositions[n] = screen;

    uint raw = colors[n];
    uvec4 words = vertexLighting[n];
    uint lightCount = (words.x >> 16) & 0xFFu;
    uint texGen = words.y;
    bool generates = (texGen & 1u) != 0u && (texGen >> 2) < gParams.lookAtCount;
    vec3 normal = vec3(0.0);
    float normalLength = 0.0; // of the normal (over 127) through the world transform, for point lights
    mat4 transform = mat4(1.0);
    if (lightCount > 0u || generates) {
        transform = worldTransforms[packed16(transformIndices[n >> 1], n)];
        // The normal rides in the colour bytes as signed values.
        vec3 model = vec3(float(int(raw << 24) >> 24), float(int(raw << 16) >> 24), float(int(raw << 8) >> 24));
        vec3 turned = (transform * vec4(model / 127.0, 0.0)).xyz;
        normalLength = length(turned);
        normal = placed ? worldNormals[n].xyz : unitOrZero(turned); // unit length, or zero
    }
    vec2 tc = texcoords[n];
    if (generates) {
        // The coordinate holds the texture scales; the normal against the look-at gives the fraction of
        // them used: through the arc cosine for linear generation (a sphere unrolled evenly), else straight.
        LookAt l = lookAts[texGen >> 2];
        vec2 d = clamp(vec2(dot(normal, unitOrZero(l.x.xyz)), dot(normal, unitOrZero(l.y.xyz))), -1.0, 1.0);
        vec2 g = (texGen & 2u) != 0u ? acos(-d) * 325.9493 : (d + 1.0) * 512.0;
        tc = tc / 65536.0 * g;
    }
    outTexcoords[n] = tc;

    vec4 color = unpackColor(raw);
    if (lightCount > 0u) {
        uint first = words.x & 0xFFFFu;
        vec3 sum = lights[first + lightCount - 1u].color;
        vec3 world = vec3(0.0);
        bool haveWorld = false;
        vec3 pointNormal = normal * normalLength;
        for (uint k = 0u; k + 1u < lightCount; k++) {
            Light l = lights[first + k];
            if (l.kc != 0u) {
                if (!haveWorld) {
                    world = worldPosition(n, transform);
                    haveWorld = true;
                }
                sum += pointLight(l, pointNormal, world);
                continue;
            }
            float dl = length(l.position);
            vec3 dir = dl > 0.0 ? l.position / dl : normalize(vec3(0.5, 1.0, 0.0));
            sum += l.color * max(dot(normal, dir), 0.0);
        }
        color.rgb = min(sum, vec3(1.0));
    }
    if ((words.x & (1u << 24)) != 0u) {
        // The fog factor grows with depth in front of the eye: the multiplier and offset are in 1/255ths.
        float w = clip.w != 0.0 ? clip.w : 0.000001;
        float fog = max(clip.z, 0.0) / w * uintBitsToFloat(words.z) + uintBitsToFloat(words.w);
        color.a = clamp(fog / 255.0, 0.0, 1.0);
    }
    outColors[n] = color;
}
