/*
 * Each sampled tile gets its hash in one of four ways: kept as it came for a framebuffer copy,
 * already known, taken over all of TMEM, or taken over the bytes the tile reads. The dumper works
 * through `view_`, which holds the frame's memory pointers, the noted loads and the dump folder,
 * so beginFrame has to run before the frame's tiles are added. The requested dump folder is shared
 * between threads and crosses over behind a mutex and an atomic flag.
 */
#include "renderer/textures/texture_load_feed.h"

#include "renderer/textures/texture_cache.h"

namespace RO64 {

TextureLoadFeed::TextureLoadFeed(TextureUploadSink sink, Eviction eviction)
    : sink_(std::move(sink)), eviction_(std::move(eviction)),
      loadOperationsByTmem_(TextureDumper::kLoadOperationCount) {
    // The vector keeps its size from here on, so this pointer stays valid and noteLoad's writes
    // show through the view.
    view_.loadOperationsByTmem = loadOperationsByTmem_.data();
}

// The lambdas hold `cache` by reference, so it must outlive the feed.
TextureLoadFeed::TextureLoadFeed(TextureCache& cache)
    : TextureLoadFeed(TextureDumper::sinkOf(cache), [&cache](uint64_t frame, std::vector<uint64_t>& hashes) {
          return cache.evictUnusedTextures(frame, hashes);
      }) {
    waitForUploads_ = [&cache] { cache.waitForUploads(); };
}

SampledTile TextureLoadFeed::sampledTileOf(const DrawCallTile& t) {
    SampledTile sampled;
    TileDescriptor& d = sampled.tile;
    d.fmt = t.fmt;
    d.siz = t.siz;
    d.line = t.line;
    d.tmem = t.tmem;
    d.palette = t.palette;
    d.cms = t.cms;
    d.cmt = t.cmt;
    d.masks = t.masks;
    d.maskt = t.maskt;
    d.shifts = t.shifts;
    d.shiftt = t.shiftt;
    d.uls = t.uls;
    d.ult = t.ult;
    d.lrs = t.lrs;
    d.lrt = t.lrt;
    sampled.width = t.sampleWidth;
    sampled.height = t.sampleHeight;
    sampled.tlut = t.tlutMode;
    sampled.fromFramebuffer = t.fromTileCopy != 0;
    sampled.wholeTmem = t.rawTMEM != 0;
    sampled.hash = t.textureHash;
    return sampled;
}

void TextureLoadFeed::beginFrame(const uint8_t* tmem, const uint8_t* rdram, uint64_t rdramSize) {
    view_.tmem = tmem;
    view_.rdram = rdram;
    view_.rdramSize = rdramSize;
    takeUpDumpDirectory();
}

void TextureLoadFeed::noteLoad(const LoadOperation& load) {
    loadOperationsByTmem_[load.tile.tmem % TextureDumper::kLoadOperationCount] = load;
}

uint64_t TextureLoadFeed::addTile(const SampledTile& sampled, uint64_t frame) {
    takeUpDumpDirectory();
    if (view_.tmem == nullptr) {
        return sampled.hash;
    }
    if (sampled.fromFramebuffer) {
        if (sampled.tlut != 0) {
            const bool fourBit = sampled.tile.siz == 0;
            // With four-bit texels each palette takes 128 bytes, so palette 3 starts 384 bytes
            // past kTmemHalf; other sizes start at kTmemHalf itself.
            const uint32_t start = kTmemHalf + (fourBit ? uint32_t(sampled.tile.palette) * 128 : 0);
            dumper.addTmemRange(view_, TileDescriptor{}, sink_, frame, uint16_t(start), fourBit ? 256 : 2048,
                                0, 0, 0);
        }
        return sampled.hash;
    }
    // A hash of 0 means none, so such a tile falls through to the two cases that compute one from
    // TMEM.
    if (sampled.hash != 0) {
        dumper.addLoadedHash(sink_, frame, sampled.width, sampled.height, sampled.hash);
        return sampled.hash;
    }
    if (sampled.wholeTmem) {
        return dumper.addTmemRange(view_, sampled.tile, sink_, frame, 0, uint16_t(kTmemSize), sampled.width,
                                   sampled.height, sampled.tlut);
    }
    return dumper.addTmemTile(view_, sampled.tile, sink_, frame, sampled.width, sampled.height, sampled.tlut);
}

void TextureLoadFeed::finishFrame(uint64_t frame) {
    if (eviction_ && eviction_(frame, evictedHashes_)) {
        dumper.forgetLoadedHashes(evictedHashes_);
    }
}

void TextureLoadFeed::setDumpDirectory(const std::filesystem::path& folder) {
    const std::lock_guard lock(requestMutex_);
    requestedDumpDirectory_ = folder;
    dumpDirectoryRequested_.store(true, std::memory_order_release);
}

std::filesystem::path TextureLoadFeed::dumpDirectory() const {
    const std::lock_guard lock(requestMutex_);
    return requestedDumpDirectory_;
}

void TextureLoadFeed::takeUpDumpDirectory() {
    if (!dumpDirectoryRequested_.load(std::memory_order_acquire)) {
        return;
    }
    std::filesystem::path folder;
    {
        const std::lock_guard lock(requestMutex_);
        folder = requestedDumpDirectory_;
        // The flag is cleared under the same lock as the copy, so no choice is lost: one made
        // before the copy is taken now, and one made after it sets the flag again.
        dumpDirectoryRequested_.store(false, std::memory_order_relaxed);
    }
    // Every choice of a folder, even the one being dumped to, dumps every texture again.
    if (!folder.empty()) {
        dumper.startDumping();
    }
    view_.dumpDirectory = std::move(folder);
}

} // namespace RO64
