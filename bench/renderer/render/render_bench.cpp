// CPU cost of recording one workload of 2,000 draw calls through the framebuffer renderer (pass building,
// texture resolution, uploads queued, descriptor sets, the vertex pass and the pass itself), against a
// reference measured in the same run: a plain loop that records the same number of draws with a pipeline,
// push constants and a scissor each into the same command list. The null backend stands in for the
// device, so the figures are the renderer's own work, not a driver's.
//
// Second figure: one framebuffer pair's tile work, 32 tile copies of one framebuffer and 32
// reinterpretations of them, prepared and recorded through the framebuffer manager, against a plain loop
// recording the same 64 draws and dispatches with a framebuffer or set change each.
//
// Run: build-rel/bench/renderer/render/bench_renderer_render
#include "renderer/draw/draw_buffers.h"
#include "renderer/draw/framebuffer_renderer.h"
#include "renderer/draw/rsp_processor.h"
#include "renderer/draw/tile_operations.h"
#include "rhi/null/null_interface.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace RO64;
using Clock = std::chrono::steady_clock;

namespace {

// The bounds 1600 and 1900 in makeWorkload are written out by hand, so changing this count alone
// alters just the number of fills.
constexpr uint32_t kDraws = 2000;
constexpr uint32_t kWidth = 320, kHeight = 240;

// Each call is timed on its own and the middle sample returned: with 51 repeats that is index 25
// after sorting, so a slow first call moves to the end and hardly affects the result. An even
// count gives the upper of the two middle samples. The count must be at least 1, since an empty
// list has no middle element.
template <typename F> double medianSeconds(int repeats, F&& work) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// 1,600 triangle calls of 8 triangles in 16 projections, 300 texture rectangles and 100 fills.
Workload makeWorkload() {
    Workload w;
    w.begin(1);
    // The two addresses match those of the colour and depth targets created in main.
    w.addFramebufferPair(0x100000, 0, 2, kWidth, 0x200000);
    // Rectangles are in quarter pixels, so the width of 320 is passed as 1280.
    w.framebufferPairs.back().drawColorRect = FixedPointRect(0, 0, kWidth * 4, kHeight * 4);
    DrawData& dd = w.drawData;
    ViewportRecord vp;
    // With scale and translate both 160, x from -1 to 1 maps to 0 to 320.
    vp.scale[0] = vp.translate[0] = kWidth / 2.0f;
    vp.scale[1] = vp.translate[1] = kHeight / 2.0f;
    vp.scale[2] = vp.translate[2] = 0.5f;
    dd.viewports.push_back(vp);
    dd.viewportOrigins.push_back(0x800);
    dd.clipRatios.push_back({{1, 1, -1, -1}});
    const FixedPointRect scissor(0, 0, kWidth * 4, kHeight * 4);
    for (uint32_t i = 0; i < kDraws; i++) {
        DrawCall c;
        c.scissorRect = scissor;
        // The value cycles through 0 to 6, so neighbouring draws always have different shader
        // descriptions.
        c.shaderDescription.ccL = i % 7;
        if (i < 1600) {
            if (i % 100 == 0) {
                w.addProjection(1, ProjectionType::Triangles);
            }
            // The mode word is stored both in the call and in its shader description; the two are
            // set together so that they agree.
            c.otherMode[0] = c.shaderDescription.omL = 0x30;
            c.triangleCount = 8;
            // The old vertex count must be read before the resize, because it is the base for this
            // call's positions and indices.
            const uint32_t first = uint32_t(dd.vertexCount());
            dd.resizeVertices(first + 10);
            for (uint32_t v = 0; v < 10; v++) {
                // The ten points form rows of three; v / 3 is an integer division. Vertex 7 is in
                // column 1, row 2, which puts it at x = -0.2, y = -0.1.
                dd.clipPositions[first + v] = {float(v % 3) * 0.3f - 0.5f, float(v / 3) * 0.2f - 0.5f, 0.5f,
                                               1.0f};
                // This is the same index that addProjection receives for the triangle projections
                // above.
                dd.projectionIndices[first + v] = 1;
            }
            // The triangles share vertices like a strip: triangle t uses t, t + 1 and t + 2, so
            // the eighth ends at vertex 9. Eight triangles therefore need exactly the ten vertices
            // added above.
            for (uint32_t t = 0; t < 8; t++) {
                dd.faceIndices.insert(dd.faceIndices.end(), {first + t, first + t + 1, first + t + 2});
            }
        } else {
            // All rectangles share one projection, opened by the first of them, so the triangle
            // calls have to come first.
            if (i == 1600) {
                w.addProjection(0, ProjectionType::Rectangle);
            }
            const bool fill = i >= 1900;
            c.otherMode[1] = c.shaderDescription.omH = (fill ? 3u : 2u) << 20;
            // Draw 1600 gives 1600 % 300 = 100, so the rectangle spans pixels 100 to 116 across
            // and 10 to 26 down. The largest remainder, 299, ends at 315, still within the width
            // of 320.
            c.rect = FixedPointRect(int32_t(i % 300) * 4, 40, int32_t(i % 300 + 16) * 4, 104);
            c.triangleCount = 2;
            // The three rectangle arrays grow in step, one entry in each for every one of the six
            // vertices.
            for (int v = 0; v < 6; v++) {
                dd.rectPositions.push_back({float(v & 1) * 2 - 1, float(v >> 1 & 1) * 2 - 1, 0, 1});
                dd.rectTexcoords.push_back({0, 0, 0, 0});
                dd.rectColors.push_back({0, 0, 0, 0});
            }
        }
        w.addDrawCall(c);
    }
    return w;
}

} // namespace

int main() {
    auto renderInterface = rhi::createNullInterface();
    auto device = renderInterface->createDevice();
    RenderWorker worker(device.get(), "Bench", rhi::RenderCommandListType::DIRECT);
    BuiltinShaderSet shaders(false);
    RasterShaderCache cache(1, 1);
    cache.setup(device.get(), rhi::RenderMultisampling());
    // Waiting here keeps the compilation out of the timed rounds; the reference loops also take
    // their pipeline from this set.
    cache.uberShaders()->waitForCompilation();
    FramebufferRenderer renderer(device.get(), &shaders);
    RSPProcessor rsp(device.get());
    DrawBuffers buffers;
    BufferUploader uploader(device.get());
    RenderTarget color(0x100000, TargetUsage::Color, rhi::RenderMultisampling(), false);
    RenderTarget depth(0x200000, TargetUsage::Depth, rhi::RenderMultisampling(), false);
    color.resize(&worker, kWidth, kHeight);
    depth.resize(&worker, kWidth, kHeight);
    RenderFramebufferCache framebuffers(device.get());
    RenderFramebufferKey key;
    RenderFramebufferCache::Entry* storage = framebuffers.get(key, &color, &depth);
    // Built once, outside the timed function, so generating the vertices and calls does not count
    // towards the figure.
    Workload workload = makeWorkload();

    auto frame = [&] {
        buffers.beginWorkload();
        buffers.growBuffers(workload, &worker);
        worker.commandList->begin();
        renderer.resetFramebuffers(&worker, 0, 1.0f, rhi::RenderMultisampling());
        FramebufferRenderer::FramebufferParams params;
        params.worker = &worker;
        params.storage = storage;
        params.workload = &workload;
        params.nativeWidth = kWidth;
        params.targetWidth = kWidth;
        params.targetHeight = kHeight;
        params.shaderCache = &cache;
        renderer.addFramebuffer(params);
        renderer.updateTextureCache(nullptr);
        // resolveTileTextures receives a bare pointer to this array, so it must already have one
        // slot per draw call tile.
        buffers.tileTextures.resize(workload.drawCallTiles.size());
        renderer.resolveTileTextures(workload.drawCallTiles.data(), 0,
                                     uint32_t(workload.drawCallTiles.size()), buffers.tileTextures.data(),
                                     nullptr, nullptr, 1);
        buffers.updateCounts(workload);
        buffers.update(workload, &worker, uploader);
        renderer.submitUploads(&worker, buffers);
        RSPProcessor::UpdateParams update;
        update.worker = &worker;
        update.workload = &workload;
        update.drawBuffers = &buffers;
        rsp.updateDescriptorSets(update);
        // Setup is recorded ahead of the framebuffer so that the uploaded data and the vertex pass
        // results come before the draws that use them.
        renderer.recordSetup(&worker, {&uploader}, &rsp, buffers);
        // Index 0 is the one framebuffer added above, after the reset at the start of the frame.
        renderer.recordFramebuffer(&worker, 0);
        worker.commandList->end();
        // The wait is inside the timed function, so upload work still running counts towards the
        // frame and does not spill into the next one. The command list itself is recorded but not
        // executed.
        renderer.waitForUploaders();
    };
    const double recording = medianSeconds(51, frame);

    auto pipeline = cache.uberShaders()->getPipeline(true, true, false);
    auto reference = [&] {
        worker.commandList->begin();
        worker.commandList->setFramebuffer(storage->framebuffer.get());
        RasterParams push;
        for (uint32_t i = 0; i < kDraws; i++) {
            // The height alternates between 240 and 239, so no two neighbouring draws set the same
            // scissor.
            const rhi::RenderRect scissor{0, 0, int32_t(kWidth), int32_t(kHeight - i % 2)};
            worker.commandList->setScissors(&scissor, 1);
            worker.commandList->setPipeline(pipeline);
            push.renderIndex = i;
            worker.commandList->setGraphicsPushConstants(0, &push);
            worker.commandList->drawInstanced(6, 1, 0, 0);
        }
        worker.commandList->end();
    };
    const double plain = medianSeconds(51, reference);
    std::printf("recording a %u-draw workload: %.1f us per frame (plain draw loop %.1f us, ratio %.2f)\n",
                kDraws, recording * 1e6, plain * 1e6, recording / plain);

    constexpr uint32_t kCopies = 32;
    FramebufferManager manager;
    FramebufferTileWork tileWork(device.get(), false);
    // The manager reaches the tile work through this plain pointer, so it has to be set before any
    // operations are performed.
    manager.tileOperations = &tileWork;
    RenderTargetManager targets;
    // The address, width and size here match the framebuffer requested from the manager on the
    // next line and the tile keys built below.
    targets.setTarget({0x100000, kWidth, 2, 1}, &color);
    manager.get(0x100000, 2, kWidth, kHeight);
    RAMUploadList uploads;
    std::vector<RenderTarget*> resized;
    auto tileFrame = [&] {
        manager.resetFrame();
        // Building the list of operations is part of the timed work, so the tile figure includes
        // finding the ids and filling in the keys.
        std::vector<FramebufferOperation> operations;
        for (uint32_t i = 0; i < kCopies; i++) {
            FramebufferTileKey key;
            key.address = 0x100000;
            key.siz = 2;
            // The tiles form a grid of 8 by 4, covering 256 by 128 pixels of the framebuffer. Tile
            // 13 is in column 5, row 1: left 160, top 32, right 192, bottom 64.
            key.left = (i % 8) * 32;
            key.top = (i / 8) * 32;
            key.right = key.left + 32;
            key.bottom = key.top + 32;
            const uint64_t id = manager.findTileCopyId(32, 32);
            operations.push_back(FramebufferOperation::makeTileCopy(id, key));
            // Going from siz 2 to siz 1 halves the texel size, so the 32 texels across become 64
            // and the result needs a wider copy of its own. Its source is the copy queued just
            // before it, so that order matters.
            const uint64_t reading = manager.findTileCopyId(64, 32);
            operations.push_back(FramebufferOperation::makeTileReinterpretation(id, 2, 0, reading, 1, 4, 1, 1,
                                                                                0, ~0ull, 0, 0));
        }
        worker.commandList->begin();
        tileWork.resetFrame();
        manager.performOperationsAndUploadChanges(&worker, manager.changePool, uploads, shaders, operations,
                                                  targets, ResolutionScale(), 0, 1, resized);
        worker.commandList->end();
    };
    const double tiles = medianSeconds(51, tileFrame);
    auto tileReference = [&] {
        worker.commandList->begin();
        const rhi::RenderRect scissor{0, 0, 32, 32};
        for (uint32_t i = 0; i < kCopies; i++) {
            worker.commandList->setFramebuffer(storage->framebuffer.get());
            worker.commandList->setScissors(&scissor, 1);
            worker.commandList->setPipeline(pipeline);
            worker.commandList->drawInstanced(3, 1, 0, 0);
        }
        for (uint32_t i = 0; i < kCopies; i++) {
            worker.commandList->setPipeline(pipeline);
            // The loop index is passed as the four bytes of constants, so each dispatch records a
            // different value.
            worker.commandList->setComputePushConstants(0, &i, 0, 4);
            worker.commandList->dispatch(8, 4, 1);
        }
        worker.commandList->end();
    };
    const double tilePlain = medianSeconds(51, tileReference);
    // Both times cover all 64 operations together, not one copy or reinterpretation; a ratio above
    // 1 means the manager takes longer than the plain loop.
    std::printf("recording %u tile copies and %u reinterpretations: %.1f us per pair (plain loop %.1f us, "
                "ratio %.2f)\n",
                kCopies, kCopies, tiles * 1e6, tilePlain * 1e6, tiles / tilePlain);
    return 0;
}
