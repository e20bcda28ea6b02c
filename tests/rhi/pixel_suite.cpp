// The pixel suite's tests (see pixel_suite.h); the test binaries instantiate them per backend.
#include "pixel_suite.h"

#include "shaders/fill_comp.h"
#include "shaders/fullscreen_vert.h"
#include "shaders/invert_comp.h"
#include "shaders/sample_frag.h"

#include <chrono>
#include <cstring>

namespace rhi::test {
namespace {

// Exercises a rendering backend through the fixture's device and command list, checking the
// texels, buffer words or timestamps that come back on the CPU. A typical test creates its
// resources, records commands in the lambda given to run, then reads the result with readTexture
// or readBuffer, so the recorded work has to be finished by the time run returns. Barriers
// recorded inside the lambda put each resource into the state the next command or the host read
// needs. Where backends legitimately differ, traits() selects the expected outcome. Many tests
// share a triangle covering the half of the target below the x = y diagonal, so (2, 28) probes its
// inside and (28, 2) its outside.
TEST_P(Conformance, ClearFillsTheWholeAttachmentOrOnlyTheGivenRectangles) {
    auto target = renderTarget();
    auto framebuffer = framebufferOf(target.get());
    EXPECT_EQ(framebuffer->getWidth(), Size);
    run([&](RenderCommandList& l) {
        toColorWrite(l, target.get());
        l.setFramebuffer(framebuffer.get());
        l.clearColor(0, {1.0f, 0.0f, 0.0f, 1.0f});
        // Left, top, right, bottom, with the right and bottom edges exclusive: the first rectangle
        // covers 0 to 7 on both axes, which is why pixel (8, 8) must still be red.
        const RenderRect rects[2] = {{0, 0, 8, 8}, {24, 24, 32, 32}};
        // This has to follow the full clear. In the other order the red clear would cover both
        // rectangles and the blue checks would fail.
        l.clearColor(0, {0.0f, 0.0f, 1.0f, 1.0f}, rects, 2);
    });
    const auto image = readTexture(target.get(), Size, Size, Rgba8);
    EXPECT_EQ(pixelAt(image, Size, 16, 16), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(image, Size, 3, 5), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(image, Size, 31, 31), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(image, Size, 8, 8), (Rgba{255, 0, 0, 255}));
}

TEST_P(Conformance, TriangleFromSpirvPipelineWithVertexBufferAndPushConstants) {
    auto target = renderTarget();
    auto framebuffer = framebufferOf(target.get());
    const SolidTriangle t = makeSolidTriangle(*device);
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    run([&](RenderCommandList& l) {
        clearAndBindTriangle(l, target.get(), framebuffer.get(), t, green);
        l.drawInstanced(3, 1, 0, 0);
    });
    const auto image = readTexture(target.get(), Size, Size, Rgba8);
    // The two probes mirror each other across the diagonal. A draw that produced nothing fails the
    // first, and one that flooded the target or swapped the axes fails the second.
    EXPECT_EQ(pixelAt(image, Size, 2, 28), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixelAt(image, Size, 28, 2), (Rgba{0, 0, 0, 255}));
}

TEST_P(Conformance, BufferCopiesHonourOffsetsAndDestinationSize) {
    std::vector<uint32_t> words(64);
    for (uint32_t i = 0; i < words.size(); i++) {
        // Each word names its own index, so a value read back tells which source offset it came
        // from: 0x100A can only be word 10.
        words[i] = 0x1000 + i;
    }
    auto src = uploadBuffer(words.data(), words.size() * 4);
    auto middle = device->createBuffer(RenderBufferDesc::Make(256, RenderHeapType::DEFAULT));
    auto small = device->createBuffer(RenderBufferDesc::Make(16, RenderHeapType::READBACK));
    auto regionDst = device->createBuffer(RenderBufferDesc::Make(64, RenderHeapType::READBACK));
    run([&](RenderCommandList& l) {
        l.copyBuffer(middle.get(), src.get());
        // The first copy writes middle and the next two read it. Without this dependency they
        // could run before the write is visible and fetch stale bytes.
        RenderBufferBarrier barrier{middle.get(), RenderBufferAccess::READ};
        l.barriers(RenderBarrierStages::COPY, &barrier, 1, nullptr, 0);
        l.copyBuffer(small.get(), middle.get()); // copies 16 bytes: the destination's size
        // Offsets are in bytes: 40 is word 10 of the source, 8 is word 2 of the destination, and
        // 12 bytes are three words. So region[2] to region[4] receive 0x100A, 0x100B and 0x100C.
        l.copyBufferRegion(regionDst->at(8), middle->at(40), 12);
        // Makes both copies' writes available before the host maps the buffers below.
        const RenderBufferBarrier done[2] = {{small.get(), RenderBufferAccess::READ},
                                             {regionDst.get(), RenderBufferAccess::READ}};
        l.barriers(RenderBarrierStages::COPY, done, 2, nullptr, 0);
    });
    const auto smallBytes = readBuffer(small.get(), 16);
    uint32_t got[4];
    std::memcpy(got, smallBytes.data(), 16);
    EXPECT_EQ(got[0], 0x1000u);
    EXPECT_EQ(got[3], 0x1003u);
    const auto regionBytes = readBuffer(regionDst.get(), 64);
    // Only words 2 to 4 are ever written; the rest of regionDst has no defined content, so no
    // check may rely on it.
    uint32_t region[16];
    std::memcpy(region, regionBytes.data(), 64);
    EXPECT_EQ(region[2], 0x100Au);
    EXPECT_EQ(region[4], 0x100Cu);
}

TEST_P(Conformance, TextureCopiesFromFootprintsBoxesAndWholeTextures) {
    // A footprint with rows wider than the image: row stride comes from rowWidth.
    constexpr uint32_t Row = 40;
    // The columns past the image stay transparent zero, so a copy that runs into the row padding
    // shows up as wrong texels.
    std::vector<Rgba> texels(Row * Size, Rgba{0, 0, 0, 0});
    for (uint32_t y = 0; y < Size; y++) {
        for (uint32_t x = 0; x < Size; x++) {
            // Red and green encode the coordinates, and x * 8 fits a byte up to x = 31 (248).
            // Texel (10, 11) sits at index 11 * 40 + 10 = 450 and holds {80, 88}; a stride of 32
            // would read index 362 instead, which is column 2 of row 9 and holds {16, 72}.
            texels[y * Row + x] = {uint8_t(x * 8), uint8_t(y * 8), 7, 255};
        }
    }
    auto staging = uploadBuffer(texels.data(), texels.size() * 4);
    auto a = device->createTexture(RenderTextureDesc::Texture2D(Size, Size, 1, Rgba8));
    auto b = device->createTexture(RenderTextureDesc::Texture2D(Size, Size, 1, Rgba8));
    auto c = device->createTexture(RenderTextureDesc::Texture2D(Size, Size, 1, Rgba8));
    run([&](RenderCommandList& l) {
        const RenderTextureBarrier toDest[3] = {{a.get(), RenderTextureLayout::COPY_DEST},
                                                {b.get(), RenderTextureLayout::COPY_DEST},
                                                {c.get(), RenderTextureLayout::COPY_DEST}};
        l.barriers(RenderBarrierStages::COPY, nullptr, 0, toDest, 3);
        l.copyTextureRegion(
            RenderTextureCopyLocation::Subresource(a.get()),
            RenderTextureCopyLocation::PlacedFootprint(staging.get(), Rgba8, Size, Size, 1, Row));
        // b gets the same image as a first, so texels outside the block copied later have known
        // values to compare with.
        l.copyTextureRegion(
            RenderTextureCopyLocation::Subresource(b.get()),
            RenderTextureCopyLocation::PlacedFootprint(staging.get(), Rgba8, Size, Size, 1, Row));
        // Only a changes layout, since it turns from destination into source; b and c are still
        // written to and stay in COPY_DEST.
        const RenderTextureBarrier toSource{a.get(), RenderTextureLayout::COPY_SOURCE};
        l.barriers(RenderBarrierStages::COPY, nullptr, 0, &toSource, 1);
        // The 4x4 block at (20, 20) of a lands at (2, 3) of b.
        const RenderBox box{20, 20, 0, 24, 24, 1};
        // The box is half open, covering 20 to 23 on both axes. Its first texel, {160, 160}, lands
        // at (2, 3) and its last, a's (23, 23) = {184, 184}, at (5, 6).
        l.copyTextureRegion(RenderTextureCopyLocation::Subresource(b.get()),
                            RenderTextureCopyLocation::Subresource(a.get()), 2, 3, 0, &box);
        l.copyTexture(c.get(), a.get());
    });
    const auto imageB = readTexture(b.get(), Size, Size, Rgba8);
    // (10, 11) lies outside the pasted block, so it still shows the footprint upload: 10 * 8 = 80
    // and 11 * 8 = 88.
    EXPECT_EQ(pixelAt(imageB, Size, 10, 11), (Rgba{80, 88, 7, 255}));
    EXPECT_EQ(pixelAt(imageB, Size, 2, 3), (Rgba{160, 160, 7, 255}));
    EXPECT_EQ(pixelAt(imageB, Size, 5, 6), (Rgba{184, 184, 7, 255}));
    const auto imageC = readTexture(c.get(), Size, Size, Rgba8);
    EXPECT_EQ(pixelAt(imageC, Size, 31, 30), (Rgba{248, 240, 7, 255}));
}

TEST_P(Conformance, CopyTextureCopiesEveryMipLevelWhereTheBackendDoes) {
    constexpr uint32_t W = 64, H = 32;
    // Three levels are the fewest that include level 2, whose size is 64 >> 2 by 32 >> 2, or 16 by
    // 8.
    auto desc = RenderTextureDesc::Texture2D(W, H, 3, Rgba8);
    auto src = device->createTexture(desc);
    auto dst = device->createTexture(desc);
    // Level 2 is 16x8: fill it in both textures with different texels, copy the whole texture, read level 2
    // of the copy. GL copies level 0 only, so its level 2 keeps its own texels.
    std::vector<Rgba> level2(16 * 8);
    std::vector<Rgba> own(16 * 8, Rgba{1, 2, 3, 4});
    for (size_t i = 0; i < level2.size(); i++) {
        // i stays below 128, so neither product of it wraps. Alpha is 255 here and 4 in own, so no
        // texel of one pattern can pass for the other.
        level2[i] = {uint8_t(i), uint8_t(255 - i), 9, 255};
    }
    auto staging = uploadBuffer(level2.data(), level2.size() * 4);
    auto ownStaging = uploadBuffer(own.data(), own.size() * 4);
    auto readback = device->createBuffer(RenderBufferDesc::Make(level2.size() * 4, RenderHeapType::READBACK));
    run([&](RenderCommandList& l) {
        const RenderTextureBarrier toDest[2] = {{src.get(), RenderTextureLayout::COPY_DEST},
                                                {dst.get(), RenderTextureLayout::COPY_DEST}};
        l.barriers(RenderBarrierStages::COPY, nullptr, 0, toDest, 2);
        l.copyTextureRegion(RenderTextureCopyLocation::Subresource(src.get(), 2),
                            RenderTextureCopyLocation::PlacedFootprint(staging.get(), Rgba8, 16, 8, 1, 16));
        // The destination level is filled too, because a backend that leaves it alone must be
        // shown to keep these exact texels rather than undefined memory.
        l.copyTextureRegion(
            RenderTextureCopyLocation::Subresource(dst.get(), 2),
            RenderTextureCopyLocation::PlacedFootprint(ownStaging.get(), Rgba8, 16, 8, 1, 16));
        const RenderTextureBarrier toSource{src.get(), RenderTextureLayout::COPY_SOURCE};
        l.barriers(RenderBarrierStages::COPY, nullptr, 0, &toSource, 1);
        l.copyTexture(dst.get(), src.get());
        // dst was just written by copyTexture and is read next, so it needs the same move from
        // destination to source that src had.
        const RenderTextureBarrier dstToSource{dst.get(), RenderTextureLayout::COPY_SOURCE};
        l.barriers(RenderBarrierStages::COPY, nullptr, 0, &dstToSource, 1);
        // A row width of 16 equals the level's width, so the rows are packed without padding and
        // one memcmp can cover all 512 bytes.
        l.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), Rgba8, 16, 8, 1, 16),
                            RenderTextureCopyLocation::Subresource(dst.get(), 2));
        const RenderBufferBarrier host{readback.get(), RenderBufferAccess::READ};
        l.barriers(RenderBarrierStages::COPY, &host, 1, nullptr, 0);
    });
    const auto bytes = readBuffer(readback.get(), level2.size() * 4);
    // The trait picks the expected pattern. Levels 0 and 1 are given no content in either texture,
    // so only level 2 can be compared.
    const auto& expected = traits().copyTextureCopiesEveryLevel ? level2 : own;
    EXPECT_EQ(std::memcmp(bytes.data(), expected.data(), bytes.size()), 0);
}

TEST_P(Conformance, MultisampledTriangleResolvesToAveragedEdges) {
    // A backend that does not query the driver must report exactly one sample, and the test ends
    // there, since creating a four-sample target would make no sense for it.
    if (!traits().askDriverForSampleCounts) {
        EXPECT_EQ(device->getSampleCountsSupported(Rgba8), 1u) << "single sampling only";
        return;
    }
    // The result is a bit mask in which the bit of value 4 stands for four samples. ASSERT leaves
    // the test before any multisampled resource is created.
    ASSERT_TRUE(device->getSampleCountsSupported(Rgba8) & 4);
    auto msaa = renderTarget(4);
    auto resolved = renderTarget(1);
    auto framebuffer = framebufferOf(msaa.get());
    // 0xF writes all four channels. The pipeline's sample count has to match the attachment's, so
    // the 4 here and the one given to renderTarget must change together.
    const SolidTriangle t = makeSolidTriangle(*device, 0xF, 4);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    run([&](RenderCommandList& l) {
        clearAndBindTriangle(l, msaa.get(), framebuffer.get(), t, white);
        l.drawInstanced(3, 1, 0, 0);
        // Both textures need their resolve layouts before resolveTexture; this barrier also orders
        // the resolve after the draw's colour writes.
        const RenderTextureBarrier resolve[2] = {{msaa.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                 {resolved.get(), RenderTextureLayout::RESOLVE_DEST}};
        l.barriers(RenderBarrierStages::COPY, nullptr, 0, resolve, 2);
        l.resolveTexture(resolved.get(), msaa.get());
    });
    const auto image = readTexture(resolved.get(), Size, Size, Rgba8);
    EXPECT_EQ(pixelAt(image, Size, 2, 28), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(image, Size, 28, 2), (Rgba{0, 0, 0, 255}));
    int partial = 0;
    for (uint32_t i = 0; i < Size; i++) {
        // White over black averages to about 64, 128 or 191 when one, two or three of four samples
        // are covered. The bounds 20 and 235 accept those three and reject pixels that are wholly
        // in or out.
        const uint8_t v = pixelAt(image, Size, i, i).r; // the diagonal edge
        partial += (v > 20 && v < 235) ? 1 : 0;
    }
    // More than half of the diagonal must be mixed. Without multisampling every pixel would be 0
    // or 255 and the count would stay at zero.
    EXPECT_GT(partial, int(Size / 2)) << "edge pixels should mix covered and uncovered samples";
}

TEST_P(Conformance, ComputeDispatchWritesStorageBufferFromStructuredOffset) {
    constexpr uint32_t Count = 200;
    constexpr uint32_t First = 16; // the shader's element 0 lands at element 16 of the buffer
    auto cs = shader(spv_fill_comp, sizeof(spv_fill_comp));
    const RenderDescriptorRange range{RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0};
    // The set description holds a pointer to range, and layoutDesc below points at push and
    // setDesc in turn, so these locals must live until the objects are created.
    RenderDescriptorSetDesc setDesc{&range, 1};
    // The last number is the size in bytes: 12 for the three 32-bit values in params.
    const RenderPushConstantRange push{0, 0, 0, 12, RenderShaderStageFlags::COMPUTE};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &push;
    layoutDesc.pushConstantRangesCount = 1;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    auto layout = device->createPipelineLayout(layoutDesc);
    auto set = device->createDescriptorSet(setDesc);
    auto pipeline = device->createComputePipeline({layout.get(), cs.get()});
    // 16 leading elements plus 200 written ones, four bytes each, make 864 bytes.
    const uint64_t bytes = (First + Count) * 4;
    auto storage = device->createBuffer(
        RenderBufferDesc::Make(bytes, RenderHeapType::DEFAULT, RenderBufferFlags::STORAGE));
    auto readback = device->createBuffer(RenderBufferDesc::Make(bytes, RenderHeapType::READBACK));
    // Element size 4 and first element 16 start the view at byte 64. With the 800 bytes passed to
    // setBuffer it ends at 864, exactly the end of the buffer.
    const RenderBufferStructuredView structured{4, First};
    set->setBuffer(0, storage.get(), Count * 4, &structured);
    const uint32_t params[3] = {3, 7, Count};
    run([&](RenderCommandList& l) {
        RenderBufferBarrier barrier{storage.get(), RenderBufferAccess::WRITE};
        l.barriers(RenderBarrierStages::COMPUTE, &barrier, 1, nullptr, 0);
        l.setPipeline(pipeline.get());
        l.setComputePipelineLayout(layout.get());
        l.setComputeDescriptorSet(set.get(), 0);
        l.setComputePushConstants(0, params);
        // Rounds up: (200 + 63) / 64 is 4 groups. Plain division would give 3, and at 64 elements
        // a group the last 8 would stay unwritten.
        l.dispatch((Count + 63) / 64, 1, 1);
        // The copy must wait for the shader's writes, so the same barrier is reused with READ
        // access for the copy stage.
        barrier.accessBits = RenderBufferAccess::READ;
        l.barriers(RenderBarrierStages::COPY, &barrier, 1, nullptr, 0);
        l.copyBuffer(readback.get(), storage.get());
        const RenderBufferBarrier host{readback.get(), RenderBufferAccess::READ};
        l.barriers(RenderBarrierStages::COPY, &host, 1, nullptr, 0);
    });
    const auto data = readBuffer(readback.get(), bytes);
    std::vector<uint32_t> values(First + Count);
    std::memcpy(values.data(), data.data(), bytes);
    for (uint32_t i = 0; i < Count; i++) {
        // Element 0 must be 7 and element 199 must be 604. A backend that ignored the view's first
        // element would shift the results by 16 and fail at once. The 16 words before First are
        // given no value here, so they are not checked.
        ASSERT_EQ(values[First + i], i * 3 + 7) << "element " << i;
    }
}

TEST_P(Conformance, DescriptorIndicesCountThroughRangesInOrder) {
    auto red = filledTexture({255, 0, 0, 255});
    auto green = filledTexture({0, 255, 0, 255});
    RenderSamplerDesc samplerDesc;
    samplerDesc.minFilter = samplerDesc.magFilter = RenderFilter::NEAREST;
    samplerDesc.mipmapMode = RenderMipmapMode::NEAREST;
    samplerDesc.addressU = samplerDesc.addressV = samplerDesc.addressW = RenderTextureAddressMode::CLAMP;
    samplerDesc.maxLOD = 1.0f;
    auto sampler = device->createSampler(samplerDesc);
    // Flat indices: 0 and 1 are textures[0] and textures[1] of binding 0, 2 is the sampler of binding 1.
    const RenderDescriptorRange ranges[2] = {{RenderDescriptorRangeType::TEXTURE, 2, 0},
                                             {RenderDescriptorRangeType::SAMPLER, 1, 1}};
    RenderDescriptorSetDesc setDesc{ranges, 2};
    auto set = device->createDescriptorSet(setDesc);
    set->setTexture(0, red.get(), RenderTextureLayout::SHADER_READ);
    set->setTexture(1, green.get(), RenderTextureLayout::SHADER_READ);
    set->setSampler(2, sampler.get());
    // Four bytes, read by the pixel stage: the index of the texture to sample.
    const RenderPushConstantRange push{0, 0, 0, 4, RenderShaderStageFlags::PIXEL};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &push;
    layoutDesc.pushConstantRangesCount = 1;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    auto layout = device->createPipelineLayout(layoutDesc);
    auto vs = shader(spv_fullscreen_vert, sizeof(spv_fullscreen_vert));
    auto fs = shader(spv_sample_frag, sizeof(spv_sample_frag));
    auto pipeline = pipelineOf(layout.get(), vs.get(), fs.get());
    // One set and one pipeline serve both rounds, and only the push constant changes. If both flat
    // indices reached the same texture, one of the two rounds would show the wrong colour.
    for (uint32_t pick : {1u, 0u}) {
        auto target = renderTarget();
        auto framebuffer = framebufferOf(target.get());
        run([&](RenderCommandList& l) {
            toColorWrite(l, target.get());
            l.setFramebuffer(framebuffer.get());
            l.setPipeline(pipeline.get());
            // The descriptor set and the push constants are given without naming a layout, so the
            // layout has to be current before either of them is set.
            l.setGraphicsPipelineLayout(layout.get());
            l.setGraphicsDescriptorSet(set.get(), 0);
            l.setGraphicsPushConstants(0, &pick);
            viewportAndScissor(l);
            // No vertex buffer is bound: the vertex shader makes its three positions without one.
            // There is no clear either, so only the drawn centre pixel is compared.
            l.drawInstanced(3, 1, 0, 0);
        });
        const auto image = readTexture(target.get(), Size, Size, Rgba8);
        EXPECT_EQ(pixelAt(image, Size, 16, 16), pick == 1 ? (Rgba{0, 255, 0, 255}) : (Rgba{255, 0, 0, 255}));
    }
}

TEST_P(Conformance, BarriersMoveTexturesThroughLayoutsForComputeReadAndWrite) {
    auto src = filledTexture({200, 100, 50, 255});
    auto dst = device->createTexture(
        RenderTextureDesc::Texture2D(Size, Size, 1, Rgba8, RenderTextureFlags::STORAGE));
    const RenderDescriptorRange ranges[2] = {{RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 0},
                                             {RenderDescriptorRangeType::TEXTURE, 1, 1}};
    RenderDescriptorSetDesc setDesc{ranges, 2};
    auto set = device->createDescriptorSet(setDesc);
    // The layout given with each descriptor is the one the texture must be in at dispatch, so it
    // has to agree with the barriers recorded below. Storage writes use GENERAL, sampled reads
    // SHADER_READ.
    set->setTexture(0, dst.get(), RenderTextureLayout::GENERAL);
    set->setTexture(1, src.get(), RenderTextureLayout::SHADER_READ);
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    auto layout = device->createPipelineLayout(layoutDesc);
    auto cs = shader(spv_invert_comp, sizeof(spv_invert_comp));
    auto pipeline = device->createComputePipeline({layout.get(), cs.get()});
    // The same texture barriered twice with one layout is legal (an execution and memory dependency).
    run([&](RenderCommandList& l) {
        const RenderTextureBarrier barriers[2] = {{dst.get(), RenderTextureLayout::GENERAL},
                                                  {src.get(), RenderTextureLayout::SHADER_READ}};
        l.barriers(RenderBarrierStages::COMPUTE, nullptr, 0, barriers, 2);
        l.barriers(RenderBarrierStages::COMPUTE, nullptr, 0, barriers, 2);
        l.setPipeline(pipeline.get());
        l.setComputePipelineLayout(layout.get());
        l.setComputeDescriptorSet(set.get(), 0);
        // One group per 8 by 8 block on each axis, so Size has to remain a multiple of 8 for the
        // division to cover the image.
        l.dispatch(Size / 8, Size / 8, 1);
    });
    const auto image = readTexture(dst.get(), Size, Size, Rgba8);
    // Each colour channel is 255 minus the source, 200, 100, 50 becoming 55, 155, 205, while alpha
    // stays 255. The source is a single colour, so the position of the probe does not matter.
    EXPECT_EQ(pixelAt(image, Size, 7, 9), (Rgba{55, 155, 205, 255}));
}

TEST_P(Conformance, OneFenceAndOneListServeManySubmissionsInTurn) {
    auto src = device->createBuffer(RenderBufferDesc::Make(4, RenderHeapType::UPLOAD));
    auto dst = device->createBuffer(RenderBufferDesc::Make(4, RenderHeapType::READBACK));
    // Counting starts at 1 so that a result of zero can never be mistaken for a finished copy.
    for (uint32_t i = 1; i <= 20; i++) {
        // The host overwrites src here, which is only sound because the previous run has waited
        // for its copy. Had a wait returned early on an old fence signal, dst could still hold i -
        // 1.
        std::memcpy(src->map(), &i, 4);
        src->unmap();
        run([&](RenderCommandList& l) {
            l.copyBuffer(dst.get(), src.get());
            const RenderBufferBarrier barrier{dst.get(), RenderBufferAccess::READ};
            l.barriers(RenderBarrierStages::COPY, &barrier, 1, nullptr, 0);
        });
        uint32_t got = 0;
        std::memcpy(&got, dst->map(), 4);
        dst->unmap();
        ASSERT_EQ(got, i) << "submission " << i << " was not complete when its fence wait returned";
    }
}

// A pool holds as many results as were asked for; a backend that measures nothing keeps them at zero,
// which a caller can read through without measuring anything.
TEST_P(Conformance, TimestampsBracketGpuWorkWithinTheCpuClockOrStayZero) {
    auto pool = device->createQueryPool(2);
    ASSERT_EQ(pool->getCount(), 2u);
    ASSERT_NE(pool->getResults(), nullptr);
    auto cs = shader(spv_fill_comp, sizeof(spv_fill_comp));
    // 262144 elements, or 1 MiB of output, give the GPU enough work for the two timestamps to
    // differ.
    constexpr uint32_t Count = 1 << 18;
    const RenderDescriptorRange range{RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0};
    RenderDescriptorSetDesc setDesc{&range, 1};
    const RenderPushConstantRange push{0, 0, 0, 12, RenderShaderStageFlags::COMPUTE};
    RenderPipelineLayoutDesc layoutDesc{&push, 1, &setDesc, 1};
    auto layout = device->createPipelineLayout(layoutDesc);
    auto set = device->createDescriptorSet(setDesc);
    auto pipeline = device->createComputePipeline({layout.get(), cs.get()});
    auto storage = device->createBuffer(
        RenderBufferDesc::Make(Count * 4, RenderHeapType::DEFAULT, RenderBufferFlags::STORAGE));
    set->setBuffer(0, storage.get());
    const uint32_t params[3] = {1, 0, Count};
    // The CPU clock starts before recording and stops after run returns, so it encloses the GPU
    // interval and gives an upper bound for it.
    const auto cpuStart = std::chrono::steady_clock::now();
    run([&](RenderCommandList& l) {
        // Queries must be reset before they are written, and the reset is recorded in the same
        // list so that it is ordered ahead of both timestamps.
        l.resetQueryPool(pool.get(), 0, 2);
        l.writeTimestamp(pool.get(), 0);
        l.setPipeline(pipeline.get());
        l.setComputePipelineLayout(layout.get());
        l.setComputeDescriptorSet(set.get(), 0);
        l.setComputePushConstants(0, params);
        // 262144 / 64 is exactly 4096 groups, so no rounding up is needed.
        l.dispatch(Count / 64, 1, 1);
        l.writeTimestamp(pool.get(), 1);
    });
    const auto cpuElapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - cpuStart)
            .count();
    // Results are fetched after the submission has finished and before the pointer is read.
    pool->queryResults();
    const uint64_t* results = pool->getResults();
    if (!traits().timestampsMeasure) {
        EXPECT_EQ(results[0], 0u);
        EXPECT_EQ(results[1], 0u);
        return;
    }
    // Checked before subtracting: the values are unsigned, so a reversed pair would wrap to a huge
    // interval.
    ASSERT_GE(results[1], results[0]);
    const uint64_t gpuElapsed = results[1] - results[0];
    EXPECT_GT(gpuElapsed, 0u);
    // Comparing with a nanosecond count requires the pool's results to be in nanoseconds, not raw
    // device ticks.
    EXPECT_LE(gpuElapsed, uint64_t(cpuElapsed)) << "GPU interval longer than the CPU interval around it";
}

TEST_P(Conformance, ADrawAfterAMidPassClearStillDrawsWithThePipelinesMasksAndScissor) {
    auto target = renderTarget();
    auto framebuffer = framebufferOf(target.get());
    // The pipeline writes red only; the scissor keeps the left half.
    const SolidTriangle t = makeSolidTriangle(*device, 0x1);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    run([&](RenderCommandList& l) {
        toColorWrite(l, target.get());
        l.setFramebuffer(framebuffer.get());
        const RenderViewport viewport{0, 0, float(Size), float(Size), 0, 1};
        const RenderRect left{0, 0, int32_t(Size / 2), int32_t(Size)};
        l.setViewports(&viewport, 1);
        l.setScissors(&left, 1);
        // The pipeline is bound before the clears on purpose: they must neither inherit its
        // red-only mask nor disturb what the following draw uses.
        t.bind(l, white);
        // Mid-pass clears of the whole target: colour writes all channels, whatever the pipeline's mask.
        l.clearColor(0, {0.0f, 0.0f, 1.0f, 1.0f});
        // This corner lies wholly in the right half, outside the scissor, so it turns green only
        // if the clear ignores the scissor.
        const RenderRect corner{24, 0, 32, 8};
        l.clearColor(0, {0.0f, 1.0f, 0.0f, 1.0f}, &corner, 1);
        // Nothing is bound again after the clears. A backend that clears by changing its own mask
        // or scissor state has to restore it before this draw.
        l.drawInstanced(3, 1, 0, 0);
    });
    const auto image = readTexture(target.get(), Size, Size, Rgba8);
    // White through a red-only mask over the blue clear changes just the red channel: (0, 0, 255)
    // becomes (255, 0, 255).
    EXPECT_EQ(pixelAt(image, Size, 2, 28), (Rgba{255, 0, 255, 255})) << "drawn, red channel only";
    // (20, 30) is below the diagonal, so the triangle would cover it; only the scissor keeps it
    // blue.
    EXPECT_EQ(pixelAt(image, Size, 20, 30), (Rgba{0, 0, 255, 255})) << "outside the scissor";
    EXPECT_EQ(pixelAt(image, Size, 10, 2), (Rgba{0, 0, 255, 255})) << "outside the triangle";
    EXPECT_EQ(pixelAt(image, Size, 28, 2), (Rgba{0, 255, 0, 255}))
        << "the clear's rectangle ignores the scissor";
}

// A pipeline with its own viewport and scissor draws there whatever the list set; a pipeline without
// them drawing next uses the list's again once they are set.
TEST_P(Conformance, APipelinesOwnViewportAndScissorOverrideTheListsUntilTheyAreSetAgain) {
    auto target = renderTarget();
    auto framebuffer = framebufferOf(target.get());
    RenderGraphicsPipelineDesc fixed;
    fixed.fixedViewportEnabled = true;
    fixed.fixedViewport = {float(Size / 2), 0, float(Size / 2), float(Size), 0, 1}; // the right half
    // The lower right quarter. It is smaller than the viewport, so the viewport and the scissor
    // can be told apart by separate probes.
    fixed.fixedScissor = {int32_t(Size / 2), int32_t(Size / 2), int32_t(Size), int32_t(Size)};
    const SolidTriangle own = makeSolidTriangle(*device, 0xF, 1, &fixed);
    const SolidTriangle listed = makeSolidTriangle(*device);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    run([&](RenderCommandList& l) {
        // Sets up the list with the ordinary pipeline first, so that binding own next has a
        // different state to override.
        clearAndBindTriangle(l, target.get(), framebuffer.get(), listed, red);
        own.bind(l, red);
        l.drawInstanced(3, 1, 0, 0);
        // The list's left quarter, set after the fixed pipeline was bound.
        listed.bind(l, green);
        const RenderViewport viewport{0, 0, float(Size / 4), float(Size), 0, 1};
        const RenderRect scissor{0, 0, int32_t(Size / 4), int32_t(Size)};
        // Set after listed is bound, because the fixed pipeline may have replaced the list's
        // viewport and scissor; the draw below must use these and not the right half.
        l.setViewports(&viewport, 1);
        l.setScissors(&scissor, 1);
        l.drawInstanced(3, 1, 0, 0);
    });
    const auto image = readTexture(target.get(), Size, Size, Rgba8);
    const Rgba black{0, 0, 0, 255}, r{255, 0, 0, 255}, g{0, 255, 0, 255};
    // With a Size of 32, x = 18 is 2/16 across the pipeline's viewport and y = 30 is 30/32 down
    // it, below the diagonal and inside the scissor.
    EXPECT_EQ(pixelAt(image, Size, 18, 30), r) << "inside the pipeline's viewport, scissor and triangle";
    // Still below the diagonal, at 1/8 across and 10/32 down, so only the scissor that starts
    // halfway down can remove it.
    EXPECT_EQ(pixelAt(image, Size, 18, 10), black) << "inside its viewport, above its scissor";
    EXPECT_EQ(pixelAt(image, Size, 10, 30), black) << "where the list's viewport would have drawn";
    // 2/8 across and 30/32 down the narrow viewport. Green proves the second draw landed here, as
    // the first one stays in the right half.
    EXPECT_EQ(pixelAt(image, Size, 2, 30), g) << "the next pipeline's triangle in the list's viewport";
}

// Pipelines made as depth variants of one pipeline, and that pipeline itself, draw with their own depth
// switches whatever was bound before them (here a pipeline whose static depth test never passes); a device
// without dynamic depth state builds each in full, with the same pictures. Each case clears depth, draws
// red with its pipeline, then green with a depth test that writes nothing: green shows where the red draw
// left depth as cleared.
TEST_P(Conformance, DepthVariantsDrawWithTheirOwnDepthSwitches) {
    const RenderComparisonFunction less = RenderComparisonFunction::LESS;
    const RenderComparisonFunction always = RenderComparisonFunction::ALWAYS;
    const Rgba black{0, 0, 0, 255}, red{255, 0, 0, 255}, green{0, 255, 0, 255};
    // base draws with the base pipeline instead of a variant, clear is the depth the attachment
    // starts from, and expected is the colour inside the triangle after both draws. The triangle's
    // depth passes LESS against 1.0 and fails it against 0.0. For "test and write", red stores its
    // depth and green, at equal depth, fails LESS, leaving red; without the write, depth stays 1.0
    // and green passes.
    struct Case {
        const char* name;
        bool base, test, write;
        RenderComparisonFunction function;
        float clear;
        Rgba expected;
    } cases[] = {
        {"test and write", false, true, true, less, 1.0f, red},
        {"test without write", false, true, false, less, 1.0f, green},
        {"test that fails", false, true, true, less, 0.0f, black},
        {"always, writing", false, true, true, always, 0.0f, red},
        {"no depth", false, false, false, always, 0.0f, red},
        {"the base, no depth", true, false, false, always, 0.0f, red},
    };
    auto target = renderTarget();
    auto depth = device->createTexture(RenderTextureDesc::Texture2D(Size, Size, 1, RenderFormat::D32_FLOAT,
                                                                    RenderTextureFlags::DEPTH_TARGET));
    auto framebuffer = framebufferOf(target.get(), depth.get());
    const SolidTriangle triangle = makeSolidTriangle(*device);
    RenderGraphicsPipelineDesc desc = solidTriangleDesc(triangle);
    desc.depthTargetFormat = RenderFormat::D32_FLOAT;
    desc.depthEnabled = true;
    desc.depthFunction = RenderComparisonFunction::NEVER;
    // Built before dynamicDepthEnabled is switched on, so its depth test is fixed in the pipeline.
    // From here desc is altered for the base, so the order of these assignments matters.
    auto never = device->createGraphicsPipeline(desc);
    desc.dynamicDepthEnabled = true;
    desc.depthEnabled = false;
    desc.depthFunction = always;
    auto base = device->createGraphicsPipeline(desc);
    // Copies desc, which by now describes the base, and changes only the depth fields. base must
    // outlive the calls because the variant refers to it by pointer.
    auto variant = [&](bool test, bool write, RenderComparisonFunction function) {
        RenderGraphicsPipelineDesc d = desc;
        d.depthVariantOf = base.get();
        // Depth writes happen only while the depth test stage is enabled, so asking for a write
        // has to enable it as well.
        d.depthEnabled = test || write;
        d.depthWriteEnabled = write;
        d.depthFunction = function;
        return device->createGraphicsPipeline(d);
    };
    // The probe pipeline for the green draw: it tests with LESS and writes nothing, so it reveals
    // the stored depth without altering it.
    auto second = variant(true, false, less);
    const float redColor[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const float greenColor[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    for (const Case& c : cases) {
        // own stays null for the base case. It is declared outside the lambda because the pipeline
        // has to stay alive until run has finished with it.
        auto own = c.base ? nullptr : variant(c.test, c.write, c.function);
        const RenderPipeline* first = c.base ? base.get() : own.get();
        run([&](RenderCommandList& l) {
            const RenderTextureBarrier barriers[] = {{target.get(), RenderTextureLayout::COLOR_WRITE},
                                                     {depth.get(), RenderTextureLayout::DEPTH_WRITE}};
            l.barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, barriers, 2);
            l.setFramebuffer(framebuffer.get());
            l.clearColor(0, {0.0f, 0.0f, 0.0f, 1.0f});
            // Clears depth but not stencil, as D32_FLOAT has no stencil part.
            l.clearDepthStencil(true, false, c.clear, 0);
            triangle.bind(l, redColor);
            viewportAndScissor(l);
            // Binding never immediately before first leaves the least helpful depth state behind.
            // If first did not bring its own switches, its red triangle would be lost.
            l.setPipeline(never.get());
            l.setPipeline(first);
            l.drawInstanced(3, 1, 0, 0);
            l.setPipeline(never.get());
            l.setPipeline(second.get());
            // Only the colour changes; the vertex buffer, viewport and scissor from the first draw
            // remain in effect for the second.
            l.setGraphicsPushConstants(0, greenColor);
            l.drawInstanced(3, 1, 0, 0);
        });
        const auto image = readTexture(target.get(), Size, Size, Rgba8);
        EXPECT_EQ(pixelAt(image, Size, 4, 28), c.expected) << c.name;
        EXPECT_EQ(pixelAt(image, Size, 28, 4), black) << c.name << ": outside the triangle";
    }
}

TEST_P(Conformance, IndexedDrawFromACopiedIndexBuffer) {
    auto target = renderTarget();
    auto framebuffer = framebufferOf(target.get());
    const SolidTriangle t = makeSolidTriangle(*device);
    // Two 16-bit index triples; the draw starts at the second, which names the vertices in another order.
    const uint16_t indices[6] = {0, 0, 0, 2, 0, 1};
    auto staging = uploadBuffer(indices, sizeof(indices));
    auto indexBuffer = device->createBuffer(
        RenderBufferDesc::Make(sizeof(indices), RenderHeapType::DEFAULT, RenderBufferFlags::INDEX));
    const float cyan[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    run([&](RenderCommandList& l) {
        // Copies are not allowed inside a render pass, so the index upload and its barrier come
        // before the framebuffer is set. The GRAPHICS stage makes the draw's index fetch wait for
        // the copy.
        l.copyBuffer(indexBuffer.get(), staging.get());
        const RenderBufferBarrier barrier{indexBuffer.get(), RenderBufferAccess::READ};
        l.barriers(RenderBarrierStages::GRAPHICS, &barrier, 1, nullptr, 0);
        clearAndBindTriangle(l, target.get(), framebuffer.get(), t, cyan);
        const RenderIndexBufferView indexView{indexBuffer->at(0), sizeof(indices), RenderFormat::R16_UINT};
        l.setIndexBuffer(&indexView);
        // Three indices starting at index 3 give 2, 0, 1, a rotation of 0, 1, 2 with the same
        // winding. Starting at index 0 would read 0, 0, 0 and draw nothing.
        l.drawIndexedInstanced(3, 1, 3, 0, 0);
    });
    const auto image = readTexture(target.get(), Size, Size, Rgba8);
    EXPECT_EQ(pixelAt(image, Size, 2, 28), (Rgba{0, 255, 255, 255}));
    EXPECT_EQ(pixelAt(image, Size, 28, 2), (Rgba{0, 0, 0, 255}));
}

// A buffer of the upload heap may stay mapped across submissions, as the menus keep theirs: each
// submission draws with what the host wrote before it, on every backend.
TEST_P(Conformance, AnUploadBufferKeptMappedShowsEachSubmissionWhatWasWrittenBeforeIt) {
    auto target = renderTarget();
    auto framebuffer = framebufferOf(target.get());
    const SolidTriangle t = makeSolidTriangle(*device);
    // 16 bytes hold the three 32-bit indices with four to spare.
    auto indexBuffer =
        device->createBuffer(RenderBufferDesc::Make(16, RenderHeapType::UPLOAD, RenderBufferFlags::INDEX));
    auto* mapped = static_cast<uint32_t*>(indexBuffer->map());
    ASSERT_NE(mapped, nullptr);
    const float yellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    struct Step {
        uint32_t indices[3];
        Rgba inside;
    };
    // The steps alternate between visible and empty, so indices left over from the previous
    // submission give the wrong picture. 2, 1, 0 also reverses the winding and must still be
    // drawn.
    const Step steps[] = {
        {{0, 1, 2}, {255, 255, 0, 255}},
        {{0, 0, 0}, {0, 0, 0, 255}}, // a degenerate triangle: nothing drawn
        {{2, 1, 0}, {255, 255, 0, 255}},
    };
    for (const Step& step : steps) {
        // Written only once the previous run has returned, when the GPU no longer reads the
        // buffer. The mapping is not closed, so the data must become visible without an unmap.
        std::memcpy(mapped, step.indices, sizeof(step.indices));
        run([&](RenderCommandList& l) {
            clearAndBindTriangle(l, target.get(), framebuffer.get(), t, yellow);
            const RenderIndexBufferView indexView{indexBuffer->at(0), 16, RenderFormat::R32_UINT};
            l.setIndexBuffer(&indexView);
            l.drawIndexedInstanced(3, 1, 0, 0, 0);
        });
        const auto image = readTexture(target.get(), Size, Size, Rgba8);
        // On failure this prints the first two indices together, so 01, 00 or 21 identifies the
        // step.
        EXPECT_EQ(pixelAt(image, Size, 2, 28), step.inside) << step.indices[0] << step.indices[1];
    }
    indexBuffer->unmap();
}

// A bundle is recorded once and replayed by later submissions, each drawing what the buffers hold by
// then, in a pass begun with a clear and followed by a draw of the list's own.
TEST_P(Conformance, ABundleRecordedOnceIsReplayedWithTheBuffersNewContents) {
    auto target = renderTarget();
    auto framebuffer = framebufferOf(target.get());
    const SolidTriangle t = makeSolidTriangle(*device);
    auto indexBuffer =
        device->createBuffer(RenderBufferDesc::Make(16, RenderHeapType::UPLOAD, RenderBufferFlags::INDEX));
    auto* indices = static_cast<uint32_t*>(indexBuffer->map());
    ASSERT_NE(indices, nullptr);
    // The bundle is made for this framebuffer, the same one every replay below sets before
    // executing it.
    auto bundle = list->createBundle(framebuffer.get());
    ASSERT_NE(bundle, nullptr);
    const float yellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    bundle->begin();
    // A bundle takes no pipeline, viewport or scissor from the list, so it records its own. The
    // yellow push constant is fixed at recording; the index data is not, since only a view of the
    // buffer is recorded.
    t.bind(*bundle, yellow);
    viewportAndScissor(*bundle);
    const RenderIndexBufferView indexView{indexBuffer->at(0), 16, RenderFormat::R32_UINT};
    bundle->setIndexBuffer(&indexView);
    bundle->drawIndexedInstanced(3, 1, 0, 0, 0);
    bundle->end();

    struct Step {
        uint32_t indices[3];
        bool drawAfter; // the list draws the triangle in blue after the bundle
        Rgba inside;
    };
    // The last step repeats the first one's indices but draws blue over them, so the inside ends
    // up blue only if the list can still draw in the pass after executing a bundle.
    const Step steps[] = {
        {{0, 1, 2}, false, {255, 255, 0, 255}},
        {{0, 0, 0}, false, {0, 0, 0, 255}}, // a degenerate triangle: nothing drawn
        {{2, 1, 0}, false, {255, 255, 0, 255}},
        {{0, 1, 2}, true, {0, 0, 255, 255}},
    };
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (const Step& step : steps) {
        std::memcpy(indices, step.indices, sizeof(step.indices));
        run([&](RenderCommandList& l) {
            toColorWrite(l, target.get());
            l.setFramebuffer(framebuffer.get());
            // Clearing to black each time removes the previous step's triangle; without it the
            // degenerate step would still show yellow.
            l.clearColor(0, {0.0f, 0.0f, 0.0f, 1.0f});
            l.executeBundle(bundle.get());
            if (step.drawAfter) {
                // State set inside the bundle cannot be relied on after it, so the list binds the
                // pipeline, colour, viewport and scissor itself. The draw is not indexed and so
                // needs no index buffer.
                t.bind(l, blue);
                viewportAndScissor(l);
                l.drawInstanced(3, 1, 0, 0);
            }
        });
        const auto image = readTexture(target.get(), Size, Size, Rgba8);
        EXPECT_EQ(pixelAt(image, Size, 2, 28), step.inside) << step.indices[0] << step.indices[1];
        EXPECT_EQ(pixelAt(image, Size, 28, 2), (Rgba{0, 0, 0, 255}));
    }
    indexBuffer->unmap();
}

} // namespace
} // namespace rhi::test
