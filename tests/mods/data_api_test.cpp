// The "recomputil_" exports through a register record and console memory.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "game/data_api/data_api.h"
#include "runtime/base_exports.h"
#include "runtime/console_memory.h"
#include "runtime/heap.h"

namespace {

using recomp::load_u32;
using recomp::load_u8;
using recomp::sign_extend32;

// Lies below the heap, which starts at 0x81000000, so a result written here cannot land in an
// allocated block.
constexpr uint32_t kWord = 0x80100000; // a scratch word for results written to guest memory

// A global, because the FatalCase functions are plain function pointers and cannot capture a
// fixture. It is valid only between SetUpTestSuite and TearDownTestSuite.
recomp::ConsoleMemory* memory = nullptr;

// Calls an export with a0..a2 and answers v0 (low 32 bits).
uint32_t call(GuestFunction* func, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) {
    GuestCpuContext ctx{};
    // A marker in v0: an export that forgets to write its result gives 0xDEADBEEF here, not a
    // believable 0 or 1.
    ctx.gpr[2] = 0xDEADBEEF;
    // Registers are 64 bits wide and hold 32-bit values sign-extended, so 0x80100000 goes in as
    // 0xFFFFFFFF80100000. The cast on return drops the upper half again.
    ctx.gpr[4] = sign_extend32(a0);
    ctx.gpr[5] = sign_extend32(a1);
    ctx.gpr[6] = sign_extend32(a2);
    func(memory->rdram(), &ctx);
    return static_cast<uint32_t>(ctx.gpr[2]);
}
uint32_t word(uint32_t address) {
    return load_u32(memory->rdram(), sign_extend32(address));
}
void set_word(uint32_t address, uint32_t value) {
    recomp::store_u32(memory->rdram(), sign_extend32(address), value);
}
// Used as a before and after reading: equal values mean that every block taken in between has been
// given back to the heap.
uint32_t allocated() {
    return recomp::heap_stats(memory->rdram()).allocated;
}

// One console memory with a heap at 0x81000000 for the whole run.
class DataApi : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // In this style each death test runs the test program again for its child process, so the
        // child starts with no handles from earlier tests. FirstHandlesOfEachKind depends on that.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        memory = new recomp::ConsoleMemory();
        // The heap is set up inside this memory, so the check has to come before init_heap.
        ASSERT_TRUE(memory->valid());
        recomp::init_heap(memory->rdram(), 0x81000000);
    }
    static void TearDownTestSuite() {
        delete memory;
        memory = nullptr;
    }
};

TEST_F(DataApi, RegistersAllExports) {
    recomp::data_api::register_data_api_exports();
    int count = 0;
// Applied to every name in RECOMPUTIL_EXPORTS, comparing the function registered under the text of
// the name with the function itself. The count means that a longer or shorter list must also
// change the 35 below.
#define CHECK_REGISTERED(name)                                                                               \
    EXPECT_EQ(recomp::find_base_export(#name), &name);                                                       \
    count++;
    RECOMPUTIL_EXPORTS(CHECK_REGISTERED)
#undef CHECK_REGISTERED
    EXPECT_EQ(count, 35);
}

TEST_F(DataApi, FirstHandlesOfEachKind) {
    EXPECT_EXIT(
        {
            const bool ok = call(recomputil_create_u32_value_hashmap) == 0x00100000u &&
                            call(recomputil_create_u32_hashset) == 0x00100000u &&
                            call(recomputil_create_u32_value_hashmap) == 0x00100001u;
            std::fflush(stdout);
            std::_Exit(ok ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(DataApi, ValueHashmap) {
    const uint32_t map = call(recomputil_create_u32_value_hashmap);
    EXPECT_EQ(call(recomputil_u32_value_hashmap_insert, map, 5, 50), 1u);
    // The 0 means that the key was already there, not that the insert failed: the new value still
    // replaces the old one, and the get below reads 51.
    EXPECT_EQ(call(recomputil_u32_value_hashmap_insert, map, 5, 51), 0u);
    // A miss must leave the output word untouched, so a known value is put there first. The caller
    // has to look at v0 before using the word.
    set_word(kWord, 0x1234);
    EXPECT_EQ(call(recomputil_u32_value_hashmap_get, map, 6, kWord), 0u);
    EXPECT_EQ(word(kWord), 0x1234u);
    EXPECT_EQ(call(recomputil_u32_value_hashmap_get, map, 5, kWord), 1u);
    EXPECT_EQ(word(kWord), 51u);
    EXPECT_EQ(call(recomputil_u32_value_hashmap_contains, map, 5), 1u);
    EXPECT_EQ(call(recomputil_u32_value_hashmap_size, map), 1u);
    EXPECT_EQ(call(recomputil_u32_value_hashmap_erase, map, 5), 1u);
    EXPECT_EQ(call(recomputil_u32_value_hashmap_erase, map, 5), 0u);
    call(recomputil_destroy_u32_value_hashmap, map);
}

TEST_F(DataApi, HashsetAndU32Slotmap) {
    const uint32_t set = call(recomputil_create_u32_hashset);
    // The highest key is sign-extended to 64 one bits in the register and must still be treated as
    // one ordinary 32-bit key.
    EXPECT_EQ(call(recomputil_u32_hashset_insert, set, 0xFFFFFFFF), 1u);
    EXPECT_EQ(call(recomputil_u32_hashset_insert, set, 0xFFFFFFFF), 0u);
    EXPECT_EQ(call(recomputil_u32_hashset_contains, set, 0xFFFFFFFF), 1u);
    EXPECT_EQ(call(recomputil_u32_hashset_size, set), 1u);
    EXPECT_EQ(call(recomputil_u32_hashset_erase, set, 0xFFFFFFFF), 1u);
    EXPECT_EQ(call(recomputil_u32_hashset_erase, set, 0xFFFFFFFF), 0u);

    const uint32_t slots = call(recomputil_create_u32_slotmap);
    const uint32_t key = call(recomputil_u32_slotmap_create, slots);
    // A new slot holds 0. Starting the word at 99 proves that the get really wrote that 0.
    set_word(kWord, 99);
    EXPECT_EQ(call(recomputil_u32_slotmap_get, slots, key, kWord), 1u);
    EXPECT_EQ(word(kWord), 0u);
    EXPECT_EQ(call(recomputil_u32_slotmap_set, slots, key, 0x80000001), 1u);
    call(recomputil_u32_slotmap_get, slots, key, kWord);
    EXPECT_EQ(word(kWord), 0x80000001u);
    EXPECT_EQ(call(recomputil_u32_slotmap_size, slots), 1u);
    EXPECT_EQ(call(recomputil_u32_slotmap_erase, slots, key), 1u);
    // Erasing a dead key still answers 1 here, unlike the memory slotmap below, which answers 0
    // the second time. Only contains tells whether the key is live.
    EXPECT_EQ(call(recomputil_u32_slotmap_erase, slots, key), 1u);
    EXPECT_EQ(call(recomputil_u32_slotmap_contains, slots, key), 0u);
    EXPECT_EQ(call(recomputil_u32_slotmap_size, slots), 0u);
}

TEST_F(DataApi, MemoryMapsOwnZeroedBlocks) {
    const uint32_t before = allocated();
    // 13 is not a multiple of the word size, so the loop below also covers the odd bytes at the
    // end of the block.
    const uint32_t map = call(recomputil_create_u32_memory_hashmap, 13);
    // This get returns the block's address in v0, with 0 for a missing key. The memory slotmap's
    // get writes the address to guest memory instead.
    EXPECT_EQ(call(recomputil_u32_memory_hashmap_get, map, 1), 0u);
    EXPECT_EQ(call(recomputil_u32_memory_hashmap_create, map, 1), 1u);
    const uint32_t block = call(recomputil_u32_memory_hashmap_get, map, 1);
    ASSERT_NE(block, 0u);
    for (uint32_t i = 0; i < 13; i++) {
        EXPECT_EQ(load_u8(memory->rdram(), sign_extend32(block + i)), 0u);
    }
    // Marks the block, so that a second create which cleared or replaced it would be noticed.
    recomp::store_u8(memory->rdram(), sign_extend32(block), 0x5A);
    EXPECT_EQ(call(recomputil_u32_memory_hashmap_create, map, 1), 0u); // keeps the block and its bytes
    EXPECT_EQ(call(recomputil_u32_memory_hashmap_get, map, 1), block);
    EXPECT_EQ(load_u8(memory->rdram(), sign_extend32(block)), 0x5Au);
    EXPECT_EQ(call(recomputil_u32_memory_hashmap_erase, map, 1), 1u);
    EXPECT_EQ(call(recomputil_u32_memory_hashmap_erase, map, 1), 0u);
    EXPECT_EQ(allocated(), before);

    const uint32_t slots = call(recomputil_create_memory_slotmap, 8);
    std::vector<uint32_t> keys;
    for (int i = 0; i < 100; i++) {
        keys.push_back(call(recomputil_memory_slotmap_create, slots));
    }
    // This entry is never erased, so the map still owns a block when it is destroyed, as the
    // slotmap owns 99. The final heap reading then shows that destroying a container frees what is
    // left in it.
    call(recomputil_u32_memory_hashmap_create, map, 7);
    EXPECT_GT(allocated(), before);
    set_word(kWord, 0);
    // The record is built by hand because call() puts its own marker in v0 and returns only the
    // low half. Here the whole register has to keep its 0x77.
    GuestCpuContext ctx{};
    ctx.gpr[2] = 0x77;
    ctx.gpr[4] = slots;
    ctx.gpr[5] = keys[3];
    ctx.gpr[6] = sign_extend32(kWord);
    recomputil_memory_slotmap_get(memory->rdram(), &ctx);
    EXPECT_EQ(ctx.gpr[2], 0x77u); // leaves v0 alone
    const uint32_t slot_block = word(kWord);
    EXPECT_EQ(load_u32(memory->rdram(), sign_extend32(slot_block)), 0u);
    EXPECT_EQ(call(recomputil_memory_slotmap_erase, slots, keys[3]), 1u);
    EXPECT_EQ(call(recomputil_memory_slotmap_erase, slots, keys[3]), 0u);
    EXPECT_EQ(call(recomputil_memory_slotmap_size, slots), 99u);
    call(recomputil_destroy_memory_slotmap, slots);
    call(recomputil_destroy_u32_memory_hashmap, map);
    EXPECT_EQ(allocated(), before); // every block came back
}

// A lambda in this table must capture nothing, to convert to run. text is matched as a regular
// expression against the child's stderr, and name becomes part of the test name, so it must be
// unique and made of letters, digits and underscores.
struct FatalCase {
    const char* name;
    void (*run)();
    const char* text;
};

class DataApiFatal : public DataApi, public testing::WithParamInterface<FatalCase> {};

TEST_P(DataApiFatal, EndsTheProgramWithItsText) {
    EXPECT_EXIT(GetParam().run(), testing::ExitedWithCode(1), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DataApiFatal,
    testing::Values(
        FatalCase{"zero_handle", [] { call(recomputil_u32_value_hashmap_size, 0); },
                  "Fatal error in mod - recomputil_u32_value_hashmap_size : handle is invalid"},
        FatalCase{"destroyed_then_reused",
                  [] {
                      const uint32_t old = call(recomputil_create_u32_hashset);
                      call(recomputil_destroy_u32_hashset, old);
                      // The new set may take the place of the destroyed one. The old handle must
                      // still be refused and not reach the new set.
                      call(recomputil_create_u32_hashset);
                      call(recomputil_u32_hashset_insert, old, 1);
                  },
                  "Fatal error in mod - recomputil_u32_hashset_insert : handle is invalid"},
        FatalCase{"other_kind_handle",
                  [] {
                      // Handle numbers repeat between kinds, so this refusal depends on no slotmap
                      // being alive in the child process. Creating one first could give it the
                      // same number.
                      const uint32_t set = call(recomputil_create_u32_hashset);
                      call(recomputil_destroy_u32_slotmap, set);
                  },
                  "Fatal error in mod - recomputil_destroy_u32_slotmap : handle is invalid"},
        FatalCase{"dead_slot_key",
                  [] {
                      const uint32_t map = call(recomputil_create_u32_slotmap);
                      // No slot has been created, so no key can be live. The handle is valid, and
                      // the error must name the key.
                      call(recomputil_u32_slotmap_set, map, 0x00100000, 1);
                  },
                  "Fatal error in mod - recomputil_u32_slotmap_set : slotmap key is invalid"},
        FatalCase{"memory_slot_key",
                  [] {
                      const uint32_t map = call(recomputil_create_memory_slotmap, 4);
                      call(recomputil_memory_slotmap_get, map, 0, kWord);
                  },
                  "Fatal error in mod - recomputil_memory_slotmap_get : slotmap key is invalid"},
        FatalCase{"zero_block",
                  [] {
                      // A block size of 0 is accepted when the map is created. The error comes
                      // with the first block.
                      const uint32_t map = call(recomputil_create_u32_memory_hashmap, 0);
                      call(recomputil_u32_memory_hashmap_create, map, 1);
                  },
                  "Fatal error in mod - recomputil_u32_memory_hashmap_create : block size is 0"},
        FatalCase{
            "heap_exhausted",
            [] {
                // One gibibyte for each block. Creating the map takes none of it; the first slot
                // does, and finds no room.
                const uint32_t map = call(recomputil_create_memory_slotmap, 0x40000000);
                call(recomputil_memory_slotmap_create, map);
            },
            "Fatal error in mod - recomputil_memory_slotmap_create : the heap has no room for the block"},
        FatalCase{"slotmap_full",
                  [] {
                      const uint32_t map = call(recomputil_create_u32_slotmap);
                      // The limit is 256 * 4096 = 1048576 slots. Because of the <=, the loop makes
                      // one more create than that, and the last one must fail.
                      for (uint32_t i = 0; i <= 256u * 4096u; i++) {
                          call(recomputil_u32_slotmap_create, map);
                      }
                  },
                  "Fatal error in mod - recomputil_u32_slotmap_create : slotmap is full"}),
    [](const testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.name); });

// Four host threads at once: private maps, one shared set, and racing creates on one memory map.
TEST_F(DataApi, FourThreads) {
    const uint32_t shared_set = call(recomputil_create_u32_hashset);
    const uint32_t shared_memory = call(recomputil_create_u32_memory_hashmap, 16);
    // Read after the shared containers are created and before they hold any block, so the final
    // comparison covers everything the threads allocate.
    const uint32_t before = allocated();
    std::atomic<uint32_t> made{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; t++) {
        // t is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference and stays valid because the threads are joined before this
        // function returns.
        threads.emplace_back([&, t] {
            const uint32_t own = call(recomputil_create_u32_value_hashmap);
            const uint32_t slots = call(recomputil_create_memory_slotmap, 32);
            for (uint32_t i = 0; i < 2000; i++) {
                call(recomputil_u32_value_hashmap_insert, own, i, i * 3 + t);
                // i * 4 + t differs for every pair of i and t, so the four threads together insert
                // each number from 0 to 7999 once. A lost insert shows as a size below 8000.
                call(recomputil_u32_hashset_insert, shared_set, i * 4 + t);
                // Each thread goes through the 500 keys four times, so a key sees 16 creates in
                // all. Only the one that makes the block answers 1, and the sum must come to 500.
                made += call(recomputil_u32_memory_hashmap_create, shared_memory, i % 500);
                const uint32_t key = call(recomputil_memory_slotmap_create, slots);
                // Erases the slots made at even i, which leaves 1000 of the 2000 for the destroy
                // call to free.
                if (i % 2 == 0) {
                    call(recomputil_memory_slotmap_erase, slots, key);
                }
            }
            EXPECT_EQ(call(recomputil_u32_value_hashmap_size, own), 2000u);
            EXPECT_EQ(call(recomputil_memory_slotmap_size, slots), 1000u);
            call(recomputil_destroy_memory_slotmap, slots);
            call(recomputil_destroy_u32_value_hashmap, own);
        });
    }
    // All threads must have finished before the totals are read and the shared map is destroyed.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(call(recomputil_u32_hashset_size, shared_set), 8000u);
    EXPECT_EQ(made.load(), 500u); // each key got exactly one block
    EXPECT_EQ(call(recomputil_u32_memory_hashmap_size, shared_memory), 500u);
    call(recomputil_destroy_u32_memory_hashmap, shared_memory);
    EXPECT_EQ(allocated(), before); // the slot maps' and the shared map's blocks are all back
}

} // namespace
