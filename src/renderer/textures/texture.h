// One cached texture: a game texture made from a texture-memory load, or a replacement image.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "renderer/display_list/tile_descriptor.h"
#include "rhi/render_interface.h"

namespace RO64 {

struct Texture {
    // Makes `texture` an RGBA8 image of `pixels` (rows `rowBytes` apart): creates it and a staging buffer
    // (into `uploadBuffer`, rows 256-byte aligned) and records the copy into `list`, leaving the image in
    // the copy-destination layout. False, with both released and the failure counted, when either could
    // not be made.
    bool setRGBA8(rhi::RenderDevice* device, rhi::RenderCommandList* list, const uint8_t* pixels,
                  uint32_t width, uint32_t height, uint32_t rowBytes,
                  std::unique_ptr<rhi::RenderBuffer>& uploadBuffer);

    uint64_t creationFrame = 0;
    std::unique_ptr<rhi::RenderTexture> texture;     // decoded RGBA8 image, or the replacement image
    std::unique_ptr<rhi::RenderTexture> tmemTexture; // game textures: the load's bytes, one texel each
    uint32_t format = 0;                             // rhi::RenderFormat
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tlut = 0;
    TileDescriptor tile;
    uint32_t mipmaps = 1;
    uint64_t memorySize = 0;
    uint32_t firstMip = 0;
    uint32_t fullWidth = 0;
    uint32_t fullHeight = 0;
    uint32_t fileMipCount = 0;
    uint32_t alignedMipCount = 0;
    std::vector<uint8_t> bytesTMEM;
    bool decodeTMEM = false;
};

} // namespace RO64
