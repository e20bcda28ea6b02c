// The texture cache as the framebuffer renderer sees it: its slot table copied into a snapshot (decoded
// texture, replacement and texture-memory image per slot, versions, free slots, change count) and tile
// lookups that mark the texture used in the frame. Every read holds the cache's slot-table lock.
//
// Palettes of reinterpretations are not kept by the cache: `paletteTexture` finds none, and tile
// reinterpretations decode indexed texels without one.
#pragma once

#include "renderer/draw/texture_source.h"

namespace RO64 {

class TextureCache;

class TextureCacheSource final : public RendererTextureSource {
public:
    explicit TextureCacheSource(TextureCache& cache) : cache(cache) {}

    // Whether slots with a replacement show it (on by default); the cache keeps the switch.
    void setUseReplacements(bool value);

    void snapshot(TextureSnapshot& snapshot) override;
    // `workloadId` is the frame the use is recorded for (it keeps the texture from eviction).
    bool getTextureIndex(uint64_t hash, uint64_t workloadId, TileTextureLookup& lookup) override;
    bool hasTexture(uint64_t hash) override;
    void requestResidency(uint32_t index, float lod) override;
    void scheduleStreaming() override;
    void holdEvictions() override;
    void releaseEvictions() override;

private:
    TextureCache& cache;
};

} // namespace RO64
