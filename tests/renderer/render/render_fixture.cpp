/*
 * Builds the objects the GPU tests draw with and turns a hand-made scene into pixels. The raster
 * shader cache lives for a whole suite, while the worker, renderer and buffers are rebuilt for
 * each test. Both `render` overloads end in `renderFrame`, which records clears, uploads, vertex
 * work and draws into the worker's one command list, submits it, waits and reads the colour target
 * back. The targets stay in `color` and `depth` after the call, until the next render or the
 * tear-down.
 */
#include "renderer/render/render_fixture.h"

#include <cstring>

namespace RO64::test {

using namespace rhi;

RasterShaderCache* RenderFixture::shaderCache = nullptr;

void RenderFixture::SetUpTestSuite() {
    VulkanTest::SetUpTestSuite();
    // Without a device the cache stays null, and the `delete` in the suite's tear-down then does
    // nothing.
    if (device != nullptr) {
        shaderCache = new RasterShaderCache(1, 2);
        shaderCache->setup(device, RenderMultisampling());
        shaderCache->uberShaders()->waitForCompilation();
    }
}

void RenderFixture::TearDownTestSuite() {
    delete shaderCache;
    // The pointer is static and shared by the suites built on this fixture, so it must not dangle
    // into the next one.
    shaderCache = nullptr;
    VulkanTest::TearDownTestSuite();
}

void RenderFixture::SetUp() {
    VulkanTest::SetUp();
    worker = std::make_unique<RenderWorker>(device, "Render Test", RenderCommandListType::DIRECT);
    shaders = std::make_unique<BuiltinShaderSet>(false);
    // A failed assertion returns from here with the later members still null; `TearDown` copes,
    // since resetting an empty `unique_ptr` does nothing.
    ASSERT_TRUE(shaders->setup(device, RenderFormat::R8G8B8A8_UNORM));
    renderer = std::make_unique<FramebufferRenderer>(device, shaders.get());
    rsp = std::make_unique<RSPProcessor>(device);
    ASSERT_TRUE(rsp->isValid());
    drawBuffers = std::make_unique<DrawBuffers>();
    uploader = std::make_unique<BufferUploader>(device);
    framebuffers = std::make_unique<RenderFramebufferCache>(device);
}

void RenderFixture::TearDown() {
    // The cached framebuffers were made from the two targets, so they go first; the worker goes
    // last of the members, before the base class tears down.
    framebuffers.reset();
    color.reset();
    depth.reset();
    uploader.reset();
    drawBuffers.reset();
    rsp.reset();
    renderer.reset();
    shaders.reset();
    worker.reset();
    VulkanTest::TearDown();
}

// `bytes` must hold at least 4096 bytes: the length passed on is fixed and the vector's own size
// is not checked.
std::unique_ptr<RenderTexture> RenderFixture::tmemTexture(const std::vector<uint8_t>& bytes) {
    RenderTextureDesc desc = RenderTextureDesc::Texture2D(4096, 1, 1, RenderFormat::R8_UINT);
    desc.dimension = RenderTextureDimension::TEXTURE_1D;
    auto texture = device->createTexture(desc);
    auto staging = uploadBuffer(bytes.data(), 4096);
    run([&](RenderCommandList& l) {
        RenderTextureBarrier toCopy{texture.get(), RenderTextureLayout::COPY_DEST};
        l.barriers(RenderBarrierStages::COPY, nullptr, 0, &toCopy, 1);
        l.copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                            RenderTextureCopyLocation::PlacedFootprint(staging.get(), RenderFormat::R8_UINT,
                                                                       4096, 1, 1, 4096));
        RenderTextureBarrier toRead{texture.get(), RenderTextureLayout::SHADER_READ};
        l.barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &toRead, 1);
    });
    return texture;
}

std::vector<uint8_t> RenderFixture::render(SceneBuilder& scene, float scale, RendererTextureSource* textures,
                                           bool logCommands, bool withColor) {
    return renderFrame(scene, FrameExtras(), scale, textures, logCommands, withColor);
}

// This form neither logs nor drops the colour target, so `spyLog` keeps whatever an earlier logged
// render left there.
std::vector<uint8_t> RenderFixture::render(SceneBuilder& scene, const FrameExtras& extras, float scale,
                                           RendererTextureSource* textures) {
    return renderFrame(scene, extras, scale, textures, false, true);
}

std::vector<uint8_t> RenderFixture::renderFrame(SceneBuilder& scene, const FrameExtras& extras, float scale,
                                                RendererTextureSource* textures, bool logCommands,
                                                bool withColor) {
    // Fractions are cut off: 320 x 240 at 1.5 gives 480 x 360, but a width of 5 would give 7. The
    // read-back at the end uses the same two numbers.
    const uint32_t w = uint32_t(float(scene.width) * scale), h = uint32_t(float(scene.height) * scale);
    color = std::make_unique<RenderTarget>(0x100000, TargetUsage::Color, RenderMultisampling(), false);
    depth = std::make_unique<RenderTarget>(0x200000, TargetUsage::Depth, RenderMultisampling(), false);
    color->resize(worker.get(), w, h);
    depth->resize(worker.get(), w, h);
    RenderFramebufferKey key;
    key.color = {0x100000, scene.width, 2, 1};
    key.depth = {0x200000, scene.width, 2, 2};
    RenderFramebufferCache::Entry* storage =
        framebuffers->get(key, withColor ? color.get() : nullptr, depth.get());

    Workload& workload = scene.workload;
    RenderCommandList* list = worker->commandList.get();
    list->begin();
    // The targets' starting contents.
    RenderTextureBarrier start[2] = {{color->texture.get(), RenderTextureLayout::COLOR_WRITE},
                                     {depth->texture.get(), RenderTextureLayout::DEPTH_WRITE}};
    list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, start, 2);
    // The colour target is cleared directly, not through the bound framebuffer, so a depth-only
    // pass still returns defined pixels: the clear colour. The depth clear below acts on the bound
    // framebuffer and has to follow `setFramebuffer`.
    color->clearColorTarget(worker.get());
    list->setFramebuffer(storage->framebuffer.get());
    list->clearDepthStencil(true, false, 1.0f);

    // The spy stands in for the worker's list while the renderer records.
    std::unique_ptr<RenderCommandList> real;
    SpyCommandList* spy = nullptr;
    if (logCommands) {
        // `list` still points to the real list, now owned by `real`, and the spy wraps it. The
        // worker owns the spy until the swap back.
        real = std::move(worker->commandList);
        spy = new SpyCommandList(list);
        worker->commandList.reset(spy);
    }

    if (extras.beforeDraws) {
        extras.beforeDraws();
    }
    drawBuffers->beginWorkload();
    drawBuffers->growBuffers(workload, worker.get());
    renderer->resetFramebuffers(worker.get(), 0, 1.0f, RenderMultisampling());
    FramebufferRenderer::FramebufferParams params;
    params.worker = worker.get();
    params.storage = storage;
    params.workload = &workload;
    params.pairIndex = 0;
    params.nativeWidth = scene.width;
    params.targetWidth = w;
    params.targetHeight = h;
    params.shaderCache = shaderCache;
    params.resolutionScale.x = params.resolutionScale.y = scale;
    renderer->addFramebuffer(params);
    renderer->updateTextureCache(textures);
    // `resolveTileTextures` writes through the raw pointer, one record per tile, so the vector
    // needs its full size first.
    drawBuffers->tileTextures.resize(workload.drawCallTiles.size());
    renderer->resolveTileTextures(workload.drawCallTiles.data(), 0, uint32_t(workload.drawCallTiles.size()),
                                  drawBuffers->tileTextures.data(), extras.framebufferManager, textures,
                                  workload.workloadId);
    drawBuffers->updateCounts(workload);
    drawBuffers->update(workload, worker.get(), *uploader);
    renderer->submitUploads(worker.get(), *drawBuffers);
    RSPProcessor::UpdateParams rspParams;
    rspParams.worker = worker.get();
    rspParams.workload = &workload;
    rspParams.drawBuffers = drawBuffers.get();
    rsp->updateDescriptorSets(rspParams);
    renderer->recordSetup(worker.get(), {uploader.get()}, rsp.get(), *drawBuffers);
    for (uint32_t p = 0; p < renderer->passCount(); p++) {
        renderer->recordFramebuffer(worker.get(), p);
    }
    if (spy != nullptr) {
        // The log is copied before the next line, because moving the real list back destroys the
        // spy.
        spyLog = spy->log;
        worker->commandList = std::move(real);
    }
    list->end();
    renderer->waitForUploaders();
    worker->execute();
    // The GPU must be done before the buffers' ranges are committed, the renderer moves to its
    // next frame and the pixels are read.
    worker->wait();
    drawBuffers->commitRanges();
    renderer->nextFrame();
    return readTexture(color->texture.get(), w, h, RenderFormat::R8G8B8A8_UNORM);
}

} // namespace RO64::test
