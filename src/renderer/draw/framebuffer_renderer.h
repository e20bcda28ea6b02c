// Room draw/ owns the drawing of a workload: draw data, the RSP vertex processor, the framebuffer renderer.
// It may include app/, display_list/, framebuffer/, shaders/ and workload/.
//
// The framebuffer renderer: turns the draw calls of one workload into GPU commands.
//
// Each framebuffer pair of the workload (one colour target and one depth target with its projections and
// draw calls) becomes one pass: `addFramebuffer` builds its instructions and `recordFramebuffer` replays
// them into the worker's command list. Around the passes the renderer resolves the texture of every tile
// the frame samples, keeps the raster shaders' descriptor sets up to date (the bindless texture array, or
// eight textures per draw in texture-slot mode), uploads its per-draw and per-frame constants through its
// own uploader, and records once per frame the uploads and the vertex pass ahead of the passes.
//
// Order per frame (the owner's thread, inside one open command list of its worker):
//   drawBuffers.growBuffers, resetFramebuffers, addFramebuffer for each pair with work,
//   updateTextureCache, resolveTileTextures (into drawBuffers.tileTextures), drawBuffers.updateCounts and
//   update (the owner's uploader), submitUploads, rsp.updateDescriptorSets (and the world pass's prepare
//   for a frame between game frames), recordSetup (with the owner's uploader), recordFramebuffer for each
//   pass (between the framebuffer manager's own work); then the owner ends the list, calls waitForUploaders,
//   executes and waits, drawBuffers.commitRanges, nextFrame.
//
// Coordinates. Processed vertices (the vertex pass's output) and raw triangles are in native screen
// pixels times w; rectangles are a unit quad in normalised device coordinates. Every draw instruction
// carries the scale and offset that the raster vertex shader applies (xy * scale + offset * w) to place
// them on the scaled target, so the pass needs no other per-draw state.
//
// Textures. Tile textures come from a `RendererTextureSource` (the texture cache) by index; each index
// has a decoded 2D texture (set 1) and a raw texture-memory texture (set 2). Tile copies of framebuffers
// take indices the cache does not use this frame. Devices without descriptor indexing (lavapipe) run in
// texture-slot mode: a draw binds eight of each.
//
// A renderer is never shared between threads; every call runs on its owner's thread.
#pragma once

#include "renderer/app/render_worker.h"
#include "renderer/display_list/workload.h"
#include "renderer/draw/draw_buffers.h"
#include "renderer/draw/texture_source.h"
#include "renderer/draw/transform_compute_pass.h"
#include "renderer/framebuffer/pixel_conversions.h"
#include "renderer/framebuffer/render_target.h"
#include "renderer/shaders/builtin/builtin_shader_set.h"
#include "renderer/shaders/raster/raster_shader_cache.h"
#include "renderer/workload/preset_scene.h"
#include "rhi/render_interface.h"

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace RO64 {

class RSPProcessor;
class FramebufferManager;

// A scissor or clear rectangle in target pixels.
struct ScaledRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool isEmpty() const { return left >= right || top >= bottom; }
    bool operator==(const ScaledRect&) const = default;
};

// The rectangle `rect` (quarter pixels) in target pixels at `scale`, with edges anchored to the origins
// `leftOrigin`/`rightOrigin` (0x800: none) of a native frame `nativeWidth` wide; `factor` squeezes around
// the anchor, `extendedAspect` moves anchors towards the extended edges, `offset` shifts anchored edges
// left. The zero rectangle for a null `rect`.
ScaledRect scaledScissorRect(const FixedPointRect& rect, const ResolutionScale& scale, uint32_t nativeWidth,
                             float factor, float extendedAspect, int32_t offset, uint16_t leftOrigin,
                             uint16_t rightOrigin);

class FramebufferRenderer {
public:
    // Per-frame constants of the raster shaders (12 bytes; padded to 16 for the constant buffer).
    struct FrameParams {
        uint32_t frameCount = 0;
        uint32_t flag = 0;
        float value = 1.0f;
        uint32_t padding = 0;
    };

    // One per draw instruction, same index: where the shaders find the call's records.
    struct DrawParams {
        uint32_t callIndex = 0;      // into the per-call params and descriptions
        uint32_t faceIndexStart = 0; // first face index
        uint32_t tileIndex = 0;      // first tile
        uint32_t tileCount = 0;
        uint32_t extendedFill = 0; // highlight or extended fill colour
    };
    static_assert(sizeof(DrawParams) == 20);

    enum class InstructionType : uint32_t {
        None = 0,
        IndexedTriangles = 2,
        RawTriangles = 3,
        Rectangle = 4,
        Clear = 5,
        GroupCompute = 6,
    };

    enum InstructionFlag : uint8_t {
        FromGroupIndices = 1 << 0,
        ExtraDraws = 1 << 1,
        ExtraDrawSingle = 1 << 2,
    };

    struct Instruction {
        InstructionType type = InstructionType::None;
        ShaderDescription description; // draws
        rhi::RenderPipeline* pipeline = nullptr;
        ScaledRect clearRect;              // clears, target pixels
        std::array<float, 4> clearValue{}; // colour, or the depth in the first float
        std::array<uint32_t, 6> groupConstants{};
        float scale[2] = {1.0f, 1.0f};
        float offset[2] = {0.0f, 0.0f};
        NativePixelGrid nativeGrid; // rectangles drawn as at the console's resolution
        ScaledRect scissor;
        uint32_t start = 0;
        uint32_t triangleCount = 0;
        uint32_t tileStart = 0;
        uint32_t tileCount = 0;
        uint32_t slotSet = UINT32_MAX; // texture-slot mode: index of the draw's slot set this frame
        uint8_t flags = 0;
    };

    // What `addFramebuffer` needs of one pair. Zero values of the optional fields are the plain defaults.
    struct FramebufferParams {
        RenderWorker* worker = nullptr;
        RenderFramebufferCache::Entry* storage = nullptr;
        const Workload* workload = nullptr;
        uint32_t pairIndex = 0;
        uint32_t nativeWidth = 0;  // native pixels
        uint32_t targetWidth = 0;  // scaled pixels
        uint32_t targetHeight = 0; // scaled pixels
        RasterShaderCache* shaderCache = nullptr;
        ResolutionScale resolutionScale;
        float sourceAspectRatio = 1.0f;
        float targetAspectRatio = 1.0f;
        float extendedAspect = 0.0f;
        float horizontalMisalignment = 0.0f;
        bool ubershadersOnly = false;
        bool extraDrawsEnabled = false;
        bool extraDrawSingle = false;
        uint32_t maxDrawCalls = UINT32_MAX;
        PresetScene presetScene; // the scene's ray-traced lighting; raster drawing reads none of it
    };

    // Constants of one pass (first 20 bytes of its 256-byte constant buffer).
    struct PassParams {
        float size[2] = {};  // the pass's native size
        float scale[2] = {}; // resolution scale
        float misalignment = 0.0f;
    };

    struct Pass {
        std::unique_ptr<rhi::RenderBuffer> paramsBuffer;
        std::unique_ptr<rhi::RenderDescriptorSet> depthReadSet;
        std::unique_ptr<rhi::RenderDescriptorSet> depthWriteSet;
        std::set<RenderTarget*> sampledTargets;
        RenderFramebufferCache::Entry* storage = nullptr;
        std::vector<std::vector<uint32_t>> batches;
        std::vector<uint32_t> batchList;
        rhi::RenderViewport viewport;
    };

    FramebufferRenderer(rhi::RenderDevice* device, const BuiltinShaderSet* shaderSet);
    ~FramebufferRenderer();
    FramebufferRenderer(const FramebufferRenderer&) = delete;
    FramebufferRenderer& operator=(const FramebufferRenderer&) = delete;

    // Starts a frame: empties the per-frame lists and makes the stand-in targets when missing.
    void resetFramebuffers(RenderWorker* worker, uint8_t flag, float value,
                           const rhi::RenderMultisampling& multisampling);
    // Adds one pass for a framebuffer pair.
    void addFramebuffer(const FramebufferParams& params);
    // Snapshots the texture source's textures; run after its pending uploads finished. A null source
    // leaves the renderer with no cached textures (only tile copies and stand-ins).
    void updateTextureCache(RendererTextureSource* textures);
    // Fills the GPU tile records `tileTextures[0, tileCount)` of the tiles `tiles[0, tileCount)`, the
    // frame's tiles from `firstTile` on. `framebufferManager` (its tile copies) may be null. With
    // `trackResidency`, while the renderer tracks texture residency (texture streaming or the LOD report),
    // mipmapped textures report the level of detail their tiles need, less `lodBias`, and a streaming
    // source runs its scheduler once.
    void resolveTileTextures(const DrawCallTile* tiles, uint32_t firstTile, uint32_t tileCount,
                             GPUTile* tileTextures, FramebufferManager* framebufferManager,
                             RendererTextureSource* textures, uint64_t workloadId,
                             bool trackResidency = false, float lodBias = 0.0f);
    // Queues the draw and frame constants and binds the frame's descriptor sets.
    void submitUploads(RenderWorker* worker, DrawBuffers& drawBuffers);
    // Records the uploads (the caller's uploaders first), the world pass when one is given (a frame whose
    // vertices the vertex pass places; prepared by the caller), the vertex pass and the tile-copy
    // barriers.
    void recordSetup(RenderWorker* worker, std::vector<BufferUploader*> extraUploaders, RSPProcessor* rsp,
                     DrawBuffers& drawBuffers, const TransformComputePass* worldPass = nullptr);
    // Records one pass.
    void recordFramebuffer(RenderWorker* worker, uint32_t passIndex);
    void waitForUploaders();
    void nextFrame() { frameParams.frameCount++; }
    // Drops the stand-in targets so the next `resetFramebuffers` makes them with the current format.
    void resetResources();

    uint32_t passCount() const { return passCount_; }
    // Draws that added the post-blend noise over a rectangle, since the renderer was made.
    uint64_t noiseDraws() const { return noiseDraws_; }
    bool usesTextureSlots() const { return textureSlotMode; }
    const std::vector<Instruction>& frameInstructions() const { return instructions; }
    const std::vector<DrawParams>& frameDrawParams() const { return drawParams; }
    const Pass& pass(uint32_t index) const { return passes[index]; }
    uint32_t slotSetsUsedThisFrame() const { return slotSetsUsed; }

private:
    struct RecordingState;
    struct SlotTextures;

    void clearDummyTextures(rhi::RenderCommandList* list);
    void updateDescriptorSets(RenderWorker* worker, DrawBuffers& drawBuffers);
    void updateTextureSlotSets(RenderWorker* worker);
    uint32_t textureSlotSet(RenderWorker* worker, uint32_t firstTile, uint32_t count);
    void resetRecordingState(RenderWorker* worker, Pass& pass, RecordingState& state, bool depthRead);
    void recordInstructions(RenderWorker* worker, Pass& pass, const std::vector<uint32_t>& batch,
                            bool& depthRead);
    // Runs the vertex test of a group (a GroupCompute instruction) into the group index buffer.
    void recordVertexTest(RenderWorker* worker, Pass& pass, const Instruction& in);
    void switchDepthRead(RenderWorker* worker, Pass& pass, bool depthRead);
    void computeCallStarts(const Workload& workload);
    void updateVertexViews(DrawBuffers& drawBuffers);

    rhi::RenderDevice* device;
    const BuiltinShaderSet* shaderSet;
    TextureSnapshot snapshot;
    std::vector<uint32_t> freeTextureIndices;
    uint32_t textureCount = 0;
    std::vector<Instruction> instructions;
    std::vector<DrawParams> drawParams;
    struct TileCopyBinding {
        rhi::RenderTexture* texture = nullptr;
        uint32_t index = 0;
    };
    std::vector<TileCopyBinding> tileCopyBindings;
    std::vector<rhi::RenderTextureBarrier> tileCopyBarriers;
    std::unique_ptr<BufferUploader> bufferUploader;
    rhi::RenderVertexBufferView processedVertexViews[3] = {};
    rhi::RenderVertexBufferView rawVertexViews[3] = {};
    rhi::RenderIndexBufferView faceIndexView = {};
    rhi::RenderBuffer* groupIndexBuffer = nullptr;
    rhi::RenderIndexBufferView groupIndexView = {};
    uint64_t groupIndexCapacity = 0;                    // bytes
    std::unique_ptr<rhi::RenderDescriptorSet> groupSet; // the vertex tests' buffers
    BufferUploader::BufferPair drawParamsBuffer;
    BufferUploader::BufferPair frameParamsBuffer;
    const rhi::RenderPipelineLayout* pipelineLayout = nullptr;
    // Post-blend noise after a rectangle that takes it: A then B, or C alone in the single mode.
    rhi::RenderPipeline* extraPipelineA = nullptr;
    rhi::RenderPipeline* extraPipelineB = nullptr;
    rhi::RenderPipeline* extraPipelineC = nullptr;
    std::unique_ptr<RasterDescriptorSets> setDescs;
    // First face index (triangle calls) or first raw vertex (other calls) of each call of the workload
    // last seen, in call order.
    const Workload* viewWorkload = nullptr;
    const Workload* startsWorkload = nullptr;
    size_t startsCallCount = 0;
    std::vector<uint32_t> callStarts;
    std::unique_ptr<rhi::RenderDescriptorSet> rasterSet;
    std::unique_ptr<rhi::RenderDescriptorSet> textureArraySet; // set 1 outside texture-slot mode
    std::unique_ptr<rhi::RenderDescriptorSet> tmemArraySet;    // set 2 outside texture-slot mode
    uint32_t textureArrayCapacity = 0;
    std::unique_ptr<rhi::RenderSampler> nearestSampler;
    std::unique_ptr<rhi::RenderTexture> dummyColorTexture;
    std::unique_ptr<rhi::RenderTexture> dummyDepthTexture;
    std::unique_ptr<rhi::RenderTextureView> dummyColorView;
    std::unique_ptr<rhi::RenderTextureView> dummyDepthView;
    std::unique_ptr<rhi::RenderTexture> dummyTexture;     // 2D stand-in for empty texture slots
    std::unique_ptr<rhi::RenderTexture> dummyTMEMTexture; // 1D stand-in for empty texture-memory slots
    std::unique_ptr<rhi::RenderBuffer> dummyZeros;        // the stand-ins' contents, copied in once
    bool dummyColorReady = false;
    bool dummyDepthReady = false;
    bool dummyTexturesReady = false;
    std::vector<uint32_t> boundTextureVersions;
    uint32_t boundCacheCounter = 0;
    bool boundUseReplacements = false;
    bool textureSlotMode = false;
    std::vector<uint32_t> slotIndexTable;
    std::vector<rhi::RenderTexture*> tileCopiesByIndex;
    struct SlotSet {
        std::unique_ptr<rhi::RenderDescriptorSet> textures;
        std::unique_ptr<rhi::RenderDescriptorSet> tmem;
    };
    std::vector<SlotSet> slotSets;
    uint32_t slotSetsUsed = 0;
    std::array<const rhi::RenderTexture*, 2 * TextureSlotCount> lastSlotTextures{};
    FrameParams frameParams;
    std::vector<Pass> passes;
    std::vector<BufferUploader*> extraUploaders;
    uint32_t passCount_ = 0;
    uint64_t noiseDraws_ = 0;
};

} // namespace RO64
