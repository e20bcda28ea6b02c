// Draw signatures: the 28-byte record against xxhsum's XXH3-64 of the same bytes, the group-id hash and the
// draw reference's flags per group mode, and the pairing of equal-signature ranges in order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "renderer/workload/interpolation/draw_signatures.h"
#include "renderer/workload/interpolation/world_pairs.h"

namespace RO64 {
namespace {

// A frame with world matrices in groups of these ids (entry 0 the default matrix in the default group).
DrawData frameWithGroups(const std::vector<uint32_t>& ids, uint8_t order = 1, uint8_t tile = 0) {
    DrawData dd;
    // After the reset, entry 0 is taken, so ids[0] belongs to matrix 1, ids[1] to matrix 2, and
    // the draws below count from 1.
    dd.reset();
    for (uint32_t id : ids) {
        TransformGroup g;
        g.groupId = id;
        g.settings[kGroupOrder] = order;
        g.settings[kGroupTile] = tile;
        dd.transformGroups.push_back(g);
        dd.worldTransforms.push_back(Matrix4::identity());
        // The matrix and its group index are pushed together so that the two lists stay parallel.
        // Each id gets a group of its own even if it repeats, so equal ids here still mean
        // separate groups.
        dd.transformGroupIndices.push_back(uint32_t(dd.transformGroups.size() - 1));
    }
    return dd;
}

// The state is the same for every draw made here, so within one frame two signatures can differ
// only through the matrices in their ranges. The values have unequal bytes where the record test
// looks, which lets it tell the byte order.
DrawCall drawOver(uint16_t first, uint16_t last) {
    DrawCall call;
    call.colorCombiner[0] = 0x00FFFFFF;
    call.colorCombiner[1] = 0xFFFDF6FB;
    call.otherMode[0] = 0x00000030;
    call.otherMode[1] = 0x00100000;
    call.geometryMode = 0x00220405;
    call.triangleCount = 2;
    call.minTransformIndex = first;
    call.maxTransformIndex = last;
    return call;
}

// Gets a reference hash from the xxhsum command by way of a temporary file, so the test needs that
// tool on the path. If no digest is found, whatever the command printed is returned, and the
// comparison with 16 hex digits fails with that text in its message.
std::string xxhsum(const uint8_t* bytes, size_t size) {
    // An array and not a pointer to a literal, since mkstemp writes the chosen name over the X
    // characters.
    char path[] = "/tmp/velto-signature-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes, size), ssize_t(size));
    close(fd);
    std::string out;
    if (FILE* p = popen(("xxhsum -H3 '" + std::string(path) + "'").c_str(), "r")) {
        char line[512];
        while (fgets(line, sizeof(line), p) != nullptr) {
            out += line;
        }
        pclose(p);
    }
    unlink(path);
    const size_t eq = out.rfind("= ");
    // The digest follows the last "= " of the output, and 16 hex digits are its 64 bits.
    return eq == std::string::npos ? out : out.substr(eq + 2, 16);
}

TEST(DrawSignatures, TheRecordHashesAsXxhsumHashesIt) {
    const DrawData dd = frameWithGroups({0x1234, 0xFFFFFFFF});
    // Two matrices, one matrix, and a range running backwards, which must still give a record that
    // can be hashed.
    for (const DrawCall& call : {drawOver(1, 2), drawOver(2, 2), drawOver(2, 1)}) {
        uint8_t record[28];
        draw_signature_record(dd, call, record);
        // Little-endian fields where the record says.
        EXPECT_EQ(record[0], 0xFF);
        // The second combiner word, 0xFFFDF6FB, is stored as FB F6 FD FF in bytes 4 to 7. Five
        // 32-bit words come before the triangle count, which therefore starts at byte 20.
        EXPECT_EQ(record[7], 0xFF);
        EXPECT_EQ(record[4], 0xFB);
        EXPECT_EQ(record[20], 2);
        char hex[17];
        // Padded to 16 lower-case digits as xxhsum prints them; without the padding, a hash with a
        // leading zero digit would not match.
        std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(draw_signature(dd, call)));
        EXPECT_EQ(xxhsum(record, sizeof(record)), hex);
    }
}

TEST(DrawSignatures, GroupHashAndFlagsFollowTheMatricesGroups) {
    struct Case {
        const char* name;
        std::vector<uint32_t> ids;
        uint8_t order, tile;
        uint16_t first, last;
        uint32_t hash;
        uint64_t flags;
    };
    // Each further id is mixed in as hash * 33 ^ id: 0x10 * 33 is 0x210, and ^ 0x20 makes it
    // 0x230. The order counts, as 0x20 before 0x10 would give 0x420 ^ 0x10 = 0x430.
    const uint32_t two = 0x20 ^ (0x10 * 33u);
    const Case cases[] = {
        {"one real id, ORDER 1", {0x10}, 1, 0, 1, 1, 0x10, DrawRef::kOrdered},
        {"one real id, ORDER 0", {0x10}, 0, 0, 1, 1, 0x10, 0},
        {"two ids", {0x10, 0x20}, 0, 0, 1, 2, two, 0},
        {"by order whatever ORDER says", {0xFFFFFFFF}, 0, 0, 1, 1, 0xFFFFFFFF, DrawRef::kOrdered},
        {"no group is never ordered", {0}, 1, 0, 1, 1, 0, 0},
        {"TILE 1", {0x10}, 0, 1, 1, 1, 0x10, DrawRef::kTiled},
        {"TILE 2", {0x10}, 0, 2, 1, 1, 0x10, DrawRef::kTiled | DrawRef::kHashed},
        {"a range running backwards", {0x10, 0x20}, 1, 2, 2, 1, 0, 0},
        {"a range past the matrices", {0x10}, 1, 2, 1, 5, 0, 0},
    };
    for (const Case& c : cases) {
        const DrawData dd = frameWithGroups(c.ids, c.order, c.tile);
        // No case expects 99, so a call that leaves the flags unwritten fails even where 0 is
        // expected.
        uint64_t flags = 99;
        EXPECT_EQ(group_id_hash(dd, drawOver(c.first, c.last), &flags), c.hash) << c.name;
        EXPECT_EQ(flags, c.flags) << c.name;
    }
}

TEST(DrawSignatures, ReferencesKeepTheirPositionDrawAndFlags) {
    // Each argument is larger than its field on purpose. Position keeps 10 bits, so 1031 becomes
    // 7; draw keeps 20 bits, so 2^20 + 9 becomes 9. The low 30 bits hold these two, and bit 40,
    // which is no flag, must be gone from the rest.
    const uint64_t ref =
        DrawRef::pack(1024 + 7, (1u << 20) + 9, DrawRef::kOrdered | DrawRef::kHashed | (1ull << 40));
    EXPECT_EQ(DrawRef::position(ref), 7u);
    EXPECT_EQ(DrawRef::draw(ref), 9u);
    EXPECT_EQ(ref & ~uint64_t(0x3FFFFFFF), DrawRef::kOrdered | DrawRef::kHashed);
}

TEST(DrawSignatures, EqualSignatureRangesPairInOrder) {
    auto range = [](uint64_t signature, uint32_t first, uint32_t count, uint8_t ordered) {
        return GroupRange{signature, first, count, ordered};
    };
    struct Case {
        const char* name;
        std::vector<GroupRange> current, previous;
        // Pairs of a current matrix and a previous one. Ranges at the same position under a
        // signature are matched matrix by matrix: 2 matrices from 2 against 2 from 7 give {2, 7}
        // and {3, 8}. A matrix may end up with two partners, but the same pair is listed once.
        IndexPairSet expected;
    };
    const Case cases[] = {
        {"same draws in the same order",
         {range(5, 1, 1, 1), range(5, 2, 2, 1)},
         {range(5, 3, 1, 1), range(5, 7, 2, 1)},
         {{1, 3}, {2, 7}, {3, 8}}},
        {"two now, three before: nothing",
         {range(5, 1, 1, 1), range(5, 2, 1, 1)},
         {range(5, 1, 1, 1), range(5, 2, 1, 1), range(5, 3, 1, 1)},
         {}},
        {"only one side ordered at one position",
         {range(5, 1, 1, 1), range(5, 2, 1, 0)},
         {range(5, 4, 1, 1), range(5, 6, 1, 1)},
         {{1, 4}}},
        {"different counts at one position",
         {range(5, 1, 2, 1), range(5, 3, 1, 1)},
         {range(5, 4, 1, 1), range(5, 6, 1, 1)},
         {{3, 6}}},
        {"a signature on one side only",
         {range(5, 1, 1, 1), range(6, 2, 1, 1)},
         {range(5, 4, 1, 1)},
         {{1, 4}}},
        {"matrices drawn under several signatures: each pair once, in order",
         {range(7, 2, 1, 1), range(5, 2, 2, 1), range(6, 2, 1, 1), range(8, 1, 1, 1), range(9, 2, 1, 1)},
         {range(7, 8, 1, 1), range(5, 4, 2, 1), range(6, 8, 1, 1), range(8, 9, 1, 1), range(9, 4, 1, 1)},
         {{1, 9}, {2, 4}, {2, 8}, {3, 5}}},
        {"the same signatures, one matrix under two partners",
         {range(5, 2, 1, 1), range(6, 2, 1, 1), range(7, 1, 1, 1)},
         {range(5, 8, 1, 1), range(6, 4, 1, 1), range(7, 9, 1, 1)},
         {{1, 9}, {2, 4}, {2, 8}}},
        {"the same signatures, matrices against the signature order",
         {range(5, 3, 1, 1), range(6, 1, 2, 1)},
         {range(5, 7, 1, 1), range(6, 4, 2, 1)},
         {{1, 4}, {2, 5}, {3, 7}}},
        {"the same signatures, few pairs of high matrices",
         {range(5, 60000, 1, 1), range(6, 40000, 1, 1)},
         {range(5, 3, 1, 1), range(6, 2, 1, 1)},
         {{40000, 2}, {60000, 3}}},
    };
    for (const Case& c : cases) {
        // Starts with a pair that no case expects, so the call must replace what the set held and
        // not add to it.
        IndexPairSet pairs{{99, 99}};
        pair_ranges_by_signature(c.current, c.previous, pairs);
        EXPECT_EQ(pairs, c.expected) << c.name;
    }
}

// Adds `signatures` to `map` (refs 0, 1, ...), sorts it and expects the order a stable sort by signature
// gives.
void expectSortedAsAdded(DrawSignatureMap& map, const std::vector<uint64_t>& signatures, const char* name) {
    std::vector<std::pair<uint64_t, uint64_t>> expected;
    for (size_t i = 0; i < signatures.size(); i++) {
        // The ref is the place in the list, which makes entries of equal signature
        // distinguishable; without it a sort that swaps them would go unnoticed.
        map.add(signatures[i], i);
        expected.emplace_back(signatures[i], i);
    }
    map.sort();
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<uint64_t, uint64_t>> sorted;
    for (const DrawSignatureMap::Entry& e : map.entries()) {
        sorted.emplace_back(e.signature, e.ref);
    }
    EXPECT_EQ(sorted, expected) << name;
}

// The map sorts as a stable sort by signature would, also among signatures alike in their upper bits,
// which its first passes sort by.
TEST(DrawSignatures, TheMapSortsBySignatureEqualOnesInTheOrderAdded) {
    const uint64_t top = 0xABCDE00000000000ull; // shares its upper 22 bits with top + anything below 2^42
    std::vector<uint64_t> many;
    for (uint64_t i = 0; i < 5000; i++) {
        // At most 13 * 37 = 481 values for 5000 entries, so each value comes up about ten times
        // and the order among equals is tested widely.
        many.push_back((i * 7919 % 13) << 42 | (i * 104729 % 37)); // few distinct, mostly alike above
    }
    const struct {
        const char* name;
        std::vector<uint64_t> signatures;
    } cases[] = {
        {"one signature", {9, 9, 9}},
        {"alike above, apart below", {top + 5, top + 1, top + 5, top + 3, top + 1, top}},
        {"apart above and below",
         {1ull << 50 | 7, 1ull << 50 | 2, 2ull << 50, 1ull << 50 | 7, 5, 2ull << 50}},
        {"many", many},
    };
    for (const auto& c : cases) {
        DrawSignatureMap map;
        expectSortedAsAdded(map, c.signatures, c.name);
    }
}

// A map cleared and filled again sorts its new entries as a fresh map would, whether or not they repeat
// the signatures it held before (whose order it keeps to reuse).
TEST(DrawSignatures, ARefilledMapSortsItsNewEntries) {
    const struct {
        const char* name;
        std::vector<uint64_t> before, after;
        bool sortBefore;
    } cases[] = {
        {"the same signatures in the same order", {4, 1, 4, 9, 1}, {4, 1, 4, 9, 1}, true},
        {"the same signatures in another order", {4, 1, 4, 9, 1}, {1, 4, 9, 4, 1}, true},
        {"one signature changed", {4, 1, 4, 9, 1}, {4, 1, 4, 8, 1}, true},
        {"one fewer", {4, 1, 4, 9, 1}, {4, 1, 4, 9}, true},
        {"after a list never sorted", {4, 1, 4, 9, 1}, {4, 1, 4, 9, 1}, false},
        {"from nothing", {}, {3, 2, 3}, true},
    };
    for (const auto& c : cases) {
        DrawSignatureMap map;
        for (size_t round = 0; round < 3; round++) { // the second and third fill find an order kept
            map.clear();
            for (size_t i = 0; i < c.before.size(); i++) {
                // These refs start at 100 while the later fill counts from 0, so an entry or ref
                // left over from before the clear would show in the comparison.
                map.add(c.before[i], 100 + i);
            }
            // Without the sort, the map is cleared with no order worked out for its list, and the
            // next fill must not rely on one although its signatures are the same.
            if (c.sortBefore) {
                map.sort();
            }
        }
        map.clear();
        expectSortedAsAdded(map, c.after, c.name);
    }
}

TEST(DrawSignatures, MapEntriesBecomeRangesInMapOrder) {
    const DrawData dd = frameWithGroups({0xFFFFFFFF, 0xFFFFFFFF, 0x10});
    const DrawCall calls[] = {drawOver(1, 1), drawOver(2, 2), drawOver(3, 3), drawOver(3, 1)};
    DrawSignatureMap map;
    // The four draws are added in call order, and the same array is handed to collect_group_ranges
    // below, which takes each range's first matrix and count from the draws the entries refer to.
    add_draw_signatures(0, dd, calls, 4, map);
    ASSERT_EQ(map.size(), 4u);
    std::vector<GroupRange> ranges;
    collect_group_ranges(map, calls, 4, ranges);
    ASSERT_EQ(ranges.size(), 4u);
    // In signature order, equal signatures in the order they were added.
    for (size_t i = 1; i < map.entries().size(); i++) {
        const auto& a = map.entries()[i - 1];
        const auto& b = map.entries()[i];
        EXPECT_TRUE(a.signature < b.signature || (a.signature == b.signature && a.sequence < b.sequence));
    }
    // The two by-order draws share a signature and keep their order.
    const uint64_t byOrder = draw_signature(dd, calls[0]);
    // Matrices 1 and 2 are in different groups, but both ids are 0xFFFFFFFF, so the hashes agree
    // and so do the signatures.
    EXPECT_EQ(draw_signature(dd, calls[1]), byOrder);
    std::vector<uint32_t> firsts;
    for (const GroupRange& r : ranges) {
        if (r.signature == byOrder) {
            firsts.push_back(r.first);
            EXPECT_EQ(r.ordered, 1);
        }
    }
    EXPECT_EQ(firsts, (std::vector<uint32_t>{1, 2}));
    // The backwards range counts no matrices and is not ordered.
    for (const GroupRange& r : ranges) {
        // The draw over matrix 3 alone also starts at 3, so the signature is needed to pick out
        // the one that runs from 3 back to 1.
        if (r.first == 3 && r.signature == draw_signature(dd, calls[3])) {
            EXPECT_EQ(r.count, 0u);
            EXPECT_EQ(r.ordered, 0);
        }
    }
}

} // namespace
} // namespace RO64
