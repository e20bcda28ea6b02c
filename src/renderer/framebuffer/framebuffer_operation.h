// Framebuffer operations: GPU work on framebuffers that runs outside the drawing of a framebuffer pair.
//
// A framebuffer operation is a plain record, copied freely, read by the framebuffer manager (which runs
// it), the present thread (which runs the operations of a present request before showing its picture) and
// the inspector (which lists them). Three kinds, by `type`; only the fields listed for a kind mean
// anything, the others keep their defaults:
//
// - `RAMChange` (1): the game changed a framebuffer's bytes in console memory after the GPU drew it (with
//   the CPU, say). `address` is the framebuffer's console address; `changeId` names a `FramebufferChange`
//   (framebuffer_change.h) in the change pool of whoever runs the operation, holding the changed pixels
//   and their mask. Running it draws the changed pixels into the framebuffer's render target, at the
//   target's resolution scale. The change stays claimed until the operation's owner releases it.
// - `TileCopy` (2): a texture load read a framebuffer region; the GPU copies the region of the render
//   target into the tile copy `tileCopyId`. `tileKey` is the region (address, pixel size and format,
//   left/top/right/bottom in pixels, line width and dither index); `address` repeats `tileKey.address`.
// - `TileReinterpretation` (3): a tile reads a tile copy at another pixel size or format. The copy
//   `sourceId` (of `sourceSiz`, `sourceFmt`) is reinterpreted into the copy `destinationId` (of
//   `destinationSiz`, `destinationFmt`). `horizontalScale` is 1 when the tile's upper-left S coordinate
//   is corrected, `verticalScale` the same for T; `reinterpretWords` are the texel offset and step words
//   of the reinterpretation; `paletteHash` (0: none) and `paletteIndex` name the palette a
//   colour-indexed destination reads.
#pragma once

#include <cstdint>

namespace RO64 {

// A framebuffer region loaded into texture memory. Hashed over its 32 raw bytes, so unused bytes stay 0.
struct FramebufferTileKey {
    uint32_t address = 0;
    uint8_t siz = 0;
    uint8_t fmt = 0;
    uint8_t unused[2] = {};
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t right = 0;  // exclusive
    uint32_t bottom = 0; // exclusive
    uint32_t lineWidth = 0;
    uint32_t ditherIndex = 0;

    bool valid() const { return right > left && bottom > top; }
    bool operator==(const FramebufferTileKey&) const = default;
};
static_assert(sizeof(FramebufferTileKey) == 32);

uint64_t hash32ByteKey(const FramebufferTileKey& key);

enum class FramebufferOperationType : uint32_t {
    None = 0,
    RAMChange = 1,
    TileCopy = 2,
    TileReinterpretation = 3,
};

struct FramebufferOperation {
    FramebufferOperationType type = FramebufferOperationType::None;
    // RAM change and tile copy.
    uint32_t address = 0;
    uint64_t changeId = 0;
    // Tile copy.
    uint64_t tileCopyId = 0;
    FramebufferTileKey tileKey;
    // Reinterpretation.
    uint64_t sourceId = 0;
    uint8_t sourceSiz = 0;
    uint8_t sourceFmt = 0;
    uint64_t destinationId = 0;
    uint8_t destinationSiz = 0;
    uint8_t destinationFmt = 0;
    uint8_t horizontalScale = 1;
    uint8_t verticalScale = 1;
    uint64_t reinterpretWords[2] = {};
    uint64_t paletteHash = 0;
    uint32_t paletteIndex = 0;

    static FramebufferOperation makeRAMChange(uint32_t address, uint64_t changeId);
    static FramebufferOperation makeTileCopy(uint64_t id, const FramebufferTileKey& key);
    static FramebufferOperation makeTileReinterpretation(uint64_t sourceId, uint8_t sourceSiz,
                                                         uint8_t sourceFmt, uint64_t destinationId,
                                                         uint8_t destinationSiz, uint8_t destinationFmt,
                                                         uint8_t horizontalScale, uint8_t verticalScale,
                                                         uint64_t word0, uint64_t word1, uint64_t paletteHash,
                                                         uint32_t paletteIndex);
};

} // namespace RO64
