/*
 * Runs cartridge transfers against real console memory and checks the bytes, the warnings and the
 * completion messages. The cartridge is a 256-byte image in which each byte equals its own offset,
 * so expected data follows from the address. The save and completion services are replaced by
 * lambdas that log to file-level lists, which SetUp clears and the tests inspect. A transfer that
 * is carried out posts a completion, while one that is refused posts none.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime/cartridge.h"
#include "runtime/console_memory.h"
#include "runtime/guest_memory.h"

namespace {

// The service lambdas capture nothing, so they reach the tests through these globals.
std::vector<uint32_t> g_completions;
bool g_window_open = true;
// One call to a save service; write tells which of the two lambdas logged it.
struct SaveCall {
    bool write;
    uint32_t guest, offset, length;
};
std::vector<SaveCall> g_save_calls;

class CartridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<uint8_t> image(0x100);
        for (size_t i = 0; i < image.size(); ++i) {
            image[i] = static_cast<uint8_t>(i);
        }
        recomp::set_rom(std::move(image));
        g_completions.clear();
        g_save_calls.clear();
        g_window_open = true;
        recomp::DmaServices services;
        // The flag is read when the service is called, so a test can still close the window after
        // SetUp.
        services.save_window_allowed = [] { return g_window_open; };
        services.save_read = [](uint8_t*, uint32_t guest, uint32_t offset, uint32_t length) {
            g_save_calls.push_back({false, guest, offset, length});
            return true;
        };
        services.save_write = [](uint8_t*, uint32_t guest, uint32_t offset, uint32_t length) {
            g_save_calls.push_back({true, guest, offset, length});
            return true;
        };
        services.post_completion = [](uint32_t queue) { g_completions.push_back(queue); };
        recomp::set_dma_services(services);
    }
    // Replaces the services with empty ones, so the lambdas do not stay registered after the test.
    void TearDown() override { recomp::set_dma_services({}); }

    // The load functions take addresses as a 64-bit register holds them: 0x80001003 becomes
    // 0xFFFFFFFF80001003.
    uint8_t guest_byte(uint32_t address) {
        return recomp::load_u8(memory_.rdram(), recomp::sign_extend32(address));
    }

    recomp::ConsoleMemory memory_;
};

TEST_F(CartridgeTest, ReadFromOddOffsetToUnalignedAddressKeepsByteOrder) {
    // Device address 0x10000011 is offset 0x11 of the image, so the bytes 0x11 to 0x17 land at
    // 0x80001003 to 0x80001009. Neither end is word-aligned, which exercises the byte order inside
    // a word. The second argument is the queue that comes back in the completion.
    do_dma(memory_.rdram(), 0x80200000, 0x80001003, 0x10000011, 7, kDmaRead);
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(guest_byte(0x80001003 + i), 0x11 + i);
    }
    EXPECT_EQ(guest_byte(0x80001002), 0); // neighbours untouched
    EXPECT_EQ(guest_byte(0x8000100A), 0);
    EXPECT_EQ(g_completions, std::vector<uint32_t>{0x80200000});
}

TEST_F(CartridgeTest, PioGivesTheBigEndianWord) {
    ASSERT_TRUE(recomp::do_rom_pio(memory_.rdram(), 0x80002000, 0x10000008));
    EXPECT_EQ(recomp::load_u32(memory_.rdram(), recomp::sign_extend32(0x80002000)), 0x08090A0Bu);
    // A direct word read gives its result at once and posts no completion.
    EXPECT_TRUE(g_completions.empty());
}

TEST_F(CartridgeTest, ZeroLengthReadStillCompletes) {
    do_dma(memory_.rdram(), 0x80200010, 0x80001000, 0x10000000, 0, kDmaRead);
    // The completion is still due, because guest code waiting on the queue would otherwise not be
    // woken.
    EXPECT_EQ(g_completions.size(), 1u);
}

TEST_F(CartridgeTest, ReadsPastTheImageAreZeroFilledWithAWarning) {
    // Filled with a nonzero value first, so a zero found later must have been written by the read.
    recomp::GuestMemory(memory_.rdram()).fill(0x80003000, 0xCC, 0x20);
    struct Case {
        uint32_t device;
        uint32_t length;
        uint32_t real_bytes;
    };
    // The first case starts 8 bytes before the end of the image, so it gets 0xF8 to 0xFF and then
    // eight zeros. The second starts exactly at the end. The last one ends at 2^32, where a 32-bit
    // end address wraps to 0.
    for (const Case& c : {Case{0x100000F8, 0x10, 8}, Case{0x10000100, 4, 0}, Case{0x1FFFFFFC, 8, 0},
                          Case{0xFFFFFFF0, 0x10, 0}}) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.device);
        ::testing::internal::CaptureStderr();
        do_dma(memory_.rdram(), 1, 0x80003000, c.device, c.length, kDmaRead);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("[WARN] cartridge read past the image"),
                  std::string::npos);
        for (uint32_t i = 0; i < c.length; ++i) {
            EXPECT_EQ(guest_byte(0x80003000 + i),
                      i < c.real_bytes ? static_cast<uint8_t>(c.device - 0x10000000 + i) : 0);
        }
    }
    // Each of the four reads completes despite the warning; the list is not cleared between cases.
    EXPECT_EQ(g_completions.size(), 4u);
}

TEST_F(CartridgeTest, GuestRangesOutsideConsoleMemoryAreRefused) {
    struct Case {
        uint32_t guest;
        uint32_t length;
    };
    // In order: a range that ends 4 bytes too late, one below console memory, one that starts just
    // past it, and a length that makes a 32-bit end address wrap to 0x7FFFFFFF and look small.
    for (const Case& c :
         {Case{0x9FFFFFFC, 8}, Case{0x00001000, 4}, Case{0xA0000000, 1}, Case{0x80000000, 0xFFFFFFFF}}) {
        ::testing::internal::CaptureStderr();
        do_dma(memory_.rdram(), 1, c.guest, 0x10000000, c.length, kDmaRead);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("refused"), std::string::npos);
        ::testing::internal::CaptureStderr();
        // The direct read reports the refusal through its result. Its stderr is captured merely to
        // keep the test log quiet.
        EXPECT_FALSE(recomp::do_rom_read(memory_.rdram(), c.guest, 0x10000000, c.length));
        ::testing::internal::GetCapturedStderr();
    }
    EXPECT_TRUE(g_completions.empty());
    EXPECT_EQ(guest_byte(0x9FFFFFFC), 0);
}

TEST_F(CartridgeTest, UnknownRegionWarnsAndPostsNothing) {
    ::testing::internal::CaptureStderr();
    do_dma(memory_.rdram(), 1, 0x80001000, 0x05000000, 4, kDmaRead);
    do_dma(memory_.rdram(), 1, 0x80001000, 0x00000010, 4, 1);
    // Comparing the whole text also proves that each transfer warns once and prints nothing else.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[WARN] PI DMA read from unknown region, phys address 0x05000000\n"
              "[WARN] PI DMA write to unknown region, phys address 0x00000010\n");
    EXPECT_TRUE(g_completions.empty());
}

TEST_F(CartridgeTest, SaveWindowGoesToTheSaveServices) {
    do_dma(memory_.rdram(), 7, 0x80004000, 0x08000010, 0x20, 1);
    do_dma(memory_.rdram(), 7, 0x80004000, 0x08000000, 0x40, kDmaRead);
    ASSERT_EQ(g_save_calls.size(), 2u);
    EXPECT_TRUE(g_save_calls[0].write);
    // The service receives an offset into the save window, not the device address: 0x08000010 -
    // 0x08000000 = 0x10.
    EXPECT_EQ(g_save_calls[0].offset, 0x10u);
    EXPECT_EQ(g_save_calls[0].length, 0x20u);
    EXPECT_FALSE(g_save_calls[1].write);
    EXPECT_EQ(g_completions.size(), 2u);
}

TEST_F(CartridgeTest, SaveWindowWithAnotherSaveKindIsFatal) {
    g_window_open = false;
    // The statement runs in a child process, so the exit it causes does not end the test program.
    EXPECT_EXIT(
        do_dma(memory_.rdram(), 7, 0x80004000, 0x08000000, 4, kDmaRead), ::testing::ExitedWithCode(1),
        "Attempted to use SRAM saving with other save type\nExiting with exit status '1'. Function do_dma");
}

TEST_F(CartridgeTest, CartridgeWriteThrows) {
    // Caught by hand so that the message can be compared as well as the type.
    try {
        do_dma(memory_.rdram(), 7, 0x80004000, 0x10000000, 4, 1);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ROM DMA write unimplemented");
    }
    EXPECT_TRUE(g_completions.empty());
}

} // namespace
