/*
 * Wraps four translated game functions so that counters and reports run beside them. Registration
 * stores each address's translation in a slot table and hands the matching hook to the caller's
 * map; a hook then does its own counting and runs its slot's translation with the same memory and
 * registers. Registration has to come first, because a hook whose slot is still null returns
 * without running any game code.
 */
#include "game/diagnostics/frame_hooks.h"

#include <atomic>
#include <cstdio>

#include "game/diagnostics/demo1_projectile.h"
#include "game/diagnostics/demo1_target.h"
#include "game/diagnostics/feather_sample.h"
#include "game/diagnostics/frame_entry.h"
#include "game/diagnostics/guest_reads.h"
#include "game/diagnostics/switchboard.h"

namespace velto_diag {

namespace {

// The enumerators index kAddresses, g_translations and kHooks alike, so a new hook goes at the
// same position in each, before HookCount.
enum Hook : uint8_t { FrameEntry, Retrace, GameFrame, AnimUpdate, HookCount };
constexpr uint32_t kAddresses[HookCount] = {0x800151BC, 0x8001443C, 0x80014148, 0x8008C894};
std::atomic<GuestFunction*> g_translations[HookCount] = {};

void run(Hook hook, uint8_t* rdram, GuestCpuContext* ctx) {
    if (GuestFunction* translation = g_translations[hook].load(std::memory_order_relaxed)) {
        translation(rdram, ctx);
    }
}

} // namespace

void trace_func_800151BC(uint8_t* rdram, GuestCpuContext* ctx) {
    diag_parity_row(rdram);
    diag_demo1_projectile_frame(rdram);
    diag_demo1_target_frame(rdram);
    // A null rdram gives a divisor of 0, and the tick is counted all the same.
    const uint32_t divisor = rdram != nullptr && is_guest_word(kFrameDivisorWord)
                                 ? checked_guest_word(rdram, kFrameDivisorWord)
                                 : 0;
    diag_count_logic_tick(static_cast<int32_t>(divisor));
    diag_next_sequence();
    diag_ud5_window_step(rdram);
    run(FrameEntry, rdram, ctx);
}

void trace_func_8001443C(uint8_t* rdram, GuestCpuContext* ctx) {
    diag_parity_count_vi();
    diag_count_vi();
    run(Retrace, rdram, ctx);
}

void trace_func_80014148(uint8_t* rdram, GuestCpuContext* ctx) {
    diag_count_game_frame();
    run(GameFrame, rdram, ctx);
}

void trace_func_8008C894(uint8_t* rdram, GuestCpuContext* ctx) {
    // The player is a0 at entry; the update is free to change a0.
    const auto player = ctx != nullptr ? static_cast<uint32_t>(ctx->gpr[4]) : 0u;
    diag_count_anim_update();
    run(AnimUpdate, rdram, ctx);
    // Runs after the translation, so it samples what this update left behind.
    diag_feather_sample_animation_state(rdram, player);
}

void register_bound_hooks(void (*set_hook)(std::string_view name, GuestFunction* function),
                          GuestFunction* (*translated_at)(uint32_t address), const uint32_t* addresses,
                          GuestFunction* const* hooks, std::atomic<GuestFunction*>* slots, size_t count) {
    for (size_t i = 0; i < count; i++) {
        // The slot is filled before set_hook gets the hook, so a call arriving through the map
        // finds its translation.
        slots[i].store(translated_at(addresses[i]), std::memory_order_relaxed);
        char name[24];
        // 0x8001443C gives "wrap_func_8001443C", 18 characters and a terminator in 24 bytes. The
        // view passed to set_hook points into this buffer and is valid only during that call.
        std::snprintf(name, sizeof name, "wrap_func_%08X", addresses[i]);
        set_hook(name, hooks[i]);
    }
}

void register_frame_hooks(void (*set_hook)(std::string_view name, GuestFunction* function),
                          GuestFunction* (*translated_at)(uint32_t address)) {
    static constexpr GuestFunction* kHooks[HookCount] = {trace_func_800151BC, trace_func_8001443C,
                                                         trace_func_80014148, trace_func_8008C894};
    register_bound_hooks(set_hook, translated_at, kAddresses, kHooks, g_translations, HookCount);
}

} // namespace velto_diag
