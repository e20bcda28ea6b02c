/*
 * Keeps track of which console memory ranges hold framebuffers, which TMEM ranges were loaded from
 * them, and when the game's own writes must be carried back to the GPU's targets. Entries are
 * found by start address and listed in creation order; drawing, loads and memory checks update
 * them, and most later decisions read their timestamp, drawn byte count and stored hash. A TMEM
 * load that maps to a rectangle of a framebuffer queues a tile copy, and a changed memory range
 * queues a RAM change. Those operations are prepared first and then recorded on the worker's list.
 * Copies and changes are passed around by id, and the frame counter decides when a tile copy may
 * be reused.
 */
#include "renderer/framebuffer/framebuffer_manager.h"

#include "renderer/app/render_worker.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <xxhash.h>

namespace RO64 {

namespace {

// Clamps instead of wrapping: 0x100000010 becomes 0xFFFFFFFF, where a plain cast would give 0x10
// and turn a huge end address into a tiny one.
uint32_t saturate32(uint64_t value) {
    return value > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                        : uint32_t(value);
}

// Size class of a tile copy: 0 and 32 both give 32, 33 gives 64. Subtracting one first keeps exact
// multiples where they are.
uint32_t roundUp32(uint32_t value) {
    return value == 0 ? 32 : ((value - 1) & ~31u) + 32;
}

// Rows of `entry` from `rowStart` whose bytes begin inside console memory, at most `rows`.
uint32_t rowsInsideMemory(const Framebuffer& entry, const ConsoleMemory& memory, uint32_t rowStart,
                          uint32_t rows) {
    const uint64_t rb = entry.imageRowBytes(entry.width);
    // A zero row size would divide by zero below, and such an entry has no rows to offer anyway.
    if (rb == 0) {
        return 0;
    }
    const uint64_t start = entry.addressStart + uint64_t(rowStart) * rb;
    const uint64_t inside = memory.clampLength(start, uint64_t(rows) * rb);
    // Rounds up, so a last row that begins inside memory but is cut off still counts: with
    // 640-byte rows and 1000 bytes inside, the result is 2.
    return uint32_t((inside + rb - 1) / rb);
}

} // namespace

// Framebuffer entries.

void Framebuffer::addCounters(const uint32_t counters[4]) {
    for (int i = 0; i < 4; ++i) {
        ditherCounters[i] += counters[i];
    }
}

// Picks the counter with the highest total. The comparison is strict, so the lowest index wins a
// tie: {3, 7, 7, 1} gives 1, and four zeros give 0.
uint32_t Framebuffer::ditherIndex() const {
    uint32_t best = 0;
    for (uint32_t i = 1; i < 4; ++i) {
        if (ditherCounters[i] > ditherCounters[best]) {
            best = i;
        }
    }
    return best;
}

void Framebuffer::resetModifiedBounds() {
    // applyRAMChange skips an entry whose type is None, so after this call the entry takes no RAM
    // changes until a new write type is set.
    lastWriteType = FramebufferWriteType::None;
    modifiedBounds.reset();
}

// Stages the rows in ramBytes and hands them to the buffer pool, returning the number of changed
// pixels. Zero means either that there were no bytes or that the pool found nothing changed;
// callers treat both the same.
uint32_t Framebuffer::decodeIntoChange(RenderWorker* worker, FramebufferChange& change,
                                       const uint8_t* consoleBytes, uint32_t rowStart, uint32_t rows,
                                       uint8_t format, bool force, const BuiltinShaderSet& shaderSet) {
    const uint64_t n = uint64_t(rows) * imageRowBytes(width);
    if (n == 0) {
        return 0;
    }
    // The buffer only grows, so bytes past n may be left from a larger upload. The length that
    // counts is rows times row bytes, never the vector's size.
    if (ramBytes.size() < n) {
        ramBytes.resize(n);
    }
    // Callers may fill ramBytes themselves and pass its own pointer, as makeChangeFromUpload and
    // checkRAMChanges do. Skipping the copy then matters, since memcpy must not be given
    // overlapping ranges.
    if (consoleBytes != ramBytes.data()) {
        std::memcpy(ramBytes.data(), consoleBytes, n);
    }
    return bufferPool.decode(worker, change, width, rows, rowStart, siz, format, ramBytes.data(), force,
                             shaderSet);
}

// Takes a change from the pool and decodes into it with force set. Null means that no change could
// be had or that the decode reported no pixels; in the second case the change is released first,
// so the caller only ever has to deal with a change that holds something.
FramebufferChange* Framebuffer::makeChangeFromBytes(RenderWorker* worker, FramebufferChangePool& changePool,
                                                    FramebufferWriteType type, uint8_t format,
                                                    const uint8_t* consoleBytes, uint32_t rowStart,
                                                    uint32_t rows, const BuiltinShaderSet& shaderSet) {
    const ChangeType changeType = type == FramebufferWriteType::Depth ? ChangeType::Depth : ChangeType::Color;
    FramebufferChange* change = changePool.use(worker, changeType, width, rows);
    if (change == nullptr) {
        return nullptr;
    }
    if (decodeIntoChange(worker, *change, consoleBytes, rowStart, rows, format, true, shaderSet) == 0) {
        changePool.release(change->id);
        return nullptr;
    }
    return change;
}

// Builds a change from bytes captured earlier under uploadId instead of from live memory. The
// entry is looked up by the address of the first wanted row: a framebuffer at 0x1000 with 640-byte
// rows and rowStart 2 asks for 0x1500.
FramebufferChange* Framebuffer::makeChangeFromUpload(RenderWorker* worker, const RAMUploadList& uploadList,
                                                     FramebufferChangePool& changePool,
                                                     FramebufferWriteType type, uint8_t format,
                                                     uint32_t uploadId, uint32_t rowStart, uint32_t rows,
                                                     const BuiltinShaderSet& shaderSet) {
    const uint64_t rb = imageRowBytes(width);
    const uint64_t address = addressStart + uint64_t(rowStart) * rb;
    // The address is computed in 64 bits, so one past the 32-bit range is refused here rather than
    // cut down to an unrelated address by the cast below.
    if (address > std::numeric_limits<uint32_t>::max()) {
        return nullptr;
    }
    const RAMUploadEntry* entry = uploadList.find(uploadId, uint32_t(address));
    if (entry == nullptr) {
        return nullptr;
    }
    // The list keeps only what lies inside console memory: decode just the rows it holds.
    const uint32_t held = rb == 0 ? 0 : uint32_t(std::min<uint64_t>(rows, (entry->length + rb - 1) / rb));
    if (held == 0) {
        return nullptr;
    }
    const uint64_t n = held * rb;
    if (ramBytes.size() < n) {
        ramBytes.resize(n);
    }
    // The last held row may be incomplete. With 640-byte rows, 4 rows asked and 1000 bytes held,
    // two rows (1280 bytes) are decoded: 1000 copied and 280 zeroed. Without the zeroing, the tail
    // would show whatever an earlier use left in ramBytes.
    const uint64_t copied = std::min<uint64_t>(n, entry->length);
    std::memcpy(ramBytes.data(), uploadList.data(*entry), copied);
    std::memset(ramBytes.data() + copied, 0, n - copied);
    return makeChangeFromBytes(worker, changePool, type, format, ramBytes.data(), rowStart, held, shaderSet);
}

void Framebuffer::queueReadback(RenderWorker* worker, RenderTarget& target, uint32_t pixels,
                                uint32_t rowStart, uint32_t rowEnd, uint8_t format, uint32_t sequence,
                                const BuiltinShaderSet& shaderSet) {
    // The dither index is taken from the counters as they stand now, so counters added after this
    // call do not affect the readback queued here.
    bufferPool.queueReadback(worker, target, pixels, rowStart, rowEnd, siz, format, ditherIndex(), sequence,
                             shaderSet);
}

uint64_t Framebuffer::copyReadbackToRAM(const ConsoleMemory& memory, uint32_t pixels, uint32_t rowStart,
                                        uint32_t rowEnd) {
    // The namespace is spelled out because this member's name hides the free function. It consumes
    // the pool's next queued readback, so calls must follow the order in which readbacks were
    // queued, with matching rows and width.
    return RO64::copyReadbackToRAM(bufferPool, memory, addressStart, pixels, siz, rowStart, rowEnd);
}

// Turns a loaded address range into a pixel rectangle of the framebuffer. With 2-byte pixels and
// 640-byte rows, a load starting 1284 bytes in gives top 2 and left 2. On false, key is left
// untouched and the caller has to treat the load as something other than a tile.
bool computeFramebufferTileRegion(const Framebuffer& entry, uint32_t start, uint32_t end, uint32_t loadWidth,
                                  uint32_t loadHeight, FramebufferTileKey& key) {
    const uint64_t rb = entry.imageRowBytes(entry.width);
    // Bytes per pixel: siz 1, 2 and 3 give 1, 2 and 4. siz 0 gives 0, since half-byte pixels have
    // no whole-byte position, and is rejected below.
    const uint32_t bpp = (1u << entry.siz) / 2;
    if (bpp == 0 || rb == 0) {
        return false;
    }
    uint64_t a = start;
    // A load that begins before the framebuffer is moved forward by whole rows, which keeps its
    // column. Starting 100 bytes early with 640-byte rows, it advances one row and lands at offset
    // 540.
    if (a < entry.addressStart) {
        a += (entry.addressStart - a + rb - 1) / rb * rb;
    }
    // From here on end > a >= addressStart holds, so the unsigned subtractions below cannot wrap.
    if (end <= a || a >= entry.addressEnd) {
        return false;
    }
    const uint64_t offset = a - entry.addressStart;
    // Counts rows that begin before both the end of the load and the end of the framebuffer. It
    // limits the rectangle even when loadHeight asks for more.
    const uint64_t rowsToEnd = (std::min<uint64_t>(end, entry.addressEnd) - entry.addressStart + rb - 1) / rb;
    // A start in the middle of a pixel has no left edge that could be expressed in whole pixels.
    if (offset % bpp != 0) {
        return false;
    }
    const uint64_t top = offset / rb;
    const uint64_t col = offset % rb;
    const uint64_t left = col / bpp;
    // Without a given width the load is taken to run to the end of its row: column byte 4 of 640
    // with 2-byte pixels gives left 2 and right 320.
    uint64_t right = loadWidth != 0 ? left + loadWidth : left + (rb - col) / bpp;
    uint64_t bottom;
    if (loadHeight != 0) {
        bottom = top + loadHeight;
    } else {
        // A load shorter than one row still covers one; otherwise partial rows at the end are
        // dropped, so 1300 bytes of 640-byte rows give 2.
        const uint64_t rows = std::max<uint64_t>(1, (end - a) / rb);
        if (col != 0 && rows > 1) {
            return false; // a load of several rows must start at a row boundary
        }
        bottom = top + rows;
    }
    right = std::min<uint64_t>(right, entry.width);
    bottom = std::min({bottom, uint64_t(entry.height), rowsToEnd});
    if (top >= bottom || left >= right) {
        return false;
    }
    // Starts from a default key so that fields not set below hold the same values every time.
    // loadTMEMFromFramebuffer hashes the key to recognise a region it has already copied.
    key = FramebufferTileKey{};
    key.address = entry.addressStart;
    key.siz = entry.siz;
    key.fmt = entry.fmt;
    key.left = uint32_t(left);
    key.top = uint32_t(top);
    key.right = uint32_t(right);
    key.bottom = uint32_t(bottom);
    // Keeps the load's own width even if right was clamped to the framebuffer, because
    // findTMEMRanges compares this value with the tile's line.
    key.lineWidth = loadWidth != 0 ? loadWidth : uint32_t(right - left);
    key.ditherIndex = entry.ditherIndex();
    return true;
}

// The manager.

FramebufferManager::FramebufferManager() = default;

FramebufferManager::~FramebufferManager() {
    // Changes first, then what depends on nothing else; entries last.
    changePool = FramebufferChangePool();
    tmemRanges.clear();
    reinterpretationIds.clear();
    clearTileCopies();
    // The list holds raw pointers to objects owned by framebuffers, so it is emptied before they
    // are destroyed.
    order.clear();
    framebuffers.clear();
}

// Finds or creates the entry at this address and binds it with the given shape. While width and
// siz stay the same, the height only grows: 240 followed by 200 stays 240. A change of either
// starts over from the new height, since the old rows no longer mean the same bytes.
Framebuffer& FramebufferManager::get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) {
    std::unique_ptr<Framebuffer>& slot = framebuffers[address];
    if (slot == nullptr) {
        // The entry is held by pointer, so the raw pointer stored in order stays valid until
        // destroyFramebuffers or the destructor removes the entry.
        slot = std::make_unique<Framebuffer>();
        order.push_back(slot.get());
    }
    Framebuffer& entry = *slot;
    // Both comparisons need the previous shape and must come before siz and width are overwritten
    // below.
    entry.widthChanged = width != entry.width;
    entry.sizChanged = siz != entry.siz;
    if (entry.widthChanged || entry.sizChanged) {
        entry.maxHeight = height;
        entry.loadedHeight = 0;
    } else {
        entry.maxHeight = std::max(entry.maxHeight, height);
    }
    entry.height = entry.maxHeight;
    entry.siz = siz;
    entry.width = width;
    entry.addressStart = address;
    // The game chooses every number here: the end saturates instead of wrapping.
    entry.addressEnd = saturate32(uint64_t(address) + entry.imageRowBytes(width) * entry.height);
    return entry;
}

Framebuffer* FramebufferManager::find(uint32_t address) {
    auto it = framebuffers.find(address);
    return it == framebuffers.end() ? nullptr : it->second.get();
}

// Picks the overlapping entry with the newest timestamp. Because of >=, the entry created later
// wins when timestamps are equal. Returns null when nothing overlaps.
Framebuffer* FramebufferManager::findMostRecentOverlapping(uint32_t start, uint32_t end) {
    Framebuffer* best = nullptr;
    for (Framebuffer* entry : order) {
        if (entry->overlaps(start, end) && (best == nullptr || entry->timestamp >= best->timestamp)) {
            best = entry;
        }
    }
    return best;
}

void FramebufferManager::destroyFramebuffers(const std::vector<uint32_t>& addresses) {
    for (uint32_t address : addresses) {
        auto it = framebuffers.find(address);
        if (it == framebuffers.end()) {
            continue;
        }
        // Removed from the list first, while the pointer can still be read from the map; the erase
        // below frees the object. Any Framebuffer pointer a caller kept for this address is
        // invalid afterwards.
        std::erase(order, it->second.get());
        framebuffers.erase(it);
    }
}

// Starts a new round of height tracking. With maxHeight at 0, the next get() takes its height as
// given, so a framebuffer may shrink; until then hashFramebufferRAM passes the entry over.
void FramebufferManager::resetTracking() {
    for (Framebuffer* entry : order) {
        entry->maxHeight = 0;
        entry->ditherCounters.fill(0);
    }
}

void FramebufferManager::resetFrame() {
    changePool.reset();
    reinterpretationIds.clear();
    // Advancing the counter frees every tile copy claimed earlier for reuse and makes the copy ids
    // cached in the entries stale.
    ++currentFrame;
}

void FramebufferManager::markOverlappingDirty(const Framebuffer& entry, uint32_t start, uint32_t end) {
    for (Framebuffer* other : order) {
        if (other != &entry && other->overlaps(start, end)) {
            other->overlapDirty = true;
        }
    }
}

// TMEM ranges.

void FramebufferManager::addTMEMRange(uint32_t address, uint32_t tmemStart, uint32_t size, uint32_t mask,
                                      bool bothHalves, bool overlapsDrawn,
                                      std::vector<FramebufferTMEMRange*>* collect) {
    // Cleared before the early return, so a load of size zero leaves the caller an empty list and
    // not pointers from an earlier call.
    if (collect != nullptr) {
        collect->clear();
    }
    if (size == 0) {
        return;
    }
    // A load past the end of the area the mask addresses is kept as one record from its start: removals
    // cut it in two pieces, and a tile only matches a record that holds its whole range.
    const uint32_t a = tmemStart & mask;
    // With bothHalves the same load is recorded twice, 256 apart: start 16 and size 64 give [16,
    // 80) and [272, 336).
    for (uint32_t half = 0; half < (bothHalves ? 2u : 1u); ++half) {
        FramebufferTMEMRange range;
        range.start = a + half * 256;
        range.end = a + size + half * 256;
        range.tileKey.address = address;
        range.overlapsDrawn = overlapsDrawn;
        tmemRanges.push_back(range);
        if (collect != nullptr) {
            // The pointers are used after further pushes, so this relies on a container whose
            // elements stay in place when it grows. removeTMEMRange relies on the same when it
            // appends a tail while holding a reference.
            collect->push_back(&tmemRanges.back());
        }
    }
}

// Forgets what the ranges say about overwritten TMEM: covered ranges go, partly covered ones are
// trimmed or split. Removing [120, 150) from [100, 200) leaves [100, 120) and [150, 200).
void FramebufferManager::removeTMEMRange(uint32_t tmemStart, uint32_t size, uint32_t mask) {
    uint32_t a = tmemStart & mask;
    uint32_t e = a + size;
    const uint32_t w = mask + 1;
    // A removal past the end wraps to the start. With mask 511, start 500 and size 30, the
    // recursive call removes [500, 512) and the loop below [0, 18). The recursive call ends
    // exactly at the limit, so it never recurses again, and the min stops the wrapped part where
    // the first began.
    if (e > w) {
        removeTMEMRange(a, w - a, mask);
        e = std::min(a + size - w, a);
        a = 0;
    }
    for (auto it = tmemRanges.begin(); it != tmemRanges.end();) {
        FramebufferTMEMRange& range = *it;
        if (!(range.start < e && a < range.end)) {
            ++it;
            continue;
        }
        if (range.start >= a && range.end <= e) {
            it = tmemRanges.erase(it);
            continue;
        }
        // What is left no longer holds the whole tile, so the key returns to its default.
        // overlapsDrawn is kept, which lets the remainder still report a partial match.
        range.tileKey = FramebufferTileKey{};
        if (range.start <= a) {
            if (range.end > e) {
                FramebufferTMEMRange tail;
                // The tail starts at e, so when the loop reaches it at the end of the list it is
                // passed over as not overlapping.
                tail.start = e;
                tail.end = range.end;
                tail.tileCopyId = range.tileCopyId;
                tail.overlapsDrawn = range.overlapsDrawn;
                tmemRanges.push_back(tail);
            }
            range.end = a;
            // Happens when the range began exactly at a: nothing remains in front of the cut.
            if (range.start >= range.end) {
                it = tmemRanges.erase(it);
                continue;
            }
        } else {
            range.start = e;
        }
        ++it;
    }
}

// The ranges stay and can still be matched as tiles; they just stop reporting partial overlap.
void FramebufferManager::clearTMEMRangeFlags() {
    for (FramebufferTMEMRange& range : tmemRanges) {
        range.overlapsDrawn = false;
    }
}

// Looks for a recorded load that holds all of [tmemStart, tmemEnd) and whose row layout fits the
// tile. The first range with a usable key that holds the tile decides: if its layout does not fit,
// the search ends with only the partial flag to go by. That flag is collected from the ranges
// visited up to then.
FramebufferTileMatch FramebufferManager::findTMEMRanges(uint32_t tmemStart, uint32_t tmemEnd, uint32_t line,
                                                        uint8_t siz, uint8_t fmt, bool checkUpper,
                                                        uint32_t palette) const {
    FramebufferTileMatch match;
    const bool rgba32 = siz == 3 && fmt == 0;
    for (const FramebufferTMEMRange& range : tmemRanges) {
        if (!match.partial && range.overlapsDrawn && range.start < tmemEnd && tmemStart < range.end) {
            match.partial = true;
        }
        const FramebufferTileKey& key = range.tileKey;
        if (!key.valid() || range.start > tmemStart || range.end < tmemEnd) {
            continue;
        }
        bool reinterpret;
        // Between two siz 2 images, formats 0 and 5 may stand for each other without
        // reinterpretation; any other format difference needs it. Otherwise a siz 1 copy is
        // reinterpreted even when the formats agree.
        if (key.siz == 2 && siz == 2) {
            const bool depthAsColor = (fmt == 5 && key.fmt == 0) || (key.fmt == 5 && fmt == 0);
            reinterpret = !depthAsColor && key.fmt != fmt;
        } else {
            reinterpret = key.siz == 1 || key.fmt != fmt;
        }
        uint32_t width = key.right - key.left;
        const uint32_t height = key.bottom - key.top;
        uint32_t matchLine = line;
        if (key.lineWidth != line || key.siz != siz) {
            if (key.siz > siz && line > key.lineWidth) {
                const uint32_t d = key.siz - siz;
                if ((key.lineWidth << d) != line) {
                    return match;
                }
                width <<= d;
            } else if (siz > key.siz && key.lineWidth > line) {
                const uint32_t d = siz - key.siz;
                if ((line << d) != key.lineWidth) {
                    return match;
                }
                width >>= d;
                matchLine = key.lineWidth >> d;
            } else {
                return match;
            }
            reinterpret = true;
        }
        // For siz 3 with format 0 the texels are spread over both halves, so another range from
        // the same copy must hold the area 256 higher. A load recorded with bothHalves provides
        // such a pair.
        if (rgba32) {
            const bool upperHalf = std::any_of(tmemRanges.begin(), tmemRanges.end(), [&](const auto& other) {
                return &other != &range && other.tileCopyId == range.tileCopyId &&
                       other.start <= range.start + 256 && other.end >= range.end + 256;
            });
            if (!upperHalf) {
                return match;
            }
        }
        match.tileCopyId = range.tileCopyId;
        match.width = width;
        match.height = height;
        match.lineWidth = matchLine;
        match.siz = key.siz;
        match.fmt = key.fmt;
        match.reinterpret = reinterpret;
        return match;
    }
    // Reached only when no range held the tile. It asks whether the upper area the tile also reads
    // came from a drawn framebuffer: for siz 0 that is a single palette of 16 entries, so palette
    // 3 checks [304, 320); other sizes check the whole upper half.
    if (checkUpper && !match.partial) {
        uint32_t upperStart, upperEnd;
        if (rgba32) {
            upperStart = tmemStart + 256;
            upperEnd = tmemEnd + 256;
        } else if (siz == 0) {
            upperStart = palette * 16 + 256;
            upperEnd = upperStart + 16;
        } else {
            upperStart = 256;
            upperEnd = 512;
        }
        for (const FramebufferTMEMRange& range : tmemRanges) {
            if (range.overlapsDrawn && range.start < upperEnd && upperStart < range.end) {
                match.partial = true;
                break;
            }
        }
    }
    return match;
}

// Records a TMEM load whose source overlaps a framebuffer and, where it forms a tile, queues the
// copy that tiles will sample. Ranges already in the list are not removed here, and findTMEMRanges
// takes the first one that holds a tile, so removeTMEMRange has to run first for the overwritten
// area.
void FramebufferManager::loadTMEMFromFramebuffer(uint32_t start, uint32_t end, uint32_t tmemStart,
                                                 uint32_t size, uint32_t mask, bool bothHalves,
                                                 bool mayBeTile, uint32_t loadWidth, uint32_t loadHeight,
                                                 std::vector<FramebufferOperation>& operations) {
    Framebuffer* entry = findMostRecentOverlapping(start, end);
    if (entry == nullptr) {
        return;
    }
    const uint64_t drawnEnd = entry->addressStart + entry->imageRowBytes(entry->width) * entry->maxHeight;
    const bool overlapsDrawn = start < drawnEnd && entry->addressStart < end;
    FramebufferTileKey key;
    if (!mayBeTile || !computeFramebufferTileRegion(*entry, start, end, loadWidth, loadHeight, key)) {
        // Even without a tile region the range is recorded, so that a later lookup can tell that
        // the texture partly comes from drawn pixels.
        addTMEMRange(entry->addressStart, tmemStart, size, mask, bothHalves, overlapsDrawn, nullptr);
        return;
    }
    std::vector<FramebufferTMEMRange*> added;
    addTMEMRange(entry->addressStart, tmemStart, size, mask, bothHalves, overlapsDrawn, &added);
    // Cached copies are valid for one frame and one timestamp. Once the framebuffer is drawn
    // again, the same region needs a new copy with the new pixels.
    if (currentFrame != entry->tileCopyFrame || entry->timestamp != entry->tileCopyTimestamp) {
        entry->tileCopyIds.clear();
        entry->tileCopyFrame = currentFrame;
        entry->tileCopyTimestamp = entry->timestamp;
    }
    const uint64_t h = hash32ByteKey(key);
    uint64_t id;
    // Repeated loads of the same region share one copy, and the operation is queued only the first
    // time.
    if (auto it = entry->tileCopyIds.find(h); it != entry->tileCopyIds.end()) {
        id = it->second;
    } else {
        id = findTileCopyId(key.right - key.left, key.bottom - key.top);
        operations.push_back(FramebufferOperation::makeTileCopy(id, key));
        entry->tileCopyIds.emplace(h, id);
    }
    // Both halves get the same copy id, which is how findTMEMRanges recognises them as belonging
    // together.
    for (FramebufferTMEMRange* range : added) {
        range->tileKey = key;
        range->tileCopyId = id;
    }
}

// RAM tracking.

namespace {

uint64_t hashDrawnBytes(const Framebuffer& entry, const ConsoleMemory& memory,
                        std::vector<uint8_t>& scratch) {
    // Bytes past the end of memory read as zero, as the upload list holds them.
    scratch.resize(entry.drawnBytes);
    readConsoleBytes(memory, entry.addressStart, scratch.size(), scratch.data());
    return XXH3_64bits(scratch.data(), scratch.size());
}

} // namespace

// Notes that the GPU wrote the first bytes of the entry. drawnBytes only grows here, while
// changedBytes falls by the amount redrawn, down to zero at least: 1000 changed and 640 drawn
// leaves 360. Others overlapping the bytes just drawn are marked dirty.
void FramebufferManager::recordDrawn(Framebuffer& entry, uint64_t bytes, uint8_t format, uint64_t stamp) {
    const uint32_t n = saturate32(bytes);
    entry.drawnBytes = std::max(entry.drawnBytes, n);
    entry.changedBytes = entry.changedBytes > n ? entry.changedBytes - n : 0;
    entry.fmt = format;
    entry.timestamp = stamp;
    markOverlappingDirty(entry, entry.addressStart, saturate32(uint64_t(entry.addressStart) + n));
}

// Appends the entries whose memory no longer matches their stored hash. Without storeHash the old
// value remains, so the same difference is reported again on the next call.
void FramebufferManager::collectChangedRanges(const ConsoleMemory& memory, std::vector<Framebuffer*>& changed,
                                              bool storeHash) {
    std::vector<uint8_t> scratch;
    for (Framebuffer* entry : order) {
        // Bytes no pair drew are the game's own: there is nothing of the GPU's to keep in step.
        if (entry->drawnBytes == 0) {
            continue;
        }
        const uint64_t hash = hashDrawnBytes(*entry, memory, scratch);
        if (hash != entry->ramHash) {
            changed.push_back(entry);
            if (storeHash) {
                entry->ramHash = hash;
            }
        }
    }
}

// Takes the present memory contents as the baseline for collectChangedRanges. The hash covers
// drawnBytes, so it has to be taken again after that count has grown, or the differing length
// alone will normally look like a change.
void FramebufferManager::hashFramebufferRAM(const ConsoleMemory& memory) {
    std::vector<uint8_t> scratch;
    for (Framebuffer* entry : order) {
        if (entry->maxHeight != 0 && entry->drawnBytes != 0) {
            entry->ramHash = hashDrawnBytes(*entry, memory, scratch);
        }
    }
}

void FramebufferManager::copyRAMRanges(RAMUploadList& uploadList, const ConsoleMemory& memory,
                                       uint32_t uploadId) {
    for (Framebuffer* entry : order) {
        uploadList.addConsoleRange(uploadId, memory, entry->addressStart, entry->drawnBytes);
    }
}

void FramebufferManager::checkRAMChanges(RenderWorker* worker, Framebuffer* const* checked, size_t count,
                                         FramebufferChangePool& pool, const ConsoleMemory& memory,
                                         bool discardMostlyChanged,
                                         std::vector<FramebufferOperation>& operations,
                                         std::vector<uint32_t>& discarded,
                                         const BuiltinShaderSet& shaderSet) {
    // Only operations starts empty; addresses are appended to whatever discarded already holds.
    operations.clear();
    for (size_t i = 0; i < count; ++i) {
        Framebuffer& entry = *checked[i];
        // Every row the hash covers: a write below the rows the entry was last bound with changed the hash
        // as much as one above, and is lost for good when the stored hash takes it in undecoded.
        const uint64_t rb = entry.imageRowBytes(entry.width);
        // Rounded up to whole rows: an entry now bound with 200 rows of 640 bytes, but with 153600
        // bytes drawn, is checked over 240 rows.
        const uint64_t drawnRows = rb == 0 ? 0 : (uint64_t(entry.drawnBytes) + rb - 1) / rb;
        const uint32_t rows = rowsInsideMemory(
            entry, memory, 0,
            uint32_t(std::min<uint64_t>(std::max<uint64_t>(entry.height, drawnRows), kMaxTargetDimension)));
        if (rows == 0) {
            continue;
        }
        const ChangeType type = entry.fmt == kDepthImageFormat ? ChangeType::Depth : ChangeType::Color;
        FramebufferChange* change = pool.use(worker, type, entry.width, rows);
        if (change == nullptr) {
            continue;
        }
        const uint64_t n = rows * entry.imageRowBytes(entry.width);
        if (entry.ramBytes.size() < n) {
            entry.ramBytes.resize(n);
        }
        readConsoleBytes(memory, entry.addressStart, n, entry.ramBytes.data());
        // Decodes without force, so bytes equal to the pool's last upload give zero. The pointer
        // is ramBytes itself, already large enough for these rows, so the decode neither copies
        // nor moves it.
        const uint32_t changedPixels = entry.decodeIntoChange(worker, *change, entry.ramBytes.data(), 0, rows,
                                                              entry.fmt, false, shaderSet);
        if (changedPixels == 0) {
            pool.release(change->id);
            continue;
        }
        // Converts pixels to bytes; shifting before halving keeps half-byte pixels right: 100
        // pixels are 200 bytes at siz 2 and 50 at siz 0. The sum is formed in 64 bits and
        // saturated.
        entry.changedBytes = saturate32(entry.changedBytes + ((uint64_t(changedPixels) << entry.siz) / 2));
        // The limit is a quarter of the drawn bytes: with 153600 drawn, 38400 changed bytes or
        // more put the entry on the discard list. The total carries over from earlier checks and
        // falls only as recordDrawn reports new drawing.
        if (!discardMostlyChanged || entry.changedBytes < entry.drawnBytes / 4) {
            operations.push_back(FramebufferOperation::makeRAMChange(entry.addressStart, change->id));
        } else {
            // Only the address is listed; the entry stays alive, since the caller's array still
            // points to it.
            discarded.push_back(entry.addressStart);
        }
    }
}

// Tile copies.

uint64_t FramebufferManager::findTileCopyId(uint32_t width, uint32_t height) {
    // A copy not claimed this frame is taken back for a request of the same size class: sizes rounded up
    // to 32 pixels, compared in framebuffer pixels so the rule holds at every resolution scale.
    uint64_t largest = 0;
    for (auto& [id, copy] : tileCopies) {
        largest = std::max(largest, id);
        // The frame check keeps a copy that is already claimed from being overwritten within the
        // same frame. An idle 300x200 copy can serve 310x220, as both round up to 320x224.
        if (copy.claimFrame != currentFrame && roundUp32(copy.requestWidth) == roundUp32(width) &&
            roundUp32(copy.requestHeight) == roundUp32(height)) {
            copy.width = copy.requestWidth = width;
            copy.height = copy.requestHeight = height;
            copy.claimFrame = currentFrame;
            return id;
        }
    }
    // The loop has visited every copy by now, so largest + 1 is unused. Ids given out here start
    // at 1.
    const uint64_t id = largest + 1;
    FramebufferTileCopy& copy = tileCopies[id];
    copy.id = id;
    copy.width = copy.requestWidth = width;
    copy.height = copy.requestHeight = height;
    copy.claimFrame = currentFrame;
    return id;
}

void FramebufferManager::clearTileCopies() {
    tileCopies.clear();
}

FramebufferTileCopy* FramebufferManager::findTileCopy(uint64_t id) {
    auto it = tileCopies.find(id);
    return it == tileCopies.end() ? nullptr : &it->second;
}

// Unlike findTileCopy, this creates the copy when the id is unknown. It sets only the id; sizes
// and claim frame are left for the caller.
FramebufferTileCopy& FramebufferManager::tileCopy(uint64_t id) {
    FramebufferTileCopy& copy = tileCopies[id];
    copy.id = id;
    return copy;
}

// Operations.

void FramebufferManager::performOperations(RenderWorker* worker,
                                           const std::vector<FramebufferOperation>& operations,
                                           const ResolutionScale& scale, RenderTargetManager& targetManager,
                                           std::vector<RenderTarget*>& resizedTargets) {
    if (tileOperations == nullptr) {
        return;
    }
    for (const FramebufferOperation& operation : operations) {
        // RAM changes need no preparation; uploadChanges applies them.
        if (operation.type == FramebufferOperationType::TileCopy ||
            operation.type == FramebufferOperationType::TileReinterpretation) {
            tileOperations->prepare(*this, worker, operation, scale, targetManager, resizedTargets);
        }
    }
}

void FramebufferManager::uploadChanges(RenderWorker* worker, FramebufferChangePool& pool,
                                       const RAMUploadList& uploadList, const BuiltinShaderSet& shaderSet,
                                       const std::vector<FramebufferOperation>& operations,
                                       RenderTargetManager& targetManager, uint32_t pairIndex,
                                       uint64_t workloadId) {
    // Begin and finish enclose the whole list once, with the operations taken in list order
    // between them.
    if (tileOperations != nullptr) {
        tileOperations->beginRecording(*this);
    }
    for (const FramebufferOperation& operation : operations) {
        switch (operation.type) {
        case FramebufferOperationType::RAMChange:
            applyRAMChange(worker, pool, operation, targetManager, shaderSet);
            break;
        case FramebufferOperationType::TileCopy:
        case FramebufferOperationType::TileReinterpretation:
            if (tileOperations != nullptr) {
                tileOperations->record(*this, worker, operation, uploadList, targetManager, pairIndex,
                                       workloadId, shaderSet);
            }
            break;
        case FramebufferOperationType::None:
            break;
        }
    }
    if (tileOperations != nullptr) {
        tileOperations->finishRecording(*this, worker, shaderSet);
    }
}

void FramebufferManager::performOperationsAndUploadChanges(
    RenderWorker* worker, FramebufferChangePool& pool, const RAMUploadList& uploadList,
    const BuiltinShaderSet& shaderSet, const std::vector<FramebufferOperation>& operations,
    RenderTargetManager& targetManager, const ResolutionScale& scale, uint32_t pairIndex, uint64_t workloadId,
    std::vector<RenderTarget*>& resizedTargets) {
    // The descriptor sets of reinterpretations belong to the tile operations, which rewind them once per
    // command list: rewinding them here, per pair, would rewrite sets that earlier pairs of the same list
    // still have to read.
    performOperations(worker, operations, scale, targetManager, resizedTargets);
    // Runs after the preparation of all operations, not alternating with it, so nothing is
    // recorded while later operations of the list could still resize targets in their prepare
    // step.
    uploadChanges(worker, pool, uploadList, shaderSet, operations, targetManager, pairIndex, workloadId);
}

void FramebufferManager::applyRAMChange(RenderWorker* worker, FramebufferChangePool& pool,
                                        const FramebufferOperation& operation,
                                        RenderTargetManager& targetManager,
                                        const BuiltinShaderSet& shaderSet) {
    Framebuffer* entry = find(operation.address);
    // The last write type is part of the target's key below, so an entry without one names no
    // target to draw into.
    if (entry == nullptr || entry->lastWriteType == FramebufferWriteType::None) {
        return;
    }
    FramebufferChange* change = pool.get(operation.changeId);
    if (change == nullptr) {
        return;
    }
    RenderTarget* target = targetManager.get(
        RenderTargetKey{entry->addressStart, entry->width, entry->siz, uint32_t(entry->lastWriteType)},
        false);
    // With no target, or an empty one, there are no GPU pixels to correct, and the change is
    // dropped.
    if (target != nullptr && !target->isEmpty()) {
        // Every row the check decoded (rows past the end of console memory never were), also those below
        // the rows the entry is bound with now: a frame that binds it shorter than the one the game wrote
        // over leaves the target's lower rows as they were, which must take the game's pixels too.
        target->copyFromChanges(worker, *change, entry->width,
                                std::min(change->rows, target->framebufferRows()), 0, shaderSet);
    }
}

} // namespace RO64
