#version 450
// The post-process pass over a finished frame: motion blur along the frame's flow, then exposure
// tonemapping against the average luminance. The parameters sit at fixed places of the 612-byte
// parameter block the frame's owner fills (plain std140 members, which every backend can express).
layout(set = 0, binding = 0, std140) uniform RtParams {
    vec4 unused0[28];
    vec4 resolution; // 448
    vec4 unused1[5];
    float unused2, unused3, unused4;
    float motionBlurStrength; // 556
    float tonemapExposure;
    float tonemapWhite;
    float tonemapBlack;
    float unused5, unused6, unused7, unused8, unused9, unused10;
    uint motionBlurSamples; // 596
    float unused11, unused12, unused13;
} gParams;
layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform texture2D gFlow;
layout(set = 0, binding = 3) uniform texture2D gLumaAvg;
layout(set = 0, binding = 4) uniform sampler gSampler;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 outColor;

void main() {
    const float strength = gParams.motionBlurStrength;
    const uint samples = gParams.motionBlurSamples;
    const vec2 flow = textureLod(sampler2D(gFlow, gSampler), uv, 0.0).xy / gParams.resolution.xy;
    vec4 color;
    if (strength > 0.0 && samples > 0u && length(flow) > 0.000001) {
        color = vec4(0.0);
        for (uint k = 0u; k < samples; ++k) {
            const vec2 at = clamp(uv - flow * strength * 0.5 + flow * float(k) * strength / float(samples), 0.0, 1.0);
            color += textureLod(sampler2D(gInput, gSampler), at, 0.0);
        }
        color /= float(samples);
    } else {
        color = textureLod(sampler2D(gInput, gSampler), uv, 0.0);
    }
    color = max(color, vec4(0.0));
    const float luminance = texelFetch(sampler2D(gLumaAvg, gSampler), ivec2(0, 0), 0).r;
    const vec3 rgb = clamp((color.rgb * gParams.tonemapExposure / luminance - gParams.tonemapBlack) /
                               (gParams.tonemapWhite - gParams.tonemapBlack),
                           0.0, 1.0);
    outColor = vec4(rgb, 1.0);
}
