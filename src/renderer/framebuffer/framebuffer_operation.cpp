/*
 * Fills in the plain records that describe framebuffer work and hashes tile keys. Each maker
 * starts from a default record and sets the type and the fields of that kind, so the others keep
 * their defaults. No GPU work happens here.
 */
#include "renderer/framebuffer/framebuffer_operation.h"

#include <xxhash.h>

namespace RO64 {

// The fields fill the 32 bytes without padding, so equal keys hash equal; a stray value in
// `unused` would change both hash and comparison.
uint64_t hash32ByteKey(const FramebufferTileKey& key) {
    return XXH3_64bits(&key, sizeof(key));
}

FramebufferOperation FramebufferOperation::makeRAMChange(uint32_t address, uint64_t changeId) {
    FramebufferOperation operation;
    operation.type = FramebufferOperationType::RAMChange;
    operation.address = address;
    operation.changeId = changeId;
    return operation;
}

FramebufferOperation FramebufferOperation::makeTileCopy(uint64_t id, const FramebufferTileKey& key) {
    FramebufferOperation operation;
    operation.type = FramebufferOperationType::TileCopy;
    // Taken from the key, so the two addresses agree.
    operation.address = key.address;
    operation.tileCopyId = id;
    operation.tileKey = key;
    return operation;
}

// `address` stays 0: both sides are named by copy ids.
FramebufferOperation FramebufferOperation::makeTileReinterpretation(
    uint64_t sourceId, uint8_t sourceSiz, uint8_t sourceFmt, uint64_t destinationId, uint8_t destinationSiz,
    uint8_t destinationFmt, uint8_t horizontalScale, uint8_t verticalScale, uint64_t word0, uint64_t word1,
    uint64_t paletteHash, uint32_t paletteIndex) {
    FramebufferOperation operation;
    operation.type = FramebufferOperationType::TileReinterpretation;
    operation.sourceId = sourceId;
    operation.sourceSiz = sourceSiz;
    operation.sourceFmt = sourceFmt;
    operation.destinationId = destinationId;
    operation.destinationSiz = destinationSiz;
    operation.destinationFmt = destinationFmt;
    operation.horizontalScale = horizontalScale;
    operation.verticalScale = verticalScale;
    operation.reinterpretWords[0] = word0;
    operation.reinterpretWords[1] = word1;
    operation.paletteHash = paletteHash;
    operation.paletteIndex = paletteIndex;
    return operation;
}

} // namespace RO64
