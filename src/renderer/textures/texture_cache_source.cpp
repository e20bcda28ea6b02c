/*
 * Presents the texture cache through the renderer's texture source interface. A snapshot copies
 * the slot table into the caller's buffers under the table's lock, a tile lookup is translated
 * field by field, and the remaining calls go straight to the cache. The snapshot holds plain
 * pointers obtained from the cache's textures and does not own them.
 */
#include "renderer/textures/texture_cache_source.h"

#include "renderer/textures/texture_cache.h"

#include <algorithm>
#include <mutex>

namespace RO64 {

void TextureCacheSource::snapshot(TextureSnapshot& s) {
    // Held to the end, so versions, entries, free slots and change count all describe the same
    // state of the table.
    std::lock_guard lock(cache.slotTableMutex());
    const TextureSlotTable& table = cache.slotTable();
    const uint32_t count = uint32_t(table.slotCount());
    s.versions.resize(count);
    // Assigned rather than resized: a reused snapshot must not keep pointers from its previous
    // filling, since free slots are skipped below.
    s.entries.assign(count, TextureSnapshotEntry());
    s.freeIndices.clear();
    for (uint32_t slot = 0; slot < count; slot++) {
        s.versions[slot] = table.version(slot);
        const Texture* texture = table.texture(slot);
        const Texture* replacement = table.replacement(slot);
        // A nonzero hash alone keeps a slot taken; its entry then stays empty.
        if (texture == nullptr && replacement == nullptr && table.hash(slot) == 0) {
            s.freeIndices.push_back(slot);
            continue;
        }
        TextureSnapshotEntry& e = s.entries[slot];
        if (texture != nullptr) {
            e.texture = texture->texture.get();
            e.tmemTexture = texture->tmemTexture.get();
        }
        if (replacement != nullptr) {
            e.replacement = replacement->texture.get();
        }
    }
    // Free slots are handed out from the back: the lowest ones go first.
    std::reverse(s.freeIndices.begin(), s.freeIndices.end());
    // Read under the same lock as the slots, so the count belongs to exactly this copy.
    s.changeCounter = table.changeCount();
    s.useReplacements = cache.replacementsShown();
}

void TextureCacheSource::setUseReplacements(bool value) {
    cache.setReplacementsShown(value);
}

bool TextureCacheSource::hasTexture(uint64_t hash) {
    return cache.hasTexture(hash);
}

bool TextureCacheSource::getTextureIndex(uint64_t hash, uint64_t workloadId, TileTextureLookup& lookup) {
    TextureUse use;
    // On a miss the caller's lookup is left untouched.
    if (!cache.getTextureIndex(hash, workloadId, use)) {
        return false;
    }
    lookup = TileTextureLookup();
    lookup.index = use.slot;
    lookup.ratio[0] = use.scale[0];
    lookup.ratio[1] = use.scale[1];
    lookup.size[0] = use.dimensions[0];
    lookup.size[1] = use.dimensions[1];
    lookup.hasMipmaps = use.hasMipmaps;
    lookup.flagB = use.hasReplacement;
    lookup.flagC = use.halfShift;
    return true;
}

void TextureCacheSource::requestResidency(uint32_t index, float lod) {
    cache.requestResidency(index, lod);
}

void TextureCacheSource::scheduleStreaming() {
    cache.scheduleStreaming();
}

void TextureCacheSource::holdEvictions() {
    cache.lockEvictions();
}

void TextureCacheSource::releaseEvictions() {
    cache.unlockEvictions();
}

} // namespace RO64
