// What the texture cache knows of the loaded texture packs, and the replacement textures it loaded.
//
// The packs themselves (file systems, each pack's map from texture hash to file, hash versions) form
// an immutable `PackSet`: loading, unloading and editing publish a new set with a new generation and
// never change one that threads may be reading. The upload thread and the stream workers work from a
// snapshot of the set; requests and results carry its generation and are dropped once it is stale.
//
// Loaded replacement textures are owned here, keyed by their load key (pack index and path). Those
// that may be evicted ("cacheable": everything but preloads) are in `loadedByTexture`; every slot
// that shows one holds a reference, and the ones no slot shows wait in a most-recently-released list
// from which the oldest go while the loaded bytes exceed the limit.
// Guarded by the texture cache's slot table lock, except `packs()`, which has its own leaf lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "renderer/packs/file_system.h"
#include "renderer/packs/replacement_database.h"
#include "renderer/textures/texture.h"

namespace RO64 {

struct ReplacementResolvedPath {
    uint32_t packIndex = 0;
    uint64_t hash = 0;
    std::string relativePath;
    ReplacementOperation operation = ReplacementOperation::Stream;
    ReplacementOperation databaseOperation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::None;
    ReplacementShift databaseShift = ReplacementShift::Auto;
};

struct ReplacementDirectory {
    std::filesystem::path dirOrZipPath;
    std::string zipBasePath; // the pack's root inside a zip archive
};

using ResolvedPathMap = std::unordered_map<uint64_t, ReplacementResolvedPath>;

struct PackSet {
    uint64_t generation = 0;
    std::vector<std::shared_ptr<FileSystem>> fileSystems;
    std::vector<ResolvedPathMap> resolvedPaths;
    std::vector<uint32_t> packHashVersions;
    std::vector<uint32_t> hashVersions; // distinct, ascending

    uint32_t size() const { return uint32_t(fileSystems.size()); }
    // The file system of a pack, or null for an index outside the set.
    FileSystem* fileSystem(uint32_t packIndex) const {
        return packIndex < fileSystems.size() ? fileSystems[packIndex].get() : nullptr;
    }
};

// XXH3-64 of the pack index (4 little-endian bytes) followed by the path bytes.
uint64_t replacementKey(uint32_t packIndex, const std::string& relativePath);

struct LoadedReplacement {
    uint32_t packIndex = 0;
    std::string relativePath;
    std::unique_ptr<Texture> texture;
    uint32_t references = 0;
    std::list<Texture*>::iterator lruPosition;
    bool inLru = false;
};

struct LowMipCacheTexture {
    std::unique_ptr<Texture> texture;
    bool transitioned = false;
};

using TextureList = std::vector<std::unique_ptr<Texture>>;

class ReplacementStore {
public:
    ReplacementStore();

    // Records a texture loaded from a file; a texture already under the key is handed back.
    std::unique_ptr<Texture> addLoadedTexture(std::unique_ptr<Texture> texture, uint32_t packIndex,
                                              const std::string& relativePath, bool cacheable);
    Texture* findLoadedTexture(uint32_t packIndex, const std::string& relativePath) const;
    Texture* findLoadedTexture(uint64_t key) const;
    // Whether the texture takes part in references and eviction.
    bool tracks(const Texture* texture) const { return loadedByTexture_.count(texture) != 0; }
    // The entry of a tracked texture, or null.
    const LoadedReplacement* entryOf(const Texture* texture) const;
    uint32_t references(const Texture* texture) const;
    void acquire(Texture* texture);
    void release(Texture* texture);
    // Puts `replacement` in the place of `old` under the same key; false (and nothing changes) when
    // `old` is not tracked. `old` is handed back in `released`.
    bool swapTexture(Texture* old, std::unique_ptr<Texture> replacement, TextureList& released);
    // Moves unreferenced textures, oldest release first, to `released` while over the limit.
    void evictUnreferenced(TextureList& released);
    // Empties the store into `released`; the packs become an empty set of a new generation.
    void clear(TextureList& released);

    // The low mip cache textures of the loaded packs, by path.
    std::unordered_map<std::string, LowMipCacheTexture>& lowMipCacheTextures() {
        return lowMipCacheTextures_;
    }
    const LowMipCacheTexture* lowMipCacheTexture(const Texture* texture, std::string* path) const;

    // The pack set; readers outside the slot table lock copy the pointer.
    std::shared_ptr<const PackSet> packs() const;
    void setPacks(std::shared_ptr<PackSet> packs);
    uint64_t nextGeneration() { return ++lastGeneration_; }

    // Per pack: the files asked for (or loaded), and the replacements that wait for their file.
    // Indices outside the packs are ignored.
    bool markRequested(uint32_t packIndex, const std::string& relativePath); // false when it already was
    void addPending(const ReplacementResolvedPath& path);
    std::vector<ReplacementResolvedPath> takePending(uint32_t packIndex, const std::string& relativePath);
    void resetPackState(uint32_t packCount, const std::vector<std::unordered_set<std::string>>& requested);
    const std::vector<std::unordered_set<std::string>>& requestedPaths() const { return requestedPaths_; }

    // The database as JSON text (four-space indentation) and a newline, flushed. False when the stream
    // ends up bad, or (with a message) when the database cannot be written as JSON.
    bool writeDatabase(std::ostream& stream) const;

    uint64_t usedBytes = 0;
    uint64_t cachedBytes = 0;
    uint64_t cacheLimitBytes = 0;
    ReplacementDatabase database;
    bool singlePack = false;
    std::vector<ReplacementDirectory> packSources;

private:
    std::unordered_map<uint64_t, LoadedReplacement> loadedTextures_;
    std::unordered_map<const Texture*, uint64_t> loadedByTexture_; // texture -> its load key
    std::list<Texture*> unreferencedTextures_;                     // most recently released first
    std::unordered_map<std::string, LowMipCacheTexture> lowMipCacheTextures_;
    std::vector<std::unordered_set<std::string>> requestedPaths_;
    std::vector<std::unordered_multimap<std::string, ReplacementResolvedPath>> pendingReplacements_;
    mutable std::mutex packsMutex_;
    std::shared_ptr<const PackSet> packs_;
    uint64_t lastGeneration_ = 0;
};

} // namespace RO64
