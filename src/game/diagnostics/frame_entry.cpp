/*
 * Prints two kinds of trace lines from guest memory, which it only reads: a CSV row for each new
 * demo position, and the records, checkpoints and camera calls of one mode/stage/sub/map window.
 * The parity half counts in g_parity and stands alone. In the ud5 half, diag_ud5_window_step opens
 * and closes the window and advances the tick, while the checkpoint and camera-call functions
 * print only while g_ud5.open is set. The step therefore has to run before them, and each call to
 * it counts as one logic tick.
 */
#include "game/diagnostics/frame_entry.h"

#include <algorithm>
#include <cmath>

#include "game/diagnostics/attract_gate.h"
#include "game/diagnostics/guest_reads.h"
#include "game/diagnostics/switchboard.h"
#include "game/diagnostics/trace_line.h"

namespace velto_diag {

namespace {

constexpr uint32_t kEpochMarker = 0x54524143; // "TRAC"
constexpr uint32_t kCameraHolderWord = 0x80127728;

// `calls` also counts calls that print no row, so gaps in the seq column are normal. `last_post`
// starts at -1, which no accepted position (1 to 421) can equal, so the first one is printed.
struct ParityState {
    uint64_t calls = 0;
    uint64_t vi = 0;
    int32_t last_post = -1;
    int64_t clock_base = 0;
    bool header_printed = false;
};
ParityState g_parity;
Ud5WindowState g_ud5;

// The parity switch as the hooks keep it: read once.
bool parity_kept() {
    // The static is set on the first call and holds for the life of the process;
    // reset_frame_entry_state does not make it read the switch again.
    static const bool on = diag_demo1_parity_enabled();
    return on;
}

// Reinterprets the 32 bits as signed, so a word of FFFFFFFF prints as -1.
int32_t signed_word(const uint8_t* rdram, uint32_t address) {
    return static_cast<int32_t>(checked_guest_word(rdram, address));
}

} // namespace

// Hands out the live state, not a snapshot: a reference kept by the caller changes with the next
// step or reset.
const Ud5WindowState& ud5_window() {
    return g_ud5;
}

// Returns the number before the increment, so the calls of one tick get 0, 1, 2 and the next
// window step starts again at 0.
uint32_t ud5_take_camera_call() {
    return g_ud5.calls_in_tick++;
}

// Stays 0 until a window step has run with the switch on and memory present; after that the marker
// is kept, in or out of the window, until the reset.
uint32_t ud5_epoch_marker() {
    return g_ud5.marker_on ? kEpochMarker : 0;
}

void diag_parity_count_vi() {
    if (parity_kept()) {
        g_parity.vi++;
    }
}

void diag_parity_row(const uint8_t* rdram) {
    if (!parity_kept() || rdram == nullptr) {
        return;
    }
    g_parity.calls++;
    const DemoWords words = read_demo_words(rdram);
    // Rejected calls leave last_post alone. If position 7 is first seen while the player word is
    // not a guest address, a later call still at 7 prints the row once the player is there.
    if (words.position < 1 || words.position > 421 || words.mode != 5 || words.stage != 0 || words.sub != 0 ||
        words.position == g_parity.last_post || !is_guest_word(words.player)) {
        return;
    }
    g_parity.last_post = words.position;
    const int64_t now = trace_clock_ns();
    if (!g_parity.header_printed) {
        g_parity.header_printed = true;
        // Elapsed times count from the first printed row, which therefore shows 0.
        g_parity.clock_base = now;
        TraceLine()
            .add(
                "[demo1-parity-header] %s\n",
                "phase,pc,seq,elapsed_ns,vi,gs_bits,gs,mode,stage,sub,map,post,consumed,count,r0,r1,r2,r3,r4,"
                "r5,rmx,rmy,bx,by,bang,bdist,yaw,ideal,phys_yaw,yaw_b,px,py,pz,px_b,py_b,pz_b,ppx,ppy,ppz,vx,"
                "vy,vz,vx_b,vz_b,velxz,tspd,tspd_b,accel,mult,ptype,px_prev,px_cur,px_next,anim_id,anim_"
                "timer,anim_dur,anim_phase,camx,camy,camz,camctrl,sel")
            .write(false);
    }
    // Positions are one ahead of the record they consumed: position 1 reads record 0 and 421 reads
    // record 420. The lower bound of 1 above keeps this index from going negative.
    uint8_t record[6];
    read_demo_record(rdram, words.position - 1, record);
    const PlayerView p = read_player(rdram, words.player);
    const uint32_t gs_bits = checked_guest_word(rdram, kGsWord);
    const uint32_t camera = checked_guest_word(rdram, kCameraObjectWord);
    const float cam[3] = {guest_float_or(rdram, camera), guest_float_or(rdram, camera + 4),
                          guest_float_or(rdram, camera + 8)};
    const uint32_t camera_record = player_camera_record(rdram, p.sel);
    const float camctrl = camera_record != 0 ? guest_float_or(rdram, camera_record + 0x1C) : 0.0f;
    const float velxz = std::sqrt(p.vel[0] * p.vel[0] + p.vel[2] * p.vel[2]);
    // The arguments must stay in the order of the header's columns. Nine significant digits are
    // enough to restore a float exactly, and the hex columns show the raw bits beside some of
    // them.
    TraceLine()
        .add("[demo1-parity] ")
        .add("%s,%08x,%llu,%llu,%llu,%08x,%.9g,%d,%d,%d,%d,%d,%d,%d,%u,%u,%u,%u,%u,%u,%.9g,%.9g,%.9g,%.9g,%."
             "9g,"
             "%.9g,%.9g,%.9g,%.9g,%08x,%.9g,%.9g,%.9g,%08x,%08x,%08x,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%08x,%08x,"
             "%.9g,%.9g,%08x,%.9g,%.9g,%d,%d,%d,%d,%d,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%d\n",
             "entry_800151BC", 0x800151BCu, static_cast<unsigned long long>(g_parity.calls),
             static_cast<unsigned long long>(now - g_parity.clock_base),
             static_cast<unsigned long long>(g_parity.vi), gs_bits, double(float_of(gs_bits)), words.mode,
             words.stage, words.sub, words.map, words.position, words.position - 1,
             signed_word(rdram, kDemoCountWord), record[0], record[1], record[2], record[3], record[4],
             record[5], double(float_of(checked_guest_word(rdram, kStickRemapX))),
             double(float_of(checked_guest_word(rdram, kStickRemapY))), double(p.stick[0]),
             double(p.stick[1]), double(p.stick[2]), double(p.stick[3]), double(p.yaw), double(p.ideal),
             double(p.phys_yaw), bits_of(p.yaw), double(p.x), double(p.y), double(p.z), p.x_bits, p.y_bits,
             p.z_bits, double(p.ppos[0]), double(p.ppos[1]), double(p.ppos[2]), double(p.vel[0]),
             double(p.vel[1]), double(p.vel[2]), bits_of(p.vel[0]), bits_of(p.vel[2]), double(velxz),
             double(p.tspd), p.tspd_bits, double(p.accel), double(p.mult), p.ptype, p.state[0], p.state[1],
             p.state[2], p.anim_id, double(p.anim_timer), double(p.anim_duration), double(p.anim_phase),
             double(cam[0]), double(cam[1]), double(cam[2]), double(camctrl), p.sel)
        .write(false);
}

void diag_ud5_window_step(const uint8_t* rdram) {
    const auto next_tick = [] {
        g_ud5.logic_tick++;
        g_ud5.calls_in_tick = 0;
        g_ud5.call_seq = 0;
    };
    if (!diag_ud5_enabled() || rdram == nullptr) {
        // The tick advances even when nothing is traced, so logic_tick still counts every step.
        next_tick();
        return;
    }
    g_ud5.marker_on = true;
    const DemoWords words = read_demo_words(rdram);
    const bool in_window = words.mode == 5 && words.stage == 0 && words.sub == 5 && words.map == 296;
    if (in_window && !g_ud5.open) {
        g_ud5.ud5epoch++;
        g_ud5.open = true;
        // No record has been reported in this window yet, so ordinal 0 will differ and be printed.
        g_ud5.rec_ord = -1;
        TraceLine()
            .add("[ud5-epoch-entry] runtime=RT epoch=%u ud5epoch=%u stage=%u sub=%u map=%d mode=%d "
                 "logic_tick=%llu\n",
                 ud5_epoch_marker(), g_ud5.ud5epoch, words.stage, words.sub, words.map, words.mode,
                 static_cast<unsigned long long>(g_ud5.logic_tick))
            .write();
        // Needs `open` set already, or the checkpoint would return at once. It runs before
        // next_tick, so the entry lines carry the tick before the increment: entry at 41, first
        // record at 42.
        diag_ud5_checkpoint(rdram, "map-entry");
    } else if (!in_window) {
        // Leaving the window ends the epoch; coming back takes the next ud5epoch number and
        // reports records afresh.
        g_ud5.open = false;
    }
    next_tick();
    if (!g_ud5.open || !is_guest_word(checked_guest_word(rdram, kDemoInputWord))) {
        return;
    }
    const int32_t ordinal = words.record_ordinal();
    // A record that lasts several ticks is printed only on the first of them.
    if (ordinal == g_ud5.rec_ord) {
        return;
    }
    g_ud5.rec_ord = ordinal;
    uint8_t record[6];
    uint32_t address = 0;
    read_demo_record(rdram, ordinal, record, &address);
    // The first two bytes print as signed stick values, so B0 is -80; the next two join high byte
    // first, so 80 and 10 give 8010.
    TraceLine()
        .add("[ud5-record] runtime=RT epoch=%u ud5epoch=%u stage=0 sub=5 map=296 rec_ord=%d rec_ptr=%08x "
             "raw6=%02x%02x%02x%02x%02x%02x stick=(%d,%d) btn=%04x logic_tick=%llu\n",
             ud5_epoch_marker(), g_ud5.ud5epoch, ordinal, address, record[0], record[1], record[2], record[3],
             record[4], record[5], static_cast<int8_t>(record[0]), static_cast<int8_t>(record[1]),
             (unsigned{record[2]} << 8) | record[3], static_cast<unsigned long long>(g_ud5.logic_tick))
        .write();
    if (ordinal == 0) {
        diag_ud5_checkpoint(rdram, "r0-record-consume");
    }
}

// Follows a chain of guest pointers, holder to sub to node, and reads each level only if the
// pointer before it is a guest address. Where the chain breaks, the remaining fields print as 0.
void diag_ud5_checkpoint(const uint8_t* rdram, const char* phase) {
    if (!g_ud5.open || rdram == nullptr) {
        return;
    }
    const uint32_t holder = checked_guest_word(rdram, kCameraHolderWord);
    uint32_t sub = 0, node = 0, sub80 = 0, sub84 = 0, sub88 = 0, node34 = 0, node3c = 0, node50 = 0,
             node58 = 0;
    if (is_guest_word(holder)) {
        sub = guest_word_or(rdram, holder + 4);
    }
    if (is_guest_word(sub)) {
        node = guest_word_or(rdram, sub + 4);
        sub80 = guest_word_or(rdram, sub + 0x80);
        sub84 = guest_word_or(rdram, sub + 0x84);
        sub88 = guest_word_or(rdram, sub + 0x88);
    }
    if (is_guest_word(node)) {
        node34 = guest_word_or(rdram, node + 0x34);
        node3c = guest_word_or(rdram, node + 0x3C);
        node50 = guest_word_or(rdram, node + 0x50);
        node58 = guest_word_or(rdram, node + 0x58);
    }
    TraceLine()
        .add("[ud5-checkpoint] runtime=RT phase=%s tick=%llu rec_ord=%d cam_obj=%08x cam_sub=%08x node=%08x "
             "sub_80=%08x sub_84=%08x (%.6f) sub_88=%08x node_34=%08x node_3c=%08x node_50=%08x (%.6f) "
             "node_58=%08x (%.6f)\n",
             phase, static_cast<unsigned long long>(g_ud5.logic_tick), g_ud5.rec_ord, holder, sub, node,
             sub80, sub84, double(float_of(sub84)), sub88, node34, node3c, node50, double(float_of(node50)),
             node58, double(float_of(node58)))
        .write();
}

// Prints one line per call while the window is open. call_seq advances here and restarts each
// tick, whereas cam_ord is the count that ud5_take_camera_call advances.
void diag_ud5_cam_call(const uint8_t* rdram, uint32_t ra, uint32_t pc, const char* name,
                       uint32_t default_site) {
    if (!g_ud5.open || rdram == nullptr) {
        return;
    }
    g_ud5.call_seq++;
    const int32_t ordinal = read_demo_words(rdram).record_ordinal();
    uint8_t record[6];
    read_demo_record(rdram, ordinal, record);
    // A MIPS call returns past its delay slot, so the call site is ra - 8: ra 80015204 gives
    // 800151FC. Below 8 the subtraction would wrap, and default_site is printed instead.
    TraceLine()
        .add(
            "[ud5-cam-call] runtime=RT epoch=%u ud5epoch=%u stage=0 sub=5 map=296 rec_ord=%d "
            "raw6=%02x%02x%02x%02x%02x%02x logic_tick=%llu cam_ord=%u fn=%s pc=%08x callsite_pc=%08x ra=%08x "
            "call_seq=%u\n",
            ud5_epoch_marker(), g_ud5.ud5epoch, ordinal, record[0], record[1], record[2], record[3],
            record[4], record[5], static_cast<unsigned long long>(g_ud5.logic_tick), g_ud5.calls_in_tick,
            name, pc, ra >= 8 ? ra - 8 : default_site, ra, g_ud5.call_seq)
        .write();
}

// Compares the two keys byte for byte except byte 9, so a change in that byte alone still counts
// as unchanged.
bool diag_pads_unchanged(const ControllerLogKey& key, const ControllerLogKey& last) {
    const auto same = [&](size_t first, size_t end) {
        return std::equal(key.bytes.begin() + first, key.bytes.begin() + end, last.bytes.begin() + first);
    };
    return same(0, 9) && same(10, key.bytes.size());
}

// Clears counters, window and marker, so the next parity row prints the header again and restarts
// its clock.
void reset_frame_entry_state() {
    g_parity = {};
    g_ud5 = {};
}

} // namespace velto_diag
