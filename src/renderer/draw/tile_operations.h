// The GPU side of framebuffer tile copies and reinterpretations.
//
// When a draw samples texture memory that was loaded from one of the game's framebuffers, the state hub
// asks the framebuffer manager for a tile copy: the framebuffer's region copied out of its render target
// into a texture of its own, at the renderer's resolution (a type-2 operation). When the draw reads those
// bytes as another texel format (a 16-bit framebuffer read as 8-bit intensity or colour-indexed texels,
// say), a compute pass turns the tile copy into a reinterpretation: a second tile copy holding the decoded
// texels the draw expects (a type-3 operation). The manager keeps the copies (`FramebufferTileCopy`, by
// id) and calls this class through `FramebufferTileOperations`; the framebuffer renderer binds their
// textures to the draws that use them.
//
// Lifecycle per command list: `resetFrame` once, then for each framebuffer pair the manager runs
// `prepare` for every operation (sizes, textures, target growth) and later `beginRecording`, `record` per
// operation and `finishRecording`, which records all tile copies of the pair in one batch (one pipeline,
// two barrier calls) followed by all reinterpretation dispatches. Descriptor sets are handed out from
// pools that `resetFrame` rewinds, so a set bound earlier in the list is never rewritten before the list
// has run.
//
// Failure handling: a copy whose framebuffer entry is missing, or a reinterpretation whose source copy has
// no texture, is marked invalid and records nothing; the draws that use it sample whatever its texture
// holds. A reinterpretation whose palette the texture source cannot find decodes without one (indexed
// texels read as intensity) and binds the palette stand-in, so its set never holds a stale or unwritten
// palette.
//
// A framebuffer drawn last as a depth image is read through its colour target: the region the game
// modified is first converted from the depth target, each pixel becoming the 16-bit colour whose bits are
// the console's depth word.
//
// Runs on the thread that owns the framebuffer manager it serves.
#pragma once

#include "renderer/draw/texture_source.h"
#include "renderer/framebuffer/framebuffer_manager.h"
#include "rhi/render_interface.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace RO64 {

// Push constants of the reinterpretation program (13 words).
struct TileReinterpretConstants {
    uint32_t width = 0; // of the destination, in its texels
    uint32_t height = 0;
    float pixelScale = 1.0f;
    uint32_t sourceSiz = 0;
    uint32_t sourceFmt = 0;
    uint32_t destinationSiz = 0;
    uint32_t destinationFmt = 0;
    uint32_t palettePlusOne = 0; // palette index + 1; 0 decodes without a palette
    uint32_t ditherIndex = 0;
    uint32_t seed = 0;
    uint32_t sourceOffset[2] = {};
    uint32_t hdr = 0;
};
static_assert(sizeof(TileReinterpretConstants) == 52);

// Tile-copy sizes: a scaled length, below 2 gives 1, capped at 16384.
uint32_t clampTileLength(long length);

class FramebufferTileWork final : public FramebufferTileOperations {
public:
    FramebufferTileWork(rhi::RenderDevice* device, bool usesHDR);
    ~FramebufferTileWork() override;
    FramebufferTileWork(const FramebufferTileWork&) = delete;
    FramebufferTileWork& operator=(const FramebufferTileWork&) = delete;

    // False when a program could not be made.
    bool isValid() const;
    // Where palettes of reinterpretations come from; null decodes every reinterpretation without one.
    void setTextureSource(RendererTextureSource* source) { textures = source; }
    // Rewinds the descriptor-set pools; run once per command list, before its first operation.
    void resetFrame();

    void prepare(FramebufferManager& manager, RenderWorker* worker, const FramebufferOperation& operation,
                 const ResolutionScale& scale, RenderTargetManager& targetManager,
                 std::vector<RenderTarget*>& resizedTargets) override;
    void beginRecording(FramebufferManager& manager) override;
    void record(FramebufferManager& manager, RenderWorker* worker, const FramebufferOperation& operation,
                const RAMUploadList& uploadList, RenderTargetManager& targetManager, uint32_t pairIndex,
                uint64_t workloadId, const BuiltinShaderSet& shaderSet) override;
    void finishRecording(FramebufferManager& manager, RenderWorker* worker,
                         const BuiltinShaderSet& shaderSet) override;

    // The steps behind the four entry points.
    void createTileCopy(FramebufferManager& manager, RenderWorker* worker,
                        const FramebufferOperation& operation, const ResolutionScale& scale,
                        RenderTargetManager& targetManager, std::vector<RenderTarget*>& resizedTargets);
    void createTileReinterpretation(FramebufferManager& manager, RenderWorker* worker,
                                    const FramebufferOperation& operation);
    void recordTileCopy(FramebufferManager& manager, RenderWorker* worker,
                        const FramebufferOperation& operation, const RAMUploadList& uploadList,
                        RenderTargetManager& targetManager, uint32_t pairIndex,
                        const BuiltinShaderSet& shaderSet);
    void recordTileReinterpretation(FramebufferManager& manager, RenderWorker* worker,
                                    const FramebufferOperation& operation, uint64_t workloadId);

    // What the last `finishRecording` recorded.
    uint32_t lastCopyCount() const { return lastCopies; }
    const std::vector<TileReinterpretConstants>& lastReinterpretations() const { return lastConstants; }

private:
    struct CopyDraw {
        rhi::RenderTexture* destination = nullptr;
        rhi::RenderFramebuffer* framebuffer = nullptr;
        rhi::RenderDescriptorSet* set = nullptr;
        float region[4] = {}; // left, top, width, height
    };
    struct Dispatch {
        rhi::RenderTexture* source = nullptr;
        rhi::RenderTexture* destination = nullptr;
        rhi::RenderDescriptorSet* set = nullptr;
        TileReinterpretConstants constants;
    };
    struct SetPool {
        std::vector<std::unique_ptr<rhi::RenderDescriptorSet>> sets;
        uint32_t used = 0;
    };

    rhi::RenderDescriptorSet* takeSet(SetPool& pool, const rhi::RenderDescriptorSetDesc& desc);
    rhi::RenderDescriptorSet* copySourceSet(rhi::RenderTexture* source, const rhi::RenderTextureView* view);
    // Draws the depth words of `depth` into `color` over [left, right) x [top, bottom) (target pixels).
    void convertDepthToColor(RenderWorker* worker, RenderTarget& depth, RenderTarget& color, int32_t left,
                             int32_t top, int32_t right, int32_t bottom);
    // Grows or makes `t`'s copy texture to hold its width and height, rounded up to 32 pixels; false
    // (the tile marked invalid) when the device makes none.
    bool ensureCopyTexture(FramebufferTileCopy& t) const;

    rhi::RenderDevice* device;
    bool usesHDR;
    RendererTextureSource* textures = nullptr;
    std::unique_ptr<rhi::RenderPipelineLayout> copyLayout;
    std::unique_ptr<rhi::RenderPipeline> copyPipeline;
    std::unique_ptr<rhi::RenderPipeline> depthPipeline;
    // Framebuffers over colour targets that depth is converted into, by texture and its revision.
    struct TargetFramebuffer {
        const rhi::RenderTexture* texture = nullptr;
        uint64_t revision = 0;
        std::unique_ptr<rhi::RenderFramebuffer> framebuffer;
    };
    std::unordered_map<const RenderTarget*, TargetFramebuffer> depthFramebuffers;
    std::unique_ptr<rhi::RenderPipelineLayout> reinterpretLayout;
    std::unique_ptr<rhi::RenderPipeline> reinterpretPipeline;
    std::unique_ptr<rhi::RenderTexture> paletteDummy;
    bool paletteDummyReady = false;
    SetPool copySets;
    SetPool reinterpretSets;
    std::unordered_map<const rhi::RenderTexture*, rhi::RenderDescriptorSet*> copySetBySource;
    std::vector<CopyDraw> copies;
    std::vector<Dispatch> dispatches;
    std::vector<rhi::RenderTexture*> newTextures;
    std::vector<rhi::RenderTexture*> copySources; // in first-use order, each once
    uint32_t lastCopies = 0;
    std::vector<TileReinterpretConstants> lastConstants;
};

} // namespace RO64
