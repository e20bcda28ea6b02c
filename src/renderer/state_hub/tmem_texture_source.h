// Texture-memory images for the framebuffer renderer when no texture cache is bound (the display-list
// runner, tests, a device without the cache): every distinct content of the display processor's 4 KB
// texture memory becomes one GPU texture, found by the XXH3-64 hash of its bytes. Tiles then sample
// texture memory the way the console does, for every texel format, with palettes applied by the
// raster shaders.
//
// `add` only remembers the bytes; `upload` records the copies of the new images into a command list
// and must run (and complete) before a frame that samples them. Used on the graphics thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "renderer/draw/texture_source.h"
#include "rhi/render_interface.h"

namespace RO64 {

class TMEMTextureSource final : public RendererTextureSource {
public:
    static constexpr uint32_t kTMEMBytes = 4096;

    explicit TMEMTextureSource(rhi::RenderDevice* device) : device_(device) {}

    // Hash of `tmem` (4096 bytes); the image is kept for the next `upload` when new (`added` tells).
    uint64_t add(const uint8_t* tmem, bool* added = nullptr);
    // Records the copies of every image added since the last call; false when a texture or buffer could
    // not be made (those images stay absent and their tiles sample the stand-in).
    bool upload(rhi::RenderCommandList* list);
    // Drops every image (between frames that no longer need them).
    void clear();
    size_t size() const { return images_.size(); }

    void snapshot(TextureSnapshot& snapshot) override;
    bool getTextureIndex(uint64_t hash, uint64_t workloadId, TileTextureLookup& lookup) override;

private:
    struct Image {
        uint64_t hash = 0;
        std::vector<uint8_t> bytes; // until uploaded
        std::unique_ptr<rhi::RenderTexture> texture;
    };

    rhi::RenderDevice* device_;
    std::vector<Image> images_;
    std::unordered_map<uint64_t, uint32_t> byHash_;
    std::vector<std::unique_ptr<rhi::RenderBuffer>> staging_;
    uint32_t version_ = 1;
};

} // namespace RO64
