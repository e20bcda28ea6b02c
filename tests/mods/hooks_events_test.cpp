// Hook slots and events: callback order by mod position, the register record each callback starts
// from, nesting, the return-value exports and the fatal ends of an index out of range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mods/hooks_events.h"
#include "runtime/base_exports.h"

namespace {

using namespace recomp::mods;

// Runs callbacks through the hook and event tables and checks the order they ran in and the
// registers they saw. A table is reset to a size, filled, sorted by mod position where order
// matters, and then fired with a register record. Callbacks are plain functions, so they report
// through globals, which the tests read afterwards. The tables outlive a test, so the fixture
// empties them after each one.
std::vector<std::string> g_calls;
uint64_t g_seen_v0 = 0;

// The mod number is a template argument because a plain function pointer has no other way to carry
// it.
template <int Mod> void record_call(uint8_t*, GuestCpuContext* ctx) {
    g_calls.push_back("mod" + std::to_string(Mod));
    // Holds the last callback's view only. That is enough: had an earlier callback's 7 leaked, the
    // last one would see 7.
    g_seen_v0 = ctx->gpr[2];
    ctx->gpr[2] = 7; // never reaches the next callback or the caller
}

// Mods 0, 1, 2 sit at positions 2, 0, 1.
int64_t position(size_t mod) {
    const int64_t positions[] = {2, 0, 1};
    return positions[mod];
}

class HooksEvents : public ::testing::Test {
protected:
    void SetUp() override { g_calls.clear(); }
    void TearDown() override {
        clear_hooks();
        clear_events();
    }
};

TEST_F(HooksEvents, EntryAndReturnSlotsNestByModPosition) {
    reset_hook_slots(2);
    for (size_t slot : {0u, 1u}) {
        add_hook(slot, 0, record_call<0>);
        add_hook(slot, 1, record_call<1>);
        add_hook(slot, 2, record_call<2>);
    }
    // With this flag set the slot runs its callbacks in reverse, so the mod that goes first in
    // slot 0 goes last in slot 1.
    set_hook_slot_flag(1, 1);
    sort_hooks(position);
    GuestCpuContext ctx{};
    ctx.gpr[2] = 41;
    run_hook(nullptr, &ctx, 0);
    // Positions 0, 1, 2 belong to mods 1, 2, 0, which differs from the order of registration.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"mod1", "mod2", "mod0"}));
    EXPECT_EQ(g_seen_v0, 41u) << "each callback starts from the hooked function's registers";
    EXPECT_EQ(ctx.gpr[2], 41u);
    g_calls.clear();
    run_hook(nullptr, &ctx, 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"mod0", "mod2", "mod1"}));
}

TEST_F(HooksEvents, EventsRunInModOrderFromTheFiringState) {
    reset_events(3);
    register_event_callback(1, 0, record_call<0>);
    register_event_callback(1, 2, record_call<2>);
    register_event_callback(1, 1, record_call<1>);
    sort_event_callbacks(position);
    GuestCpuContext ctx{};
    ctx.gpr[2] = 5;
    recomp_trigger_event(nullptr, &ctx, 0); // no listeners
    EXPECT_TRUE(g_calls.empty());
    recomp_trigger_event(nullptr, &ctx, 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"mod1", "mod2", "mod0"}));
    EXPECT_EQ(g_seen_v0, 5u);
    EXPECT_EQ(ctx.gpr[2], 5u);
}

// The exports read the registers of the innermost running hook; zeros outside any hook.
struct ExportCase {
    const char* name;
    // What the hooked function's record holds when the hook runs.
    uint64_t v0, v1, f0, f1;
    // What the export must leave in its caller's record; a zero in either float field means that
    // register is not checked.
    uint64_t want_v0, want_v1, want_f0, want_f1;
};

uint64_t g_inner_v0_seen = 0, g_outer_v0_after = 0;
GuestFunction* g_get_s32 = nullptr;

void inner_callback(uint8_t* rdram, GuestCpuContext* ctx) {
    // The probe starts zeroed, so a value found in it can only have come from the export.
    GuestCpuContext probe{};
    g_get_s32(rdram, &probe);
    g_inner_v0_seen = probe.gpr[2];
    (void)ctx;
}

void outer_callback(uint8_t* rdram, GuestCpuContext* ctx) {
    // Works on a copy, so the outer record keeps 0x11 while the nested hook runs with 0x22.
    GuestCpuContext inner = *ctx;
    inner.gpr[2] = 0x22;
    run_hook(rdram, &inner, 1);
    GuestCpuContext probe{};
    g_get_s32(rdram, &probe);
    g_outer_v0_after = probe.gpr[2];
}

TEST_F(HooksEvents, ReturnExportsReadTheInnermostHook) {
    register_hook_exports();
    auto exported = [](const char* name) {
        GuestFunction* f = recomp::find_base_export(name);
        EXPECT_NE(f, nullptr) << name;
        return f;
    };
    g_get_s32 = exported("recomphook_get_return_s32");
    // 32-bit results are sign-extended to 64 bits even when unsigned: 0x80000000 becomes
    // 0xFFFFFFFF80000000. The 64-bit integer and the double each travel as two low words in a
    // register pair, so the 1 above 0x80000000 in v0 is dropped. Float registers change only in
    // their low half, and the caller's 0x55555555 stays above it.
    const ExportCase cases[] = {
        {"recomphook_get_return_u32", 0x80000000, 0, 0, 0, 0xFFFFFFFF80000000ull, 0, 0, 0},
        {"recomphook_get_return_s16", 0x12348001, 0, 0, 0, 0xFFFFFFFFFFFF8001ull, 0, 0, 0},
        {"recomphook_get_return_u16", 0x12348001, 0, 0, 0, 0x8001, 0, 0, 0},
        {"recomphook_get_return_s8", 0x1280, 0, 0, 0, 0xFFFFFFFFFFFFFF80ull, 0, 0, 0},
        {"recomphook_get_return_u8", 0x1280, 0, 0, 0, 0x80, 0, 0, 0},
        {"recomphook_get_return_s64", 0x1'8000'0000, 0x7FFF'FFFF, 0, 0, 0xFFFFFFFF80000000ull, 0x7FFFFFFF, 0,
         0},
        {"recomphook_get_return_float", 0, 0, 0xAAAA'AAAA'3F80'0000ull, 0, 0, 0, 0x5555'5555'3F80'0000ull, 0},
        {"recomphook_get_return_double", 0, 0, 0x1'0000'0002, 0x3'0000'0004, 0, 0, 0x5555'5555'0000'0002ull,
         0x5555'5555'0000'0004ull},
    };
    for (const ExportCase& c : cases) {
        GuestFunction* get = exported(c.name);
        // Outside any hook: zeros.
        GuestCpuContext caller{};
        // A recognisable upper half shows whether an export overwrites more than the low word.
        caller.fpr[0] = caller.fpr[1] = 0x5555'5555'0000'0000ull;
        get(nullptr, &caller);
        EXPECT_EQ(caller.gpr[2], 0u) << c.name;
        // Inside: from the hooked function's record.
        static ExportCase current;
        // Assigned apart from its declaration, because a static's initialiser would run for the
        // first case only.
        current = c;
        static GuestFunction* current_get;
        current_get = get;
        static GuestCpuContext result;
        reset_hook_slots(1);
        // The plus turns the lambda into a plain function pointer, which rules out captures; hence
        // the statics above.
        add_hook(
            0, 0, +[](uint8_t* rdram, GuestCpuContext*) {
                result = GuestCpuContext{};
                result.fpr[0] = result.fpr[1] = 0x5555'5555'0000'0000ull;
                current_get(rdram, &result);
            });
        GuestCpuContext hooked{};
        hooked.gpr[2] = c.v0, hooked.gpr[3] = c.v1, hooked.fpr[0] = c.f0, hooked.fpr[1] = c.f1;
        run_hook(nullptr, &hooked, 0);
        EXPECT_EQ(result.gpr[2], c.want_v0) << c.name;
        EXPECT_EQ(result.gpr[3], c.want_v1) << c.name;
        if (c.want_f0 != 0) {
            EXPECT_EQ(result.fpr[0], c.want_f0) << c.name;
        }
        if (c.want_f1 != 0) {
            EXPECT_EQ(result.fpr[1], c.want_f1) << c.name;
        }
        clear_hooks();
    }
    // Nesting: the inner callback sees the inner function, the outer one the outer function again.
    reset_hook_slots(2);
    add_hook(0, 0, outer_callback);
    add_hook(1, 0, inner_callback);
    GuestCpuContext outer{};
    outer.gpr[2] = 0x11;
    run_hook(nullptr, &outer, 0);
    EXPECT_EQ(g_inner_v0_seen, 0x22u);
    EXPECT_EQ(g_outer_v0_after, 0x11u);
}

// The index equal to the count is the first invalid one: three slots allow 0 to 2. Each table is
// sized inside the death statement, so that happens in the child process that is expected to exit.
TEST(HooksEventsDeath, IndicesOutOfRangeEndTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            reset_hook_slots(3);
            GuestCpuContext ctx{};
            run_hook(nullptr, &ctx, 3);
        },
        ::testing::ExitedWithCode(1), "hook slot out of bounds");
    EXPECT_EXIT(
        {
            reset_events(5);
            GuestCpuContext ctx{};
            recomp_trigger_event(nullptr, &ctx, 5);
        },
        ::testing::ExitedWithCode(1), "event index out of bounds");
}

} // namespace
