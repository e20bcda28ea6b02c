// The video output's three filters drawn on the GPU (Vulkan on lavapipe, OpenGL and OpenGL ES on
// llvmpipe) and compared pixel by pixel with a CPU model of the output program: where the frame's texels
// land in the window, how each filter samples them, the black past the frame texture's edge that the
// border sampler gives, and the VI gamma.
#include "renderer/present/video_output_pass.h"
#include "rhi/opengl/backend_test_support.h"

#include <array>
#include <cmath>
#include <random>

namespace RO64 {
namespace {

using rhi::test::Backend;
using rhi::test::BackendTest;

constexpr uint32_t Window = 36; // 8 visible pixels at 4.5 window pixels each: texel edges fall mid-pixel
constexpr float Tolerance = 3.0f / 255.0f;

using Color = std::array<float, 3>;

struct Frame {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
    Color texel(int32_t x, int32_t y) const {
        if (x < 0 || y < 0 || x >= int32_t(width) || y >= int32_t(height)) {
            return {0.0f, 0.0f, 0.0f}; // the border sampler's opaque black
        }
        const uint8_t* p = &rgba[(size_t(y) * width + size_t(x)) * 4];
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
    }
};

Frame randomFrame(uint32_t width, uint32_t height, uint32_t seed) {
    Frame frame{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    std::mt19937 random(seed);
    for (size_t i = 0; i < frame.rgba.size(); ++i) {
        frame.rgba[i] = (i % 4 == 3) ? 255 : uint8_t(random());
    }
    return frame;
}

// Texture coordinates as the samplers take them (0..1 over the frame texture).
Color sample(const Frame& frame, VideoFilter filter, float u, float v) {
    const float x = u * float(frame.width), y = v * float(frame.height);
    if (filter == VideoFilter::Nearest) {
        return frame.texel(int32_t(std::floor(x)), int32_t(std::floor(y)));
    }
    const float fx = x - 0.5f, fy = y - 0.5f;
    const int32_t x0 = int32_t(std::floor(fx)), y0 = int32_t(std::floor(fy));
    const float ax = fx - float(x0), ay = fy - float(y0);
    Color out{};
    for (int c = 0; c < 3; ++c) {
        const float top = frame.texel(x0, y0)[c] * (1 - ax) + frame.texel(x0 + 1, y0)[c] * ax;
        const float bottom = frame.texel(x0, y0 + 1)[c] * (1 - ax) + frame.texel(x0 + 1, y0 + 1)[c] * ax;
        out[c] = top * (1 - ay) + bottom * ay;
    }
    return out;
}

// The output program at one window position (in pixels, the viewport covering the window): the visible
// part of the texture spread over the viewport; the pixel scaling keeps each texel flat and blends only
// across the window pixel where two texels meet.
Color modelPixel(const Frame& frame, VideoFilter filter, float visibleW, float visibleH, float gamma,
                 float wx, float wy) {
    const float visible[2] = {visibleW, visibleH};
    const float size[2] = {float(frame.width), float(frame.height)};
    const float uv[2] = {wx / float(Window), wy / float(Window)};
    float c[2];
    for (int a = 0; a < 2; ++a) {
        const float q = uv[a] * visible[a];
        if (filter == VideoFilter::AntiAliasedPixelScaling) {
            const float perPixel = visible[a] / float(Window);
            const float base = std::floor(q + 0.5f);
            c[a] = std::clamp((q - base) / perPixel + base, base - 0.5f, base + 0.5f) / size[a];
        } else {
            c[a] = q / size[a];
        }
        const float m = visible[a] / size[a], h = 0.5f / size[a];
        c[a] = std::clamp(c[a], h, m - h);
    }
    Color color = sample(frame, filter, c[0], c[1]);
    for (float& channel : color) {
        channel = std::pow(channel, gamma);
    }
    return color;
}

struct Case {
    const char* name;
    VideoFilter filter;
    uint32_t textureWidth, textureHeight; // the visible picture is 8 x 8
    bool gamma;
};

class VideoOutputPixels : public BackendTest {
protected:
    std::vector<uint8_t> draw(const Case& c, const Frame& frame) {
        BuiltinShaderSet shaders(false);
        EXPECT_TRUE(shaders.setup(device, rhi::RenderFormat::R8G8B8A8_UNORM));
        auto texture = device->createTexture(rhi::RenderTextureDesc::Texture2D(
            frame.width, frame.height, 1, rhi::RenderFormat::R8G8B8A8_UNORM));
        auto target = device->createTexture(rhi::RenderTextureDesc::Texture2D(
            Window, Window, 1, rhi::RenderFormat::R8G8B8A8_UNORM, rhi::RenderTextureFlags::RENDER_TARGET));
        const rhi::RenderTexture* attachment = target.get();
        rhi::RenderFramebufferDesc fbDesc;
        fbDesc.colorAttachments = &attachment;
        fbDesc.colorAttachmentsCount = 1;
        auto framebuffer = device->createFramebuffer(fbDesc);
        auto staging = uploadBuffer(frame.rgba.data(), frame.rgba.size());

        VI vi; // 8 x 8 visible pixels
        vi.status = c.gamma ? 0x8 : 0;
        vi.width = 8;
        vi.vStart = 12;
        vi.xScale = 0x400;
        vi.yScale = 0x400;
        EXPECT_EQ(vi.fbSize(), (FramebufferSize{8, 8}));

        VideoOutputPass pass;
        bool drawn = false;
        run([&](rhi::RenderCommandList& l) {
            const rhi::RenderTextureBarrier toCopy{texture.get(), rhi::RenderTextureLayout::COPY_DEST};
            l.barriers(rhi::RenderBarrierStages::COPY, nullptr, 0, &toCopy, 1);
            l.copyTextureRegion(rhi::RenderTextureCopyLocation::Subresource(texture.get()),
                                rhi::RenderTextureCopyLocation::PlacedFootprint(
                                    staging.get(), rhi::RenderFormat::R8G8B8A8_UNORM, frame.width,
                                    frame.height, 1, frame.width));
            const rhi::RenderTextureBarrier barriers[] = {
                {texture.get(), rhi::RenderTextureLayout::SHADER_READ},
                {target.get(), rhi::RenderTextureLayout::COLOR_WRITE}};
            l.barriers(rhi::RenderBarrierStages::GRAPHICS, nullptr, 0, barriers, 2);
            l.setFramebuffer(framebuffer.get());
            l.clearColor(0, {0.0f, 0.0f, 0.0f, 1.0f});
            VideoOutputPass::Params p;
            p.device = device;
            p.commandList = &l;
            p.texture = texture.get();
            p.outputWidth = p.outputHeight = Window;
            p.shaderSet = &shaders;
            p.textureWidth = frame.width;
            p.textureHeight = frame.height;
            p.filtering = c.filter;
            p.vi = &vi;
            drawn = pass.render(p);
        });
        EXPECT_TRUE(drawn);
        return readTexture(target.get(), Window, Window, rhi::RenderFormat::R8G8B8A8_UNORM);
    }
};

TEST_P(VideoOutputPixels, EveryFilterDrawsAsTheOutputProgramDoes) {
    const Case cases[] = {
        {"nearest", VideoFilter::Nearest, 8, 8, false},
        {"linear", VideoFilter::Linear, 8, 8, false},
        {"pixel scaling", VideoFilter::AntiAliasedPixelScaling, 8, 8, false},
        {"pixel scaling with gamma", VideoFilter::AntiAliasedPixelScaling, 8, 8, true},
        // A texture narrower and shorter than the visible picture: black past its edge.
        {"pixel scaling past the texture", VideoFilter::AntiAliasedPixelScaling, 6, 5, false},
        {"nearest past the texture", VideoFilter::Nearest, 6, 5, false},
        {"linear past the texture", VideoFilter::Linear, 6, 5, false},
        // A texture larger than the visible picture: the texels outside it never bleed in.
        {"linear inside a larger texture", VideoFilter::Linear, 10, 12, false},
        {"pixel scaling inside a larger texture", VideoFilter::AntiAliasedPixelScaling, 10, 12, false},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Frame frame = randomFrame(c.textureWidth, c.textureHeight, seed++);
        const std::vector<uint8_t> image = draw(c, frame);
        ASSERT_EQ(image.size(), size_t(Window) * Window * 4);
        const float gamma = c.gamma ? 0.45454544f : 1.0f;
        uint32_t mismatches = 0;
        for (uint32_t y = 0; y < Window; ++y) {
            for (uint32_t x = 0; x < Window; ++x) {
                const uint8_t* got = &image[(size_t(y) * Window + x) * 4];
                // A pixel centre on a texel edge may land on either side on the GPU: accept the model
                // a hair to either side too.
                bool matched = false;
                for (float dy : {0.0f, -0.01f, 0.01f}) {
                    for (float dx : {0.0f, -0.01f, 0.01f}) {
                        const Color want = modelPixel(frame, c.filter, 8.0f, 8.0f, gamma,
                                                      float(x) + 0.5f + dx, float(y) + 0.5f + dy);
                        bool close = true;
                        for (int k = 0; k < 3; ++k) {
                            close = close && std::fabs(got[k] / 255.0f - want[k]) <= Tolerance;
                        }
                        matched = matched || close;
                    }
                }
                if (!matched && ++mismatches <= 5) {
                    const Color want =
                        modelPixel(frame, c.filter, 8.0f, 8.0f, gamma, float(x) + 0.5f, float(y) + 0.5f);
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(got[0]) << " "
                                  << int(got[1]) << " " << int(got[2]) << ", the model gives "
                                  << want[0] * 255.0f << " " << want[1] * 255.0f << " " << want[2] * 255.0f;
                }
            }
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, VideoOutputPixels,
                         ::testing::Values(Backend::Vulkan, Backend::OpenGL, Backend::OpenGLES),
                         rhi::test::backendName);

} // namespace
} // namespace RO64
