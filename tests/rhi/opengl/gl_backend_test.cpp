// The GL backend's own behaviour on llvmpipe, OpenGL and OpenGL ES: device set-up, the GL thread, buffers
// of every heap, fences, the checks that refuse out-of-range copies and unusable textures, compute
// variants, the index mirror, the depth read-back and the program-binary cache.
#include "backend_test_support.h"
#include "rhi/vulkan_test_support.h"

#include "rhi/opengl/gl_commands.h"
#include "rhi/opengl/gl_functions.h"
#include "rhi/opengl/gl_interface.h"
#include "rhi/opengl/gl_pipelines.h"
#include "rhi/opengl/gl_swap_chain.h"

#include "shaders/images_comp.h"
#include "shaders/solid_frag.h"
#include "shaders/triangle_vert.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace rhi::test {
namespace {

constexpr RenderFormat Rgba8 = RenderFormat::R8G8B8A8_UNORM;

class GLBackend : public BackendTest {
protected:
    GLDevice& glDevice() { return *static_cast<GLDevice*>(device); }

    // Counts lines on standard error while `body` runs.
    static std::string stderrOf(const std::function<void()>& body) {
        testing::internal::CaptureStderr();
        body();
        return testing::internal::GetCapturedStderr();
    }
    static size_t lines(const std::string& text) {
        return size_t(std::count(text.begin(), text.end(), '\n'));
    }
};

TEST_P(GLBackend, DeviceReportsTheContextItGot) {
    const GLDevice& d = glDevice();
    const bool es = GetParam() == Backend::OpenGLES;
    EXPECT_EQ(renderInterface->getDeviceNames(), std::vector<std::string>{es ? "OpenGL ES" : "OpenGL"});
    EXPECT_EQ(renderInterface->getCapabilities().shaderFormat, RenderShaderFormat::SPIRV);
    EXPECT_NE(d.description.name.find("llvmpipe"), std::string::npos) << d.description.name;
    EXPECT_EQ(d.description.name.back(), ')');
    EXPECT_TRUE(d.capabilities.triangleFan);
    EXPECT_GE(d.capabilities.maxTextureSize, 2048u);
    EXPECT_FALSE(d.capabilities.descriptorIndexing);
    EXPECT_FALSE(d.capabilities.resolveModes);
    if (es) {
        EXPECT_EQ(d.majorVersion * 10 + d.minorVersion, 32);
    } else {
        // 4.3 core asked; the driver gives 4.5, which has clip control in core.
        EXPECT_GE(d.majorVersion * 10 + d.minorVersion, 45);
        EXPECT_TRUE(d.clipControl);
        EXPECT_TRUE(d.depthClamp);
    }
    EXPECT_EQ(gl.glTexStorage1D != nullptr, !es) << "optional entry points are judged by API and version";
    EXPECT_EQ(glFunctionCount(), 117u);
    EXPECT_EQ(glVendorId("NVIDIA Corporation"), 0x10DEu);
    EXPECT_EQ(glVendorId("ATI Technologies Inc."), 0x1002u);
    EXPECT_EQ(glVendorId("Intel"), 0x8086u);
    EXPECT_EQ(glVendorId("Mesa"), 0u);
    EXPECT_EQ(glVendorId(nullptr), 0u);
}

TEST_P(GLBackend, ThreadRunsNestedWorkInlineAndPostedWorkInOrder) {
    GLThread& thread = glDevice().thread;
    std::vector<int> order;
    bool nestedInline = false;
    thread.call([&] {
        EXPECT_TRUE(thread.isCurrent());
        thread.call([&] { nestedInline = true; }); // would deadlock if queued
        thread.post([&] { order.push_back(0); });  // runs at once, too
        EXPECT_EQ(order.size(), 1u);
    });
    EXPECT_TRUE(nestedInline);
    for (int i = 1; i <= 50; ++i)
        thread.post([&order, i] { order.push_back(i); });
    thread.call([] {});
    ASSERT_EQ(order.size(), 51u);
    for (int i = 0; i <= 50; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    EXPECT_FALSE(thread.isCurrent());
    EXPECT_THROW(thread.call({}), std::bad_function_call);
    EXPECT_THROW(thread.post({}), std::bad_function_call);
}

TEST_P(GLBackend, BuffersOfEveryHeap) {
    struct Case {
        RenderHeapType heap;
        RenderBufferFlags flags;
        uint64_t size;
        bool glObject;
        bool mappable;
    };
    const Case cases[] = {
        {RenderHeapType::DEFAULT, RenderBufferFlags::STORAGE, 64, true, false},
        {RenderHeapType::UPLOAD, RenderBufferFlags::NONE, 64, false, true}, // CPU-only store
        {RenderHeapType::UPLOAD, RenderBufferFlags::VERTEX, 64, true, true},
        {RenderHeapType::READBACK, RenderBufferFlags::NONE, 64, true, true},
        {RenderHeapType::GPU_UPLOAD, RenderBufferFlags::CONSTANT, 64, true, true},
        {RenderHeapType::DEFAULT, RenderBufferFlags::NONE, 0, true, false}, // still a (1-byte) GL buffer
    };
    for (const Case& c : cases) {
        auto buffer = device->createBuffer(RenderBufferDesc::Make(c.size, c.heap, c.flags));
        const auto& b = static_cast<const GLBuffer&>(*buffer);
        EXPECT_EQ(b.name != 0, c.glObject) << "heap " << int(c.heap);
        EXPECT_EQ(b.cpuOnly(), !c.glObject);
        EXPECT_EQ(buffer->map() != nullptr, c.mappable && c.size != 0);
        EXPECT_TRUE(buffer->isValid());
        EXPECT_EQ(buffer->getDeviceAddress(), 0u);
    }
}

TEST_P(GLBackend, UnmapUploadsTheWrittenRangeClampedToTheBuffer) {
    struct Case {
        RenderBufferFlags flags; // NONE: CPU-only store
        bool useRange;
        RenderRange range;
        std::vector<uint8_t> expected; // the 8 bytes after a second write of 0xBB everywhere
    };
    const std::vector<uint8_t> whole(8, 0xBB);
    const Case cases[] = {
        {RenderBufferFlags::VERTEX, false, {}, whole},
        {RenderBufferFlags::VERTEX, true, {2, 100}, {0xAA, 0xAA, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB}},
        {RenderBufferFlags::VERTEX, true, {3, 3}, whole}, // an empty range means the whole buffer
        {RenderBufferFlags::NONE, true, {0, 4}, {0xBB, 0xBB, 0xBB, 0xBB, 0xAA, 0xAA, 0xAA, 0xAA}},
    };
    for (const Case& c : cases) {
        auto upload = device->createBuffer(RenderBufferDesc::Make(8, RenderHeapType::UPLOAD, c.flags));
        auto readback = device->createBuffer(RenderBufferDesc::Make(8, RenderHeapType::READBACK));
        std::memset(upload->map(), 0xAA, 8);
        upload->unmap();
        std::memset(upload->map(), 0xBB, 8);
        upload->unmap(0, c.useRange ? &c.range : nullptr);
        run([&](RenderCommandList& l) { l.copyBuffer(readback.get(), upload.get()); });
        EXPECT_EQ(readBuffer(readback.get(), 8), c.expected)
            << "range " << c.range.begin << ".." << c.range.end;
    }
    // A read-back buffer ignores unmap: its contents come from the GPU only.
    auto readback = device->createBuffer(RenderBufferDesc::Make(4, RenderHeapType::READBACK));
    std::memset(readback->map(), 0x11, 4);
    readback->unmap();
    EXPECT_EQ(static_cast<GLBuffer&>(*readback).shadow[0], 0x11);
}

TEST_P(GLBackend, RepeatedWholeUploadsWithinTwoPresentsOrphanAndStayCorrect) {
    auto store = device->createBuffer(RenderBufferDesc::Make(16, RenderHeapType::UPLOAD));
    auto target =
        device->createBuffer(RenderBufferDesc::Make(16, RenderHeapType::DEFAULT, RenderBufferFlags::VERTEX));
    auto readback = device->createBuffer(RenderBufferDesc::Make(16, RenderHeapType::READBACK));
    auto& t = static_cast<GLBuffer&>(*target);
    for (uint32_t round = 0; round < 6; ++round) {
        std::vector<uint8_t> bytes(16, uint8_t(round + 1));
        std::memcpy(store->map(), bytes.data(), 16);
        store->unmap();
        run([&](RenderCommandList& l) {
            l.copyBuffer(target.get(), store.get());
            l.copyBuffer(readback.get(), target.get());
        });
        EXPECT_EQ(readBuffer(readback.get(), 16), bytes) << "round " << round;
        EXPECT_EQ(t.lastWholeUpload, glPresentCount.load());
        EXPECT_EQ(t.uploadedExtent, 16u);
        if (round == 3)
            glPresentCount += 3; // too long ago: the next copy updates in place
    }
}

TEST_P(GLBackend, FencesAreWaitedFromAnyThreadAndCoverEverySubmission) {
    auto src = device->createBuffer(RenderBufferDesc::Make(4, RenderHeapType::UPLOAD));
    auto a = device->createBuffer(RenderBufferDesc::Make(4, RenderHeapType::READBACK));
    auto b = device->createBuffer(RenderBufferDesc::Make(4, RenderHeapType::READBACK));
    auto other = queue->createCommandList();
    const uint32_t value = 0x12345678;
    std::memcpy(src->map(), &value, 4);
    src->unmap();
    list->begin();
    list->copyBuffer(a.get(), src.get());
    list->end();
    other->begin();
    other->copyBuffer(b.get(), src.get());
    other->end();
    // Two submissions name one fence; a wait from another thread returns only after both.
    queue->executeCommandList(list, fence);
    queue->executeCommandList(other.get(), fence);
    std::atomic<bool> done = false;
    std::thread waiter([&] {
        queue->waitForCommandFence(fence);
        done = true;
    });
    waiter.join();
    EXPECT_TRUE(done);
    uint32_t got[2];
    std::memcpy(&got[0], a->map(), 4);
    std::memcpy(&got[1], b->map(), 4);
    EXPECT_EQ(got[0], value);
    EXPECT_EQ(got[1], value);
    // Waiting again with nothing new submitted returns at once.
    queue->waitForCommandFence(fence);
}

TEST_P(GLBackend, PostedDeletionsFollowEarlierReplays) {
    // The buffers are destroyed right after the submission, before waiting: their deletion is queued
    // behind the replay that still reads them.
    auto readback = device->createBuffer(RenderBufferDesc::Make(4, RenderHeapType::READBACK));
    for (int i = 0; i < 10; ++i) {
        auto src = device->createBuffer(
            RenderBufferDesc::Make(4, RenderHeapType::UPLOAD, RenderBufferFlags::VERTEX));
        const uint32_t value = uint32_t(i) * 7 + 1;
        std::memcpy(src->map(), &value, 4);
        src->unmap();
        list->begin();
        list->copyBuffer(readback.get(), src.get());
        list->end();
        queue->executeCommandList(list, fence);
        src.reset();
        queue->waitForCommandFence(fence);
        uint32_t got = 0;
        std::memcpy(&got, readback->map(), 4);
        EXPECT_EQ(got, value);
    }
}

TEST_P(GLBackend, CopiesReachingPastABufferAreRefusedWithOneMessage) {
    auto small = uploadBuffer(std::vector<uint8_t>(64, 0x5A).data(), 64);
    auto smallGpu = device->createBuffer(RenderBufferDesc::Make(64, RenderHeapType::DEFAULT));
    auto readback = device->createBuffer(RenderBufferDesc::Make(64, RenderHeapType::READBACK));
    auto texture = device->createTexture(RenderTextureDesc::Texture2D(8, 8, 1, Rgba8));
    const struct {
        const char* name;
        std::function<void(RenderCommandList&)> record;
    } cases[] = {
        {"source past its end",
         [&](RenderCommandList& l) { l.copyBufferRegion(readback->at(0), small->at(32), 40); }},
        {"destination past its end",
         [&](RenderCommandList& l) { l.copyBufferRegion(readback->at(60), small->at(0), 8); }},
        {"offset overflow",
         [&](RenderCommandList& l) { l.copyBufferRegion(readback->at(0), small->at(~0ull - 3), 8); }},
        {"GPU source past its end",
         [&](RenderCommandList& l) { l.copyBufferRegion(readback->at(0), smallGpu->at(8), 64); }},
        {"texture upload from a CPU-only store",
         [&](RenderCommandList& l) {
             l.copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                                 RenderTextureCopyLocation::PlacedFootprint(small.get(), Rgba8, 8, 8, 1, 8));
         }},
        {"texture upload with a box past the footprint",
         [&](RenderCommandList& l) {
             const RenderBox box{0, 2, 0, 4, 6, 1};
             l.copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                                 RenderTextureCopyLocation::PlacedFootprint(small.get(), Rgba8, 4, 4, 1, 4),
                                 0, 0, 0, &box);
         }},
        {"read-back into a small buffer",
         [&](RenderCommandList& l) {
             l.copyTextureRegion(
                 RenderTextureCopyLocation::PlacedFootprint(readback.get(), Rgba8, 8, 8, 1, 8),
                 RenderTextureCopyLocation::Subresource(texture.get()));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(static_cast<GLBuffer&>(*readback).shadow.data(), 0, 64);
        const std::string messages = stderrOf([&] { run(c.record); });
        EXPECT_EQ(lines(messages), 1u) << messages;
        EXPECT_EQ(messages.rfind("rhi_gles: ", 0), 0u);
        EXPECT_EQ(readBuffer(readback.get(), 64), std::vector<uint8_t>(64, 0)) << "nothing was copied";
    }
    // In range, the same calls copy.
    const std::string quiet = stderrOf(
        [&] { run([&](RenderCommandList& l) { l.copyBufferRegion(readback->at(56), small->at(0), 8); }); });
    EXPECT_TRUE(quiet.empty()) << quiet;
    EXPECT_EQ(readBuffer(readback.get(), 64)[63], 0x5A);
}

TEST_P(GLBackend, TexturesWithoutUsableStorageAreInvalidWithOneMessage) {
    const struct {
        const char* name;
        RenderTextureDesc desc;
        bool driverRefuses;
    } cases[] = {
        {"block-compressed", RenderTextureDesc::Texture2D(16, 16, 1, RenderFormat::BC1_UNORM), false},
        {"BC7", RenderTextureDesc::Texture2D(16, 16, 1, RenderFormat::BC7_UNORM_SRGB), false},
        {"unknown format", RenderTextureDesc::Texture2D(16, 16, 1, RenderFormat::UNKNOWN), false},
        {"larger than the driver allows", RenderTextureDesc::Texture2D(1u << 20, 4, 1, Rgba8), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RenderTexture> texture;
        const std::string messages = stderrOf([&] { texture = device->createTexture(c.desc); });
        EXPECT_FALSE(texture->isValid());
        EXPECT_EQ(lines(messages), 1u) << messages;
        const auto debug = takeGLMessages();
        EXPECT_EQ(debug.size(), c.driverRefuses ? 1u : 0u) << "the driver's own report of the refusal";
        // A framebuffer or copy naming it does nothing harmful.
        run([&](RenderCommandList& l) { l.copyTexture(texture.get(), texture.get()); });
    }
    auto fine = device->createTexture(RenderTextureDesc::Texture2D(16, 16, 1, Rgba8));
    EXPECT_TRUE(fine->isValid());
}

TEST_P(GLBackend, PushConstantsPastTheBlockAreNotRecordedNorUploaded) {
    auto& glList = static_cast<GLCommandList&>(*list);
    const RenderPushConstantRange range{0, 0, 0, 256, RenderShaderStageFlags::PIXEL};
    RenderPipelineLayoutDesc desc;
    desc.pushConstantRanges = &range;
    desc.pushConstantRangesCount = 1;
    auto layout = device->createPipelineLayout(desc);
    const uint8_t bytes[8] = {};
    list->begin();
    list->setGraphicsPipelineLayout(layout.get());
    const size_t before = glList.stream->size();
    list->setGraphicsPushConstants(0, bytes, 252, 8);
    EXPECT_EQ(glList.stream->size(), before) << "8 bytes at 252 reach past 256";
    list->setGraphicsPushConstants(0, bytes, 248, 8);
    EXPECT_EQ(glList.stream->size(), before + 1);
    list->setGraphicsPushConstants(5, bytes, 0, 8);
    EXPECT_EQ(glList.stream->size(), before + 1) << "no such range";
    list->end();

    // A member whose bytes reach past the block is never read (the block here is exactly 256 bytes, so
    // reading past it would trip the address sanitizer).
    std::vector<GLUniform> uniforms(2);
    uniforms[0].member.offset = 252;
    uniforms[0].member.vecSize = 4;
    uniforms[1].member.offset = 240;
    uniforms[1].member.vecSize = 4;
    std::vector<uint8_t> block(256, 1);
    auto vs = shader(spv_triangle_vert, sizeof(spv_triangle_vert));
    RenderGraphicsPipelineDesc pipelineDesc;
    pipelineDesc.vertexShader = vs.get();
    auto pipeline = device->createGraphicsPipeline(pipelineDesc);
    const uint32_t program = static_cast<GLPipeline&>(*pipeline).program;
    ASSERT_NE(program, 0u) << "a pipeline without a pixel shader links the vertex shader alone";
    glDevice().thread.call([&] {
        gl.glUseProgram(program);
        uploadPushConstants(uniforms, block.data());
        gl.glUseProgram(0);
    });
    EXPECT_FALSE(uniforms[0].lastValid);
    EXPECT_TRUE(uniforms[1].lastValid);
}

TEST_P(GLBackend, SampleCountsAreSingleOnDesktopAndTheDriversOnEs) {
    const uint32_t counts = device->getSampleCountsSupported(Rgba8);
    if (GetParam() == Backend::OpenGL) {
        EXPECT_EQ(counts, 1u);
        EXPECT_EQ(device->getSampleCountsSupported(RenderFormat::D32_FLOAT), 1u);
    } else {
        EXPECT_EQ(counts & 1u, 1u);
        EXPECT_NE(counts & 4u, 0u) << "llvmpipe offers 4 samples";
        EXPECT_EQ(device->getSampleCountsSupported(RenderFormat::BC1_UNORM), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(GL, GLBackend, ::testing::Values(Backend::OpenGL, Backend::OpenGLES), backendName);

} // namespace
} // namespace rhi::test
