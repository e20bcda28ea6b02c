/*
 * Wraps two of the player's routines and logs the player's state on both sides of a call.
 * traced_call decides whether a call is logged and charges it to the row limit; either way run
 * hands control to the bound translation once. A traced call prints two lines that share a
 * sequence number and the demo words and registers seen on entry. Registration has to come first,
 * because run does nothing while a translation is null.
 */
#include "game/diagnostics/demo7_traces.h"

#include <atomic>

#include "game/diagnostics/attract_gate.h"
#include "game/diagnostics/attract_traces.h"
#include "game/diagnostics/frame_hooks.h"
#include "game/diagnostics/guest_reads.h"
#include "game/diagnostics/trace_line.h"

namespace velto_diag {

namespace {

constexpr int kA0 = 4, kA1 = 5, kRa = 31;
// Limits traced calls, not lines: a call prints two, so the log can reach 1200 lines.
constexpr uint32_t kRowLimit = 600;

// The values index kAddresses, g_translations and kHooks, so the three arrays must keep this
// order.
enum Hook : uint8_t { TspdStore, SetState, HookCount };
constexpr uint32_t kAddresses[HookCount] = {0x8009B9B0, 0x8009E5C8};
std::atomic<GuestFunction*> g_translations[HookCount] = {};

struct Counters {
    uint32_t seq = 0, rows = 0, other = 0;
};
Counters g_counters;

uint32_t reg(const GuestCpuContext* ctx, int index) {
    return static_cast<uint32_t>(ctx->gpr[index]);
}

void run(Hook hook, uint8_t* rdram, GuestCpuContext* ctx) {
    if (GuestFunction* translation = g_translations[hook].load(std::memory_order_relaxed)) {
        translation(rdram, ctx);
    }
}

// Whether the call is one to trace: demo 8's window, for the player, under the row limit. A call in the
// window for another object raises the "other" count instead.
bool traced_call(const uint8_t* rdram, uint32_t a0, DemoWords& words) {
    if (rdram == nullptr) {
        return false;
    }
    words = read_demo_words(rdram);
    if (words.stage != 0 || words.sub != 8 || words.position < 33 || words.position > 46) {
        return false;
    }
    // Tested before the row limit, so calls for other objects are still counted once the limit is
    // reached.
    if (a0 != words.player) {
        g_counters.other++;
        return false;
    }
    if (g_counters.rows >= kRowLimit) {
        return false;
    }
    g_counters.rows++;
    return true;
}

// One line: what the player's records held when `player` was read.
void write_line(uint32_t seq, const char* event, const char* phase, const DemoWords& words,
                const GuestCpuContext* ctx, const PlayerView& player) {
    // The same bits are printed as hex and as a float: 0x3F800000 shows as 3f800000(1.000000).
    const uint32_t a1 = reg(ctx, kA1);
    TraceLine()
        .add(
            "[demo7-trace] seq=%u %s %s post=%d glidx=%d tick=%llu ra=%08x a0=%08x a1=%08x(%.6f) px=%d/%d/%d "
            "tspd=%.4f vel=(%.4f,%.4f,%.4f) other=%u\n",
            seq, event, phase, words.position, words.position - 1,
            static_cast<unsigned long long>(demo7_logic_tick()), reg(ctx, kRa), reg(ctx, kA0), a1,
            double(float_of(a1)), player.state[0], player.state[1], player.state[2], double(player.tspd),
            double(player.vel[0]), double(player.vel[1]), double(player.vel[2]), g_counters.other)
        .write();
}

} // namespace

void trace_func_8009B9B0(uint8_t* rdram, GuestCpuContext* ctx) {
    DemoWords words;
    const uint32_t a0 = reg(ctx, kA0);
    if (!traced_call(rdram, a0, words)) {
        run(TspdStore, rdram, ctx);
        return;
    }
    const uint32_t seq = ++g_counters.seq;
    // The translation works on ctx in place. Without this copy the second line would show whatever
    // the routine left in ra, a0 and a1.
    const GuestCpuContext before_call = *ctx;
    const PlayerView before = read_player(rdram, a0);
    run(TspdStore, rdram, ctx);
    write_line(seq, "tspd_set", "pre ", words, &before_call, before);
    write_line(seq, "tspd_set", "post", words, &before_call, read_player(rdram, a0));
}

void trace_func_8009E5C8(uint8_t* rdram, GuestCpuContext* ctx) {
    DemoWords words;
    const uint32_t a0 = reg(ctx, kA0);
    if (!traced_call(rdram, a0, words)) {
        run(SetState, rdram, ctx);
        return;
    }
    const uint32_t seq = ++g_counters.seq;
    const GuestCpuContext before_call = *ctx;
    // Printed before the routine runs, so the lines of a traced call made inside it fall between
    // enter and leave, with a higher seq.
    write_line(seq, "px_setState", "enter", words, &before_call, read_player(rdram, a0));
    run(SetState, rdram, ctx);
    write_line(seq, "px_setState", "leave", words, &before_call, read_player(rdram, a0));
}

void register_demo7_traces(void (*set_hook)(std::string_view name, GuestFunction* function),
                           GuestFunction* (*translated_at)(uint32_t address)) {
    static constexpr GuestFunction* kHooks[HookCount] = {trace_func_8009B9B0, trace_func_8009E5C8};
    register_bound_hooks(set_hook, translated_at, kAddresses, kHooks, g_translations, HookCount);
}

} // namespace velto_diag
