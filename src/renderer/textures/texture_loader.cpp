/*
 * Image files become textures in two stages: pixels are laid out in an upload buffer at the
 * alignment the copies need, then a barrier and the copies are recorded into the caller's command
 * list. The file's leading bytes pick the path: DDS levels are placed one after another in a
 * buffer that can be reused, while a PNG is decoded to RGBA8 and goes through setRGBA8 with a new
 * buffer. Both paths check their GPU objects with the same helper before mapping, and drop both
 * objects if either is unusable.
 */
#include "renderer/textures/texture_loader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/app/texture_switches.h"
#include "renderer/formats/dds.h"
#include "renderer/formats/image_decoder.h"

namespace RO64 {

namespace {

constexpr uint32_t kRowAlignment = 256;
constexpr uint64_t kLevelAlignment = 512;

// Rounds up by division, so the alignment need not be a power of two: 300 aligned to 256 gives 555
// / 256 * 256 = 512, while 512 stays 512.
uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

uint32_t roundToBlock(uint32_t value, uint32_t block) {
    return uint32_t(alignUp(value, block));
}

// Releases what a failed load made and counts the failure.
bool allocationFailed(Texture& texture, std::unique_ptr<rhi::RenderBuffer>& buffer) {
    texture.texture.reset();
    buffer.reset();
    countTextureAllocationFailure();
    return false;
}

// shouldFailTextureAllocation is asked last, only once both objects are valid; when it answers
// true the load takes the same failure path as a real one.
bool created(const std::unique_ptr<rhi::RenderTexture>& texture,
             const std::unique_ptr<rhi::RenderBuffer>& buffer) {
    return texture != nullptr && texture->isValid() && buffer != nullptr && buffer->isValid() &&
           !shouldFailTextureAllocation();
}

} // namespace

bool Texture::setRGBA8(rhi::RenderDevice* device, rhi::RenderCommandList* list, const uint8_t* pixels,
                       uint32_t imageWidth, uint32_t imageHeight, uint32_t rowBytes,
                       std::unique_ptr<rhi::RenderBuffer>& uploadBuffer) {
    format = uint32_t(rhi::RenderFormat::R8G8B8A8_UNORM);
    width = imageWidth;
    height = imageHeight;
    mipmaps = 1;
    // Copies need rows at a 256-byte pitch. An image 100 texels wide has 400-byte rows, which
    // become 512 bytes apart in the buffer; one 64 texels wide has 256-byte rows and is copied in
    // one go below.
    const uint32_t pitch = uint32_t(alignUp(rowBytes, kRowAlignment));
    memorySize = uint64_t(pitch) * height;
    texture = device->createTexture(
        rhi::RenderTextureDesc::Texture2D(width, height, 1, rhi::RenderFormat::R8G8B8A8_UNORM));
    uploadBuffer = device->createBuffer(rhi::RenderBufferDesc::Make(memorySize, rhi::RenderHeapType::UPLOAD));
    if (!created(texture, uploadBuffer)) {
        return allocationFailed(*this, uploadBuffer);
    }
    auto* mapped = static_cast<uint8_t*>(uploadBuffer->map());
    if (rowBytes == pitch) {
        std::memcpy(mapped, pixels, memorySize);
    } else {
        for (uint32_t row = 0; row < height; row++) {
            std::memcpy(mapped + uint64_t(row) * pitch, pixels + uint64_t(row) * rowBytes, rowBytes);
        }
    }
    uploadBuffer->unmap();
    // The texture has to be in the copy destination layout before the copy. No later transition is
    // recorded here, so it is still in that layout when the list ends this load.
    const rhi::RenderTextureBarrier barrier{texture.get(), rhi::RenderTextureLayout::COPY_DEST};
    list->barriers(rhi::RenderBarrierStages::COPY, nullptr, 0, &barrier, 1);
    // The footprint takes its row length in texels, hence the pitch divided by the 4 bytes of a
    // texel: 512 bytes make 128 texels for an image 100 wide.
    list->copyTextureRegion(rhi::RenderTextureCopyLocation::Subresource(texture.get()),
                            rhi::RenderTextureCopyLocation::PlacedFootprint(uploadBuffer.get(),
                                                                            rhi::RenderFormat::R8G8B8A8_UNORM,
                                                                            width, height, 1, pitch / 4));
    return true;
}

bool loadTextureDDS(Texture& texture, rhi::RenderDevice* device, rhi::RenderCommandList* list,
                    const uint8_t* bytes, size_t size, StagingBuffer& staging, uint32_t requestedFirstMip) {
    DdsImage image;
    std::string error;
    if (!readDdsHeader(bytes, size, image, error)) {
        return false;
    }
    const uint32_t levelCount = uint32_t(image.levels.size());
    const uint32_t aligned = image.alignedMipCount();
    // The first level must be one of the block-aligned ones: with 4 aligned levels, a clamped
    // request for level 5 starts at level 3 instead.
    const uint32_t firstMip = std::min(clampFirstMip(requestedFirstMip, levelCount), aligned - 1);
    const uint32_t block = image.blockDimension;
    // The top level is sized in whole blocks: with a block of 4, a width of 10 becomes 12. The
    // lower limit of 1 keeps a shift past the last bit from giving a size of 0.
    const uint32_t w0 = roundToBlock(std::max(1u, image.width >> firstMip), block);
    const uint32_t h0 = roundToBlock(std::max(1u, image.height >> firstMip), block);
    const uint32_t loaded = levelCount - firstMip;

    texture.firstMip = firstMip;
    texture.fullWidth = roundToBlock(image.width, block);
    texture.fullHeight = roundToBlock(image.height, block);
    texture.fileMipCount = levelCount;
    texture.alignedMipCount = aligned;
    texture.format = uint32_t(image.format);
    texture.width = w0;
    texture.height = h0;
    texture.mipmaps = loaded;

    struct Placement {
        uint64_t offset;
        uint32_t pitch;
        uint32_t rows;
    };
    // Placement is worked out for all levels first, because the buffer's size must be known before
    // it is made or reused.
    std::vector<Placement> placements(loaded);
    uint64_t total = 0;
    for (uint32_t j = 0; j < loaded; j++) {
        const DdsLevel& level = image.levels[firstMip + j];
        Placement& p = placements[j];
        // A level of 3 rows at a pitch of 256 ends at byte 768, so the next one starts at 1024 and
        // leaves a gap of 256 bytes.
        p.offset = alignUp(total, kLevelAlignment);
        p.pitch = uint32_t(alignUp(level.rowBytes, kRowAlignment));
        // The file level's own rows: a level never reads past what the file holds for it.
        p.rows = level.rows;
        total = p.offset + uint64_t(p.rows) * p.pitch;
    }
    texture.memorySize = total;

    texture.texture = device->createTexture(rhi::RenderTextureDesc::Texture2D(w0, h0, loaded, image.format));
    // A buffer that is large enough is written again from offset 0, and a smaller one is
    // destroyed, so copies recorded from it by an earlier load must have finished by now.
    if (staging.buffer == nullptr || staging.size < total) {
        staging.reset();
        staging.buffer =
            device->createBuffer(rhi::RenderBufferDesc::Make(total, rhi::RenderHeapType::UPLOAD));
        staging.size = total;
    }
    if (!created(texture.texture, staging.buffer)) {
        // allocationFailed resets only the buffer pointer, so the size is cleared here to keep the
        // two in step.
        staging.size = 0;
        return allocationFailed(texture, staging.buffer);
    }
    // Every byte up to `total` is written: the levels' rows, and zeros in the gaps between them.
    auto* mapped = static_cast<uint8_t*>(staging.buffer->map());
    // End of the bytes filled so far; the gap from here to the next level's offset is zeroed
    // before that level is copied.
    uint64_t written = 0;
    for (uint32_t j = 0; j < loaded; j++) {
        const DdsLevel& level = image.levels[firstMip + j];
        const Placement& p = placements[j];
        const uint8_t* source = bytes + level.offset;
        std::memset(mapped + written, 0, p.offset - written);
        if (level.rowBytes == p.pitch) {
            std::memcpy(mapped + p.offset, source, uint64_t(p.rows) * p.pitch);
        } else {
            for (uint32_t row = 0; row < p.rows; row++) {
                uint8_t* target = mapped + p.offset + uint64_t(row) * p.pitch;
                std::memcpy(target, source + uint64_t(row) * level.rowBytes, level.rowBytes);
                std::memset(target + level.rowBytes, 0, p.pitch - level.rowBytes);
            }
        }
        written = p.offset + uint64_t(p.rows) * p.pitch;
    }
    staging.buffer->unmap();

    const rhi::RenderTextureBarrier barrier{texture.texture.get(), rhi::RenderTextureLayout::COPY_DEST};
    list->barriers(rhi::RenderBarrierStages::COPY, nullptr, 0, &barrier, 1);
    const uint32_t blockBytes = formatBytesPerTexel(image.format);
    for (uint32_t j = 0; j < loaded; j++) {
        const Placement& p = placements[j];
        // The row length is given in texels, so the pitch is turned into blocks and then
        // multiplied by the block's width: 256 bytes at 8 bytes per block are 32 blocks, or 128
        // texels for a block of 4.
        list->copyTextureRegion(rhi::RenderTextureCopyLocation::Subresource(texture.texture.get(), j),
                                rhi::RenderTextureCopyLocation::PlacedFootprint(
                                    staging.buffer.get(), image.format, std::max(1u, w0 >> j),
                                    std::max(1u, h0 >> j), 1, (p.pitch + blockBytes - 1) / blockBytes * block,
                                    p.offset));
    }
    return true;
}

std::unique_ptr<Texture> createTextureFromFile(rhi::RenderDevice* device, rhi::RenderCommandList* list,
                                               const uint8_t* bytes, size_t size, StagingBuffer& staging,
                                               uint32_t firstMip) {
    auto texture = std::make_unique<Texture>();
    if (isDdsFile(bytes, size)) {
        if (!loadTextureDDS(*texture, device, list, bytes, size, staging, firstMip)) {
            return nullptr;
        }
        return texture;
    }
    // A PNG has a single level, so `firstMip` plays no part. setRGBA8 replaces the buffer in
    // `staging`, so the GPU must be done with the old one.
    if (isPngFile(bytes, size)) {
        std::vector<uint8_t> pixels;
        uint32_t width = 0, height = 0;
        std::string error;
        if (!decodeImageRGBA8(bytes, size, pixels, width, height, error) ||
            !texture->setRGBA8(device, list, pixels.data(), width, height, width * 4, staging.buffer)) {
            // With a size of 0 the next DDS load makes its own buffer, whether decoding or
            // allocation failed here.
            staging.size = 0;
            return nullptr;
        }
        // memorySize is exactly what setRGBA8 allocated, so recording it lets a later DDS load
        // reuse this buffer.
        staging.size = texture->memorySize;
        return texture;
    }
    return nullptr;
}

} // namespace RO64
