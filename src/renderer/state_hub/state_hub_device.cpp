#include "renderer/state_hub/state_hub_device.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "renderer/display_list/rdp.h"
#include "renderer/textures/texture_load_feed.h"

namespace RO64 {

using namespace rhi;

namespace {

constexpr uint8_t kDepthFormat = 5;

uint64_t rowBytes(uint8_t siz, uint32_t width) {
    return (uint64_t(width) << siz) / 2;
}

void barrier(RenderWorker* worker, RenderTexture* texture, RenderTextureLayout layout) {
    const RenderTextureBarrier b{texture, layout};
    worker->commandList->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &b, 1);
}

} // namespace

StateHubDevice::StateHubDevice(const StateHubDeviceDescription& description)
    : description_(description),
      targets_(description.targets != nullptr ? description.targets : &ownTargets_) {
    if (description.device == nullptr || description.shaders == nullptr) {
        return;
    }
    RenderDevice* device = description.device;
    // Shared targets are made at the sample count their owner sets.
    ownTargets_.setMultisampling(description.multisampling);
    ownTargets_.setUsesHDR(description.shaders->usesHDR);
    worker_ = std::make_unique<RenderWorker>(device, "Framebuffer Graphics", RenderCommandListType::DIRECT);
    timestamps_ = std::make_unique<GPUTimestamps>(device);
    renderer_ = std::make_unique<FramebufferRenderer>(device, description.shaders);
    rsp_ = std::make_unique<RSPProcessor>(device);
    drawBuffers_ = std::make_unique<DrawBuffers>();
    uploaders_ = description.uploaders;
    for (BufferUploader** u : {&uploaders_.drawData, &uploaders_.matrices, &uploaders_.tiles}) {
        if (*u == nullptr) {
            *u = ownUploaders_.emplace_back(std::make_unique<BufferUploader>(device)).get();
        }
    }
    framebufferCache_ = std::make_unique<RenderFramebufferCache>(device);
    tmemSource_ = std::make_unique<TMEMTextureSource>(device);
    finalizeSettings.developerMode = description.developerMode;
    finalizeSettings.shaderCache = description.shaderCache;
    finalizeSettings.hdr = description.shaders->usesHDR;
    if (std::has_single_bit(description.multisampling.sampleCount) &&
        description.multisampling.sampleCount <= 8) {
        finalizeSettings.msaaLog2 = uint32_t(std::countr_zero(description.multisampling.sampleCount));
    }
    finalizeSettings.sampleTMEMDirectly = description.textures == nullptr;
    valid_ = rsp_->isValid() && worldPass_.setup(device);
    if (description.copyWithGPU) {
        tileWork_ = std::make_unique<FramebufferTileWork>(device, description.shaders->usesHDR);
        if (tileWork_->isValid()) {
            tileWork_->setTextureSource(description.textures);
            framebuffers_.tileOperations = tileWork_.get();
        } else {
            tileWork_.reset();
        }
    }
}

StateHubDevice::~StateHubDevice() {
    // Framebuffers reference targets; targets reference nothing.
    framebufferCache_.reset();
    sharedDepth_.reset();
    framebuffers_.tileOperations = nullptr;
    framebuffers_.clearTileCopies();
    ownTargets_.destroyAll();
}

void StateHubDevice::finishRAMChanges() {
    // Changes no pair of the frame went before still belong in their targets: the next check compares
    // with the bytes this one saw.
    if (!pendingRAMChanges_.empty()) {
        RenderWorkerExecution execution(worker_.get());
        applyRAMChanges(UINT32_MAX);
    }
    forgetRAMChecks();
}

void StateHubDevice::forgetRAMChecks() {
    pendingRAMChanges_.clear();
    checkedRAM_.clear();
    // A pool of the caller's keeps its changes for the frame's other drawings.
    ramChanges_.reset();
    checkChanges_ = &ramChanges_;
}

void StateHubDevice::forgetTargets() {
    framebufferCache_->clear();
    sharedDepth_.reset();
    targetRows_.clear();
    targetWrites_.clear();
    forgetRAMChecks();
    drawnTargets_.clear();
    framebuffers_.clearTileCopies();
}

uint64_t StateHubDevice::readBackColor(const ImageDescriptor& image, uint32_t rows,
                                       const ConsoleMemory& into) {
    return readBack(RenderTargetKey{image.address, image.width, image.siz, uint32_t(TargetUsage::Color)},
                    image.fmt, rows, into);
}

uint64_t StateHubDevice::readBackDepth(const ImageDescriptor& image, uint32_t rows,
                                       const ConsoleMemory& into) {
    return readBack(RenderTargetKey{image.address, image.width, 2, uint32_t(TargetUsage::Depth)},
                    kDepthFormat, rows, into);
}

uint64_t StateHubDevice::readBack(const RenderTargetKey& key, uint8_t format, uint32_t rows,
                                  const ConsoleMemory& into) {
    if (!valid_ || key.width == 0) {
        return 0;
    }
    RenderTarget* target = targets_->get(key);
    if (target == nullptr || target->isEmpty()) {
        return 0;
    }
    rows = std::min(rows, target->height);
    Framebuffer& entry = framebuffers_.get(key.address, uint8_t(key.siz), key.width, rows);
    RenderWorker* worker = worker_.get();
    worker->commandList->begin();
    entry.queueReadback(worker, *target, key.width, 0, rows, format, readbackSequence_++,
                        *description_.shaders);
    worker->commandList->end();
    worker->execute();
    worker->wait();
    return entry.copyReadbackToRAM(into, key.width, 0, rows);
}

void StateHubDevice::setFrameParameters(const FrameParameters& parameters, FramebufferSize picture) {
    frame_ = parameters;
    picture_ = picture;
}

namespace {

// Copies mip 0 of `texture` (`width` x `height` RGBA8) into host memory; empty on failure.
std::vector<uint8_t> readRgba(RenderDevice* device, RenderWorker* worker, RenderTexture* texture,
                              uint32_t width, uint32_t height) {
    const uint64_t bytes = uint64_t(width) * height * 4;
    std::unique_ptr<RenderBuffer> readback =
        device->createBuffer(RenderBufferDesc::Make(bytes, RenderHeapType::READBACK));
    if (readback == nullptr) {
        return {};
    }
    {
        RenderWorkerExecution execution(worker);
        barrier(worker, texture, RenderTextureLayout::COPY_SOURCE);
        worker->commandList->copyTextureRegion(
            RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8G8B8A8_UNORM, width,
                                                       height, 1, width),
            RenderTextureCopyLocation::Subresource(texture));
        const RenderBufferBarrier toRead{readback.get(), RenderBufferAccess::READ};
        worker->commandList->barriers(RenderBarrierStages::COPY, &toRead, 1, nullptr, 0);
    }
    const void* mapped = readback->map();
    if (mapped == nullptr) {
        return {};
    }
    std::vector<uint8_t> rgba(static_cast<const uint8_t*>(mapped),
                              static_cast<const uint8_t*>(mapped) + bytes);
    readback->unmap();
    return rgba;
}

// Registers of a 16-bit picture `width` pixels wide whose visible height is as near `height` as the
// video interface can make it (its heights come in steps of four lines).
VI registersFor(uint32_t width, uint32_t height) {
    VI vi;
    vi.status = 0x2;
    vi.width = width;
    vi.xScale = 0x400;
    vi.yScale = 0x400;
    uint32_t best = UINT32_MAX;
    for (uint32_t lines = 1; lines < 0x400; ++lines) {
        VI candidate = vi;
        candidate.vStart = lines;
        const uint32_t h = candidate.fbSize().height;
        const uint32_t distance = h > height ? h - height : height - h;
        if (h != 0 && distance < best) {
            best = distance;
            vi.vStart = lines;
        }
    }
    return vi;
}

} // namespace

StateHubDevice::TargetImage StateHubDevice::readTargetImage(const ImageDescriptor& image) {
    TargetImage result;
    if (!valid_ || image.width == 0) {
        return result;
    }
    RenderTarget* target =
        targets_->get(RenderTargetKey{image.address, image.width, image.siz, uint32_t(TargetUsage::Color)});
    if (target == nullptr || target->isEmpty() || target->format != RenderFormat::R8G8B8A8_UNORM) {
        return result;
    }
    {
        RenderWorkerExecution execution(worker_.get());
        target->resolveTarget(worker_.get(), *description_.shaders, targets_->getHardwareResolve());
    }
    result.rgba = readRgba(description_.device, worker_.get(), target->getResolvedTexture(), target->width,
                           target->height);
    if (!result.rgba.empty()) {
        result.width = target->width;
        result.height = target->height;
        result.scale = target->resolutionScale;
    }
    return result;
}

StateHubDevice::TargetImage StateHubDevice::presentTargetImage(const ImageDescriptor& image,
                                                               uint32_t visibleHeight, VideoFilter filter,
                                                               uint32_t width, uint32_t height) {
    TargetImage result;
    if (!valid_ || image.width == 0 || width == 0 || height == 0) {
        return result;
    }
    RenderTarget* target =
        targets_->get(RenderTargetKey{image.address, image.width, image.siz, uint32_t(TargetUsage::Color)});
    if (target == nullptr || target->isEmpty()) {
        return result;
    }
    RenderDevice* device = description_.device;
    std::unique_ptr<RenderTexture> output = device->createTexture(RenderTextureDesc::Texture2D(
        width, height, 1, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET));
    if (output == nullptr) {
        return result;
    }
    const RenderTexture* attachment = output.get();
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = &attachment;
    framebufferDesc.colorAttachmentsCount = 1;
    std::unique_ptr<RenderFramebuffer> framebuffer = device->createFramebuffer(framebufferDesc);
    const VI vi = registersFor(image.width, visibleHeight);
    VideoOutputPass pass;
    RenderWorker* worker = worker_.get();
    {
        RenderWorkerExecution execution(worker);
        target->resolveTarget(worker, *description_.shaders, targets_->getHardwareResolve());
        RenderTexture* shown = target->getResolvedTexture();
        barrier(worker, shown, RenderTextureLayout::SHADER_READ);
        barrier(worker, output.get(), RenderTextureLayout::COLOR_WRITE);
        worker->commandList->setFramebuffer(framebuffer.get());
        worker->commandList->clearColor(0, {0.0f, 0.0f, 0.0f, 1.0f});
        VideoOutputPass::Params p;
        p.device = device;
        p.commandList = worker->commandList.get();
        p.texture = shown;
        p.outputWidth = width;
        p.outputHeight = height;
        p.shaderSet = description_.shaders;
        p.resolutionScale = target->resolutionScale;
        p.textureWidth = target->width;
        p.textureHeight = target->height;
        p.filtering = filter;
        p.vi = &vi;
        pass.render(p);
    }
    result.rgba = readRgba(device, worker, output.get(), width, height);
    if (!result.rgba.empty()) {
        result.width = width;
        result.height = height;
        result.scale = target->resolutionScale;
    }
    return result;
}

void StateHubDevice::warn(SyncReport& report, std::string text) {
    // A redraw meets what the sync of the same workload reported already.
    if (description_.developerMode && inputs_ == nullptr) {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    report.warnings.push_back(std::move(text));
}

void StateHubDevice::replayPair(Workload& w, uint32_t pairIndex, RDP& rdp) {
    const FramebufferPair& pair = w.framebufferPairs[pairIndex];
    for (const Projection& projection : pair.projections) {
        for (uint32_t k = 0; k < projection.callCount; k++) {
            const DrawCall& call = w.drawCalls[projection.firstCall + k];
            const uint32_t loadEnd =
                std::min<uint32_t>(call.loadIndex + call.loadCount, uint32_t(w.loadOperations.size()));
            for (; loadCursor_ < loadEnd; loadCursor_++) {
                if (description_.textureLoads != nullptr) {
                    description_.textureLoads->noteLoad(w.loadOperations[loadCursor_]);
                }
                rdp.replayLoad(w.loadOperations[loadCursor_]);
            }
            const uint32_t tileEnd =
                std::min<uint32_t>(call.tileIndex + call.tileCount, uint32_t(w.drawCallTiles.size()));
            for (; tileCursor_ < tileEnd; tileCursor_++) {
                DrawCallTile& tile = w.drawCallTiles[tileCursor_];
                if (tile.valid && !tile.fromTileCopy && description_.textures == nullptr) {
                    bool added = false;
                    tile.textureHash = tmemSource_->add(rdp.tmem, &added);
                    if (added && capture_ != nullptr) {
                        capture_->addTMEM(tile.textureHash, rdp.tmem, TMEMTextureSource::kTMEMBytes);
                    }
                } else if (tile.valid && description_.textureLoads != nullptr) {
                    tile.textureHash = description_.textureLoads->addTile(tile, w.beginValue);
                }
            }
        }
    }
}

namespace {

// Console memory a load reads, conservatively (whole rows of the texture image).
void loadSourceRange(const LoadOperation& op, uint64_t& start, uint64_t& end) {
    const ImageDescriptor& image = op.textureImage;
    const uint64_t perRow = rowBytes(image.siz, std::max<uint32_t>(image.width, 1));
    start = image.address;
    if (op.type == LoadType::Block) {
        end = start + (uint64_t(op.lrs) + 1) * 4 + uint64_t(op.ult) * perRow;
    } else {
        start += uint64_t(op.ult >> 2) * perRow;
        end = image.address + (uint64_t(op.lrt >> 2) + 1) * perRow;
    }
}

bool overlaps(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) {
    return a0 < b1 && b0 < a1;
}

} // namespace

bool StateHubDevice::drawsOverPending(const PairTargets& p) const {
    if (!p.drawn) {
        return false;
    }
    const uint64_t colorStart = p.colorEntry->addressStart;
    const uint64_t colorEnd = colorStart + rowBytes(p.colorEntry->siz, p.colorEntry->width) * p.rows;
    for (const WrittenRange& r : written_) {
        if (r.target != p.color && overlaps(colorStart, colorEnd, r.start, r.end)) {
            return true;
        }
        if (p.depthEntry != nullptr && r.target != p.depth &&
            overlaps(p.depthEntry->addressStart,
                     p.depthEntry->addressStart + rowBytes(2, p.depthEntry->width) * p.depthRows, r.start,
                     r.end)) {
            return true;
        }
    }
    return false;
}

bool StateHubDevice::dependsOnPending(const Workload& w, uint32_t pairIndex, const PairTargets& p) const {
    if (written_.empty()) {
        return false;
    }
    if (drawsOverPending(p)) {
        return true;
    }
    const FramebufferPair& pair = w.framebufferPairs[pairIndex];
    for (const Projection& projection : pair.projections) {
        for (uint32_t k = 0; k < projection.callCount; k++) {
            const DrawCall& call = w.drawCalls[projection.firstCall + k];
            const uint32_t loadEnd =
                std::min<uint32_t>(call.loadIndex + call.loadCount, uint32_t(w.loadOperations.size()));
            for (uint32_t l = std::max(call.loadIndex, loadCursor_); l < loadEnd; l++) {
                if (planned_ && !planner_.loadNeedsMemory(l)) {
                    continue; // every tile that reads it samples a GPU copy
                }
                uint64_t start = 0, end = 0;
                loadSourceRange(w.loadOperations[l], start, end);
                for (const WrittenRange& r : written_) {
                    if (overlaps(start, end, r.start, r.end)) {
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

void StateHubDevice::addPending(const Workload& w, uint32_t pairIndex, const PairTargets& p) {
    pending_.push_back(pairIndex);
    const uint32_t colorStart = p.colorEntry->addressStart;
    written_.push_back({colorStart,
                        uint32_t(colorStart + rowBytes(p.colorEntry->siz, p.colorEntry->width) * p.rows),
                        p.color});
    if (p.depthEntry != nullptr && w.framebufferPairs[pairIndex].depthWrite) {
        const uint32_t depthStart = p.depthEntry->addressStart;
        written_.push_back(
            {depthStart, uint32_t(depthStart + rowBytes(2, p.depthEntry->width) * p.depthRows), p.depth});
    }
}

uint32_t StateHubDevice::clampRows(uint32_t address, uint8_t siz, uint32_t width, uint32_t rows) const {
    const uint64_t perRow = rowBytes(siz, width);
    if (perRow == 0) {
        return 0;
    }
    const uint64_t fit = description_.memory.clampLength(address, perRow * rows) / perRow;
    return uint32_t(std::min<uint64_t>({fit, rows, kMaxTargetDimension}));
}

bool StateHubDevice::resolvePair(Workload& w, uint32_t index, PairTargets& out, SyncReport& report,
                                 bool quiet) {
    const FramebufferPair& pair = w.framebufferPairs[index];
    out = PairTargets();
    if (pair.drawColorRect.isNull() || pair.drawColorRect.isEmpty() || pair.callCount == 0) {
        return false;
    }
    const ImageDescriptor& image = pair.colorImage;
    const uint32_t width = std::min<uint32_t>(image.width, kMaxTargetDimension);
    const uint32_t bottom = uint32_t(std::max(pair.drawColorRect.pixelBottom(true), 0));
    const uint32_t rows = clampRows(image.address, image.siz, width, bottom);
    char text[192];
    if (width == 0 || image.siz == 0 || rows == 0) {
        if (quiet) {
            return false;
        }
        std::snprintf(
            text, sizeof(text),
            "Framebuffer pair %u: colour image at 0x%08X (%u pixels wide) lies outside console memory; "
            "nothing is drawn there.",
            index, image.address, width);
        warn(report, text);
        report.pairsSkipped++;
        return false;
    }
    if (rows < bottom && !quiet) {
        std::snprintf(
            text, sizeof(text),
            "Framebuffer pair %u: colour image at 0x%08X runs past console memory; only %u of %u rows "
            "are drawn.",
            index, image.address, rows, bottom);
        warn(report, text);
    }
    out.rows = rows;
    out.drawTop = std::min<uint32_t>(uint32_t(std::max(pair.drawColorRect.pixelTop(false), 0)), rows);
    out.drawBottom = rows;
    out.colorEntry = &framebuffers_.get(image.address, image.siz, width, rows);
    out.colorEntry->fmt = image.fmt;
    if (!quiet) {
        out.color =
            targets_->get(RenderTargetKey{image.address, width, image.siz, uint32_t(TargetUsage::Color)});
    }

    const bool usesDepth = pair.depthRead || pair.depthWrite;
    if (usesDepth && !pair.drawDepthRect.isNull() && !pair.drawDepthRect.isEmpty()) {
        const uint32_t depthRows = clampRows(pair.depthImageAddress, 2, width, rows);
        if (depthRows == 0) {
            if (quiet) {
                out.drawn = true;
                return true;
            }
            std::snprintf(text, sizeof(text),
                          "Framebuffer pair %u: depth image at 0x%08X lies outside console memory; the pair "
                          "draws without it.",
                          index, pair.depthImageAddress);
            warn(report, text);
        } else {
            out.depthRows = depthRows;
            out.depthTop =
                std::min<uint32_t>(uint32_t(std::max(pair.drawDepthRect.pixelTop(false), 0)), depthRows);
            out.depthBottom =
                std::min<uint32_t>(uint32_t(std::max(pair.drawDepthRect.pixelBottom(true), 0)), depthRows);
            out.depthEntry = &framebuffers_.get(pair.depthImageAddress, 2, width, depthRows);
            out.depthEntry->fmt = kDepthFormat;
            out.depthEntry->usedAsDepth = true;
            if (quiet) {
                out.drawn = true;
                return true;
            }
            out.depth = targets_->get(
                RenderTargetKey{pair.depthImageAddress, width, 2, uint32_t(TargetUsage::Depth)});
        }
    }
    if (quiet) {
        out.drawn = true;
        return true;
    }
    if (out.depth == nullptr) {
        if (sharedDepth_ == nullptr) {
            sharedDepth_ = std::make_unique<RenderTarget>(0, TargetUsage::Depth, targets_->getMultisampling(),
                                                          description_.shaders->usesHDR);
        }
        out.depth = sharedDepth_.get();
    }
    out.drawn = true;
    return true;
}

void StateHubDevice::takeOtherForms(const FramebufferPair& record, PairTargets& p) {
    if (!p.drawn) {
        return;
    }
    // A target that takes the other form's pixels holds what that form drew: it is the last to hold the
    // address, over the same bounds, before its own draw widens them.
    auto take = [&](const RenderTargetKey& key, PairTargets::OtherForm& from) {
        if (const TargetWriteRecord::Write* other = targetWrites_.otherForm(key)) {
            from = {targets_->get(other->key), other->bounds};
            targetWrites_.record(key, from.bounds);
        }
    };
    const Framebuffer& color = *p.colorEntry;
    const RenderTargetKey colorKey{color.addressStart, color.width, color.siz, uint32_t(TargetUsage::Color)};
    take(colorKey, p.colorFrom);
    targetWrites_.record(colorKey, record.drawColorRect);
    if (p.depthEntry != nullptr) {
        const RenderTargetKey depthKey{p.depthEntry->addressStart, color.width, 2,
                                       uint32_t(TargetUsage::Depth)};
        take(depthKey, p.depthFrom);
        if (record.depthWrite) {
            targetWrites_.record(depthKey, record.drawDepthRect);
        }
    }
}

void StateHubDevice::loadTargetContents(PairTargets& p, const FramebufferPair& record, uint32_t pairIndex) {
    RenderWorker* worker = worker_.get();
    const ConsoleMemory& memory = description_.memory;
    // The `count` rows from row `first` a target takes: read from console memory while syncing into the
    // frame's upload list under the pair's index, or, when drawing again, those the list holds inside the
    // framebuffer for this pair or an earlier one. None when the target keeps what it holds. A target that
    // starts over (first 0) is cleared first; one short of rows only gets the rows below those it holds,
    // which keep what was drawn into them (at a scale above 1, detail the rows from memory lack).
    struct Rows {
        const RAMUploadList* list = nullptr;
        uint32_t first = 0;
        uint32_t count = 0;
    };
    auto startingRows = [&](RenderTarget* target, const Framebuffer& entry, uint8_t siz, bool grown,
                            uint32_t wanted, uint32_t wantedWhenEmpty) {
        Rows rows;
        const uint64_t rb = rowBytes(siz, entry.width);
        if (rb == 0) {
            return rows;
        }
        if (inputs_ != nullptr) {
            const RAMUploadList& list = inputs_->ramUploads;
            const uint32_t most = std::max(wanted, wantedWhenEmpty);
            const uint64_t end = std::min<uint64_t>(entry.addressStart + most * rb, UINT32_MAX);
            const RAMUploadEntry* captured = list.findWithin(pairIndex, entry.addressStart, uint32_t(end));
            if (captured == nullptr || captured->length < rb ||
                (captured->address - entry.addressStart) % rb != 0) {
                return rows;
            }
            const uint32_t index = uint32_t(captured - list.ranges().data());
            // The bytes of a framebuffer the RAM check patched: the change is drawn into the target instead,
            // unless the target starts anew.
            if (!grown && inputs_->patches(index)) {
                return rows;
            }
            const std::pair<const RenderTarget*, uint32_t> loaded{target, index};
            if (std::find(loadedTargets_.begin(), loadedTargets_.end(), loaded) != loadedTargets_.end()) {
                return rows;
            }
            loadedTargets_.push_back(loaded);
            rows.list = &list;
            rows.first = uint32_t((captured->address - entry.addressStart) / rb);
            rows.count = uint32_t(std::min<uint64_t>(captured->length / rb, most - rows.first));
            return rows;
        }
        TargetRows& known = targetRows_[target];
        if (grown) {
            known.rows = 0;
        }
        if (known.rows == 0) {
            // A target that starts over takes every row it holds from memory: a framebuffer dropped by the
            // RAM check comes back with only this pair's rows.
            wanted = std::max(wanted, wantedWhenEmpty);
        }
        if (known.rows >= wanted) {
            return rows;
        }
        rows.first = known.rows;
        rows.count = wanted - known.rows;
        syncUploads().addConsoleRange(pairIndex, memory, uint32_t(entry.addressStart + rows.first * rb),
                                      uint32_t(rows.count * rb));
        rows.list = &syncUploads();
        known.rows = wanted;
        known.start = entry.addressStart;
        known.end = uint32_t(std::min<uint64_t>(entry.addressStart + wanted * rb, UINT32_MAX));
        return rows;
    };

    Framebuffer& color = *p.colorEntry;
    // Every row the framebuffer has in this workload: a tile copy may read rows this pair does not draw.
    const uint32_t loadRows = std::min(std::max(p.rows, color.height), p.targetRows);
    if (!p.color->isEmpty()) {
        const Rows colorRows = startingRows(p.color, color, color.siz, p.colorGrown, loadRows, p.targetRows);
        if ((colorRows.list != nullptr && colorRows.first == 0) || p.colorGrown) {
            p.color->clearColorTarget(worker);
        }
        FramebufferChange* change =
            colorRows.count == 0
                ? nullptr
                : color.makeChangeFromUpload(worker, *colorRows.list, framebuffers_.changePool,
                                             FramebufferWriteType::Color, record.colorImage.fmt, pairIndex,
                                             colorRows.first, colorRows.count, *description_.shaders);
        if (change != nullptr) {
            p.color->copyFromChanges(worker, *change, color.width, std::min(colorRows.count, change->rows),
                                     colorRows.first, *description_.shaders);
        }
    }

    RenderTarget* depth = p.depth;
    const bool depthGrown = p.depthGrown;
    Framebuffer* depthEntry = p.depthEntry;
    bool clearDepth = depthGrown;
    float clearValue = 1.0f;
    if (depthEntry != nullptr) {
        const Rows depthRows = startingRows(depth, *depthEntry, 2, depthGrown, p.depthRows, p.depthRows);
        const RAMUploadEntry* uploaded =
            depthRows.count == 0
                ? nullptr
                : depthRows.list->find(pairIndex, uint32_t(depthEntry->addressStart +
                                                           depthRows.first * rowBytes(2, depthEntry->width)));
        if (uploaded != nullptr && uploaded->length >= 2) {
            // A depth buffer the game cleared holds one value everywhere: a clear does. Anything else
            // (a buffer the CPU wrote, or one another target drew and read back) is decoded word by word,
            // and so are rows below those the target holds, which a clear would wipe.
            const uint8_t* data = depthRows.list->data(*uploaded);
            const size_t size =
                std::min<uint64_t>(rowBytes(2, depthEntry->width) * depthRows.count, uploaded->length);
            bool uniform = depthRows.first == 0;
            for (size_t i = 2; i + 1 < size && uniform; i += 2) {
                uniform = data[i] == data[0] && data[i + 1] == data[1];
            }
            FramebufferChange* change =
                uniform || depth->isEmpty()
                    ? nullptr
                    : depthEntry->makeChangeFromUpload(
                          worker, *depthRows.list, framebuffers_.changePool, FramebufferWriteType::Depth,
                          kDepthFormat, pairIndex, depthRows.first, depthRows.count, *description_.shaders);
            if (change != nullptr) {
                // Rows past the decoded ones (a target grown for a taller colour image) stay far.
                if (depthRows.first == 0) {
                    depth->clearDepthTarget(worker);
                }
                depth->copyFromChanges(worker, *change, depthEntry->width,
                                       std::min(depthRows.count, change->rows), depthRows.first,
                                       *description_.shaders);
                clearDepth = false;
            } else if (depthRows.first == 0) {
                clearValue = uniform ? n64DepthToFloat(uint16_t((data[0] << 8) | data[1])) : 1.0f;
                clearDepth = true;
            }
        }
    }
    RenderFramebufferKey key;
    key.color = {color.addressStart, color.width, color.siz, uint32_t(TargetUsage::Color)};
    key.depth = {depthEntry != nullptr ? depthEntry->addressStart : 0, color.width, 2,
                 uint32_t(TargetUsage::Depth)};
    p.storage = framebufferCache_->get(key, p.color, depth);
    if (clearDepth && !depth->isEmpty() && p.storage != nullptr) {
        barrier(worker, p.color->texture.get(), RenderTextureLayout::COLOR_WRITE);
        barrier(worker, depth->texture.get(), RenderTextureLayout::DEPTH_WRITE);
        worker->commandList->setFramebuffer(p.storage->framebuffer.get());
        worker->commandList->clearDepthStencil(true, false, clearValue);
    }
    // Over what memory gave: the other form drew after memory last held the address, or never wrote it
    // back at all.
    auto copyOtherForm = [&](RenderTarget* target, const PairTargets::OtherForm& from) {
        RenderTarget* source = from.source;
        if (source == nullptr || source->isEmpty() || target->isEmpty() ||
            source->resolutionScale.x != target->resolutionScale.x ||
            source->resolutionScale.y != target->resolutionScale.y) {
            return;
        }
        const TargetRegion r = source->regionOf(from.bounds, std::min(source->width, target->width),
                                                std::min(source->height, target->height));
        if (r.width != 0 && r.height != 0) {
            target->copyFromTarget(worker, source, r.x, r.y, r.width, r.height, *description_.shaders);
        }
    };
    copyOtherForm(p.color, p.colorFrom);
    copyOtherForm(depth, p.depthFrom);
}

void StateHubDevice::renderRun(Workload& w, std::vector<PairTargets>& pairs, SyncReport& report) {
    if (pending_.empty()) {
        return;
    }
    RenderWorker* worker = worker_.get();
    // A redraw only draws: console memory holds what the sync of the same workload read back.
    const bool readBack = renderToRAM_ && inputs_ == nullptr;
    RendererTextureSource* textures = description_.textures != nullptr
                                          ? description_.textures
                                          : static_cast<RendererTextureSource*>(tmemSource_.get());
    // The textures this run picks stay alive until its drawing is done: the upload thread may swap a
    // streamed level or evict them meanwhile, and the other thread's frame may end its hold first.
    const EvictionHold hold(textures);

    // Every target of the run takes its final size before anything is recorded: a target that grows
    // gets a new texture, and the old one must not be in use by a pass recorded before. A depth target
    // shared by several pairs grows to the largest of their colour targets.
    // A colour target takes every row its framebuffer has in the workload, so that preparing a tile
    // copy of it later never grows it (and loses what was drawn).
    // Sizes are worked out in framebuffer pixels, then scaled.
    for (uint32_t i : pending_) {
        PairTargets& p = pairs[i];
        const uint32_t held =
            p.color->isEmpty() ? 0 : uint32_t(float(p.color->height) / p.color->resolutionScale.y);
        p.targetRows = std::max({p.rows, p.colorEntry->height, held});
        p.downsample = frame_.downsampleMultiplier;
        p.scale = pairResolutionScale(frame_.resolutionScale, p.targetRows, picture_.height, p.downsample);
        adjustResolutionScaleToEven(p.colorEntry->width, p.scale);
        p.scaled = scaledFramebufferSize(p.colorEntry->width, p.targetRows, p.scale);
        p.colorGrown = p.color->resize(worker, p.scaled.width, p.scaled.height);
        p.color->resolutionScale = p.scale;
        p.color->downsampleMultiplier = p.downsample;
        p.color->misalignX = p.scaled.misalignX;
        p.color->invMisalignX =
            p.scaled.misalignX != 0 ? uint32_t(std::lroundf(p.scale.y)) - p.scaled.misalignX : 0;
    }
    for (uint32_t i : pending_) {
        PairTargets& p = pairs[i];
        p.depthGrown = p.depth->resize(worker, p.color->width, p.color->height);
        p.depth->resolutionScale = p.scale;
        for (uint32_t j : pending_) {
            pairs[j].depthGrown |= pairs[j].depth == p.depth && p.depthGrown;
        }
    }
    // The single-sampled copy the screen shows takes its size with the rest: nothing recorded yet uses
    // its texture.
    RenderTarget* resolved = nullptr;
    if (resolveDestination_ != nullptr) {
        for (uint32_t i : pending_) {
            const PairTargets& p = pairs[i];
            if (RenderTargetKey{p.colorEntry->addressStart, p.colorEntry->width, p.colorEntry->siz,
                                uint32_t(TargetUsage::Color)} == resolveKey_) {
                resolved = p.color;
            }
        }
        if (resolved != nullptr) {
            resolveDestination_->resize(worker, resolved->width, resolved->height);
        }
    }

    // Tile copies and reinterpretations of the run get their sizes and textures before the tiles that
    // sample them are resolved.
    if (planned_ && tileWork_ != nullptr) {
        tileWork_->resetFrame();
        std::vector<RenderTarget*> resized;
        for (; preparedCursor_ <= pending_.back(); preparedCursor_++) {
            framebuffers_.performOperations(worker, pairOperations(preparedCursor_), frame_.resolutionScale,
                                            *targets_, resized);
        }
        for (RenderTarget* target : resized) {
            framebufferCache_->removeTarget(target);
        }
    }

    // Texture images and the targets' starting contents, in an execution of their own: decoding memory
    // rows may submit the worker's list on its own.
    {
        RenderWorkerExecution execution(worker);
        tmemSource_->upload(worker->commandList.get());
        for (uint32_t i : pending_) {
            PairTargets& p = pairs[i];
            p.colorEntry->bufferPool.reset();
            if (p.depthEntry != nullptr) {
                p.depthEntry->bufferPool.reset();
            }
            applyRAMChanges(i);
            loadTargetContents(p, w.framebufferPairs[i], i);
            if (p.color->isEmpty() || p.depth->isEmpty() || p.storage == nullptr) {
                warn(report,
                     "Framebuffer pair " + std::to_string(i) + ": its render target could not be made.");
                p.drawn = false;
                report.pairsSkipped++;
            }
        }
    }

    RenderCommandList* list = worker->commandList.get();
    list->begin();
    // The GPU's time of the run: its uploads, set-up and passes.
    timestamps_->begin(list);
    if (!workloadStarted_) {
        drawBuffers_->beginWorkload();
        drawBuffers_->growBuffers(w, worker, w.vertexTestIndexCount);
        workloadStarted_ = true;
    }
    renderer_->resetFramebuffers(worker, viewUbershaders_ ? 1 : 0, 1.0f, targets_->getMultisampling());
    std::vector<uint32_t> passPairs;
    for (uint32_t i : pending_) {
        const PairTargets& p = pairs[i];
        if (!p.drawn) {
            continue;
        }
        FramebufferRenderer::FramebufferParams params;
        params.worker = worker;
        params.storage = p.storage;
        params.workload = &w;
        params.pairIndex = i;
        params.nativeWidth = p.colorEntry->width;
        params.targetWidth = p.color->width;
        params.targetHeight = p.color->height;
        params.resolutionScale = p.scale;
        params.sourceAspectRatio = frame_.originalAspect;
        params.targetAspectRatio = frame_.targetAspect;
        params.extendedAspect = frame_.extendedFraction;
        params.horizontalMisalignment = float(p.scaled.misalignX);
        params.shaderCache = description_.shaderCache;
        params.ubershadersOnly = description_.ubershadersOnly;
        params.extraDrawsEnabled = description_.postBlendNoise;
        params.extraDrawSingle = description_.postBlendNoiseNegative;
        renderer_->addFramebuffer(params);
        passPairs.push_back(i);
        drawnTargets_.push_back(
            {p.colorEntry->addressStart, p.color, p.colorEntry->width, p.colorEntry->siz, p.rows});
        const FramebufferPair& record = w.framebufferPairs[i];
        if (p.depthEntry != nullptr && p.depth != nullptr && record.depthWrite) {
            // The depth image now holds what the depth target does: shown as a colour image, it shows
            // that, over the region the pair wrote.
            const Framebuffer& depth = *p.depthEntry;
            RenderTarget* color = targets_->get(
                RenderTargetKey{depth.addressStart, depth.width, depth.siz, uint32_t(TargetUsage::Color)},
                true);
            drawnTargets_.push_back({depth.addressStart, color, depth.width, depth.siz, p.depthRows, p.depth,
                                     p.depth->regionOf(record.drawDepthRect)});
        }
    }
    if (description_.textureLoads != nullptr) {
        description_.textureLoads->waitForUploads();
    }
    renderer_->updateTextureCache(textures);
    // Tiles are resolved once their loads have been replayed: those of the pairs up to this run.
    const uint32_t firstTile = uint32_t(drawBuffers_->tileTextures.size());
    if (tileCursor_ > firstTile) {
        drawBuffers_->tileTextures.resize(tileCursor_);
        // The drawing for the screen tells the texture cache which levels of detail its tiles need, at the
        // scale it draws at; the sync for console memory draws the same tiles at the console's size.
        const bool forScreen = inputs_ != nullptr;
        renderer_->resolveTileTextures(w.drawCallTiles.data() + firstTile, firstTile, tileCursor_ - firstTile,
                                       drawBuffers_->tileTextures.data() + firstTile, &framebuffers_,
                                       textures, w.workloadId, forScreen,
                                       std::log2(std::max(0.001f, frame_.resolutionScale.y)));
    }
    drawBuffers_->updateCounts(w);
    drawBuffers_->update(w, worker, uploaders_);
    renderer_->submitUploads(worker, *drawBuffers_);
    RSPProcessor::UpdateParams rspParams;
    rspParams.worker = worker;
    rspParams.workload = &w;
    rspParams.drawBuffers = drawBuffers_.get();
    rspParams.weights[0] = w.drawData.frameWeight;
    // A frame between two game frames: the world pass places its vertices in world space first, over
    // the vertices the vertex pass takes now.
    const bool placed = !w.drawData.frameViewProjections.empty();
    if (placed) {
        worldPass_.prepare(TransformComputePass::inputsOf(*drawBuffers_),
                           TransformComputePass::outputsOf(*drawBuffers_), uint32_t(w.drawData.vertexCount()),
                           w.drawData.frameWeight, w.drawData.framePreviousWeight);
    }
    rsp_->updateDescriptorSets(rspParams);
    renderer_->recordSetup(worker, uploaders_.distinct(), rsp_.get(), *drawBuffers_,
                           placed ? &worldPass_ : nullptr);

    // A framebuffer's read-back binds its source once per submission: a second read-back of the same
    // framebuffer in one submission goes into a submission of its own.
    std::vector<const Framebuffer*> readBackInList;
    auto queueReadback = [&](Framebuffer& entry, RenderTarget& target, uint32_t top, uint32_t bottom,
                             uint8_t format) {
        if (std::find(readBackInList.begin(), readBackInList.end(), &entry) != readBackInList.end()) {
            list->end();
            renderer_->waitForUploaders();
            worker->execute();
            worker->wait();
            list->begin();
            readBackInList.clear();
        }
        entry.queueReadback(worker, target, entry.width, top, bottom, format, readbackSequence_++,
                            *description_.shaders);
        readBackInList.push_back(&entry);
    };
    for (uint32_t pass = 0; pass < passPairs.size(); pass++) {
        PairTargets& p = pairs[passPairs[pass]];
        const FramebufferPair& record = w.framebufferPairs[passPairs[pass]];
        recordPairOperations(w, passPairs[pass]);
        renderer_->recordFramebuffer(worker, pass);
        if (readBack) {
            queueReadback(*p.colorEntry, *p.color, p.drawTop, p.drawBottom, record.colorImage.fmt);
            if (p.depthEntry != nullptr && record.depthWrite && p.depthBottom > p.depthTop) {
                queueReadback(*p.depthEntry, *p.depth, p.depthTop, p.depthBottom, kDepthFormat);
            }
        }
        report.pairsRendered++;
    }
    if (resolved != nullptr && !resolved->isEmpty()) {
        resolveDestination_->resolveFromTarget(worker, resolved, *description_.shaders,
                                               targets_->getHardwareResolve());
    }
    timestamps_->end(list);
    list->end();
    renderer_->waitForUploaders();
    worker->execute();
    worker->wait();
    timestamps_->read();
    drawBuffers_->commitRanges();

    if (readBack) {
        for (uint32_t index : passPairs) {
            PairTargets& p = pairs[index];
            report.bytesReadBack += p.colorEntry->copyReadbackToRAM(description_.memory, p.colorEntry->width,
                                                                    p.drawTop, p.drawBottom);
            if (p.depthEntry != nullptr && w.framebufferPairs[index].depthWrite &&
                p.depthBottom > p.depthTop) {
                report.bytesReadBack += p.depthEntry->copyReadbackToRAM(
                    description_.memory, p.depthEntry->width, p.depthTop, p.depthBottom);
            }
        }
        // Memory now holds what these targets drew: other targets standing for it hold it no more, and
        // the RAM check finds any later write by comparing with what memory holds now.
        for (uint32_t index : passPairs) {
            const PairTargets& p = pairs[index];
            const uint32_t colorStart = p.colorEntry->addressStart;
            forgetRowsOver(
                colorStart,
                uint32_t(colorStart + rowBytes(p.colorEntry->siz, p.colorEntry->width) * p.drawBottom),
                p.color);
            if (p.depthEntry != nullptr && w.framebufferPairs[index].depthWrite &&
                p.depthBottom > p.depthTop) {
                const uint32_t depthStart = p.depthEntry->addressStart;
                forgetRowsOver(depthStart,
                               uint32_t(depthStart + rowBytes(2, p.depthEntry->width) * p.depthBottom),
                               p.depth);
            }
        }
        framebuffers_.hashFramebufferRAM(description_.memory);
    }
    pending_.clear();
    written_.clear();
    report.runs++;
}

void StateHubDevice::forgetRowsOver(uint32_t start, uint32_t end, const RenderTarget* except) {
    for (auto& [target, rows] : targetRows_) {
        if (target != except && rows.rows != 0 && overlaps(start, end, rows.start, rows.end)) {
            rows.rows = 0;
        }
    }
}

void StateHubDevice::recordDrawn(const FramebufferPair& record, const PairTargets& p) {
    const uint64_t stamp = framebuffers_.nextTimestamp();
    Framebuffer& color = *p.colorEntry;
    // A pair of one row draws only as far as its right edge.
    uint32_t width = color.width;
    if (p.rows < 2) {
        width = std::min<uint32_t>(width, uint32_t(std::max(record.drawColorRect.pixelRight(true), 0)));
    }
    framebuffers_.recordDrawn(color, color.imageRowBytes(width) * color.height, record.colorImage.fmt, stamp);
    color.lastWriteType = FramebufferWriteType::Color;
    color.clearDirtyFlags();
    if (p.depthEntry != nullptr && record.depthWrite) {
        Framebuffer& depth = *p.depthEntry;
        framebuffers_.recordDrawn(depth, depth.imageRowBytes(width) * depth.height, kDepthFormat, stamp);
        depth.lastWriteType = FramebufferWriteType::Depth;
        depth.clearDirtyFlags();
    }
}

void StateHubDevice::checkFramebufferRAM(uint32_t pairIndex, FramebufferChangePool* changes) {
    // Every display list checks, not only the first after a sync: the game may write between two lists
    // of one frame, and the frame's sync hashes memory as it finds it, the write with it.
    if (!valid_ || !ramCheckArmed_) {
        return;
    }
    const ConsoleMemory& memory = description_.memory;
    std::vector<Framebuffer*> changed;
    framebuffers_.collectChangedRanges(memory, changed, true);
    if (changed.empty()) {
        return;
    }
    // The bytes the changes were made from, for a redraw that starts a target anew: only the changed
    // framebuffers', a frame of several lists would copy every one at each.
    for (const Framebuffer* entry : changed) {
        checkedRAM_.addConsoleRange(pairIndex, memory, entry->addressStart, entry->drawnBytes);
    }
    // The first check of a frame starts the pool over: what the frame before drew from it is done.
    if (pendingRAMChanges_.empty()) {
        checkChanges_ = changes != nullptr ? changes : &ramChanges_;
        checkChanges_->reset();
    }
    std::vector<FramebufferOperation> operations;
    std::vector<uint32_t> discarded;
    {
        RenderWorkerExecution execution(worker_.get());
        framebuffers_.checkRAMChanges(worker_.get(), changed.data(), changed.size(), *checkChanges_, memory,
                                      true, operations, discarded, *description_.shaders);
    }
    for (const FramebufferOperation& operation : operations) {
        pendingRAMChanges_.push_back({pairIndex, operation});
    }
    ramChangesFound_ += operations.size();
    framebuffersDiscarded_ += discarded.size();
    // A dropped framebuffer's targets start again from memory when next drawn.
    for (uint32_t address : discarded) {
        if (const Framebuffer* entry = framebuffers_.find(address)) {
            forgetRowsOver(entry->addressStart, entry->addressStart + entry->drawnBytes, nullptr);
        }
    }
    framebuffers_.destroyFramebuffers(discarded);
}

void StateHubDevice::applyRAMChanges(uint32_t pairIndex) {
    RenderWorker* worker = worker_.get();
    if (inputs_ != nullptr) {
        // The changes the sync drew into its own targets, drawn into these at their scale.
        const std::vector<CapturedRAMChange>& captured = inputs_->ramChanges;
        ramChangesDrawn_.resize(captured.size(), 0);
        for (size_t i = 0; i < captured.size(); i++) {
            const CapturedRAMChange& c = captured[i];
            if (ramChangesDrawn_[i] != 0 || c.pairIndex > pairIndex) {
                continue;
            }
            ramChangesDrawn_[i] = 1;
            const FramebufferChange* change = inputs_->changes.get(c.changeId);
            RenderTarget* target = change != nullptr ? targets_->get(c.target) : nullptr;
            if (target != nullptr && !target->isEmpty()) {
                target->copyFromChanges(worker, *change, c.width, std::min(c.rows, target->framebufferRows()),
                                        0, *description_.shaders);
            }
        }
        return;
    }
    std::erase_if(pendingRAMChanges_, [&](const PendingRAMChange& pending) {
        if (pending.pairIndex > pairIndex) {
            return false;
        }
        framebuffers_.applyRAMChange(worker, *checkChanges_, pending.operation, *targets_,
                                     *description_.shaders);
        return true;
    });
}

void StateHubDevice::captureRAMChanges() {
    // The bytes of the framebuffers the RAM check found changed go with the frame: a redraw whose target
    // starts anew starts from them. A redraw patches a target it has with the same change, when the change
    // lives in the pool that goes with the frame.
    for (const PendingRAMChange& pending : pendingRAMChanges_) {
        const FramebufferOperation& operation = pending.operation;
        uint32_t index = UINT32_MAX;
        if (const RAMUploadEntry* checked = checkedRAM_.find(pending.pairIndex, operation.address)) {
            syncUploads().addRange(pending.pairIndex, checked->address, checkedRAM_.data(*checked),
                                   checked->length);
            index = uint32_t(syncUploads().ranges().size() - 1);
        }
        if (capture_ == nullptr || checkChanges_ != &capture_->changes) {
            continue;
        }
        const Framebuffer* entry = framebuffers_.find(operation.address);
        const FramebufferChange* change = checkChanges_->get(operation.changeId);
        if (entry == nullptr || change == nullptr || entry->lastWriteType == FramebufferWriteType::None) {
            continue;
        }
        capture_->ramChanges.push_back(
            {pending.pairIndex, operation.changeId,
             RenderTargetKey{entry->addressStart, entry->width, entry->siz, uint32_t(entry->lastWriteType)},
             entry->width, change->rows, index});
    }
}

const std::vector<FramebufferOperation>& StateHubDevice::pairOperations(uint32_t pairIndex) const {
    static const std::vector<FramebufferOperation> none;
    if (inputs_ != nullptr) {
        return pairIndex < inputs_->pairOperations.size() ? inputs_->pairOperations[pairIndex] : none;
    }
    return planner_.operations(pairIndex);
}

void StateHubDevice::recordPairOperations(Workload& w, uint32_t lastPair) {
    if (!planned_ || tileWork_ == nullptr || recordedCursor_ > lastPair) {
        return;
    }
    // Copies made for loads of pairs that draw nothing are recorded with the next pair that does.
    std::vector<FramebufferOperation> operations;
    for (; recordedCursor_ <= lastPair; recordedCursor_++) {
        const std::vector<FramebufferOperation>& own = pairOperations(recordedCursor_);
        operations.insert(operations.end(), own.begin(), own.end());
    }
    if (!operations.empty()) {
        const RAMUploadList& uploads = inputs_ != nullptr ? inputs_->ramUploads : syncUploads();
        framebuffers_.uploadChanges(worker_.get(), framebuffers_.changePool, uploads, *description_.shaders,
                                    operations, *targets_, lastPair, w.workloadId);
    }
}

SyncReport StateHubDevice::sync(Workload& w, RDP& rdp, WorkloadInputs* capture) {
    SyncReport report;
    report.drawCalls = uint32_t(w.drawCalls.size());
    drawnTargets_.clear();
    if (capture != nullptr) {
        capture->clear();
    }
    if (!valid_) {
        return report;
    }
    capture_ = capture;
    inputs_ = nullptr;
    uploadList_.clear();
    report.ramChanges = uint32_t(ramChangesFound_ - std::exchange(ramChangesSynced_, ramChangesFound_));
    report.framebuffersDropped = uint32_t(
        framebuffersDiscarded_ - std::exchange(framebuffersDiscardedSynced_, framebuffersDiscarded_));
    // Which loads of framebuffers drawn in this workload GPU copies serve: decided before the tiles are
    // validated, which drops copies too small for what their tiles sample.
    renderToRAM_ = w.extended.renderToRAM != 0xFF ? w.extended.renderToRAM != 0 : description_.renderToRAM;
    planned_ = tileWork_ != nullptr && renderToRAM_;
    preparedCursor_ = recordedCursor_ = 0;
    if (planned_) {
        planner_.begin(w);
        for (uint32_t i = 0; i < w.framebufferPairs.size(); i++) {
            planner_.trackPair(w, i);
            PairTargets p;
            if (resolvePair(w, i, p, report, true)) {
                planner_.registerDrawn(p.colorEntry,
                                       w.framebufferPairs[i].depthWrite ? p.depthEntry : nullptr);
            }
        }
    }
    validateTiles(w, finalizeSettings.developerMode);
    if (planned_) {
        planner_.finish(w, finalizeSettings.sampleTMEMDirectly, description_.reinterpretationFixULS);
        report.tilesFromCopies = planner_.tilesFromCopies();
        if (capture_ != nullptr) {
            capture_->pairOperations.resize(w.framebufferPairs.size());
            for (uint32_t i = 0; i < w.framebufferPairs.size(); i++) {
                capture_->pairOperations[i] = planner_.operations(i);
            }
        }
    }
    finalizeDrawCalls(w, finalizeSettings);
    // Texture-memory images and framebuffer changes live for one frame: the last one's work has
    // completed, and keeping every one ever made would grow without end over a game's run.
    tmemSource_->clear();
    framebuffers_.changePool.reset();
    pending_.clear();
    written_.clear();
    loadCursor_ = tileCursor_ = 0;
    workloadStarted_ = false;
    if (description_.textureLoads != nullptr) {
        description_.textureLoads->beginFrame(rdp.tmem, description_.memory.base, description_.memory.size);
    }
    captureRAMChanges();
    if (!renderToRAM_) {
        // The workload processor draws it; here the loads only replay so every tile knows its texture.
        for (uint32_t i = 0; i < w.framebufferPairs.size(); i++) {
            replayPair(w, i, rdp);
        }
        finishTextureLoads(w);
        applyPresets(w);
        capture_ = nullptr;
        finishRAMChanges();
        // Memory holds nothing of this frame: the game's writes are its own until a frame is read back.
        ramCheckArmed_ = false;
        return report;
    }
    std::vector<PairTargets> pairs(w.framebufferPairs.size());
    for (uint32_t i = 0; i < pairs.size(); i++) {
        resolvePair(w, i, pairs[i], report);
        takeOtherForms(w.framebufferPairs[i], pairs[i]);
        if (pairs[i].drawn) {
            recordDrawn(w.framebufferPairs[i], pairs[i]);
        }
        if (dependsOnPending(w, i, pairs[i])) {
            renderRun(w, pairs, report);
        }
        replayPair(w, i, rdp);
        if (pairs[i].drawn) {
            addPending(w, i, pairs[i]);
        }
    }
    renderRun(w, pairs, report);
    if (workloadStarted_) {
        renderer_->nextFrame();
    }
    finishTextureLoads(w);
    // Presets match tiles by the texture hashes the replay gave them.
    applyPresets(w);
    capture_ = nullptr;
    finishRAMChanges();
    // Memory holds the frame as drawn: the next display list checks what the game writes over it.
    ramCheckArmed_ = true;
    return report;
}

SyncReport StateHubDevice::redraw(Workload& w, const WorkloadInputs& inputs) {
    SyncReport report;
    report.drawCalls = uint32_t(w.drawCalls.size());
    drawnTargets_.clear();
    if (!valid_) {
        return report;
    }
    inputs_ = &inputs;
    capture_ = nullptr;
    planned_ = tileWork_ != nullptr && !inputs.pairOperations.empty();
    preparedCursor_ = recordedCursor_ = 0;
    tmemSource_->clear();
    for (uint32_t i = 0; i < inputs.tmemCount; i++) {
        tmemSource_->add(inputs.tmemImages[i].bytes.data());
    }
    framebuffers_.changePool.reset();
    pending_.clear();
    written_.clear();
    loadedTargets_.clear();
    ramChangesDrawn_.assign(inputs.ramChanges.size(), 0);
    // Every load was replayed and every tile resolved by the sync.
    loadCursor_ = uint32_t(w.loadOperations.size());
    tileCursor_ = uint32_t(w.drawCallTiles.size());
    workloadStarted_ = false;
    std::vector<PairTargets> pairs(w.framebufferPairs.size());
    for (uint32_t i = 0; i < pairs.size(); i++) {
        if (resolvePair(w, i, pairs[i], report)) {
            takeOtherForms(w.framebufferPairs[i], pairs[i]);
            // A target taking the other form's pixels takes them once that form has drawn.
            const bool takes = pairs[i].colorFrom.source != nullptr || pairs[i].depthFrom.source != nullptr;
            if (takes && drawsOverPending(pairs[i])) {
                renderRun(w, pairs, report);
            }
            addPending(w, i, pairs[i]);
        }
    }
    renderRun(w, pairs, report);
    // Changes found before no pair that drew belong in their targets all the same.
    if (std::find(ramChangesDrawn_.begin(), ramChangesDrawn_.end(), 0) != ramChangesDrawn_.end()) {
        RenderWorkerExecution execution(worker_.get());
        applyRAMChanges(UINT32_MAX);
    }
    if (workloadStarted_) {
        renderer_->nextFrame();
    }
    inputs_ = nullptr;
    return report;
}

void StateHubDevice::applyPresets(Workload& w) {
    presetCalls_.clear();
    applyMaterials(w, presets, &presetCalls_);
    if (const std::optional<std::string> line = presetUse_.line(w, presetCalls_)) {
        std::fprintf(stderr, "%s\n", line->c_str());
    }
}

void StateHubDevice::finishTextureLoads(const Workload& w) {
    if (description_.textureLoads != nullptr) {
        description_.textureLoads->finishFrame(w.beginValue);
    }
}

} // namespace RO64
