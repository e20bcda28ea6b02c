/*
 * Checks the memory region behind the guest's address space: the committed part is zeroed and
 * usable from its first word to its last, the byte after it faults, and a move transfers the
 * region and leaves the source invalid.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

#include "runtime/console_memory.h"

namespace {

// Ends the process with code 42 on a memory fault, so a death test sees the fault itself rather than
// a sanitizer's slow report of it.
[[maybe_unused]] void exit_on_fault() {
    struct sigaction action {};
    // _exit ends the process without running exit handlers, which would not be allowed inside a
    // signal handler.
    action.sa_handler = [](int) { _exit(42); };
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
}

TEST(ConsoleMemory, CommittedPartIsZeroedAndWritableAtBothEnds) {
    recomp::ConsoleMemory memory;
    ASSERT_TRUE(memory.valid());
    uint8_t* rdram = memory.rdram();
    EXPECT_EQ(rdram[0], 0);
    EXPECT_EQ(rdram[recomp::ConsoleMemory::committed_size() - 1], 0);
    recomp::store_u32(rdram, recomp::sign_extend32(0x80000000), 0xDEADBEEF);
    // The last word of the region: 0x80000000 + 0x20000000 - 4.
    recomp::store_u32(rdram, recomp::sign_extend32(0x9FFFFFFC), 0x12345678);
    EXPECT_EQ(recomp::load_u32(rdram, recomp::sign_extend32(0x80000000)), 0xDEADBEEFu);
    EXPECT_EQ(recomp::load_u32(rdram, recomp::sign_extend32(0x9FFFFFFC)), 0x12345678u);
}

TEST(ConsoleMemory, AccessPastTheCommittedPartFaults) {
    recomp::ConsoleMemory memory;
    ASSERT_TRUE(memory.valid());
    // volatile keeps the compiler from dropping a store whose result is never read.
    volatile uint8_t* beyond = memory.rdram() + recomp::ConsoleMemory::committed_size();
    // The handlers are installed in the child process only, so the test program keeps its own.
    EXPECT_EXIT(
        {
            exit_on_fault();
            beyond[0] = 1;
        },
        ::testing::ExitedWithCode(42), "");
}

TEST(ConsoleMemory, MoveHandsOverTheRegion) {
    recomp::ConsoleMemory a;
    uint8_t* base = a.rdram();
    recomp::ConsoleMemory b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.rdram(), base);
    // Assigning over a live region must leave b holding the temporary's region, which stays usable
    // after the temporary is destroyed.
    b = recomp::ConsoleMemory();
    EXPECT_TRUE(b.valid());
}

} // namespace
