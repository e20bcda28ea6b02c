// The guest word check and the guarded reads on a console memory filled with known words.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "game/diagnostics/guest_reads.h"

namespace {

using velto_diag::diag_read_guest_halfword;
using velto_diag::diag_read_guest_word;
using velto_diag::is_guest_word;

TEST(GuestWordCheck, Bounds) {
    struct Case {
        uint32_t address;
        bool plain, expanded;
    };
    const Case cases[] = {
        {0x80000000, true, true},   {0x807FFFFC, true, true},   {0x80800000, false, false},
        {0x8080BFFC, false, false}, {0x8080C000, false, true},  {0x80FFFFFC, false, true},
        {0x81000000, false, false}, {0x80000002, false, false}, {0x80000001, false, false},
        {0x7FFFFFFC, false, false}, {0x00000000, false, false}, {0xA0000000, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_guest_word(c.address, false), c.plain) << std::hex << c.address;
        EXPECT_EQ(is_guest_word(c.address, true), c.expanded) << std::hex << c.address;
    }
}

// Sixteen megabytes, each aligned guest word holding its own physical address with the top bit set.
class GuardedRead : public ::testing::Test {
protected:
    void SetUp() override {
        memory.resize(16u << 20);
        for (uint32_t p = 0; p < memory.size(); p += 4) {
            const uint32_t word = p | 0x80000000u;
            std::memcpy(memory.data() + p, &word, 4);
        }
    }
    std::vector<uint8_t> memory;
};

TEST_F(GuardedRead, WordsAndHalfwordsWithinTheRanges) {
    const uint8_t* m = memory.data();
    EXPECT_EQ(diag_read_guest_word(m, 0x80001000, 4, false), 0x80001004u);
    EXPECT_EQ(diag_read_guest_word(m, 0xA0001000, 0, false), 0x80001000u); // any segment, same place
    EXPECT_EQ(diag_read_guest_word(m, 0x807FFFFC, 0, false), 0x807FFFFCu);
    EXPECT_EQ(diag_read_guest_word(m, 0x80800000, 0, false), 0u);
    EXPECT_EQ(diag_read_guest_word(m, 0x80900000, 0, false), 0u);
    EXPECT_EQ(diag_read_guest_word(m, 0x80900000, 0, true), 0x80900000u);
    EXPECT_EQ(diag_read_guest_word(m, 0x8080BFFC, 0, true), 0u);
    EXPECT_EQ(diag_read_guest_word(nullptr, 0x80001000, 0, false), 0u);
    // The halfword comes from the word that holds it: upper half at +0, lower at +2.
    EXPECT_EQ(diag_read_guest_halfword(m, 0x80001234, 0, false), 0x8000u);
    EXPECT_EQ(diag_read_guest_halfword(m, 0x80001234, 2, false), 0x1234u);
    EXPECT_EQ(diag_read_guest_halfword(m, 0x80800002, 0, false), 0u);
}

TEST_F(GuardedRead, UnalignedWordIsTheFourGuestBytesFromThatAddress) {
    const uint8_t* m = memory.data();
    // Guest bytes at 0x80001000..7: 80 00 10 00 80 00 10 04.
    EXPECT_EQ(diag_read_guest_word(m, 0x80001000, 1, false), 0x00100080u);
    EXPECT_EQ(diag_read_guest_word(m, 0x80001000, 2, false), 0x10008000u);
    EXPECT_EQ(diag_read_guest_word(m, 0x80001000, 3, false), 0x00800010u);
    // The last bytes of the memory can be read unaligned; a read past it yields 0.
    EXPECT_EQ(diag_read_guest_word(m, 0x807FFFF9, 0, false), 0x7FFFF880u);
    EXPECT_EQ(diag_read_guest_word(m, 0x807FFFFD, 0, false), 0u);
    EXPECT_EQ(diag_read_guest_word(m, 0x80FFFFFD, 0, true), 0u);
}

} // namespace
