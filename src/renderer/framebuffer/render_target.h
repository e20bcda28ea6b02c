// Render targets: the GPU images that stand for the game's framebuffers at the renderer's resolution.
//
// A `RenderTarget` holds a colour (or depth) texture with its view and framebuffer, created by `resize`
// (targets only grow). Every pass records into the command list of the worker it is given and never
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

#include "renderer/shaders/builtin/builtin_shader_set.h"
#include "rhi/render_interface.h"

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
    void releaseTextures();
    void clearColorTarget(RenderWorker* worker);
    // Draws the changed pixels of `change` (rows [rowStart, rowStart + height) of a framebuffer `width`
    // pixels wide) into the target.
    void copyFromChanges(RenderWorker* worker, const FramebufferChange& change, uint32_t width,
                         uint32_t height, uint32_t rowStart, const BuiltinShaderSet& shaderSet);
    void resolveTarget(RenderWorker* worker);
    void markForResolve() { resolvePending = true; }
    rhi::RenderTexture* getResolvedTexture() const {
        return resolvedTexture != nullptr ? resolvedTexture.get() : texture.get();
    }
    bool isEmpty() const { return texture == nullptr; }

    std::unique_ptr<rhi::RenderTexture> texture;
    std::unique_ptr<rhi::RenderTexture> resolvedTexture;
    std::unique_ptr<rhi::RenderTextureView> textureView;
    std::unique_ptr<rhi::RenderFramebuffer> textureFramebuffer;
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
    void ensureFramebuffer(rhi::RenderDevice* device);
};

class RenderTargetManager {
public:
    RenderTarget* get(const RenderTargetKey& key, bool ignoreOverrides = false);
    void setTarget(const RenderTargetKey& key, RenderTarget* target);
    size_t removeTarget(const RenderTargetKey& key);
    void destroyAll() { targets.clear(); }
    void setMultisampling(const rhi::RenderMultisampling& value) { multisampling = value; }
    void setUsesHDR(bool value) { usesHDR = value; }
    const rhi::RenderMultisampling& getMultisampling() const { return multisampling; }
    size_t size() const { return targets.size(); }

private:
    std::unordered_map<uint64_t, std::unique_ptr<RenderTarget>> targets;
    std::unordered_map<uint64_t, RenderTarget*> overrides;
    rhi::RenderMultisampling multisampling;
    bool usesHDR = false;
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
