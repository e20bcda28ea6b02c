/*
 * Covers the registry of exported functions and the checked access to guest memory. The registry
 * is shared by the whole process, so its tests use names of their own and do not clean up. The
 * memory tests get a fresh region each and go through GuestMemory, which refuses an invalid range
 * with false or an empty optional; the raw load functions then confirm where the bytes went.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/base_exports.h"
#include "runtime/console_memory.h"
#include "runtime/guest_memory.h"

namespace {

// These do nothing; the tests compare their addresses to see which registration a lookup returns.
void first(uint8_t*, GuestCpuContext*) {}
void second(uint8_t*, GuestCpuContext*) {}
void indexed(uint8_t*, GuestCpuContext*, uint64_t) {}

TEST(BaseExports, FirstRegistrationStaysAndTablesAreSeparate) {
    recomp::register_base_export("test_export_twice", first);
    // The repeated registration is ignored, not an error: the lookup below still gives the first
    // function.
    recomp::register_base_export("test_export_twice", second);
    EXPECT_EQ(recomp::find_base_export("test_export_twice"), first);

    recomp::register_indexed_base_export("test_indexed_only", indexed);
    EXPECT_EQ(recomp::find_base_export("test_indexed_only"), nullptr);
    EXPECT_EQ(recomp::find_indexed_base_export("test_indexed_only"), indexed);
    EXPECT_EQ(recomp::find_indexed_base_export("test_export_twice"), nullptr);
}

TEST(BaseExports, EmptyNameIsAnOrdinaryKey) {
    // Looked up before registration to show that an empty name is simply absent until someone
    // registers it.
    EXPECT_EQ(recomp::find_base_export(""), nullptr);
    recomp::register_base_export("", second);
    EXPECT_EQ(recomp::find_base_export(""), second);
}

TEST(BaseExports, NoBaseEvents) {
    // Event lookups return an index, so -1 stands for not found.
    EXPECT_EQ(recomp::find_base_event("anything"), -1);
    EXPECT_EQ(recomp::find_base_event(""), -1);
    EXPECT_EQ(recomp::num_base_events(), 0u);
}

class GuestMemoryTest : public ::testing::Test {
protected:
    recomp::ConsoleMemory memory_;
    // Must be declared after memory_, because members are initialised in declaration order and
    // this one needs the region's base.
    recomp::GuestMemory guest_{memory_.rdram()};
};

TEST_F(GuestMemoryTest, RangeValidity) {
    struct Case {
        uint32_t address;
        uint64_t length;
        bool valid;
    };
    // Valid ranges lie from 0x80000000 up to, but not including, 0xA0000000, and an empty range
    // may sit right at that end. The length ~0 makes 0x80000010 wrap to 0x8000000F even in 64
    // bits, so an end computed by plain addition would look valid.
    const Case cases[] = {
        {0x80000000, 0, true},  {0x80000000, 0x20000000, true}, {0x9FFFFFFF, 1, true},
        {0x9FFFFFFF, 2, false}, {0xA0000000, 0, true},          {0xA0000000, 1, false},
        {0x7FFFFFFF, 1, false}, {0x00000000, 4, false},         {0x80000010, ~0ull, false},
        {0xFFFFFFFF, 1, false}, {0x9FFFFFF0, 0x10, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recomp::guest_range_valid(c.address, c.length), c.valid)
            << std::hex << c.address << " + " << c.length;
    }
}

TEST_F(GuestMemoryTest, CopiesFollowTheByteLanesAtEveryAlignment) {
    // Eleven bytes give different partial words at each alignment: starting at offset 2, there are
    // 2 bytes, two whole words and 1 byte; starting at offset 0, two whole words and 3 bytes.
    const uint8_t source[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    for (uint32_t misalign = 0; misalign < 4; ++misalign) {
        const uint32_t address = 0x80001000 + misalign;
        ASSERT_TRUE(guest_.write(address, source, sizeof source));
        for (uint32_t i = 0; i < sizeof source; ++i) {
            EXPECT_EQ(recomp::load_u8(memory_.rdram(), recomp::sign_extend32(address + i)), source[i]);
        }
        uint8_t back[11] = {};
        ASSERT_TRUE(guest_.read(address, back, sizeof back));
        EXPECT_EQ(std::memcmp(back, source, sizeof source), 0) << misalign;
    }
    ASSERT_TRUE(guest_.write(0x80002000, source, 4));
    EXPECT_EQ(guest_.read_u32(0x80002000).value(), 0x01020304u); // big-endian word as the game reads it
}

TEST_F(GuestMemoryTest, RefusedAccessesTouchNothing) {
    uint8_t buffer[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(guest_.write(0x9FFFFFFC, buffer, 8));
    // The first four bytes would have fitted, but the write is refused as a whole and leaves them
    // zero.
    EXPECT_EQ(guest_.read_u32(0x9FFFFFFC).value(), 0u);
    EXPECT_FALSE(guest_.read(0x7FFFFFF8, buffer, 8));
    EXPECT_EQ(buffer[0], 9);
    EXPECT_FALSE(guest_.read_u32(0x80000002).has_value()); // misaligned word
    EXPECT_FALSE(guest_.write_u32(0xA0000000, 1));
    EXPECT_FALSE(guest_.write_u8(0xA0000000, 1));
    EXPECT_FALSE(guest_.fill(0x9FFFFFFF, 0, 2));
    EXPECT_FALSE(guest_.read_string(0x10).has_value());
}

TEST_F(GuestMemoryTest, StringsStopAtZeroTheLimitAndTheEndOfMemory) {
    GuestCpuContext ctx{};
    const char text[] = "mod_config";
    // sizeof includes the terminator, and the odd address makes the string start in the middle of
    // a word.
    guest_.write(0x80003001, text, sizeof text);
    // read_guest_string takes the address of the text from this register of the context.
    ctx.gpr[4] = recomp::sign_extend32(0x80003001);
    EXPECT_EQ(recomp::read_guest_string(memory_.rdram(), &ctx), "mod_config");

    guest_.write_u8(0x80003100, 0);
    ctx.gpr[4] = recomp::sign_extend32(0x80003100);
    EXPECT_EQ(recomp::read_guest_string(memory_.rdram(), &ctx), "");

    EXPECT_EQ(guest_.read_string(0x80003001, 3).value(), "mod");

    // No terminator before the end of committed memory: the text ends there.
    guest_.fill(0x9FFFFFF0, 'x', 16);
    // The fill ends exactly at 0xA0000000, so the reader must stop there without touching the next
    // byte.
    EXPECT_EQ(guest_.read_string(0x9FFFFFF0).value(), std::string(16, 'x'));
    // A huge run is cut at the limit.
    guest_.fill(0x80100000, 'y', recomp::kGuestStringLimit + 100);
    EXPECT_EQ(guest_.read_string(0x80100000).value().size(), recomp::kGuestStringLimit);

    ctx.gpr[4] = 0x10; // not a console address
    // read_string gives no value for such an address, while this function turns that into an empty
    // string.
    EXPECT_EQ(recomp::read_guest_string(memory_.rdram(), &ctx), "");
}

} // namespace
