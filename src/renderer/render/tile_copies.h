// Framebuffer tile copies and reinterpretations.
//
// When the game loads texture memory from a region of console memory that holds a framebuffer the GPU
// has drawn, the draw samples a copy of that region of the render target instead (a tile copy), made at
// the renderer's resolution. When the draw reads the data with another pixel size or format, or through
// a palette, a compute pass converts the copy into a reinterpretation: a second copy in the format the
// draw expects.
//
// Ids are handed out by `findTileCopyId` while a frame is recorded; `createTileCopy` and
// `createTileReinterpretation` prepare the copies, `recordTileCopy` and `recordTileReinterpretation`
// collect their draws and dispatches, and `recordBatches` records them all with one pipeline bind per
// kind. A copy is free for reuse from the next frame on; textures grow but never shrink.
//
// Used on the framebuffer manager's thread only.
#pragma once

#include "renderer/app/render_worker.h"
#include "renderer/display_list/fixed_point_rect.h"
#include "renderer/framebuffer/render_target.h"
#include "renderer/render/texture_source.h"
#include "rhi/render_interface.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace RO64 {

struct TileCopy {
    uint64_t id = 0;
    std::unique_ptr<rhi::RenderTexture> texture;
    uint32_t textureWidth = 0;
    uint32_t textureHeight = 0;
    uint32_t address = 0;
    uint32_t left = 0; // scaled position in the source target
    uint32_t top = 0;
    uint32_t width = 0; // scaled size (the request's size until `createTileCopy`)
    uint32_t height = 0;
    uint64_t claimFrame = 0;
    uint8_t scaleFlags[2] = {1, 1};
    uint64_t reinterpretWords[2] = {0, ~0ull};
    uint32_t sourceOffset[2] = {0, 0};
    uint32_t ditherIndex = 0;
    float pixelScale = 1.0f;
    bool colorTargetNew = false;
    bool depthTargetNew = false;
    bool newTexture = false;
    bool invalid = false;
    std::unique_ptr<rhi::RenderFramebuffer> framebuffer;
};

// A copy of a framebuffer region (left, top, right, bottom in framebuffer pixels).
struct TileCopyOperation {
    uint64_t id = 0;
    uint32_t address = 0;
    uint32_t left = 0, top = 0, right = 0, bottom = 0;
    uint32_t ditherIndex = 0;
};

// A conversion of copy `sourceId` into copy `destinationId`.
struct TileReinterpretOperation {
    uint64_t sourceId = 0;
    uint64_t destinationId = 0;
    uint8_t sourceSiz = 0, sourceFmt = 0;
    uint8_t destinationSiz = 0, destinationFmt = 0;
    uint8_t scaleFlag = 1;
    uint64_t reinterpretWords[2] = {0, ~0ull};
    uint64_t paletteHash = 0; // 0: no palette
    uint32_t paletteIndex = 0;
};

// What a tile copy needs of the framebuffer manager's entry for its source address.
struct TileCopySource {
    uint32_t address = 0;
    uint32_t width = 0;  // native pixels
    uint32_t height = 0; // native rows
    uint8_t siz = 0;
    uint8_t fmt = 0;
    bool usedAsDepth = false;
    bool lastWriteWasDepth = false;
    FixedPointRect modifiedBounds;       // native pixels, quarter-pixel units
    RenderTarget* colorTarget = nullptr; // the entry's colour target
    RenderTarget* depthTarget = nullptr; // its depth target, when `usedAsDepth`
    // Loads the entry's console-memory rows into a target that was just created (may be empty).
    std::function<void(RenderWorker*, RenderTarget&, bool depth)> uploadFromRAM;
};

// The programs that draw the copies and run the reinterpretations, and their set layouts. Supplied by the
// built-in shader set.
struct TileCopyPrograms {
    const rhi::RenderPipelineLayout* copyLayout = nullptr;
    const rhi::RenderPipeline* copyPipeline = nullptr;
    rhi::RenderDescriptorSetDesc copySetDesc; // binding 0: source texture
    const rhi::RenderPipelineLayout* reinterpretLayout = nullptr;
    const rhi::RenderPipeline* reinterpretPipeline = nullptr;
    rhi::RenderDescriptorSetDesc reinterpretSetDesc; // 0: source, 1: output image, 2: palette
    bool usesHDR = false;
};

// Push constants of the reinterpretation program (13 words).
struct ReinterpretConstants {
    uint32_t width = 0;
    uint32_t height = 0;
    float pixelScale = 1.0f;
    uint32_t sourceSiz = 0;
    uint32_t sourceFmt = 0;
    uint32_t destinationSiz = 0;
    uint32_t destinationFmt = 0;
    uint32_t palette = 0; // palette index + 1; 0 without a palette
    uint32_t ditherIndex = 0;
    uint32_t seed = 0;
    uint32_t sourceOffset[2] = {0, 0};
    uint32_t hdr = 0;
};
static_assert(sizeof(ReinterpretConstants) == 52);

class TileCopyStore {
public:
    static constexpr uint32_t kMaxDimension = 16384;

    using SourceLookup = std::function<TileCopySource*(uint32_t address)>;

    TileCopyStore() = default;
    ~TileCopyStore();
    TileCopyStore(const TileCopyStore&) = delete;
    TileCopyStore& operator=(const TileCopyStore&) = delete;

    void setCurrentFrame(uint64_t frame) { currentFrame_ = frame; }
    uint64_t currentFrame() const { return currentFrame_; }

    // Hands out an id for a region of width x height framebuffer pixels.
    uint64_t findTileCopyId(uint32_t width, uint32_t height);
    // Prepares a copy. `resizedTargets` gets the targets that grew.
    void createTileCopy(RenderWorker* worker, const TileCopyOperation& operation,
                        const ResolutionScale& scale, const SourceLookup& sources,
                        std::vector<RenderTarget*>& resizedTargets);
    // Prepares a reinterpretation.
    void createTileReinterpretation(RenderWorker* worker, const TileReinterpretOperation& operation,
                                    bool usesHDR);

    // Starts the batches of one pair.
    void beginBatches();
    // Collects the draw of a copy (refreshing its source target first).
    void recordTileCopy(RenderWorker* worker, const TileCopyOperation& operation, const SourceLookup& sources,
                        const TileCopyPrograms& programs);
    // Collects the dispatch of a reinterpretation.
    void recordTileReinterpretation(RenderWorker* worker, const TileReinterpretOperation& operation,
                                    RendererTextureSource* textures, uint64_t workloadId,
                                    const TileCopyPrograms& programs);
    // Records the collected batches: new-texture barriers, copy draws, reinterpretation dispatches.
    void recordBatches(RenderWorker* worker, const TileCopyPrograms& programs);

    void clearTileCopies();

    TileCopy* find(uint64_t id);
    size_t size() const { return copies_.size(); }
    size_t pendingDraws() const { return draws_.size(); }
    size_t pendingDispatches() const { return dispatches_.size(); }
    // The stand-in palette bound by reinterpretations without a palette (null until first needed).
    const rhi::RenderTexture* paletteDummy() const { return paletteDummy_.get(); }

private:
    struct Draw {
        rhi::RenderTexture* source = nullptr;
        rhi::RenderTexture* destination = nullptr;
        rhi::RenderFramebuffer* framebuffer = nullptr;
        rhi::RenderDescriptorSet* set = nullptr;
        float rect[4] = {};
    };
    struct Dispatch {
        rhi::RenderTexture* source = nullptr;
        rhi::RenderTexture* destination = nullptr;
        ReinterpretConstants constants;
        rhi::RenderDescriptorSet* set = nullptr;
    };

    TileCopy& copyFor(uint64_t id);
    void ensureTexture(RenderWorker* worker, TileCopy& copy, bool usesHDR);

    std::map<uint64_t, TileCopy> copies_;
    uint64_t currentFrame_ = 0;
    uint32_t timestampCounter_ = 0;
    std::vector<Draw> draws_;
    std::vector<Dispatch> dispatches_;
    std::vector<rhi::RenderTexture*> newTextures_;
    std::set<RenderTarget*> sourceTargets_;
    std::map<const RenderTarget*, std::unique_ptr<rhi::RenderDescriptorSet>> copySets_;
    std::vector<std::unique_ptr<rhi::RenderDescriptorSet>> reinterpretSets_;
    uint32_t reinterpretSetCount_ = 0;
    std::unique_ptr<rhi::RenderTexture> paletteDummy_;
};

} // namespace RO64
