// The overlay loader, unloader, relocator and call dispatcher against a synthetic flat image: a table
// at the flat image's place, hand-built overlay records, fake game routines around the loader, and
// generated-code stand-ins that count their calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../runtime/synthetic_sections.h"
#include "game/integration/overlays.h"
#include "runtime/cartridge.h"
#include "runtime/console_memory.h"
#include "runtime/function_map.h"
#include "runtime/guest_memory.h"

namespace {

constexpr uint32_t kTable = velto::kFlatOverlayTable;
constexpr uint32_t kImageSize = kTable + 0x10000;
constexpr uint32_t kCountWord = 0x80117C60;
constexpr uint32_t kList = 0x80126738;
constexpr uint32_t kStub = 0x80090000; // a stub in the main segment
constexpr uint32_t kStubImage = kStub - 0x800815C0 + 0x1E5AEB0;

int allocations = 0;
uint32_t next_record = 0x80400000;
int entry_calls[2] = {};
uint32_t entry_a0 = 0;

void fake_allocate(uint8_t*, GuestCpuContext* ctx) {
    allocations++;
    ctx->gpr[2] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(next_record)));
    next_record += 0x1000;
}
void fake_nothing(uint8_t*, GuestCpuContext*) {}
void entry0(uint8_t*, GuestCpuContext* ctx) {
    entry_calls[0]++;
    entry_a0 = static_cast<uint32_t>(ctx->gpr[4]);
    ctx->gpr[2] = 0x1234;
}
void entry1(uint8_t*, GuestCpuContext*) {
    entry_calls[1]++;
}
GuestFunction* const kEntries[] = {entry0, entry1};

void put32(std::vector<uint8_t>& image, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        image[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}
void put16(std::vector<uint8_t>& image, size_t at, uint16_t value) {
    image[at] = static_cast<uint8_t>(value >> 8);
    image[at + 1] = static_cast<uint8_t>(value);
}

// One overlay record: two entries, no name, two 16-bit relocations (a HI16/LO16 pair), 0x40 bytes of code
// whose words are the code offset of each word, except the pair's words.
struct RecordShape {
    uint8_t flags = 0;
    int16_t zero_units = 0;
};
constexpr uint32_t kCodeOffset = 0x50; // align16(align4(0x38 + 8) + 4)
constexpr uint32_t kRecordLength = kCodeOffset + 0x40;

std::vector<uint8_t> make_record(const RecordShape& shape) {
    std::vector<uint8_t> r(kRecordLength, 0);
    put16(r, 0x00, 0x40 / 16);
    put16(r, 0x06, static_cast<uint16_t>(shape.zero_units));
    put16(r, 0x08, 2);
    put16(r, 0x0A, 2);
    r[0x0F] = shape.flags;
    put32(r, 0x38, 0x0);
    put32(r, 0x3C, 0x10);
    put16(r, 0x40, 0x20 | 2); // HI16 at code + 0x20
    put16(r, 0x42, 0x24 | 3); // LO16 at code + 0x24
    for (uint32_t i = 0; i < 0x40; i += 4) {
        put32(r, kCodeOffset + i, 0x80800000 + i);
    }
    put32(r, kCodeOffset + 0x20, 0x3C088081); // lui t0, 0x8081
    put32(r, kCodeOffset + 0x24, 0x2508F000); // addiu t0, t0, -0x1000 -> 0x8080F000
    return r;
}

class OverlaysTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(console_.valid());
        build_image({});
        sections_.install();
        recomp::override_function(0x8001ACEC, fake_allocate);
        for (uint32_t address :
             {0x8001B3B0u, 0x80082380u, 0x80082428u, 0x8001B084u, 0x8002E660u, 0x80030AB0u}) {
            recomp::override_function(address, fake_nothing);
        }
        rows_.assign(velto::kOverlayCount, {});
        rows_[2] = {kTable + 0x100 + kCodeOffset, 0x40, 2, kEntries};
        rows_[3] = rows_[2];
        rows_[3].code_rom = kTable + 0x200 + kCodeOffset;
        velto::set_overlay_entry_table(rows_);
        velto::reset_thread_overlay_state();
        allocations = 0;
        next_record = 0x80400000;
        entry_calls[0] = entry_calls[1] = 0;
        ctx_ = {};
        ctx_.gpr[29] = 0xFFFFFFFF80100000ull;
        velto::overlay_system_init(rdram(), &ctx_);
    }

    // Overlay 2 at table + 0x100 and overlay 3 at table + 0x200; a stub for each entry of overlay 2.
    void build_image(const RecordShape& shape, uint8_t overlay3_flags = 0) {
        std::vector<uint8_t> image(kImageSize, 0);
        // Overlay n spans table words n - 1 and n: overlay 1 is empty, 2 and 3 hold records.
        put32(image, kTable + 0, 0x100);
        put32(image, kTable + 4, 0x100);
        put32(image, kTable + 8, 0x200);
        put32(image, kTable + 12, 0x200 + kRecordLength);
        std::vector<uint8_t> record = make_record(shape);
        std::copy(record.begin(), record.end(), image.begin() + kTable + 0x100);
        RecordShape three;
        three.flags = overlay3_flags;
        record = make_record(three);
        std::copy(record.begin(), record.end(), image.begin() + kTable + 0x200);
        put32(image, kStubImage, (2u << 6) | 0xC);
        put32(image, kStubImage + 4, (8u << 26) | (8u << 16) | 4u); // addiu t0, zero, 4: entry 1
        put32(image, kStubImage + 8, (2u << 6) | 0xC);
        put32(image, kStubImage + 12, (8u << 26) | (8u << 16) | 0u); // entry 0
        put32(image, kStubImage + 16, (3u << 6) | 0xC);
        put32(image, kStubImage + 20, (8u << 26) | (8u << 16) | 0u); // overlay 3, entry 0
        put32(image, kStubImage + 24, (2u << 6) | 0xC);
        put32(image, kStubImage + 28, (8u << 26) | (9u << 16) | 0u); // loads t1: not a stub
        recomp::set_rom(std::move(image));
    }

    uint32_t load(int32_t number, uint32_t force = 0) {
        ctx_.gpr[4] = static_cast<uint64_t>(static_cast<int64_t>(number));
        ctx_.gpr[6] = force;
        velto::ovl_load(rdram(), &ctx_);
        return static_cast<uint32_t>(ctx_.gpr[2]);
    }
    uint32_t unload(uint32_t record) {
        ctx_.gpr[4] = record;
        velto::ovl_unload(rdram(), &ctx_);
        return static_cast<uint32_t>(ctx_.gpr[2]);
    }
    void relocate(uint32_t record, uint32_t base) {
        ctx_.gpr[4] = record;
        ctx_.gpr[5] = base;
        velto::ovl_relocate(rdram(), &ctx_);
    }
    uint32_t word(uint32_t address) { return *memory().read_u32(address); }
    uint16_t half(uint32_t address) {
        return static_cast<uint16_t>((*memory().read_u8(address) << 8) | *memory().read_u8(address + 1));
    }
    recomp::GuestMemory memory() { return recomp::GuestMemory(console_.rdram()); }
    uint8_t* rdram() { return console_.rdram(); }

    recomp::ConsoleMemory console_;
    GuestCpuContext ctx_{};
    std::vector<velto::OverlayEntryRow> rows_;
    // The overlays' code linked at 0x80800000, functions at code offsets 0 and 0x10.
    velto_test::SyntheticSections sections_{
        {{kTable + 0x100 + kCodeOffset, 0x80800000, 0x40, 0, {0x0, 0x10}},
         {kTable + 0x200 + kCodeOffset, 0x80800000, 0x40, 1, {0x0, 0x10}}},
        2};
};

TEST(OverlayRelocation, HighHalfCarriesLikeTheFullAddress) {
    std::mt19937 random(7);
    for (int i = 0; i < 200000; i++) {
        const uint16_t hi = static_cast<uint16_t>(random()), lo = static_cast<uint16_t>(random());
        const uint32_t h = i % 4 == 0 ? static_cast<uint32_t>(random()) : (random() & 0x3FFFF0) - 0x200000;
        const uint32_t address = (uint32_t{hi} << 16) + static_cast<uint32_t>(static_cast<int16_t>(lo));
        const uint32_t moved = address + h;
        const uint16_t new_lo = static_cast<uint16_t>(lo + h);
        const uint16_t expected =
            static_cast<uint16_t>((moved - static_cast<uint32_t>(static_cast<int16_t>(new_lo))) >> 16);
        ASSERT_EQ(velto::relocated_high_half(hi, lo, h), expected) << std::hex << hi << " " << lo << " " << h;
    }
}

TEST(OverlayRelocation, CodeOffsetFollowsTheLoadersAlignment) {
    struct Case {
        uint16_t entries;
        uint8_t name;
        uint16_t reloc16, reloc32;
        uint32_t offset;
    };
    const Case cases[] = {
        {2, 0, 2, 0, 0x50}, {0, 0, 0, 0, 0x40},         {1, 1, 0, 0, 0x40}, {1, 5, 1, 0, 0x50},
        {3, 0, 1, 1, 0x50}, {0, 0, 0xFFFF, 0, 0x20040}, // huge counts stay inside the loader's masks
    };
    for (const Case& c : cases) {
        EXPECT_EQ(velto::overlay_code_offset_in_record(c.entries, c.name, c.reloc16, c.reloc32), c.offset)
            << c.entries << " " << int{c.name} << " " << c.reloc16 << " " << c.reloc32;
    }
}

TEST_F(OverlaysTest, LoadRefusesWhatIsNotThere) {
    EXPECT_EQ(load(0), 0u);
    EXPECT_EQ(load(-3), 0u);
    EXPECT_EQ(load(1), 0u);    // empty slot
    EXPECT_EQ(load(5000), 0u); // past the table
    EXPECT_EQ(allocations, 0);
    memory().write_u32(0x80126730, 0x1E899B0); // the unconverted image's table is replaced before use
    EXPECT_NE(load(2), 0u);
    EXPECT_EQ(word(0x80126730), kTable);
}

TEST_F(OverlaysTest, LoadCopiesListsAndRegistersTheCode) {
    const uint32_t record = load(2);
    ASSERT_EQ(record, 0x80400000u);
    EXPECT_EQ(word(kCountWord), 1u);
    EXPECT_EQ(word(kList), record);
    EXPECT_EQ(half(record + 0x30), 0);
    EXPECT_EQ(half(record + 0x08), 2);
    EXPECT_EQ(recomp::find_function(record + kCodeOffset + 0x10), velto_test::fake_function(0, 1));
}

TEST_F(OverlaysTest, CompressedRecordsAndAFullListAreRefusedBeforeAllocating) {
    RecordShape compressed;
    compressed.flags = 0x80;
    build_image(compressed);
    EXPECT_EQ(load(2), 0u);
    build_image({});
    memory().write_u32(kCountWord, velto::kLoadedListCapacity);
    memory().write_u32(0x80126CB8, 0x5555);
    EXPECT_EQ(load(2), 0u);
    EXPECT_EQ(word(0x80126CB8), 0x5555u); // the word after the list is untouched
    EXPECT_EQ(allocations, 0);
}

TEST_F(OverlaysTest, UnloadKeepsTheListDense) {
    const uint32_t a = load(2), b = load(3), c = load(2);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(unload(a), 1u); // the last record moves into the first slot
    EXPECT_EQ(word(kCountWord), 2u);
    EXPECT_EQ(word(kList), c);
    EXPECT_EQ(half(c + 0x30), 0);
    EXPECT_EQ(word(kList + 8), 0u);
    EXPECT_EQ(unload(a), 0u); // no longer listed where it says
    EXPECT_EQ(unload(c), 1u);
    EXPECT_EQ(unload(b), 1u);
    EXPECT_EQ(word(kCountWord), 0u);
    EXPECT_EQ(word(kList), 0u);
    EXPECT_EQ(unload(0), 0u);
}

TEST_F(OverlaysTest, RecordsThatStayLoadedAreNeverUnloaded) {
    build_image({}, 0x04);
    const uint32_t record = load(3);
    ASSERT_NE(record, 0u);
    EXPECT_EQ(unload(record), 0u);
    EXPECT_EQ(word(kCountWord), 1u);
}

TEST_F(OverlaysTest, RelocationMovesEntriesWordsJumpsAndPairs) {
    const uint32_t record = load(2);
    const uint32_t code = record + kCodeOffset;
    relocate(record, 0); // base: the code's own address
    const uint32_t h = code - 0x80800000;
    EXPECT_EQ(word(record + 0x38), code);
    EXPECT_EQ(word(record + 0x3C), code + 0x10);
    EXPECT_EQ(word(record + 0x34), code);
    // The pair addressed 0x8080F000; it now addresses 0x8080F000 + h.
    const uint32_t hi = word(code + 0x20), lo = word(code + 0x24);
    EXPECT_EQ((hi & 0xFFFF) << 16,
              (0x8080F000 + h - static_cast<uint32_t>(static_cast<int16_t>(lo & 0xFFFF))));
    EXPECT_EQ(word(code + 0x28), 0x80800028u); // words without a relocation stay
}

TEST_F(OverlaysTest, DispatchLoadsOnceAndKeepsTheCallersArguments) {
    ctx_.gpr[4] = 0xABCD;
    velto::recomp_syscall_handler(rdram(), &ctx_, kStub + 8);
    EXPECT_EQ(entry_calls[0], 1);
    EXPECT_EQ(entry_a0, 0xABCDu);
    EXPECT_EQ(ctx_.gpr[2], 0x1234u); // the entry's result is the caller's
    EXPECT_EQ(ctx_.gpr[8], 0u);      // t0 as the stub's second word sets it
    velto::recomp_syscall_handler(rdram(), &ctx_, kStub);
    EXPECT_EQ(entry_calls[1], 1);
    EXPECT_EQ(ctx_.gpr[8], 4u);
    EXPECT_EQ(allocations, 1); // the second call found it in the thread's resident slot
}

// Calls into a resident overlay skip re-entering its functions only while nothing changed the map.
TEST_F(OverlaysTest, ResidentCallsReenterTheirFunctionsOnceTheMapChanged) {
    velto::recomp_syscall_handler(rdram(), &ctx_, kStub + 8);
    GuestFunction* const own = recomp::find_function(0x80800010);
    ASSERT_NE(own, nullptr);
    recomp::override_function(0x80800010, fake_nothing); // another thread put its overlay at the base
    velto::recomp_syscall_handler(rdram(), &ctx_, kStub + 8);
    EXPECT_EQ(recomp::find_function(0x80800010), own);
    recomp::override_function(0x80800010, nullptr);
    velto::recomp_syscall_handler(rdram(), &ctx_, kStub);
    EXPECT_EQ(recomp::find_function(0x80800010), own);
    EXPECT_EQ(entry_calls[0], 2);
    EXPECT_EQ(entry_calls[1], 1);
}

TEST_F(OverlaysTest, StaleResidentSlotsLoadAfresh) {
    velto::recomp_syscall_handler(rdram(), &ctx_, kStub + 8);
    ASSERT_EQ(allocations, 1);
    velto::overlay_system_init(rdram(), &ctx_); // the game reset its overlays: the slot's record is gone
    velto::recomp_syscall_handler(rdram(), &ctx_, kStub + 8);
    EXPECT_EQ(allocations, 2);
    EXPECT_EQ(entry_calls[0], 2);
    EXPECT_EQ(word(kCountWord), 1u);
}

TEST_F(OverlaysTest, BadStubsAndNumbersCallNothing) {
    velto::recomp_syscall_handler(rdram(), &ctx_, kStub + 24); // second word loads t1
    velto::recomp_syscall_handler(rdram(), &ctx_, 0x80000000); // below the main segment
    rows_[2].entry_count = 1;                                  // entry 1 beyond the row
    velto::recomp_syscall_handler(rdram(), &ctx_, kStub);
    rows_[2] = {};
    velto::recomp_syscall_handler(rdram(), &ctx_, kStub + 8); // empty row
    EXPECT_EQ(entry_calls[0] + entry_calls[1], 0);
    EXPECT_EQ(allocations, 0);
}

// With VELTO_DIAG on, a long run logs its first 128 dispatches and the returns while the count lasts; the
// switch is read once per process, so each count is taken in a child started with it and leaves as the
// child's status.
TEST_F(OverlaysTest, DiagnosticRunsLogExactlyTheFirst128Dispatches) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto lines_in_a_long_run = [this](const char* tag) {
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < 300; ++i) {
            velto::recomp_syscall_handler(rdram(), &ctx_, kStub + 8);
        }
        const std::string log = ::testing::internal::GetCapturedStderr();
        int lines = 0;
        for (size_t at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1)) {
            ++lines;
        }
        std::exit(lines);
    };
    setenv("VELTO_DIAG", "1", 1);
    EXPECT_EXIT(lines_in_a_long_run("[velto] syscall dispatch ovl=2 ep=0 "), ::testing::ExitedWithCode(128),
                "");
    EXPECT_EXIT(lines_in_a_long_run("[velto] syscall return ovl=2 ep=0\n"), ::testing::ExitedWithCode(127),
                "");
    unsetenv("VELTO_DIAG");
    EXPECT_EXIT(lines_in_a_long_run("[velto] syscall "), ::testing::ExitedWithCode(0), "");
}

} // namespace
