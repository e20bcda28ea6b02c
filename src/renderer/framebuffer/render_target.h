// Render targets: the GPU images that stand for the game's framebuffers at the renderer's resolution.
//
// A `RenderTarget` holds a colour (or depth) texture with its view and framebuffer, created by `resize`
// (targets only grow), and on demand its companions: the single-sampled resolve of a multisampled colour
// target, the downsampled image, and the dummy colour texture a depth target draws beside. Passes convert
// between the depth form and the colour form (the console's depth word as an RGBA5551 pixel), resolve,
// clear and downsample. Every pass records into the command list of the worker it is given and never
// submits. The game decides framebuffer sizes, so a target refuses sizes beyond `kMaxTargetDimension`
// and reports a texture that could not be made; it never allocates on the say-so of a bad register.
//
// `RenderTargetManager` owns targets by a 16-byte key {address, width, siz, usage} (hashed with XXH3; the
// map keeps the hash), with overrides that others own consulted first. `RenderFramebufferCache` keeps the
// framebuffers made for a pair of colour and depth targets and rebuilds an entry whenever the call names
// other targets or a target's texture was re-created since.
//
// A manager, its targets and a cache are used by one thread at a time.
#pragma once

#include "renderer/display_list/fixed_point_rect.h"
#include "renderer/shaders/builtin/builtin_shader_set.h"
#include "rhi/render_interface.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace RO64 {

class RenderWorker;
struct FramebufferChange;

inline constexpr uint32_t kMaxTargetDimension = 8192;

struct ResolutionScale {
    float x = 1.0f;
    float y = 1.0f;
    float extra[2] = {0.0f, 0.0f};
};

enum class TargetUsage : uint32_t { Color = 1, Depth = 2 };

// A rectangle of a target, in the target's pixels.
struct TargetRegion {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct RenderTargetKey {
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t siz = 0;
    uint32_t usage = 0;

    uint64_t hash() const;
    bool operator==(const RenderTargetKey&) const = default;
};

class RenderTarget {
public:
    RenderTarget(uint32_t address, TargetUsage usage, const rhi::RenderMultisampling& multisampling,
                 bool usesHDR);
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    static rhi::RenderFormat colorBufferFormat(bool usesHDR);
    static rhi::RenderFormat depthBufferFormat() { return rhi::RenderFormat::D32_FLOAT; }

    // Grows the target to at least the requested size. True when the texture was re-created. A size
    // above the cap or a failed allocation leaves the target empty and sets `allocationFailed`.
    bool resize(RenderWorker* worker, uint32_t width, uint32_t height);
    void setupColor(RenderWorker* worker, uint32_t width, uint32_t height);
    void setupDepth(RenderWorker* worker, uint32_t width, uint32_t height);
    // The colour texture a depth target's framebuffer carries beside the depth; made once per texture.
    void setupDummy(RenderWorker* worker);
    void releaseTextures();
    void clearColorTarget(RenderWorker* worker);
    void clearDepthTarget(RenderWorker* worker);
    // The target pixels that cover `bounds` (framebuffer pixels in quarter pixels) at the target's scale:
    // left and top rounded down, right and bottom up, within `limitWidth` x `limitHeight` (0: the
    // target's size). A null `bounds` covers the whole target.
    TargetRegion regionOf(const FixedPointRect& bounds, uint32_t limitWidth = 0,
                          uint32_t limitHeight = 0) const;
    // Converts the region of `source` into this target: depth into colour or colour into depth.
    void copyFromTarget(RenderWorker* worker, RenderTarget* source, uint32_t x, uint32_t y, uint32_t w,
                        uint32_t h, const BuiltinShaderSet& shaderSet);
    // Resolves a multisampled `source` into this target and takes over its scale; `hardwareResolve`: by
    // the device, else by a draw (the render-target manager's flag).
    void resolveFromTarget(RenderWorker* worker, RenderTarget* source, const BuiltinShaderSet& shaderSet,
                           bool hardwareResolve);
    void resolveWithDraw(RenderWorker* worker, rhi::RenderDescriptorSet* sourceSet, uint32_t x, uint32_t y,
                         uint32_t w, uint32_t h, const BuiltinShaderSet& shaderSet);
    // Writes the image divided by `downsampleMultiplier` into `downsampledTexture`.
    void downsampleTarget(RenderWorker* worker, const BuiltinShaderSet& shaderSet, bool hardwareResolve);
    // Draws the changed pixels of `change` (rows [rowStart, rowStart + height) of a framebuffer `width`
    // pixels wide) into the target.
    void copyFromChanges(RenderWorker* worker, const FramebufferChange& change, uint32_t width,
                         uint32_t height, uint32_t rowStart, const BuiltinShaderSet& shaderSet);
    // Brings `resolvedTexture` up to date when something was drawn since: by a draw unless
    // `hardwareResolve`, else (and in the form without a shader set) by the device's resolve.
    void resolveTarget(RenderWorker* worker, const BuiltinShaderSet& shaderSet, bool hardwareResolve);
    void resolveTarget(RenderWorker* worker);
    void markForResolve() { resolvePending = true; }
    rhi::RenderTexture* getResolvedTexture() const {
        return resolvedTexture != nullptr ? resolvedTexture.get() : texture.get();
    }
    rhi::RenderTextureView* getResolvedTextureView() const {
        return resolvedTexture != nullptr ? resolvedTextureView.get() : textureView.get();
    }
    bool isEmpty() const { return texture == nullptr; }
    // Rows of the framebuffer the target has room for, in console pixels.
    uint32_t framebufferRows() const {
        return resolutionScale.y > 0.0f ? uint32_t(float(height) / resolutionScale.y) : height;
    }

    std::unique_ptr<rhi::RenderTexture> texture;
    std::unique_ptr<rhi::RenderTexture> resolvedTexture;
    std::unique_ptr<rhi::RenderTextureView> textureView;
    std::unique_ptr<rhi::RenderTextureView> resolvedTextureView;
    std::unique_ptr<rhi::RenderTexture> downsampledTexture;
    uint32_t downsampledTextureMultiplier = 0;
    std::unique_ptr<rhi::RenderTexture> dummyTexture;
    std::unique_ptr<rhi::RenderFramebuffer> textureFramebuffer;
    std::unique_ptr<rhi::RenderFramebuffer> resolvedTextureFramebuffer;
    std::unique_ptr<rhi::RenderDescriptorSet> targetCopySet;
    std::unique_ptr<rhi::RenderDescriptorSet> resolveSet;
    std::unique_ptr<rhi::RenderDescriptorSet> downsampleSet;
    rhi::RenderMultisampling multisampling;
    rhi::RenderFormat format = rhi::RenderFormat::UNKNOWN;
    uint32_t addressForName = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t textureRevision = 0;
    TargetUsage usage;
    ResolutionScale resolutionScale;
    uint32_t downsampleMultiplier = 1;
    uint32_t misalignX = 0;
    uint32_t invMisalignX = 0;
    bool resolvePending = false;
    bool usesHDR;
    bool allocationFailed = false;

private:
    void setup(RenderWorker* worker, uint32_t width, uint32_t height);
    void ensureFramebuffer(RenderWorker* worker);
    rhi::RenderDescriptorSet* sourceSet(rhi::RenderDevice* device,
                                        std::unique_ptr<rhi::RenderDescriptorSet>& set);
};

class RenderTargetManager {
public:
    RenderTarget* get(const RenderTargetKey& key, bool ignoreOverrides = false);
    void setTarget(const RenderTargetKey& key, RenderTarget* target);
    size_t removeTarget(const RenderTargetKey& key);
    void destroyAll() {
        targets.clear();
        generation++;
    }
    // Moves whenever every target is destroyed: whoever keeps pointers to targets drops them.
    uint64_t getGeneration() const { return generation; }
    void setMultisampling(const rhi::RenderMultisampling& value) { multisampling = value; }
    void setUsesHDR(bool value) { usesHDR = value; }
    bool getUsesHDR() const { return usesHDR; }
    // Whether multisampled targets are resolved by the device instead of a draw: set at set-up and changed
    // at once by the inspector, read by whichever thread resolves next.
    void setHardwareResolve(bool value) { hardwareResolve.store(value); }
    bool getHardwareResolve() const { return hardwareResolve.load(); }
    const rhi::RenderMultisampling& getMultisampling() const { return multisampling; }
    size_t size() const { return targets.size(); }

private:
    std::unordered_map<uint64_t, std::unique_ptr<RenderTarget>> targets;
    std::unordered_map<uint64_t, RenderTarget*> overrides;
    rhi::RenderMultisampling multisampling;
    bool usesHDR = false;
    std::atomic<bool> hardwareResolve{false};
    uint64_t generation = 0;
};

struct RenderFramebufferKey {
    RenderTargetKey color;
    RenderTargetKey depth;
    uint32_t discriminator = 0;
    uint64_t hash() const;
};

class RenderFramebufferCache {
public:
    struct Entry {
        RenderFramebufferKey key;
        RenderTarget* colorTarget = nullptr;
        RenderTarget* depthTarget = nullptr;
        std::unique_ptr<rhi::RenderFramebuffer> framebuffer;
        std::unique_ptr<rhi::RenderFramebuffer> readOnlyDepthFramebuffer;
        uint64_t colorRevision = 0;
        uint64_t depthRevision = 0;

        void setup(rhi::RenderDevice* device, const RenderFramebufferKey& key, RenderTarget* color,
                   RenderTarget* depth);
        bool matches(const RenderTarget* color, const RenderTarget* depth) const;
    };

    explicit RenderFramebufferCache(rhi::RenderDevice* device) : device(device) {}
    // The entry for the key, made anew when it was built for other targets or older textures.
    Entry* get(const RenderFramebufferKey& key, RenderTarget* color, RenderTarget* depth);
    void removeTarget(const RenderTarget* target);
    void clear() { entries.clear(); }
    size_t size() const { return entries.size(); }

private:
    rhi::RenderDevice* device;
    std::unordered_map<uint64_t, Entry> entries;
};

struct ScaledSize {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t misalignX = 0;
    bool operator==(const ScaledSize&) const = default;
};

ScaledSize scaledFramebufferSize(uint32_t width, uint32_t height, const ResolutionScale& scale);
ResolutionScale adjustResolutionScaleToEven(uint32_t width, ResolutionScale& scale);

} // namespace RO64
