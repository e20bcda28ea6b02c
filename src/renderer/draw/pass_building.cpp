// Pass building: one framebuffer pair of a workload becomes one pass of the framebuffer renderer.
//
// This is where the game's coordinates become target pixels: the resolution scale, the correction from
// the game's aspect ratio to the output's, the placement of edge-anchored elements (origins: 0x800 none,
// else the anchor o / 1024 of the native width), scissors, and the choice between a specialised pipeline
// and the uber pipelines. Quarter-pixel edges are rounded up to whole pixels before scaling.
#include "renderer/draw/framebuffer_renderer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace RO64 {

using namespace rhi;

namespace {

// Origins at or above this value are unanchored; the comparisons below mostly test `< kNoOrigin`,
// so larger values behave like 0x800 itself.
constexpr uint16_t kNoOrigin = 0x800;

// Ceiling division by four, for negative values too: 4 gives 1, 5 gives 2, -5 gives -1.
int32_t roundUpPixel(int32_t quarter) {
    return (quarter + 3) >> 2;
}

// The anchor of origin `o` in native pixels.
float anchorPoint(uint16_t o, uint32_t nativeWidth, float extendedAspect) {
    // Without an origin the point is the centre, so an aspect factor squeezes evenly from both
    // sides.
    if (o >= kNoOrigin) {
        return float(nativeWidth) * 0.5f;
    }
    const int32_t x = int32_t(nativeWidth);
    // `extendedAspect` blends between the centre (0) and the anchor itself (1). With a width of
    // 320 and origin 1024, 0 gives 160, 0.5 gives 240 and 1 gives 320.
    return float((x * int32_t(o)) / 1024) * extendedAspect + float(x / 2) * (1.0f - extendedAspect);
}

// Drops `value` to a multiple of the rounded vertical scale, towards zero, then moves it left by
// `offset`: 1283 at scale 4 with offset 2 becomes 1280, then 1278.
int32_t snapToScale(int32_t value, float sy, int32_t offset) {
    const int32_t step = int32_t(std::lround(sy));
    // A scale below 0.5 rounds to a step of 0, and the test keeps that from becoming a modulo by
    // zero.
    return value - (step != 0 ? value % step : 0) - offset;
}

} // namespace

// Only the horizontal edges are squeezed; the vertical ones are just scaled. With width 320,
// factor 0.75, scale 4 and no origins, quarter-pixel edges 40 and 1240 become pixels 10 and 310,
// then 47.5 and 272.5 around the centre 160, then 190 and 1090.
ScaledRect scaledScissorRect(const FixedPointRect& rect, const ResolutionScale& scale, uint32_t nativeWidth,
                             float factor, float extendedAspect, int32_t offset, uint16_t leftOrigin,
                             uint16_t rightOrigin) {
    // The zero rectangle is empty, so a draw whose scissor is null ends up with an empty scissor.
    if (rect.isNull()) {
        return {};
    }
    auto anchor = [&](uint16_t o) {
        return o < kNoOrigin ? float(std::lround(anchorPoint(o, nativeWidth, extendedAspect)))
                             : float(int32_t(nativeWidth) / 2);
    };
    const float pl = anchor(leftOrigin), pr = anchor(rightOrigin);
    ScaledRect r;
    // Left takes the floor and right the ceiling, so a partly covered target column stays inside
    // the rectangle. Each edge moves around its own anchor, so the two edges of one rectangle can
    // follow different sides of the screen.
    r.left = int32_t(std::floor(((float(roundUpPixel(rect.left)) - pl) * factor + pl) * scale.x));
    r.right = int32_t(std::ceil(((float(roundUpPixel(rect.right)) - pr) * factor + pr) * scale.x));
    r.top = int32_t(std::lround(float(roundUpPixel(rect.top)) * scale.y));
    r.bottom = int32_t(std::lround(float(roundUpPixel(rect.bottom)) * scale.y));
    // The edges snap independently: an unanchored edge keeps its exact position and ignores
    // `offset`.
    if (leftOrigin < kNoOrigin) {
        r.left = snapToScale(r.left, scale.y, offset);
    }
    if (rightOrigin < kNoOrigin) {
        r.right = snapToScale(r.right, scale.y, offset);
    }
    return r;
}

// Fills `callStarts` with running sums over the whole workload, not just one pair, because the
// geometry of all pairs lies in the same buffers.
void FramebufferRenderer::computeCallStarts(const Workload& workload) {
    // The table is keyed by the workload's address and its number of calls, so the later pairs of
    // a frame reuse the walk done for the first.
    if (startsWorkload == &workload && startsCallCount == workload.drawCalls.size()) {
        return;
    }
    callStarts.assign(workload.drawCalls.size(), 0);
    // Two independent counters: triangle calls advance face indices, while raw triangles and
    // rectangles share the raw vertices. Calls of 2 triangles, a rectangle of 2 and 1 triangle
    // start at 0, 0 and 6, leaving `faces` at 9 and `raw` at 6.
    uint32_t faces = 0, raw = 0;
    // Calls are appended to the last projection only, so walking the projections in order visits the
    // calls in recording order, which is the order their geometry was appended.
    for (const FramebufferPair& pair : workload.framebufferPairs) {
        for (const Projection& projection : pair.projections) {
            for (uint32_t i = 0; i < projection.callCount; i++) {
                const uint32_t c = projection.firstCall + i;
                if (c >= callStarts.size()) {
                    break;
                }
                const uint32_t count = 3 * workload.drawCalls[c].triangleCount;
                if (projection.isTriangles()) {
                    callStarts[c] = faces;
                    faces += count;
                } else {
                    callStarts[c] = raw;
                    raw += count;
                }
            }
        }
    }
    startsWorkload = &workload;
    startsCallCount = workload.drawCalls.size();
}

void FramebufferRenderer::addFramebuffer(const FramebufferParams& params) {
    const uint32_t n = passCount_++;
    // Passes are pooled: the buffer and sets are created the first time a frame reaches this index
    // and rewritten in place afterwards.
    while (passes.size() < size_t(n) + 1) {
        Pass pass;
        pass.paramsBuffer = device->createBuffer(
            RenderBufferDesc::Make(256, RenderHeapType::UPLOAD, RenderBufferFlags::CONSTANT));
        pass.depthReadSet = device->createDescriptorSet(setDescs->sets()[3]);
        pass.depthWriteSet = device->createDescriptorSet(setDescs->sets()[3]);
        passes.push_back(std::move(pass));
    }
    // The reference is taken after the growth loop, since `push_back` may move the elements.
    Pass& pass = passes[n];
    const ResolutionScale& scale = params.resolutionScale;
    const float sx = scale.x, sy = scale.y;

    PassParams constants;
    // Derived from the target rather than `nativeWidth`: a 1280 by 960 target at scale 4 gives 320
    // by 240.
    constants.size[0] = float(params.targetWidth) / sx;
    constants.size[1] = float(params.targetHeight) / sy;
    constants.scale[0] = sx;
    constants.scale[1] = sy;
    constants.misalignment = params.horizontalMisalignment;
    if (void* mapped = pass.paramsBuffer->map()) {
        std::memcpy(mapped, &constants, sizeof(constants));
        pass.paramsBuffer->unmap();
    }

    RenderFramebufferCache::Entry* storage = params.storage;
    RenderTarget* color = storage->colorTarget;
    RenderTarget* depth = storage->depthTarget;
    const RenderTexture* colorTexture =
        color != nullptr ? color->getResolvedTexture() : dummyColorTexture.get();
    // `textureView` goes with the target's own texture, so it is passed only when there is no
    // separate resolved texture.
    const RenderTextureView* colorView =
        color != nullptr ? (color->resolvedTexture != nullptr ? nullptr : color->textureView.get())
                         : dummyColorView.get();
    UberShaderPipelines* uber = params.shaderCache != nullptr ? params.shaderCache->uberShaders() : nullptr;
    // The memory-reading pixel shaders read the colour target they draw to, in the pass's general layout.
    const bool memoryRead = uber != nullptr && uber->memoryRead() && color != nullptr;
    for (RenderDescriptorSet* set : {pass.depthReadSet.get(), pass.depthWriteSet.get()}) {
        set->setBuffer(0, pass.paramsBuffer.get(), sizeof(PassParams));
        set->setTexture(1, colorTexture, RenderTextureLayout::SHADER_READ, colorView);
        if (memoryRead) {
            set->setTexture(RasterSet3Memory, color->texture.get(), RenderTextureLayout::GENERAL);
        }
    }
    if (depth != nullptr) {
        pass.depthReadSet->setTexture(2, depth->texture.get(), RenderTextureLayout::DEPTH_READ,
                                      depth->textureView.get());
    } else {
        pass.depthReadSet->setTexture(2, dummyDepthTexture.get(), RenderTextureLayout::DEPTH_READ,
                                      dummyDepthView.get());
    }
    pass.depthWriteSet->setTexture(2, dummyDepthTexture.get(), RenderTextureLayout::DEPTH_READ,
                                   dummyDepthView.get());

    if (uber != nullptr) {
        // The layout and the noise pipelines are fetched after this wait, when the compilation
        // that makes them is over.
        uber->waitForCompilation();
        pipelineLayout = uber->pipelineLayout();
        extraPipelineA = uber->postBlendNoisePipeline(0);
        extraPipelineB = uber->postBlendNoisePipeline(1);
        extraPipelineC = uber->postBlendNoisePipeline(2);
    }

    const Workload& workload = *params.workload;
    const DrawData& dd = workload.drawData;
    viewWorkload = &workload;

    pass.batches.clear();
    pass.batchList.clear();
    pass.sampledTargets.clear();
    pass.storage = storage;
    // Must precede the projection loop, which reads `callStarts` for each call.
    computeCallStarts(workload);

    // Pair-wide values.
    const float W = sx * float(params.nativeWidth);
    // `halfPixelX` below is half a target pixel in normalised coordinates, whose range of 2 covers
    // W pixels. `verticalRatio` reduces to sy / sx, and `margin` is the bar left at each side when
    // the native frame is drawn at the vertical scale. For width 320, sx 6 and sy 4: W is 1920,
    // the ratio 2/3 and the margin 960 - 640 = 320.
    const float H = float(params.targetHeight);
    const float halfPixelX = 1.0f / W;
    const float verticalRatio = (sy * float(params.nativeWidth)) / W;
    const float margin = W / 2.0f - (sy * float(params.nativeWidth)) / 2.0f;
    const float K = params.extendedAspect;
    const uint32_t X = params.nativeWidth;
    const FramebufferPair& pair = workload.framebufferPairs[params.pairIndex];
    const FixedPointRect& pairRect = pair.drawColorRect;
    // The correction applies only to a pair shaped like the game's screen, within 10 percent of
    // the source aspect: 4:3 shown at 16:9 gives 0.75. Differently shaped pairs, such as a square
    // image, keep 1, and so does one of zero height, whose aspect is taken as 0.
    float aspectFactor = 1.0f;
    if (!pairRect.isNull()) {
        const float pw = float(pairRect.pixelRight(true) - pairRect.pixelLeft(false));
        const float ph = float(pairRect.pixelBottom(true) - pairRect.pixelTop(false));
        const float pairAspect = ph != 0.0f ? pw / ph : 0.0f;
        if (std::fabs(pairAspect / params.sourceAspectRatio - 1.0f) < 0.1f) {
            aspectFactor = params.sourceAspectRatio / params.targetAspectRatio;
        }
    }
    pass.viewport = RenderViewport{0.0f, 0.0f, W, H, 0.0f, 1.0f};
    const int32_t targetRight = int32_t(W);
    const int32_t targetBottom = int32_t(H);
    // Right and bottom are clamped against the already clamped left and top. The order keeps the
    // bounds of `std::clamp` valid and turns an inverted or off-target rectangle into an empty
    // one.
    auto clampToTarget = [&](ScaledRect s) {
        s.left = std::clamp(s.left, 0, targetRight);
        s.right = std::clamp(s.right, s.left, targetRight);
        s.top = std::clamp(s.top, 0, targetBottom);
        s.bottom = std::clamp(s.bottom, s.top, targetBottom);
        return s;
    };

    std::vector<uint32_t> batch;
    uint32_t emitted = 0;
    // The open vertex-test group: the instruction of its test (-1: none) and the group indices written
    // so far in this pass.
    int64_t anchor = -1;
    uint32_t groupIndexCount = 0;
    for (const Projection& projection : pair.projections) {
        // `emitted` counts clears, group tests and empty instructions as well as draws, so
        // `maxDrawCalls` limits calls of all kinds.
        if (emitted >= params.maxDrawCalls) {
            break;
        }
        // The merge of the projection's scissors: nothing is drawn when every scissor is null.
        FixedPointRect scissorUnion;
        for (uint32_t i = 0; i < projection.callCount; i++) {
            const FixedPointRect& s = workload.drawCalls[projection.firstCall + i].scissorRect;
            if (!s.isNull()) {
                scissorUnion.merge(s);
            }
        }
        // The skipped calls get neither an instruction nor draw parameters. Instruction indices
        // can therefore fall behind call indices, which is why `DrawParams` carries `callIndex`.
        if (scissorUnion.isNull()) {
            continue;
        }
        // These defaults stand for raw triangles and rectangles; only triangle projections replace
        // them below.
        float hFactor = aspectFactor;
        float xScale = 1.0f;
        float xOffset = halfPixelX;
        float clampMin[2] = {-1e9f, -1e9f}, clampMax[2] = {1e9f, 1e9f};
        if (projection.isTriangles()) {
            // A transform index beyond a list falls back to a default viewport, unit clip ratios
            // or no origin, each checked on its own.
            const uint32_t t = projection.transformIndex;
            const ViewportRecord vp = t < dd.viewports.size() ? dd.viewports[t] : ViewportRecord();
            const DrawData::ClipRatios c =
                t < dd.clipRatios.size() ? dd.clipRatios[t] : DrawData::ClipRatios{{1, 1, -1, -1}};
            const uint16_t o = t < dd.viewportOrigins.size() ? dd.viewportOrigins[t] : kNoOrigin;
            // The corners of the clipped viewport in quarter pixels. With ratios 1, 1, -1, -1,
            // translate 160 and scale 160, the x edges are 0 and 1280. A negative scale swaps the
            // corners, hence the min and max below.
            const int32_t a = int32_t(std::lround((vp.translate[0] - c.v[0] * vp.scale[0]) * 4));
            const int32_t b = int32_t(std::lround((vp.translate[1] - c.v[1] * vp.scale[1]) * 4));
            const int32_t cc = int32_t(std::lround((vp.translate[0] - c.v[2] * vp.scale[0]) * 4));
            const int32_t e = int32_t(std::lround((vp.translate[1] - c.v[3] * vp.scale[1]) * 4));
            const FixedPointRect viewportRect{std::min(a, cc), std::min(b, e), std::max(a, cc),
                                              std::max(b, e)};
            const FixedPointRect inter = scissorUnion.intersection(viewportRect);
            const bool interEmpty = inter.isNull() || inter.isEmpty();
            const bool fullWidth =
                !interEmpty && inter.left <= pairRect.left && pairRect.right <= inter.right;
            // A scene spanning the frame widens with the output; anything smaller (a HUD model, a
            // picture in picture) keeps the game's proportions. The projection's group may decide instead.
            const uint32_t g = t < dd.projectionGroupIndices.size() ? dd.projectionGroupIndices[t] : 0;
            const TransformGroup::Aspect mode = g < dd.transformGroups.size()
                                                    ? dd.transformGroups[g].aspect()
                                                    : TransformGroup::Aspect::Automatic;
            // Automatic widens only a non-empty, unanchored view that covers the pair's width and
            // is wider than tall. An explicit mode bypasses those tests: Stretched widens, the
            // others do not.
            const bool widens = mode == TransformGroup::Aspect::Automatic
                                    ? !interEmpty && o >= kNoOrigin && fullWidth &&
                                          inter.height(true, true) < inter.width(true, true)
                                    : mode == TransformGroup::Aspect::Stretched;
            if (widens) {
                hFactor = 1.0f;
                xScale = 1.0f;
            } else {
                // With sy / sx as the horizontal scale, a native pixel is sy target pixels wide as
                // well as high, so shapes keep their proportions.
                hFactor = aspectFactor;
                xScale = verticalRatio;
                if (o < kNoOrigin) {
                    // The sum reduces to margin * K * (o / 512 - 1): origin 0 moves left by the
                    // margin, 512 stays centred, 1024 moves right. With margin 320, W 1920 and K
                    // 1, origin 0 gives -1/3; less the `xScale` of 2/3 subtracted later, native x
                    // 0 lands at -1, the left edge. The trailing 1 / W is the half pixel that
                    // `pixelOffsetX` takes off again.
                    xOffset =
                        (float(int16_t(o)) * margin * (1.0f / 512.0f) * K + margin * (1.0f - K) - margin) /
                            (W / 2.0f) +
                        1.0f / W;
                }
            }
            const float pL = anchorPoint(o, X, K);
            // The viewport's edges on the target, squeezed around the same anchor as the geometry.
            // They later bound the scissor of this projection's triangles.
            float x0 = std::round(((float(viewportRect.pixelLeft(true)) - pL) * hFactor + pL) * sx);
            float x1 = std::round(((float(viewportRect.pixelRight(true)) - pL) * hFactor + pL) * sx);
            if (o < kNoOrigin) {
                x0 -= std::fmod(x0, sy);
                x1 -= std::fmod(x1, sy);
            }
            const float y0 = std::round(float(viewportRect.pixelTop(true)) * sy);
            const float y1 = std::round(float(viewportRect.pixelBottom(true)) * sy);
            clampMin[0] = std::floor(x0);
            clampMin[1] = std::floor(y0);
            clampMax[0] = std::ceil(x1);
            clampMax[1] = std::ceil(y1);
        }
        // The shaders take positions in native pixels times w (or a unit quad for rectangles); the scale
        // and offset below place them on the target. The offsets here carry no half-pixel shift: a native
        // pixel's centre lands on the centre of its scaled pixels.
        const float pixelOffsetX = xOffset - halfPixelX;

        for (uint32_t i = 0; i < projection.callCount && emitted < params.maxDrawCalls; i++) {
            const uint32_t callIndex = projection.firstCall + i;
            const DrawCall& call = workload.drawCalls[callIndex];
            // Pushed for each call that is reached, even one that draws nothing, so that this list
            // and `instructions` stay index for index in step.
            drawParams.push_back(
                {callIndex, callStarts[callIndex], call.tileIndex, call.tileCount, call.highlightColor});
            Instruction in;
            const ShaderDescription& d = call.shaderDescription;
            // A fill is a clear of its rectangle when every pixel takes the same value. The console writes a
            // 16-bit fill colour's upper half to even pixels and its lower half to odd ones, and fills a
            // triangle's own pixels: those fills are drawn, the pixel shader choosing the half.
            const bool fill = otherModeCycleType(call.otherMode[1]) == CycleFill;
            // Example: 0x00010001 has equal halves and can be a clear, while 0xF8010001 has to be
            // drawn. A 32-bit target (size 3) uses the whole word as one colour.
            const bool twoFillColors =
                pair.colorImage.siz != 3 && (call.fillColor >> 16) != (call.fillColor & 0xFFFF);
            // Without a colour target, or with a highlight colour, a single value is written, so
            // the fill stays a clear whatever its shape.
            const bool fillDrawn = fill && color != nullptr && call.highlightColor == 0 &&
                                   (projection.type != ProjectionType::Rectangle || twoFillColors);
            if (fill && !fillDrawn) {
                in.type = InstructionType::Clear;
                // The highlight colour overrides the fill colour. In the last branch the halves
                // are known to be equal, because a fill with two colours was made a draw above, so
                // the lower half is enough.
                if (call.highlightColor != 0) {
                    in.clearValue = rgba8ToFloat4(call.highlightColor);
                } else if (color == nullptr) {
                    in.clearValue = {n64DepthToFloat(uint16_t(call.fillColor)), 0.0f, 0.0f, 0.0f};
                } else if (pair.colorImage.siz == 3) {
                    in.clearValue = rgba8ToFloat4(call.fillColor);
                } else {
                    in.clearValue = rgba5551ToFloat4(call.fillColor & 0xFFFF);
                }
                int32_t misalign = 0;
                float f = 1.0f;
                // A fill spanning the pair's width keeps factor 1 and so still covers the whole
                // widened target; a narrower one is squeezed like the elements around it.
                if (pairRect.left < call.rect.left || call.rect.right < pairRect.right) {
                    misalign = int32_t(params.horizontalMisalignment);
                    f = aspectFactor;
                }
                ScaledRect clear = scaledScissorRect(call.rect, scale, X, f, K, misalign, call.rectLeftOrigin,
                                                     call.rectRightOrigin);
                // The console clips fills by the scissor too.
                if (!call.scissorRect.isNull()) {
                    const ScaledRect s = scaledScissorRect(call.scissorRect, scale, X, f, K, misalign,
                                                           call.scissorLeftOrigin, call.scissorRightOrigin);
                    // If the two do not overlap, the edges cross here and `clampToTarget` makes
                    // the result empty.
                    clear.left = std::max(clear.left, s.left);
                    clear.top = std::max(clear.top, s.top);
                    clear.right = std::min(clear.right, s.right);
                    clear.bottom = std::min(clear.bottom, s.bottom);
                }
                in.clearRect = clampToTarget(clear);
            } else if (call.vertexTestMode == VertexTestMode::Begin) {
                // The group's draws read their indices from the group index buffer, where the test
                // writes theirs, or the test vertex when the vertex lies behind what was drawn.
                in.type = InstructionType::GroupCompute;
                // The constants are integers, so the scales travel as their bit patterns. The
                // source indices start three past this call's own start, behind one triangle. The
                // fifth value is where the group's output begins, and the last, its index count,
                // grows as the group's draws arrive.
                in.groupConstants = {std::bit_cast<uint32_t>(sx),
                                     std::bit_cast<uint32_t>(sy),
                                     call.vertexTestVertex,
                                     callStarts[callIndex] + 3,
                                     groupIndexCount,
                                     0};
                // The index this instruction gets when it is pushed at the end of the loop body.
                // An index stays valid when the vector reallocates, where a pointer would not.
                anchor = int64_t(instructions.size());
            } else if (call.vertexTestMode == VertexTestMode::End) {
                // The empty instruction is still pushed, to keep the lists in step.
                in.type = InstructionType::None;
                anchor = -1;
            } else {
                in.description = d;
                if (params.shaderCache != nullptr) {
                    in.pipeline = params.ubershadersOnly ? params.shaderCache->uberPipelineFor(d)
                                                         : params.shaderCache->pipelineFor(d);
                }
                in.triangleCount = call.triangleCount;
                in.tileStart = call.tileIndex;
                in.tileCount = call.tileCount;
                in.start = callStarts[callIndex];
                // `anchor` lives outside the projection loop, so a group can continue into later
                // projections; calls that are not triangles do not join it.
                const bool grouped = anchor >= 0 && projection.isTriangles();
                float f = 1.0f;
                int32_t misalign = 0;
                if (projection.isTriangles()) {
                    in.type = InstructionType::IndexedTriangles;
                    f = hFactor;
                    // Native x from 0 to X maps to -xScale to +xScale around the centre, plus the
                    // anchor shift. Native y 0 maps to -1, and at sy 4 with H 960, y 240 maps to
                    // 1.
                    in.scale[0] = 2.0f * xScale / float(X);
                    in.scale[1] = 2.0f * sy / H;
                    in.offset[0] = pixelOffsetX - xScale;
                    in.offset[1] = -1.0f;
                } else if (projection.type == ProjectionType::RawTriangle) {
                    in.type = InstructionType::RawTriangles;
                    f = aspectFactor;
                    in.scale[0] = 2.0f * xScale / float(X);
                    in.scale[1] = 2.0f * sy / H;
                    in.offset[0] = pixelOffsetX - xScale;
                    in.offset[1] = -1.0f;
                } else {
                    in.type = InstructionType::Rectangle;
                    const uint16_t oL = call.rectLeftOrigin, oR = call.rectRightOrigin;
                    bool fromFramebuffer = false;
                    // One tile copied from a framebuffer is enough to mark the call; the bound
                    // protects against tile ranges running past the list.
                    for (uint32_t t = 0;
                         t < call.tileCount && call.tileIndex + t < workload.drawCallTiles.size(); t++) {
                        fromFramebuffer |= workload.drawCallTiles[call.tileIndex + t].fromTileCopy != 0;
                    }
                    const bool fullWidth = oL == kNoOrigin && oR == kNoOrigin &&
                                           pairRect.left >= call.rect.left &&
                                           pairRect.right <= call.rect.right;
                    float dm = 0.0f;
                    f = 1.0f;
                    // When true, the rectangle is squeezed by the aspect factor around its
                    // anchors. Ordinary rectangles are squeezed unless the mode is 1; full-width
                    // ones and framebuffer copies only when it is 2.
                    const bool stretch = (!fromFramebuffer && !fullWidth) ? call.extendedRectMode != 1
                                                                          : call.extendedRectMode == 2;
                    if (stretch) {
                        dm = params.horizontalMisalignment;
                        f = aspectFactor;
                    }
                    misalign = int32_t(dm);
                    const float pLeft = anchorPoint(oL, X, K), pRight = anchorPoint(oR, X, K);
                    // At sx 8, sy 6, factor 0.75 and width 320, an unanchored rectangle from 100
                    // to 132 becomes 115 to 139, then 920 to 1112: 192 target pixels, which is 32
                    // native pixels at the vertical scale.
                    float xL = std::round(((float(call.rect.pixelLeft(true)) - pLeft) * f + pLeft) * sx);
                    float xR = std::round(((float(call.rect.pixelRight(true)) - pRight) * f + pRight) * sx);
                    // Anchored edges snap and shift much as in `scaledScissorRect`, so the
                    // rectangle keeps in line with its scissor.
                    if (oL < kNoOrigin) {
                        xL = xL - std::fmod(xL, sy) - dm;
                    }
                    if (oR < kNoOrigin) {
                        xR = xR - std::fmod(xR, sy) - dm;
                    }
                    const float yT = std::round(float(call.rect.pixelTop(true)) * sy);
                    const float yB = std::round(float(call.rect.pixelBottom(true)) * sy);
                    // The unit quad has +1 at its top edge; target y grows downwards.
                    in.scale[0] = (xR - xL) / W;
                    in.scale[1] = -(yB - yT) / H;
                    // The offset is the rectangle's centre relative to the target's centre. Edges
                    // 920 and 1112 on a W of 2560 give scale 0.075 and offset -0.20625, so the
                    // left edge lies at -0.28125, which is pixel 920 again.
                    in.offset[0] = (xL + (xR - xL) / 2.0f - W / 2.0f) / (W / 2.0f);
                    in.offset[1] = (yT + (yB - yT) / 2.0f - H / 2.0f) / (H / 2.0f);
                    // Above scale 1 a rectangle that is not upscaled samples once per native pixel: each
                    // of its native pixels covers an equal share of its scaled extent.
                    if ((d.flags & RenderFlag::Upscale) == 0 && (sx > 1.0f || sy > 1.0f)) {
                        in.nativeGrid =
                            NativePixelGrid::of(xL, yT, xR - xL, yB - yT, call.rect.width(true, true),
                                                call.rect.height(true, true));
                    }
                    // A drawn fill picks its colour half by native pixel, so it needs the grid
                    // even with the Upscale flag, which skips the block above.
                    if (fillDrawn && in.nativeGrid.width == 0.0f && (sx > 1.0f || sy > 1.0f)) {
                        in.nativeGrid =
                            NativePixelGrid::of(xL, yT, xR - xL, yB - yT, call.rect.width(true, true),
                                                call.rect.height(true, true));
                    }
                    if (params.extraDrawsEnabled) {
                        const bool extra = ((d.omH >> 6) & 3) == 2 && (d.omL & 0x30) == 0;
                        // ExtraDrawSingle is set regardless of `extra`, so on its own it does not
                        // mean that noise is drawn.
                        in.flags |= extra ? ExtraDraws : 0;
                        in.flags |= params.extraDrawSingle ? ExtraDrawSingle : 0;
                    }
                }
                // A fill's halves alternate by native pixel at every scale.
                if (fillDrawn && projection.type != ProjectionType::Rectangle && (sx > 1.0f || sy > 1.0f)) {
                    // One cell per native pixel, counted from the target's corner rather than from
                    // the shape, so neighbouring triangles agree on which columns are even.
                    in.nativeGrid = NativePixelGrid::of(0.0f, 0.0f, sx, sy, 1, 1);
                }
                ScaledRect s = scaledScissorRect(call.scissorRect, scale, X, f, K, misalign,
                                                 call.scissorLeftOrigin, call.scissorRightOrigin);
                // Keeps triangles inside their viewport even where the scissor is larger.
                if (projection.isTriangles()) {
                    s.left = std::max(s.left, int32_t(clampMin[0]));
                    s.top = std::max(s.top, int32_t(clampMin[1]));
                    s.right = std::min(s.right, int32_t(clampMax[0]));
                    s.bottom = std::min(s.bottom, int32_t(clampMax[1]));
                }
                if (grouped) {
                    // The draw now starts in the group index buffer instead of at its face
                    // indices. If a group opens at count 0 and draws 4 and then 2 triangles, the
                    // draws start at 0 and 12 and the test instruction ends with a count of 18.
                    in.flags |= FromGroupIndices;
                    in.start = groupIndexCount;
                    instructions[size_t(anchor)].groupConstants[5] += 3 * call.triangleCount;
                    groupIndexCount += 3 * call.triangleCount;
                }
                in.scissor = clampToTarget(s);
            }
            // Taken before the push, so it is the index of the instruction about to be added.
            batch.push_back(uint32_t(instructions.size()));
            instructions.push_back(in);
            emitted++;
        }
    }
    // A pass without instructions gets no batch but keeps its slot, so pass indices still match
    // the order of the `addFramebuffer` calls.
    if (!batch.empty()) {
        pass.batchList.push_back(uint32_t(pass.batches.size()));
        pass.batches.push_back(std::move(batch));
    }
}

} // namespace RO64
