#include "renderer/workload/interpolation/draw_signatures.h"

// Inlined: the 28-byte records hash faster without the library call.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "renderer/workload/interpolation/radix_sort.h"
#include "renderer/workload/interpolation/transform_pair.h"

namespace RO64 {

namespace {

void putLittle(uint8_t* at, uint64_t value, int bytes) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &value, size_t(bytes));
    } else {
        for (int i = 0; i < bytes; i++) {
            at[i] = uint8_t(value >> (8 * i));
        }
    }
}

// A draw record spans several cache lines, and the signatures read the words at its start (one line or
// two): asking for them some draws ahead keeps the memory busy instead of waiting on one draw at a time.
constexpr uint32_t kPrefetchDraws = 8;
void prefetchDraw(const DrawCall& call) {
    const char* at = reinterpret_cast<const char*>(&call);
    __builtin_prefetch(at);
    __builtin_prefetch(at + offsetof(DrawCall, geometryMode));
}

// A frame's matrix groups as the signatures read them, its lists' sizes read once for all its draws.
class MatrixGroups {
public:
    explicit MatrixGroups(const DrawData& dd)
        : indices_(dd.transformGroupIndices.data()), indexed_(dd.transformGroupIndices.size()),
          groups_(dd.transformGroups.data()), groupCount_(dd.transformGroups.size()),
          matrices_(dd.worldTransforms.size()) {}

    // The group-id hash of the draw's matrices and their DrawRef flags.
    uint32_t hash(const DrawCall& call, uint64_t& flags) const {
        uint32_t value = 0;
        uint64_t found = 0;
        if (call.minTransformIndex <= call.maxTransformIndex && call.maxTransformIndex < matrices_) {
            for (uint32_t m = call.minTransformIndex; m <= call.maxTransformIndex; m++) {
                const uint32_t g = m < indexed_ ? indices_[m] : UINT32_MAX;
                const TransformGroup& group = g < groupCount_ ? groups_[g] : ungrouped_;
                value = group.groupId ^ (value * 33u);
                if (group.groupId == kGroupByOrder ||
                    (group.groupId != kGroupUngrouped && group.settings[kGroupOrder] == 1)) {
                    found |= DrawRef::kOrdered;
                }
                if (group.settings[kGroupTile] != 0) {
                    found |= DrawRef::kTiled;
                }
                if (group.settings[kGroupTile] == 2) {
                    found |= DrawRef::kHashed;
                }
            }
        }
        flags = found;
        return value;
    }

private:
    // A matrix without a group counts as ungrouped, with the default modes.
    static inline const TransformGroup ungrouped_{kGroupUngrouped};
    const uint32_t* indices_;
    size_t indexed_;
    const TransformGroup* groups_;
    size_t groupCount_;
    size_t matrices_;
};

} // namespace

uint32_t group_id_hash(const DrawData& dd, const DrawCall& call, uint64_t* flags) {
    uint64_t found = 0;
    const uint32_t hash = MatrixGroups(dd).hash(call, found);
    if (flags != nullptr) {
        *flags = found;
    }
    return hash;
}

namespace {

void signature_record(const DrawCall& call, uint32_t groupHash, uint8_t record[28]) {
    putLittle(record, uint64_t(call.colorCombiner[0]) | uint64_t(call.colorCombiner[1]) << 32, 8);
    putLittle(record + 8, call.otherMode64(), 8);
    putLittle(record + 16, call.geometryMode, 4);
    putLittle(record + 20, call.triangleCount, 4);
    putLittle(record + 24, groupHash, 4);
}

} // namespace

void draw_signature_record(const DrawData& dd, const DrawCall& call, uint8_t record[28]) {
    signature_record(call, group_id_hash(dd, call), record);
}

uint64_t draw_signature(const DrawData& dd, const DrawCall& call) {
    uint8_t record[28];
    draw_signature_record(dd, call, record);
    return XXH3_64bits(record, sizeof(record));
}

bool DrawSignatureMap::takeLastOrder(std::vector<Entry>& scratch) {
    const size_t n = entries_.size();
    if (!lastSorted_ || last_.size() != n || n == 0) {
        return false;
    }
    // The last list is a permutation of its sequences, sorted by signature and then sequence: where each of
    // its entries names an entry of this list with its signature, the gathered list is sorted the same way.
    scratch.resize(n);
    for (size_t k = 0; k < n; k++) {
        const uint32_t at = last_[k].sequence;
        if (at >= n || entries_[at].signature != last_[k].signature) {
            return false;
        }
        scratch[k] = entries_[at];
    }
    entries_.swap(scratch);
    return true;
}

void DrawSignatureMap::sort() {
    // Entries are added in sequence order, so a stable sort by signature alone orders them by both.
    thread_local std::vector<Entry> scratch;
    sorted_ = true;
    // The kept list's storage becomes this one's at the next `clear`: sized here, so that a map refilled
    // with as many entries does not grow.
    if (last_.capacity() < entries_.size()) {
        last_.reserve(entries_.size());
    }
    const bool added = std::is_sorted(entries_.begin(), entries_.end(),
                                      [](const Entry& a, const Entry& b) { return a.sequence < b.sequence; });
    if (added && takeLastOrder(scratch)) {
        return;
    }
    if (added) {
        // By the upper 22 bits (two passes), then each run of equal upper bits by the rest: such runs are
        // mostly one signature's entries, already in order; the rare runs that mix signatures are sorted
        // alone, equal signatures by their sequence.
        radix_sort(
            entries_, scratch, [](const Entry& e) { return e.signature >> 42; }, 22);
        auto bySignature = [](const Entry& a, const Entry& b) {
            return a.signature != b.signature ? a.signature < b.signature : a.sequence < b.sequence;
        };
        for (size_t begin = 0; begin < entries_.size();) {
            size_t end = begin + 1;
            bool ordered = true;
            while (end < entries_.size() &&
                   entries_[end].signature >> 42 == entries_[begin].signature >> 42) {
                ordered = ordered && entries_[end - 1].signature <= entries_[end].signature;
                end++;
            }
            if (!ordered) {
                std::sort(entries_.begin() + ptrdiff_t(begin), entries_.begin() + ptrdiff_t(end),
                          bySignature);
            }
            begin = end;
        }
        return;
    }
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        return a.signature != b.signature ? a.signature < b.signature : a.sequence < b.sequence;
    });
}

void add_draw_signatures(uint32_t position, const DrawData& dd, const DrawCall* calls, uint32_t count,
                         DrawSignatureMap& map, bool sort) {
    // As many as the map has room for, then the length error.
    const uint32_t room = uint32_t(std::min<size_t>(count, map.max_size() - map.size()));
    const MatrixGroups groups(dd);
    const uint32_t first = uint32_t(map.size());
    DrawSignatureMap::Entry* added = map.extend(room);
    for (uint32_t i = 0; i < room; i++) {
        if (i + kPrefetchDraws < count) {
            prefetchDraw(calls[i + kPrefetchDraws]);
        }
        const DrawCall& call = calls[i];
        uint64_t flags = 0;
        uint8_t record[28];
        signature_record(call, groups.hash(call, flags), record);
        added[i] = {XXH3_64bits(record, sizeof(record)), DrawRef::pack(position, i, flags), first + i,
                    call.minTransformIndex, call.maxTransformIndex};
    }
    if (room < count) {
        throw std::length_error("draw signature map");
    }
    if (sort) {
        map.sort();
    }
}

void collect_group_ranges(const DrawSignatureMap& map, const DrawCall* calls, uint32_t count,
                          std::vector<GroupRange>& ranges) {
    const CallSpan span{calls, count};
    collect_group_ranges(map, &span, 1, ranges);
}

void collect_group_ranges(const DrawSignatureMap& map, const CallSpan* spanList, uint32_t spanCount,
                          std::vector<GroupRange>& ranges) {
    ranges.resize(map.size());
    GroupRange* out = ranges.data();
    for (const DrawSignatureMap::Entry& entry : map.entries()) {
        const uint64_t ref = entry.ref;
        const uint32_t position = DrawRef::position(ref), d = DrawRef::draw(ref);
        if (position >= spanCount || d >= spanList[position].count) {
            continue; // a reference past the group's projections or their draws names nothing
        }
        const bool valid = entry.firstMatrix <= entry.lastMatrix;
        *out++ = {entry.signature, entry.firstMatrix,
                  valid ? uint32_t(entry.lastMatrix - entry.firstMatrix + 1) : 0,
                  uint8_t((ref & DrawRef::kOrdered) != 0 && valid ? 1 : 0)};
    }
    ranges.resize(size_t(out - ranges.data()));
}

bool ranges_aligned(const std::vector<GroupRange>& current, const std::vector<GroupRange>& previous) {
    if (current.size() != previous.size()) {
        return false;
    }
    for (size_t k = 0; k < current.size(); k++) {
        if (current[k].signature != previous[k].signature ||
            (k > 0 && current[k - 1].signature > current[k].signature)) {
            return false;
        }
    }
    return true;
}

namespace {

// The pairs of one pairing as they are found. A matrix that several draws of other signatures draw pairs
// once per draw: per current matrix below 2^20 a mark (the pairing's stamp, its last previous matrix)
// leaves out a pair that repeats its matrix's last one, so the sort at the end sees few repeats. Kept in
// locals of the pairing, so that its loop holds them in registers.
struct PairCollector {
    IndexPairSet& pairs;
    std::vector<uint64_t>& marks;
    uint64_t* mark;
    size_t markCount;
    uint64_t stamped; // the stamp in the upper half
    // Whether some current matrix has two partners (or lies past the marks): without, every pair is
    // listed once and the marks hold them in order.
    bool several;
    uint32_t largestCurrent, largestPrevious;

    void add(uint32_t c, uint32_t p) {
        largestCurrent = std::max(largestCurrent, c);
        largestPrevious = std::max(largestPrevious, p);
        if (c >= (1u << 20)) {
            several = true;
            pairs.emplace_back(c, p);
            return;
        }
        if (c >= markCount) {
            marks.resize(size_t(c) + 1, 0);
            mark = marks.data();
            markCount = marks.size();
        }
        const uint64_t now = stamped | p, last = mark[c];
        if (last == now) {
            return;
        }
        several = several || (last >> 32 << 32) == stamped;
        mark[c] = now;
        pairs.emplace_back(c, p);
    }
    // The i-th matrices of two ordered draws of as many matrices.
    void pairInOrder(const GroupRange& c, const GroupRange& p) {
        if (c.ordered && p.ordered && c.count == p.count) {
            for (uint32_t m = 0; m < c.count; m++) {
                add(c.first + m, p.first + m);
            }
        }
    }
};

} // namespace

void pair_ranges_by_signature(const std::vector<GroupRange>& current, const std::vector<GroupRange>& previous,
                              IndexPairSet& pairs, bool* aligned) {
    pairs.clear();
    thread_local std::vector<uint64_t> lastPair; // per current matrix: (call stamp, previous matrix)
    thread_local uint32_t stamp = 0;
    PairCollector found{pairs, lastPair, lastPair.data(), lastPair.size(), 0, false, 0, 0};
    // No pairs and no marks: the marks of an earlier start belong to another stamp.
    auto start = [&] {
        pairs.clear();
        found.several = false;
        found.largestCurrent = found.largestPrevious = 0;
        if (++stamp == 0) {
            std::fill(lastPair.begin(), lastPair.end(), 0);
            stamp = 1;
        }
        found.stamped = uint64_t(stamp) << 32;
    };
    start();
    // The same signatures in the same ascending order (a frame that draws what the one before drew):
    // every signature has as many draws on both sides, and the i-th of one stands where the i-th of the
    // other does. The lists are compared as they pair, in one pass over both (at ten thousand matrices
    // they no longer fit the core's cache); lists that differ start over below.
    const GroupRange* c = current.data();
    const GroupRange* p = previous.data();
    const size_t count = current.size();
    bool same = count == previous.size();
    for (size_t k = 0; same && k < count; k++) {
        same = c[k].signature == p[k].signature && (k == 0 || c[k - 1].signature <= c[k].signature);
        if (same) {
            found.pairInOrder(c[k], p[k]);
        }
    }
    if (aligned != nullptr) {
        *aligned = same;
    }
    if (!same) {
        start();
        // Each side's ranges by signature, keeping their order within a signature; kept per thread. Ranges
        // collected from a map are in that order already.
        thread_local std::vector<uint32_t> now, before, scratch;
        auto sortBySignature = [](const std::vector<GroupRange>& ranges, std::vector<uint32_t>& order) {
            order.resize(ranges.size());
            for (uint32_t i = 0; i < order.size(); i++) {
                order[i] = i;
            }
            const bool sorted =
                std::is_sorted(ranges.begin(), ranges.end(), [](const GroupRange& a, const GroupRange& b) {
                    return a.signature < b.signature;
                });
            if (!sorted) {
                radix_sort(
                    order, scratch, [&](uint32_t i) { return ranges[i].signature; }, 64);
            }
        };
        sortBySignature(current, now);
        sortBySignature(previous, before);
        size_t i = 0, j = 0;
        while (i < now.size() && j < before.size()) {
            const uint64_t a = current[now[i]].signature, b = previous[before[j]].signature;
            if (a != b) {
                (a < b ? i : j)++;
                continue;
            }
            size_t iEnd = i, jEnd = j;
            while (iEnd < now.size() && current[now[iEnd]].signature == a) {
                iEnd++;
            }
            while (jEnd < before.size() && previous[before[jEnd]].signature == a) {
                jEnd++;
            }
            if (iEnd - i == jEnd - j) {
                for (size_t k = 0; k < iEnd - i; k++) {
                    found.pairInOrder(current[now[i + k]], previous[before[j + k]]);
                }
            }
            i = iEnd;
            j = jEnd;
        }
    }
    // Ascending (current, previous). One partner per matrix: the marks hold each pair once, read in matrix
    // order when they are not too sparse for the pairs.
    const uint32_t largestCurrent = found.largestCurrent, largestPrevious = found.largestPrevious;
    if (!found.several && !pairs.empty() && pairs.size() * 8 >= largestCurrent) {
        // As many as were listed, one per marked matrix.
        std::pair<uint32_t, uint32_t>* out = pairs.data();
        for (uint32_t c = 0; c <= largestCurrent; c++) {
            const uint64_t mark = found.mark[c];
            if ((mark >> 32 << 32) == found.stamped) {
                *out++ = {c, uint32_t(mark)};
            }
        }
        return;
    }
    // Else sorted: both below 2^20 (draw references keep 20 bits, world indices 16), so the key needs only
    // as many bits as the largest of each.
    thread_local IndexPairSet pairScratch;
    if (largestCurrent < (1u << 20) && largestPrevious < (1u << 20)) {
        const uint32_t previousBits = uint32_t(std::bit_width(largestPrevious));
        const uint32_t keyBits = uint32_t(std::bit_width(largestCurrent)) + previousBits;
        radix_sort(
            pairs, pairScratch,
            [previousBits](const std::pair<uint32_t, uint32_t>& p) {
                return uint64_t(p.first) << previousBits | p.second;
            },
            keyBits);
    } else {
        std::sort(pairs.begin(), pairs.end());
    }
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
}

} // namespace RO64
