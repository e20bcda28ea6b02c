/*
 * Wraps a set of game routines so that calls made during a traced sweep leave an "enter" and a
 * "leave" row, and outside a sweep just run. Registration fills a table of translations by kind
 * and gives each named hook its own function, and these all end in the one traced-call function. A
 * call of kind 7 leaves its argument and result in the shared state. A later call of kind 8 on the
 * same list uses them to write one more row per candidate.
 */
#include "game/diagnostics/demo1_traced_call.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "game/diagnostics/attract_gate.h"
#include "game/diagnostics/demo1_rows.h"
#include "game/diagnostics/demo1_snapshots.h"
#include "game/diagnostics/demo1_state.h"
#include "game/diagnostics/guest_reads.h"

namespace velto_diag {

namespace {

constexpr int32_t kNestedRowLimit = 300;
// Compared with the count of all projectile rows, so rows from the other hooks also use up this
// allowance.
constexpr int32_t kProjectileRowLimit = 600;

struct Routine {
    int kind;
    uint32_t address;
    const char* hook; // the plan's name; null where another file enters the hook
};
constexpr Routine kRoutines[] = {
    {6, 0x800BE444, "diag_trace_nested_BE444"},  {7, 0x800E9E88, "diag_trace_nested_E9E88"},
    {8, 0x800E9EB4, "wrap_func_800E9EB4"},       {9, 0x80106790, nullptr},
    {10, 0x8008A018, "diag_trace_nested_8A018"}, {11, 0x800EEB40, "diag_trace_nested_EEB40"},
    {12, 0x800EC3C4, "wrap_func_800EC3C4"},      {13, 0x800CD6B4, "wrap_func_800CD6B4"},
    {14, 0x800CB854, "wrap_func_800CB854"},
};
// Indexed by kind; the places below 6 stay null.
std::atomic<GuestFunction*> g_translation[kDemo1LastKind + 1] = {};

uint32_t reg(const GuestCpuContext* ctx, int n) {
    return static_cast<uint32_t>(ctx->gpr[n]);
}

// The candidates of the list: entry i (12 bytes from the list's first entry) names an object in its first
// word and holds a word of its own at +8.
void list_candidates(const uint8_t* rdram, int32_t post, uint32_t v0) {
    const Demo1State& state = demo1_state();
    const uint32_t base = state.list_base;
    Demo1Counters& counters = demo1_counters();
    // The caller has made sure v0 is not below base, so the subtraction cannot wrap. A distance of
    // 0x30 bytes gives 4 entries, and longer lists are cut at 12.
    const uint32_t count = std::min<uint32_t>((v0 - base) / 12, 12);
    for (uint32_t i = 0; i < count && counters.nested_rows < kNestedRowLimit; i++) {
        const uint32_t entry = base + 12 * i;
        const uint32_t object = guest_word_or(rdram, entry);
        Demo1Snapshot s;
        s.w[0] = guest_word_or(rdram, entry + 8);
        // Set even when the object's address fails the check below; vmask tells whether the
        // object's own words were read.
        s.w[4] = object == state.sweep_object ? 1 : 0;
        if (is_guest_word(object)) {
            s.w[1] = guest_word_or(rdram, object + 0x28);
            s.w[2] = guest_half_or(rdram, object + 0x14);
            s.w[3] = guest_half_or(rdram, object + 0x18);
            s.w[5] = guest_word_or(rdram, object + 4);
            s.w[6] = guest_word_or(rdram, object + 8);
            s.w[7] = guest_word_or(rdram, object + 0xC);
            s.vmask = 1;
        }
        counters.nested_rows++;
        diag_write_demo1_projectile_row(rdram, "s_cand", "entry", post, 0, object, entry, i, 0, 0, s);
    }
}

// A hook receives no kind, so each kind needs a function of its own with the number built in.
template <int Kind> void nested_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    diag_demo1_traced_call(rdram, ctx, Kind, g_translation[Kind].load(std::memory_order_relaxed));
}

template <size_t... I> constexpr GuestFunction* hook_of(int kind, std::index_sequence<I...>) {
    GuestFunction* found = nullptr;
    ((found = static_cast<int>(I) == kind ? &nested_hook<static_cast<int>(I)> : found), ...);
    return found;
}

} // namespace

GuestFunction* demo1_kind_translation(int kind) {
    return kind >= 0 && kind <= kDemo1LastKind ? g_translation[kind].load(std::memory_order_relaxed)
                                               : nullptr;
}

void diag_demo1_traced_call(uint8_t* rdram, GuestCpuContext* ctx, int kind, GuestFunction* translated) {
    Demo1State& state = demo1_state();
    Demo1Counters& counters = demo1_counters();
    // The untraced path still runs the routine once. The limits are tested here and not between
    // the two rows, so a call that enters at 299 nested rows still gets its "leave" row and ends
    // at 301.
    if (rdram == nullptr || state.sweep_depth <= 0 || counters.nested_rows >= kNestedRowLimit ||
        counters.projectile_rows >= kProjectileRowLimit) {
        if (translated != nullptr) {
            translated(rdram, ctx);
        }
        return;
    }
    // Taken before the call because the routine may overwrite these registers; the "leave" row and
    // its snapshot use the same values.
    const uint32_t a0 = reg(ctx, 4), a1 = reg(ctx, 5), a2 = reg(ctx, 6), a3 = reg(ctx, 7), sp = reg(ctx, 29);
    const int32_t post = read_demo_words(rdram).position;
    const char* name = demo1_kind_name(kind);
    counters.nested_rows++;
    Demo1Snapshot s;
    diag_snapshot_demo1_object(s, rdram, kind, 0, a0, a1, a3, sp, 0, 0);
    diag_write_demo1_projectile_row(rdram, name, "enter", post, 0, a0, a1, a2, a3, 0, s);
    if (translated != nullptr) {
        translated(rdram, ctx);
    }
    const uint32_t v0 = reg(ctx, 2), f0 = static_cast<uint32_t>(ctx->fpr[0]);
    counters.nested_rows++;
    // The snapshot function clears s first, so no "enter" words carry over. For kind 8 it reads
    // the list base stored by an earlier call.
    diag_snapshot_demo1_object(s, rdram, kind, 1, a0, a1, a3, sp, v0, f0);
    diag_write_demo1_projectile_row(rdram, name, "leave", post, 0, a0, a1, a2, a3, v0, s);
    if (kind == 7) {
        // Stored after the "leave" row and kept until the next traced call of kind 7.
        state.list_a0 = a0;
        state.list_base = v0;
    } else if (kind == 8 && a0 == state.list_a0 && is_guest_word(state.list_base) && v0 >= state.list_base &&
               v0 - state.list_base >= 12) {
        // Reached with at least one whole 12-byte entry between the base and v0.
        list_candidates(rdram, post, v0);
    }
}

void register_demo1_nested_hooks(void (*set_hook)(std::string_view name, GuestFunction* function),
                                 GuestFunction* (*translated_at)(uint32_t address)) {
    for (const Routine& r : kRoutines) {
        // Stored for kind 9 as well, whose hook is entered elsewhere and fetches it through
        // demo1_kind_translation.
        g_translation[r.kind].store(translated_at(r.address), std::memory_order_relaxed);
        if (r.hook != nullptr) {
            set_hook(r.hook, hook_of(r.kind, std::make_index_sequence<kDemo1LastKind + 1>{}));
        }
    }
}

} // namespace velto_diag
