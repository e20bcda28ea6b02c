// Depth clipping and dual-source blending on every backend, with the pixels fixed by what Vulkan draws.
// The GL driver can be asked to hide clip control, depth clamping and dual-source blending
// (MESA_GL_VERSION_OVERRIDE=4.3 and MESA_EXTENSION_OVERRIDE, see CMakeLists.txt): the same tests then run
// the translated shaders' clip-space fix-up, vertex depth clamp and dual-source emulation through
// framebuffer fetch, and must give the same pixels. VELTO_EXPECT_EMULATED=1 makes the tests check that
// those paths were taken.
#include "backend_test_support.h"
#include "rhi/vulkan_test_support.h"

#include "rhi/opengl/gl_interface.h"
#include "rhi/opengl/gl_pipelines.h"

#include "shaders/clip_vert.h"
#include "shaders/dual_frag.h"

#include <cstdlib>
#include <cstring>

namespace rhi::test {
namespace {

// Draws single triangles into a small RGBA8 target through the backend-neutral device interface
// and compares pixels read back with fixed values. The fixture owns the target and its framebuffer
// and rebuilds them for each test; begin opens each command list by clearing that target, so cases
// in a loop do not see one another's pixels. Both tests share a shader pair and feed its two
// fragment outputs from one block of push constants. Every case builds its own pipeline, records
// one draw, then reads the target back.
constexpr uint32_t Size = 32;
constexpr RenderFormat Rgba8 = RenderFormat::R8G8B8A8_UNORM;

// Holds only for the exact string "1"; an unset variable, "0" or "true" all count as no. The null
// test has to come first, since strcmp may not be given a null pointer.
bool expectEmulated() {
    const char* v = std::getenv("VELTO_EXPECT_EMULATED");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

class DepthAndBlendPaths : public BackendTest {
protected:
    // The base SetUp runs first because the device is used straight after it.
    void SetUp() override {
        BackendTest::SetUp();
        target = device->createTexture(
            RenderTextureDesc::Texture2D(Size, Size, 1, Rgba8, RenderTextureFlags::RENDER_TARGET));
        const RenderTexture* t = target.get();
        RenderFramebufferDesc desc;
        desc.colorAttachments = &t;
        desc.colorAttachmentsCount = 1;
        framebuffer = device->createFramebuffer(desc);
    }
    // Releases in the reverse order of SetUp: the framebuffer before the texture it was made from,
    // and both before the base class tears down its own part.
    void TearDown() override {
        framebuffer.reset();
        target.reset();
        BackendTest::TearDown();
    }
    // Must be the first thing recorded in a list: the barrier puts the target into COLOR_WRITE
    // before the clear and the draw write to it. The viewport's depth range is 0 to 1, so a
    // clamped fragment in front of the near plane ends at 0.
    void begin(RenderCommandList& l, RenderColor clear) {
        const RenderTextureBarrier barrier{target.get(), RenderTextureLayout::COLOR_WRITE};
        l.barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &barrier, 1);
        l.setFramebuffer(framebuffer.get());
        l.clearColor(0, clear);
        const RenderViewport viewport{0, 0, float(Size), float(Size), 0, 1};
        const RenderRect scissor{0, 0, int32_t(Size), int32_t(Size)};
        l.setViewports(&viewport, 1);
        l.setScissors(&scissor, 1);
    }

    std::unique_ptr<RenderTexture> target;
    std::unique_ptr<RenderFramebuffer> framebuffer;
};

// Depth follows the height in this triangle, z = y / 2, so the near plane crosses it at y = 0, the
// middle of the target. Clipping therefore removes the upper half of the triangle, not just its
// tip.
TEST_P(DepthAndBlendPaths, ATriangleAcrossTheNearPlaneIsClippedOrClampedAsAsked) {
    if (expectEmulated() && isGL()) {
        // The cast is unchecked, so it has to stay behind isGL().
        const auto& d = static_cast<const GLDevice&>(*device);
        EXPECT_FALSE(d.clipControl) << "the driver was asked to hide clip control";
        EXPECT_FALSE(d.depthClamp) << "the driver was asked to hide depth clamping";
    }
    auto vs = shader(spv_clip_vert, sizeof(spv_clip_vert));
    auto fs = shader(spv_dual_frag, sizeof(spv_dual_frag)); // its first output is the colour
    // The 32 bytes are the eight floats of colors, four for each fragment output.
    // setGraphicsPushConstants gets a pointer and no length, so array and range must keep the same
    // size.
    const RenderPushConstantRange range{0, 0, 0, 32, RenderShaderStageFlags::PIXEL};
    auto layout = device->createPipelineLayout({&range, 1});
    const RenderInputSlot slot{0, 12, RenderInputSlotClassification::PER_VERTEX_DATA};
    RenderInputElement element;
    element.format = RenderFormat::R32G32B32_FLOAT;
    // The lower-left half; the corner vertex lies in front of the near plane (z < 0), so the corner is
    // cut off by depth clipping and kept, at depth 0, by depth clamping.
    const float vertices[] = {-1.0f, -1.0f, -0.5f, -1.0f, 1.0f, 0.5f, 1.0f, 1.0f, 0.5f};
    auto vertexBuffer = uploadBuffer(vertices, sizeof(vertices), RenderBufferFlags::VERTEX);
    const float colors[8] = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    for (bool clip : {true, false}) {
        SCOPED_TRACE(clip ? "depth clipping on" : "depth clipping off");
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = layout.get();
        desc.vertexShader = vs.get();
        desc.pixelShader = fs.get();
        desc.renderTargetFormat[0] = Rgba8;
        desc.renderTargetCount = 1;
        // Depth clipping is pipeline state, which is why the pipeline is built inside the loop.
        desc.depthClipEnabled = clip;
        desc.inputSlots = &slot;
        desc.inputSlotsCount = 1;
        desc.inputElements = &element;
        desc.inputElementsCount = 1;
        auto pipeline = device->createGraphicsPipeline(desc);
        run([&](RenderCommandList& l) {
            begin(l, {0.0f, 0.0f, 0.0f, 1.0f});
            l.setPipeline(pipeline.get());
            l.setGraphicsPipelineLayout(layout.get());
            l.setGraphicsPushConstants(0, colors);
            const RenderVertexBufferView view{vertexBuffer->at(0), sizeof(vertices)};
            l.setVertexBuffers(0, &view, 1, &slot);
            l.drawInstanced(3, 1, 0, 0);
        });
        const auto image = readTexture(target.get(), Size, Size, Rgba8);
        // Pixel (1, 3) has its centre at y = 3.5 / 16 - 1 = -0.78, where z is about -0.39.
        // Clipping at z = 0 drops it and leaves the clear colour. With OpenGL's default near plane
        // at z = -w it would survive and show green, so this pixel reveals a missing clip-space
        // fix-up.
        EXPECT_EQ(pixelAt(image, Size, 1, 3), clip ? (Rgba{0, 0, 0, 255}) : (Rgba{0, 255, 0, 255}));
        // Here z is about 0.39, inside the depth range, so the pixel is green in both modes; it
        // shows that the triangle was drawn at all.
        EXPECT_EQ(pixelAt(image, Size, 4, 28), (Rgba{0, 255, 0, 255}));
        // Outside the triangle in both modes. In an image flipped vertically this position would
        // fall inside it and read green.
        EXPECT_EQ(pixelAt(image, Size, 28, 2), (Rgba{0, 0, 0, 255}));
    }
}

TEST_P(DepthAndBlendPaths, SourceOneAlphaBlendsTheFirstColourWithTheTarget) {
    auto vs = shader(spv_clip_vert, sizeof(spv_clip_vert));
    auto fs = shader(spv_dual_frag, sizeof(spv_dual_frag));
    const RenderPushConstantRange range{0, 0, 0, 32, RenderShaderStageFlags::PIXEL};
    auto layout = device->createPipelineLayout({&range, 1});
    const RenderInputSlot slot{0, 12, RenderInputSlotClassification::PER_VERTEX_DATA};
    RenderInputElement element;
    element.format = RenderFormat::R32G32B32_FLOAT;
    // The long edge runs through the corner (1, 1), so one triangle covers every pixel. The
    // constant depth of 0.5 keeps near-plane handling out of this test.
    const float vertices[] = {-1.0f, -1.0f, 0.5f, 3.0f, -1.0f, 0.5f, -1.0f, 3.0f, 0.5f}; // the whole target
    auto vertexBuffer = uploadBuffer(vertices, sizeof(vertices), RenderBufferFlags::VERTEX);
    // Only the target's alpha factor varies, so red, green and blue are expected to be the same in
    // both rows.
    struct Case {
        RenderBlend dstAlpha;
        Rgba expected;
    };
    // Target (0, 0, 1, 0.5); colour (1, 0, 0, 0.5) weighed by the second output's alpha 0.25.
    const Case cases[] = {
        {RenderBlend::ZERO, {64, 0, 191, 128}}, // alpha: 0.5 x 1 + 0.5 x 0
        {RenderBlend::ONE, {64, 0, 191, 255}},  // alpha: 0.5 + 0.5
    };
    for (const Case& c : cases) {
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = layout.get();
        desc.vertexShader = vs.get();
        desc.pixelShader = fs.get();
        desc.renderTargetFormat[0] = Rgba8;
        desc.renderTargetCount = 1;
        RenderBlendDesc& blend = desc.renderTargetBlend[0];
        blend.blendEnabled = true;
        // Red is 1 x 0.25 + 0 x 0.75 = 0.25, or 64, and blue is 0 x 0.25 + 1 x 0.75 = 0.75, or
        // 191. Had the first output's own alpha of 0.5 been the weight, both would come out near
        // 128.
        blend.srcBlend = RenderBlend::SRC1_ALPHA;
        blend.dstBlend = RenderBlend::INV_SRC1_ALPHA;
        blend.srcBlendAlpha = RenderBlend::ONE;
        blend.dstBlendAlpha = c.dstAlpha;
        desc.inputSlots = &slot;
        desc.inputSlotsCount = 1;
        desc.inputElements = &element;
        desc.inputElementsCount = 1;
        auto pipeline = device->createGraphicsPipeline(desc);
        // Checked in this test because its blend factors read the second output; the pipelines of
        // the other test set no such factors.
        if (expectEmulated() && isGL()) {
            EXPECT_TRUE(static_cast<const GLPipeline&>(*pipeline).dualSourceEmulated);
        }
        const float colors[8] = {1.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.25f};
        run([&](RenderCommandList& l) {
            begin(l, {0.0f, 0.0f, 1.0f, 0.5f});
            l.setPipeline(pipeline.get());
            l.setGraphicsPipelineLayout(layout.get());
            l.setGraphicsPushConstants(0, colors);
            const RenderVertexBufferView view{vertexBuffer->at(0), sizeof(vertices)};
            l.setVertexBuffers(0, &view, 1, &slot);
            l.drawInstanced(3, 1, 0, 0);
        });
        const auto image = readTexture(target.get(), Size, Size, Rgba8);
        const Rgba got = pixelAt(image, Size, 16, 16);
        // One step of tolerance allows for rounding: 0.25 x 255 is 63.75 and 0.5 x 255 is 127.5,
        // which may be stored as 127 or 128. Green is zero in both source and target, so it must
        // match exactly.
        EXPECT_NEAR(got.r, c.expected.r, 1);
        EXPECT_EQ(got.g, c.expected.g);
        EXPECT_NEAR(got.b, c.expected.b, 1);
        EXPECT_NEAR(got.a, c.expected.a, 1);
    }
}

// Runs each test once per backend. The expected pixels are constants, so no backend's run depends
// on another's result.
INSTANTIATE_TEST_SUITE_P(Backends, DepthAndBlendPaths,
                         ::testing::Values(Backend::Vulkan, Backend::OpenGL, Backend::OpenGLES), backendName);

} // namespace
} // namespace rhi::test
