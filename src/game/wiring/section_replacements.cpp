/*
 * Runs host versions of game functions against the guest's own registers and memory. They take
 * arguments from the CPU context, may call translated game code through call_game, and leave
 * results where the game's callers read them: f0 for the angles, v0 for the pointer test. Because
 * such calls share one context, inputs are copied to locals before a call can overwrite them.
 * section_table_replacements merges these functions with those of other modules into one list
 * sorted by address.
 */
#include "game/wiring/section_replacements.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "game/diagnostics/diagnostics.h"
#include "game/diagnostics/switchboard.h"
#include "game/integration/angle_helpers.h"
#include "game/integration/boot_replacements.h"
#include "game/integration/overlays.h"
#include "game/language/glyph_tables.h"
#include "game/object_distance/distance_wrappers.h"
#include "game/options/port_features.h"
#include "game/widescreen/view_projection.h"
#include "guestos/replacements.h"
#include "runtime/function_map.h"
#include "runtime/guest_memory.h"

namespace velto {

namespace {

constexpr int kAt = 1, kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kT6 = 14, kRa = 31;
constexpr uint32_t kAngleTableBase = 0x80040000;
constexpr float kQuarterStep = 0.17578125f;

void set_word(GuestCpuContext* ctx, int index, uint32_t value) {
    // 32-bit values sit sign-extended in the 64-bit registers, as on MIPS: 0x80040000 is stored as
    // 0xFFFFFFFF80040000.
    ctx->gpr[index] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

float guest_float(uint8_t* rdram, uint32_t address) {
    // An address that cannot be read yields 0.0f rather than an error.
    return std::bit_cast<float>(recomp::GuestMemory(rdram).read_u32(address).value_or(0));
}

void call_game(uint8_t* rdram, GuestCpuContext* ctx, uint32_t address) {
    get_function(address)(rdram, ctx);
}

void report(const char* name, GuestCpuContext* ctx, float input) {
    velto_diag::diag_trace_move_math(name, input, single_register(ctx, 0));
}

// Posts message 0 without blocking when the game's check answers 1; a full queue already holds an
// identical request, so the new one is dropped.
void tidy_post(uint8_t* rdram, GuestCpuContext* ctx, uint32_t queue, const char* full_message,
               std::atomic<bool>& said) {
    call_game(rdram, ctx, 0x80012530);
    const int32_t answer = static_cast<int32_t>(ctx->gpr[kV0]);
    if (answer != 1) {
        return;
    }
    set_word(ctx, kA0, queue);
    set_word(ctx, kA1, 0);
    set_word(ctx, kA2, 0);
    guestos::guest_send_message(rdram, ctx);
    // A nonzero v0 means the message was not queued. The exchange stands last, so the flag is used
    // up when the line is really printed, not while diagnostics are off.
    if (static_cast<int32_t>(ctx->gpr[kV0]) != 0 && velto_diag::is_on(velto_diag::Switch::Diag) &&
        !said.exchange(true)) {
        std::printf("%s", full_message);
    }
    // The send overwrote v0; the caller gets the check's answer of 1 back even when the post was
    // dropped.
    set_word(ctx, kV0, 1);
}

// One flag per queue, so that a full request queue does not silence the first message about the
// reply queue.
std::atomic<bool> tidy_request_said{false};
std::atomic<bool> tidy_reply_said{false};
std::atomic<bool> features_set{false};

} // namespace

// The helper at 0x80013818 takes its constants in f14 and f16 and answers in f2, which is copied
// to f0. at gets the table base as well, the address of f14's constant being 0x80040000 + 0x16D4.
void angle_800137F4(uint8_t* rdram, GuestCpuContext* ctx) {
    const float input = single_register(ctx, 12);
    set_word(ctx, kAt, kAngleTableBase);
    set_single_register(ctx, 14, guest_float(rdram, 0x800416D4));
    set_single_register(ctx, 16, 360.0f);
    call_game(rdram, ctx, 0x80013818);
    set_single_register(ctx, 0, single_register(ctx, 2));
    report("800137F4", ctx, input);
}

void angle_800137D4(uint8_t* rdram, GuestCpuContext* ctx) {
    const float input = single_register(ctx, 12);
    set_word(ctx, kAt, kAngleTableBase);
    set_single_register(ctx, 14, guest_float(rdram, 0x800416CC));
    set_single_register(ctx, 16, guest_float(rdram, 0x800416D0));
    call_game(rdram, ctx, 0x80013818);
    set_single_register(ctx, 0, single_register(ctx, 2));
    report("800137D4", ctx, input);
}

void angle_80013A5C(uint8_t* rdram, GuestCpuContext* ctx) {
    const float input = single_register(ctx, 12);
    set_word(ctx, kAt, kAngleTableBase);
    set_single_register(ctx, 14, guest_float(rdram, 0x80041700));
    call_game(rdram, ctx, 0x80013ABC);
    const float f2 = guest_float(rdram, 0x80041704);
    set_single_register(ctx, 2, f2);
    set_single_register(ctx, 0, f2 - single_register(ctx, 0));
    report("80013A5C", ctx, input);
}

// Leaves 90 minus the helper's f0: a helper answer of 30 ends as 60 in f0, with 90 in f2.
void angle_80013A7C(uint8_t* rdram, GuestCpuContext* ctx) {
    const float input = single_register(ctx, 12);
    set_word(ctx, kAt, std::bit_cast<uint32_t>(kQuarterStep));
    set_single_register(ctx, 14, kQuarterStep);
    call_game(rdram, ctx, 0x80013ABC);
    set_word(ctx, kAt, std::bit_cast<uint32_t>(90.0f));
    set_single_register(ctx, 2, 90.0f);
    set_single_register(ctx, 0, 90.0f - single_register(ctx, 0));
    report("80013A7C", ctx, input);
}

void angle_80013B70(uint8_t* rdram, GuestCpuContext* ctx) {
    const float x = single_register(ctx, 12);
    const float y = single_register(ctx, 14);
    // The third float argument arrives as raw bits in an integer register, so it is reinterpreted,
    // not converted.
    const float s = std::bit_cast<float>(static_cast<uint32_t>(ctx->gpr[kA2]));
    set_single_register(ctx, 16, s);
    // f10 and f18 are read back after the call for the sign tests, so the result depends on the
    // helper at 0x80013ABC leaving them unchanged.
    set_single_register(ctx, 10, 0.0f);
    set_single_register(ctx, 18, y);
    // The axes are answered directly, without the division: (0, 0) and (0, 5) give 0, (0, -5)
    // gives 180, (-5, 0) gives 270.
    if (x == 0.0f) {
        if (y >= 0.0f) {
            set_single_register(ctx, 0, 0.0f);
        } else {
            set_word(ctx, kAt, std::bit_cast<uint32_t>(180.0f));
            set_single_register(ctx, 0, 180.0f);
        }
    } else if (y == 0.0f) {
        set_single_register(ctx, 0, x > 0.0f ? 90.0f : 270.0f);
    } else {
        // The call may change ra, and the demo trace at the end reports it as this function's
        // return address.
        const uint64_t return_address = ctx->gpr[kRa];
        set_word(ctx, kAt, std::bit_cast<uint32_t>(kQuarterStep));
        set_single_register(ctx, 14, kQuarterStep);
        set_single_register(ctx, 12, x / s);
        call_game(rdram, ctx, 0x80013ABC);
        ctx->gpr[kRa] = return_address;
        const float f10 = single_register(ctx, 10);
        // A negative y mirrors the angle first, and a negative result is wrapped afterwards. With
        // a helper answer of -45, y below 0 gives 180 + 45 = 225, while y above 0 gives -45 + 360
        // = 315. Wrapping first would turn that 225 into 180 - 315 = -135.
        if (f10 > single_register(ctx, 18)) {
            set_single_register(ctx, 2, 180.0f);
            set_single_register(ctx, 0, 180.0f - single_register(ctx, 0));
        }
        set_word(ctx, kAt, std::bit_cast<uint32_t>(360.0f));
        if (f10 > single_register(ctx, 0)) {
            set_single_register(ctx, 2, 360.0f);
            set_single_register(ctx, 0, single_register(ctx, 0) + 360.0f);
        }
    }
    report("80013B70", ctx, x);
    velto_diag::diag_trace_demo_path(static_cast<uint32_t>(ctx->gpr[kRa]), y, x, s, single_register(ctx, 0));
}

void tidy_request_post(uint8_t* rdram, GuestCpuContext* ctx) {
    tidy_post(rdram, ctx, 0x800769E0, "[velto-diag] TIDY queue full; coalescing duplicate request\n",
              tidy_request_said);
}

void tidy_reply_post(uint8_t* rdram, GuestCpuContext* ctx) {
    tidy_post(rdram, ctx, 0x80076A00, "[velto-diag] TIDY reply queue full; coalescing duplicate\n",
              tidy_reply_said);
}

void scheduler_event_post(uint8_t* rdram, GuestCpuContext* ctx) {
    const recomp::GuestMemory memory(rdram);
    const int32_t event = static_cast<int32_t>(ctx->gpr[kA0]);
    if (event == 3) {
        memory.write_u32(0x80078F0C, 30);
        // The exchange lets one caller through for the life of the process, even if two threads
        // post event 3 together.
        if (!features_set.exchange(true)) {
            set_word(ctx, kA0, 4);
            guestos::guest_vi_track_special_features(rdram, ctx);
        }
    }
    set_word(ctx, kA0, 0x800783D0);
    set_word(ctx, kA1, static_cast<uint32_t>(event));
    set_word(ctx, kA2, 1);
    guestos::guest_send_message(rdram, ctx);
    const int32_t posted = static_cast<int32_t>(ctx->gpr[kV0]);
    if (event == 3) {
        // Event 3 waits for an answer on a second queue. The word at 0x80078F0C holds 30 until
        // that answer is received and is then cleared, so the clear has to stay after the receive.
        set_word(ctx, kA0, 0x80078438);
        set_word(ctx, kA1, 0);
        set_word(ctx, kA2, 1);
        guestos::guest_receive_message(rdram, ctx);
        std::printf("[velto] func_80013D10: event 3 scheduler ack\n");
        velto_diag::diag_note_sched_ack();
        memory.write_u32(0x80078F0C, 0);
        std::fflush(stdout);
    } else if (posted != 0) {
        std::printf("[velto] func_80013D10: scheduler queue full for event %d\n", event);
        std::fflush(stdout);
    }
}

bool expanded_pointer_valid(uint32_t address) {
    // The game's own test also accepts its upper bound, and neither range below contains it. Just
    // above, 0x80800004 is refused, while 0x8080C000 passes when the state is 1.
    if (address == 0x80800000) {
        return true;
    }
    if ((address & 3) != 0) {
        return false;
    }
    if (address >= 0x80000000 && address < 0x80800000) {
        return true;
    }
    return address >= 0x8080C000 && address < 0x81000000 && velto_memory::expanded_memory_state.load() == 1;
}

void host_is_valid_ram_pointer(uint8_t*, GuestCpuContext* ctx) {
    const uint32_t address = static_cast<uint32_t>(ctx->gpr[kA0]);
    if (velto_memory::expanded_memory_state.load() != 1) {
        // The game's own test: a word-aligned address in [0x80000000, 0x80800000]; it leaves the range
        // comparison in at and the alignment bits in t6.
        const bool in_range = address >= 0x80000000 && address <= 0x80800000;
        set_word(ctx, kAt, in_range ? 1 : 0);
        set_word(ctx, kT6, address & 3);
        set_word(ctx, kV0, in_range && (address & 3) == 0 ? 1 : 0);
        return;
    }
    set_word(ctx, kV0, expanded_pointer_valid(address) ? 1 : 0);
}

std::span<const AddressedFunction> section_replacements() {
    // Static storage keeps the returned span valid. The order has to match kGameNames, which pairs
    // names with rows by index.
    static constexpr AddressedFunction kReplacements[] = {
        {0x800137F4, angle_800137F4},
        {0x800137D4, angle_800137D4},
        {0x80013A5C, angle_80013A5C},
        {0x80013A7C, angle_80013A7C},
        {0x80013B70, angle_80013B70},
        {0x80013488, tidy_request_post},
        {0x800134C4, tidy_reply_post},
        {0x80013D10, scheduler_event_post},
        {0x80800000, host_is_valid_ram_pointer},
    };
    return kReplacements;
}

std::span<const NamedReplacement> section_table_replacements() {
    // Built once, on the first call; the vector is not changed afterwards, so returned spans stay
    // valid.
    static const std::vector<NamedReplacement> table = [] {
        std::vector<NamedReplacement> all;
        auto add = [&all](std::span<const AddressedFunction> group, std::span<const char* const> names) {
            // Compares lengths, not order: a name in the wrong position would still be accepted,
            // so a new row and its name go in at the same index.
            if (names.size() != group.size()) {
                throw std::logic_error("section table replacements: a group without its names");
            }
            for (size_t i = 0; i < group.size(); ++i) {
                all.push_back({group[i].address, names[i], group[i].function});
            }
        };
        static const char* const kBootStubNames[] = {
            "boot_stub_800016F0", "boot_cartridge_copy", "boot_stub_80001B10", "boot_stub_80001BE0",
            "boot_stub_80001C30", "boot_stub_80002E10",  "boot_stub_80003130", "boot_stub_80003174",
            "boot_stub_800032A0", "boot_stub_80003EE0",  "boot_stub_80004040",
        };
        static const char* const kBootNames[] = {"boot_entry_replacement", "segment_load_replacement",
                                                 "rom_dma_read", "pio_read_replacement"};
        static const char* const kOverlayNames[] = {"overlay_system_init", "ovl_load", "ovl_unload",
                                                    "defragment_overlays", "ovl_relocate"};
        static const char* const kGameNames[] = {
            "angle_800137F4",  "angle_800137D4",       "angle_80013A5C",
            "angle_80013A7C",  "angle_80013B70",       "tidy_request_post",
            "tidy_reply_post", "scheduler_event_post", "host_is_valid_ram_pointer",
        };
        add(boot_segment_stubs(), kBootStubNames);
        add(boot_replacements(), kBootNames);
        add(overlay_replacements(), kOverlayNames);
        add(section_replacements(), kGameNames);
        all.push_back({0x800D35D0, "lookup_glyph_index", language::lookup_glyph_index});
        all.push_back({0x800E44FC, "build_view_projection", build_view_projection});
        all.push_back({0x800E4640, "emit_projection_reload", emit_projection_reload});
        all.push_back({0x800E4628, "reset_projection_reload", reset_projection_reload});
        all.push_back({0x80092444, "wrap_func_80092444", wrap_func_80092444});
        // The groups arrive in their own order; 0x80092444, added last, has to move ahead of
        // 0x800D35D0.
        std::sort(all.begin(), all.end(),
                  [](const NamedReplacement& a, const NamedReplacement& b) { return a.address < b.address; });
        return all;
    }();
    return table;
}

} // namespace velto
