// System-library replacements: argument and result conventions, arithmetic, records they write.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>

#include "console_fixture.h"
#include "guest_caller.h"
#include "guestos/interrupts.h"
#include "guestos/peripherals.h"
#include "guestos/replacements.h"

namespace {

using guestos_test::ConsoleFixture;

// Calls system-library replacements as guest code would: arguments go into the registers of a
// GuestCpuContext, the function runs, and the test reads the result register, the status or guest
// memory. The 64-bit arithmetic runs from a parameter table, and records in memory are checked
// word by word. The DMA handler, the feature word and the thread mask live outside the context, so
// tests reset or restore them. The last test checks that the replacement table agrees with lookup
// by name.
constexpr uint64_t kAllOnes = ~uint64_t{0};

// Guest registers are 64 bits wide and hold a 32-bit value sign-extended: 0x80000000 becomes
// 0xFFFFFFFF80000000.
uint64_t sx(uint32_t v) {
    return recomp::sign_extend32(v);
}

struct ArithmeticCase {
    const char* name;
    GuestFunction* member;
    uint64_t a;
    uint64_t b;
    uint64_t result;
};

class Arithmetic : public ::testing::TestWithParam<ArithmeticCase> {};

TEST_P(Arithmetic, OperandsInRegisterPairsResultInV0V1) {
    const ArithmeticCase& c = GetParam();
    GuestCpuContext ctx{};
    // Each operand is split with its high word first. For DivU, 0x100000000 goes in as 1 and 0,
    // and the result 0x80000000 comes back as 0 in gpr[2] and 0xFFFFFFFF80000000 in gpr[3].
    ctx.gpr[4] = sx(static_cast<uint32_t>(c.a >> 32));
    ctx.gpr[5] = sx(static_cast<uint32_t>(c.a));
    ctx.gpr[6] = sx(static_cast<uint32_t>(c.b >> 32));
    ctx.gpr[7] = sx(static_cast<uint32_t>(c.b));
    c.member(nullptr, &ctx);
    EXPECT_EQ(ctx.gpr[2], sx(static_cast<uint32_t>(c.result >> 32)));
    EXPECT_EQ(ctx.gpr[3], sx(static_cast<uint32_t>(c.result)));
}

// The smallest signed 64-bit value. Its negation does not fit, so dividing it by -1 is undefined
// in C++, and DivSOverflow expects the value itself back.
constexpr uint64_t kMin = uint64_t{1} << 63;

// Signed division rounds toward zero, so -7 / 2 and 7 / -2 both give -3. Multiplication keeps the
// low 64 bits, which turns kMin * 2 into 0. Dividing by zero gives all ones whatever the sign, and
// the remainder by zero is the dividend.
INSTANTIATE_TEST_SUITE_P(
    Cases, Arithmetic,
    ::testing::Values(
        ArithmeticCase{"DivU", guestos::guest_div_u64, 0x100000000ull, 2, 0x80000000ull},
        ArithmeticCase{"DivS", guestos::guest_div_s64, static_cast<uint64_t>(-7), 2,
                       static_cast<uint64_t>(-3)},
        ArithmeticCase{"DivSNegativeDivisor", guestos::guest_div_s64, 7, static_cast<uint64_t>(-2),
                       static_cast<uint64_t>(-3)},
        ArithmeticCase{"Mul", guestos::guest_mul_64, 0xFFFFFFFFull, 0xFFFFFFFFull, 0xFFFFFFFE00000001ull},
        ArithmeticCase{"MulWraps", guestos::guest_mul_64, kMin, 2, 0},
        ArithmeticCase{"RemU", guestos::guest_rem_u64, 0x100000005ull, 0x100000000ull, 5},
        // Defined where the console's routine would trap.
        ArithmeticCase{"DivUByZero", guestos::guest_div_u64, 12345, 0, kAllOnes},
        ArithmeticCase{"DivSByZero", guestos::guest_div_s64, 12345, 0, kAllOnes},
        ArithmeticCase{"DivSNegativeByZero", guestos::guest_div_s64, static_cast<uint64_t>(-5), 0, kAllOnes},
        ArithmeticCase{"RemUByZero", guestos::guest_rem_u64, 12345, 0, 12345},
        ArithmeticCase{"DivSOverflow", guestos::guest_div_s64, kMin, kAllOnes, kMin}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResultExtension, ZeroExtendedWhereMarkedSignExtendedElsewhere) {
    GuestCpuContext ctx{};
    // Bit 31 is set, because only such a value tells zero extension from sign extension.
    ctx.gpr[4] = sx(0x90000000);
    guestos::guest_ai_set_frequency(nullptr, &ctx);
    EXPECT_EQ(ctx.gpr[2], 0x0000000090000000ull);
    // gpr[4] still holds the address 0x90000000 from the call above.
    guestos::guest_virtual_to_physical(nullptr, &ctx);
    EXPECT_EQ(ctx.gpr[2], 0x0000000010000000ull);
    guestos::guest_get_memory_size(nullptr, &ctx);
    EXPECT_EQ(ctx.gpr[2], 0x800000u);
    guestos::guest_controller_pak_init(nullptr, &ctx);
    EXPECT_EQ(ctx.gpr[2], 11u) << "no controller pak: the game turns to rumble on every channel";
}

class Members : public ConsoleFixture {};

TEST_F(Members, ThreadIdIsSignExtended) {
    constexpr uint32_t kThread = 0x80100000;
    set_word(kThread + 0x14, 0xFFFFFFFB); // id -5
    GuestCpuContext ctx{};
    ctx.gpr[4] = sx(kThread);
    guestos::guest_get_thread_id(rdram, &ctx);
    // A zero-extended id would read as 4294967291 instead of -5.
    EXPECT_EQ(ctx.gpr[2], sx(0xFFFFFFFB));
}

TEST_F(Members, CreateMessageQueueWritesTheRecord) {
    constexpr uint32_t kQueue = 0x80100000;
    // Fills all 24 bytes first, so the zeros expected below prove that the fields were written.
    for (uint32_t o = 0; o < 0x18; o += 4) {
        set_word(kQueue + o, 0xCCCCCCCC);
    }
    GuestCpuContext ctx{};
    ctx.gpr[4] = sx(kQueue);
    ctx.gpr[5] = sx(0x80100100);
    ctx.gpr[6] = 8;
    guestos::guest_create_message_queue(rdram, &ctx);
    EXPECT_EQ(word(kQueue + 0x00), 0u);
    EXPECT_EQ(word(kQueue + 0x04), 0u);
    EXPECT_EQ(word(kQueue + 0x08), 0u);
    EXPECT_EQ(word(kQueue + 0x0C), 0u);
    EXPECT_EQ(word(kQueue + 0x10), 8u);
    EXPECT_EQ(word(kQueue + 0x14), 0x80100100u);
}

TEST(FeatureWord, TracksWhatTheGameSwitchedOff) {
    struct Row {
        uint32_t flags;
        uint32_t expected;
    };
    // The first row expects the word to start from 0x80.
    guestos::reset_replacement_state();
    // The rows build on each other, since the word carries over. Flags work in pairs, where the
    // lower one clears a bit and the higher one sets it: 0x02 turns 0x80 into 0x81 and 0x01 turns
    // it back. Both flags of a pair together change nothing, so 0x03 gives 0x80 at first and 0x81
    // later, and 0x3F leaves 0x80 alone.
    const Row rows[] = {{0x03, 0x80}, {0x02, 0x81}, {0x03, 0x81}, {0x01, 0x80}, {0x08, 0x82},
                        {0x20, 0x86}, {0x10, 0x82}, {0x04, 0x80}, {0x3F, 0x80}};
    GuestCpuContext ctx{};
    for (const Row& r : rows) {
        ctx.gpr[4] = r.flags;
        guestos::guest_vi_track_special_features(nullptr, &ctx);
        guestos::get_vi_special_features(nullptr, &ctx);
        EXPECT_EQ(ctx.gpr[2], r.expected) << std::hex << r.flags;
    }
}

uint32_t g_dma_device = 0;
uint32_t g_dma_args[4];
// Keeps the arguments of the latest call and moves no data.
void recording_dma(uint8_t*, uint32_t queue, uint32_t guest, uint32_t device, uint32_t length,
                   uint32_t direction) {
    g_dma_device = device;
    g_dma_args[0] = queue;
    g_dma_args[1] = guest;
    g_dma_args[2] = length;
    g_dma_args[3] = direction;
}

TEST_F(Members, PiDmaAlwaysAddressesTheCartridge) {
    guestos::set_dma_handler(recording_dma);
    GuestCpuContext ctx{};
    // The call below has seven arguments, and the guest convention passes those after the fourth
    // on the stack, so gpr[29] must point into guest memory.
    ctx.gpr[29] = sx(0x80200000);
    guestos_test::GuestCaller g{rdram, &ctx};
    guestos_test::install_replacements();
    // The top hex digit of the offset is replaced by 1, so all three values end up as 0x10001000.
    for (uint32_t offset : {0x00001000u, 0x10001000u, 0xF0001000u}) {
        g.call("guest_pi_start_dma", {0, 0, 0, offset, 0x80300000, 0x40, 0x80100000});
        EXPECT_EQ(g_dma_device, 0x10001000u) << std::hex << offset;
        EXPECT_EQ(g_dma_args[0], 0x80100000u);
        EXPECT_EQ(g_dma_args[1], 0x80300000u);
        EXPECT_EQ(g_dma_args[2], 0x40u);
        EXPECT_EQ(ctx.gpr[2], 0u);
    }
    guestos::set_dma_handler(nullptr);
}

TEST_F(Members, InterruptMaskAndRestore) {
    GuestCpuContext ctx{};
    ctx.status = 0xFF01;
    ctx.gpr[4] = 0x003F0501;
    guestos::guest_set_interrupt_mask(rdram, &ctx);
    EXPECT_EQ(ctx.status, 0x0501u);
    EXPECT_EQ(ctx.gpr[2], 0x003FFF01u);
    guestos::guest_disable_interrupts(rdram, &ctx);
    EXPECT_EQ(ctx.gpr[2], 1u);
    EXPECT_EQ(ctx.status & 1, 0u);
    // Passes back the 1 that the disable call returned. Restoring sets bit 0 again and leaves the
    // other bits, so the status goes from 0x0500 to 0x0501.
    ctx.gpr[4] = 1;
    guestos::guest_restore_interrupts(rdram, &ctx);
    EXPECT_EQ(ctx.status, 0x0501u);
    ctx.gpr[4] = 0x003F0000 | 0xFF00;
    guestos::guest_set_interrupt_mask(rdram, &ctx); // put the thread mask back
}

TEST(ReplacementTable, NamesAreUniqueAndAddressesMapOneMember) {
    std::map<uint32_t, std::string_view> by_address;
    for (const guestos::Replacement& r : guestos::replacement_table()) {
        ASSERT_NE(r.function, nullptr) << r.name;
        // Two entries with the same name but different functions would fail here, since a lookup
        // can return just one of them.
        EXPECT_EQ(guestos::find_replacement(r.name), r.function) << r.name;
        // Entries may share address 0, so it is left out of the uniqueness check.
        if (r.address != 0) {
            EXPECT_TRUE(by_address.emplace(r.address, r.name).second) << std::hex << r.address;
        }
    }
    EXPECT_EQ(guestos::find_replacement("no_such_member"), nullptr);
}

} // namespace
