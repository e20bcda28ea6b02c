#version 450
// Post-blend noise: after a rectangle whose colour dither takes noise, the framebuffer renderer draws the
// same rectangle once or twice more with this program, blended onto what the draw left. Each pass writes
// an independent random step of 0 to 7 eighth-bit levels per colour channel, scaled by the frame's noise
// strength: the pipeline of pass 0 adds it, those of passes 1 and 2 subtract it, and alpha is kept. Passes
// 0 then 1 spread the colour by -7 to +7 levels around the drawn value (a triangular spread with mean 0);
// pass 2 alone darkens by 0 to 7 levels. The noise changes with the pixel, the draw and the frame.
//
// NOISE_PASS (0, 1 or 2) picks the pass's own random stream.
layout(set = 0, binding = 1) uniform FrameParams {
    uint frameCount;
    uint viewUbershaders;
    float ditherNoiseStrength;
} FrParams;

layout(push_constant) uniform RasterParams {
    uint renderIndex;
    uint nativeGridOrigin;
    float nativePixelWidth;
    float nativePixelHeight;
    vec2 screenScale;
    vec2 screenOffset;
} gConstants;

// The uber vertex shader's outputs, declared so the stages match; the noise does not read them.
layout(location = 0) in vec2 inTexcoord;
layout(location = 1) in vec4 inSmoothColor;
layout(location = 2) flat in vec4 inFlatColor;

layout(location = 0) out vec4 outColor;

// Sixteen rounds of the tiny encryption algorithm's mix: a well-spread 32-bit value from two.
uint initRand(uint val0, uint val1) {
    uint x = val0, y = val1, s = 0u;
    for (int i = 0; i < 16; ++i) {
        s += 0x9E3779B9u;
        x += ((y << 4) + 0xA341316Cu) ^ (y + s) ^ ((y >> 5) + 0xC8013EA4u);
        y += ((x << 4) + 0xAD90777Du) ^ (x + s) ^ ((x >> 5) + 0x7E95761Eu);
    }
    return x;
}

void main() {
    const uvec2 pixel = uvec2(gl_FragCoord.xy);
    const uint stream = initRand(FrParams.frameCount * 3u + uint(NOISE_PASS), gConstants.renderIndex);
    const uint bits = initRand(stream, (pixel.y << 16) ^ pixel.x);
    const vec3 steps = vec3(bits & 7u, (bits >> 3) & 7u, (bits >> 6) & 7u);
    outColor = vec4(steps * (FrParams.ditherNoiseStrength / 255.0), 0.0);
}
