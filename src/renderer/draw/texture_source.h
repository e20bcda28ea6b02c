// What the framebuffer renderer needs of the texture cache: a snapshot of its textures by index and the
// lookup of a tile's texture. The texture cache implements it (or an adapter over it); tests use a small
// table of their own.
#pragma once

#include <cstdint>
#include <vector>

namespace rhi {
struct RenderTexture;
}

namespace RO64 {

struct TextureSnapshotEntry {
    const rhi::RenderTexture* texture = nullptr;     // decoded 2D texture
    const rhi::RenderTexture* fallback = nullptr;    // used when `texture` is null
    const rhi::RenderTexture* replacement = nullptr; // used instead while replacements are on
    const rhi::RenderTexture* tmemTexture = nullptr; // raw texture-memory bytes (1D, R8_UINT, 4096)
};

struct TextureSnapshot {
    std::vector<uint32_t> versions;            // per index; a change forces a rebind of that index
    std::vector<TextureSnapshotEntry> entries; // per index; an all-null entry is an unused index
    std::vector<uint32_t> freeIndices;         // unused indices, handed out to tile copies from the back
    uint32_t changeCounter = 0;                // moves whenever any version does
    bool useReplacements = false;
};

// What a texture lookup tells the renderer about a tile's texture.
struct TileTextureLookup {
    uint32_t index = 0;
    float ratio[2] = {1.0f, 1.0f}; // texture size over tile size
    float size[2] = {0.0f, 0.0f};  // texels
    bool hasMipmaps = false;
    bool flagB = false;
    bool flagC = false;
};

class RendererTextureSource {
public:
    virtual ~RendererTextureSource() = default;
    // Copies the current textures into `snapshot`, under the source's own lock.
    virtual void snapshot(TextureSnapshot& snapshot) = 0;
    // The texture of a tile by its texture hash; false when the source has none.
    virtual bool getTextureIndex(uint64_t hash, uint64_t workloadId, TileTextureLookup& lookup) = 0;
    // Whether the source holds a texture of that hash, touching nothing (the display list's fast paths ask
    // while they run).
    virtual bool hasTexture(uint64_t hash) {
        (void)hash;
        return false;
    }
    // The finest level of detail a drawn tile of texture `index` needs (log2 of texels per screen pixel at
    // full size); sources that stream textures keep it for their scheduler.
    virtual void requestResidency(uint32_t index, float lod) {
        (void)index;
        (void)lod;
    }
    // Runs the source's streaming scheduler once after a frame's tiles were resolved.
    virtual void scheduleStreaming() {}
    // While a hold is outstanding, textures evicted (by another thread's frames) stay alive: a frame
    // drawn away from the thread that evicts holds them until its commands completed.
    virtual void holdEvictions() {}
    virtual void releaseEvictions() {}
    // A palette's texture by hash, for reinterpretations; null when none.
    virtual const rhi::RenderTexture* paletteTexture(uint64_t hash, uint64_t workloadId) {
        (void)hash;
        (void)workloadId;
        return nullptr;
    }
};

// Holds a source's evictions for a scope: a frame's drawing keeps the textures it picked alive until the
// scope, which waits for the drawing, ends. A null source holds nothing.
class EvictionHold {
public:
    explicit EvictionHold(RendererTextureSource* source) : source_(source) {
        if (source_ != nullptr) {
            source_->holdEvictions();
        }
    }
    ~EvictionHold() {
        if (source_ != nullptr) {
            source_->releaseEvictions();
        }
    }
    EvictionHold(const EvictionHold&) = delete;
    EvictionHold& operator=(const EvictionHold&) = delete;

private:
    RendererTextureSource* source_;
};

} // namespace RO64
