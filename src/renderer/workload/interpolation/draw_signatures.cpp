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

// A draw record spans several cache lines, and the signatures read a few words of each: asking for the
// lines of a draw some way ahead keeps the memory busy instead of waiting on one draw at a time.
constexpr uint32_t kPrefetchDraws = 8;
void prefetchDraw(const DrawCall& call) {
    const char* at = reinterpret_cast<const char*>(&call);
    __builtin_prefetch(at);
    __builtin_prefetch(at + offsetof(DrawCall, otherMode));
    __builtin_prefetch(at + offsetof(DrawCall, geometryMode));
}

bool validRange(const DrawData& dd, const DrawCall& call) {
    return call.minTransformIndex <= call.maxTransformIndex &&
           call.maxTransformIndex < dd.worldTransforms.size();
}

} // namespace

uint32_t group_id_hash(const DrawData& dd, const DrawCall& call, uint64_t* flags) {
    uint32_t hash = 0;
    uint64_t found = 0;
    if (validRange(dd, call)) {
        // A matrix without a group counts as ungrouped, with the default modes.
        static const TransformGroup ungrouped{kGroupUngrouped};
        const size_t indexed = dd.transformGroupIndices.size(), groups = dd.transformGroups.size();
        for (uint32_t m = call.minTransformIndex; m <= call.maxTransformIndex; m++) {
            const uint32_t g = m < indexed ? dd.transformGroupIndices[m] : UINT32_MAX;
            const TransformGroup& group = g < groups ? dd.transformGroups[g] : ungrouped;
            hash = group.groupId ^ (hash * 33u);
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
    for (uint32_t i = 0; i < count; i++) {
        if (i + kPrefetchDraws < count) {
            prefetchDraw(calls[i + kPrefetchDraws]);
        }
        if (map.size() >= map.max_size()) {
            throw std::length_error("draw signature map");
        }
        uint64_t flags = 0;
        uint8_t record[28];
        signature_record(calls[i], group_id_hash(dd, calls[i], &flags), record);
        map.add(XXH3_64bits(record, sizeof(record)), DrawRef::pack(position, i, flags),
                calls[i].minTransformIndex, calls[i].maxTransformIndex);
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
    ranges.clear();
    ranges.reserve(map.size());
    for (const DrawSignatureMap::Entry& entry : map.entries()) {
        const uint64_t ref = entry.ref;
        const uint32_t position = DrawRef::position(ref), d = DrawRef::draw(ref);
        if (position >= spanCount || d >= spanList[position].count) {
            continue; // a reference past the group's projections or their draws names nothing
        }
        const bool valid = entry.firstMatrix <= entry.lastMatrix;
        ranges.push_back({entry.signature, entry.firstMatrix,
                          valid ? uint32_t(entry.lastMatrix - entry.firstMatrix + 1) : 0,
                          uint8_t((ref & DrawRef::kOrdered) != 0 && valid ? 1 : 0)});
    }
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

void pair_ranges_by_signature(const std::vector<GroupRange>& current, const std::vector<GroupRange>& previous,
                              IndexPairSet& pairs, bool* aligned) {
    pairs.clear();
    // A matrix that several draws of other signatures draw pairs once per draw: a pair that repeats its
    // current matrix's last one is left out, so the sort below sees few repeats.
    thread_local std::vector<uint64_t> lastPair; // per current matrix: (call stamp, previous matrix)
    thread_local uint32_t stamp = 0;
    // Whether some current matrix has two partners (or lies past the per-matrix marks): without, every
    // pair is kept once and the marks list them in order.
    bool several = false;
    uint32_t largestCurrent = 0, largestPrevious = 0;
    // No pairs and no marks: the marks of an earlier start belong to another stamp.
    auto start = [&] {
        pairs.clear();
        several = false;
        largestCurrent = largestPrevious = 0;
        if (++stamp == 0) {
            std::fill(lastPair.begin(), lastPair.end(), 0);
            stamp = 1;
        }
    };
    start();
    auto add = [&](uint32_t c, uint32_t p) {
        largestCurrent = std::max(largestCurrent, c);
        largestPrevious = std::max(largestPrevious, p);
        if (c >= (1u << 20)) {
            several = true;
            pairs.emplace_back(c, p);
            return;
        }
        if (c >= lastPair.size()) {
            lastPair.resize(size_t(c) + 1, 0);
        }
        const uint64_t mark = uint64_t(stamp) << 32 | p;
        if (lastPair[c] == mark) {
            return;
        }
        several = several || lastPair[c] >> 32 == stamp;
        lastPair[c] = mark;
        pairs.emplace_back(c, p);
    };
    auto pairInOrder = [&](const GroupRange& c, const GroupRange& p) {
        if (c.ordered && p.ordered && c.count == p.count) {
            for (uint32_t m = 0; m < c.count; m++) {
                add(c.first + m, p.first + m);
            }
        }
    };
    // The same signatures in the same ascending order (a frame that draws what the one before drew):
    // every signature has as many draws on both sides, and the i-th of one stands where the i-th of the
    // other does. The lists are compared as they pair, in one pass over both (at ten thousand matrices
    // they no longer fit the core's cache); lists that differ start over below.
    bool same = current.size() == previous.size();
    for (size_t k = 0; same && k < current.size(); k++) {
        const GroupRange& c = current[k];
        same = c.signature == previous[k].signature && (k == 0 || current[k - 1].signature <= c.signature);
        if (same) {
            pairInOrder(c, previous[k]);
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
                    pairInOrder(current[now[i + k]], previous[before[j + k]]);
                }
            }
            i = iEnd;
            j = jEnd;
        }
    }
    // Ascending (current, previous). One partner per matrix: the marks hold each pair once, read in matrix
    // order when they are not too sparse for the pairs.
    if (!several && !pairs.empty() && pairs.size() * 8 >= largestCurrent) {
        pairs.clear();
        for (uint32_t c = 0; c <= largestCurrent; c++) {
            if (lastPair[c] >> 32 == stamp) {
                pairs.emplace_back(c, uint32_t(lastPair[c]));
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
