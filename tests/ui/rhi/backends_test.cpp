// The menus' render interface on every backend the renderer may run on: Vulkan on lavapipe, OpenGL and
// OpenGL ES on llvmpipe. One small scene (plain, textured, premultiplied, turned and clipped meshes, some
// sharing a texture, some not) is drawn twice, once into the layer and once straight over the image, and
// read back at points whose colours each backend must show alike.
#include "backend_test_support.h"
#include "ui/render/rml_render_interface.h"

#include <deque>

namespace {

using recompui::RmlRenderInterface_RO64_impl;
using rhi::test::Backend;

struct Rgba {
    int r, g, b, a;
};

class UiBackends : public rhi::test::BackendTest {};

// A quad from (x0, y0) to (x1, y1) sampling its texture whole. The meshes stay alive past their frame,
// as the engine's cached geometry does.
void quad(RmlRenderInterface_RO64_impl& ri, float x0, float y0, float x1, float y1, Rml::Colourb c,
          Rml::TextureHandle texture = 0) {
    struct Mesh {
        std::vector<Rml::Vertex> vertices;
        std::vector<int> indices{0, 1, 2, 0, 2, 3};
    };
    static std::deque<Mesh> held;
    Mesh& m = held.emplace_back();
    m.vertices = {{{x0, y0}, c, {0, 0}}, {{x1, y0}, c, {1, 0}}, {{x1, y1}, c, {1, 1}}, {{x0, y1}, c, {0, 1}}};
    ri.RenderGeometry(m.vertices.data(), 4, m.indices.data(), 6, texture, {});
}

TEST_P(UiBackends, AScenePaintsAlikeThroughTheLayerAndStraightOverTheImage) {
    recompui::RmlRenderInterfaceDesc desc;
    desc.target_format = rhi::RenderFormat::R8G8B8A8_UNORM;
    desc.sample_count = 1;
    RmlRenderInterface_RO64_impl ri(renderInterface, device, desc);
    ASSERT_TRUE(ri.valid());
    // A plain texture (green), and a picture holding half-transparent magenta with its colour multiplied
    // by alpha: divided back it is full magenta at half cover.
    const uint8_t green[4] = {0, 255, 0, 255};
    const uint8_t red_half[4] = {128, 0, 128, 128};
    Rml::TextureHandle plain_texture = 0, picture = 0;
    ASSERT_TRUE(ri.GenerateTexture(plain_texture, green, {1, 1}));
    ASSERT_TRUE(ri.GeneratePremultipliedTexture(picture, red_half, {1, 1}));
    const uint32_t size = 64;
    auto target = device->createTexture(rhi::RenderTextureDesc::Texture2D(
        size, size, 1, desc.target_format, rhi::RenderTextureFlags::RENDER_TARGET));
    const rhi::RenderTexture* attachment = target.get();
    rhi::RenderFramebufferDesc fb;
    fb.colorAttachments = &attachment;
    fb.colorAttachmentsCount = 1;
    auto framebuffer = device->createFramebuffer(fb);
    const Rml::Matrix4f turned = Rml::Matrix4f::Translate(56, 40) * Rml::Matrix4f::Rotate(1.5707964f);

    struct Probe {
        uint32_t x, y;
        Rgba colour;
    };
    const Probe probes[] = {
        {4, 4, {255, 255, 255, 255}}, // plain white
        {20, 4, {0, 255, 0, 255}},    // the green texture
        {36, 4, {128, 0, 128, 255}},  // the picture at half cover over black
        {52, 4, {255, 255, 0, 255}},  // plain yellow after the picture, in its draw
        {52, 44, {0, 0, 255, 255}},   // turned: (0..8, 0..8) -> (48..56, 40..48)
        {4, 36, {255, 0, 255, 255}},  // clipped to its top half
        {4, 44, {0, 0, 0, 255}},      // its bottom half, cut off
        {30, 30, {0, 0, 0, 255}},     // nothing drawn
    };
    // Meshes of their own each time: the first frame draws the layer, the next goes straight over the
    // image.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame == 0 ? "through the layer" : "straight over the image");
        run([&](rhi::RenderCommandList& l) {
            const rhi::RenderTextureBarrier to_write{target.get(), rhi::RenderTextureLayout::COLOR_WRITE};
            l.barriers(rhi::RenderBarrierStages::GRAPHICS, nullptr, 0, &to_write, 1);
            l.setFramebuffer(framebuffer.get());
            l.clearColor(0, {0, 0, 0, 1});
            ri.begin_frame(&l, int(size), int(size));
            quad(ri, 0, 0, 8, 8, {255, 255, 255, 255});
            quad(ri, 16, 0, 24, 8, {255, 255, 255, 255}, plain_texture);
            quad(ri, 32, 0, 40, 8, {255, 255, 255, 255}, picture);
            quad(ri, 48, 0, 56, 8, {255, 255, 0, 255});
            ri.SetTransform(&turned);
            quad(ri, 0, 0, 8, 8, {0, 0, 255, 255});
            ri.SetTransform(nullptr);
            ri.EnableScissorRegion(true);
            ri.SetScissorRegion(0, 32, 64, 8);
            quad(ri, 0, 32, 8, 48, {255, 0, 255, 255});
            ri.EnableScissorRegion(false);
            ri.end_frame(&l, framebuffer.get());
        });
        EXPECT_EQ(ri.frame_reused_layer(), false);
        const auto image = readTexture(target.get(), size, size, desc.target_format);
        for (const Probe& p : probes) {
            const uint8_t* px = image.data() + (size_t(p.y) * size + p.x) * 4;
            const Rgba got{px[0], px[1], px[2], px[3]};
            EXPECT_LE(std::abs(got.r - p.colour.r) + std::abs(got.g - p.colour.g) +
                          std::abs(got.b - p.colour.b) + std::abs(got.a - p.colour.a),
                      4)
                << "at " << p.x << ", " << p.y << ": " << got.r << " " << got.g << " " << got.b << " "
                << got.a;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, UiBackends,
                         ::testing::Values(Backend::Vulkan, Backend::OpenGL, Backend::OpenGLES),
                         rhi::test::backendName);

} // namespace
