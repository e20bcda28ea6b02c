/*
 * Captures the local pairs of up to two frames, with their world matrices and the triangles that
 * touch them, into one fixed-size record and writes it to a file once. A watcher thread arms the
 * state when a file appears at the arm path. From then on `begin_snapshot_attempt` opens an
 * attempt, `record_workload_for_snapshot` gathers a workload's data into the working record, and
 * `finish_snapshot_attempt` publishes it and, once the capture is complete, hands a copy to a
 * writer thread. The state's mutex guards the flags and the working record that these calls and
 * the threads share.
 */
#include "renderer/workload/interpolation/local_pair_snapshot.h"

#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "renderer/display_list/workload.h"
#include "renderer/workload/interpolation/diagnostic_files.h"

namespace RO64 {

namespace {

// Atomic, so the source can be set on one thread while another records; null means no pairs.
std::atomic<LocalPairSource> source{nullptr};

// Field offsets of the record (little-endian, as the file holds it).
constexpr size_t kFramesAt = 64, kEntriesAt = 28, kEntrySize = 156, kTrianglesAt = 2528, kTriangleSize = 224,
                 kCornerSize = 72, kMaxEntries = 16, kMaxTriangles = 192;

// Stores the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        p[i] = uint8_t(v >> (8 * i));
    }
}
void put64(uint8_t* p, uint64_t v) {
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
// Copies the bits rather than converting the value, so negative zero and NaN patterns survive.
void putF(uint8_t* p, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    put32(p, bits);
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool finite16(const float* m) {
    for (int i = 0; i < 16; i++) {
        if (!std::isfinite(m[i])) {
            return false;
        }
    }
    return true;
}

// Fills one frame slot. The running counts live in the slot itself, entries at byte 20 and
// triangles at byte 24, so what the file holds and what the code counts can't differ.
struct Recorder {
    LocalPairSnapshot& r;
    const LocalPairFrameInput& in;
    uint8_t* slot;

    // Returns false so that a caller can record the reason and leave in one statement.
    bool fail(uint8_t reason) {
        fail_local_pair_attempt(r, reason);
        return false;
    }
    uint32_t entryCount() const { return get32(slot + 20); }
    uint8_t* entry(uint32_t i) const { return slot + kEntriesAt + i * kEntrySize; }

    // The index of world w's entry, added when new; -1 after a failure.
    int entryOf(uint32_t w, const LocalPair* pair) {
        const uint32_t count = entryCount();
        for (uint32_t i = 0; i < count; i++) {
            if (get32(entry(i)) == w) {
                return int(i);
            }
        }
        // A world past the 16th entry ends the attempt instead of being dropped, so a counted
        // frame has an entry for each world its triangles use.
        if (count >= kMaxEntries) {
            return fail(6), -1;
        }
        if (w >= in.worldCount || w >= in.worldValid.size() || w >= in.worldSlot.size()) {
            return fail(2), -1;
        }
        // The world needs a partner, and the partner's index must lie inside the previous frame's
        // matrices, before either matrix is fetched.
        if (in.worldValid[w] == 0) {
            return fail(3), -1;
        }
        if (in.worldSlot[w] >= in.matrixCount) {
            return fail(2), -1;
        }
        if (in.fetchMatrix == nullptr) {
            return fail(1), -1;
        }
        // The entry holds the world at 0, its previous index at 4, the current matrix at 12, the
        // previous one at 76 (12 + 64) and the pair's values at 140 (76 + 64), which fills its 156
        // bytes.
        uint8_t* e = entry(count);
        put32(e, w);
        put32(e + 4, in.worldSlot[w]);
        e[8] = 1;
        float current[16], previous[16];
        in.fetchMatrix(in.fetchContext, w, 0, current);
        in.fetchMatrix(in.fetchContext, w, 1, previous);
        for (int i = 0; i < 16; i++) {
            putF(e + 12 + 4 * i, current[i]);
            putF(e + 76 + 4 * i, previous[i]);
        }
        if (!finite16(current) || !finite16(previous)) {
            return fail(4), -1;
        }
        // A world reached only through a triangle corner has no pair; its flag bytes and values
        // stay zero from the clearing of the slot.
        if (pair != nullptr) {
            e[9] = 1;
            e[10] = pair->flag;
            for (int i = 0; i < 4; i++) {
                put32(e + 140 + 4 * i, pair->values[i]);
            }
        }
        // Counted last, so an entry that failed on the way is never part of the count.
        put32(slot + 20, count + 1);
        return int(count);
    }

    const LocalPair* pairOf(uint32_t w) const {
        for (const LocalPair& pair : in.pairs) {
            if (pair.worldIndex == w) {
                return &pair;
            }
        }
        return nullptr;
    }
};

// One triangle corner resolved through the index and vertex arrays; `position` is its place in the
// triangle indices and is 64 bits wide so the sum behind it can't wrap.
struct Corner {
    uint64_t position = 0;
    uint32_t vertex = 0, world = 0;
    float local[3] = {};
    uint8_t byte = 0;
    uint16_t value = 0;
};

} // namespace

void setLocalPairSource(LocalPairSource s) {
    source.store(s);
}

LocalPairSource localPairSource() {
    return source.load();
}

// Ends the attempt: byte 0 goes to 0, which makes `record_local_pair_frame` refuse further frames,
// and the frame count returns to 0, so frames recorded earlier in the attempt no longer count.
// Each reason has a 4-byte counter from byte 4 on; that of reason 12 is at 52, the last place
// before the frame count at 56.
void fail_local_pair_attempt(LocalPairSnapshot& r, uint8_t reason) {
    r[0] = 0;
    r[1] = reason;
    uint8_t* counter = r.data() + 4 + 4 * reason;
    put32(counter, get32(counter) + 1);
    put32(r.data() + 56, 0);
}

// Adds one frame to an active record. A frame without pairs succeeds without using one of the two
// slots; a failure ends the whole attempt, not just this frame.
bool record_local_pair_frame(LocalPairSnapshot& r, const LocalPairFrameInput& in) {
    if (r[0] == 0) {
        return false;
    }
    if (in.pairs.empty()) {
        return true;
    }
    const uint32_t frameCount = get32(r.data() + 56);
    // The index is capped at 1 so the slot pointer stays inside the record even when two frames
    // are already there; the check below then refuses the third before anything is written to the
    // slot.
    Recorder rec{r, in, r.data() + kFramesAt + size_t(std::min(frameCount, 1u)) * kLocalPairFrameSize};
    if (in.pairs.size() > kMaxEntries) {
        return rec.fail(6);
    }
    if (frameCount >= 2) {
        return rec.fail(8);
    }
    // Two pairs of the same world would share one entry and the second's values would be lost, so
    // a duplicate fails the attempt.
    for (size_t i = 0; i < in.pairs.size(); i++) {
        for (size_t j = i + 1; j < in.pairs.size(); j++) {
            if (in.pairs[i].worldIndex == in.pairs[j].worldIndex) {
                return rec.fail(5);
            }
        }
    }
    if (in.previousMissing) {
        return rec.fail(2);
    }
    if (!in.pairTableValid || in.workloadId == 0 || in.previousWorkloadId == 0 || in.fetchMatrix == nullptr ||
        in.worldValid.empty() || in.worldSlot.empty()) {
        return rec.fail(1);
    }
    uint8_t* slot = rec.slot;
    // The slot may still hold an earlier attempt's bytes, and the counts at 20 and 24 must start
    // at zero for `entryOf` and the triangle loop.
    std::memset(slot, 0, kLocalPairFrameSize);
    put64(slot, in.workloadId);
    put64(slot + 8, in.previousWorkloadId);
    put32(slot + 16, in.previousSlot);
    // The paired worlds go in first, so they take the first entries in the order of the pairs;
    // worlds found through corners follow.
    for (const LocalPair& pair : in.pairs) {
        if (rec.entryOf(pair.worldIndex, &pair) < 0) {
            return false;
        }
    }
    // Resolves corner c of the range's triangle m, checking each index before it is used for the
    // next lookup. With firstIndex 30, m 2 and c 1 the position is 3 * 2 + 30 + 1 = 37.
    auto fetchCorner = [&](const LocalPairRange& range, uint64_t m, int c, Corner& out) {
        // The first count whose triple no longer fits in 32 bits: 3 * 1431655765 is 4294967295,
        // one triangle more passes it.
        if (range.triangleCount >= 1431655766u || in.triangleIndices.empty()) {
            return rec.fail(10);
        }
        out.position = 3 * m + range.firstIndex + uint64_t(c);
        if (out.position >= in.triangleIndices.size()) {
            return rec.fail(10);
        }
        out.vertex = in.triangleIndices[out.position];
        if (out.vertex >= in.vertexWorldIndices.size()) {
            return rec.fail(10);
        }
        out.world = in.vertexWorldIndices[out.vertex];
        if (out.world >= in.worldCount) {
            return rec.fail(2);
        }
        // Positions are flat, three floats to a vertex, so vertex v needs 3v + 3 of them.
        if (3 * size_t(out.vertex) + 3 > in.positions.size() || out.vertex >= in.vertexBytes.size() ||
            out.vertex >= in.vertexShorts.size()) {
            return rec.fail(1);
        }
        for (int k = 0; k < 3; k++) {
            out.local[k] = in.positions[3 * size_t(out.vertex) + k];
            if (!std::isfinite(out.local[k])) {
                return rec.fail(4);
            }
        }
        out.byte = in.vertexBytes[out.vertex];
        out.value = in.vertexShorts[out.vertex];
        return true;
    };
    for (const LocalPairRange& range : in.ranges) {
        const uint32_t firstTriangle = get32(slot + 24);
        bool mixed = false;
        bool haveFirst = false;
        uint32_t firstWorld = 0;
        // m counts the skipped triangles too, so the number stored with a corner is its triangle's
        // place in the draw, not in the record.
        for (uint64_t m = 0; m < range.triangleCount; m++) {
            Corner corners[3];
            for (int c = 0; c < 3; c++) {
                if (!fetchCorner(range, m, c, corners[c])) {
                    return false;
                }
            }
            // A triangle is kept when at least one corner belongs to a paired world; its other
            // corners are then recorded too, with entries for their worlds.
            if (rec.pairOf(corners[0].world) == nullptr && rec.pairOf(corners[1].world) == nullptr &&
                rec.pairOf(corners[2].world) == nullptr) {
                continue;
            }
            const uint32_t t = get32(slot + 24);
            // More than 192 triangles fail the attempt; the list is never cut short silently.
            if (t >= kMaxTriangles) {
                return rec.fail(7);
            }
            uint8_t* tri = slot + kTrianglesAt + t * kTriangleSize;
            for (int c = 0; c < 3; c++) {
                const Corner& k = corners[c];
                const int e = rec.entryOf(k.world, rec.pairOf(k.world));
                if (e < 0) {
                    return false;
                }
                uint8_t* p = tri + c * kCornerSize;
                // The position is stored in 32 bits below, and 0xFFFFFFFF is kept out of the
                // record.
                if (k.vertex >= in.vertexWorldIndices.size() || k.position > 4294967294ull) {
                    std::memset(p, 0, 40);
                    return rec.fail(10);
                }
                // The first 40 bytes identify the corner (workload, pair, projection, draw,
                // triangle, corner, position, vertex, world) and are what the repeat test below
                // compares. The data read from the vertex starts at byte 40.
                put64(p, in.workloadId);
                put32(p + 8, range.pairIndex);
                put32(p + 12, range.projectionIndex);
                put32(p + 16, range.drawIndex);
                put32(p + 20, uint32_t(m));
                p[24] = uint8_t(c);
                put32(p + 28, uint32_t(k.position));
                put32(p + 32, k.vertex);
                put16(p + 36, uint16_t(k.world));
                for (int i = 0; i < 3; i++) {
                    putF(p + 40 + 4 * i, k.local[i]);
                }
                put16(p + 52, uint16_t(e));
                p[54] = k.byte;
                put16(p + 56, k.value);
                put32(p + 60, range.pairValue);
                p[64] = range.valid;
                // The same corner recorded twice means the draw ranges overlap.
                for (uint32_t o = 0; o < t; o++) {
                    for (int oc = 0; oc < 3; oc++) {
                        if (std::memcmp(slot + kTrianglesAt + o * kTriangleSize + oc * kCornerSize, p, 40) ==
                            0) {
                            return rec.fail(5);
                        }
                    }
                }
                if (!haveFirst) {
                    haveFirst = true;
                    firstWorld = k.world;
                }
                mixed |= k.world != firstWorld;
            }
            static const uint8_t edges[6] = {0, 1, 1, 2, 2, 0};
            std::memcpy(tri + 216, edges, 6);
            // Raised only after all three corners are in, so a half-written triangle is never
            // counted and the repeat test sees complete ones only.
            put32(slot + 24, t + 1);
        }
        // Set after the loop because any later triangle of the range can make it mixed; every
        // triangle recorded from the range gets the same value. It follows the three corners (3 *
        // 72 = 216 bytes) and the six edge bytes.
        for (uint32_t t = firstTriangle; t < get32(slot + 24); t++) {
            slot[kTrianglesAt + t * kTriangleSize + 222] = mixed ? 1 : 0;
        }
    }
    // The frame counts only from here, when all of it has succeeded.
    put32(r.data() + 56, frameCount + 1);
    return true;
}

// The file is a tag, the record's size, the record and an FNV-1a checksum of the record alone, so
// a reader can detect a short or altered file. The writer's reason for a failure is dropped; the
// caller learns only that it failed.
bool write_local_pair_snapshot(const char* path, const uint8_t* record) {
    if (path == nullptr || path[0] == '\0') {
        return false;
    }
    ByteWriter out;
    out.bytes("P09LPSN1", 8);
    out.u32(kLocalPairRecordSize);
    out.bytes(record, kLocalPairRecordSize);
    out.u32(fnv1a32(record, kLocalPairRecordSize));
    // A path of 507 characters passes, one of 508 does not.
    if (std::strlen(path) + 4 >= 512) {
        return false; // the temporary name would not fit: fail rather than write elsewhere
    }
    std::string reason;
    return writeFileExclusively(path, out.data, reason);
}

LocalPairSnapshotState::Config LocalPairSnapshotState::environmentConfig() {
    Config c;
    c.folder = snapshot_dir();
    // Needs the folder, so it comes second.
    c.armPath =
        snapshot_arm_path([](const char* name) -> const char* { return std::getenv(name); }, c.folder);
    return c;
}

LocalPairSnapshotState::LocalPairSnapshotState(Config config) : config_(std::move(config)) {}

// The threads use this object, and destroying a joinable std::thread ends the process, so both are
// joined first.
LocalPairSnapshotState::~LocalPairSnapshotState() {
    stop();
}

// May be called any number of times; only the first call starts the watcher.
void LocalPairSnapshotState::start() {
    std::call_once(started_, [this] { watcherThread_ = std::thread([this] { watch(); }); });
}

// The lock is released before the joins, since both threads take the mutex on their way out and
// would otherwise never finish.
void LocalPairSnapshotState::stop() {
    {
        std::lock_guard lock(mutex);
        stopRequested = true;
    }
    wake_.notify_all();
    if (watcherThread_.joinable()) {
        watcherThread_.join();
    }
    if (writerThread_.joinable()) {
        writerThread_.join();
    }
}

namespace {

// Removes `path` only when it is a regular file: a folder, a device or a link at the arm path is left
// alone (and never arms).
bool removeRegularFile(const std::string& path) {
    struct stat st;
    // `lstat` looks at the link itself, where `stat` would report the file it points to.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    return ::unlink(path.c_str()) == 0;
}

} // namespace

void LocalPairSnapshotState::watch() {
    // A file left over from before must not arm this run. `watching` is set only after the
    // removal, so a file created once `waitWatching` returns true isn't swept away here.
    removeRegularFile(config_.armPath);
    std::unique_lock lock(mutex);
    watching = true;
    wake_.notify_all();
    std::fprintf(stderr, "[velto-interp] local-pair snapshot: create %s to arm it\n",
                 config_.armPath.c_str());
    while (!stopRequested && !armed && !completed) {
        // Only a stop ends the wait early; other notifications leave it waiting until the poll
        // time is up.
        wake_.wait_for(lock, config_.poll, [this] { return stopRequested; });
        if (stopRequested) {
            break;
        }
        // The file system is touched without the mutex, so a slow disk can't hold up the capture.
        // The flags may have changed meanwhile and are read again after relocking.
        lock.unlock();
        const bool removed = removeRegularFile(config_.armPath);
        lock.lock();
        if (removed && !stopRequested && !completed) {
            armed = true;
            std::fprintf(stderr, "[velto-interp] local-pair snapshot armed\n");
        }
    }
}

bool LocalPairSnapshotState::armedForTest() {
    std::lock_guard lock(mutex);
    return armed;
}

bool LocalPairSnapshotState::waitWatching(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return wake_.wait_for(lock, timeout, [this] { return watching; });
}

// True once the writer has ended, whether or not the file was written; false when the time runs
// out.
bool LocalPairSnapshotState::waitWritten(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return wake_.wait_for(lock, timeout, [this] { return writerDone; });
}

// Empty until a capture completes, and also when the path was too long for its buffer.
std::string LocalPairSnapshotState::writtenPath() {
    std::lock_guard lock(mutex);
    return path_;
}

// Opens an attempt if the state is armed, none is running and fewer than four were made. The
// clearing covers bytes 4 to 59, the reason counters and the frame count; a frame slot is cleared
// when it is filled.
bool begin_snapshot_attempt(LocalPairSnapshotState& s) {
    std::lock_guard lock(s.mutex);
    if (s.attempts >= 4 || s.captureActive || s.completed || !s.armed) {
        return false;
    }
    s.captureActive = true;
    s.attempts++;
    s.working[0] = 1;
    s.working[1] = 0;
    std::memset(s.working.data() + 4, 0, 56);
    put32(s.working.data() + 60, kLocalPairRecordSize);
    return true;
}

void finish_snapshot_attempt(LocalPairSnapshotState& s) {
    std::lock_guard lock(s.mutex);
    if (!s.captureActive) {
        return;
    }
    LocalPairSnapshot& w = s.working;
    const uint32_t frames = get32(w.data() + 56);
    // An attempt settles the capture when it recorded a frame or failed for a reason other than
    // 12. A failed record is therefore written too, with its reason.
    const bool done = (frames > 0 && w[0] == 1) || (w[0] == 0 && w[1] != 0 && w[1] != 12);
    // An attempt that met no pairs isn't settled: the first three end with reason 12 and leave
    // room for another, the fourth ends with 11 and completes the capture without a frame.
    const bool more = s.attempts < 4;
    if (more || done) {
        if (!done) {
            fail_local_pair_attempt(w, 12);
        }
    } else if (w[0] == 1 && frames == 0) {
        fail_local_pair_attempt(w, 11);
    }
    s.published = w;
    s.completed = done || !more;
    s.captureActive = false;
    // `written` makes sure a single writer thread is started in the state's life.
    if (!s.completed || s.written) {
        return;
    }
    s.written = true;
    const uint32_t published = get32(s.published.data() + 56);
    // The file name carries the first frame's workload id, read back from the start of its slot,
    // or 0 when no frame was recorded.
    uint64_t id = 0;
    if (published > 0) {
        const uint8_t* p = s.published.data() + kFramesAt;
        id = uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32;
    }
    char path[512];
    const int length = std::snprintf(path, sizeof(path), "%s/p09-local-pair-%ld-%llu.bin",
                                     s.config_.folder.c_str(), long(::getpid()), (unsigned long long)id);
    // The writer gets a heap copy of its own, so it can write without holding the mutex.
    auto record = std::make_unique<LocalPairSnapshot>(s.published);
    // A path the buffer cuts is no path: the write fails instead of going to a truncated name.
    std::string target = length >= 0 && size_t(length) < sizeof(path) ? std::string(path) : std::string();
    s.path_ = target;
    s.writerThread_ = std::thread([&s, record = std::move(record), target] {
        if (!write_local_pair_snapshot(target.c_str(), record->data())) {
            static std::once_flag once;
            std::call_once(once, [] { std::fputs("IO_FAILED\n", stderr); });
        }
        {
            // Set after a failed write as well, so a waiter isn't left until its timeout.
            std::lock_guard done(s.mutex);
            s.writerDone = true;
        }
        s.wake_.notify_all();
    });
}

// Turns one pass into the input of `record_local_pair_frame`. Outside an active attempt it returns
// before asking the source for anything.
void record_workload_for_snapshot(LocalPairSnapshotState& s, const WorldLerpPass& pass) {
    {
        std::lock_guard lock(s.mutex);
        if (!s.captureActive || s.working[0] != 1) {
            return;
        }
    }
    const LocalPairSource from = localPairSource();
    LocalPair pairs[17];
    // The source runs with the mutex released, so however long it takes, the watcher and other
    // callers aren't blocked.
    const int32_t count = from != nullptr ? from(pass.workload.workloadId, pairs, 16) : 0;
    std::lock_guard lock(s.mutex);
    // Minus 1 fails the attempt, while zero or another negative count just passes this workload by
    // and leaves the attempt open.
    if (count == -1) {
        fail_local_pair_attempt(s.working, 1);
        return;
    }
    // Checked before the pairs are read, because the count becomes the length of the view over the
    // array.
    if (count > 16) {
        fail_local_pair_attempt(s.working, 6);
        return;
    }
    if (count <= 0) {
        return;
    }
    const DrawData& d = *pass.workload.data;
    const bool tableValid = pass.previousValid && pass.table.valid && pass.table.pairs != nullptr;
    LocalPairFrameInput in;
    in.workloadId = pass.workload.workloadId;
    in.pairTableValid = tableValid;
    in.worldCount = uint32_t(d.worldTransforms.size());
    std::vector<uint8_t> valid;
    std::vector<uint32_t> slots;
    if (tableValid && pass.table.previousSlot <= 3 && pass.previous != nullptr) {
        in.previousWorkloadId = pass.previousWorkloadId;
        in.previousSlot = pass.table.previousSlot;
        in.matrixCount = uint32_t(pass.previous->worldTransforms.size());
        // Only worlds the pair table covers are listed; a world past its end is caught by the size
        // checks in `entryOf`.
        const size_t listed = std::min(d.worldTransforms.size(), pass.table.pairs->size());
        for (size_t k = 0; k < listed; k++) {
            valid.push_back((*pass.table.pairs)[k].paired);
            slots.push_back((*pass.table.pairs)[k].previousIndex);
        }
    } else if (tableValid) {
        in.previousMissing = true;
    }
    in.worldValid = valid;
    in.worldSlot = slots;
    // An empty vector has no element 0 to take the address of.
    if (!d.positions.empty()) {
        in.positions = {&d.positions[0].x, 3 * d.positions.size()};
    }
    in.triangleIndices = d.faceIndices;
    in.vertexWorldIndices = d.transformIndices;
    in.vertexBytes = d.lightCounts;
    in.vertexShorts = d.projectionIndices;
    in.pairs = {pairs, size_t(count)};
    std::vector<LocalPairRange> ranges;
    if (const Workload* w = pass.recorded) {
        if (w->framebufferPairCount > w->framebufferPairs.size()) {
            fail_local_pair_attempt(s.working, 2);
            return;
        }
        for (uint32_t p = 0; p < w->framebufferPairs.size(); p++) {
            const FramebufferPair& pair = w->framebufferPairs[p];
            for (uint32_t j = 0; j < pair.projections.size(); j++) {
                const Projection& projection = pair.projections[j];
                // Added in 64 bits, as 0xFFFFFFFF + 2 in 32 bits would wrap to 1 and pass the
                // test. Projections that are not triangles are checked too, before they are
                // skipped.
                if (uint64_t(projection.firstCall) + projection.callCount > w->drawCalls.size()) {
                    fail_local_pair_attempt(s.working, 2);
                    return;
                }
                if (!projection.isTriangles()) {
                    continue;
                }
                for (uint32_t k = 0; k < projection.callCount; k++) {
                    const DrawCall& call = w->drawCalls[projection.firstCall + k];
                    ranges.push_back(LocalPairRange{p, j, k, call.triangleFaceIndexStart, call.triangleCount,
                                                    pair.colorImage.address, 1});
                }
            }
        }
    }
    in.ranges = ranges;
    // The callback captures nothing, so the frames and the index list reach it through this
    // context, which has to live until the record call returns.
    struct Fetch {
        const DrawData* current;
        const DrawData* previous;
        const std::vector<uint32_t>* slots;
    } fetch{&d, pass.previous, &slots};
    in.fetchContext = &fetch;
    // `which` 0 reads the world's own matrix, 1 its partner's by way of the index list.
    in.fetchMatrix = [](const void* context, uint32_t world, int which, float out[16]) {
        const Fetch& f = *static_cast<const Fetch*>(context);
        const Matrix4* m = nullptr;
        if (which == 0 && world < f.current->worldTransforms.size()) {
            m = &f.current->worldTransforms[world];
        } else if (which == 1 && f.previous != nullptr && world < f.slots->size() &&
                   (*f.slots)[world] < f.previous->worldTransforms.size()) {
            m = &f.previous->worldTransforms[(*f.slots)[world]];
        }
        for (int i = 0; i < 16; i++) {
            if (m != nullptr) {
                out[i] = m->m[i / 4][i % 4];
            } else {
                // A matrix that can't be found is filled with NaN, which the finite check in
                // `entryOf` turns into a failed attempt instead of recording made-up numbers.
                const uint32_t nan = 0x7FC00000u;
                std::memcpy(&out[i], &nan, 4);
            }
        }
    };
    // The result can be ignored: a failure is already noted in the working record, where
    // `finish_snapshot_attempt` reads it.
    record_local_pair_frame(s.working, in);
}

// Null while the switch is off. The state is built on the first call with it on and lasts until
// the process exits, when its destructor joins the threads; `start` on later calls does nothing.
LocalPairSnapshotState* localPairSnapshot() {
    if (!worldLerpSwitches().localPairSnapshot) {
        return nullptr;
    }
    static LocalPairSnapshotState state(LocalPairSnapshotState::environmentConfig());
    state.start();
    return &state;
}

} // namespace RO64
