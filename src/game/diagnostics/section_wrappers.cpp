/*
 * Runs translated game functions between probes that record their arguments, results and
 * surroundings. Values a translation may overwrite are read before it, and results such as v0
 * after it. Some wrappers also open a scope for the calls nested inside: 0x800DCF48 arms the
 * feather capture that the matrix and compose wrappers test, and 0x800DE448 pushes a draw context
 * and pops it afterwards. A table of atomic slots, indexed like the address list, holds the
 * translations and must be bound before the wrappers can run anything.
 */
#include "game/diagnostics/section_wrappers.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <iterator>

#include "game/diagnostics/backpack_flap.h"
#include "game/diagnostics/feather_matrix.h"
#include "game/diagnostics/feather_producer.h"
#include "game/diagnostics/feather_sample.h"
#include "game/diagnostics/guest_reads.h"
#include "game/diagnostics/sway_model.h"
#include "game/diagnostics/sway_snout.h"
#include "game/diagnostics/sway_tree.h"
#include "game/diagnostics/switchboard.h"

namespace velto_diag {
namespace {

// One slot per wrapper, in the order of kAddresses.
constexpr std::array<uint32_t, 16> kAddresses = {
    0x80018C28, 0x80019AA0, 0x80092B04, 0x80098BA8, 0x800ADE2C, 0x800AE820, 0x800AE8A8, 0x800D674C,
    0x800DCF48, 0x800DE2A4, 0x800DE448, 0x800E0B8C, 0x800E0E94, 0x800E2180, 0x800E2AA4, 0x80800320,
};

// Null until bind_wrapped_translations fills them, and null again for addresses a later list
// leaves out.
std::array<std::atomic<GuestFunction*>, kAddresses.size()> g_slots{};

// Evaluated while compiling, so the linear search costs a guest call nothing: 0x80092B04 gives
// slot 2.
constexpr size_t slot_of(uint32_t address) {
    for (size_t i = 0; i < kAddresses.size(); ++i) {
        if (kAddresses[i] == address) {
            return i;
        }
    }
    throw "not a wrapped address"; // a compile-time error in the constant expressions below
}

template <uint32_t Address> void run_translation(uint8_t* rdram, GuestCpuContext* ctx) {
    constexpr size_t slot = slot_of(Address);
    // With no translation bound, the registers and memory stay as the caller left them, v0
    // included.
    if (GuestFunction* translation = g_slots[slot].load(std::memory_order_relaxed)) {
        translation(rdram, ctx);
    }
}

constexpr int kV0 = 2, kA0 = 4, kSp = 29;
constexpr uint32_t kMatrixCursor = 0x8007BCB0; // the game's float matrix cursor

} // namespace

std::span<const uint32_t> wrapped_addresses() {
    return kAddresses;
}

void register_section_wrappers(void (*set_hook)(std::string_view name, GuestFunction* function)) {
    static constexpr GuestFunction* kWrappers[] = {
        wrap_func_80018C28, wrap_func_80019AA0, wrap_func_80092B04, wrap_func_80098BA8,
        wrap_func_800ADE2C, wrap_func_800AE820, wrap_func_800AE8A8, wrap_func_800D674C,
        wrap_func_800DCF48, wrap_func_800DE2A4, wrap_func_800DE448, wrap_func_800E0B8C,
        wrap_func_800E0E94, wrap_func_800E2180, wrap_func_800E2AA4, wrap_func_80800320,
    };
    // This compares the counts and not the order. Two swapped entries would still compile and put
    // wrappers under each other's names, so both lists must be edited together.
    static_assert(std::size(kWrappers) == kAddresses.size());
    for (size_t i = 0; i < kAddresses.size(); ++i) {
        // The name takes 10 characters of prefix, 8 hex digits and the terminator, 19 bytes in
        // all, as in wrap_func_80018C28.
        char name[24];
        std::snprintf(name, sizeof(name), "wrap_func_%08X", kAddresses[i]);
        set_hook(name, kWrappers[i]);
    }
}

void bind_wrapped_translations(std::span<const recomp::WrappedTranslation> list) {
    for (size_t i = 0; i < kAddresses.size(); ++i) {
        // Starts at null for each address, so binding replaces the whole table. If the list holds
        // an address twice, the later row wins.
        GuestFunction* found = nullptr;
        for (const recomp::WrappedTranslation& row : list) {
            if (row.address == kAddresses[i]) {
                found = row.translation;
            }
        }
        g_slots[i].store(found, std::memory_order_relaxed);
    }
}

namespace {

// Whether no probe of these wrappers can act in this process. The switches are fixed once parsed, so with
// all of them off (how the game normally runs) a wrapper only runs its translation, without a call into
// each probe to test its own switch.
bool probes_off() {
    // Computed at the first wrapped call and kept for the process, so the switches must be parsed
    // before that. A new probe with its own switch has to be added here, or its wrapper skips it
    // when the others are off.
    static const bool off = !(diag_secondary_sway_enabled() || diag_local_pair_snapshot_enabled() ||
                              diag_backpack_flap_enabled() || diag_feather_anim_sample_time_enabled() ||
                              process_board().feather_chain());
    return off;
}

// Whether the feather capture follows this call: a capture switch on and the thread armed before it.
bool capturing(const GuestCpuContext* ctx) {
    // The thread is armed by wrap_func_800DCF48 around its translation, so this holds for wrapped
    // calls made inside that one.
    return ctx != nullptr && (diag_secondary_sway_enabled() || diag_local_pair_snapshot_enabled()) &&
           diag_feather_capture_armed();
}

} // namespace

void wrap_func_80018C28(uint8_t* rdram, GuestCpuContext* ctx) {
    // This test opens every wrapper, so with the switches off no register is read and no probe is
    // called.
    if (probes_off()) {
        return run_translation<0x80018C28>(rdram, ctx);
    }
    if (!capturing(ctx)) {
        run_translation<0x80018C28>(rdram, ctx);
        return;
    }
    // Destination and matrix cursor are taken at entry, as the translation may change both. The
    // record is made afterwards, when the destination holds the result.
    const auto destination = static_cast<uint32_t>(ctx->gpr[kA0]);
    const uint32_t source = rdram != nullptr ? diag_read_guest_word(rdram, kMatrixCursor, 0) : 0;
    run_translation<0x80018C28>(rdram, ctx);
    diag_feather_record_fixed_matrix(rdram, destination, source);
}

void wrap_func_80019AA0(uint8_t* rdram, GuestCpuContext* ctx) {
    if (probes_off()) {
        return run_translation<0x80019AA0>(rdram, ctx);
    }
    if (!capturing(ctx)) {
        run_translation<0x80019AA0>(rdram, ctx);
        return;
    }
    // The parent and local addresses are saved first because the compose may reuse a0 and a1.
    const auto parent = static_cast<uint32_t>(ctx->gpr[kA0]);
    const auto local = static_cast<uint32_t>(ctx->gpr[kA0 + 1]);
    run_translation<0x80019AA0>(rdram, ctx);
    diag_feather_capture_compose(rdram, parent, local);
}

void wrap_func_80092B04(uint8_t* rdram, GuestCpuContext* ctx) {
    if (probes_off()) {
        return run_translation<0x80092B04>(rdram, ctx);
    }
    // The arguments are kept from entry and joined with v0 after the call, which ties each request
    // to the pointer it returned. A null record gives zeros, and nothing is reported.
    const uint32_t a0 = ctx != nullptr ? static_cast<uint32_t>(ctx->gpr[kA0]) : 0;
    const uint32_t a1 = ctx != nullptr ? static_cast<uint32_t>(ctx->gpr[kA0 + 1]) : 0;
    run_translation<0x80092B04>(rdram, ctx);
    if (ctx != nullptr) {
        diag_feather_register_getter_bin(rdram, a0, a1, static_cast<uint32_t>(ctx->gpr[kV0]));
        diag_sway_note_model_getter(rdram, a0, a1, static_cast<uint32_t>(ctx->gpr[kV0]));
    }
}

void wrap_func_80098BA8(uint8_t* rdram, GuestCpuContext* ctx) {
    if (probes_off()) {
        return run_translation<0x80098BA8>(rdram, ctx);
    }
    if (ctx != nullptr) {
        // Noted before the translation, so wrapped calls nested inside it run with the scope
        // already known.
        diag_sway_note_outer_player_scope(rdram, static_cast<uint32_t>(ctx->gpr[kA0]));
    }
    run_translation<0x80098BA8>(rdram, ctx);
}

void wrap_func_800ADE2C(uint8_t* rdram, GuestCpuContext* ctx) {
    if (probes_off()) {
        return run_translation<0x800ADE2C>(rdram, ctx);
    }
    // Decided before the call, so the row depends on the capture state at entry even if the
    // translation changes it.
    const bool armed = capturing(ctx);
    run_translation<0x800ADE2C>(rdram, ctx);
    if (armed) {
        diag_sway_write_ade2c_snout_row(rdram, ctx);
    }
}

namespace {

// The pose routines' entry arguments a0..a3, kept for the producer report that runs after them.
struct EntryArguments {
    uint32_t a[4] = {};
    explicit EntryArguments(const GuestCpuContext* ctx) {
        // The null test sits in the loop condition, so a missing record leaves all four at 0. Just
        // the low 32 bits are kept, enough for a report but not for restoring registers.
        for (int i = 0; ctx != nullptr && i < 4; ++i) {
            a[i] = static_cast<uint32_t>(ctx->gpr[kA0 + i]);
        }
    }
};

} // namespace

void wrap_func_800AE820(uint8_t* rdram, GuestCpuContext* ctx) {
    if (probes_off()) {
        return run_translation<0x800AE820>(rdram, ctx);
    }
    const EntryArguments entry(ctx);
    run_translation<0x800AE820>(rdram, ctx);
    if (ctx != nullptr) {
        diag_feather_note_ae820(rdram, entry.a[0], entry.a[1], entry.a[2], entry.a[3]);
    }
}

void wrap_func_800AE8A8(uint8_t* rdram, GuestCpuContext* ctx) {
    if (probes_off()) {
        return run_translation<0x800AE8A8>(rdram, ctx);
    }
    if (ctx != nullptr) {
        // The animation list and the skeleton, before the game composes from them.
        diag_feather_write_bone_samples(rdram, static_cast<uint32_t>(ctx->gpr[kA0]),
                                        static_cast<uint32_t>(ctx->gpr[kA0 + 1]));
    }
    const bool sway = diag_secondary_sway_enabled();
    // Full 64-bit copies, because they are written back below; 32-bit ones would lose the upper
    // half of a sign-extended pointer.
    uint64_t arguments[4] = {};
    if (ctx != nullptr) {
        for (int i = 0; i < 4; ++i) {
            arguments[i] = ctx->gpr[kA0 + i];
        }
    }
    run_translation<0x800AE8A8>(rdram, ctx);
    if (sway && ctx != nullptr) {
        // The sway report reads the arguments again after the call; the calling convention already
        // treats a0 to a3 as clobbered, so putting the entry values back changes nothing the game sees.
        for (int i = 0; i < 4; ++i) {
            ctx->gpr[kA0 + i] = arguments[i];
        }
        diag_feather_note_ae8a8(rdram, static_cast<uint32_t>(arguments[0]),
                                static_cast<uint32_t>(arguments[1]), static_cast<uint32_t>(arguments[2]),
                                static_cast<uint32_t>(arguments[3]));
    }
}

void wrap_func_800D674C(uint8_t* rdram, GuestCpuContext* ctx) {
    if (probes_off()) {
        return run_translation<0x800D674C>(rdram, ctx);
    }
    // The asset argument is saved so that it can be paired with the address returned in v0.
    const auto asset = ctx != nullptr ? static_cast<uint32_t>(ctx->gpr[kA0]) : 0u;
    run_translation<0x800D674C>(rdram, ctx);
    if (ctx != nullptr) {
        diag_flap_note_asset_resolve(asset, static_cast<uint32_t>(ctx->gpr[kV0]));
    }
}

void wrap_func_800DCF48(uint8_t* rdram, GuestCpuContext* ctx) {
    if (probes_off()) {
        return run_translation<0x800DCF48>(rdram, ctx);
    }
    if (ctx != nullptr) {
        diag_sway_note_dcf48_entry();
    }
    // Disarmed just by the call that armed it. A nested call whose arming returns false must leave
    // the outer capture running.
    const bool armed = diag_feather_arm_capture(rdram, ctx);
    run_translation<0x800DCF48>(rdram, ctx);
    if (armed) {
        diag_feather_disarm_capture();
    }
}

void wrap_func_800DE2A4(uint8_t* rdram, GuestCpuContext* ctx) {
    if (probes_off()) {
        return run_translation<0x800DE2A4>(rdram, ctx);
    }
    if (ctx != nullptr) {
        diag_sway_note_de2a4_entry();
        // The tuple is read from the registers before the translation can overwrite them.
        diag_sway_record_de2a4_tuple(rdram, ctx);
    }
    run_translation<0x800DE2A4>(rdram, ctx);
}

void wrap_func_800DE448(uint8_t* rdram, GuestCpuContext* ctx) {
    if (probes_off()) {
        return run_translation<0x800DE448>(rdram, ctx);
    }
    diag_sway_sample_player_model(rdram, ctx);
    // The pop depends on the push having happened; an unmatched pop would remove the context of an
    // enclosing call.
    const bool pushed = diag_flap_enter_de448(rdram, ctx);
    run_translation<0x800DE448>(rdram, ctx);
    if (pushed) {
        diag_flap_pop_draw_context();
    }
}

void wrap_func_800E0B8C(uint8_t* rdram, GuestCpuContext* ctx) {
    if (probes_off()) {
        return run_translation<0x800E0B8C>(rdram, ctx);
    }
    const bool sway = ctx != nullptr && diag_secondary_sway_enabled();
    uint32_t kept[6] = {}; // a0, the low byte of a1, a2, a3, arguments five and six
    if (sway) {
        for (int i = 0; i < 4; ++i) {
            kept[i] = static_cast<uint32_t>(ctx->gpr[kA0 + i]);
        }
        // Cuts the bone number to its low byte, so 0x105 is tracked as bone 5.
        kept[1] &= 0xFF;
        const auto sp = static_cast<uint32_t>(ctx->gpr[kSp]);
        // The fifth and sixth arguments lie on the stack at sp+0x10 and sp+0x14 in the MIPS o32
        // convention. They are read now because the callee may reuse those words.
        kept[4] = diag_read_guest_word(rdram, sp, 0x10);
        kept[5] = diag_read_guest_word(rdram, sp, 0x14);
        diag_sway_note_bone_anim_entry();
    }
    run_translation<0x800E0B8C>(rdram, ctx);
    // The test on sway comes first, since without it the kept values are all 0 and would pass for
    // bone 0.
    if (sway && SwayModelReport::is_tracked_bone(kept[1])) {
        diag_sway_write_bone_row(rdram, kept[0], kept[1], kept[2], kept[3], kept[4], kept[5]);
    }
}

void wrap_func_800E0E94(uint8_t* rdram, GuestCpuContext* ctx) {
    if (probes_off()) {
        return run_translation<0x800E0E94>(rdram, ctx);
    }
    if (ctx != nullptr && diag_secondary_sway_enabled()) {
        diag_sway_note_hip_entry();
        // Written before the translation, so the row shows the registers and memory at entry.
        diag_sway_write_hip_row(rdram, ctx);
    }
    run_translation<0x800E0E94>(rdram, ctx);
}

void wrap_func_800E2180(uint8_t* rdram, GuestCpuContext* ctx) {
    if (probes_off()) {
        return run_translation<0x800E2180>(rdram, ctx);
    }
    // The flag is cleared by wrap_func_800E2AA4 after its translation, so it can still be set for
    // matrix calls made inside that one. The flap sample below does not depend on it.
    if (diag_sway_snout_flag()) {
        diag_sway_note_snout_matrix_entry();
        diag_sway_associate_e2180(rdram, ctx);
    }
    diag_flap_sample_e2180(rdram, ctx);
    run_translation<0x800E2180>(rdram, ctx);
}

void wrap_func_800E2AA4(uint8_t* rdram, GuestCpuContext* ctx) {
    if (probes_off()) {
        return run_translation<0x800E2AA4>(rdram, ctx);
    }
    bool snout = false;
    if (ctx != nullptr) {
        diag_sway_note_e2aa4_entry();
        // The result is kept so that the flag is cleared just by a call that recorded a snout, and
        // not before the nested matrix calls have tested it.
        snout = diag_sway_record_e2aa4_tuple(rdram, ctx);
    }
    diag_flap_note_e2aa4();
    run_translation<0x800E2AA4>(rdram, ctx);
    if (snout) {
        diag_sway_clear_snout_flag();
    }
}

void wrap_func_80800320(uint8_t* rdram, GuestCpuContext* ctx) {
    if (probes_off()) {
        return run_translation<0x80800320>(rdram, ctx);
    }
    // Counted before the translation runs, so the hit is noted ahead of any wrapped call made
    // inside it.
    diag_flap_note_entry3_hit();
    run_translation<0x80800320>(rdram, ctx);
}

} // namespace velto_diag
