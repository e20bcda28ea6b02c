/*
 * Wraps a fixed set of translated game functions so that their arguments and results are printed
 * around the real call. Each hook asks a gate whether to trace, prints what it reads from the
 * guest registers and memory, runs the translation through run(), and may then print the results.
 * The Hook enum is the common index of the address, translation and hook tables, which
 * registration passes on together. Call counts and nesting depths live in one shared g_counters.
 * Registers needed after the call are copied before it, because the translation works on the same
 * context.
 */
#include "game/diagnostics/camera_traces.h"

#include <atomic>
#include <cstdio>
#include <iterator>
#include <span>

#include "game/diagnostics/attract_gate.h"
#include "game/diagnostics/frame_entry.h"
#include "game/diagnostics/frame_hooks.h"
#include "game/diagnostics/guest_reads.h"
#include "game/diagnostics/switchboard.h"
#include "game/diagnostics/trace_line.h"
#include "game/diagnostics/ud4_pivot.h"

namespace velto_diag {

namespace {

constexpr int kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kRa = 31;

// The value is the index into kAddresses, g_translations and kHooks. A new hook must be put at the
// same position in this enum, in kAddresses and in kHooks, ahead of HookCount, which is the size.
enum Hook : uint8_t {
    Set74,
    Set80,
    Node108A0,
    RecordFFB0,
    CopyEE7F8,
    Sqrt,
    ButtonRing,
    EnableWrite,
    EnableTest,
    EnableInit,
    RotateLeft,
    RotateRight,
    Chain4338,
    ChainEFC,
    ChainE00,
    Chain111D0,
    CameraEntry,
    Site10FC38,
    Site10FE14,
    SiteEFA4C,
    Site110970,
    Site10FE34,
    SiteA9318,
    RecordCA8B4,
    VectorsE1A58,
    AnglesF1A88,
    StepF1738,
    VectorEEBF0,
    RecordCA628,
    Yaw116218,
    P60Writer2A84,
    P60Write2D08,
    P60SetC2D90,
    AngleF1DCC,
    Operand125E8,
    AngleEFD24,
    CartesianEF214,
    Check12E84,
    Eye1349C,
    SphereFAB50,
    SegmentC6A7C,
    VectorEE780,
    YawIdeal,
    HookCount
};
constexpr uint32_t kAddresses[] = {
    0x80110770, 0x80110790, 0x801108A0, 0x8010FFB0, 0x800EE7F8, 0x8002DCA0, 0x800BCE84, 0x80098140,
    0x80098024, 0x8009811C, 0x80097B70, 0x80097B94, 0x800A4338, 0x80110EFC, 0x80110E00, 0x801111D0,
    0x800A8E9C, 0x8010FC38, 0x8010FE14, 0x800EFA4C, 0x80110970, 0x8010FE34, 0x800A9318, 0x800CA8B4,
    0x800E1A58, 0x800F1A88, 0x800F1738, 0x800EEBF0, 0x800CA628, 0x80116218, 0x80112A84, 0x80112D08,
    0x80112D90, 0x800F1DCC, 0x801125E8, 0x800EFD24, 0x800EF214, 0x80112E84, 0x8011349C, 0x800FAB50,
    0x800C6A7C, 0x800EE780, 0x8009C914};
// Checks the number of addresses, not their order. Two swapped entries would compile and bind the
// hooks to each other's functions.
static_assert(std::size(kAddresses) == HookCount);
// The original behaviour behind each hook, empty until registration. run() reads the slot on each
// call.
std::atomic<GuestFunction*> g_translations[HookCount] = {};

// State that lasts between calls. The depths are above zero while a node setter is running and
// tell the copy hook that it is nested. The ord fields number traced calls, so that an enter line
// can be paired with its leave line.
struct Counters {
    int32_t set74_depth = 0, set80_depth = 0;
    uint32_t set74_ord = 0, set80_ord = 0;
    uint32_t ca8b4_calls = 0;
    int32_t ca8b4_ord = 0, ca8b4_last_glidx = -1;
    uint32_t eebf0_ord = 0, ee780_ord = 0;
};
Counters g_counters;

void run(Hook hook, uint8_t* rdram, GuestCpuContext* ctx) {
    // With an empty slot nothing runs, yet the hook's own lines still appear. The load is relaxed
    // because only the pointer itself is needed, with no ordering against other data.
    if (GuestFunction* translation = g_translations[hook].load(std::memory_order_relaxed)) {
        translation(rdram, ctx);
    }
}

uint32_t reg(const GuestCpuContext* ctx, int index) {
    return static_cast<uint32_t>(ctx->gpr[index]);
}

// The enable record E of an input object (word +0xA4), 0 when self or E fails the check.
uint32_t enable_record(const uint8_t* rdram, uint32_t self) {
    if (!is_guest_word(self)) {
        return 0;
    }
    // Reads the pointer only after self has passed. The pointer is then checked too, so a caller
    // can treat any result other than 0 as an address that passed.
    const uint32_t record = guest_word_or(rdram, self + 0xA4);
    return is_guest_word(record) ? record : 0;
}

// The attract gate, else the ud5 gate; glidx from the one that passed.
bool attract_else_ud5(const uint8_t* rdram, int32_t& glidx) {
    // The second gate is asked only when the first fails, so glidx is then the second gate's to
    // set.
    return diag_attract_gate(rdram, glidx) || diag_ud5_gate(rdram, glidx);
}

// The chain hooks' gate: the ud4 gate first, else the second gate; `ud4` says which passed. The glidx
// printed is the camera traces' index when the demo-5 conditions hold, else the ud4 gate's.
bool chain_gate(const uint8_t* rdram, bool with_attract, int32_t& glidx, bool& ud4) {
    int32_t ud4_glidx = -1;
    ud4 = diag_ud4_gate(rdram, ud4_glidx);
    int32_t other = -1;
    const bool attract = with_attract && diag_attract_gate(rdram, other);
    const bool ud5 = !attract && diag_ud5_gate(rdram, other);
    if (!ud4 && !attract && !ud5) {
        return false;
    }
    glidx = attract || ud5 ? other : ud4_glidx;
    return true;
}

} // namespace

namespace {

// A node vector setter (+0x74 or +0x80 of the node in a0, from the vector in a1): its lines while the
// pivot window is open or the ud4 gate passes, numbered by its own count; its depth raised around the call.
void node_vector_setter(Hook hook, const char* tag, uint32_t offset, uint32_t& ord_count, int32_t& depth,
                        bool nested_lines, uint8_t* rdram, GuestCpuContext* ctx) {
    int32_t glidx = -1;
    // With the pivot window open the gate is not asked, so glidx stays at -1 for this call.
    const bool traced = ud4_pivot_active() || diag_ud4_gate(rdram, glidx);
    // Copied before the call: the leave line needs the same node and source, and the translation
    // may reuse a0 and a1.
    const uint32_t node = reg(ctx, kA0), src = reg(ctx, kA1);
    // Only traced calls take a number, and the first is 1. The leave line repeats the number,
    // while seq is drawn anew for each line.
    const int32_t ord = traced ? static_cast<int32_t>(++ord_count) : 0;
    if (traced) {
        TraceLine line;
        line.text("[ud4-").text(tag).text("] enter ord=").dec(ord).text(" seq=").udec(next_ud_trace_seq());
        line.field(" ra=", reg(ctx, kRa)).field(" node=", node).field(" src=", src);
        diag_print_game_state(rdram, line, glidx);
        // The destination is read here for its old contents and again after the call, so the two
        // lines show what the setter changed.
        diag_print_vector(rdram, line, "dest_before", node + offset);
        diag_print_vector(rdram, line, "src", src);
        if (hook == Set74) {
            diag_print_camera_node(rdram, line, node);
        }
        line.add("\n").write();
    }
    // Eight hexadecimal digits and the terminating zero fill the nine bytes exactly.
    char name[9];
    std::snprintf(name, sizeof name, "%08X", kAddresses[hook]);
    // Raised whether or not this call is traced. trace_func_800EE7F8 reads it during run() to know
    // that its copy belongs to a setter, so the decrement must follow each increment.
    depth++;
    if (nested_lines) {
        diag_trace_np_call(name, kAddresses[hook], rdram, ctx, 1);
    }
    run(hook, rdram, ctx);
    if (nested_lines) {
        diag_trace_np_call(name, kAddresses[hook], rdram, ctx, 0);
    }
    depth--;
    if (traced) {
        TraceLine line;
        line.text("[ud4-").text(tag).text("] leave ord=").dec(ord).text(" seq=").udec(next_ud_trace_seq());
        line.field(" node=", node);
        diag_print_vector(rdram, line, "dest_after", node + offset);
        diag_print_vector(rdram, line, "src", src);
        line.add("\n").write();
    }
}

} // namespace

void trace_func_80110770(uint8_t* rdram, GuestCpuContext* ctx) {
    // Writes at node +0x74 with its own number and depth. The nested-call lines are off here,
    // unlike in the +0x80 setter.
    node_vector_setter(Set74, "set74", 0x74, g_counters.set74_ord, g_counters.set74_depth, false, rdram, ctx);
}

void trace_func_80110790(uint8_t* rdram, GuestCpuContext* ctx) {
    // Same path as the +0x74 setter with the offset 0x80 and separate counters, so the two number
    // sequences are independent. Here the nested-call lines are on.
    node_vector_setter(Set80, "set80", 0x80, g_counters.set80_ord, g_counters.set80_depth, true, rdram, ctx);
}

void trace_func_801108A0(uint8_t* rdram, GuestCpuContext* ctx) {
    int32_t glidx = -1;
    const bool traced = diag_ud4_gate(rdram, glidx);
    // Held for the leave line, which prints the same node after the translation has changed it.
    const uint32_t node = reg(ctx, kA0);
    if (traced) {
        TraceLine line;
        line.add("[ud4-108a0] enter seq=%u ra=%08x node=%08x rec64=%08x", next_ud_trace_seq(), reg(ctx, kRa),
                 node, guest_word_or(rdram, node + 0x64));
        diag_print_game_state(rdram, line, glidx);
        diag_print_camera_node(rdram, line, node);
        diag_print_player_camera_record(rdram, line);
        line.add("\n").write();
    }
    run(Node108A0, rdram, ctx);
    if (traced) {
        TraceLine line;
        line.add("[ud4-108a0] leave seq=%u node=%08x", next_ud_trace_seq(), node);
        diag_print_camera_node(rdram, line, node);
        line.add("\n").write();
    }
}

void trace_func_8010FFB0(uint8_t* rdram, GuestCpuContext* ctx) {
    int32_t glidx = -1;
    const bool traced = diag_ud4_gate(rdram, glidx);
    // a1 and a2 are addresses of vectors. The vectors are printed before and after the call
    // through these saved copies, so a change made by the function shows as a difference between
    // the pre and post values.
    const uint32_t a0 = reg(ctx, kA0), a1 = reg(ctx, kA1), a2 = reg(ctx, kA2);
    if (traced) {
        // a0 does not hold the record itself but the address of a word that points to it, hence
        // this extra read.
        const uint32_t record = guest_word_or(rdram, a0);
        TraceLine line;
        line.add("[ud4-ffb0] enter seq=%u ra=%08x a0=%08x rec=%08x a1=%08x a2=%08x", next_ud_trace_seq(),
                 reg(ctx, kRa), a0, record, a1, a2);
        diag_print_game_state(rdram, line, glidx);
        diag_print_camera_record(rdram, line, record);
        diag_print_vector(rdram, line, "a1_pre", a1);
        diag_print_vector(rdram, line, "a2_pre", a2);
        line.add("\n").write();
    }
    run(RecordFFB0, rdram, ctx);
    if (traced) {
        TraceLine line;
        line.add("[ud4-ffb0] leave seq=%u a1=%08x a2=%08x", next_ud_trace_seq(), a1, a2);
        diag_print_vector(rdram, line, "a1_post", a1);
        diag_print_vector(rdram, line, "a2_post", a2);
        line.add("\n").write();
    }
}

// Carries two independent traces. The ud5 line depends only on the open window and shows the
// source before the copy; the ud4 pair appears only for copies made inside one of the two node
// setters. One call can print both.
void trace_func_800EE7F8(uint8_t* rdram, GuestCpuContext* ctx) {
    const uint32_t dst = reg(ctx, kA0), src = reg(ctx, kA1);
    const Ud5WindowState& window = ud5_window();
    if (window.open && rdram != nullptr) {
        const uint32_t yaw = guest_word_or(rdram, src + 4);
        TraceLine()
            .add("[ud5-ee7f8-copy] runtime=RT tick=%llu rec_ord=%d dst=%08x src=%08x pitch=%08x yaw=%08x "
                 "(%.6f) "
                 "roll=%08x\n",
                 static_cast<unsigned long long>(window.logic_tick), window.rec_ord, dst, src,
                 guest_word_or(rdram, src), yaw, double(float_of(yaw)), guest_word_or(rdram, src + 8))
            .write();
    }
    int32_t glidx = -1;
    // The depths are tested first, so the gate is not asked for copies made outside a setter. If
    // the pivot window is what lets the call through, glidx stays -1; these lines do not print it.
    const bool traced = (g_counters.set74_depth != 0 || g_counters.set80_depth != 0) &&
                        (ud4_pivot_active() || diag_ud4_gate(rdram, glidx));
    if (traced) {
        TraceLine line;
        line.add("[ud4-ee7f8] enter seq=%u ra=%08x dst=%08x src=%08x set74=%d set80=%d", next_ud_trace_seq(),
                 reg(ctx, kRa), dst, src, g_counters.set74_depth, g_counters.set80_depth);
        diag_print_vector(rdram, line, "dst_pre", dst);
        diag_print_vector(rdram, line, "src", src);
        line.add("\n").write();
    }
    // The last argument is 1 before the translation and 0 after it. The pair is emitted on each
    // call, whatever the gates above decided.
    diag_trace_np_call("800EE7F8", 0x800EE7F8, rdram, ctx, 1);
    run(CopyEE7F8, rdram, ctx);
    diag_trace_np_call("800EE7F8", 0x800EE7F8, rdram, ctx, 0);
    if (traced) {
        TraceLine line;
        line.add("[ud4-ee7f8] leave seq=%u dst=%08x", next_ud_trace_seq(), dst);
        diag_print_vector(rdram, line, "dst_post", dst);
        diag_print_vector(rdram, line, "src", src);
        line.add("\n").write();
    }
}

// Prints no line of its own. The call is reported through the nested-call pair alone.
void trace_func_8002DCA0(uint8_t* rdram, GuestCpuContext* ctx) {
    diag_trace_np_call("sqrtf", 0x8002DCA0, rdram, ctx, 1);
    run(Sqrt, rdram, ctx);
    diag_trace_np_call("sqrtf", 0x8002DCA0, rdram, ctx, 0);
}

void trace_func_800BCE84(uint8_t* rdram, GuestCpuContext* ctx) {
    int32_t glidx = -1;
    const bool traced = diag_ud4_gate(rdram, glidx) || diag_attract_gate(rdram, glidx);
    const uint32_t object = reg(ctx, kA0), button = reg(ctx, kA1);
    if (traced && is_guest_word(object)) {
        const uint32_t ring = guest_byte_or(rdram, object + 8 + button);
        // One ring entry takes 56 bytes, and a button's word lies in it at 4 bytes per button,
        // from +0x24 of the object. With ring 2 and button 3 the offset is 112 + 12 + 36 = 160, or
        // 0xA0. The index itself is a byte per button from +8.
        const uint32_t raw = guest_word_or(rdram, object + ring * 56 + button * 4 + 0x24);
        TraceLine()
            .add("[ud5-bce84] enter glidx=%d obj=%08x btn=%u ring=%u raw=%08x masked=%u\n", glidx, object,
                 button, ring, raw, raw & 1u)
            .write();
    }
    run(ButtonRing, rdram, ctx);
    // Does not repeat the address check, as it reads only registers. A call with a bad object
    // address therefore has a leave line without an enter line.
    if (traced) {
        TraceLine()
            .add("[ud5-bce84] leave glidx=%d obj=%08x btn=%u ret=%08x\n", glidx, object, button,
                 reg(ctx, kV0))
            .write();
    }
}

// Shows an enable word before and after the write. The record's address is looked up once, before
// the call, so that old and new values come from the same place. If self or the record fails its
// check, both words are printed as 0.
void trace_func_80098140(uint8_t* rdram, GuestCpuContext* ctx) {
    int32_t glidx = -1;
    const bool traced = attract_else_ud5(rdram, glidx);
    const uint32_t self = reg(ctx, kA0), id = reg(ctx, kA1), enable = reg(ctx, kA2), ra = reg(ctx, kRa);
    const uint32_t record = traced ? enable_record(rdram, self) : 0;
    // Must be read before the translation runs, which may overwrite it.
    const uint32_t old_word = record != 0 ? checked_guest_word(rdram, record) : 0;
    run(EnableWrite, rdram, ctx);
    if (traced) {
        const uint32_t new_word = record != 0 ? checked_guest_word(rdram, record) : 0;
        TraceLine()
            .add("[ud5-enable] runtime=RT seq=%u glidx=%d self=%08x inp_ptr=%08x in_id=%u en=%u old_w=%08x "
                 "new_w=%08x bit0_old=%u bit0_new=%u ra=%08x\n",
                 next_ud_trace_seq(), glidx, self, record, id, enable, old_word, new_word, old_word & 1u,
                 new_word & 1u, ra)
            .write();
    }
}

void trace_func_80098024(uint8_t* rdram, GuestCpuContext* ctx) {
    // a0, a1 and ra are copied now because the gate and the line come after the call, when the
    // registers may hold something else.
    const uint32_t self = reg(ctx, kA0), id = reg(ctx, kA1), ra = reg(ctx, kRa);
    run(EnableTest, rdram, ctx);
    int32_t glidx = -1;
    // The gate is asked after the translation, so it sees the state the call left behind. The
    // enable word is read at that point too and stands next to the returned v0 for comparison.
    if (attract_else_ud5(rdram, glidx)) {
        const uint32_t record = enable_record(rdram, self);
        const uint32_t word = record != 0 ? checked_guest_word(rdram, record) : 0;
        TraceLine()
            .add(
                "[ud5-isenabled] runtime=RT seq=%u glidx=%d self=%08x in_id=%u en_w=%08x bit0=%u ret_v0=%08x "
                "ra=%08x\n",
                next_ud_trace_seq(), glidx, self, id, word, word & 1u, reg(ctx, kV0), ra)
            .write();
    }
}

void trace_func_8009811C(uint8_t* rdram, GuestCpuContext* ctx) {
    // Saved for the single line, which is printed after the translation.
    const uint32_t self = reg(ctx, kA0), ra = reg(ctx, kRa);
    run(EnableInit, rdram, ctx);
    int32_t glidx = -1;
    // Asked after the call, so a call that changes the gate's conditions is judged by the new
    // ones.
    if (attract_else_ud5(rdram, glidx)) {
        TraceLine()
            .add("[ud5-enable-init] runtime=RT seq=%u glidx=%d self=%08x ra=%08x\n", next_ud_trace_seq(),
                 glidx, self, ra)
            .write();
    }
}

void trace_func_80097B70(uint8_t* rdram, GuestCpuContext* ctx) {
    int32_t glidx = -1;
    // Here ud4 is asked before attract, and ud5 is not asked at all, although the lines carry the
    // ud5 tag.
    const bool traced = diag_ud4_gate(rdram, glidx) || diag_attract_gate(rdram, glidx);
    const uint32_t self = reg(ctx, kA0);
    if (traced) {
        TraceLine()
            .add("[ud5-cam-chain] enter 80097B70 (rotate_camera_left) glidx=%d self=%08x\n", glidx, self)
            .write();
    }
    run(RotateLeft, rdram, ctx);
    if (traced) {
        const uint32_t v0 = reg(ctx, kV0);
        TraceLine()
            .add("[ud5-cam-chain] leave 80097B70 (rotate_camera_left) glidx=%d v0=%u (raw=%08x)\n", glidx, v0,
                 v0)
            .write();
        // The branch is worked out from the returned v0, not observed at its address: v0 = 0
        // prints taken=1, any other value prints taken=0.
        TraceLine()
            .add("[ud5-branch-800A4928] glidx=%d pc=800A4928 v0_before=%u (raw=%08x) taken=%u "
                 "target=800A4940\n",
                 glidx, v0, v0, v0 == 0 ? 1u : 0u)
            .write();
    }
}

void trace_func_80097B94(uint8_t* rdram, GuestCpuContext* ctx) {
    int32_t glidx = -1;
    bool ud4 = false;
    // The only chain hook that lets the attract gate take part. The tag is fixed before the call,
    // so the enter and leave lines agree.
    const bool traced = chain_gate(rdram, true, glidx, ud4);
    const char* tag = ud4 ? "ud4" : "ud5";
    const uint32_t self = reg(ctx, kA0);
    if (traced) {
        TraceLine()
            .add("[%s-cam-chain] enter 80097B94 (rotate_camera_right) glidx=%d self=%08x\n", tag, glidx, self)
            .write();
    }
    run(RotateRight, rdram, ctx);
    if (traced) {
        TraceLine()
            .add("[%s-cam-chain] leave 80097B94 (rotate_camera_right) glidx=%d v0=%08x\n", tag, glidx,
                 reg(ctx, kV0))
            .write();
    }
}

namespace {

// The enter-only members of the chain: "[TAG-cam-chain] enter ADDR glidx=G FIRST=a0 a1=a1" and, for
// 0x800A4338, a2 too.
void chain_enter(Hook hook, const char* first_label, bool with_a2, uint8_t* rdram, GuestCpuContext* ctx) {
    int32_t glidx = -1;
    bool ud4 = false;
    if (chain_gate(rdram, false, glidx, ud4)) {
        TraceLine line;
        line.add("[%s-cam-chain] enter %08X glidx=%d %s=%08x a1=%08x", ud4 ? "ud4" : "ud5", kAddresses[hook],
                 glidx, first_label, reg(ctx, kA0), reg(ctx, kA1));
        if (with_a2) {
            line.add(" a2=%08x", reg(ctx, kA2));
        }
        line.add("\n").write();
    }
    run(hook, rdram, ctx);
}

} // namespace

void trace_func_800A4338(uint8_t* rdram, GuestCpuContext* ctx) {
    // The one member that also prints a2.
    chain_enter(Chain4338, "a0", true, rdram, ctx);
}

void trace_func_80110EFC(uint8_t* rdram, GuestCpuContext* ctx) {
    chain_enter(ChainEFC, "node", false, rdram, ctx);
}

void trace_func_80110E00(uint8_t* rdram, GuestCpuContext* ctx) {
    chain_enter(ChainE00, "node", false, rdram, ctx);
}

void trace_func_801111D0(uint8_t* rdram, GuestCpuContext* ctx) {
    // Unlike the enter-only members, this one also prints the result. Its tag is fixed to ud5,
    // even when the ud4 gate is what let it through.
    int32_t glidx = -1;
    bool ud4 = false;
    const bool traced = chain_gate(rdram, false, glidx, ud4);
    if (traced) {
        // Register f12 carries the first floating-point argument under the MIPS o32 calling
        // convention. The cast keeps the low 32 bits, which are the single-precision value, and
        // both the bits and the decimal form are printed.
        const uint32_t bits = static_cast<uint32_t>(ctx->fpr[12]);
        TraceLine()
            .add("[ud5-111d0] enter seq=%u glidx=%d pc=801111D0 ra=%08x node=%08x delta_yaw=%.4f "
                 "(bits=%08x)\n",
                 next_ud_trace_seq(), glidx, reg(ctx, kRa), reg(ctx, kA0), double(float_of(bits)), bits)
            .write();
    }
    run(Chain111D0, rdram, ctx);
    if (traced) {
        TraceLine()
            .add("[ud5-111d0] leave seq=%u glidx=%d pc=801111D0 ret_v0=%u\n", next_ud_trace_seq(), glidx,
                 reg(ctx, kV0))
            .write();
    }
}

namespace {

// A call site of the camera update: its line while the ud5 window is open, then the translation.
void camera_call_site(Hook hook, const char* name, uint32_t default_site, uint8_t* rdram,
                      GuestCpuContext* ctx) {
    // Has to come before run(), while ra still holds what the caller passed on. default_site is
    // the address to report when ra is of no use.
    diag_ud5_cam_call(rdram, reg(ctx, kRa), kAddresses[hook], name, default_site);
    run(hook, rdram, ctx);
}

} // namespace

void trace_func_800A8E9C(uint8_t* rdram, GuestCpuContext* ctx) {
    // The camera entry counts its calls in the tick; the first of a tick at record 0 marks the record.
    if (ud5_window().open && ud5_take_camera_call() == 0 && ud5_window().rec_ord == 0) {
        diag_ud5_checkpoint(rdram, "r0-cam-entry");
    }
    camera_call_site(CameraEntry, "func_800A8E9C", 0x80800488, rdram, ctx);
}

namespace {

// The camera update's other call sites: the name each line gives and the game's call site when ra tells
// none (translated code does not write ra at a call).
struct CallSite {
    Hook hook;
    const char* name;
    uint32_t default_site;
};
// The position is the template argument of camera_site_hook, and kHooks lists those instances 0 to
// 5 in the slots from Site10FC38 to SiteA9318. The order here must follow that part of the enum.
constexpr CallSite kCallSites[] = {
    {Site10FC38, "func_8010FC38", 0x800A8EC8}, {Site10FE14, "func_8010FE14", 0x801109EC},
    {SiteEFA4C, "func_800EFA4C", 0x801109DC},  {Site110970, "func_80110970", 0x8010FEA4},
    {Site10FE34, "func_8010FE34", 0x800A934C}, {SiteA9318, "func_800A9318", 0x800A512C},
};

// A hook is a plain function pointer with no room for extra data. Making the index a template
// argument gives each call site a function of its own from one body.
template <size_t I> void camera_site_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    camera_call_site(kCallSites[I].hook, kCallSites[I].name, kCallSites[I].default_site, rdram, ctx);
}

} // namespace

namespace {

uint32_t fpr_bits(const GuestCpuContext* ctx, int index) {
    // The raw low word, not a converted number: 1.0 comes back as 0x3F800000. Lines can then show
    // the exact bits beside the rounded decimal.
    return static_cast<uint32_t>(ctx->fpr[index]);
}

// The demo-4 gate, else the attract gate, else the ud5 gate; glidx from the first that passes.
bool wide_gate(const uint8_t* rdram, int32_t& glidx) {
    // glidx is written by the gates in turn, so after a pass it holds the value from the gate that
    // passed, as the later ones are not asked.
    return diag_demo4_gate(rdram, glidx) || diag_attract_gate(rdram, glidx) || diag_ud5_gate(rdram, glidx);
}

// Three floats at P: "(b,b,b / v,v,v)" with their bits and values, zeros when P fails.
struct Vector {
    uint32_t bits[3] = {};
    double value(int i) const { return double(float_of(bits[i])); }
};

Vector vector_at(const uint8_t* rdram, uint32_t address) {
    Vector v;
    // The first and the last word's addresses are checked, so a vector that starts on a good
    // address but runs past the end is refused whole. The result is then three zeros, which looks
    // the same as a real zero vector in the line.
    if (is_guest_word(address) && is_guest_word(address + 8)) {
        for (uint32_t i = 0; i < 3; i++) {
            v.bits[i] = checked_guest_word(rdram, address + 4 * i);
        }
    }
    return v;
}

void add_vector(TraceLine& line, const char* label, const Vector& v) {
    // Bits first, then decimals. Six decimals can hide a small difference between two floats,
    // while the bits show it.
    line.add(" %s=(%08x,%08x,%08x / %.6f,%.6f,%.6f)", label, v.bits[0], v.bits[1], v.bits[2], v.value(0),
             v.value(1), v.value(2));
}

// The record-window lines' six bytes of a demo record: "%02x" x 6, or twelve zeros.
struct Raw6 {
    // Six bytes make twelve digits and a terminating zero, 13 characters. The struct is returned
    // by value so that the text needs no static buffer.
    char text[16];
};

Raw6 raw6_of(const uint8_t* rdram, int32_t ordinal) {
    uint8_t bytes[6];
    read_demo_record(rdram, ordinal, bytes);
    Raw6 raw;
    std::snprintf(raw.text, sizeof raw.text, "%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2],
                  bytes[3], bytes[4], bytes[5]);
    return raw;
}

} // namespace

void trace_func_800CA8B4(uint8_t* rdram, GuestCpuContext* ctx) {
    int32_t glidx = -1;
    const bool traced = wide_gate(rdram, glidx);
    // Addresses of the two results, kept because the leave line reads the vectors through them
    // after the translation.
    const uint32_t a1 = reg(ctx, kA1), a2 = reg(ctx, kA2);
    int32_t ord = 0;
    if (traced) {
        // ord numbers the calls within a run of equal glidx. Calls with glidx 5, 5, 6, 5 get 1, 2,
        // 1, 1: a change restarts the count, and so does a return to an earlier index.
        if (glidx == g_counters.ca8b4_last_glidx) {
            ord = ++g_counters.ca8b4_ord;
        } else {
            ord = g_counters.ca8b4_ord = 1;
            g_counters.ca8b4_last_glidx = glidx;
        }
        // True for the first traced call of the process only. Unlike ord, this count does not
        // restart with a new glidx.
        const bool first = g_counters.ca8b4_calls++ == 0;
        TraceLine line;
        line.add("[ud5-ca8b4] enter seq=%u glidx=%d ord=%d first=%d ra=%08x a0=%08x a1=%08x a2=%08x a3=%08x "
                 "f4=%08x "
                 "f6=%08x",
                 next_ud_trace_seq(), glidx, ord, first ? 1 : 0, reg(ctx, kRa), reg(ctx, kA0), a1, a2,
                 reg(ctx, kA3), fpr_bits(ctx, 4), fpr_bits(ctx, 6));
        diag_print_camera_record(rdram, line, reg(ctx, kA0));
        diag_print_player_pose(rdram, line);
        line.add("\n").write();
    }
    run(RecordCA8B4, rdram, ctx);
    // The enter line appears without this test, so a call with a bad result address has an enter
    // line alone.
    if (traced && is_guest_word(a1) && is_guest_word(a2)) {
        const Vector eye = vector_at(rdram, a1), src2 = vector_at(rdram, a2);
        TraceLine()
            .add("[ud5-ca8b4] leave seq=%u glidx=%d ord=%d eye_out=%08x,%08x,%08x src2_out=%08x,%08x,%08x "
                 "eye=(%.6f,%.6f,%.6f) src2=(%.6f,%.6f,%.6f) f4=%08x f6=%08x\n",
                 next_ud_trace_seq(), glidx, ord, eye.bits[0], eye.bits[1], eye.bits[2], src2.bits[0],
                 src2.bits[1], src2.bits[2], eye.value(0), eye.value(1), eye.value(2), src2.value(0),
                 src2.value(1), src2.value(2), fpr_bits(ctx, 4), fpr_bits(ctx, 6))
            .write();
    }
}

void trace_func_800E1A58(uint8_t* rdram, GuestCpuContext* ctx) {
    int32_t glidx = -1;
    const uint32_t a0 = reg(ctx, kA0), a1 = reg(ctx, kA1);
    // The addresses are part of the decision, so enter and leave lines come as a pair or not at
    // all. wide_gate is still asked first and may set glidx for a call that is then not traced.
    const bool traced = wide_gate(rdram, glidx) && is_guest_word(a0) && is_guest_word(a1);
    if (traced) {
        const Vector v0 = vector_at(rdram, a0), v1 = vector_at(rdram, a1);
        TraceLine()
            .add("[ud5-e1a58] enter runtime=RT seq=%u glidx=%d ra=%08x a0=%08x a1=%08x v0=(%.6f,%.6f,%.6f) "
                 "v1=(%.6f,%.6f,%.6f) v1_1_bits=%08x v1_2_bits=%08x\n",
                 next_ud_trace_seq(), glidx, reg(ctx, kRa), a0, a1, v0.value(0), v0.value(1), v0.value(2),
                 v1.value(0), v1.value(1), v1.value(2), v1.bits[1], v1.bits[2])
            .write();
    }
    run(VectorsE1A58, rdram, ctx);
    if (traced) {
        // Read again from the same addresses. The vectors of the enter line were local to its
        // block and held the values from before the call.
        const Vector v0 = vector_at(rdram, a0), v1 = vector_at(rdram, a1);
        TraceLine()
            .add("[ud5-e1a58] leave runtime=RT seq=%u glidx=%d v0=(%.6f,%.6f,%.6f) v1=(%.6f,%.6f,%.6f) "
                 "v1_1_bits=%08x (%.6f) v1_2_bits=%08x (%.6f)\n",
                 next_ud_trace_seq(), glidx, v0.value(0), v0.value(1), v0.value(2), v1.value(0), v1.value(1),
                 v1.value(2), v1.bits[1], v1.value(1), v1.bits[2], v1.value(2))
            .write();
    }
}

void trace_func_800F1A88(uint8_t* rdram, GuestCpuContext* ctx) {
    // The nested-call pair encloses the translation whatever the gate says. The line after the
    // call is emitted before this hook's own leave line.
    diag_trace_np_call("800F1A88", 0x800F1A88, rdram, ctx, 1);
    int32_t glidx = -1;
    const bool traced = diag_ud5_gate(rdram, glidx);
    const uint32_t a0 = reg(ctx, kA0), a1 = reg(ctx, kA1);
    // a0 points to the input and a1 to the output, and each is checked just before it is used.
    // Either line can therefore appear without the other.
    if (traced && is_guest_word(a0)) {
        TraceLine line;
        line.add("[ud5-f1a88] enter glidx=%d pc=800f1a88 ra=%08x", glidx, reg(ctx, kRa));
        add_vector(line, "in_vec", vector_at(rdram, a0));
        line.add("\n").write();
    }
    run(AnglesF1A88, rdram, ctx);
    diag_trace_np_call("800F1A88", 0x800F1A88, rdram, ctx, 0);
    if (traced && is_guest_word(a1)) {
        // The results are two consecutive floats at a1: pitch at +0 and yaw at +4.
        const uint32_t pitch = checked_guest_word(rdram, a1), yaw = guest_word_or(rdram, a1 + 4);
        TraceLine()
            .add("[ud5-f1a88] leave glidx=%d pc=800f1a88 pitch=%08x/%.6f init_yaw=%08x/%.6f\n", glidx, pitch,
                 double(float_of(pitch)), yaw, double(float_of(yaw)))
            .write();
    }
}

void trace_func_800F1738(uint8_t* rdram, GuestCpuContext* ctx) {
    diag_trace_np_call("800F1738", 0x800F1738, rdram, ctx, 1);
    int32_t glidx = -1;
    const bool traced = diag_ud5_gate(rdram, glidx);
    if (traced) {
        // f12 and f14 are the first two floating-point arguments under the o32 convention. A third
        // argument goes into a2, so the step is printed from an integer register, as bits.
        const uint32_t cur = fpr_bits(ctx, 12), target = fpr_bits(ctx, 14);
        TraceLine()
            .add("[ud5-f1738] enter glidx=%d pc=800f1738 cur=%08x/%.6f targ=%08x/%.6f step=%08x\n", glidx,
                 cur, double(float_of(cur)), target, double(float_of(target)), reg(ctx, kA2))
            .write();
    }
    run(StepF1738, rdram, ctx);
    diag_trace_np_call("800F1738", 0x800F1738, rdram, ctx, 0);
    if (traced) {
        // Register f0 holds a floating-point result, so it is meaningful only after run().
        const uint32_t out = fpr_bits(ctx, 0);
        TraceLine()
            .add("[ud5-f1738] leave glidx=%d pc=800f1738 out=%08x/%.6f\n", glidx, out, double(float_of(out)))
            .write();
    }
}

namespace {

// A vector step under the ud5 gate: every gated call counts; one whose destination is not a word address
// prints nothing. `enter` prints what comes before the call; the leave line shows the destination after it.
void vector_step_member(Hook hook, const char* tag, uint32_t& ord_count, uint8_t* rdram, GuestCpuContext* ctx,
                        void (*enter)(const uint8_t*, const GuestCpuContext*, int32_t glidx, uint32_t ord)) {
    char name[9];
    std::snprintf(name, sizeof name, "%08X", kAddresses[hook]);
    diag_trace_np_call(name, kAddresses[hook], rdram, ctx, 1);
    int32_t glidx = -1;
    const bool gated = diag_ud5_gate(rdram, glidx);
    const uint32_t a0 = reg(ctx, kA0);
    // Counted before the alignment test, so a gated call that is not printed leaves a gap in the
    // numbers.
    const uint32_t ord = gated ? ++ord_count : 0;
    // An address with either of its low two bits set is not a word address: 0x80200002 & 3 is 2,
    // so that call is counted but prints nothing.
    const bool traced = gated && (a0 & 3) == 0;
    if (traced) {
        enter(rdram, ctx, glidx, ord);
    }
    run(hook, rdram, ctx);
    diag_trace_np_call(name, kAddresses[hook], rdram, ctx, 0);
    // Needs more than alignment, because this line reads the destination. The enter callback makes
    // its own checks, so one of the two lines can be present alone.
    if (traced && is_guest_word(a0)) {
        TraceLine line;
        line.add("[%s] leave glidx=%d ord=%u dest=%08x", tag, glidx, ord, a0);
        add_vector(line, "out", vector_at(rdram, a0));
        line.add("\n").write();
    }
}

} // namespace

void trace_func_800EEBF0(uint8_t* rdram, GuestCpuContext* ctx) {
    vector_step_member(
        VectorEEBF0, "ud5-eebf0", g_counters.eebf0_ord, rdram, ctx,
        [](const uint8_t* m, const GuestCpuContext* c, int32_t glidx, uint32_t ord) {
            const uint32_t a0 = reg(c, kA0), a1 = reg(c, kA1), a2 = reg(c, kA2);
            // Returning here drops both lines of this callback. The leave line depends on a0
            // alone, so it still appears when only a1 fails.
            if (!is_guest_word(a0) || !is_guest_word(a1)) {
                return;
            }
            const uint32_t pitch = checked_guest_word(m, a1), yaw = guest_word_or(m, a1 + 4);
            // Restates the same call as the operands of an addition. Both yaw fields, yaw_sum and
            // stored_sp38, print the one word at a1+4, and the two program addresses are fixed
            // text.
            TraceLine()
                .add("[ud5-add194] glidx=%d pc=80800194 opA_prod=80112c3c opB_prod=801125e8 pitch=%08x/%.6f "
                     "yaw_sum=%08x/%.6f radius=%08x/%.6f stored_sp38=%08x/%.6f\n",
                     glidx, pitch, double(float_of(pitch)), yaw, double(float_of(yaw)), a2,
                     double(float_of(a2)), yaw, double(float_of(yaw)))
                .write();
            TraceLine line;
            line.add(
                "[ud5-eebf0] enter glidx=%d ord=%u pc=800eebf0 ra=%08x a0=%08x a1=%08x a2=%08x/%.6f a3=%08x",
                glidx, ord, reg(c, kRa), a0, a1, a2, double(float_of(a2)), reg(c, kA3));
            // "old" is the destination before the step. Together with "out" in the leave line it
            // shows how far the vector moved.
            add_vector(line, "old", vector_at(m, a0));
            add_vector(line, "src_dir", vector_at(m, a1));
            line.add("\n").write();
        });
}

void trace_func_800CA628(uint8_t* rdram, GuestCpuContext* ctx) {
    const Ud5WindowState& window = ud5_window();
    if (window.open && rdram != nullptr) {
        const uint32_t dst = reg(ctx, kA0), src = reg(ctx, kA1), src2 = reg(ctx, kA2), ra = reg(ctx, kRa);
        // Read from the demo words at this moment, not taken from the window's rec_ord, so the
        // line shows the record that is current at the call itself.
        const int32_t ordinal = read_demo_words(rdram).record_ordinal();
        const uint32_t old_1c = guest_word_or(rdram, dst + 0x1C), src2_1 = guest_word_or(rdram, src2 + 4);
        // A MIPS call returns behind its delay slot, so the call instruction is at ra - 8: ra
        // 0x8010FE2C gives 0x8010FE24. The same address is used when ra is below 8, for example 0.
        // The temporary returned by raw6_of lives until the end of the whole statement, so its
        // text stays valid while the line is formatted. The stage, sub and map values are fixed
        // text.
        TraceLine()
            .add("[ud5-ca628] runtime=RT epoch=%u ud5epoch=%u stage=0 sub=5 map=296 rec_ord=%d raw6=%s "
                 "logic_tick=%llu cam_ord=%u dst=%08x src=%08x src2=%08x old_1c=%08x (%.6f) src2_1=%08x "
                 "(%.6f) "
                 "callsite_pc=%08x ra=%08x\n",
                 ud5_epoch_marker(), window.ud5epoch, ordinal, raw6_of(rdram, ordinal).text,
                 static_cast<unsigned long long>(window.logic_tick), window.calls_in_tick, dst, src, src2,
                 old_1c, double(float_of(old_1c)), src2_1, double(float_of(src2_1)),
                 ra >= 8 ? ra - 8 : 0x8010FE24u, ra)
            .write();
    }
    run(RecordCA628, rdram, ctx);
}

void trace_func_80116218(uint8_t* rdram, GuestCpuContext* ctx) {
    const Ud5WindowState& window = ud5_window();
    // Saved because the store line after the call needs s1 again. The names s0 and s1 are the
    // labels of the line; the values are the argument registers a0 and a1.
    const uint32_t s0 = reg(ctx, kA0), s1 = reg(ctx, kA1);
    if (window.open && rdram != nullptr) {
        const uint32_t yaw = guest_word_or(rdram, s1 + 4), node = guest_word_or(rdram, s0 + 4);
        // The node's fields are read only if its pointer passes the check, and are printed as 0
        // otherwise.
        const uint32_t n50 = is_guest_word(node) ? guest_word_or(rdram, node + 0x50) : 0;
        const uint32_t n58 = is_guest_word(node) ? guest_word_or(rdram, node + 0x58) : 0;
        TraceLine()
            .add("[ud5-116218-calc] runtime=RT tick=%llu rec_ord=%d s0=%08x s1=%08x in_yaw=%08x (%.6f) "
                 "node=%08x "
                 "node_50=%08x (%.6f) node_58=%08x (%.6f)\n",
                 static_cast<unsigned long long>(window.logic_tick), window.rec_ord, s0, s1, yaw,
                 double(float_of(yaw)), node, n50, double(float_of(n50)), n58, double(float_of(n58)))
            .write();
    }
    run(Yaw116218, rdram, ctx);
    // window is a reference, so this asks for its state after the call. If it closed meanwhile,
    // the store line is left out. The address is the one whose old value was printed as in_yaw.
    if (window.open && rdram != nullptr) {
        const uint32_t stored = guest_word_or(rdram, s1 + 4);
        TraceLine()
            .add("[ud5-116380-store] runtime=RT tick=%llu rec_ord=%d addr=%08x input_f18=%08x (%.6f)\n",
                 static_cast<unsigned long long>(window.logic_tick), window.rec_ord, s1 + 4, stored,
                 double(float_of(stored)))
            .write();
    }
}

namespace {

// The unlabelled form, for callers that have already written their own label into the line.
void add_vector_at(TraceLine& line, const uint8_t* rdram, uint32_t address) {
    const Vector v = vector_at(rdram, address);
    line.add("(%08x,%08x,%08x / %.6f,%.6f,%.6f)", v.bits[0], v.bits[1], v.bits[2], v.value(0), v.value(1),
             v.value(2));
}

// A member whose lines carry its node's p60 piece: `head` is the enter line up to the piece.
void p60_member(Hook hook, const char* tag, const char* pc, uint8_t* rdram, GuestCpuContext* ctx,
                void (*head)(TraceLine&, const uint8_t*, const GuestCpuContext*, uint32_t seq,
                             int32_t glidx)) {
    int32_t glidx = -1;
    const bool traced = diag_ud5_gate(rdram, glidx);
    // Saved so that the leave line reads the piece of the same node even if the translation has
    // reused a0.
    const uint32_t node = reg(ctx, kA0);
    if (traced) {
        TraceLine line;
        head(line, rdram, ctx, next_ud_trace_seq(), glidx);
        diag_print_p60(rdram, line, node);
        line.add("\n").write();
    }
    run(hook, rdram, ctx);
    if (traced) {
        TraceLine line;
        line.add("[%s] leave seq=%u glidx=%d pc=%s node=%08x", tag, next_ud_trace_seq(), glidx, pc, node);
        diag_print_p60(rdram, line, node);
        line.add("\n").write();
    }
}

// A member bracketed by nested-call lines whose enter and leave lines are one float each way.
void float_member(Hook hook, const char* name, uint8_t* rdram, GuestCpuContext* ctx,
                  void (*enter)(TraceLine&, const uint8_t*, const GuestCpuContext*, int32_t glidx),
                  void (*leave)(TraceLine&, const uint8_t*, const GuestCpuContext*, int32_t glidx,
                                const GuestCpuContext& at_entry)) {
    diag_trace_np_call(name, kAddresses[hook], rdram, ctx, 1);
    int32_t glidx = -1;
    const bool traced = diag_ud5_gate(rdram, glidx);
    // A full copy of the context, taken before the translation changes it. The leave callback
    // finds the original arguments here and the results in ctx.
    const GuestCpuContext at_entry = *ctx;
    if (traced) {
        TraceLine line;
        enter(line, rdram, ctx, glidx);
        if (line.size() > 0) {
            line.write();
        }
    }
    run(hook, rdram, ctx);
    diag_trace_np_call(name, kAddresses[hook], rdram, ctx, 0);
    if (traced) {
        TraceLine line;
        leave(line, rdram, ctx, glidx, at_entry);
        if (line.size() > 0) {
            line.write();
        }
    }
}

// A member with one enter line and a "ret_v0" leave line, both numbered.
void result_member(Hook hook, const char* tag, const char* pc, const char* v0_format, uint8_t* rdram,
                   GuestCpuContext* ctx,
                   void (*enter)(TraceLine&, const uint8_t*, const GuestCpuContext*, uint32_t seq,
                                 int32_t glidx)) {
    int32_t glidx = -1;
    const bool traced = diag_ud5_gate(rdram, glidx);
    if (traced) {
        TraceLine line;
        enter(line, rdram, ctx, next_ud_trace_seq(), glidx);
        line.write();
    }
    run(hook, rdram, ctx);
    if (traced) {
        TraceLine line;
        line.add("[%s] leave seq=%u glidx=%d pc=%s ret_v0=", tag, next_ud_trace_seq(), glidx, pc);
        line.add(v0_format, reg(ctx, kV0)).add("\n").write();
    }
}

double float_value(uint32_t bits) {
    return double(float_of(bits));
}

} // namespace

// The enter half of a pair for a function that is not wrapped by a hook here. The caller keeps the
// returned trace across the call and gives it to diag_camera_gate_leave. The window line and the
// gated line are decided separately, so either can appear without the other.
CameraGateTrace diag_camera_gate_enter(const uint8_t* rdram, const GuestCpuContext* ctx) {
    CameraGateTrace trace;
    if (rdram == nullptr) {
        return trace;
    }
    const uint32_t a0 = reg(ctx, kA0);
    const Ud5WindowState& window = ud5_window();
    if (window.open) {
        const uint32_t sub = guest_word_or(rdram, a0 + 0x84), node = guest_word_or(rdram, a0 + 4);
        const uint32_t n50 = is_guest_word(node) ? guest_word_or(rdram, node + 0x50) : 0;
        const uint32_t n58 = is_guest_word(node) ? guest_word_or(rdram, node + 0x58) : 0;
        TraceLine()
            .add("[ud5-110588-entry] runtime=RT tick=%llu rec_ord=%d a0=%08x sub_84=%08x (%.6f) node=%08x "
                 "node_50=%08x (%.6f) node_58=%08x (%.6f)\n",
                 static_cast<unsigned long long>(window.logic_tick), window.rec_ord, a0, sub,
                 float_value(sub), node, n50, float_value(n50), n58, float_value(n58))
            .write();
    }
    // Stored even for an untraced call. The leave half gets no register context and can find the
    // node only here.
    trace.node = a0;
    trace.traced = diag_ud5_gate(rdram, trace.glidx);
    if (trace.traced) {
        TraceLine line;
        line.add("[ud5-p60-gate-0588] enter seq=%u glidx=%d pc=80110588 ra=%08x node=%08x f70=%u f72=%u",
                 next_ud_trace_seq(), trace.glidx, reg(ctx, kRa), a0, guest_byte_or(rdram, a0 + 0x70),
                 guest_byte_or(rdram, a0 + 0x72));
        diag_print_p60(rdram, line, a0);
        line.add("\n").write();
    }
    return trace;
}

void diag_camera_gate_leave(const uint8_t* rdram, const CameraGateTrace& trace) {
    // The decision was made on entry and is not repeated, so a gate that changes during the call
    // does not split the pair.
    if (!trace.traced) {
        return;
    }
    TraceLine line;
    line.add("[ud5-p60-gate-0588] leave seq=%u glidx=%d pc=80110588 node=%08x", next_ud_trace_seq(),
             trace.glidx, trace.node);
    diag_print_p60(rdram, line, trace.node);
    line.add("\n").write();
}

void trace_func_80112A84(uint8_t* rdram, GuestCpuContext* ctx) {
    p60_member(P60Writer2A84, "ud5-p60-writer-2a84", "80112A84", rdram, ctx,
               [](TraceLine& line, const uint8_t* m, const GuestCpuContext* c, uint32_t seq, int32_t glidx) {
                   const uint32_t node = reg(c, kA0);
                   // p60 is a pointer stored in the node. The halfword at +0x0C behind it is
                   // printed as it was before the call, or as 0 when the pointer fails its check,
                   // so 0000 can mean either.
                   const uint32_t p60 = guest_word_or(m, node + 0x60);
                   line.add("[ud5-p60-writer-2a84] enter seq=%u glidx=%d pc=80112A84 ra=%08x node=%08x "
                            "p60_c_predicate=%04x",
                            seq, glidx, reg(c, kRa), node,
                            is_guest_word(p60) ? guest_half_or(m, p60 + 0x0C) : 0u);
               });
}

void trace_func_80112D08(uint8_t* rdram, GuestCpuContext* ctx) {
    p60_member(P60Write2D08, "ud5-p60-write", "80112D08", rdram, ctx,
               [](TraceLine& line, const uint8_t*, const GuestCpuContext* c, uint32_t seq, int32_t glidx) {
                   // Floats in integer registers: under o32, once the first argument is not
                   // floating-point, later floats travel in a2 and a3. Their bits are therefore
                   // reinterpreted, not converted.
                   const uint32_t a2 = reg(c, kA2), a3 = reg(c, kA3);
                   line.add("[ud5-p60-write] enter seq=%u glidx=%d pc=80112D08 ra=%08x node=%08x a1_mode=%u "
                            "a2_targ=%08x/%.6f a3_step=%08x/%.6f",
                            seq, glidx, reg(c, kRa), reg(c, kA0), reg(c, kA1), a2, float_value(a2), a3,
                            float_value(a3));
               });
}

void trace_func_80112D90(uint8_t* rdram, GuestCpuContext* ctx) {
    p60_member(P60SetC2D90, "ud5-p60-set-c-2d90", "80112D90", rdram, ctx,
               [](TraceLine& line, const uint8_t* m, const GuestCpuContext* c, uint32_t seq, int32_t glidx) {
                   // Register 29 is the stack pointer. The word at sp + 0x30 is read before the
                   // translation runs, while sp still has the caller's value.
                   line.add(
                       "[ud5-p60-set-c-2d90] enter seq=%u glidx=%d pc=80112D90 ra=%08x node=%08x a1=%08x "
                       "a2=%08x a3=%08x sp30=%08x",
                       seq, glidx, reg(c, kRa), reg(c, kA0), reg(c, kA1), reg(c, kA2), reg(c, kA3),
                       guest_word_or(m, reg(c, 29) + 0x30));
               });
}

void trace_func_800F1DCC(uint8_t* rdram, GuestCpuContext* ctx) {
    float_member(
        AngleF1DCC, "800F1DCC", rdram, ctx,
        [](TraceLine& line, const uint8_t*, const GuestCpuContext* c, int32_t glidx) {
            // Two angles come in through f12 and f14 and one float goes out in f0. The callbacks
            // print bits and decimals of each.
            const uint32_t a = fpr_bits(c, 12), b = fpr_bits(c, 14);
            line.add("[ud5-f1dcc] enter glidx=%d pc=800f1dcc a0=%08x/%.6f a1=%08x/%.6f\n", glidx, a,
                     float_value(a), b, float_value(b));
        },
        [](TraceLine& line, const uint8_t*, const GuestCpuContext* c, int32_t glidx, const GuestCpuContext&) {
            const uint32_t out = fpr_bits(c, 0);
            line.add("[ud5-f1dcc] leave glidx=%d pc=800f1dcc out=%08x/%.6f\n", glidx, out, float_value(out));
        });
}

void trace_func_801125E8(uint8_t* rdram, GuestCpuContext* ctx) {
    float_member(
        Operand125E8, "801125E8", rdram, ctx,
        [](TraceLine& line, const uint8_t* m, const GuestCpuContext* c, int32_t glidx) {
            // Follows a pointer in two steps, s0 + 0x4C and then +0xC, before the call. The second
            // word is read only if the pointer passes, and is 0 otherwise. The line thus shows the
            // stored value next to the one the function returns.
            const uint32_t s0 = reg(c, kA0), t6 = guest_word_or(m, s0 + 0x4C);
            const uint32_t t6c = is_guest_word(t6) ? guest_word_or(m, t6 + 0xC) : 0;
            line.add("[ud5-25e8] enter glidx=%d pc=801125e8 ra=%08x s0=%08x t6=%08x t6_c=%08x/%.6f\n", glidx,
                     reg(c, kRa), s0, t6, t6c, float_value(t6c));
        },
        [](TraceLine& line, const uint8_t*, const GuestCpuContext* c, int32_t glidx, const GuestCpuContext&) {
            const uint32_t out = fpr_bits(c, 0);
            line.add("[ud5-25e8] leave glidx=%d pc=801125e8 out_f0=%08x/%.6f (OPERAND_B)\n", glidx, out,
                     float_value(out));
        });
}

void trace_func_800EFD24(uint8_t* rdram, GuestCpuContext* ctx) {
    float_member(
        AngleEFD24, "800EFD24", rdram, ctx,
        [](TraceLine& line, const uint8_t*, const GuestCpuContext* c, int32_t glidx) {
            // A single angle in f12, with the result in f0 printed by the leave callback.
            const uint32_t in = fpr_bits(c, 12);
            line.add("[ud5-efd24] enter glidx=%d pc=800efd24 in_angle=%08x/%.6f\n", glidx, in,
                     float_value(in));
        },
        [](TraceLine& line, const uint8_t*, const GuestCpuContext* c, int32_t glidx, const GuestCpuContext&) {
            const uint32_t out = fpr_bits(c, 0);
            line.add("[ud5-efd24] leave glidx=%d pc=800efd24 out_angle=%08x/%.6f\n", glidx, out,
                     float_value(out));
        });
}

void trace_func_800EF214(uint8_t* rdram, GuestCpuContext* ctx) {
    float_member(
        CartesianEF214, "800EF214", rdram, ctx,
        [](TraceLine& line, const uint8_t*, const GuestCpuContext* c, int32_t glidx) {
            // The destination is the first argument and an integer, so the three floats behind it
            // arrive in a1 to a3.
            const uint32_t a1 = reg(c, kA1), a2 = reg(c, kA2), a3 = reg(c, kA3);
            line.add("[ud5-ef214] enter glidx=%d pc=800ef214 dst=%08x pitch=%08x/%.6f yaw=%08x/%.6f "
                     "radius=%08x/%.6f\n",
                     glidx, reg(c, kA0), a1, float_value(a1), a2, float_value(a2), a3, float_value(a3));
        },
        [](TraceLine& line, const uint8_t* m, const GuestCpuContext*, int32_t glidx,
           const GuestCpuContext& entry) {
            // Taken from the copy made on entry, because a0 in the live context may have been
            // reused. If the address fails, the line stays empty and float_member writes nothing.
            const uint32_t dst = reg(&entry, kA0);
            if (is_guest_word(dst)) {
                line.add("[ud5-ef214] leave glidx=%d pc=800ef214 dst=%08x out_cart=", glidx, dst);
                add_vector_at(line, m, dst);
                line.add("\n");
            }
        });
}

void trace_func_80112E84(uint8_t* rdram, GuestCpuContext* ctx) {
    // The result is printed in decimal. Only a0 is shown from the input, as a bare value that is
    // not followed.
    result_member(Check12E84, "ud5-12e84", "80112E84", "%u", rdram, ctx,
                  [](TraceLine& line, const uint8_t*, const GuestCpuContext* c, uint32_t seq, int32_t glidx) {
                      line.add("[ud5-12e84] enter seq=%u glidx=%d pc=80112E84 ra=%08x a0=%08x\n", seq, glidx,
                               reg(c, kRa), reg(c, kA0));
                  });
}

void trace_func_8011349C(uint8_t* rdram, GuestCpuContext* ctx) {
    result_member(
        Eye1349C, "ud5-1349c", "8011349C", "%u", rdram, ctx,
        [](TraceLine& line, const uint8_t* m, const GuestCpuContext* c, uint32_t seq, int32_t glidx) {
            line.add("[ud5-1349c] enter seq=%u glidx=%d pc=8011349C ra=%08x a0=%08x target=", seq, glidx,
                     reg(c, kRa), reg(c, kA0));
            // Both vectors are read through a0 and a1 before the translation runs, so they are the
            // inputs even if the function changes them.
            add_vector_at(line, m, reg(c, kA0));
            line.add(" a1=%08x cand_eye=", reg(c, kA1));
            add_vector_at(line, m, reg(c, kA1));
            line.add("\n");
        });
}

namespace {

// The two vectors of a0 and a1 as "a0=ADDR=(...) a1=ADDR=(...) a2=.. a3=..".
void two_vectors(TraceLine& line, const uint8_t* m, const GuestCpuContext* c) {
    line.add(" a0=%08x=", reg(c, kA0));
    add_vector_at(line, m, reg(c, kA0));
    line.add(" a1=%08x=", reg(c, kA1));
    add_vector_at(line, m, reg(c, kA1));
    line.add(" a2=%08x a3=%08x", reg(c, kA2), reg(c, kA3));
}

} // namespace

void trace_func_800FAB50(uint8_t* rdram, GuestCpuContext* ctx) {
    result_member(
        SphereFAB50, "ud5-fab50", "800FAB50", "%08x", rdram, ctx,
        [](TraceLine& line, const uint8_t* m, const GuestCpuContext* c, uint32_t seq, int32_t glidx) {
            line.add("[ud5-fab50] enter seq=%u glidx=%d pc=800FAB50 ra=%08x", seq, glidx, reg(c, kRa));
            two_vectors(line, m, c);
            // The fifth argument, on the guest stack.
            const uint32_t radius = guest_word_or(m, reg(c, 29) + 0x10);
            line.add(" radius=%08x/%.6f\n", radius, float_value(radius));
        });
}

void trace_func_800C6A7C(uint8_t* rdram, GuestCpuContext* ctx) {
    result_member(
        SegmentC6A7C, "ud5-c6a7c", "800C6A7C", "%08x", rdram, ctx,
        [](TraceLine& line, const uint8_t* m, const GuestCpuContext* c, uint32_t seq, int32_t glidx) {
            line.add("[ud5-c6a7c] enter seq=%u glidx=%d pc=800C6A7C ra=%08x", seq, glidx, reg(c, kRa));
            two_vectors(line, m, c);
            line.add("\n");
        });
}

void trace_func_800EE780(uint8_t* rdram, GuestCpuContext* ctx) {
    vector_step_member(VectorEE780, "ud5-ee780", g_counters.ee780_ord, rdram, ctx,
                       [](const uint8_t* m, const GuestCpuContext* c, int32_t glidx, uint32_t ord) {
                           const uint32_t a0 = reg(c, kA0), a1 = reg(c, kA1), a2 = reg(c, kA2);
                           // All three addresses are followed below, so one bad address drops the
                           // enter line. The number has been taken by then, and the leave line,
                           // which needs just a0, can still appear with it.
                           if (!is_guest_word(a0) || !is_guest_word(a1) || !is_guest_word(a2)) {
                               return;
                           }
                           TraceLine line;
                           line.add("[ud5-ee780] enter glidx=%d ord=%u pc=800ee780 ra=%08x a0=%08x a1=%08x "
                                    "a2=%08x a3=%08x",
                                    glidx, ord, reg(c, kRa), a0, a1, a2, reg(c, kA3));
                           // The destination before the step stands beside both sources, so the
                           // result in the leave line can be checked against its inputs.
                           add_vector(line, "old", vector_at(m, a0));
                           add_vector(line, "src_a1", vector_at(m, a1));
                           add_vector(line, "src_a2", vector_at(m, a2));
                           line.add("\n").write();
                       });
}

void trace_func_8009C914(uint8_t* rdram, GuestCpuContext* ctx) {
    int32_t glidx = -1;
    if (diag_demo4_gate(rdram, glidx)) {
        // The angle is the second argument after an integer one, so its bits are in a1. %.6f shows
        // it as a float, and the bits follow for an exact comparison.
        const uint32_t yaw = reg(ctx, kA1);
        TraceLine()
            .add("[ud4-yawideal] enter seq=%u glidx=%d ra=%08x a0=%08x a1=%.6f bits=%08x\n",
                 next_ud_trace_seq(), glidx, reg(ctx, kRa), reg(ctx, kA0), double(float_of(yaw)), yaw)
            .write();
    }
    run(YawIdeal, rdram, ctx);
}

namespace {

// In the order of the Hook enum and of kAddresses. The six camera_site_hook instances stand at the
// positions of the sites in kCallSites. The assertion below compares the count alone, so a swapped
// pair would go unnoticed by the compiler.
constexpr GuestFunction* kHooks[] = {
    trace_func_80110770, trace_func_80110790, trace_func_801108A0, trace_func_8010FFB0, trace_func_800EE7F8,
    trace_func_8002DCA0, trace_func_800BCE84, trace_func_80098140, trace_func_80098024, trace_func_8009811C,
    trace_func_80097B70, trace_func_80097B94, trace_func_800A4338, trace_func_80110EFC, trace_func_80110E00,
    trace_func_801111D0, trace_func_800A8E9C, camera_site_hook<0>, camera_site_hook<1>, camera_site_hook<2>,
    camera_site_hook<3>, camera_site_hook<4>, camera_site_hook<5>, trace_func_800CA8B4, trace_func_800E1A58,
    trace_func_800F1A88, trace_func_800F1738, trace_func_800EEBF0, trace_func_800CA628, trace_func_80116218,
    trace_func_80112A84, trace_func_80112D08, trace_func_80112D90, trace_func_800F1DCC, trace_func_801125E8,
    trace_func_800EFD24, trace_func_800EF214, trace_func_80112E84, trace_func_8011349C, trace_func_800FAB50,
    trace_func_800C6A7C, trace_func_800EE780, trace_func_8009C914};
static_assert(std::size(kHooks) == HookCount);

} // namespace

std::span<GuestFunction* const> camera_trace_hooks() {
    // The span refers to the static table, so it stays valid for the life of the program and the
    // caller owns nothing.
    return kHooks;
}

void register_camera_traces(void (*set_hook)(std::string_view name, GuestFunction* function),
                            GuestFunction* (*translated_at)(uint32_t address)) {

    // Passes the three tables and their common size together, since one index links an address,
    // its hook and its translation slot. g_translations is the table run() reads; while a slot is
    // empty, its hook can trace but has nothing to call.
    register_bound_hooks(set_hook, translated_at, kAddresses, kHooks, g_translations, HookCount);
}

} // namespace velto_diag
