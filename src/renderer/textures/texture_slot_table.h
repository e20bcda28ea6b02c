// The numbered slots that draw calls bind: one entry per slot in parallel arrays, a map from texture
// hash to slot, a stack of free slots and a most-recently-used list that drives eviction.
//
// A slot is free (on `freeSlots`, no texture, hash 0) or in use (in `hashToSlot` under its hash and
// in `accessList` once). The arrays only grow; a freed slot is reused before they do. A slot that
// shows a replacement the store owns holds exactly one reference on it. Textures leaving a slot go to
// `evictedTextures`; the cache destroys them once no frame in flight can sample them.
// Not locked by itself: every call runs under the texture cache's slot table lock.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "renderer/textures/replacement_store.h"
#include "renderer/textures/texture.h"

namespace RO64 {

struct TextureUse {
    uint32_t slot = 0;
    std::array<float, 2> scale{1.0f, 1.0f};
    std::array<float, 3> dimensions{0.0f, 0.0f, 0.0f};
    bool hasReplacement = false;
    bool hasMipmaps = false;
    bool halfShift = false;
};

class TextureSlotTable {
public:
    // Slots used over a long time stay this many frames after their last use, short-lived ones
    // kMinimumWindow frames.
    static constexpr uint64_t kMinimumWindow = 8;
    static constexpr uint64_t kMaximumWindow = 128;

    uint32_t addTexture(uint64_t hash, uint64_t frame, std::unique_ptr<Texture> texture);
    // `replacement` stays owned elsewhere (by the store when it tracks it: the slot then references it).
    void setReplacement(uint64_t hash, Texture* replacement, bool halfShift);
    bool useTexture(uint64_t hash, uint64_t frame, TextureUse& use);
    bool evictUnused(uint64_t now, std::vector<uint64_t>& evictedHashes);
    // Every slot loses its replacement (references given back); versions move on.
    void removeAllReplacements();
    // Slots showing `old` show `replacement` instead (same references); versions move on.
    void swapReplacement(const Texture* old, Texture* replacement);

    bool contains(uint64_t hash) const { return hashToSlot_.count(hash) != 0; }
    ReplacementStore& replacementStore() { return replacementStore_; }
    TextureList& evictedTextures() { return evictedTextures_; }
    uint32_t version(uint32_t slot) const { return slots_[slot].version; }
    uint32_t changeCount() const { return changeCount_; }
    size_t slotCount() const { return slots_.size(); }
    const Texture* texture(uint32_t slot) const { return slots_[slot].texture.get(); }
    uint64_t hash(uint32_t slot) const { return slots_[slot].hash; }
    const Texture* replacement(uint32_t slot) const { return slots_[slot].replacement; }

private:
    using AccessList = std::list<std::pair<uint32_t, uint64_t>>; // (slot, last use), newest first

    struct Slot {
        std::unique_ptr<Texture> texture;
        std::array<float, 3> dimensions{0.0f, 0.0f, 0.0f};
        Texture* replacement = nullptr;
        std::array<float, 3> replacementDimensions{0.0f, 0.0f, 0.0f};
        bool halfShift = false;
        bool referenced = false;
        std::array<float, 2> scale{1.0f, 1.0f};
        uint64_t hash = 0;
        uint32_t version = 0;
        uint64_t creationTime = 0;
        AccessList::iterator access;
    };

    void dropReplacement(Slot& slot);

    std::unordered_map<uint64_t, uint32_t> hashToSlot_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> freeSlots_;
    uint32_t changeCount_ = 0;
    AccessList accessList_;
    TextureList evictedTextures_;
    ReplacementStore replacementStore_;
};

} // namespace RO64
