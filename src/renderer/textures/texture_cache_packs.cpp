// Loading, unloading, saving and editing the texture packs of the cache.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "renderer/app/texture_switches.h"
#include "renderer/app/timer.h"
#include "renderer/packs/file_system_directory.h"
#include "renderer/packs/file_system_zip.h"
#include "renderer/packs/low_mip_cache.h"
#include "renderer/textures/renderer_thread.h"
#include "renderer/textures/texture_cache.h"
#include "renderer/textures/texture_hash.h"
#include "renderer/textures/texture_loader.h"

namespace RO64 {

namespace {

// Paths are compared as plain strings, both as keys of loaded files and in `requested`, so they
// are brought to one spelling: `hud\a.png` becomes `hud/a.png`.
std::string forwardSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Folds ASCII letters only and does not depend on the locale; bytes of multi-byte characters pass
// through unchanged.
std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return text;
}

// The key under which a pack file answers entries without a path, or empty for none.
std::string autoPathKey(ReplacementAutoPath autoPath, const std::string& fileName) {
    // Everything before the first dot is the key, so `0A1B.rgba.png` gives `0a1b`. Without a dot,
    // `find` returns npos and the whole name is taken.
    if (autoPath == ReplacementAutoPath::RO64) {
        return lowerCase(fileName.substr(0, fileName.find('.')));
    }
    // The key lies between the first `#` and the last underscore: `Game#1A2B#0#2_all.png` gives
    // `1a2b#0#2`. A name lacking either mark, or with its last underscore before the `#`, gives no
    // key and is left out of the walk's map.
    if (autoPath == ReplacementAutoPath::Rice) {
        const size_t hash = fileName.find('#');
        const size_t underscore = fileName.rfind('_');
        if (hash == std::string::npos || underscore == std::string::npos || underscore <= hash) {
            return {};
        }
        return lowerCase(fileName.substr(hash + 1, underscore - hash - 1));
    }
    return {};
}

// Looks at the last path component only, so a dot in a folder name is not taken for an extension.
// Without a separator `find_last_of` gives npos, and npos + 1 wraps to 0, which keeps the whole
// string.
bool isImageFile(const std::string& path) {
    const std::string name = path.substr(path.find_last_of("/\\") + 1);
    const size_t dot = name.rfind('.');
    // A dot at position 0 is a file named just `.png`: it has no stem to make a key from, so it
    // does not count as an image.
    if (dot == std::string::npos || dot == 0) {
        return false;
    }
    const std::string extension = lowerCase(name.substr(dot));
    return extension == kDdsExtension || extension == kPngExtension;
}

// Stores the operation and shift twice: as resolved against the pack's defaults, and as the entry
// itself states them. The second pair lets a later change of the defaults resolve the values again
// without losing what the entry asked for.
void addResolvedPath(const ReplacementDatabase& database, uint32_t packIndex, uint64_t hash,
                     const std::string& relativePath, ReplacementOperation operation, ReplacementShift shift,
                     ResolvedPathMap& resolved, std::unordered_set<std::string>& requested) {
    if (resolved.count(hash) != 0) {
        return; // the first entry of a hash in database order wins
    }
    ReplacementResolvedPath path{packIndex,    hash,
                                 relativePath, database.resolveOperation(relativePath, operation),
                                 operation,    database.resolveShift(relativePath, shift),
                                 shift};
    // The resolved operation decides, so a default can also request a preload. `requested` is a
    // set, so a file shared by several textures is loaded once. A duplicate hash returned above
    // and requests nothing.
    if (path.operation == ReplacementOperation::Preload) {
        requested.insert(relativePath);
    }
    resolved.emplace(hash, std::move(path));
}

// Maps each texture of the database to a file of the pack.
void resolvePaths(const ReplacementDatabase& database, FileSystem& fileSystem, uint32_t packIndex,
                  ResolvedPathMap& resolved, std::unordered_set<std::string>& requested) {
    // The pack's image files by the key their names give, walked for the first texture without a
    // path of its own (packs that name every file need no walk).
    std::unordered_map<std::string, std::string> autoPaths;
    // The flag, and not an empty `autoPaths`, records that the walk took place; a pack without
    // matching files would otherwise be walked again for each texture.
    bool walked = false;
    auto autoPath = [&](const std::string& key) -> const std::string* {
        if (!walked) {
            walked = true;
            for (auto it = fileSystem.begin(), end = fileSystem.end(); it != end; ++it) {
                const std::string& path = *it;
                if (!isImageFile(path)) {
                    continue;
                }
                const std::string fileKey =
                    autoPathKey(database.config.autoPath, path.substr(path.find_last_of("/\\") + 1));
                if (!fileKey.empty()) {
                    // If two files give the same key, for example `0a1b.dds` and `0a1b.png`, the
                    // one walked last stays in the map.
                    autoPaths[fileKey] = forwardSlashes(path);
                }
            }
        }
        auto found = autoPaths.find(key);
        // The pointer refers into `autoPaths`, which no longer changes after the walk, so it stays
        // valid until `resolvePaths` returns.
        return found == autoPaths.end() ? nullptr : &found->second;
    };
    for (const ReplacementTexture& texture : database.textures) {
        const uint64_t hash = ReplacementDatabase::stringToHash(texture.hashes.ro64);
        if (!texture.path.empty()) {
            // The extension written in the database is only a hint: `hud/a.png` is cut to `hud/a`,
            // then tried as DDS and after that as PNG. A DDS file beside the PNG therefore takes
            // its place without an edit of the database.
            const std::string stem = ReplacementDatabase::removeKnownExtension(forwardSlashes(texture.path));
            for (const char* extension : {kDdsExtension, kPngExtension}) {
                const std::string canonical = fileSystem.canonicalPath(stem + extension);
                if (!canonical.empty() && fileSystem.exists(canonical)) {
                    addResolvedPath(database, packIndex, hash, forwardSlashes(canonical), texture.operation,
                                    texture.shift, resolved, requested);
                    break;
                }
            }
            // An entry with a path never falls back to the automatic names. When neither file
            // exists, the hash gets no entry in `resolved`.
            continue;
        }
        // The key stays empty for any other automatic path mode, or when the entry lacks that
        // hash, and then no lookup or walk happens. The lookup is exact, against file keys that
        // were folded to lower case.
        std::string key;
        if (database.config.autoPath == ReplacementAutoPath::RO64) {
            key = texture.hashes.ro64;
        } else if (database.config.autoPath == ReplacementAutoPath::Rice) {
            key = texture.hashes.rice;
        }
        if (const std::string* path = key.empty() ? nullptr : autoPath(key)) {
            addResolvedPath(database, packIndex, hash, *path, texture.operation, texture.shift, resolved,
                            requested);
        }
    }
}

// The whole file, or false (and no buffer kept) when it is missing or unreadable.
bool readPackFile(FileSystem& fileSystem, const std::string& path, std::vector<uint8_t>& bytes) {
    return fileSystem.loadWhole(path, bytes);
}

} // namespace

bool TextureCache::uploadLowMipCache(rhi::RenderDevice* device, rhi::RenderCommandList* list,
                                     const uint8_t* bytes, size_t size,
                                     std::unique_ptr<rhi::RenderBuffer>& stagingBuffer,
                                     std::unordered_map<std::string, LowMipCacheTexture>& textures,
                                     uint64_t& totalBytes) {
    // Paths already in `textures` are passed to the parser as known. With packs handled from the
    // highest to the lowest, a file cached by two packs keeps the copy of the higher one.
    std::unordered_set<std::string> known;
    for (const auto& [path, texture] : textures) {
        known.insert(path);
    }
    std::vector<LowMipCacheRecord> records;
    std::string error;
    if (!parseLowMipCache(bytes, size, known, records, error)) {
        return false;
    }
    // The buffer holds the whole cache file, not just the pixels, so that a level's offset in the
    // file is also its offset in the buffer and one memcpy is enough.
    stagingBuffer = device->createBuffer(rhi::RenderBufferDesc::Make(size, rhi::RenderHeapType::UPLOAD));
    if (stagingBuffer == nullptr || !stagingBuffer->isValid()) {
        std::fprintf(
            stderr,
            "VX64: the low mip cache could not be uploaded (no memory for %zu bytes); textures stream "
            "without it.\n",
            size);
        // The caller gets a null pointer here, not an invalid buffer. Parsing came first, so a
        // refused file never allocates anything.
        stagingBuffer.reset();
        countTextureAllocationFailure();
        return false;
    }
    std::memcpy(stagingBuffer->map(), bytes, size);
    stagingBuffer->unmap();

    // Copies are collected first and recorded after the barriers, so that a single barrier call
    // moves all the textures to COPY_DEST. The raw pointers stay good when the `Texture` is moved
    // into the map, because only the owning pointer moves.
    struct Copy {
        rhi::RenderTexture* texture;
        uint32_t level;
        rhi::RenderTextureCopyLocation source;
    };
    std::vector<rhi::RenderTextureBarrier> barriers;
    std::vector<Copy> copies;
    for (const LowMipCacheRecord& record : records) {
        const uint32_t levels = uint32_t(record.levels.size());
        auto texture = std::make_unique<Texture>();
        texture->texture = device->createTexture(
            rhi::RenderTextureDesc::Texture2D(record.width, record.height, levels, record.format));
        // The check comes before anything is noted for the texture, as `continue` destroys it and
        // a barrier or copy would be left with a dangling pointer. `shouldFailTextureAllocation`
        // sends a valid texture down the same path.
        if (texture->texture == nullptr || !texture->texture->isValid() || shouldFailTextureAllocation()) {
            countTextureAllocationFailure();
            continue;
        }
        texture->format = uint32_t(record.format);
        texture->width = record.width;
        texture->height = record.height;
        texture->mipmaps = levels;
        const uint32_t blockBytes = rhi::RenderFormatSize(record.format);
        const uint32_t blockWidth = rhi::RenderFormatIsBlockCompressed(record.format) ? 4 : 1;
        barriers.push_back({texture->texture.get(), rhi::RenderTextureLayout::COPY_DEST});
        for (uint32_t e = 0; e < levels; e++) {
            const LowMipCacheLevel& level = record.levels[e];
            copies.push_back(
                {texture->texture.get(), e,
                 rhi::RenderTextureCopyLocation::PlacedFootprint(
                     stagingBuffer.get(), record.format, std::max(1u, record.width >> e),
                     std::max(1u, record.height >> e), 1,
                     (level.rowPitch + blockBytes - 1) / blockBytes * blockWidth, level.offset)});
            texture->memorySize += level.size;
        }
        // Added to, not set: the caller passes the same counter for every pack and enters the sum
        // in the store once.
        totalBytes += texture->memorySize;
        textures[record.path] = {std::move(texture), false};
    }
    if (!barriers.empty()) {
        list->barriers(rhi::RenderBarrierStages::COPY, nullptr, 0, barriers.data(),
                       uint32_t(barriers.size()));
    }
    for (const Copy& copy : copies) {
        list->copyTextureRegion(rhi::RenderTextureCopyLocation::Subresource(copy.texture, copy.level),
                                copy.source);
    }
    return true;
}

// The order matters. The workers are stopped first so that they add no more results for the old
// packs, then the queues are emptied, and only then are the slots and the store cleared. It takes
// the slot table lock itself, so a caller must not hold it.
void TextureCache::unloadReplacements() {
    waitForAllStreamWorkers(true);
    {
        std::lock_guard lock(streamStatsMutex_);
        streamLoadTimeTotal_ = 0;
        streamLoadCount_ = 0;
    }
    std::vector<TextureStreamResult> results;
    {
        // Replacements found and files loaded for these packs go together with them.
        std::lock_guard lock(uploadQueueMutex_);
        // The results are moved out under the lock and handled after its release. The slot table
        // lock comes before the upload queue lock in the lock order, so it must not be taken
        // inside this block.
        results = std::exchange(streamResultQueue_, {});
        replacementQueue_.clear();
    }
    // A dropped result still has to end its residency request, since the residency entries outlive
    // the packs. The null texture reports that nothing was loaded.
    for (const TextureStreamResult& result : results) {
        finishResidencyRequest(replacementKey(result.packIndex, result.relativePath), nullptr);
    }
    results.clear();
    std::lock_guard lock(slotTableMutex_);
    textureSlotTable_.removeAllReplacements();
    // The store's textures go to the slot table's evicted list instead of being destroyed here,
    // because frames in flight may still sample them.
    textureSlotTable_.replacementStore().clear(textureSlotTable_.evictedTextures());
}

bool TextureCache::loadReplacements(const std::vector<ReplacementDirectory>& sources) {
    // Called before the lock is taken, since it locks the same non-recursive mutex.
    unloadReplacements();
    std::lock_guard lock(slotTableMutex_);
    ReplacementStore& store = textureSlotTable_.replacementStore();
    store.database = ReplacementDatabase{};
    store.packSources = sources;

    auto packs = std::make_shared<PackSet>();
    bool singleFolder = false;
    for (const ReplacementDirectory& source : sources) {
        std::error_code error;
        const auto status = std::filesystem::status(source.dirOrZipPath, error);
        // A missing path is no exception: it matches neither file type below and ends in the
        // `false` return. Other errors, such as denied access, are thrown.
        if (error && error != std::errc::no_such_file_or_directory) {
            throw std::filesystem::filesystem_error("status", source.dirOrZipPath, error);
        }
        std::unique_ptr<FileSystem> fileSystem;
        if (std::filesystem::is_regular_file(status)) {
            fileSystem = FileSystemZip::create(source.dirOrZipPath, source.zipBasePath);
            if (fileSystem == nullptr) {
                std::fprintf(stderr, "Failed to load file system as a pack for replacements.\n");
                return false;
            }
        } else if (std::filesystem::is_directory(status)) {
            fileSystem = std::make_unique<FileSystemDirectory>(source.dirOrZipPath);
            // Editing needs one source that is a folder. A zip, or a folder among several sources,
            // leaves this false and the database in the store empty.
            singleFolder = sources.size() == 1;
        } else {
            std::fprintf(stderr, "Failed to identify what type of filesystem the path is.\n");
            return false;
        }
        packs->fileSystems.push_back(std::move(fileSystem));
    }
    // From here a pack's index is its position in `sources`, shared by the file systems, resolved
    // paths, hash versions and requested sets.
    const uint32_t packCount = packs->size();
    packs->resolvedPaths.resize(packCount);
    packs->packHashVersions.assign(packCount, 0);
    std::vector<std::unordered_set<std::string>> requested(packCount);
    std::set<uint32_t> versions;
    std::vector<std::unique_ptr<rhi::RenderBuffer>> lowMipBuffers;
    uint64_t lowMipBytes = 0;
    // One list collects the low mip copies of all packs and is submitted once. The list and its
    // fence are shared with `replaceTexture`; both use them with the slot table lock held.
    immediateCommandList_->begin();

    // Runs from the highest pack down, for three packs 2, 1, 0, so that the higher pack's low mips
    // are entered first. The test comes before the decrement, so zero packs run no pass and the
    // unsigned index never wraps inside the loop.
    for (uint32_t pack = packCount; pack-- > 0;) {
        FileSystem& fileSystem = *packs->fileSystems[pack];
        std::vector<uint8_t> databaseBytes;
        if (readPackFile(fileSystem, kReplacementDatabaseFilename, databaseBytes)) {
            const std::string text(databaseBytes.begin(), databaseBytes.end());
            ReplacementDatabase database;
            std::string error;
            if (!readReplacementDatabase(text, database, error)) {
                std::fprintf(stderr, "JSON parsing error: %s\n", error.c_str());
            } else if (database.config.hashVersion <= kCurrentTextureHashVersion) {
                resolvePaths(database, fileSystem, pack, packs->resolvedPaths[pack], requested[pack]);
                packs->packHashVersions[pack] = database.config.hashVersion;
                versions.insert(database.config.hashVersion);
                if (singleFolder) {
                    store.database = std::move(database);
                }
            }
        }
        std::vector<uint8_t> lowMipCache;
        if (readPackFile(fileSystem, kLowMipCacheFilename, lowMipCache)) {
            // A new staging buffer for each pack: the recorded copies read from it until the fence
            // wait below, so none may be reused or freed in this loop.
            lowMipBuffers.emplace_back();
            if (!uploadLowMipCache(copyWorker_->device, immediateCommandList_.get(), lowMipCache.data(),
                                   lowMipCache.size(), lowMipBuffers.back(), store.lowMipCacheTextures(),
                                   lowMipBytes)) {
                std::fprintf(stderr, "Failed to load low mip cache.\n");
            }
        }
    }
    immediateCommandList_->end();
    // An empty map means no copy was recorded, so the submission and the wait are skipped.
    if (!store.lowMipCacheTextures().empty()) {
        const rhi::RenderCommandList* lists[] = {immediateCommandList_.get()};
        copyWorker_->commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0,
                                                       immediateFence_.get());
        copyWorker_->commandQueue->waitForCommandFence(immediateFence_.get());
        store.usedBytes += lowMipBytes;
        store.cachedBytes += lowMipBytes;
    }
    // Only now may the staging buffers go; before the fence wait the GPU could still be reading
    // them.
    lowMipBuffers.clear();
    // The set leaves each version once and in ascending order: packs of versions 3, 5 and 3 give
    // {3, 5}.
    packs->hashVersions.assign(versions.begin(), versions.end());
    packs->generation = store.nextGeneration();
    const uint64_t generation = packs->generation;
    store.setPacks(packs);
    store.singlePack = singleFolder;
    // The new pack set and its state have to be in place before the preloads are queued, because
    // the requests carry this generation and requests of a set that is not loaded are dropped.
    store.resetPackState(packCount, requested);

    std::vector<TextureStreamRequest> preloads;
    for (uint32_t pack = 0; pack < packCount; pack++) {
        for (const std::string& path : requested[pack]) {
            preloads.push_back({pack, path, true, -1, generation});
        }
    }
    uint64_t preloadTime = 0;
    if (!preloads.empty()) {
        const int64_t start = Timer::current();
        queueStreamRequests(std::move(preloads));
        // The slot table lock is held during the wait, so no lookup sees the new packs before
        // their preloads are done.
        waitForIdleStreamWorkers();
        preloadTime = uint64_t(Timer::deltaMicroseconds(start));
    }
    {
        std::lock_guard statsLock(streamStatsMutex_);
        lastPreloadTime_ = preloadTime;
    }
    // Comes last so that the slots can find the files just preloaded. Hash 0 limits the search to
    // no single texture.
    resolveReplacementsForAll(true, 0);
    return true;
}

bool TextureCache::saveReplacementDatabase() {
    std::lock_guard lock(slotTableMutex_);
    const ReplacementStore& store = textureSlotTable_.replacementStore();
    if (!store.singlePack || store.packSources.empty()) {
        return false;
    }
    // Written with the lock held, so that no edit changes the database halfway through the file.
    return saveReplacementDatabaseFile(store.packSources.front().dirOrZipPath, store.database);
}

TextureCache::ReplacementSummary TextureCache::replacementSummary() {
    std::lock_guard lock(slotTableMutex_);
    const ReplacementStore& store = textureSlotTable_.replacementStore();
    ReplacementSummary summary;
    summary.sources = store.packSources;
    summary.singleDirectory = store.singlePack;
    summary.configuration = store.database.config;
    return summary;
}

std::optional<ReplacementResolvedPath> TextureCache::replacementEntry(uint64_t hash) {
    const auto packs = textureSlotTable_.replacementStore().packs();
    // Walks the packs backwards, so that the last source wins: if packs 0 and 2 both replace the
    // hash, the entry of pack 2 is returned. `packs` shares ownership of the set, which therefore
    // outlives the loop even if another one is installed.
    for (auto map = packs->resolvedPaths.rbegin(); map != packs->resolvedPaths.rend(); ++map) {
        if (const auto found = map->find(hash); found != map->end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

// Copies the whole set, edits the copy and installs it; readers holding the old set keep reading
// that. The generation is copied too, so requests already queued stay valid. The caller holds the
// slot table lock, or two edits could start from the same set and one would be lost.
template <typename Edit> void TextureCache::editPackZero(Edit edit) {
    ReplacementStore& store = textureSlotTable_.replacementStore();
    auto current = store.packs();
    if (current->size() == 0) {
        return;
    }
    // A new set, so that no reader ever sees a map change under it.
    auto edited = std::make_shared<PackSet>(*current);
    edit(edited->resolvedPaths[0]);
    store.setPacks(std::move(edited));
}

void TextureCache::setReplacementDefaultShift(ReplacementShift shift) {
    std::lock_guard lock(slotTableMutex_);
    ReplacementStore& store = textureSlotTable_.replacementStore();
    if (!store.singlePack) {
        return;
    }
    store.database.config.defaultShift = shift;
    editPackZero([&](ResolvedPathMap& map) {
        for (auto& [hash, path] : map) {
            // Resolved from `databaseShift`, the entry's own value. Starting from `path.shift`
            // would feed an earlier default back in as if the entry had stated it.
            path.shift = store.database.resolveShift(path.relativePath, path.databaseShift);
        }
    });
    resolveReplacementsForAll(false, 0);
}

void TextureCache::setReplacementDefaultOperation(ReplacementOperation operation) {
    std::lock_guard lock(slotTableMutex_);
    ReplacementStore& store = textureSlotTable_.replacementStore();
    if (!store.singlePack) {
        return;
    }
    // The default is stored before the map is edited, because `resolveOperation` reads it from the
    // database.
    store.database.config.defaultOperation = operation;
    editPackZero([&](ResolvedPathMap& map) {
        for (auto& [hash, path] : map) {
            path.operation = store.database.resolveOperation(path.relativePath, path.databaseOperation);
        }
    });
    resolveReplacementsForAll(false, 0);
}

void TextureCache::setReplacementShift(uint64_t hash, ReplacementShift shift) {
    std::lock_guard lock(slotTableMutex_);
    updateReplacement(hash, [&](ReplacementTexture& texture) { texture.shift = shift; });
}

void TextureCache::setReplacementOperation(uint64_t hash, ReplacementOperation operation) {
    std::lock_guard lock(slotTableMutex_);
    updateReplacement(hash, [&](ReplacementTexture& texture) { texture.operation = operation; });
}

// Works on a copy of the entry and writes it back through `addReplacement`. The database changes
// even if the pack has no file for the hash, so that a save keeps the setting; the resolved map
// and the slots are then left alone.
template <typename Change> void TextureCache::updateReplacement(uint64_t hash, Change change) {
    ReplacementStore& store = textureSlotTable_.replacementStore();
    if (!store.singlePack) {
        return;
    }
    ReplacementTexture texture = store.database.getReplacement(hash);
    // An empty hash string means that the database has no entry for this texture; nothing is
    // created for it.
    if (texture.hashes.ro64.empty()) {
        return;
    }
    change(texture);
    store.database.addReplacement(texture);
    if (store.packs()->size() == 0 || store.packs()->resolvedPaths[0].count(hash) == 0) {
        return;
    }
    editPackZero([&](ResolvedPathMap& map) {
        // `at` cannot throw here: the hash was found in this map just above, and the slot table
        // lock keeps the set from being replaced in between.
        ReplacementResolvedPath& path = map.at(hash);
        path.databaseOperation = texture.operation;
        path.databaseShift = texture.shift;
        path.operation = store.database.resolveOperation(path.relativePath, texture.operation);
        path.shift = store.database.resolveShift(path.relativePath, texture.shift);
    });
    resolveReplacementsForAll(false, hash);
}

void TextureCache::removeUnusedReplacementEntries() {
    std::lock_guard lock(slotTableMutex_);
    ReplacementStore& store = textureSlotTable_.replacementStore();
    if (!store.singlePack) {
        return;
    }
    // This reference keeps the set alive while `resolved` points into it.
    auto packs = store.packs();
    const ResolvedPathMap* resolved = packs->size() > 0 ? &packs->resolvedPaths[0] : nullptr;
    auto& textures = store.database.textures;
    textures.erase(std::remove_if(textures.begin(), textures.end(),
                                  [&](const ReplacementTexture& texture) {
                                      // An entry that names a file is kept even if that file is
                                      // missing; only entries that rely on automatic names and
                                      // found no file are removed.
                                      if (!texture.path.empty()) {
                                          return false;
                                      }
                                      if (resolved == nullptr) {
                                          return true;
                                      }
                                      auto found = resolved->find(
                                          ReplacementDatabase::stringToHash(texture.hashes.ro64));
                                      return found == resolved->end() || found->second.relativePath.empty();
                                  }),
                   textures.end());
    // Erasing shifts the entries behind the removed ones, so the lookup by hash has to be rebuilt
    // before the database is used again.
    store.database.buildHashMaps();
}

bool TextureCache::replaceTexture(uint64_t hash, const std::string& relativePath, ReplacementShift shift) {
    // The stream workers and the upload thread finish what they hold before the store changes.
    waitForIdleStreamWorkers();
    // Both waits come before the lock: publishing a batch changes the slot table, so waiting for
    // it with the lock held would never end.
    waitForUploads();

    std::lock_guard lock(slotTableMutex_);
    ReplacementStore& store = textureSlotTable_.replacementStore();
    auto packs = store.packs();
    FileSystem* fileSystem = packs->fileSystem(0);
    if (!store.singlePack || fileSystem == nullptr) {
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!readPackFile(*fileSystem, relativePath, bytes)) {
        return false;
    }
    const std::string path = forwardSlashes(relativePath);
    // A file that is already loaded is reused, and no second GPU texture is made for it.
    Texture* loaded = store.findLoadedTexture(0, path);
    std::unique_ptr<Texture> created;
    if (loaded == nullptr) {
        // The staging memory must live until the fence wait at the end of this block, as the
        // recorded copy reads from it.
        StagingBuffer staging;
        immediateCommandList_->begin();
        created = createTextureFromFile(copyWorker_->device, immediateCommandList_.get(), bytes.data(),
                                        bytes.size(), staging, 0);
        immediateCommandList_->end();
        // Leaves before the database or the pack set is touched, so a file that is no image
        // changes nothing. The list was ended first, which lets its next user begin it again.
        if (created == nullptr) {
            return false;
        }
        const rhi::RenderCommandList* lists[] = {immediateCommandList_.get()};
        copyWorker_->commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0,
                                                       immediateFence_.get());
        copyWorker_->commandQueue->waitForCommandFence(immediateFence_.get());
    }

    ReplacementTexture entry;
    // The database entry drops the extension while the record below keeps it: `hud/a.png` is
    // stored as `hud/a`, and `resolvePaths` tries the known extensions again on the next load.
    entry.path = ReplacementDatabase::removeKnownExtension(path);
    entry.hashes.ro64 = ReplacementDatabase::hashToString(hash);
    entry.operation = ReplacementOperation::Auto;
    entry.shift = shift;
    store.database.addReplacement(entry);
    const ReplacementResolvedPath record{
        0,
        hash,
        path,
        store.database.resolveOperation(entry.path, ReplacementOperation::Auto),
        ReplacementOperation::Auto,
        store.database.resolveShift(entry.path, shift),
        shift};
    // Assigns instead of using `emplace`, so that an earlier replacement of the same hash is
    // overwritten.
    editPackZero([&](ResolvedPathMap& map) { map[hash] = record; });
    {
        // Taken inside the slot table lock, which is the required order. `packs` is still the set
        // from before the edit, but the edited copy has the same generation, so the upload thread
        // can match either queue entry to the loaded packs.
        std::lock_guard queueLock(uploadQueueMutex_);
        if (loaded != nullptr) {
            replacementQueue_.push_back({record, packs->generation});
        } else {
            // Applied as if a stream worker had loaded it: registered, then shown by every slot of the hash.
            streamResultQueue_.push_back({std::move(created), 0, path, false, packs->generation});
            store.addPending(record);
        }
        // Counts as one piece of work on both paths, so a `waitForUploads` called after this
        // returns only once the replacement is in the slot table.
        queuedWork_++;
    }
    uploadQueueChanged_.notify_all();
    return true;
}

} // namespace RO64
