// The paths of ARM drivers, taken on llvmpipe through the factory's test switch: the program-binary cache
// (stored, reloaded, and rebuilt when a file is short or damaged) and the pixel shader's depth fetch from
// the framebuffer instead of the depth texture.
#include "backend_test_support.h"
#include "rhi/solid_triangle.h"
#include "rhi/vulkan_test_support.h"

#include "rhi/opengl/gl_interface.h"
#include "rhi/opengl/gl_pipelines.h"

#include "shaders/clip_vert.h"
#include "shaders/depth_frag.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace rhi::test {
namespace {

namespace fs = std::filesystem;
constexpr uint32_t Size = 16;
constexpr RenderFormat Rgba8 = RenderFormat::R8G8B8A8_UNORM;

// A file that cannot be opened yields an empty vector, not an error, so callers check existence or
// size.
std::vector<char> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& path, const std::vector<char>& bytes) {
    // The stream is a temporary, so the file is flushed and closed at the end of the statement and
    // the next reader sees all the bytes.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));
}

// Makes its own interface and device for each test instead of borrowing the shared ones, because
// the ARM switch has to be set when the interface is created.
class ArmPaths : public ::testing::TestWithParam<Backend> {
protected:
    // The process id in the name keeps tests running in parallel processes out of each other's
    // cache. The variable is set before the first device exists, and anything left under the same
    // name is removed first, so the first pipeline is a miss.
    static void SetUpTestSuite() {
        cacheDir = fs::temp_directory_path() / ("velto-program-cache-" + std::to_string(getpid()));
        fs::remove_all(cacheDir);
        setenv("VX64_PROGRAM_CACHE_DIR", cacheDir.c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove_all(cacheDir); }
    void SetUp() override {
        keepMesaLoaded();
        GLInterfaceOptions options;
        options.debug = true;
        options.forceArm = true;
        options.onDebugMessage = [](const char* message, bool severe) {
            if (severe)
                ADD_FAILURE() << "GL: " << message;
        };
        renderInterface = createGLInterface(nullptr, GetParam() == Backend::OpenGLES, options);
        device = renderInterface->createDevice("");
        ASSERT_NE(device, nullptr);
        queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        fence = device->createCommandFence();
    }
    // Dependents are released before the device, and the device before the interface.
    void TearDown() override {
        fence.reset();
        list.reset();
        queue.reset();
        device.reset();
        renderInterface.reset();
    }
    GLDevice& glDevice() { return static_cast<GLDevice&>(*device); }
    void run(const std::function<void(RenderCommandList&)>& record) {
        list->begin();
        record(*list);
        list->end();
        queue->executeCommandList(list.get(), fence.get());
        queue->waitForCommandFence(fence.get());
    }
    // Reads a Size by Size image of 4-byte texels, 1024 bytes in all. The bytes are copied into
    // the vector before the read-back buffer is destroyed on return.
    std::vector<uint8_t> read(RenderTexture* texture) {
        auto readback =
            device->createBuffer(RenderBufferDesc::Make(Size * Size * 4, RenderHeapType::READBACK));
        run([&](RenderCommandList& l) {
            l.copyTextureRegion(
                RenderTextureCopyLocation::PlacedFootprint(readback.get(), Rgba8, Size, Size, 1, Size),
                RenderTextureCopyLocation::Subresource(texture));
        });
        const auto* p = static_cast<const uint8_t*>(readback->map());
        return {p, p + Size * Size * 4};
    }

    // A pipeline drawing the solid triangle, and the colour it drew at a covered pixel.
    std::unique_ptr<RenderPipeline> triangle(Rgba& drawn) {
        // Making the triangle creates its pipeline, so each call of this helper passes through the
        // program cache once. The sources are the same each time, and so is the cache file.
        SolidTriangle t = makeSolidTriangle(*device);
        auto target = device->createTexture(
            RenderTextureDesc::Texture2D(Size, Size, 1, Rgba8, RenderTextureFlags::RENDER_TARGET));
        const RenderTexture* attachment = target.get();
        RenderFramebufferDesc fbDesc;
        fbDesc.colorAttachments = &attachment;
        fbDesc.colorAttachmentsCount = 1;
        auto framebuffer = device->createFramebuffer(fbDesc);
        const float yellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};
        run([&](RenderCommandList& l) {
            l.setFramebuffer(framebuffer.get());
            // The opaque black background differs from yellow, so a program that draws nothing
            // cannot pass.
            l.clearColor(0, {0.0f, 0.0f, 0.0f, 1.0f});
            t.bind(l, yellow);
            l.drawInstanced(3, 1, 0, 0);
        });
        drawn = pixelAt(read(target.get()), Size, 1, 14);
        // The pipeline is a member of a local object, so it needs an explicit move. It outlives
        // the triangle's other parts, and the caller reads its shader sources.
        return std::move(t.pipeline);
    }

    // Builds the path from the GL version and the two sources kept in the pipeline, so the test
    // looks at the very file that belongs to this program.
    fs::path cacheFileOf(const RenderPipeline& pipeline) {
        const auto& p = static_cast<const GLPipeline&>(pipeline);
        return GLProgramCache::path(glDevice().glVersion, p.vertexSource, p.pixelSource);
    }

    static fs::path cacheDir;
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderCommandFence> fence;
};

fs::path ArmPaths::cacheDir;

TEST_P(ArmPaths, ProgramCacheStoresReloadsAndRebuildsShortOrDamagedFiles) {
    ASSERT_TRUE(glDevice().arm);
    EXPECT_EQ(GLProgramCache::directory(), cacheDir.string());
    const Rgba yellow{255, 255, 0, 255};
    Rgba drawn{};
    auto first = triangle(drawn);
    EXPECT_EQ(drawn, yellow);
    const fs::path file = cacheFileOf(*first);
    ASSERT_TRUE(fs::exists(file)) << file;
    const std::vector<char> stored = readFile(file);
    // The first four bytes are the format word, so a file of exactly 4 bytes would hold no binary
    // at all.
    ASSERT_GT(stored.size(), 4u) << "format word, then the binary";

    // The key is FNV-1a over GL_VERSION and both sources, as an independent implementation computes it.
    const auto& p = static_cast<const GLPipeline&>(*first);
    const fs::path keyInput = cacheDir / "key-input";
    writeFile(keyInput, [&] {
        const std::string all = glDevice().glVersion + p.vertexSource + p.pixelSource;
        return std::vector<char>(all.begin(), all.end());
    }());
    // FNV-1a takes the exclusive or first and multiplies second; swapping the two gives another
    // hash. The mask cuts Python's unbounded integers to 64 bits, as unsigned overflow does in
    // C++. For the single byte "a" the result is af63dc4c8601ec8c. Padding to 16 digits keeps
    // leading zeros, which the file name has too.
    const std::string script =
        "python3 -c \"import sys\nh=0xcbf29ce484222325\n"
        "for b in open(sys.argv[1],'rb').read(): h=((h^b)*0x100000001b3)&0xFFFFFFFFFFFFFFFF\n"
        "print('%016x'%h)\" " +
        keyInput.string();
    FILE* pipe = popen(script.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // The script prints 16 digits and a newline. Taking just the first 16 characters below drops
    // the newline.
    char hex[64] = {};
    ASSERT_NE(std::fgets(hex, sizeof(hex), pipe), nullptr);
    pclose(pipe);
    EXPECT_EQ(file.filename().string(), "vx64-" + std::string(hex, 16) + ".bin");
    char own[17];
    std::snprintf(
        own, sizeof(own), "%016llx",
        (unsigned long long)GLProgramCache::key(glDevice().glVersion, p.vertexSource, p.pixelSource));
    EXPECT_EQ(std::string(hex, 16), own);

    // A hit loads the binary and leaves the file alone.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    // Moving the time back a day makes a rewrite visible: storing the file again would set its
    // time to the present.
    fs::last_write_time(file, old);
    auto second = triangle(drawn);
    EXPECT_EQ(drawn, yellow);
    EXPECT_EQ(fs::last_write_time(file), old) << "a hit is not stored again";

    // A file of only the format word is a miss: compiled and stored again.
    writeFile(file, std::vector<char>(stored.begin(), stored.begin() + 4));
    auto third = triangle(drawn);
    EXPECT_EQ(drawn, yellow);
    // The file had been cut to 4 bytes, so the full size shows that a binary was stored again.
    EXPECT_EQ(readFile(file).size(), stored.size());

    // A damaged binary is refused by the driver, rebuilt from source and rewritten.
    std::vector<char> damaged = stored;
    // Starting at byte 4 leaves the format word intact, so the damage lies in the binary alone.
    // Bytes 4, 7, 10 and so on are changed, and an exclusive or with a non-zero value alters each
    // byte it touches.
    for (size_t i = 4; i < damaged.size(); i += 3)
        damaged[i] = char(damaged[i] ^ 0x5A);
    writeFile(file, damaged);
    auto fourth = triangle(drawn);
    EXPECT_EQ(drawn, yellow);
    // Both checks are needed: the damaged copy has the right size already, so size alone would not
    // show that the file was rewritten.
    EXPECT_NE(readFile(file), damaged);
    EXPECT_EQ(readFile(file).size(), stored.size());
}

TEST_P(ArmPaths, TheDepthTextureReadsTheFragmentsOwnDepth) {
    ASSERT_TRUE(glDevice().armFetchDepthStencil)
        << "llvmpipe offers GL_ARM_shader_framebuffer_fetch_depth_stencil";
    // depth.frag writes the red channel from a texel fetch of the depth texture at set 3, binding 2. That
    // texture holds 0.9 everywhere; the depth attachment holds 0.25. The fetch must read the attachment.
    const RenderDescriptorRange range{RenderDescriptorRangeType::TEXTURE, 1, 2};
    // The shader uses set 3, so the layout has to list four sets; the first three stay empty.
    RenderDescriptorSetDesc sets[4];
    sets[3] = {&range, 1};
    auto layout = device->createPipelineLayout({nullptr, 0, sets, 4});
    auto set = device->createDescriptorSet(sets[3]);
    auto texture =
        device->createTexture(RenderTextureDesc::Texture2D(Size, Size, 1, RenderFormat::R32_FLOAT));
    std::vector<float> nines(Size * Size, 0.9f);
    auto staging = uploadTo(*device, nines.data(), nines.size() * 4);
    // The index counts descriptors within the set and is not the binding number: the texture sits
    // at binding 2 but is descriptor 0.
    set->setTexture(0, texture.get(), RenderTextureLayout::SHADER_READ);
    auto color = device->createTexture(
        RenderTextureDesc::Texture2D(Size, Size, 1, Rgba8, RenderTextureFlags::RENDER_TARGET));
    auto depth = device->createTexture(RenderTextureDesc::Texture2D(Size, Size, 1, RenderFormat::D32_FLOAT,
                                                                    RenderTextureFlags::DEPTH_TARGET));
    const RenderTexture* c = color.get();
    RenderFramebufferDesc fbDesc;
    fbDesc.colorAttachments = &c;
    fbDesc.colorAttachmentsCount = 1;
    fbDesc.depthAttachment = depth.get();
    auto framebuffer = device->createFramebuffer(fbDesc);
    auto vs = device->createShader(spv_clip_vert, sizeof(spv_clip_vert), "main", RenderShaderFormat::SPIRV);
    auto ps = device->createShader(spv_depth_frag, sizeof(spv_depth_frag), "main", RenderShaderFormat::SPIRV);
    const RenderInputSlot slot{0, 12, RenderInputSlotClassification::PER_VERTEX_DATA};
    RenderInputElement element;
    element.format = RenderFormat::R32G32B32_FLOAT;
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout.get();
    desc.vertexShader = vs.get();
    desc.pixelShader = ps.get();
    desc.renderTargetFormat[0] = Rgba8;
    desc.renderTargetCount = 1;
    desc.depthTargetFormat = RenderFormat::D32_FLOAT;
    desc.depthEnabled = true;
    // Every fragment passes whatever its own depth of 0.5, and with depth writes off the
    // attachment keeps the cleared 0.25 that the shader is to read.
    desc.depthFunction = RenderComparisonFunction::ALWAYS;
    desc.depthWriteEnabled = false;
    desc.inputSlots = &slot;
    desc.inputSlotsCount = 1;
    desc.inputElements = &element;
    desc.inputElementsCount = 1;
    auto pipeline = device->createGraphicsPipeline(desc);
    EXPECT_NE(static_cast<const GLPipeline&>(*pipeline).pixelSource.find("gl_LastFragDepthARM"),
              std::string::npos);
    // One oversized triangle with corners at (-1, -1), (3, -1) and (-1, 3) covers the whole
    // target, so any pixel can be sampled.
    const float vertices[] = {-1.0f, -1.0f, 0.5f, 3.0f, -1.0f, 0.5f, -1.0f, 3.0f, 0.5f};
    auto vertexBuffer = uploadTo(*device, vertices, sizeof(vertices), RenderBufferFlags::VERTEX);
    run([&](RenderCommandList& l) {
        l.copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                            RenderTextureCopyLocation::PlacedFootprint(staging.get(), RenderFormat::R32_FLOAT,
                                                                       Size, Size, 1, Size));
        l.setFramebuffer(framebuffer.get());
        // The blue background makes the last check meaningful: a blue channel of 0 proves that the
        // pixel was drawn over.
        l.clearColor(0, {0.0f, 0.0f, 1.0f, 1.0f});
        l.clearDepthStencil(true, false, 0.25f, 0);
        l.setPipeline(pipeline.get());
        l.setGraphicsPipelineLayout(layout.get());
        l.setGraphicsDescriptorSet(set.get(), 3);
        const RenderVertexBufferView view{vertexBuffer->at(0), sizeof(vertices)};
        l.setVertexBuffers(0, &view, 1, &slot);
        l.drawInstanced(3, 1, 0, 0);
    });
    const Rgba got = pixelAt(read(color.get()), Size, 7, 9);
    // 0.25 * 255 is 63.75, which rounds to 64. The texture's 0.9 would give about 230 and the
    // triangle's own depth of 0.5 about 128, so the three possible sources cannot be confused.
    EXPECT_NEAR(got.r, 64, 1) << "the attachment's 0.25, not the texture's 0.9";
    EXPECT_EQ(got.b, 0);
}

INSTANTIATE_TEST_SUITE_P(GL, ArmPaths, ::testing::Values(Backend::OpenGL, Backend::OpenGLES), backendName);

} // namespace
} // namespace rhi::test
