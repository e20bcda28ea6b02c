/*
 * Stores through sign-extended guest addresses land swapped within each 32-bit word of the host
 * buffer: guest byte 1 at index 2, the halfword at 2 at index 0.
 */
#include <gtest/gtest.h>

#include <vector>

#include "runtime/guest_context.h"

namespace {

TEST(GuestAddressing, BytesAndHalfwordsSitInTheirLanes) {
    std::vector<uint8_t> rdram(16, 0);
    recomp::store_u8(rdram.data(), recomp::sign_extend32(0x80000001), 0xAB);
    EXPECT_EQ(rdram[2], 0xAB);
    recomp::store_u16(rdram.data(), recomp::sign_extend32(0x80000002), 0x1234);
    EXPECT_EQ(*reinterpret_cast<uint16_t*>(&rdram[0]), 0x1234);
    // The high word goes to the lower address.
    recomp::store_u64(rdram.data(), recomp::sign_extend32(0x80000008), 0x0102030405060708ull);
    EXPECT_EQ(recomp::load_u32(rdram.data(), recomp::sign_extend32(0x80000008)), 0x01020304u);
    EXPECT_EQ(recomp::load_u64(rdram.data(), recomp::sign_extend32(0x80000008)), 0x0102030405060708ull);
}

} // namespace
