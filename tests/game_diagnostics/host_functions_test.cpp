// The button-enable host functions and the camera-setting copy on a small console memory, with the
// held and enable tests played by functions that answer what each case asks and note their calls.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/diagnostics/host_functions.h"

namespace {

using namespace velto_diag;

// Both addresses are word-aligned and inside the 8 MiB that SetUp allocates. They lie 0x200 apart,
// so the fields the tests touch, up to +0xA4, never overlap the record.
constexpr uint32_t kSelf = 0x80100000, kRecord = 0x80100200;

// SetUp does not reset these two, so a test that depends on an answer sets it before the call.
uint64_t g_held = 0, g_enabled = 0;
std::vector<std::pair<uint32_t, uint32_t>> g_calls; // (a0, a1) of each translated call

void held_test(uint8_t*, GuestCpuContext* ctx) {
    // Cutting the 64-bit slot to its low word lets a sign-extended self compare equal to kSelf.
    g_calls.emplace_back(static_cast<uint32_t>(ctx->gpr[4]), static_cast<uint32_t>(ctx->gpr[5]));
    ctx->gpr[2] = g_held;
}

void enable_test(uint8_t*, GuestCpuContext* ctx) {
    g_calls.emplace_back(static_cast<uint32_t>(ctx->gpr[4]), static_cast<uint32_t>(ctx->gpr[5]));
    ctx->gpr[2] = g_enabled;
}

class ButtonEnable : public ::testing::Test {
protected:
    void SetUp() override {
        memory.assign(8u << 20, 0);
        // The functions find the record through this pointer; the enable bits are the word at
        // record + 4.
        put(kSelf + 0xA4, kRecord);
        g_calls.clear();
        // The order matters: held test first, enable test second.
        bind_game_slots({held_test, enable_test});
    }
    void TearDown() override { bind_game_slots({}); }
    // There is no range check: address must lie in 0x80000000 to 0x807FFFFC. The word is stored in
    // the host's byte order.
    void put(uint32_t address, uint32_t value) { std::memcpy(&memory[address - 0x80000000u], &value, 4); }
    uint32_t get(uint32_t address) const {
        uint32_t value;
        std::memcpy(&value, &memory[address - 0x80000000u], 4);
        return value;
    }
    GuestCpuContext call(GuestFunction* function, uint32_t a0, uint32_t a1, uint64_t a2) {
        GuestCpuContext ctx{};
        // A 32-bit address sits sign-extended in its register slot: 0x80100000 becomes
        // 0xFFFFFFFF80100000.
        ctx.gpr[4] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a0)));
        ctx.gpr[5] = a1;
        ctx.gpr[6] = a2;
        // A nonzero marker, so an expected 0 shows that the function really wrote its result.
        ctx.gpr[2] = 0xDEAD;
        function(memory.data(), &ctx);
        return ctx;
    }
    std::vector<uint8_t> memory;
};

TEST_F(ButtonEnable, ReadAndWriteOneBit) {
    put(kRecord + 4, 0x80000001);
    EXPECT_EQ(call(host_func_80097978, kSelf, 31, 0).gpr[2], 0xFFFFFFFF80000000ull); // sign-extended
    EXPECT_EQ(call(host_func_80097978, kSelf, 32, 0).gpr[2], 1u);                    // id mod 32
    EXPECT_EQ(call(host_func_80097978, kSelf, 5, 0).gpr[2], 0u);
    // 37 mod 32 is 5, so 0x20 joins 0x80000001.
    call(host_func_80097990, kSelf, 37, 1);
    EXPECT_EQ(get(kRecord + 4), 0x80000021u);
    call(host_func_80097990, kSelf, 5, 0x100000000ull); // only a2's low word counts: this clears
    EXPECT_EQ(get(kRecord + 4), 0x80000001u);
}

TEST_F(ButtonEnable, HeldButtonDecidesTheBit) {
    struct Case {
        const char* what;
        uint32_t bits_before;
        uint64_t held, enabled;
        uint32_t bits_after;
        uint64_t v0;
        size_t calls;
    };
    // In the last case the enable test answers 7 but v0 is 0x100: any nonzero answer counts as
    // enabled, and the result is the bit itself in its place.
    const Case cases[] = {
        {"not held sets the bit and answers 0", 0, 0, 0, 0x00000100, 0, 1},
        {"not held, bit already set", 0x100, 0, 0, 0x00000100, 0, 1},
        {"held and not enabled clears", 0x101, 1, 0, 0x00000001, 0, 2},
        {"held and enabled keeps and answers the bit", 0x100, 1, 7, 0x00000100, 0x100, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(kRecord + 4, c.bits_before);
        g_held = c.held, g_enabled = c.enabled;
        g_calls.clear();
        const GuestCpuContext ctx = call(host_func_800979D8, kSelf, 0x2000, 40); // id 40 is bit 8
        EXPECT_EQ(get(kRecord + 4), c.bits_after);
        EXPECT_EQ(ctx.gpr[2], c.v0);
        // An assert, because indexing g_calls below needs at least one entry.
        ASSERT_EQ(g_calls.size(), c.calls);
        EXPECT_EQ(g_calls[0], std::make_pair(kSelf, 0x2000u)); // (self, button)
        if (c.calls > 1) {
            EXPECT_EQ(g_calls[1], std::make_pair(kSelf, 40u)); // (self, id)
        }
    }
}

TEST_F(ButtonEnable, PointersThatFailTheCheckTouchNothing) {
    // A null pointer, an unaligned one and the first address past the 8 MiB.
    for (uint32_t record : {0u, 0x80100202u, 0x80800000u}) {
        put(kSelf + 0xA4, record);
        // The real record keeps a witness value: following it would read bit 0 as 1, and writing
        // id 3 would leave 0xD.
        put(kRecord + 4, 0x5);
        g_held = 0;
        g_calls.clear();
        EXPECT_EQ(call(host_func_800979D8, kSelf, 1, 1).gpr[2], 0u) << std::hex << record;
        EXPECT_EQ(g_calls.size(), 1u) << "the held test runs whatever self holds";
        EXPECT_EQ(call(host_func_80097978, kSelf, 0, 0).gpr[2], 0u);
        call(host_func_80097990, kSelf, 3, 1);
        EXPECT_EQ(get(kRecord + 4), 0x5u);
    }
    EXPECT_EQ(call(host_func_80097978, 0x80100001, 0, 0).gpr[2], 0u);
}

TEST_F(ButtonEnable, MissingTranslationsAnswerZero) {
    bind_game_slots({});
    put(kRecord + 4, 0);
    EXPECT_EQ(call(host_func_800979D8, kSelf, 1, 3).gpr[2], 0u);
    EXPECT_EQ(get(kRecord + 4), 0x8u); // taken as not held
}

TEST_F(ButtonEnable, CameraSettingCopyWritesWhatTheGameFunctionWrites) {
    put(kSelf + 0x20, 0x11223344);
    GuestCpuContext ctx{};
    ctx.gpr[4] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(kSelf)));
    ctx.gpr[5] = 0x3F800000;
    ctx.fpr[12] = 0xAAAAAAAA00000000ull;
    host_func_8010FDEC(memory.data(), &ctx);
    EXPECT_EQ(ctx.fpr[12], 0xAAAAAAAA3F800000ull);
    // 41 is 0x29, the same value that is stored as the byte at +0x20.
    EXPECT_EQ(ctx.gpr[14], 41u);
    EXPECT_EQ(get(kSelf + 0x20), 0x29223344u); // the guest byte at +0x20 is the word's top byte
    EXPECT_EQ(get(kSelf + 0x3C), 0x3F800000u);
}

} // namespace
