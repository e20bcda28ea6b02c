/*
 * Decides, for one workload, which tiles sample a GPU copy of a framebuffer drawn earlier in it
 * and which recorded loads must replay from current console memory. After `begin`, the pairs are
 * tracked in order: loads from drawn framebuffers become texture-memory ranges in the shared
 * framebuffer manager, and tiles that match a range are switched to its copy. Only framebuffers
 * registered by then can serve a load, so registration has to keep pace with tracking. `finish`
 * walks the same calls again once the pairs are tracked, adds reinterpretations, takes copies back
 * where a call cannot mix them with texture memory, and settles which loads need memory.
 */
#include "renderer/state_hub/tile_copy_planner.h"

#include <algorithm>

#include <xxhash.h>

namespace RO64 {

namespace {

// Texture memory is counted in 64-bit words, 512 of them being its 4 KB. A 32-bit RGBA texel is
// split between the two halves, which is why those loads and tiles are bounded by 256 words below.
constexpr uint32_t kTMEMWords = 512;

bool isRGBA32(uint8_t fmt, uint8_t siz) {
    return fmt == G_IM_FMT_RGBA && siz == G_IM_SIZ_32b;
}

// What a recorded load reads from console memory and writes into texture memory.
struct LoadExtent {
    // Half-open byte range, kept in 64 bits so that a wide image or a high row cannot wrap it;
    // `trackLoad` rejects an end that does not fit 32 bits.
    uint64_t start = 0;
    uint64_t end = 0;
    // For 32-bit RGBA this counts the words in each half, not the total of both.
    uint32_t written = 0;    // 64-bit texture-memory words
    uint32_t lineTexels = 0; // 0 for a block
    uint32_t rows = 0;       // 0 for a block
    bool readsImage = false; // false: nothing read (inverted coordinates)
};

// Block coordinates are whole texels, tile and palette coordinates are 10.2 fixed point, hence the
// shifts by 2 further down. Inverted coordinates return the default extent, with `readsImage`
// false and nothing written.
LoadExtent extentOf(const LoadOperation& op) {
    LoadExtent e;
    const TileDescriptor& t = op.tile;
    const ImageDescriptor& image = op.textureImage;
    const bool rgba32 = isRGBA32(t.fmt, t.siz);
    const uint64_t stride = (uint64_t(image.width) << image.siz) >> 1;
    const uint32_t lineBytes = uint32_t(t.line) * 8;
    // Log2 of the texels in a 64-bit word: 4 for 4-bit texels (16 per word), 2 for 16-bit (4 per
    // word), 1 for 32-bit (2 per word).
    const uint32_t texelShift = 4 - std::min<uint8_t>(t.siz, 3);
    if (op.type == LoadType::Block) {
        if (op.lrs < op.uls) {
            return e;
        }
        // The last texel is inclusive: 16-bit texels 0 to 1023 give (1023 >> 2) + 1 = 256 words,
        // so 2048 bytes are read. With 32-bit RGBA, 1024 texels read 512 words but write 256 into
        // each half.
        const uint32_t words = (uint32_t(op.lrs - op.uls) >> texelShift) + 1;
        e.start = image.address + ((uint64_t(op.uls) << image.siz) >> 1) + stride * op.ult;
        e.end = e.start + 8ull * words;
        e.written = words * (rgba32 ? 4 : 8) / 8;
        e.readsImage = true;
        return e;
    }
    const uint32_t s0 = op.uls >> 2, t0 = op.ult >> 2, s1 = op.lrs >> 2, t1 = op.lrt >> 2;
    if (s1 < s0 || t1 < t0) {
        return e;
    }
    const uint32_t rows = t1 - t0 + 1;
    e.start = image.address + ((uint64_t(s0) << image.siz) >> 1) + stride * t0;
    e.rows = rows;
    e.readsImage = true;
    if (op.type == LoadType::TLUT) {
        // A palette entry takes a whole 64-bit word of texture memory, so a row writes as many
        // words as it has entries.
        const uint32_t count = s1 - s0 + 1;
        e.end = e.start + stride * (rows - 1) + 8ull * count;
        e.written = uint32_t(std::min<uint64_t>(
            (rgba32 ? (count + 1) / 2 : count) + uint64_t(lineBytes) * (rows - 1) / 8, kTMEMWords));
        return e;
    }
    const uint32_t words = ((s1 - s0) >> texelShift) + 1;
    e.end = e.start + stride * (rows - 1) + 8ull * words;
    // Rows lie `line` words apart in texture memory and the last one counts only the words it
    // loads. A 32 x 32 load of 16-bit texels with a line of 8 writes (64 * 31 + 8 * 8) / 8 = 256
    // words. The cap keeps a large load to one pass over texture memory.
    e.written = uint32_t(std::min<uint64_t>(
        (uint64_t(lineBytes) * (rows - 1) + uint64_t(words) * (rgba32 ? 4 : 8)) / 8, kTMEMWords));
    // Texels from one row to the next in texture memory: a line of 80 words is 80 << 2 = 320
    // texels at 16 bits. A 32-bit RGBA line uses the larger shift because each half stores only 16
    // bits of the texel, so a word covers four.
    e.lineTexels = uint32_t(t.line) << ((rgba32 ? 5 : 4) - t.siz);
    return e;
}

// The texture-memory words a tile can sample, [start, end).
void tileSpan(const DrawCallTile& tile, uint32_t& start, uint32_t& end) {
    const bool rgba32 = isRGBA32(tile.fmt, tile.siz);
    const uint32_t limit = rgba32 ? 256 : kTMEMWords;
    // These tiles keep their texels in the lower half, so the start is taken modulo 256.
    start = (rgba32 || tile.tlutMode != 0) ? (tile.tmem & 0xFF) : tile.tmem;
    const uint64_t rows = tile.sampleHeight > 0 ? tile.sampleHeight - 1u : 0u;
    // Whole lines down to the last sampled row, plus that row's width in words. The size is capped
    // at 16 bits because a 32-bit texel occupies only that much in each half. A 32 x 32 tile of
    // 16-bit texels with a line of 8 reaches 31 * 8 + (128 >> 4) = 256 words.
    const uint64_t reach =
        (rows * tile.line + ((uint64_t(tile.sampleWidth) << std::min<uint8_t>(tile.siz, 2)) >> 4)) &
        0x1FFFFFFF;
    const uint64_t last = start + reach;
    // Sampling past the end wraps to the start, so the tile is taken to reach the whole range: the
    // 256-word tile above placed at word 300 would end at 556 and gets [0, 512).
    if (last > limit) {
        start = 0;
        end = limit;
    } else {
        end = uint32_t(last);
    }
}

// A piece of texture memory [lo, hi) that a load wrote and no later load has wholly overwritten.
struct LivePiece {
    uint32_t load = 0;
    uint32_t lo = 0;
    uint32_t hi = 0;
};

// Notes what a load wrote, split in two where it wraps, and drops the older pieces it covers
// entirely. A piece covered only in part stays whole, which can make a load count as needed
// without need but never hides one that is. With `bothHalves` the same words are noted in each
// half.
void addLoadPieces(std::vector<LivePiece>& live, uint32_t load, uint32_t start, uint32_t words,
                   bool bothHalves) {
    auto add = [&](uint32_t lo, uint32_t hi) {
        std::erase_if(live, [&](const LivePiece& p) { return p.lo >= lo && p.hi <= hi; });
        live.push_back({load, lo, hi});
    };
    const uint32_t mask = bothHalves ? 255 : kTMEMWords - 1;
    const uint32_t a = start & mask;
    for (uint32_t half = 0; half < (bothHalves ? 2u : 1u); half++) {
        const uint32_t base = half * 256;
        if (a + words <= mask + 1) {
            add(base + a, base + a + words);
        } else {
            // Example: 20 words from word 500 become [500, 512) and [0, 8).
            add(base + a, base + mask + 1);
            add(base, base + std::min(a + words - (mask + 1), mask + 1));
        }
    }
}

} // namespace

uint64_t TileReinterpretationKey::hash() const {
    // Hashes the raw bytes of the object, padding included, so keys that mean the same must also
    // agree in every byte. Keep this in mind when adding a field.
    return XXH3_64bits(this, sizeof(*this));
}

// Only a tile read at a smaller pixel size than its copy can need a correction; others get the
// default one.
ULSCorrection computeULSCorrection(const DrawCallTile& tile, int16_t rectDsdx, bool fixOption) {
    ULSCorrection c;
    if (tile.siz >= tile.tileCopySiz) {
        return c;
    }
    const uint32_t dsdx = uint16_t(rectDsdx);
    // The step is in 1/1024 texel per pixel, so `h` is whole texels. A correction is made only for
    // a whole power-of-two step of at least 2 and a whole-texel upper left. A step of 4096 gives h
    // = 4; with `uls` 24, which is texel 6, the offset is 6 % 4 = 2 and the step is -4 stored as
    // unsigned.
    const uint32_t h = dsdx >> 10;
    const bool powerOfTwo = h != 0 && (h & (h - 1)) == 0;
    if ((dsdx & 0x3FF) == 0 && dsdx > 2047 && powerOfTwo && (tile.uls & 3) == 0) {
        c.step = uint64_t(-int64_t(h));
        c.offset = (tile.uls / 4u) % h;
        // The left side is how many tile texels fit in one pixel of the copy: 4-bit texels over a
        // 16-bit copy give 4, so an upper left at texel 0 to 4 clears the flag.
        if (fixOption && (1u << (tile.tileCopySiz - tile.siz)) >= tile.uls / 4u) {
            c.fixULS = 0;
        }
    }
    return c;
}

// Walks the finished pairs from the newest back. The first one whose drawn rows overlap the load
// decides, even when the answer is no, because an older drawing underneath no longer holds those
// bytes.
bool drawnFramebufferHoldsLoad(const Workload& w, uint64_t start, uint64_t end, uint32_t lineTexels,
                               uint32_t rows, uint8_t siz) {
    if (start >= end || end > UINT32_MAX) {
        return false;
    }
    for (uint32_t i = std::min<uint32_t>(w.finishedPairCount, uint32_t(w.framebufferPairs.size())); i > 0;
         i--) {
        const FramebufferPair& pair = w.framebufferPairs[i - 1];
        if (pair.callCount == 0 || pair.drawColorRect.isNull() || pair.drawColorRect.isEmpty()) {
            continue;
        }
        const ImageDescriptor& image = pair.colorImage;
        Framebuffer drawn;
        drawn.addressStart = image.address;
        drawn.siz = image.siz;
        drawn.width = image.width;
        // Only the rows down to the bottom of the drawn rectangle count as held, not the full
        // height of the image.
        drawn.height = uint32_t(std::max(pair.drawColorRect.pixelBottom(true), 0));
        const uint64_t addressEnd = image.address + drawn.imageRowBytes(drawn.width) * drawn.height;
        if (addressEnd <= start || image.address >= end) {
            continue; // the most recent drawing that the load reads decides
        }
        // The load must lie entirely inside the drawn rows; one that also reads memory outside
        // them cannot be served from the framebuffer. 4-bit images are refused.
        if (image.siz == 0 || start < image.address || end > addressEnd || addressEnd > UINT32_MAX) {
            return false;
        }
        drawn.addressEnd = uint32_t(addressEnd);
        const uint32_t linePixels = uint32_t((uint64_t(lineTexels) << siz) >> image.siz);
        FramebufferTileKey key;
        return computeFramebufferTileRegion(drawn, uint32_t(start), uint32_t(end), linePixels, rows, key);
    }
    return false;
}

void TileCopyPlanner::begin(const Workload& w) {
    operations_.assign(w.framebufferPairs.size(), {});
    // Until `finish` decides otherwise, each load counts as needing current memory.
    loadNeedsMemory_.assign(w.loadOperations.size(), 1);
    drawn_.clear();
    unstable_.clear();
    boundAs_.clear();
    originalHashes_.clear();
    loadCursor_ = tileCursor_ = 0;
    tilesFromCopies_ = 0;
    manager_.resetTracking();
    manager_.resetFrame();
    // Ranges of an earlier workload name copies that workload claimed.
    manager_.tmemRanges.clear();
}

bool TileCopyPlanner::copyable(const Framebuffer* entry) const {
    return entry != nullptr && !entry->usedAsDepth && drawn_.count(entry) != 0 && unstable_.count(entry) == 0;
}

// Call when a pair's framebuffers have been drawn. An entry bound at two widths or pixel sizes in
// one workload, such as 320 pixels of 16 bits and then 640 of 8 bits, is excluded from copies
// until the next `begin`, even if the first binding returns.
void TileCopyPlanner::registerDrawn(Framebuffer* color, Framebuffer* depth) {
    auto bind = [&](Framebuffer* entry) {
        const uint64_t as = (uint64_t(entry->width) << 8) | entry->siz;
        auto [it, inserted] = boundAs_.emplace(entry, as);
        if (!inserted && it->second != as) {
            unstable_.insert(entry);
        }
    };
    if (color != nullptr) {
        bind(color);
        color->timestamp = manager_.nextTimestamp();
        color->lastWriteType = FramebufferWriteType::Color;
        drawn_.insert(color);
    }
    if (depth != nullptr) {
        // Depth words are not colours: a copy would need the depth target converted first.
        unstable_.insert(depth);
        depth->timestamp = manager_.nextTimestamp();
    }
}

void TileCopyPlanner::trackLoad(const LoadOperation& op, std::vector<FramebufferOperation>& operations) {
    const LoadExtent e = extentOf(op);
    if (!e.readsImage || e.written == 0 || e.end > UINT32_MAX) {
        return;
    }
    const TileDescriptor& t = op.tile;
    const bool rgba32 = isRGBA32(t.fmt, t.siz);
    const uint32_t wrapMask = rgba32 ? 255 : kTMEMWords - 1;
    // Must come before the early returns below: a palette or a load from ordinary memory also
    // overwrites these words, and a range left behind would let a later tile match a copy its
    // texels no longer come from.
    manager_.removeTMEMRange(t.tmem, e.written, wrapMask);
    if (op.type == LoadType::TLUT) {
        return; // palettes are never copies
    }
    const uint32_t start = uint32_t(e.start), end = uint32_t(e.end);
    const Framebuffer* entry = manager_.findMostRecentOverlapping(start, end);
    if (!copyable(entry)) {
        return;
    }
    // The region is measured in the framebuffer's pixels: a line of 8-bit texels over a 16-bit image
    // covers half as many pixels.
    const uint32_t linePixels = uint32_t((uint64_t(e.lineTexels) << t.siz) >> entry->siz);
    manager_.loadTMEMFromFramebuffer(start, end, t.tmem, std::min(e.written, kTMEMWords), wrapMask, rgba32,
                                     true, linePixels, e.rows, operations);
}

// Points the tile at a copy by putting the copy's id in `textureHash`. The old hash is kept by
// tile index, since `finish` may still take the copy away.
void TileCopyPlanner::matchTile(uint32_t index, DrawCallTile& tile) {
    if (!tile.valid || tile.tlutMode != 0 || manager_.tmemRanges.empty()) {
        return;
    }
    uint32_t start = 0, end = 0;
    tileSpan(tile, start, end);
    const FramebufferTileMatch match = manager_.findTMEMRanges(start, end, tile.lineWidth, tile.siz, tile.fmt,
                                                               isRGBA32(tile.fmt, tile.siz), tile.palette);
    if (match.width == 0 || match.tileCopyId == 0) {
        return;
    }
    originalHashes_.emplace(index, tile.textureHash);
    tile.fromTileCopy = 1;
    tile.textureHash = match.tileCopyId;
    tile.tileCopyWidth = uint16_t(std::min<uint32_t>(match.width, 0xFFFF));
    tile.tileCopyHeight = uint16_t(std::min<uint32_t>(match.height, 0xFFFF));
    tile.tileCopyReinterpret = match.reinterpret ? 1 : 0;
    tile.tileCopySiz = match.siz;
    tile.tileCopyFmt = match.fmt;
}

void TileCopyPlanner::trackPair(Workload& w, uint32_t pairIndex) {
    const FramebufferPair& pair = w.framebufferPairs[pairIndex];
    for (const Projection& projection : pair.projections) {
        for (uint32_t k = 0; k < projection.callCount; k++) {
            const DrawCall& call = w.drawCalls[projection.firstCall + k];
            const uint32_t loadEnd =
                std::min<uint32_t>(call.loadIndex + call.loadCount, uint32_t(w.loadOperations.size()));
            // A call's loads are applied before its tiles are matched, so the tiles see texture
            // memory as the draw does. The cursor moves on across calls and pairs: loads shared by
            // several calls are tracked once.
            for (; loadCursor_ < loadEnd; loadCursor_++) {
                trackLoad(w.loadOperations[loadCursor_], operations_[pairIndex]);
            }
            const uint32_t tileEnd =
                std::min<uint32_t>(call.tileIndex + call.tileCount, uint32_t(w.drawCallTiles.size()));
            for (tileCursor_ = std::max(tileCursor_, call.tileIndex); tileCursor_ < tileEnd; tileCursor_++) {
                matchTile(tileCursor_, w.drawCallTiles[tileCursor_]);
            }
        }
    }
}

// Run once, after the pairs have been tracked. Loads are replayed here as live pieces, with a
// cursor of its own starting at the first load.
void TileCopyPlanner::finish(Workload& w, bool sampleTMEMDirectly, bool fixULS) {
    std::vector<LivePiece> live;
    uint32_t loadCursor = 0;
    // Consecutive calls may share their tiles: each tile is planned once.
    std::vector<uint8_t> planned(w.drawCallTiles.size());
    for (uint32_t p = 0; p < w.framebufferPairs.size(); p++) {
        for (const Projection& projection : w.framebufferPairs[p].projections) {
            for (uint32_t k = 0; k < projection.callCount; k++) {
                const DrawCall& call = w.drawCalls[projection.firstCall + k];
                const uint32_t loadEnd =
                    std::min<uint32_t>(call.loadIndex + call.loadCount, uint32_t(w.loadOperations.size()));
                for (; loadCursor < loadEnd; loadCursor++) {
                    const LoadOperation& op = w.loadOperations[loadCursor];
                    const LoadExtent e = extentOf(op);
                    // Cleared here and set again only when a later tile that reads texture memory
                    // can reach what this load left there.
                    loadNeedsMemory_[loadCursor] = 0;
                    if (e.written > 0) {
                        addLoadPieces(live, loadCursor, op.tile.tmem, e.written,
                                      isRGBA32(op.tile.fmt, op.tile.siz));
                    }
                }
                const uint32_t tileEnd =
                    std::min<uint32_t>(call.tileIndex + call.tileCount, uint32_t(w.drawCallTiles.size()));
                DrawCallTile* tiles = w.drawCallTiles.data() + call.tileIndex;
                const uint32_t count = tileEnd > call.tileIndex ? tileEnd - call.tileIndex : 0;
                // A call sampling texture memory directly samples every tile of it that way.
                bool anyCopy = false, anyMemory = false;
                for (uint32_t t = 0; t < count; t++) {
                    if (tiles[t].valid) {
                        (tiles[t].fromTileCopy ? anyCopy : anyMemory) = true;
                    }
                }
                // Taking the copies back must precede the loop below, so that these tiles then
                // mark the loads they read as needing memory.
                if (sampleTMEMDirectly && anyCopy && anyMemory) {
                    for (uint32_t t = 0; t < count; t++) {
                        tiles[t].fromTileCopy = 0;
                    }
                }
                for (uint32_t t = 0; t < count; t++) {
                    DrawCallTile& tile = tiles[t];
                    if (!tile.valid) {
                        continue;
                    }
                    if (tile.fromTileCopy) {
                        // Planning a shared tile twice would use its `textureHash`, by then the id
                        // of the reinterpreted texture, as the source of another reinterpretation.
                        if (planned[call.tileIndex + t]) {
                            continue;
                        }
                        planned[call.tileIndex + t] = 1;
                        tilesFromCopies_++;
                        if (tile.tileCopyReinterpret) {
                            const ULSCorrection c = computeULSCorrection(tile, call.rectDsdx, fixULS);
                            TileReinterpretationKey key;
                            key.sourceId = tile.textureHash;
                            key.sourceSiz = tile.tileCopySiz;
                            key.sourceFmt = tile.tileCopyFmt;
                            key.siz = tile.siz;
                            key.fmt = tile.fmt;
                            key.fixULS = c.fixULS;
                            key.offset = c.offset;
                            key.step = c.step;
                            const uint64_t h = key.hash();
                            // Tiles that need the same conversion of the same copy share one
                            // result. The operation goes in the list of the pair that first needs
                            // it, behind the copies tracking already put there, so its source is
                            // made first.
                            auto found = manager_.reinterpretationIds.find(h);
                            if (found == manager_.reinterpretationIds.end()) {
                                const uint64_t id =
                                    manager_.findTileCopyId(tile.tileCopyWidth, tile.tileCopyHeight);
                                operations_[p].push_back(FramebufferOperation::makeTileReinterpretation(
                                    tile.textureHash, tile.tileCopySiz, tile.tileCopyFmt, id, tile.siz,
                                    tile.fmt, c.fixULS, 1, c.offset, c.step, 0, 0));
                                found = manager_.reinterpretationIds.emplace(h, id).first;
                            }
                            tile.textureHash = found->second;
                        }
                        continue;
                    }
                    // This tile reads texture memory: every live load it can reach must come from
                    // current memory. Palettes and 32-bit texels reach both halves.
                    uint32_t lo = 0, hi = kTMEMWords;
                    if (tile.tlutMode == 0 && !isRGBA32(tile.fmt, tile.siz)) {
                        tileSpan(tile, lo, hi);
                    }
                    for (const LivePiece& piece : live) {
                        if (piece.lo < hi && lo < piece.hi) {
                            loadNeedsMemory_[piece.load] = 1;
                        }
                    }
                }
            }
        }
    }
    for (; loadCursor < w.loadOperations.size(); loadCursor++) {
        loadNeedsMemory_[loadCursor] = 0; // after the last draw: nothing samples it
    }
    // A tile that lost its copy (too small for what it samples, or its call samples memory) samples
    // the texture it had.
    for (const auto& [index, hash] : originalHashes_) {
        DrawCallTile& tile = w.drawCallTiles[index];
        if (!tile.fromTileCopy) {
            tile.textureHash = hash;
        }
    }
}

} // namespace RO64
