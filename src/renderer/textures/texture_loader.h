// Replacement images into video memory: a DDS file (any of its levels onward) or a PNG file becomes a
// `Texture` whose pixels wait in a staging buffer, with the copies recorded into the caller's command
// list. The caller executes the list and keeps the staging buffer until the copy finished; a DDS load
// reuses the staging buffer it is given while that is large enough (a loader that loads one file after
// another keeps one), a PNG load always makes a new one.
//
// Staging rows are 256-byte aligned and levels 512-byte aligned, so the copies need no repacking. A
// DDS load may skip leading levels (`firstMip`), limited to the levels whose size is a whole number
// of blocks, which is how streaming lowers and raises a texture's detail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "renderer/textures/texture.h"

namespace RO64 {

struct StagingBuffer {
    std::unique_ptr<rhi::RenderBuffer> buffer;
    uint64_t size = 0; // bytes of `buffer`

    void reset() {
        buffer.reset();
        size = 0;
    }
};

// Null for an unknown file type, a file the readers refuse, or a GPU object that could not be made
// (counted as an allocation failure); nothing created is left behind then.
std::unique_ptr<Texture> createTextureFromFile(rhi::RenderDevice* device, rhi::RenderCommandList* list,
                                               const uint8_t* bytes, size_t size, StagingBuffer& staging,
                                               uint32_t firstMip);

bool loadTextureDDS(Texture& texture, rhi::RenderDevice* device, rhi::RenderCommandList* list,
                    const uint8_t* bytes, size_t size, StagingBuffer& staging, uint32_t firstMip);

} // namespace RO64
