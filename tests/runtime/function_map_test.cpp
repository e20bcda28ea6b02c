/*
 * Tests the lookup from guest addresses to native functions and the section tables that feed it.
 * Loading a section enters its functions at the chosen address and moves its base address slot; an
 * override replaces a single entry; init_overlays starts the map afresh. All of this is global
 * state, so the fixture installs a small synthetic table before each test and unloads everything
 * after it. The last two tests drive the table class alone, one of them against a standard map.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <unordered_map>

#include "runtime/function_map.h"
#include "runtime/function_table.h"
#include "synthetic_sections.h"

namespace {

using velto_test::fake_function;
using velto_test::host_replacement;

class FunctionMapTest : public ::testing::Test {
protected:
    void SetUp() override { table_.install(); }
    void TearDown() override { velto_test::unload_everything(); }
    // A member, so the rows outlive TearDown and still exist while everything is unloaded.
    velto_test::SyntheticSections table_ = velto_test::make_small_table();
};

TEST_F(FunctionMapTest, InitSetsLinkAddressesAndLeavesUnusedIndicesZero) {
    for (size_t r = 0; r < table_.num_rows(); ++r) {
        // The slot is chosen by the row's index field, not by the row number, and the two can
        // differ.
        EXPECT_EQ(recomp::base_section_addresses[table_.row(r).index], table_.row(r).ram) << "row " << r;
    }
    EXPECT_EQ(recomp::base_section_addresses[3], 0u); // index without a row
    EXPECT_EQ(recomp::get_section_rom_map().at(0x1300), 2);
    // Installing the table enters no functions; the lookup finds them only after their section is
    // loaded.
    EXPECT_EQ(recomp::find_function(0x80000400), nullptr);
}

TEST_F(FunctionMapTest, GetFunctionOfMissingAddressEndsTheProcess) {
    // get_function treats a missing address as fatal, whereas find_function returns null. The
    // check runs in a child process.
    EXPECT_EXIT(get_function(0x80000400), ::testing::ExitedWithCode(1),
                "Failed to find function at 0x80000400\n");
}

TEST_F(FunctionMapTest, LoadSectionEntersFunctionsAndMovesTheSlot) {
    // The section may be loaded away from its link address. Its functions at offsets 0 and 0x80
    // are then found at 0x80400000 and 0x80400080, and the slot follows.
    recomp::load_section(3, 0x80400000);
    EXPECT_EQ(get_function(0x80400000), fake_function(3, 0));
    EXPECT_EQ(get_function(0x80400080), fake_function(3, 1));
    EXPECT_EQ(recomp::base_section_addresses[table_.row(3).index], 0x80400000u);
}

TEST_F(FunctionMapTest, LoadReplacesAnEarlierOverride) {
    recomp::override_function(0x80000450, host_replacement);
    EXPECT_EQ(get_function(0x80000450), host_replacement);
    // The latest writer wins in both directions: loading the section restores its own function,
    // and a later override replaces that again.
    recomp::load_section(0, 0x80000400);
    EXPECT_EQ(get_function(0x80000450), fake_function(0, 1));
    recomp::override_function(0x80000450, host_replacement);
    EXPECT_EQ(get_function(0x80000450), host_replacement);
}

TEST_F(FunctionMapTest, LoadedSectionsListKeepsDistinctPairsInOrder) {
    // The list can already hold entries, so only those added by this test are examined.
    const size_t before = recomp::loaded_sections().size();
    recomp::load_section(4, 0x80500000);
    // An exact repeat adds nothing, but the same row at another address counts as a new pair. The
    // base address slot keeps just the latest address.
    recomp::load_section(4, 0x80500000);
    recomp::load_section(4, 0x80600000);
    auto list = recomp::loaded_sections().subspan(before);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (recomp::LoadedSection{0x80500000, 4}));
    EXPECT_EQ(list[1], (recomp::LoadedSection{0x80600000, 4}));
    EXPECT_EQ(recomp::base_section_addresses[table_.row(4).index], 0x80600000u);
}

TEST_F(FunctionMapTest, SectionFunctionByImageAddress) {
    EXPECT_EQ(recomp::get_section_function(0x1000, 0x80000450), fake_function(0, 1));
    // Both addresses must match exactly: 0x80000454 is 4 bytes past the start of a function, and
    // 0x1001 is not where a section starts in the image.
    EXPECT_EQ(recomp::get_section_function(0x1000, 0x80000454), nullptr);
    EXPECT_EQ(recomp::get_section_function(0x1001, 0x80000450), nullptr);
}

struct InSectionCase {
    uint16_t row;
    uint32_t offset;
    bool found;
};

TEST_F(FunctionMapTest, FunctionInSectionHonoursRowAndSize) {
    const InSectionCase cases[] = {
        {0, 0x50, true},   {0, 0x54, false}, // no entry there
        {0, 0x100, false},                   // an entry has it, but it is not below the section's size
        {2, 0x3F0, true},  {200, 0, false},  // no such row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "row " << c.row << " offset 0x" << std::hex << c.offset);
        recomp::SectionFunctionEntry entry{};
        // The two lookups must agree on every case; the second one also fills in the entry.
        EXPECT_EQ(recomp::get_function_in_section(c.row, c.offset) != nullptr, c.found);
        EXPECT_EQ(recomp::get_function_entry(c.row, c.offset, entry), c.found);
        if (c.found) {
            EXPECT_EQ(entry.offset, c.offset);
            EXPECT_EQ(entry.func, recomp::get_function_in_section(c.row, c.offset));
        }
    }
}

TEST_F(FunctionMapTest, RelocationsOfARowOrNothing) {
    EXPECT_EQ(recomp::get_section_relocs(2).size(), 5u);
    EXPECT_EQ(recomp::get_section_relocs(1).data(), nullptr);
    // The row count is the first number that is out of range. A row that does not exist answers
    // just like a row without relocations: an empty span with null data.
    auto missing = recomp::get_section_relocs(static_cast<uint16_t>(table_.num_rows()));
    EXPECT_EQ(missing.data(), nullptr);
    EXPECT_EQ(missing.size(), 0u);
    EXPECT_EQ(recomp::get_section_ram(2), 0x800815C0u);
}

// Describes the state without patches. It is checked both before registration and after removal,
// so every kind of query must return to its empty answer.
void expect_no_patch_sections() {
    recomp::SectionFunctionEntry entry{};
    EXPECT_EQ(recomp::get_patch_section_ram(0), -1);
    EXPECT_EQ(recomp::get_patch_section_rom(0), -1);
    EXPECT_EQ(recomp::get_patch_section_function(0, 0), nullptr);
    EXPECT_FALSE(recomp::get_patch_function_entry(0, 0, entry));
    EXPECT_EQ(recomp::get_patch_section_relocs(0).data(), nullptr);
    EXPECT_TRUE(recomp::get_patch_section_rom_map().empty());
    EXPECT_EQ(recomp::get_patch_data().size(), 0u);
    EXPECT_TRUE(recomp::build_function_index_map().empty());
}

TEST_F(FunctionMapTest, PatchSectionsAnswerOnlyWhileRegistered) {
    expect_no_patch_sections();

    // The program's patch of the boot row's function at 0x80000450 (same native function) and a
    // function of its own behind it.
    const recomp::SectionFunctionEntry functions[] = {{fake_function(0, 1), 0x00, 0x20},
                                                      {host_replacement, 0x40, 0x10}};
    const recomp::SectionRelocEntry relocs[] = {{0x4, 0x10, 1, 5}};
    // The row starts at 0x200 in the image and is 0x60 long, so it ends at 0x260, the size of the
    // image above.
    const recomp::SectionEntry rows[] = {{0x200, 0x80000450, 0x60, functions, 2, relocs, 1, 7}};
    const std::vector<uint8_t> image(0x260, 0xAB);
    recomp::register_patch_sections(rows, 1, image);
    recomp::SectionFunctionEntry entry{};
    EXPECT_EQ(recomp::get_patch_section_ram(0), 0x80000450);
    EXPECT_EQ(recomp::get_patch_section_rom(0), 0x200);
    EXPECT_EQ(recomp::get_patch_section_ram(1), -1);
    EXPECT_EQ(recomp::get_patch_section_function(0, 1), host_replacement);
    // The row has two functions, so index 2 is the first one out of range.
    EXPECT_EQ(recomp::get_patch_section_function(0, 2), nullptr);
    ASSERT_TRUE(recomp::get_patch_function_entry(0, 0x40, entry));
    EXPECT_EQ(entry.func, host_replacement);
    // 0x44 lies inside the second function, but only a function's start matches.
    EXPECT_FALSE(recomp::get_patch_function_entry(0, 0x44, entry));
    EXPECT_EQ(recomp::get_patch_section_relocs(0).size(), 1u);
    EXPECT_EQ(recomp::get_patch_section_rom_map().at(0x200), 0);
    // The image is not copied: the span points into the local vector, which therefore has to live
    // as long as the registration.
    EXPECT_EQ(recomp::get_patch_data().data(), image.data());
    const auto overridden = recomp::build_function_index_map();
    ASSERT_EQ(overridden.size(), 1u) << "only the game function that shares its native function";
    // The key is the shared native function and the value is its place among the patches, row 0
    // and function 0; in the game's table the same function is number 1. host_replacement is left
    // out because no game section uses it.
    EXPECT_EQ(overridden.at(fake_function(0, 1)), (std::pair<uint16_t, size_t>{0, 0}));
    // A game start enters the patch functions before any section is loaded.
    recomp::init_overlays();
    EXPECT_EQ(recomp::find_function(0x80000450), fake_function(0, 1));
    // The second function sits at offset 0x40 of the row: 0x80000450 + 0x40 = 0x80000490.
    EXPECT_EQ(recomp::find_function(0x80000490), host_replacement);

    // Must happen before the test returns, because the registered rows and image are local
    // variables.
    recomp::register_patch_sections(nullptr, 0, {});
    expect_no_patch_sections();
}

TEST_F(FunctionMapTest, RegisteredOverlayOrderIsKept) {
    auto order = recomp::overlay_order();
    // The order leaves out three rows of the synthetic table and begins with row 3.
    ASSERT_EQ(order.size(), table_.num_rows() - 3);
    EXPECT_EQ(order.front(), 3u);
}

TEST_F(FunctionMapTest, InitOverlaysEmptiesTheMapButKeepsTheLoadedList) {
    recomp::load_section(0, 0x80000400);
    const size_t loaded = recomp::loaded_sections().size();
    recomp::init_overlays();
    EXPECT_EQ(recomp::find_function(0x80000400), nullptr);
    // Starting over clears the lookup, but not the record of which sections were loaded.
    EXPECT_EQ(recomp::loaded_sections().size(), loaded);
}

// The table against a standard map over a random mix of sets, replacements and erases, with keys
// in the flat array and in the side map for unaligned and out-of-range addresses.
TEST(FunctionTable, AgreesWithAReferenceMapUnderRandomChurn) {
    auto owned = std::make_unique<recomp::FunctionTable>();
    recomp::FunctionTable& table = *owned;
    std::unordered_map<uint32_t, GuestFunction*> reference;
    // The fixed seed repeats the same sequence on every run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    // Few distinct keys, clustered, so the same slots are set, replaced and erased many times.
    // Keys include a few unaligned ones and some outside console memory.
    std::uniform_int_distribution<uint32_t> key_of(0, 3000);
    auto key_at = [](uint32_t k) {
        // Multiples of 211 lie near the end of console memory: k = 0 gives 0x9FFFFF00, still
        // inside, and k = 211 gives 0xA000024C, outside. Other multiples of 97 are moved off
        // alignment by 2, so k = 97 gives 0x800118C6.
        return k % 211 == 0 ? 0x9FFFFF00u + k * 4 : 0x8000FF00u + k * 0x44 + (k % 97 == 0 ? 2 : 0);
    };
    for (int step = 0; step < 60000; ++step) {
        const uint32_t key = key_at(key_of(rng));
        // One step in three erases, often a key that is not there, which must have no effect. The
        // others store one of two kinds of function, so a replacement can be told from the old
        // value.
        const int op = static_cast<int>(rng() % 3);
        if (op == 0) {
            table.erase(key);
            reference.erase(key);
        } else {
            GuestFunction* f = fake_function(op, step);
            table.set(key, f);
            reference[key] = f;
        }
        if (step % 997 == 0) {
            ASSERT_EQ(table.size(), reference.size());
            // Every 997 steps all 3001 keys are compared, including absent ones, so a change that
            // disturbed another slot is noticed. Over 60000 steps this happens 61 times.
            for (uint32_t k = 0; k <= 3000; ++k) {
                const uint32_t addr = key_at(k);
                auto it = reference.find(addr);
                ASSERT_EQ(table.find(addr), it == reference.end() ? nullptr : it->second) << std::hex << addr;
            }
        }
    }
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.find(0x80000000u), nullptr);
}

TEST(FunctionTable, KeyZeroAndNullStoreBehave) {
    auto owned = std::make_unique<recomp::FunctionTable>();
    recomp::FunctionTable& table = *owned;
    // Zero must work as an ordinary key and not be taken for a mark of an empty slot.
    table.set(0, fake_function(1, 1));
    EXPECT_EQ(table.find(0), fake_function(1, 1));
    table.set(0, nullptr); // storing null erases
    EXPECT_EQ(table.find(0), nullptr);
    EXPECT_EQ(table.size(), 0u);
    table.set(0xFFFFFFFC, fake_function(2, 2)); // the last word of the address space
    table.set(0x80000001, fake_function(2, 3)); // unaligned
    table.set(0x9FFFFFFC, fake_function(2, 4)); // the last word of console memory
    EXPECT_EQ(table.find(0xFFFFFFFC), fake_function(2, 2));
    EXPECT_EQ(table.find(0x80000001), fake_function(2, 3));
    EXPECT_EQ(table.find(0x9FFFFFFC), fake_function(2, 4));
    // Neighbours of stored keys must miss: 0xA0000000 is just past console memory, and 0x80000000
    // must not be confused with the unaligned 0x80000001.
    EXPECT_EQ(table.find(0xA0000000), nullptr);
    EXPECT_EQ(table.find(0x80000000), nullptr);
    EXPECT_EQ(table.size(), 3u);
    // Clearing has to empty both stores, so one key inside the flat array and one outside it are
    // looked up afterwards.
    table.clear();
    EXPECT_EQ(table.find(0x9FFFFFFC), nullptr);
    EXPECT_EQ(table.find(0xFFFFFFFC), nullptr);
}

} // namespace
