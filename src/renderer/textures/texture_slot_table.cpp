/*
 * Slots are handed out by addTexture, looked up and marked as used by useTexture, and taken back
 * by evictUnused. The access list ties these together: each use moves the slot's entry to the
 * front, so eviction can walk from the back, where the longest unused slots are. Replacements are
 * laid over a slot's own texture, and their store references are given back through
 * dropReplacement. A slot's version and the table's change count tell readers that what a slot
 * shows has changed.
 */
#include "renderer/textures/texture_slot_table.h"

#include <algorithm>

namespace RO64 {

uint32_t TextureSlotTable::addTexture(uint64_t hash, uint64_t frame, std::unique_ptr<Texture> texture) {
    uint32_t index;
    if (!freeSlots_.empty()) {
        index = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        index = uint32_t(slots_.size());
        slots_.emplace_back();
        // end() stands for "not in the access list" until the entry is made below.
        slots_.back().access = accessList_.end();
    }
    // A hash that already had a slot keeps its newest one; the older slot stays until evicted.
    hashToSlot_[hash] = index;
    Slot& slot = slots_[index];
    // The size is read before the move below empties `texture`, which must not be null.
    slot.dimensions = {float(texture->width), float(texture->height), 1.0f};
    slot.texture = std::move(texture);
    dropReplacement(slot);
    slot.scale = {1.0f, 1.0f};
    slot.hash = hash;
    // The version counts on across reuse of a slot, so a new texture is told apart from the slot's
    // former one.
    slot.version++;
    slot.creationTime = frame;
    changeCount_++;
    accessList_.emplace_front(index, frame);
    slot.access = accessList_.begin();
    return index;
}

// Clearing `referenced` along with the pointer makes a second call harmless: the reference is
// released once. Scale, version and change count are left to the callers.
void TextureSlotTable::dropReplacement(Slot& slot) {
    if (slot.replacement != nullptr && slot.referenced) {
        replacementStore_.release(slot.replacement);
    }
    slot.replacement = nullptr;
    slot.halfShift = false;
    slot.referenced = false;
}

void TextureSlotTable::setReplacement(uint64_t hash, Texture* replacement, bool halfShift) {
    auto found = hashToSlot_.find(hash);
    if (found == hashToSlot_.end()) {
        return;
    }
    Slot& slot = slots_[found->second];
    // Setting the same replacement again must not acquire a second reference, since only one is
    // released later.
    if (slot.replacement == replacement) {
        slot.halfShift = halfShift;
        return;
    }
    dropReplacement(slot);
    // Scale is replacement size over original size: 256x128 shown for a 64x32 texture gives 4 and
    // 4.
    slot.scale = {float(replacement->width) / float(slot.texture->width),
                  float(replacement->height) / float(slot.texture->height)};
    slot.replacement = replacement;
    slot.halfShift = halfShift;
    // Every store texture a slot shows is referenced, so the store never lets go of one in use.
    slot.referenced = replacementStore_.tracks(replacement);
    slot.replacementDimensions = {float(replacement->width), float(replacement->height),
                                  float(replacement->mipmaps)};
    slot.version++;
    changeCount_++;
    if (slot.referenced) {
        replacementStore_.acquire(replacement);
    }
}

bool TextureSlotTable::useTexture(uint64_t hash, uint64_t frame, TextureUse& use) {
    use = TextureUse{};
    auto found = hashToSlot_.find(hash);
    if (found == hashToSlot_.end()) {
        return false;
    }
    use.slot = found->second;
    Slot& slot = slots_[use.slot];
    if (slot.replacement != nullptr) {
        use.hasReplacement = true;
        use.scale = slot.scale;
        use.dimensions = slot.replacementDimensions;
        use.hasMipmaps = slot.replacement->mipmaps >= 2;
        use.halfShift = slot.halfShift;
    } else {
        use.dimensions = slot.dimensions;
    }
    // Erasing the entry invalidates `slot.access`, so it is pointed at the new front entry at
    // once; iterators held by other slots are unaffected by list changes.
    accessList_.erase(slot.access);
    accessList_.emplace_front(use.slot, frame);
    slot.access = accessList_.begin();
    return true;
}

bool TextureSlotTable::evictUnused(uint64_t now, std::vector<uint64_t>& evictedHashes) {
    evictedHashes.clear();
    for (auto it = accessList_.end(); it != accessList_.begin();) {
        --it;
        auto [index, lastUse] = *it;
        Slot& slot = slots_[index];
        // The window is the span from creation to last use, held between 8 and 128 frames. A slot
        // created at frame 100 and last used at 150 goes at frame 200; last used at 103 it goes at
        // 111, and last used at 1000 it goes at 1128.
        uint64_t window = lastUse > slot.creationTime ? lastUse - slot.creationTime : 0;
        window = window <= kMinimumWindow ? kMinimumWindow : std::min(window, kMaximumWindow);
        if (now >= lastUse && now - lastUse >= window) {
            evictedTextures_.push_back(std::move(slot.texture));
            slot.scale = {1.0f, 1.0f};
            // The hash may have moved on to a newer slot; its entry stays then.
            auto mapped = hashToSlot_.find(slot.hash);
            if (mapped != hashToSlot_.end() && mapped->second == index) {
                hashToSlot_.erase(mapped);
            }
            evictedHashes.push_back(slot.hash);
            slot.hash = 0;
            slot.creationTime = 0;
            freeSlots_.push_back(index);
            slot.access = accessList_.end();
            // erase returns the neighbour on the older side, so the next decrement lands on the
            // next newer entry.
            it = accessList_.erase(it);
            dropReplacement(slot);
            continue;
        }
        // With frame numbers that do not go backwards, entries nearer the front were used this
        // frame too, so none of them can be due.
        if (lastUse == now) {
            break;
        }
    }
    return !evictedHashes.empty();
}

// `old` must not be null, as that would match the slots without a replacement. Reference counts,
// `referenced` and `halfShift` are left as they are.
void TextureSlotTable::swapReplacement(const Texture* old, Texture* replacement) {
    for (Slot& slot : slots_) {
        if (slot.replacement != old) {
            continue;
        }
        slot.replacement = replacement;
        if (slot.texture != nullptr) {
            slot.scale = {float(replacement->width) / float(slot.texture->width),
                          float(replacement->height) / float(slot.texture->height)};
        }
        slot.replacementDimensions = {float(replacement->width), float(replacement->height),
                                      float(replacement->mipmaps)};
        slot.version++;
    }
    changeCount_++;
}

void TextureSlotTable::removeAllReplacements() {
    for (Slot& slot : slots_) {
        if (slot.replacement != nullptr) {
            dropReplacement(slot);
            slot.scale = {1.0f, 1.0f};
            slot.version++;
        }
    }
    changeCount_++;
}

} // namespace RO64
