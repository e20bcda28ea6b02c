/*
 * Sizes, fills, sorts and walks two tables of mod callbacks, one by hook slot and one by event
 * index. The setup order matters: a table is sized first because adding indexes into it, and slot
 * flags are set before sorting because the sort reads them. Triggering does no ordering of its own
 * and takes the entries as the last sort left them. Callbacks share guest memory, but register
 * changes last only until the callback returns, since both trigger functions put the record back
 * after each one. Only hooks push a record for the return-value exports.
 */
#include "mods/hooks_events.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "mods/mod_context.h"
#include "runtime/base_exports.h"
#include "runtime/errors.h"

namespace recomp::mods {

namespace {

struct CallbackEntry {
    size_t mod_index = 0;
    GenericFunction callback;
};

struct HookSlot {
    std::vector<CallbackEntry> callbacks;
    // The value 1 makes `sort_hooks` order this slot descending; with any other value it sorts
    // ascending.
    uint8_t returns = 0;
};

std::vector<HookSlot> g_hook_slots;
std::vector<std::vector<CallbackEntry>> g_events;

// The saved records of the hooks this thread is running; the bottom one is all zeros, so the exports
// answer zeros on a thread that runs no hook.
std::vector<GuestCpuContext>& hook_stack() {
    thread_local std::vector<GuestCpuContext> stack(1, GuestCpuContext{});
    return stack;
}

// `std::get` throws `std::bad_variant_access` when the callback holds another alternative, so
// entries must hold a `GuestFunction*` by the time their slot or event fires.
void call(const GenericFunction& callback, uint8_t* rdram, GuestCpuContext* ctx) {
    std::get<GuestFunction*>(callback)(rdram, ctx);
}

// Positions compare as unsigned numbers, so a mod without a place (-1) sorts after every placed one.
void sort_by_position(std::vector<CallbackEntry>& entries, const std::function<int64_t(size_t)>& position_of,
                      bool descending) {
    // `std::sort` is not stable: entries with equal positions, such as two callbacks of one mod in
    // the same slot, end up in no guaranteed order. In a descending sort the unsigned form of -1
    // is the largest value and so comes first.
    std::sort(entries.begin(), entries.end(), [&](const CallbackEntry& a, const CallbackEntry& b) {
        const auto pa = static_cast<uint64_t>(position_of(a.mod_index));
        const auto pb = static_cast<uint64_t>(position_of(b.mod_index));
        return descending ? pa > pb : pa < pb;
    });
}

// The returned function holds a reference to `context`, so it must not outlive it; the callers
// here use it only within one sort call.
std::function<int64_t(size_t)> positions_of(const ModContext& context) {
    return [&context](size_t mod_index) { return context.get_mod_order_index(mod_index); };
}

int64_t sign_extend32(uint64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// The top record belongs to the innermost hook running on this thread. An event callback fired
// inside a hook still reads that hook's record, because events push none.
const GuestCpuContext& hooked_record() {
    return hook_stack().back();
}

constexpr int kV0 = 2, kV1 = 3;

// Serves signed, unsigned and pointer results alike, since MIPS keeps any 32-bit value
// sign-extended in a 64-bit register: 0x80000000 is handed over as 0xFFFFFFFF80000000.
void get_return_32(uint8_t*, GuestCpuContext* ctx) {
    ctx->gpr[kV0] = static_cast<uint64_t>(sign_extend32(hooked_record().gpr[kV0]));
}
void get_return_s16(uint8_t*, GuestCpuContext* ctx) {
    ctx->gpr[kV0] =
        static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(hooked_record().gpr[kV0])));
}
// Zero-extends where the signed reader extends the sign: a saved 0xFFFF8001 gives 0x8001 here and
// 0xFFFFFFFFFFFF8001 there.
void get_return_u16(uint8_t*, GuestCpuContext* ctx) {
    ctx->gpr[kV0] = static_cast<uint16_t>(hooked_record().gpr[kV0]);
}
void get_return_s8(uint8_t*, GuestCpuContext* ctx) {
    ctx->gpr[kV0] =
        static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(hooked_record().gpr[kV0])));
}
void get_return_u8(uint8_t*, GuestCpuContext* ctx) {
    ctx->gpr[kV0] = static_cast<uint8_t>(hooked_record().gpr[kV0]);
}
// A 64-bit result spans two registers, v0 and v1, and each half is sign-extended separately.
void get_return_64(uint8_t*, GuestCpuContext* ctx) {
    ctx->gpr[kV0] = static_cast<uint64_t>(sign_extend32(hooked_record().gpr[kV0]));
    ctx->gpr[kV1] = static_cast<uint64_t>(sign_extend32(hooked_record().gpr[kV1]));
}
// Only the low words move; the high words of the caller's f0 and f1 keep their value.
void copy_low_word(uint64_t& to, uint64_t from) {
    to = (to & 0xFFFFFFFF00000000ull) | (from & 0xFFFFFFFFull);
}
void get_return_float(uint8_t*, GuestCpuContext* ctx) {
    copy_low_word(ctx->fpr[0], hooked_record().fpr[0]);
}
void get_return_double(uint8_t*, GuestCpuContext* ctx) {
    copy_low_word(ctx->fpr[0], hooked_record().fpr[0]);
    copy_low_word(ctx->fpr[1], hooked_record().fpr[1]);
}

} // namespace

void reset_hook_slots(size_t count) {
    // `resize` keeps the callbacks and flags of slots that already exist, so a fresh table needs
    // `clear_hooks` first.
    g_hook_slots.resize(count);
}

void add_hook(size_t slot, size_t mod_index, GenericFunction callback) {
    // `at` throws `std::out_of_range` for a slot beyond the sized table. The entry goes to the
    // end, so hooks added after a sort need another one.
    g_hook_slots.at(slot).callbacks.push_back({mod_index, callback});
}

void set_hook_slot_flag(size_t slot, uint8_t returns) {
    g_hook_slots.at(slot).returns = returns;
}

void sort_hooks(const ModContext& context) {
    sort_hooks(positions_of(context));
}

void sort_hooks(const std::function<int64_t(size_t)>& position_of_mod) {
    for (HookSlot& slot : g_hook_slots) {
        // With mods at positions 0, 1 and 2, an entry slot runs them 0, 1, 2 and a return slot 2,
        // 1, 0.
        sort_by_position(slot.callbacks, position_of_mod, slot.returns == 1);
    }
}

void clear_hooks() {
    g_hook_slots.clear();
}

size_t hook_slot_count() {
    return g_hook_slots.size();
}

void reset_events(size_t count) {
    g_events.resize(count);
}

void register_event_callback(size_t event_index, size_t mod_index, GenericFunction callback) {
    g_events.at(event_index).push_back({mod_index, callback});
}

void sort_event_callbacks(const ModContext& context) {
    sort_event_callbacks(positions_of(context));
}

void sort_event_callbacks(const std::function<int64_t(size_t)>& position_of_mod) {
    for (std::vector<CallbackEntry>& entries : g_events) {
        sort_by_position(entries, position_of_mod, false);
    }
}

void clear_events() {
    g_events.clear();
}

size_t event_count() {
    return g_events.size();
}

void register_hook_exports() {
    register_base_export("recomphook_get_return_s32", get_return_32);
    register_base_export("recomphook_get_return_u32", get_return_32);
    register_base_export("recomphook_get_return_ptr", get_return_32);
    register_base_export("recomphook_get_return_s16", get_return_s16);
    register_base_export("recomphook_get_return_u16", get_return_u16);
    register_base_export("recomphook_get_return_s8", get_return_s8);
    register_base_export("recomphook_get_return_u8", get_return_u8);
    register_base_export("recomphook_get_return_s64", get_return_64);
    register_base_export("recomphook_get_return_u64", get_return_64);
    register_base_export("recomphook_get_return_float", get_return_float);
    register_base_export("recomphook_get_return_double", get_return_double);
}

} // namespace recomp::mods

void run_hook(uint8_t* rdram, GuestCpuContext* ctx, size_t slot) {
    using recomp::mods::g_hook_slots;
    // The loop below indexes with `[]`, which does no range check, so the slot is tested here.
    if (slot >= g_hook_slots.size()) {
        std::printf("Hook slot %zu triggered, but only %zu hook slots have been registered!\n", slot,
                    g_hook_slots.size());
        guestos::report_error("Encountered an error with loaded mods: hook slot out of bounds");
        guestos::fatal_exit(1, "run_hook", __FILE__, __LINE__);
    }
    std::vector<GuestCpuContext>& stack = recomp::mods::hook_stack();
    stack.push_back(*ctx);
    // A callback may trigger another slot, which pushes onto the stack and may move its storage: the
    // saved record is always read back through the stack, never through a held reference.
    const size_t depth = stack.size();
    // The loop holds iterators into the slot's callbacks, so no callback may add, sort or clear
    // hooks. On the outermost hook `depth` is 2 and the record sits at index 1, above the zero
    // record; a nested hook uses index 2 and pops it before returning here.
    for (const auto& entry : g_hook_slots[slot].callbacks) {
        recomp::mods::call(entry.callback, rdram, ctx);
        *ctx = recomp::mods::hook_stack()[depth - 1];
    }
    // Balances the push above; the zero record at the bottom must stay, as `hooked_record` calls
    // `back` without an empty check.
    recomp::mods::hook_stack().pop_back();
}

void recomp_trigger_event(uint8_t* rdram, GuestCpuContext* ctx, uint32_t event_index) {
    using recomp::mods::g_events;
    if (event_index >= g_events.size()) {
        std::printf("Event %u triggered, but only %zu events have been registered!\n", event_index,
                    g_events.size());
        guestos::report_error("Encountered an error with loaded mods: event index out of bounds");
        guestos::fatal_exit(1, "recomp_trigger_event", __FILE__, __LINE__);
    }
    // A local copy is enough here because no export reads an event's record, and nested events
    // each keep their own.
    const GuestCpuContext kept = *ctx;
    for (const auto& entry : g_events[event_index]) {
        recomp::mods::call(entry.callback, rdram, ctx);
        *ctx = kept;
    }
}
