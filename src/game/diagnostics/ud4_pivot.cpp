/*
 * Prints traces of guest camera state around calls of guest code, reading guest memory and
 * registers without changing them. The enter trace passes the gate, then keeps the call's a0,
 * stack frame and attract index in g_pivot; the nested-call and leave traces take them from there,
 * so enter has to come first. Leave resets the index and the active flag, and may end the process.
 * Trace lines are put together from the print helpers, and those that take a guest address test it
 * before reading through it.
 */
#include "game/diagnostics/ud4_pivot.h"

#include <unistd.h>

#include <cfenv>
#include <cstdio>
#include <cstdlib>

#include "game/diagnostics/attract_gate.h"
#include "game/diagnostics/guest_reads.h"
#include "game/diagnostics/switchboard.h"
#include "game/diagnostics/trace_line.h"

namespace velto_diag {

namespace {

// Indexes into the context's gpr array, in the standard MIPS numbering: v0 is 2, a0 to a3 are 4 to
// 7, sp is 29 and ra is 31.
constexpr int kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kSp = 29, kRa = 31;

// What one traced step leaves for the traces that follow it. seen_ud4 and calls last for the whole
// run; the other fields are set again by each enter that passes the gate.
struct PivotState {
    bool seen_ud4 = false;
    uint32_t calls = 0;
    // Doubles as the mark of an unfinished enter: -1 means that no enter line waits for its leave
    // line.
    int32_t glidx = -1;
    uint32_t node = 0;
    uint32_t frame = 0;
    int32_t np_count = 0;
    bool active = false;
};
PivotState g_pivot;
uint32_t g_ud_trace_seq = 0;

// The static local reads the environment on the first call only, so a later change of the variable
// has no effect.
bool first_tick_switch() {
    static const bool on = value_is_on(std::getenv("VELTO_UD4_FIRST_TICK"));
    return on;
}

bool walkstart_switch() {
    static const bool on = value_is_on(std::getenv("VELTO_UD4_WALKSTART"));
    return on;
}

uint32_t reg(const GuestCpuContext* ctx, int index) {
    return static_cast<uint32_t>(ctx->gpr[index]);
}

uint32_t fpr_bits(const GuestCpuContext* ctx, int index) {
    return static_cast<uint32_t>(ctx->fpr[index]);
}

// The host's rounding mode as the floating-point environment reports it, and the MIPS code of that mode.
void print_fpu(TraceLine& line, const GuestCpuContext* ctx) {
    const int rm = std::fegetround();
    // Stays 255, outside the MIPS codes 0 to 3, when the host reports a mode that the switch does
    // not list.
    unsigned mips = 255;
    switch (rm) {
    case FE_TONEAREST:
        mips = 0;
        break;
    case FE_TOWARDZERO:
        mips = 1;
        break;
    case FE_UPWARD:
        mips = 2;
        break;
    case FE_DOWNWARD:
        mips = 3;
        break;
    default:
        break;
    }
    // The fcr31 part is fixed text, not a value read from the context; the rounding mode shown is
    // the host's, while fr_mode and status come from the context.
    line.add(" fcr31=UNEMULATED rm=%d mips_rm=%u mips3=%u status=%08x", rm, mips, unsigned{ctx->fr_mode},
             ctx->status);
}

// " LABEL=w,w,w" over the words at P, P+4, P+8 when the first passes, else " LABEL=none".
void print_triple(const uint8_t* rdram, TraceLine& line, std::string_view label, uint32_t address) {
    line.text(" ").text(label);
    if (!is_guest_word(address)) {
        line.text("=none");
        return;
    }
    // Only the first address has been tested, so the other two words go through guest_word_or
    // instead of the checked read.
    line.text("=").words(checked_guest_word(rdram, address), guest_word_or(rdram, address + 4),
                         guest_word_or(rdram, address + 8));
}

} // namespace

uint32_t next_ud_trace_seq() {
    return ++g_ud_trace_seq;
}

bool ud4_pivot_active() {
    return g_pivot.active;
}

bool diag_ud4_gate(const uint8_t* rdram, int32_t& glidx) {
    if ((!first_tick_switch() && !walkstart_switch()) || !diag_attract_enabled() || rdram == nullptr) {
        return false;
    }
    const DemoWords words = read_demo_words(rdram);
    glidx = words.glidx();
    // A latch: once either condition has held, seen_ud4 stays set, and later calls pass this part
    // of the gate even when the map or mode has changed.
    if (words.map == 235 || (words.mode == 5 && words.sub == 4)) {
        g_pivot.seen_ud4 = true;
    }
    if (!walkstart_switch()) {
        return g_pivot.seen_ud4;
    }
    // Positions below 1 count as 1, as they do for glidx, so the window 37 to 43 is glidx 36 to
    // 42. Position 37 passes with glidx 36; position 44 does not.
    const int32_t played = words.position > 1 ? words.position : 1;
    return g_pivot.seen_ud4 && played >= 37 && played <= 43;
}

// The caller passes the index it got from the gate, while mode, map, stage and sub are read from
// guest memory at this moment.
void diag_print_game_state(const uint8_t* rdram, TraceLine& line, int32_t glidx) {
    const DemoWords words = read_demo_words(rdram);
    line.text(" glidx=").dec(glidx).text(" mode=").dec(words.mode).text(" map=").dec(words.map);
    line.text(" stage=").udec(words.stage).text(" sub=").udec(words.sub);
}

void diag_print_vector(const uint8_t* rdram, TraceLine& line, const char* label, uint32_t address) {
    line.text(" ").text(label);
    // Stricter than print_triple: one bad address among the three turns the whole vector into
    // "none".
    if (!is_guest_word(address) || !is_guest_word(address + 4) || !is_guest_word(address + 8)) {
        line.text("=none");
        return;
    }
    line.text("=").words(checked_guest_word(rdram, address), checked_guest_word(rdram, address + 4),
                         checked_guest_word(rdram, address + 8));
}

void diag_print_camera_record(const uint8_t* rdram, TraceLine& line, uint32_t record) {
    // Tests the first word and the furthest one read below, 0x18 + 4 * 2 = 0x20.
    if (!is_guest_word(record) || !is_guest_word(record + 0x20)) {
        line.add(" rec=none");
        return;
    }
    // Slots 0 to 2 take the words at +0, +4 and +8, and slots 3 to 5 those at +0x18, +0x1C and
    // +0x20. They are printed as raw hex and as floats, since six decimals can hide a difference
    // in the low bits.
    uint32_t w[6];
    for (uint32_t i = 0; i < 3; i++) {
        w[i] = checked_guest_word(rdram, record + 4 * i);
        w[3 + i] = checked_guest_word(rdram, record + 0x18 + 4 * i);
    }
    line.add(" rec=%08x eye_in=%08x,%08x,%08x src2_in=%08x,%08x,%08x eye=(%.6f,%.6f,%.6f) "
             "src2=(%.6f,%.6f,%.6f)",
             record, w[0], w[1], w[2], w[3], w[4], w[5], double(float_of(w[0])), double(float_of(w[1])),
             double(float_of(w[2])), double(float_of(w[3])), double(float_of(w[4])), double(float_of(w[5])));
}

void diag_print_player_camera_record(const uint8_t* rdram, TraceLine& line) {
    const uint32_t player = checked_guest_word(rdram, kPlayerWord);
    if (!is_guest_word(player) || !is_guest_word(player + 0x184)) {
        line.add(" rec=none");
        return;
    }
    // The selector is read from the player at +0x184 and turned into a record address by
    // player_camera_record; an answer of 0 is printed as no record.
    const int32_t sel = static_cast<int32_t>(checked_guest_word(rdram, player + 0x184));
    const uint32_t record = player_camera_record(rdram, sel);
    if (record == 0) {
        line.add(" rec=none");
        return;
    }
    diag_print_camera_record(rdram, line, record);
}

void diag_print_camera_node(const uint8_t* rdram, TraceLine& line, uint32_t node) {
    // 0x60 is the highest offset that the lambda below reads. The triples at +0x74 and +0x80 lie
    // beyond it and are tested by print_triple.
    if (!is_guest_word(node) || !is_guest_word(node + 0x60)) {
        line.add(" node=none");
        return;
    }
    const auto w = [&](uint32_t offset) { return checked_guest_word(rdram, node + offset); };
    const uint32_t p4 = w(0x04), p14 = w(0x14), target = w(0x30), p3c = w(0x3C), p4c = w(0x4C), p5c = w(0x5C),
                   p60 = w(0x60);
    line.field(" node=", node).field(" +4=", p4).field(" +14=", p14).field(" +28=", w(0x28));
    line.field(" +30=", target).field(" +3c=", p3c).field(" +4c=", p4c).field(" +5c=", p5c);
    line.field(" +60=", p60).field(" *5c=", guest_word_or(rdram, p5c));
    // Reads through the pointer at +4, not from the node itself. A printed 0000 can also mean that
    // this pointer failed the test.
    line.text(" +4.2e=").hex(is_guest_word(p4) ? guest_half_or(rdram, p4 + 0x2E) : 0u, 4);
    print_triple(rdram, line, "n74", node + 0x74);
    print_triple(rdram, line, "n80", node + 0x80);
    // From here on, a pointer that fails its test drops its fields from the line without a "none",
    // so a reader of the log must find fields by label and not by column.
    if (is_guest_word(target)) {
        print_triple(rdram, line, "tgt", target + 4);
    }
    if (is_guest_word(p14)) {
        line.field(" p14c=", guest_word_or(rdram, p14 + 0xC))
            .field(" p14_10=", guest_word_or(rdram, p14 + 0x10));
    }
    if (is_guest_word(p3c)) {
        line.field(" p3c0=", checked_guest_word(rdram, p3c)).field(" p3c4=", guest_word_or(rdram, p3c + 4));
        line.field(" p3c8=", guest_word_or(rdram, p3c + 8));
        line.text(" p3c10=").hex(guest_byte_or(rdram, p3c + 0x10), 2);
        line.text(" p3c11=").hex(guest_byte_or(rdram, p3c + 0x11), 2);
        line.text(" p3c12=").hex(guest_byte_or(rdram, p3c + 0x12), 2);
        line.text(" p3c1c=").hex(guest_byte_or(rdram, p3c + 0x1C), 2);
    }
    if (is_guest_word(p4c)) {
        line.field(" p4cC=", guest_word_or(rdram, p4c + 0xC));
    }
    if (is_guest_word(p60)) {
        line.field(" p60_0=", checked_guest_word(rdram, p60)).field(" p60_4=", guest_word_or(rdram, p60 + 4));
        line.field(" p60_8=", guest_word_or(rdram, p60 + 8));
    }
}

void diag_print_player_pose(const uint8_t* rdram, TraceLine& line) {
    const PlayerView p = read_player(rdram, checked_guest_word(rdram, kPlayerWord));
    if (!p.valid) {
        line.add(" player=none");
        return;
    }
    line.add(" sel=%d pos=(%.6f,%.6f,%.6f) pos_bits=%08x,%08x,%08x yaw=%.6f ideal=%.6f yaw_bits=%08x "
             "ideal_bits=%08x",
             p.sel, double(p.x), double(p.y), double(p.z), p.x_bits, p.y_bits, p.z_bits, double(p.yaw),
             double(p.ideal), bits_of(p.yaw), bits_of(p.ideal));
}

void diag_print_pivot_frame(const uint8_t* rdram, TraceLine& line) {
    // Set by the last enter that passed the gate and kept after leave, so callers outside an open
    // step get the frame of an earlier one.
    const uint32_t frame = g_pivot.frame;
    if (!is_guest_word(frame) || !is_guest_word(frame + 0x44)) {
        line.add(" frame=none");
        return;
    }
    line.add(" frame=%08x sp38=%08x sp3c=%08x sp40=%08x sp44=%08x", frame,
             checked_guest_word(rdram, frame + 0x38), checked_guest_word(rdram, frame + 0x3C),
             checked_guest_word(rdram, frame + 0x40), checked_guest_word(rdram, frame + 0x44));
    // Offsets from the frame base. The sp34 triple covers 0x34, 0x38 and 0x3C, so it repeats two
    // of the single words printed above.
    static constexpr struct {
        const char* label;
        uint32_t offset;
    } kTriples[] = {{"sp28", 0x28}, {"sp34", 0x34}, {"sp48", 0x48},
                    {"sp54", 0x54}, {"sp60", 0x60}, {"sp6c", 0x6C}};
    for (const auto& triple : kTriples) {
        print_triple(rdram, line, triple.label, frame + triple.offset);
    }
}

void diag_print_p60(const uint8_t* rdram, TraceLine& line, uint32_t pointer) {
    if (!is_guest_word(pointer) || !is_guest_word(pointer + 0x60)) {
        line.add(" p60=none");
        return;
    }
    // Two steps, each with its own test: the pointer's word at +0x60 gives the object, whose words
    // up to +0x20 are then printed. A bad object still shows its address.
    const uint32_t q = checked_guest_word(rdram, pointer + 0x60);
    if (!is_guest_word(q) || !is_guest_word(q + 0x20)) {
        line.add(" p60=%08x object=none", q);
        return;
    }
    const auto w = [&](uint32_t offset) { return checked_guest_word(rdram, q + offset); };
    // The word at +0xC is shown as two halves, high half first: 0x00120034 prints as p60_c=0012
    // and p60_e=0034.
    line.add(" p60=%08x p60_0=%08x p60_4=%08x p60_8=%08x p60_c=%04x p60_e=%04x p60_10=%08x p60_14=%08x "
             "p60_18=%08x p60_1c=%08x p60_20=%08x",
             q, w(0), w(4), w(8), w(0xC) >> 16, w(0xC) & 0xFFFF, w(0x10), w(0x14), w(0x18), w(0x1C), w(0x20));
}

void diag_trace_ud4_pivot_enter(const uint8_t* rdram, const GuestCpuContext* ctx) {
    int32_t glidx = -1;
    if (!diag_ud4_gate(rdram, glidx)) {
        return;
    }
    // Taken before the count goes up, so it is true for just one gated call in the run.
    const bool first = g_pivot.calls == 0;
    g_pivot.calls++;
    g_pivot.node = reg(ctx, kA0);
    g_pivot.glidx = glidx;
    // The frame base is taken as 0x78 bytes below sp at entry. With sp=80200000 the frame is
    // 801fff88, and its sp38 word is read at 801fffc0.
    g_pivot.frame = reg(ctx, kSp) - 0x78;
    g_pivot.np_count = 0;
    // Without the walkstart switch only the first gated step opens the window. Later steps still
    // get enter and leave lines, but their nested calls print nothing.
    g_pivot.active = first || walkstart_switch();
    TraceLine line;
    line.add("[ud4-ncbapivot] enter seq=%u glidx=%d first=%d ra=%08x a0=%08x a1=%08x a2=%08x a3=%08x sp=%08x "
             "frame=%08x f0=%08x f12=%08x",
             next_ud_trace_seq(), glidx, first ? 1 : 0, reg(ctx, kRa), reg(ctx, kA0), reg(ctx, kA1),
             reg(ctx, kA2), reg(ctx, kA3), reg(ctx, kSp), g_pivot.frame, fpr_bits(ctx, 0), fpr_bits(ctx, 12));
    print_fpu(line, ctx);
    diag_print_game_state(rdram, line, glidx);
    diag_print_camera_node(rdram, line, g_pivot.node);
    diag_print_player_camera_record(rdram, line);
    diag_print_player_pose(rdram, line);
    line.add("\n").write();
}

void diag_trace_ud4_pivot_leave(const uint8_t* rdram, const GuestCpuContext* ctx) {
    // Leave does not ask the gate again: the index saved by enter decides, so a traced enter gets
    // its leave line even if the demo has moved on, and an untraced one gets none.
    if (g_pivot.glidx < 0) {
        return;
    }
    TraceLine line;
    line.add("[ud4-ncbapivot] leave seq=%u glidx=%d active=%d v0=%08x f0=%08x", next_ud_trace_seq(),
             g_pivot.glidx, g_pivot.active ? 1 : 0, reg(ctx, kV0), fpr_bits(ctx, 0));
    print_fpu(line, ctx);
    diag_print_pivot_frame(rdram, line);
    // Uses the node saved at entry, because a0 may hold something else by the time the step
    // returns.
    diag_print_camera_node(rdram, line, g_pivot.node);
    diag_print_player_camera_record(rdram, line);
    diag_print_player_pose(rdram, line);
    line.add("\n").write();
    // Both values are copied before the reset, since the stop below still needs them.
    const bool was_active = g_pivot.active;
    const int32_t glidx = g_pivot.glidx;
    g_pivot.active = false;
    g_pivot.glidx = -1;
    if (was_active && first_tick_switch()) {
        TraceLine().add("[ud4-ncbapivot] FIRST_TICK_STOP after glidx=%d\n", glidx).write();
        // Rows written without a flush (the demo rows) must survive the stop, which runs no exit handlers.
        std::fflush(nullptr);
        ::_exit(0);
    }
}

void diag_trace_ud4_camera_overlay_call(const uint8_t* rdram, const GuestCpuContext* ctx, uint32_t overlay,
                                        uint32_t entry, int leave) {
    int32_t glidx = -1;
    // Shares the gate, its latch and the sequence numbers with the pivot traces, but leaves the
    // open window alone.
    if (!diag_ud4_gate(rdram, glidx)) {
        return;
    }
    TraceLine line;
    line.add("[ud4-cam-ovl] %s seq=%u ovl=%u ep=%u ra=%08x a0=%08x", leave != 0 ? "leave" : "enter",
             next_ud_trace_seq(), overlay, entry, reg(ctx, kRa), reg(ctx, kA0));
    diag_print_game_state(rdram, line, glidx);
    diag_print_camera_node(rdram, line, reg(ctx, kA0));
    diag_print_player_camera_record(rdram, line);
    line.add("\n").write();
}

void diag_trace_np_call(const char* name, uint32_t pc, const uint8_t* rdram, const GuestCpuContext* ctx,
                        int enter) {
    if (!g_pivot.active || rdram == nullptr) {
        return;
    }
    // Only enters count, so a leave line shows the number of enters so far, not that of its own
    // enter: two calls, one inside the other, print n=1, 2, 2, 2.
    if (enter != 0) {
        g_pivot.np_count++;
    }
    TraceLine line;
    line.add("[ud4-np-call] %s n=%d name=%s pc=%08x glidx=%d ra=%08x a0=%08x a1=%08x a2=%08x a3=%08x v0=%08x "
             "f0=%08x f2=%08x f12=%08x f14=%08x",
             enter != 0 ? "enter" : "leave", g_pivot.np_count, name, pc, g_pivot.glidx, reg(ctx, kRa),
             reg(ctx, kA0), reg(ctx, kA1), reg(ctx, kA2), reg(ctx, kA3), reg(ctx, kV0), fpr_bits(ctx, 0),
             fpr_bits(ctx, 2), fpr_bits(ctx, 12), fpr_bits(ctx, 14));
    print_fpu(line, ctx);
    // For this one entry address the line also shows the word at +8 of the object that the node
    // points to at +0x60.
    if (enter != 0 && pc == 0x80112C3C && is_guest_word(g_pivot.node + 0x60) && is_guest_word(g_pivot.node)) {
        const uint32_t q = checked_guest_word(rdram, g_pivot.node + 0x60);
        if (!is_guest_word(q) || !is_guest_word(q + 8)) {
            line.add(" 80112C3C_sel p60=none");
        } else {
            const uint32_t w8 = checked_guest_word(rdram, q + 8);
            // t7 is that word minus 1 in unsigned arithmetic, and sltiu5 tells whether t7 is below
            // 5. A word of 5 gives t7=00000004 and 1; a word of 0 wraps to ffffffff and gives 0,
            // as does 6.
            line.add(" 80112C3C_sel p60=%08x p60_0=%08x p60_4=%08x p60_8=%08x t7=%08x sltiu5=%d", q,
                     checked_guest_word(rdram, q), checked_guest_word(rdram, q + 4), w8, w8 - 1,
                     w8 >= 1 && w8 <= 5 ? 1 : 0);
        }
    }
    // The argument registers are tried as addresses; one that holds a plain number normally shows
    // as "none".
    print_triple(rdram, line, "va0", reg(ctx, kA0));
    print_triple(rdram, line, "va1", reg(ctx, kA1));
    print_triple(rdram, line, "va2", reg(ctx, kA2));
    diag_print_pivot_frame(rdram, line);
    diag_print_camera_node(rdram, line, g_pivot.node);
    diag_print_player_camera_record(rdram, line);
    line.add("\n").write();
}

} // namespace velto_diag
