// The values found in palette texels, fed whole and cut into runs on both sides of the groups of 16
// and 32 bytes looked up at a time, against a plain set of the same bytes, by every search this
// processor runs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "renderer/textures/texel_value_set.h"

namespace RO64::test {
namespace {

struct Texels {
    const char* name;
    size_t size;
    std::function<uint8_t(size_t)> at;
};

uint32_t scrambled(size_t i) {
    uint32_t x = uint32_t(i) * 2654435761u;
    return x ^ (x >> 15);
}

const Texels kTexels[] = {
    {"every value in turn", 1024, [](size_t i) { return uint8_t(i); }},
    {"runs of 5 over 0 to 199", 2048, [](size_t i) { return uint8_t(i / 5 % 200); }},
    {"runs of 8: a few new values in every 32 bytes", 2048, [](size_t i) { return uint8_t(i / 8); }},
    {"scattered values", 2048, [](size_t i) { return uint8_t(scrambled(i) >> 24); }},
    {"scattered values below 128", 700, [](size_t i) { return uint8_t(scrambled(i) >> 25); }},
    {"values from 128 up, 255 only last", 333,
     [](size_t i) { return uint8_t(i == 332 ? 255 : 128 + i % 100); }},
    {"one value, another in the last byte", 97, [](size_t i) { return uint8_t(i == 96 ? 77 : 3); }},
    {"one value, another in the first byte", 64, [](size_t i) { return uint8_t(i == 0 ? 200 : 9); }},
    {"fewer bytes than a group", 31, [](size_t i) { return uint8_t(i * 37); }},
};

// Run lengths tried in turn: short ones and ones around and past 16 and 32 bytes.
const std::vector<size_t> kCuts[] = {{}, {1, 7, 15, 16, 17, 31, 32, 33, 100}, {64, 3}, {40}, {20}};

std::vector<TexelSearch> searches() {
    std::vector<TexelSearch> all;
    for (TexelSearch search : {TexelSearch::Flags, TexelSearch::Groups16, TexelSearch::Groups32}) {
        if (search <= TexelValueSet::fastestSearch()) {
            all.push_back(search);
        }
    }
    return all;
}

void plainSet(const std::vector<uint8_t>& bytes, uint64_t out[4]) {
    std::memset(out, 0, 32);
    for (uint8_t b : bytes) {
        out[b / 64] |= uint64_t(1) << (b % 64);
    }
}

TEST(TexelValueSetTest, FindsEveryValueHoweverTheTexelsAreCut) {
    for (const Texels& texels : kTexels) {
        std::vector<uint8_t> bytes(texels.size);
        for (size_t i = 0; i < bytes.size(); i++) {
            bytes[i] = texels.at(i);
        }
        uint64_t expected[4];
        plainSet(bytes, expected);
        for (const std::vector<size_t>& cuts : kCuts) {
            for (TexelSearch search : searches()) {
                SCOPED_TRACE(std::string(texels.name) + ", " + std::to_string(cuts.size()) +
                             " run lengths, search " + std::to_string(int(search)));
                TexelValueSet set(false, search);
                for (size_t offset = 0, turn = 0; offset < bytes.size(); turn++) {
                    const size_t length = std::min(bytes.size() - offset,
                                                   cuts.empty() ? bytes.size() : cuts[turn % cuts.size()]);
                    // A run the set calls complete leaves no value out.
                    if (set.add(bytes.data() + offset, length)) {
                        uint64_t found[4];
                        set.values(found);
                        EXPECT_EQ(found[0] & found[1] & found[2] & found[3], ~uint64_t(0));
                    }
                    offset += length;
                }
                uint64_t found[4];
                set.values(found);
                EXPECT_EQ(std::vector<uint64_t>(found, found + 4),
                          std::vector<uint64_t>(expected, expected + 4));
            }
        }
    }
}

TEST(TexelValueSetTest, FourBitIndicesAreTheNibblesOfTheValues) {
    // 0x12 and 0x34 everywhere, 0x5f once at the end: indices 1 to 5 and 15.
    std::vector<uint8_t> bytes(200);
    for (size_t i = 0; i < bytes.size(); i++) {
        bytes[i] = i % 2 ? 0x12 : 0x34;
    }
    bytes.back() = 0x5f;
    // All 16 nibbles in 128 bytes: complete though most byte values never turned up.
    std::vector<uint8_t> all(128);
    for (size_t i = 0; i < all.size(); i++) {
        all[i] = uint8_t(i % 16 * 0x11);
    }
    for (TexelSearch search : searches()) {
        SCOPED_TRACE(int(search));
        TexelValueSet set(true, search);
        EXPECT_FALSE(set.add(bytes.data(), bytes.size()));
        uint64_t indices[4];
        set.indices(indices);
        EXPECT_EQ(indices[0], 0b1000000000111110u);
        EXPECT_EQ(indices[1] | indices[2] | indices[3], 0u);

        TexelValueSet full(true, search);
        EXPECT_TRUE(full.add(all.data(), all.size()));
        full.indices(indices);
        EXPECT_EQ(indices[0], 0xffffu);
    }
}

} // namespace
} // namespace RO64::test
