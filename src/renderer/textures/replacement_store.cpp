/*
 * Keeps two maps in step: load key to entry, which owns the texture, and texture to load key, for
 * the cacheable ones. Textures enter through addLoadedTexture; acquire and release then move them
 * between being counted in usedBytes and waiting in the unreferenced list, from whose back
 * evictUnreferenced takes. Those that leave are handed to the caller, not destroyed here. Beside
 * this, per-pack sets track requested files and waiting replacements, and the pack set is
 * exchanged under its own mutex.
 */
#include "renderer/textures/replacement_store.h"

#include <cstdio>
#include <cstring>
#include <iomanip>

#include <nlohmann/json.hpp>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace RO64 {

uint64_t replacementKey(uint32_t packIndex, const std::string& relativePath) {
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    // Split by shifts, so the key does not depend on the machine's byte order: pack 258 gives the
    // bytes 2, 1, 0, 0.
    const uint8_t index[4] = {uint8_t(packIndex), uint8_t(packIndex >> 8), uint8_t(packIndex >> 16),
                              uint8_t(packIndex >> 24)};
    XXH3_64bits_update(&state, index, sizeof(index));
    XXH3_64bits_update(&state, relativePath.data(), relativePath.size());
    return XXH3_64bits_digest(&state);
}

ReplacementStore::ReplacementStore() : packs_(std::make_shared<PackSet>()) {}

std::unique_ptr<Texture> ReplacementStore::addLoadedTexture(std::unique_ptr<Texture> texture,
                                                            uint32_t packIndex,
                                                            const std::string& relativePath, bool cacheable) {
    const uint64_t key = replacementKey(packIndex, relativePath);
    LoadedReplacement& entry = loadedTextures_[key];
    std::unique_ptr<Texture> previous = std::move(entry.texture);
    if (previous != nullptr && tracks(previous.get())) {
        // The key keeps its references; only the texture changes.
        loadedByTexture_.erase(previous.get());
        cachedBytes -= std::min(cachedBytes, previous->memorySize);
        // A waiting texture is not part of usedBytes, so only one of the two is undone. The list
        // node must go too, or it would keep a pointer to a texture the caller now owns.
        if (entry.inLru) {
            unreferencedTextures_.erase(entry.lruPosition);
            entry.inLru = false;
        } else if (entry.references > 0) {
            usedBytes -= std::min(usedBytes, previous->memorySize);
        }
    }
    entry.packIndex = packIndex;
    entry.relativePath = relativePath;
    entry.texture = std::move(texture);
    Texture* added = entry.texture.get();
    if (cacheable) {
        loadedByTexture_[added] = key;
        cachedBytes += added->memorySize;
        // References outlive a change of texture under the same key, so a new texture that slots
        // still hold counts as used at once. Otherwise it joins the front, behind all others
        // waiting for eviction.
        if (entry.references == 0) {
            unreferencedTextures_.push_front(added);
            entry.lruPosition = unreferencedTextures_.begin();
            entry.inLru = true;
        } else {
            usedBytes += added->memorySize;
        }
    }
    return previous;
}

Texture* ReplacementStore::findLoadedTexture(uint64_t key) const {
    auto found = loadedTextures_.find(key);
    return found == loadedTextures_.end() ? nullptr : found->second.texture.get();
}

Texture* ReplacementStore::findLoadedTexture(uint32_t packIndex, const std::string& relativePath) const {
    return findLoadedTexture(replacementKey(packIndex, relativePath));
}

const LoadedReplacement* ReplacementStore::entryOf(const Texture* texture) const {
    auto found = loadedByTexture_.find(texture);
    // Each key in loadedByTexture_ has an entry in loadedTextures_, so at() finds it. The pointer
    // stays valid until that entry is erased; rehashing does not move it.
    return found == loadedByTexture_.end() ? nullptr : &loadedTextures_.at(found->second);
}

uint32_t ReplacementStore::references(const Texture* texture) const {
    auto found = loadedByTexture_.find(texture);
    return found == loadedByTexture_.end() ? 0 : loadedTextures_.at(found->second).references;
}

void ReplacementStore::acquire(Texture* texture) {
    auto found = loadedByTexture_.find(texture);
    if (found == loadedByTexture_.end()) {
        return;
    }
    LoadedReplacement& entry = loadedTextures_.at(found->second);
    // Bytes count on the first reference only: three slots showing one 10-byte texture add 10 to
    // usedBytes, not 30. Leaving the list keeps a shown texture from eviction.
    if (entry.references == 0) {
        if (entry.inLru) {
            unreferencedTextures_.erase(entry.lruPosition);
            entry.inLru = false;
        }
        usedBytes += texture->memorySize;
    }
    entry.references++;
}

void ReplacementStore::release(Texture* texture) {
    auto found = loadedByTexture_.find(texture);
    if (found == loadedByTexture_.end()) {
        return;
    }
    LoadedReplacement& entry = loadedTextures_.at(found->second);
    // Without this stop the unsigned count would wrap to its maximum.
    if (entry.references == 0) {
        return;
    }
    if (--entry.references == 0) {
        unreferencedTextures_.push_front(texture);
        entry.lruPosition = unreferencedTextures_.begin();
        entry.inLru = true;
        usedBytes -= std::min(usedBytes, texture->memorySize);
    }
}

bool ReplacementStore::swapTexture(Texture* old, std::unique_ptr<Texture> replacement,
                                   TextureList& released) {
    auto found = loadedByTexture_.find(old);
    if (found == loadedByTexture_.end()) {
        return false;
    }
    const uint64_t key = found->second;
    LoadedReplacement& entry = loadedTextures_.at(key);
    loadedByTexture_.erase(found);
    Texture* added = replacement.get();
    loadedByTexture_[added] = key;
    // Signed, because the new texture may be smaller: 10 bytes in place of 40 give -30, and a
    // usedBytes of 100 becomes 70. References and list position carry over.
    const int64_t difference = int64_t(added->memorySize) - int64_t(old->memorySize);
    if (entry.references > 0) {
        usedBytes = uint64_t(int64_t(usedBytes) + difference);
    } else if (entry.inLru) {
        *entry.lruPosition = added;
    }
    cachedBytes = uint64_t(int64_t(cachedBytes) + difference);
    released.push_back(std::move(entry.texture));
    entry.texture = std::move(replacement);
    return true;
}

void ReplacementStore::evictUnreferenced(TextureList& released) {
    // With a limit of 100, 150 bytes cached and unreferenced textures of 30, 40 and 30 from the
    // back, the first two go (120, then 80) and the third stays. Referenced textures are not in
    // the list, so the total may remain above the limit.
    while (cachedBytes > cacheLimitBytes && !unreferencedTextures_.empty()) {
        Texture* texture = unreferencedTextures_.back();
        unreferencedTextures_.pop_back();
        auto byTexture = loadedByTexture_.find(texture);
        const uint64_t key = byTexture->second;
        loadedByTexture_.erase(byTexture);
        auto entry = loadedTextures_.find(key);
        // Forgetting the request lets markRequested return true for this path again, so the file
        // can be asked for anew.
        if (entry->second.packIndex < requestedPaths_.size()) {
            requestedPaths_[entry->second.packIndex].erase(entry->second.relativePath);
        }
        cachedBytes -= std::min(cachedBytes, texture->memorySize);
        released.push_back(std::move(entry->second.texture));
        loadedTextures_.erase(entry);
    }
}

void ReplacementStore::clear(TextureList& released) {
    // Ownership moves out before the maps are cleared, which would otherwise destroy the textures
    // on the spot.
    for (auto& [key, entry] : loadedTextures_) {
        if (entry.texture != nullptr) {
            released.push_back(std::move(entry.texture));
        }
    }
    for (auto& [path, entry] : lowMipCacheTextures_) {
        released.push_back(std::move(entry.texture));
    }
    loadedTextures_.clear();
    loadedByTexture_.clear();
    unreferencedTextures_.clear();
    lowMipCacheTextures_.clear();
    packSources.clear();
    requestedPaths_.clear();
    pendingReplacements_.clear();
    singlePack = false;
    usedBytes = 0;
    cachedBytes = 0;
    // Even the empty set gets a new generation, so work begun under the old packs can be
    // recognised as stale. The database and cacheLimitBytes keep their values.
    auto empty = std::make_shared<PackSet>();
    empty->generation = nextGeneration();
    setPacks(std::move(empty));
}

const LowMipCacheTexture* ReplacementStore::lowMipCacheTexture(const Texture* texture,
                                                               std::string* path) const {
    // A linear scan, as the map is keyed by path. Without a match, the caller's path string is
    // left untouched.
    for (const auto& [entryPath, entry] : lowMipCacheTextures_) {
        if (entry.texture.get() == texture) {
            if (path != nullptr) {
                *path = entryPath;
            }
            return &entry;
        }
    }
    return nullptr;
}

std::shared_ptr<const PackSet> ReplacementStore::packs() const {
    std::lock_guard lock(packsMutex_);
    return packs_;
}

void ReplacementStore::setPacks(std::shared_ptr<PackSet> packs) {
    // Only the pointer changes: readers who took the previous set through packs() keep it alive
    // until they drop it.
    std::lock_guard lock(packsMutex_);
    packs_ = std::move(packs);
}

bool ReplacementStore::markRequested(uint32_t packIndex, const std::string& relativePath) {
    if (packIndex >= requestedPaths_.size()) {
        return false;
    }
    return requestedPaths_[packIndex].insert(relativePath).second;
}

void ReplacementStore::addPending(const ReplacementResolvedPath& path) {
    if (path.packIndex < pendingReplacements_.size()) {
        // Several replacements may wait for one path, so the multimap keeps them all.
        pendingReplacements_[path.packIndex].emplace(path.relativePath, path);
    }
}

std::vector<ReplacementResolvedPath> ReplacementStore::takePending(uint32_t packIndex,
                                                                   const std::string& relativePath) {
    std::vector<ReplacementResolvedPath> taken;
    if (packIndex >= pendingReplacements_.size()) {
        return taken;
    }
    auto& pending = pendingReplacements_[packIndex];
    // Copied out before the erase destroys them; a second call for the same path returns an empty
    // list.
    auto [first, last] = pending.equal_range(relativePath);
    for (auto it = first; it != last; ++it) {
        taken.push_back(it->second);
    }
    pending.erase(first, last);
    return taken;
}

void ReplacementStore::resetPackState(uint32_t packCount,
                                      const std::vector<std::unordered_set<std::string>>& requested) {
    requestedPaths_ = requested;
    // Packs beyond the given list start with nothing requested, and surplus sets are cut off.
    requestedPaths_.resize(packCount);
    pendingReplacements_.assign(packCount, {});
}

bool ReplacementStore::writeDatabase(std::ostream& stream) const {
    try {
        // The JSON library takes the stream width as indentation. It throws on strings that are
        // not valid UTF-8, for example, which the handler turns into false.
        stream << std::setw(4) << database.toJson() << '\n';
    } catch (const nlohmann::json::exception& exception) {
        std::fprintf(stderr, "JSON writing error: %s\n", exception.what());
        return false;
    }
    stream.flush();
    return !stream.bad();
}

} // namespace RO64
