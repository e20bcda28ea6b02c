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

#include "shaders/fetch_uint_frag.h"
#include "shaders/fullscreen_vert.h"
#include "shaders/images_comp.h"
#include "shaders/resources_frag.h"
#include "shaders/resources_vert.h"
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
    // The cast holds because the suites built on this fixture are instantiated with the two GL
    // backends and never with Vulkan.
    GLDevice& glDevice() { return *static_cast<GLDevice*>(device); }

    // Counts lines on standard error while `body` runs.
    static std::string stderrOf(const std::function<void()>& body) {
        // The capture covers the whole process, including the GL thread. The body must therefore
        // wait for the work it submits, as run does, or a late message would fall outside the
        // capture. Captures cannot be nested.
        testing::internal::CaptureStderr();
        body();
        return testing::internal::GetCapturedStderr();
    }
    // Counts newline characters, so text after the last newline would not count as a line.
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
        // Version 3.2 becomes 3 * 10 + 2 = 32, which lets one comparison cover the major and minor
        // numbers.
        EXPECT_EQ(d.majorVersion * 10 + d.minorVersion, 32);
    } else {
        // 4.3 core asked; the driver gives 4.5, which has clip control in core.
        EXPECT_GE(d.majorVersion * 10 + d.minorVersion, 45);
        EXPECT_TRUE(d.clipControl);
        EXPECT_TRUE(d.depthClamp);
    }
    // OpenGL ES has no 1D textures, so this pointer has to stay null there without making the
    // device fail.
    EXPECT_EQ(gl.glTexStorage1D != nullptr, !es) << "optional entry points are judged by API and version";
    // The count is fixed here, so adding or removing a GL entry point means changing this number
    // too.
    EXPECT_EQ(glFunctionCount(), 117u);
    // Known vendor strings map to their PCI vendor ids. An unknown name and a null pointer both
    // have to give 0.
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
        // Work posted from the GL thread itself is run inline, which is why the element is already
        // there on the next statement, before the outer call has returned.
        thread.post([&] { order.push_back(0); });  // runs at once, too
        EXPECT_EQ(order.size(), 1u);
    });
    EXPECT_TRUE(nestedInline);
    // The index is captured by value because the loop has moved on by the time the work runs. The
    // vector is captured by reference and must not be read here until the queue is drained.
    for (int i = 1; i <= 50; ++i)
        thread.post([&order, i] { order.push_back(i); });
    // An empty call serves as a barrier: it returns after the fifty posts queued before it, and
    // from then on this thread can read the vector without a race.
    thread.call([] {});
    // One element comes from the nested post and fifty from the loop, so index and value agree
    // from 0 to 50.
    ASSERT_EQ(order.size(), 51u);
    for (int i = 0; i <= 50; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    EXPECT_FALSE(thread.isCurrent());
    // An empty function has to throw in the caller. Once queued it would fail on the GL thread,
    // away from the code that passed it.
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
    // An upload buffer with no usage flags has no GL object, while the same heap with VERTEX has
    // one. Other tests choose their staging buffers by this difference.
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
        // GL never hands out buffer name 0, so 0 stands for a buffer without a GL object.
        EXPECT_EQ(b.name != 0, c.glObject) << "heap " << int(c.heap);
        EXPECT_EQ(b.cpuOnly(), !c.glObject);
        EXPECT_EQ(buffer->map() != nullptr, c.mappable && c.size != 0);
        EXPECT_TRUE(buffer->isValid());
        EXPECT_EQ(buffer->getDeviceAddress(), 0u);
    }
}

// Fills the buffer with 0xAA and publishes it, then overwrites all mapped bytes with 0xBB and
// publishes just a range. Bytes outside the range must still read 0xAA in a copy, which shows
// exactly what unmap passed on.
TEST_P(GLBackend, UnmapUploadsTheWrittenRangeClampedToTheBuffer) {
    struct Case {
        RenderBufferFlags flags; // NONE: CPU-only store
        bool useRange;
        RenderRange range;
        std::vector<uint8_t> expected; // the 8 bytes after a second write of 0xBB everywhere
    };
    const std::vector<uint8_t> whole(8, 0xBB);
    // The range 2..100 is cut to 2..8, so six bytes change. The last row shows that a CPU-only
    // store obeys the range as well: bytes 4 to 7 were written through the mapping, yet copies
    // still see the old 0xAA.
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
        // Publishing the whole buffer here sets the baseline; without it the bytes outside the
        // range would have no known value.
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
    // Looks at the CPU copy directly. Unmapping must neither clear it nor replace it.
    EXPECT_EQ(static_cast<GLBuffer&>(*readback).shadow[0], 0x11);
}

TEST_P(GLBackend, RepeatedWholeUploadsWithinTwoPresentsOrphanAndStayCorrect) {
    auto store = device->createBuffer(RenderBufferDesc::Make(16, RenderHeapType::UPLOAD));
    auto target =
        device->createBuffer(RenderBufferDesc::Make(16, RenderHeapType::DEFAULT, RenderBufferFlags::VERTEX));
    auto readback = device->createBuffer(RenderBufferDesc::Make(16, RenderHeapType::READBACK));
    auto& t = static_cast<GLBuffer&>(*target);
    // Rounds 0 to 3 share one present count. After round 3 the count rises by 3, so round 4 finds
    // the last whole upload too old and round 5 finds a recent one again. The contents must be
    // right on both paths.
    for (uint32_t round = 0; round < 6; ++round) {
        // Each round has its own fill value, 1 to 6, so data left from an earlier round cannot
        // pass for the new data.
        std::vector<uint8_t> bytes(16, uint8_t(round + 1));
        std::memcpy(store->map(), bytes.data(), 16);
        store->unmap();
        run([&](RenderCommandList& l) {
            // The second copy reads the target in the same submission that has just replaced its
            // contents, so the upload has to take effect in command order.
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
    // A second list is needed because both recordings must exist before either is submitted.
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
    // The join also orders the two threads, so the buffers read below hold what the waiter waited
    // for.
    waiter.join();
    EXPECT_TRUE(done);
    // The two buffers are filled by different submissions. Checking both after one wait shows that
    // the second use of the fence did not hide the first.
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
    // The values run 1, 8, 15 up to 64, so a copy that read a deleted or earlier buffer would show
    // a wrong number.
    for (int i = 0; i < 10; ++i) {
        // The VERTEX flag gives this upload buffer a GL object. Without it there would be a
        // CPU-only store and no GL deletion to put in order.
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
    // Each case breaks one limit of a 64-byte buffer: 32 + 40 = 72, 60 + 8 = 68 and 8 + 64 = 72
    // bytes, or an 8 by 8 image of 4-byte texels, which needs 256. In the overflow case the offset
    // is 2^64 - 4, and adding 8 wraps to 4, so a check that just compares the sum with the size
    // would let it through.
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
             // The 4 by 4 footprint fits the 64 bytes exactly, but the box takes rows 2 to 5 and
             // the footprint ends at row 3. The box has to be checked as well as the buffer size.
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
        // Clears the CPU copy before each case, so any byte written by a refused copy shows up in
        // the comparison below.
        std::memset(static_cast<GLBuffer&>(*readback).shadow.data(), 0, 64);
        const std::string messages = stderrOf([&] { run(c.record); });
        EXPECT_EQ(lines(messages), 1u) << messages;
        // A reverse search limited to position 0 is a prefix test: it gives 0 exactly when the
        // text begins with the tag.
        EXPECT_EQ(messages.rfind("rhi_gles: ", 0), 0u);
        EXPECT_EQ(readBuffer(readback.get(), 64), std::vector<uint8_t>(64, 0)) << "nothing was copied";
    }
    // In range, the same calls copy.
    const std::string quiet = stderrOf(
        [&] { run([&](RenderCommandList& l) { l.copyBufferRegion(readback->at(56), small->at(0), 8); }); });
    // The accepted copy covers bytes 56 to 63 and ends exactly at the buffer's size, so the check
    // must refuse what goes past the end and not what reaches it.
    EXPECT_TRUE(quiet.empty()) << quiet;
    EXPECT_EQ(readBuffer(readback.get(), 64)[63], 0x5A);
}

TEST_P(GLBackend, TexturesWithoutUsableStorageAreInvalidWithOneMessage) {
    const struct {
        const char* name;
        RenderTextureDesc desc;
        // Tells who refuses. The first three formats are turned down before GL reports anything,
        // while the oversized texture gets as far as the driver, which leaves a debug message of
        // its own.
        bool driverRefuses;
    } cases[] = {
        {"block-compressed", RenderTextureDesc::Texture2D(16, 16, 1, RenderFormat::BC1_UNORM), false},
        {"BC7", RenderTextureDesc::Texture2D(16, 16, 1, RenderFormat::BC7_UNORM_SRGB), false},
        {"unknown format", RenderTextureDesc::Texture2D(16, 16, 1, RenderFormat::UNKNOWN), false},
        {"larger than the driver allows", RenderTextureDesc::Texture2D(1u << 20, 4, 1, Rgba8), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the captured body so that the texture survives it and can be examined
        // and used afterwards.
        std::unique_ptr<RenderTexture> texture;
        const std::string messages = stderrOf([&] { texture = device->createTexture(c.desc); });
        EXPECT_FALSE(texture->isValid());
        EXPECT_EQ(lines(messages), 1u) << messages;
        // Taking the messages also removes them from the list. The expected driver error would
        // otherwise be reported as a failure in TearDown.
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
    // The stream grows by one entry for each recorded command, so its size shows whether a call
    // was dropped or kept.
    const size_t before = glList.stream->size();
    list->setGraphicsPushConstants(0, bytes, 252, 8);
    EXPECT_EQ(glList.stream->size(), before) << "8 bytes at 252 reach past 256";
    // 248 + 8 is exactly 256, the largest end that still fits the range.
    list->setGraphicsPushConstants(0, bytes, 248, 8);
    EXPECT_EQ(glList.stream->size(), before + 1);
    list->setGraphicsPushConstants(5, bytes, 0, 8);
    EXPECT_EQ(glList.stream->size(), before + 1) << "no such range";
    list->end();

    // A member whose bytes reach past the block is never read (the block here is exactly 256 bytes, so
    // reading past it would trip the address sanitizer).
    std::vector<GLUniform> uniforms(2);
    // A vector of four components takes 16 bytes. At offset 252 it would end at 268, past the
    // 256-byte block; at offset 240 it ends at 256 and is uploaded.
    uniforms[0].member.offset = 252;
    uniforms[0].member.vecSize = 4;
    uniforms[1].member.offset = 240;
    uniforms[1].member.vecSize = 4;
    std::vector<uint8_t> block(256, 1);
    // The upload needs some linked program in use, and its uniforms do not matter here, so the
    // smallest pipeline will do.
    auto vs = shader(spv_triangle_vert, sizeof(spv_triangle_vert));
    RenderGraphicsPipelineDesc pipelineDesc;
    pipelineDesc.vertexShader = vs.get();
    auto pipeline = device->createGraphicsPipeline(pipelineDesc);
    const uint32_t program = static_cast<GLPipeline&>(*pipeline).program;
    ASSERT_NE(program, 0u) << "a pipeline without a pixel shader links the vertex shader alone";
    // GL calls need the context, which is current on the GL thread, so the direct calls are
    // wrapped in thread work. The call returns when they are done, and the local vectors stay
    // alive for that long.
    glDevice().thread.call([&] {
        gl.glUseProgram(program);
        uploadPushConstants(uniforms, block.data());
        gl.glUseProgram(0);
    });
    // The flag tells the members apart: it stays false for the one that was skipped and turns true
    // for the one whose value was read and uploaded.
    EXPECT_FALSE(uniforms[0].lastValid);
    EXPECT_TRUE(uniforms[1].lastValid);
}

TEST_P(GLBackend, SampleCountsAreSingleOnDesktopAndTheDriversOnEs) {
    // The result is a bit mask in which each bit's value is a sample count: 1 for single sampling,
    // 4 for four samples.
    const uint32_t counts = device->getSampleCountsSupported(Rgba8);
    if (GetParam() == Backend::OpenGL) {
        EXPECT_EQ(counts, 1u);
        EXPECT_EQ(device->getSampleCountsSupported(RenderFormat::D32_FLOAT), 1u);
    } else {
        EXPECT_EQ(counts & 1u, 1u);
        EXPECT_NE(counts & 4u, 0u) << "llvmpipe offers 4 samples";
        // A format the backend cannot store still answers 1 and not 0, so callers always find a
        // count.
        EXPECT_EQ(device->getSampleCountsSupported(RenderFormat::BC1_UNORM), 1u);
    }
}

TEST_P(GLBackend, ComputeWritesImagesOfTheBoundFormatThroughVariantsOnEs) {
    // images.comp writes `dst`, declared without a format, and reads sources[1] (r32f). Desktop GLSL takes
    // the image as it is; GLSL ES needs the format in the text, so each bound format gets its own program.
    const RenderDescriptorRange ranges[2] = {{RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 0},
                                             {RenderDescriptorRangeType::READ_WRITE_TEXTURE, 2, 1}};
    // Descriptors are numbered through the ranges in order: 0 is the image at binding 0, and 1 and
    // 2 are the two elements of the array at binding 1.
    RenderDescriptorSetDesc setDesc{ranges, 2};
    const RenderPushConstantRange push{0, 0, 0, 16, RenderShaderStageFlags::COMPUTE};
    RenderPipelineLayoutDesc layoutDesc{&push, 1, &setDesc, 1};
    auto layout = device->createPipelineLayout(layoutDesc);
    auto cs = shader(spv_images_comp, sizeof(spv_images_comp));
    auto pipeline = device->createComputePipeline({layout.get(), cs.get()});
    auto& p = static_cast<GLPipeline&>(*pipeline);
    const bool es = GetParam() == Backend::OpenGLES;
    EXPECT_EQ(p.variantsOnly, es);
    auto source = device->createTexture(
        RenderTextureDesc::Texture2D(8, 8, 1, RenderFormat::R32_FLOAT, RenderTextureFlags::STORAGE));
    auto rgba =
        device->createTexture(RenderTextureDesc::Texture2D(8, 8, 1, Rgba8, RenderTextureFlags::STORAGE));
    auto red = device->createTexture(
        RenderTextureDesc::Texture2D(8, 8, 1, RenderFormat::R32_FLOAT, RenderTextureFlags::STORAGE));
    auto set = device->createDescriptorSet(setDesc);
    // The shader reads the second element alone, but both are filled, so no descriptor of the
    // array is left without a texture.
    set->setTexture(1, source.get(), RenderTextureLayout::GENERAL);
    set->setTexture(2, source.get(), RenderTextureLayout::GENERAL);
    // Changes the image in one shared set between dispatches. That works because run waits for the
    // fence, so the previous submission is finished with the set before it is written again.
    auto dispatchInto = [&](RenderTexture* target, const float value[4]) {
        set->setTexture(0, target, RenderTextureLayout::GENERAL);
        run([&](RenderCommandList& l) {
            l.setPipeline(pipeline.get());
            l.setComputePipelineLayout(layout.get());
            l.setComputeDescriptorSet(set.get(), 0);
            l.setComputePushConstants(0, value);
            l.dispatch(1, 1, 1);
            const RenderTextureBarrier barrier{target, RenderTextureLayout::COPY_SOURCE};
            l.barriers(RenderBarrierStages::COPY, nullptr, 0, &barrier, 1);
        });
    };
    const float color[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    const float three[4] = {0.75f, 0.0f, 0.0f, 0.0f};
    // The order is RGBA, red, RGBA. The third dispatch meets a format seen before and must find
    // its program again, so ES ends with two variants and not three.
    dispatchInto(rgba.get(), color);
    dispatchInto(red.get(), three);
    dispatchInto(rgba.get(), color);
    EXPECT_EQ(p.variants.size(), es ? 2u : 0u) << "one program per bound format, built once";
    const auto image = readTexture(rgba.get(), 8, 8, Rgba8);
    // 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153, all whole numbers, so no rounding tolerance
    // is needed.
    EXPECT_EQ(pixelAt(image, 8, 5, 6), (Rgba{51, 102, 153, 255}));
    const auto floats = readTexture(red.get(), 8, 8, RenderFormat::R32_FLOAT);
    float f = 0.0f;
    // Texel (2, 3) of an 8-texel row lies at byte 4 * (3 * 8 + 2) = 104. Copying the bytes avoids
    // reading a float through a byte pointer.
    std::memcpy(&f, floats.data() + 4 * (3 * 8 + 2), 4);
    // 0.75 is exact in binary, and a 32-bit float image stores it unchanged, so plain equality
    // holds.
    EXPECT_EQ(f, 0.75f);
}

// Vulkan's texel fetches ignore the sampler the texture is paired with; GL counts an integer texture as
// incomplete under a filtering or mipmap-blending sampler, and its fetches then read zeros. The nearest
// sampler with linear mipmaps is the one the raster shaders read texture memory through.
TEST_P(GLBackend, IntegerTexturesFetchTheirBytesWhateverTheSamplerFilters) {
    constexpr RenderFormat Bytes = RenderFormat::R8_UINT;
    std::vector<uint8_t> bytes(16);
    for (uint32_t i = 0; i < bytes.size(); i++) {
        // The bytes run 3, 19, 35 up to 243. None is 0 and no two are equal, so neither a fetch
        // that returns zeros nor one from the wrong texel can match.
        bytes[i] = uint8_t(i * 16 + 3);
    }
    auto texture = device->createTexture(RenderTextureDesc::Texture2D(4, 4, 1, Bytes));
    auto staging = uploadBuffer(bytes.data(), bytes.size());
    run([&](RenderCommandList& l) {
        l.copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                            RenderTextureCopyLocation::PlacedFootprint(staging.get(), Bytes, 4, 4, 1, 4));
    });
    const RenderDescriptorRange ranges[2] = {{RenderDescriptorRangeType::TEXTURE, 1, 0},
                                             {RenderDescriptorRangeType::SAMPLER, 1, 1}};
    RenderDescriptorSetDesc setDesc{ranges, 2};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    auto layout = device->createPipelineLayout(layoutDesc);
    auto vs = shader(spv_fullscreen_vert, sizeof(spv_fullscreen_vert));
    auto fs = shader(spv_fetch_uint_frag, sizeof(spv_fetch_uint_frag));
    auto pipeline = pipelineOf(layout.get(), vs.get(), fs.get());
    struct Filters {
        const char* name;
        RenderFilter filter;
        RenderMipmapMode mipmaps;
    };
    // The three filter settings share one pipeline and texture. Each gets its own sampler, set and
    // target, so a result cannot carry over from the setting before.
    for (const Filters& f :
         {Filters{"nearest", RenderFilter::NEAREST, RenderMipmapMode::NEAREST},
          Filters{"nearest, linear mipmaps", RenderFilter::NEAREST, RenderMipmapMode::LINEAR},
          Filters{"linear", RenderFilter::LINEAR, RenderMipmapMode::LINEAR}}) {
        SCOPED_TRACE(f.name);
        RenderSamplerDesc samplerDesc;
        samplerDesc.minFilter = samplerDesc.magFilter = f.filter;
        samplerDesc.mipmapMode = f.mipmaps;
        samplerDesc.addressU = samplerDesc.addressV = samplerDesc.addressW = RenderTextureAddressMode::CLAMP;
        auto sampler = device->createSampler(samplerDesc);
        auto set = device->createDescriptorSet(setDesc);
        set->setTexture(0, texture.get(), RenderTextureLayout::SHADER_READ);
        set->setSampler(1, sampler.get());
        constexpr uint32_t Size = 8;
        auto target = device->createTexture(
            RenderTextureDesc::Texture2D(Size, Size, 1, Rgba8, RenderTextureFlags::RENDER_TARGET));
        auto framebuffer = framebufferOf(target.get());
        run([&](RenderCommandList& l) {
            l.setFramebuffer(framebuffer.get());
            l.setPipeline(pipeline.get());
            l.setGraphicsPipelineLayout(layout.get());
            l.setGraphicsDescriptorSet(set.get(), 0);
            const RenderViewport viewport{0, 0, float(Size), float(Size), 0, 1};
            const RenderRect scissor{0, 0, int32_t(Size), int32_t(Size)};
            l.setViewports(&viewport, 1);
            l.setScissors(&scissor, 1);
            l.drawInstanced(3, 1, 0, 0);
        });
        const auto image = readTexture(target.get(), Size, Size, Rgba8);
        // The target is twice as wide and high as the texture, so coordinates wrap with a mask of
        // 3. Pixel (6, 2) reads texel (2, 2), index 10, value 163; pixel (5, 7) reads texel (1,
        // 3), index 13, value 211.
        for (const auto& [x, y] : {std::pair{0u, 0u}, {1u, 0u}, {6u, 2u}, {3u, 3u}, {5u, 7u}}) {
            EXPECT_EQ(pixelAt(image, Size, x, y), (Rgba{bytes[(y & 3) * 4 + (x & 3)], 0, 0, 255}))
                << "at " << x << "," << y;
        }
    }
}

TEST_P(GLBackend, IndexBuffersFilledFromCpuStoresAreMirroredOnEs) {
    const uint16_t indices[4] = {7, 3, 9, 4};
    auto staging = uploadBuffer(indices, sizeof(indices));
    // Holds the same bytes as the first staging buffer, but the VERTEX flag makes it a GL buffer.
    // That difference alone decides whether the copy can be mirrored.
    auto gpuStaging = uploadBuffer(indices, sizeof(indices), RenderBufferFlags::VERTEX);
    auto indexBuffer =
        device->createBuffer(RenderBufferDesc::Make(16, RenderHeapType::DEFAULT, RenderBufferFlags::INDEX));
    // A reference, not a copy, so it shows the state after each submission. It is read after run
    // has waited, when the replay no longer writes to it.
    auto& mirror = static_cast<GLBuffer&>(*indexBuffer).indexMirror;
    run([&](RenderCommandList& l) {
        l.copyBufferRegion(indexBuffer->at(8), staging->at(0), sizeof(indices));
    });
    if (GetParam() == Backend::OpenGLES) {
        // The copy fills just bytes 8 to 15, yet the mirror spans the whole 16-byte buffer so that
        // index offsets apply to it unchanged.
        ASSERT_EQ(mirror.size(), 16u);
        EXPECT_EQ(std::memcmp(mirror.data() + 8, indices, sizeof(indices)), 0);
    } else {
        EXPECT_TRUE(mirror.empty()) << "desktop GL keeps no mirror";
    }
    // A copy from a GL buffer cannot be mirrored: the mirror is dropped rather than left stale.
    run([&](RenderCommandList& l) {
        l.copyBufferRegion(indexBuffer->at(0), gpuStaging->at(0), sizeof(indices));
    });
    // Holds for both APIs: on ES the mirror filled above has to go, and on desktop GL it was empty
    // from the start.
    EXPECT_TRUE(mirror.empty());
}

TEST_P(GLBackend, LinkedProgramsReportTheBindingsTheTranslationRecorded) {
    // The driver's own view of the linked program: block bindings, sampler units and image units must be
    // the numbers the backend binds descriptors to.
    auto vs = shader(spv_resources_vert, sizeof(spv_resources_vert));
    auto ps = shader(spv_resources_frag, sizeof(spv_resources_frag));
    const RenderInputSlot slot{0, 8, RenderInputSlotClassification::PER_VERTEX_DATA};
    RenderInputElement element;
    element.format = RenderFormat::R32G32_FLOAT;
    RenderGraphicsPipelineDesc desc;
    desc.vertexShader = vs.get();
    desc.pixelShader = ps.get();
    desc.renderTargetFormat[0] = Rgba8;
    desc.renderTargetCount = 1;
    desc.inputSlots = &slot;
    desc.inputSlotsCount = 1;
    desc.inputElements = &element;
    desc.inputElementsCount = 1;
    auto pipeline = device->createGraphicsPipeline(desc);
    const auto& p = static_cast<const GLPipeline&>(*pipeline);
    ASSERT_TRUE(p.linked);
    using ResourceIndex = GLuint(APIENTRYP)(GLuint, GLenum, const GLchar*);
    using ResourceValues =
        void(APIENTRYP)(GLuint, GLenum, GLuint, GLsizei, const GLenum*, GLsizei, GLsizei*, GLint*);
    using UniformValues = void(APIENTRYP)(GLuint, GLint, GLint*);
    // The entry points used for this check are looked up by name through the device's context,
    // with their signatures declared above. The lookups and the calls that follow rely on that
    // device staying alive.
    const GLDevice& d = glDevice();
    auto resourceIndex = reinterpret_cast<ResourceIndex>(d.context.procAddress("glGetProgramResourceIndex"));
    auto resourceValues = reinterpret_cast<ResourceValues>(d.context.procAddress("glGetProgramResourceiv"));
    auto uniformValues = reinterpret_cast<UniformValues>(d.context.procAddress("glGetUniformiv"));
    size_t checked = 0;
    glDevice().thread.call([&] {
        // Asks the linked program for a block's binding point and gives -1 when the program has no
        // block of that name. A real binding is never negative, so the two cannot be confused.
        auto blockBinding = [&](GLenum interface, const std::string& name) {
            const GLuint index = resourceIndex(p.program, interface, name.c_str());
            if (index == GL_INVALID_INDEX)
                return -1;
            const GLenum property = GL_BUFFER_BINDING;
            GLint value = -1;
            resourceValues(p.program, interface, index, 1, &property, 1, nullptr, &value);
            return value;
        };
        // The integer value of a sampler uniform is the texture unit it reads from. The result
        // stays -1 when the name has no location.
        auto uniformValue = [&](const std::string& name) {
            const GLint location = gl.glGetUniformLocation(p.program, name.c_str());
            GLint value = -1;
            if (location >= 0)
                uniformValues(p.program, location, &value);
            return value;
        };
        for (const ResourceBinding& b : p.resourceBindings) {
            // Rebuilds the name the translated shader uses: set 0, binding 3 becomes s0_b3, and
            // the block name adds the stage as a suffix.
            const std::string tag = "s" + std::to_string(b.set) + "_b" + std::to_string(b.binding);
            if (b.kind == vx64::ResourceKind::UNIFORM_BUFFER) {
                // The block of the stage that uses it; both stages' blocks got the same slot.
                GLint got = blockBinding(GL_UNIFORM_BLOCK, "vx64_block_" + tag + "_ps");
                if (got < 0)
                    got = blockBinding(GL_UNIFORM_BLOCK, "vx64_block_" + tag + "_vs");
                EXPECT_EQ(got, GLint(b.slot)) << tag;
                ++checked;
            } else if (b.kind == vx64::ResourceKind::STORAGE_BUFFER) {
                EXPECT_EQ(blockBinding(GL_SHADER_STORAGE_BLOCK, "vx64_block_" + tag + "_ps"), GLint(b.slot))
                    << tag;
                ++checked;
            }
        }
        for (const CombinedSamplerBinding& t : p.textureBindings) {
            // The uniform is asked for through its first element when it is an array, and that
            // element holds the first unit of the run.
            const std::string name = t.arraySize > 1 ? t.name + "[0]" : t.name;
            const GLint unit = uniformValue(name);
            if (unit < 0)
                continue; // optimised away by the driver
            EXPECT_EQ(unit, GLint(t.textureUnit)) << t.name;
            ++checked;
        }
    });
    // Samplers without a location are skipped above, so a lower limit on the comparisons keeps the
    // test from passing when names stop matching.
    EXPECT_GE(checked, 6u);
    // Both stages sample set 0 binding 3: the pixel stage's units come after the vertex stage's.
    uint32_t vertexUnits = 0, pixelFirst = ~0u;
    // Relies on the vertex stage's entries coming first in the list: the first match sets the end
    // of the vertex units, and later matches lower the first pixel unit. A vertex sampler at unit
    // 0 with one element ends at 1, so the pixel units must start at 1 or higher.
    for (const CombinedSamplerBinding& t : p.textureBindings) {
        if (t.imageSet == 0 && t.imageBinding == 3) {
            if (vertexUnits == 0)
                vertexUnits = t.textureUnit + t.arraySize;
            else
                pixelFirst = std::min(pixelFirst, t.textureUnit);
        }
    }
    EXPECT_GE(pixelFirst, vertexUnits) << "the two stages never share a unit";
}

// The depth read-back is a GLSL ES program: ES only.
class GLESBackend : public GLBackend {};

TEST_P(GLESBackend, DepthReadBackMatchesTheCpuFormula) {
    // 0xFFFC is three exponent bits, eleven mantissa bits and two low bits left at zero, so full
    // depth is not 0xFFFF.
    EXPECT_EQ(glesDepth16(1.0f), 0xFFFC) << "zFixed 262143: exponent 7, every mantissa bit";
    EXPECT_EQ(glesDepth16(0.0f), 0x0000);
    EXPECT_EQ(glesDepth16(2.0f), glesDepth16(1.0f)) << "clamped";
    // The odd width is deliberate: two texels share a word, so five columns need three words and
    // the last word has no second texel of its own.
    constexpr uint32_t W = 5, H = 2;
    const float depths[W * H] = {0.0f, 0.1f, 0.5f, 0.75f, 0.999f, 1.0f, 0.25f, 0.3333f, 0.9f, 0.01f};
    auto staging = uploadBuffer(depths, sizeof(depths));
    auto texture = device->createTexture(
        RenderTextureDesc::Texture2D(W, H, 1, RenderFormat::D32_FLOAT, RenderTextureFlags::DEPTH_TARGET));
    run([&](RenderCommandList& l) {
        l.copyTextureRegion(
            RenderTextureCopyLocation::Subresource(texture.get()),
            RenderTextureCopyLocation::PlacedFootprint(staging.get(), RenderFormat::D32_FLOAT, W, H, 1, W));
    });
    GLDepthReadback result;
    // The result is published some time after the request, so the loop asks again until one tagged
    // 77 arrives. The limit of 1000 rounds turns a read-back that never comes into a failed check
    // and not a hang.
    for (int i = 0; i < 1000 && !(result.ready && result.tag == 77); ++i) {
        glesReadDepth16(&glDevice(), texture.get(), W, H, 77, 1.0f, 1.0f);
        result = glesPublishedDepth();
    }
    ASSERT_TRUE(result.ready);
    ASSERT_EQ(result.tag, 77u);
    EXPECT_EQ(result.width, W);
    EXPECT_EQ(result.rowPitch, 12u) << "3 words a row for 5 texels";
    for (uint32_t y = 0; y < H; ++y) {
        for (uint32_t x = 0; x < 3; ++x) {
            const uint32_t first = 2 * x;
            const uint32_t second = std::min(2 * x + 1, W - 1); // column 5 is clamped to the last one
            // The left texel goes into the upper 16 bits and its right neighbour into the lower
            // 16. In row 0 the last word pairs column 4 with itself, so both halves come from
            // 0.999.
            const uint32_t expected =
                uint32_t(glesDepth16(depths[y * W + first])) << 16 | glesDepth16(depths[y * W + second]);
            EXPECT_EQ(result.data[y * 3 + x], expected) << "word " << x << " of row " << y;
        }
    }
    // The device takes the read-back's objects with it: a later device starts with nothing published.
    texture.reset();
    // The texture and the staging buffer belong to the device, so they must be gone before it is
    // released.
    staging.reset();
    // The fixture's borrowed pointers dangle from here on. The rest of the test asks for the
    // device again, and TearDown reads only the message lists.
    releaseBackends();
    ASSERT_NE(backendDevice(Backend::OpenGLES), nullptr);
    EXPECT_FALSE(glesPublishedDepth().ready);
}

INSTANTIATE_TEST_SUITE_P(GL, GLBackend, ::testing::Values(Backend::OpenGL, Backend::OpenGLES), backendName);
// Parameterised tests belong to the fixture class that names them, so this runs the depth test
// alone; deriving from GLBackend does not repeat its tests.
INSTANTIATE_TEST_SUITE_P(GL, GLESBackend, ::testing::Values(Backend::OpenGLES), backendName);

} // namespace
} // namespace rhi::test
