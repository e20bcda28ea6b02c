/*
 * Makes the game's detail choices see a near distance by overwriting what two distance routines
 * return in f0. An outer hook on a choosing routine puts a context on its own stack and points a
 * HookState slot at it while the routine runs. The inner hook on the distance routine compares
 * stack pointers to tell the awaited direct call from other calls, marks the context consumed,
 * runs the routine and then replaces the result. With the option off no context is offered, so
 * results pass through unchanged.
 */
#include "game/object_distance/distant_detail.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "game/hooks/game_calls.h"
#include "game/hooks/hook_state.h"
#include "game/integration/function_overrides.h"
#include "game/object_distance/object_distance.h"
#include "game/options/port_features.h"

namespace velto_distant_detail {

namespace {

using namespace velto_hooks;

// Relaxed access is enough because the flag stands alone and no other data is published through
// it.
std::atomic<bool> on{false};
ReportCounters lod_counters;
ReportCounters player_counters;
// Shared by both counter pairs, so lod and player decisions feed one common report interval.
std::atomic<uint64_t> last_report{0};
std::atomic<uint64_t (*)()> report_clock{nullptr};

uint64_t steady_whole_seconds() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

void push_context(DetailContext* HookState::*slot, uint32_t depth, const Translation& routine, uint8_t* rdram,
                  GuestCpuContext* ctx) {
    if (!enabled()) {
        routine.run(rdram, ctx);
        return;
    }
    // Computed before the routine lowers its stack pointer: if sp ends in 1000 and depth is 0x18,
    // a direct callee is expected to see an sp ending in 0FE8.
    DetailContext offered{static_cast<int64_t>(ctx->gpr[kSp]) - depth, false};
    const Scoped<DetailContext*> offer(hook_state().*slot, &offered);
    routine.run(rdram, ctx);
}

// Takes the context offered by the direct caller, if this call is it; runs the routine either way.
bool take_and_run(DetailContext* context, GuestFunction* inner, uint8_t* rdram, GuestCpuContext* ctx) {
    // A call from a deeper routine has another stack pointer and fails the frame test, so its
    // result stays as computed.
    const bool mine =
        context != nullptr && !context->consumed && context->frame == static_cast<int64_t>(ctx->gpr[kSp]);
    if (mine) {
        // Set before the inner routine runs, so the same offer cannot be taken twice.
        context->consumed = true;
    }
    inner(rdram, ctx);
    return mine;
}

} // namespace

void set_enabled(bool enabled) {
    on.store(enabled, std::memory_order_relaxed);
}

bool enabled() {
    return on.load(std::memory_order_relaxed);
}

void set_report_clock(uint64_t (*seconds)()) {
    report_clock.store(seconds, std::memory_order_relaxed);
    // Restarting from 0 matters when the new clock runs lower than the old one: the unsigned
    // difference would wrap and print at once.
    last_report.store(0, std::memory_order_relaxed);
}

void report(ReportCounters& counters, bool forced) {
    if (!velto_distant_detail::diagnostics_enabled()) {
        return;
    }
    counters.total.fetch_add(1, std::memory_order_relaxed);
    if (forced) {
        counters.forced.fetch_add(1, std::memory_order_relaxed);
    }
    uint64_t (*clock)() = report_clock.load(std::memory_order_relaxed);
    const uint64_t now = clock != nullptr ? clock() : steady_whole_seconds();
    uint64_t last = last_report.load(std::memory_order_relaxed);
    // With the last report at 10, a call at 14 returns and one at 15 goes on. When several threads
    // get here with the same old time, the exchange lets one of them print.
    if (now - last <= 4 || !last_report.compare_exchange_strong(last, now)) {
        return;
    }
    // Exchange reads and clears in one step, so a count added meanwhile goes into this report or
    // the next and is not lost.
    const uint32_t lod_forced = lod_counters.forced.exchange(0);
    const uint32_t lod_total = lod_counters.total.exchange(0);
    const uint32_t player_forced = player_counters.forced.exchange(0);
    const uint32_t player_total = player_counters.total.exchange(0);
    std::fprintf(stderr, "[distant-detail] lod %u/%u forced, player %u/%u forced\n", lod_forced, lod_total,
                 player_forced, player_total);
}

void push_lod_context_800DD214(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800DD214);
    push_context(&HookState::lod_context, 0x18, routine, rdram, ctx);
}
void push_lod_context_800DD2E8(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800DD2E8);
    push_context(&HookState::lod_context, 0x18, routine, rdram, ctx);
}
void push_lod_context_800DD37C(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800DD37C);
    push_context(&HookState::lod_context, 0x18, routine, rdram, ctx);
}
void push_player_context(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x80094070);
    push_context(&HookState::player_context, 0x40, routine, rdram, ctx);
}

void force_full_detail(uint8_t* rdram, GuestCpuContext* ctx) {
    // The inner step is the object-distance hook, not the bare routine, so the retention scaling
    // is applied before this override.
    if (!take_and_run(hook_state().lod_context, velto_object_distance::squared_distance_hook, rdram, ctx)) {
        return;
    }
    const float distance = f0(ctx);
    // Only lowers the result: 2500 becomes 0.0001, while 0, negative, infinite and NaN results
    // stay as they are.
    const bool forced = enabled() && std::isfinite(distance) && distance > 1e-4f;
    if (forced) {
        set_f0(ctx, 1e-4f);
    }
    report(lod_counters, forced);
}

void force_player_detail(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800EEAD4);
    GuestFunction* inner = routine.function();
    // Without a routine to run, the registers and the offered context are left untouched.
    if (inner == nullptr) {
        return;
    }
    if (!take_and_run(hook_state().player_context, inner, rdram, ctx)) {
        return;
    }
    const float distance = f0(ctx);
    const bool forced = enabled() && std::isfinite(distance) && distance != 0.0f;
    if (forced) {
        set_f0(ctx, 0.0f);
    }
    report(player_counters, forced);
}

void register_hooks() {
    using velto::set_game_hook;
    set_game_hook("velto_distant_detail::push_lod_context_800DD214", push_lod_context_800DD214);
    set_game_hook("velto_distant_detail::push_lod_context_800DD2E8", push_lod_context_800DD2E8);
    set_game_hook("velto_distant_detail::push_lod_context_800DD37C", push_lod_context_800DD37C);
    set_game_hook("velto_distant_detail::push_player_context", push_player_context);
    set_game_hook("velto_distant_detail::force_full_detail", force_full_detail);
    set_game_hook("velto_distant_detail::force_player_detail", force_player_detail);
}

} // namespace velto_distant_detail
