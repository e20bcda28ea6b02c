/*
 * Checks reads and writes of a console memory whose byte at address a lies at host index a ^ 3,
 * that is, reversed within each 32-bit word. The Memory helper fills a buffer with a known pattern
 * and maps single addresses itself, as a yardstick for the block functions. One test sweeps starts
 * and lengths inside memory; the other crosses the end and nears the top of the 64-bit range.
 */
#include "renderer/framebuffer/console_memory.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace RO64 {
namespace {

// A small console memory whose console byte at address a holds (a * 7 + 1) & 0xFF.
struct Memory {
    // The size must be a multiple of 4, or a ^ 3 would index past the buffer: with 6 bytes,
    // address 4 lands on index 7.
    explicit Memory(uint64_t size) : bytes(size) {
        for (uint64_t a = 0; a < size; ++a) {
            bytes[a ^ 3] = uint8_t(a * 7 + 1);
        }
    }
    // The view points into bytes, so it must not outlive this object, and writes through it show
    // in at().
    ConsoleMemory view() { return {bytes.data(), bytes.size()}; }
    uint8_t at(uint64_t address) const { return bytes[address ^ 3]; }
    std::vector<uint8_t> bytes;
};

TEST(ConsoleMemory, EveryByteIsMappedByItsOwnAddress) {
    // Starts and lengths on and off word boundaries, including lengths below one word.
    for (uint64_t address : {0u, 1u, 2u, 3u, 4u, 5u, 62u}) {
        for (uint64_t length : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 9u, 30u}) {
            Memory memory(128);
            std::vector<uint8_t> out(length);
            ASSERT_EQ(readConsoleBytes(memory.view(), address, length, out.data()), length);
            for (uint64_t i = 0; i < length; ++i) {
                ASSERT_EQ(out[i], memory.at(address + i)) << "read at " << address << "+" << i;
            }
            // Writing other bytes back changes exactly [address, address + length).
            std::vector<uint8_t> fresh(length);
            std::iota(fresh.begin(), fresh.end(), uint8_t(200));
            const Memory before = memory;
            ASSERT_EQ(writeConsoleBytes(memory.view(), address, fresh.data(), length), length);
            for (uint64_t a = 0; a < 128; ++a) {
                const bool inside = a >= address && a < address + length;
                ASSERT_EQ(memory.at(a), inside ? fresh[a - address] : before.at(a))
                    << "write at " << address << " length " << length << ", address " << a;
            }
        }
    }
}

TEST(ConsoleMemory, AccessesStopAtTheEndOfMemory) {
    Memory memory(64);
    std::vector<uint8_t> out(16, 0xEE);
    // Six bytes, 58 to 63, exist. The rest of the requested 16 must be zeroed, not left at 0xEE.
    EXPECT_EQ(readConsoleBytes(memory.view(), 58, 16, out.data()), 6u);
    EXPECT_EQ(out[5], memory.at(63));
    EXPECT_EQ(out[6], 0);
    EXPECT_EQ(out[15], 0);
    EXPECT_EQ(readConsoleBytes(memory.view(), 1u << 30, 16, out.data()), 0u);
    // Here address + length wraps round to 12, so a bounds check on the plain sum would let the
    // read through.
    EXPECT_EQ(readConsoleBytes(memory.view(), UINT64_MAX - 3, 16, out.data()), 0u);

    std::vector<uint8_t> guarded(72, 0x5A); // 8 bytes past the memory's end must stay untouched
    // The view covers 64 of the 72 bytes, so a write of 32 from 50 has room for 14.
    const ConsoleMemory view{guarded.data(), 64};
    const std::vector<uint8_t> ones(32, 1);
    EXPECT_EQ(writeConsoleBytes(view, 50, ones.data(), 32), 14u);
    for (size_t i = 64; i < 72; ++i) {
        EXPECT_EQ(guarded[i], 0x5A);
    }
    // The whole range has to fit and its end is exclusive: 60 + 4 = 64 is inside, 60 + 8 = 68 is
    // not.
    EXPECT_FALSE(view.contains(60, 8));
    EXPECT_TRUE(view.contains(60, 4));
    EXPECT_FALSE(view.contains(UINT64_MAX, 2));
}

} // namespace
} // namespace RO64
