/*
 * Turns demo words, the player record, the actor array and the camera in console memory into trace
 * lines. The per-tick functions share one shape: return early unless the demo words and player
 * pointer fit, take a PlayerView and a demo input Sample, compare them with what earlier calls
 * left in g_tick, g_shot, g_sync or the drift index, then write. Their differences and edges
 * therefore depend on being called once per tick, in order. The overlay-call trace keeps no state.
 * The shot-input hook runs the translation given to bind_shot_input and reports its result.
 */
#include "game/diagnostics/attract_traces.h"

#include <atomic>
#include <cmath>

#include "game/diagnostics/attract_gate.h"
#include "game/diagnostics/guest_reads.h"
#include "game/diagnostics/switchboard.h"
#include "game/diagnostics/trace_line.h"

namespace velto_diag {

namespace {

constexpr uint32_t kPadStickX = 0x80079B42, kPadStickY = 0x80079B43;
constexpr uint32_t kActorArrayWord = 0x80136EE0;
constexpr uint32_t kEggKinds = 0x80117E20;
// Stride of the actor array in bytes. actor_list also demands this value in the array header, so a
// different layout yields an empty list instead of misread records.
constexpr uint32_t kActorSize = 156;
// Caps the lines and work one tick can cost when the array is long or its end pointer is odd.
constexpr uint32_t kMaxActors = 64;
// MIPS register numbers, used as indexes into the context's gpr array: v0 carries the result, a0
// to a3 the first four arguments.
constexpr int kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7;

// Plain fields without locking: the tick traces all run on the one guest thread that makes the
// overlay calls.
struct DemoTickState {
    bool have_prev = false;
    int32_t prev_position = -1;
    float prev_x = 0, prev_z = 0;
    // Latched at the first sign of playback, so later ticks on which nothing moves still get a
    // line.
    bool started = false;
    // Lines written so far; raised before formatting, so the printed n runs from 1 to 240.
    uint64_t lines = 0;
};
// Follows one shot per process: wait for the first press, trace a window around it, then set done
// and stay silent.
struct ShotState {
    bool done = false;
    int32_t prev_position = -1;
    // -1 until the first press is seen; its sign is what tells the two window rules and the two
    // actor filters apart.
    int32_t fire_position = -1;
    uint64_t fire_tick = 0;
    uint16_t prev_buttons = 0;
    // Counts only ticks at or past the fire position, not every tick traced.
    int32_t window_count = 0;
};
struct SyncState {
    // -1 means no earlier call, which makes the first adv 0. It is kept from one demo to the next,
    // so a restart shows as a negative adv: position 300 followed by 0 prints -300.
    int32_t prev_post = -1;
    bool have_clock = false;
    int64_t clock_base = 0;
};
DemoTickState g_tick;
ShotState g_shot;
SyncState g_sync;
// -1 can't equal a real index, since glidx() is never below 0, so the first tick inside the drift
// window gets through the duplicate test.
int32_t g_drift_last_glidx = -1;
uint64_t g_demo7_logic_tick = 0;
// Atomic, unlike the trace state, so that binding and calling may happen on different threads. It
// is null until bind_shot_input stores a translation.
std::atomic<GuestFunction*> g_shot_input{nullptr};

// The demo input record the traces sample: stick x, stick y (signed) and the buttons.
struct Sample {
    int32_t x = 0, y = 0;
    uint32_t buttons = 0;
};

// Callers choose the ordinal, and they differ: the demo and shot tick traces pass the raw
// position, the sync and drift traces pass glidx(). At position 40 the first two print record 40
// and the others record 39.
Sample sample_at(const uint8_t* rdram, int32_t ordinal) {
    uint8_t bytes[6];
    Sample s;
    if (read_demo_record(rdram, ordinal, bytes)) {
        // The stick bytes are two's complement: 0xB0 becomes -80, not 176.
        s.x = static_cast<int8_t>(bytes[0]);
        s.y = static_cast<int8_t>(bytes[1]);
        // High byte first: bytes 0x10 and 0x08 give 0x1008. When the record can't be read the
        // sample stays all zero, which looks the same as an idle pad.
        s.buttons = (uint32_t{bytes[2]} << 8) | bytes[3];
    }
    return s;
}

// Takes the bits of the word as a float. In this code it is given fixed addresses, or offsets from
// a pointer whose range was tested with is_guest_word beforehand; for an untested pointer use the
// guest_*_or readers.
float game_float(const uint8_t* rdram, uint32_t address) {
    return float_of(checked_guest_word(rdram, address));
}

int32_t game_word(const uint8_t* rdram, uint32_t address) {
    return static_cast<int32_t>(checked_guest_word(rdram, address));
}

// Sign-extends the byte, so the printed pad values use the same scale as the sample's stick
// values.
int32_t pad_byte(const uint8_t* rdram, uint32_t address) {
    return static_cast<int8_t>(checked_guest_byte(rdram, address));
}

// Callers pass x and z parts, so velxz, tvelxz and dposxz leave height out: 3 and 4 give 5
// whatever y is.
float length2(float a, float b) {
    return std::sqrt(a * a + b * b);
}

// The actor array's elements: [first, first + count x 156), or count 0 when the header does not hold.
struct ActorList {
    uint32_t first = 0;
    uint32_t count = 0;
};

// Follows the array word to a three-word header: element size, first element, end. Any failed
// check gives count 0, so callers can loop over the result without testing it.
ActorList actor_list(const uint8_t* rdram) {
    const uint32_t header = checked_guest_word(rdram, kActorArrayWord);
    // Testing the header's first and last word comes before reading through it; the size
    // comparison then rejects memory that is readable but holds something else.
    if (!is_guest_word(header) || !is_guest_word(header + 8) ||
        checked_guest_word(rdram, header) != kActorSize) {
        return {};
    }
    const uint32_t first = checked_guest_word(rdram, header + 4), end = checked_guest_word(rdram, header + 8);
    // end < first must be ruled out before the subtraction, which is unsigned and would wrap to a
    // huge length. A span shorter than one record counts as empty.
    if (!is_guest_word(first) || !is_guest_word(end) || end < first || end - first < kActorSize) {
        return {};
    }
    // Rounds down, so a partial record at the end is ignored: 400 bytes give 2 actors, and 20000
    // bytes give 128, cut to 64.
    const uint32_t count = (end - first) / kActorSize;
    return {first, count < kMaxActors ? count : kMaxActors};
}

struct Actor {
    uint32_t address = 0;
    float x = 0, y = 0, z = 0, ry = 0;
    uint32_t sys = 0, d0 = 0, idw = 0;
    // The id is the low 9 bits of the word, 0 to 511; the bits above are dropped. 0x551 gives
    // 0x151, which is 337.
    uint32_t id() const { return idw & 0x1FF; }
};

// Each field goes through a reader with a fallback, so an address that was never tested, such as
// an argument register, can be passed in.
Actor actor_at(const uint8_t* rdram, uint32_t address) {
    Actor a;
    a.address = address;
    a.x = guest_float_or(rdram, address + 0x04);
    a.y = guest_float_or(rdram, address + 0x08);
    a.z = guest_float_or(rdram, address + 0x0C);
    a.sys = guest_word_or(rdram, address + 0x10);
    a.d0 = guest_word_or(rdram, address + 0x18);
    a.ry = guest_float_or(rdram, address + 0x48);
    a.idw = guest_word_or(rdram, address + 0x6C);
    return a;
}

// Maps every kind outside 1 to 7, including the -1 for an unreadable slot, to "?", so the result
// can go straight to a %s.
const char* egg_name(int32_t kind) {
    static constexpr const char* kNames[] = {"?",         "BLUE", "FIRE",   "GRENADE",
                                             "CLOCKWORK", "ICE",  "GOLDEN", "PROXIMITY"};
    return kind >= 1 && kind <= 7 ? kNames[kind] : "?";
}

// The player's egg slot and the kind in it: -1, -1 when the player fails the check or the slot is not 0..7.
void egg_of(const uint8_t* rdram, int32_t& slot, int32_t& kind) {
    const uint32_t player = checked_guest_word(rdram, kPlayerWord);
    slot = -1, kind = -1;
    if (!is_guest_word(player)) {
        return;
    }
    slot = static_cast<int32_t>(guest_word_or(rdram, player + 0x64));
    // The range test guards the one-byte-per-slot table. A slot outside it is handed back as read,
    // and only kind stays -1.
    if (slot >= 0 && slot <= 7) {
        kind = checked_guest_byte(rdram, kEggKinds + static_cast<uint32_t>(slot));
    }
}

// Picks the overlays that get [shot-ovl] lines. It must keep covering 534 to 540 and 552, because
// the [shot-egg] line is reached only after this test passes.
bool shot_overlay(uint32_t overlay) {
    return (overlay >= 126 && overlay <= 129) || (overlay >= 534 && overlay <= 540) || overlay == 552 ||
           overlay == 837 || overlay == 841 || overlay == 842;
}

// nullptr marks an overlay whose a0 is not treated as an egg actor; the caller then leaves out the
// [shot-egg] line.
const char* egg_actor_name(uint32_t overlay) {
    switch (overlay) {
    case 534:
        return "cheggclockwork";
    case 535:
        return "cheggfire";
    case 536:
        return "chegggolden";
    case 537:
        return "chegggrenade";
    case 538:
        return "cheggice";
    case 539:
        return "cheggnormal";
    case 540:
        return "cheggproximity";
    case 552:
        return "cheggsplode";
    default:
        return nullptr;
    }
}

} // namespace

uint64_t demo7_logic_tick() {
    return g_demo7_logic_tick;
}

void diag_trace_demo_tick(const uint8_t* rdram, uint64_t tick) {
    if (rdram == nullptr) {
        return;
    }
    const DemoWords words = read_demo_words(rdram);
    if (words.player == 0 || !is_guest_word(words.player) || words.mode != 5) {
        return;
    }
    const PlayerView p = read_player(rdram, words.player);
    const Sample sample = sample_at(rdram, words.position);
    const bool had_prev = g_tick.have_prev;
    const int32_t adv = had_prev ? words.position - g_tick.prev_position : 0;
    if (had_prev) {
        g_tick.prev_position = words.position;
    }
    g_tick.have_prev = true;
    const float dx = had_prev ? p.x - g_tick.prev_x : 0.0f, dz = had_prev ? p.z - g_tick.prev_z : 0.0f;
    const float dposxz = length2(dx, dz);
    // Either the playback position advanced or the player moved more than one unit horizontally.
    // Until one of these happens, the ticks use up none of the 240 lines.
    if (adv > 0 || dposxz > 1.0f) {
        g_tick.started = true;
    } else if (!g_tick.started) {
        return;
    }
    if (g_tick.lines >= 240) {
        return;
    }
    g_tick.lines++;
    // Here glidx is the raw position, not glidx(). The middle tvel value is a literal 0.0 because
    // PlayerView holds only the x and z parts. Arguments must stay in step with the format string
    // in number, order and type.
    TraceLine()
        .add("[demo-tick] tick=%llu map=%d glidx=%d adv=%d count=%d ptype=%.0f sample=(%d,%d,%04x) "
             "pad=(%d,%d) "
             "remap=(%.2f,%.2f) bstick=(%.2f,%.2f) bang=%.1f bdist=%.2f ideal=%.1f yaw=%.1f phys_yaw=%.1f "
             "tspd=%.1f mult=%.4f accel=%.2f vel=(%.1f,%.1f,%.1f) velxz=%.1f tvel=(%.1f,%.1f,%.1f) "
             "tvelxz=%.1f dpos=(%.2f,%.2f) dposxz=%.1f pos=(%.1f,%.1f,%.1f) ppos=(%.1f,%.1f,%.1f) gs=%.5f "
             "fc=%d "
             "px=%d goto=(%.1f,%.1f,%.1f) n=%llu\n",
             static_cast<unsigned long long>(tick), words.map, words.position, adv,
             game_word(rdram, kDemoCountWord), double(p.ptype_float), sample.x, sample.y, sample.buttons,
             pad_byte(rdram, kPadStickX), pad_byte(rdram, kPadStickY),
             double(game_float(rdram, kStickRemapX)), double(game_float(rdram, kStickRemapY)),
             double(p.stick[0]), double(p.stick[1]), double(p.stick[2]), double(p.stick[3]), double(p.ideal),
             double(p.yaw), double(p.phys_yaw), double(p.tspd), double(p.mult), double(p.accel),
             double(p.vel[0]), double(p.vel[1]), double(p.vel[2]), double(length2(p.vel[0], p.vel[2])),
             double(p.tvel_x), 0.0, double(p.tvel_z), double(length2(p.tvel_x, p.tvel_z)), double(dx),
             double(dz), double(dposxz), double(p.x), double(p.y), double(p.z), double(p.ppos[0]),
             double(p.ppos[1]), double(p.ppos[2]), double(game_float(rdram, kGsWord)),
             game_word(rdram, kFcWord), p.state[0], double(p.go_to[0]), double(p.go_to[1]),
             double(p.go_to[2]), static_cast<unsigned long long>(g_tick.lines))
        .write();
    g_tick.prev_x = p.x;
    g_tick.prev_z = p.z;
}

// Looks for the first press of button bit 0x0008 in the demo input, then lists the player and the
// actors around that moment. Samples come from the demo record, so the press is seen by playback
// position and not from the live pad.
void diag_trace_shot_tick(const uint8_t* rdram, uint64_t tick) {
    if (!diag_shot_enabled() || rdram == nullptr) {
        return;
    }
    const DemoWords words = read_demo_words(rdram);
    if (!is_guest_word(words.player) || words.mode != 5) {
        return;
    }
    const PlayerView p = read_player(rdram, words.player);
    const Sample sample = sample_at(rdram, words.position);
    const int32_t count = game_word(rdram, kDemoCountWord);
    if (g_shot.done) {
        return;
    }
    const int32_t position = words.position;
    const int32_t adv = g_shot.prev_position >= 0 ? position - g_shot.prev_position : 0;
    const float velxz = length2(p.vel[0], p.vel[2]);
    // A rising edge: the bit is set now and was clear on the previous tick. Going from 0x0000 to
    // 0x0008 counts, holding it from 0x0008 to 0x000C does not. The fire_position test keeps later
    // presses from restarting the window.
    if (g_shot.fire_position < 0 && (sample.buttons & 0x0008) != 0 && (g_shot.prev_buttons & 0x0008) == 0) {
        g_shot.fire_position = position;
        g_shot.fire_tick = tick;
        TraceLine()
            .add("[shot-fire] FIRST_CUP_EDGE tick=%llu glidx=%d adv=%d sample=(%d,%d,%04x) "
                 "pos=(%.2f,%.2f,%.2f) "
                 "velxz=%.2f yaw=%.2f ideal=%.2f tspd=%.1f px=%d map=%d count=%d\n",
                 static_cast<unsigned long long>(tick), position, adv, sample.x, sample.y, sample.buttons,
                 double(p.x), double(p.y), double(p.z), double(velxz), double(p.yaw), double(p.ideal),
                 double(p.tspd), p.state[0], words.map, count)
            .write(false);
    }
    // Read after the edge test, so the tick of the press already falls under the rules for a known
    // shot.
    const int32_t fire = g_shot.fire_position;
    // Before a press, only positions 306 to 360 are traced. After a press at 320, every tick from
    // position 304 on is, until the count ends the window; a demo that restarts at 0 stays silent
    // until it reaches 304.
    const bool in_window = (fire >= 0 && position >= fire - 16 && g_shot.window_count <= 80) ||
                           (fire < 0 && position >= 306 && position <= 360);
    if (in_window) {
        TraceLine()
            .add("[shot-tick] tick=%llu glidx=%d adv=%d btn=%04x stick=(%d,%d) pos=(%.2f,%.2f,%.2f) "
                 "vel=(%.2f,%.2f) velxz=%.2f yaw=%.2f ideal=%.2f tspd=%.1f px=%d map=%d\n",
                 static_cast<unsigned long long>(tick), position, adv, sample.buttons, sample.x, sample.y,
                 double(p.x), double(p.y), double(p.z), double(p.vel[0]), double(p.vel[2]), double(velxz),
                 double(p.yaw), double(p.ideal), double(p.tspd), p.state[0], words.map)
            .write(false);
        const ActorList list = actor_list(rdram);
        for (uint32_t i = 0; i < list.count; i++) {
            const Actor a = actor_at(rdram, list.first + i * kActorSize);
            const float ddx = a.x - p.x, ddy = a.y - p.y, ddz = a.z - p.z;
            const float d = std::sqrt(ddx * ddx + ddy * ddy + ddz * ddz);
            // Without a shot yet, only actors within 1200 units of the player are listed, height
            // included. Once fired, all listed actors are, because the egg may travel far from the
            // player.
            if (fire >= 0 || d <= 1200.0f) {
                TraceLine()
                    .add("[shot-act] tick=%llu glidx=%d i=%u act=%08x pos=(%.2f,%.2f,%.2f) d=%.2f ry=%.1f "
                         "sys=%08x d0=%08x mid=%u idw=%08x\n",
                         static_cast<unsigned long long>(tick), position, i, a.address, double(a.x),
                         double(a.y), double(a.z), double(d), double(a.ry), a.sys, a.d0, a.id(), a.idw)
                    .write(false);
            }
        }
        if (fire >= 0 && position >= fire) {
            // The press tick finds the count at 0, so 80 ticks pass and the 81st, finding 80,
            // writes WINDOW_DONE after its own tick and actor lines. From then on, done makes
            // every call return early.
            if (g_shot.window_count++ >= 80) {
                g_shot.done = true;
                TraceLine()
                    .add("[shot-fire] WINDOW_DONE tick=%llu fire_tick=%llu fire_glidx=%d\n",
                         static_cast<unsigned long long>(tick),
                         static_cast<unsigned long long>(g_shot.fire_tick), fire)
                    .write(false);
            }
        }
    }
    // Updated outside the window too. Otherwise a button held since before position 306 would look
    // like a new press, and adv would span several ticks.
    g_shot.prev_buttons = static_cast<uint16_t>(sample.buttons);
    g_shot.prev_position = position;
}

// Writes one line per call with no limit or duplicate test, so a position that stands still for
// several ticks gives several lines, told apart by tick and wall_ms.
void diag_trace_demo_sync(const uint8_t* rdram, uint64_t tick) {
    if (!diag_demo_sync_enabled() || rdram == nullptr) {
        return;
    }
    const DemoWords words = read_demo_words(rdram);
    if (words.mode != 5 || words.player == 0 || !is_guest_word(words.player)) {
        return;
    }
    const PlayerView p = read_player(rdram, words.player);
    const int32_t post = words.position, glidx = words.glidx();
    const Sample sample = sample_at(rdram, glidx);
    const int64_t now = trace_clock_ns();
    // The clock starts at the first call that passes the checks above, so that line prints
    // wall_ms=0 and later ones the time since then, cut to whole milliseconds.
    if (!g_sync.have_clock) {
        g_sync.have_clock = true;
        g_sync.clock_base = now;
    }
    const long long wall_ms = (now - g_sync.clock_base) / 1000000;
    const int32_t adv = g_sync.prev_post >= 0 ? post - g_sync.prev_post : 0;
    g_sync.prev_post = post;
    float cam[4] = {};
    const uint32_t camera = checked_guest_word(rdram, kCameraObjectWord);
    // Tests the first and the farthest word read, 0xAC bytes in. If either fails, the camera
    // prints as four zeros.
    if (is_guest_word(camera) && is_guest_word(camera + 0xAC)) {
        cam[0] = game_float(rdram, camera), cam[1] = game_float(rdram, camera + 4);
        cam[2] = game_float(rdram, camera + 8);
        // The angle comes from two orientation values; 57.29578 turns radians into degrees. atan2
        // gives -180 to 180, and negative results are moved up a full turn: 1 at +0xAC and 0 at
        // +0xA4 give -90, printed as 270.
        float yaw =
            std::atan2(-game_float(rdram, camera + 0xAC), game_float(rdram, camera + 0xA4)) * 57.29578f;
        cam[3] = yaw < 0 ? yaw + 360.0f : yaw;
    }
    float digger[3] = {};
    uint32_t act2_id = 0, act2_sys = 0;
    float act2[3] = {};
    bool have_act2 = false;
    const ActorList list = actor_list(rdram);
    // No early exit: with several actors of id 337 the last one is printed as digger, whereas act2
    // keeps the first actor with another id of at least 2. Whatever isn't found prints as zeros.
    for (uint32_t i = 0; i < list.count; i++) {
        const Actor a = actor_at(rdram, list.first + i * kActorSize);
        if (a.id() == 337) {
            digger[0] = a.x, digger[1] = a.y, digger[2] = a.z;
        } else if (!have_act2 && a.id() >= 2) {
            have_act2 = true;
            act2_id = a.id(), act2_sys = a.sys;
            act2[0] = a.x, act2[1] = a.y, act2[2] = a.z;
        }
    }
    int32_t egg_slot = p.egg_slot, egg_kind = -1;
    if (egg_slot >= 0 && egg_slot <= 7) {
        egg_kind = checked_guest_byte(rdram, kEggKinds + static_cast<uint32_t>(egg_slot));
    }
    const uint32_t record = player_camera_record(rdram, p.sel);
    float camctrl = 0;
    int32_t cammode = -1;
    // 0x34 is the highest offset read below, so this one test also covers the [ud4-rec] line. On
    // failure camctrl stays 0 and cammode -1.
    if (record != 0 && is_guest_word(record + 0x34)) {
        camctrl = game_float(rdram, record + 0x1C);
        cammode = static_cast<int16_t>(guest_half_or(rdram, record + 0x16));
        // The same window as the demo-4 gate, positions up to 43, written out here because the
        // sync trace has already read the demo words.
        if (diag_attract_enabled() && words.stage == 0 && words.sub == 4 && post < 44) {
            // The two helpers show the same words as decimals and as raw bits; the bits reveal
            // differences too small for six decimals.
            const auto f = [&](uint32_t offset) { return double(game_float(rdram, record + offset)); };
            const auto w = [&](uint32_t offset) { return checked_guest_word(rdram, record + offset); };
            TraceLine()
                .add("[ud4-rec] glidx=%d rec=%08x eye=(%.6f,%.6f,%.6f) eye_bits=%08x,%08x,%08x "
                     "d=(%.6f,%.6f,%.6f) "
                     "camctrl=%.6f bits=%08x src2_in=%08x,%08x,%08x p20=(%.6f,%.6f,%.6f) "
                     "p2c=(%.6f,%.6f,%.6f)\n",
                     glidx, record, f(0), f(4), f(8), w(0), w(4), w(8), f(0xC), f(0x10), f(0x14), f(0x1C),
                     w(0x1C), w(0x18), w(0x1C), w(0x20), f(0x20), f(0x24), f(0x28), f(0x2C), f(0x30), f(0x34))
                .write(false);
        }
    }
    TraceLine()
        .add(
            "[demo-sync] glidx=%d post=%d tick=%llu wall_ms=%lld gfx=%llu adv=%d pad=(%d,%d,%04x) "
            "remap=(%.2f,%.2f) bstick=(%.2f,%.2f,%.1f,%.2f) px=%d pos=(%.2f,%.2f,%.2f) ppos=(%.2f,%.2f,%.2f) "
            "vel=(%.2f,%.2f,%.2f) velxz=%.2f tspd=%.1f yaw=%.2f ideal=%.2f phys_yaw=%.2f mult=%.4f "
            "accel=%.2f "
            "cam=(%.2f,%.2f,%.2f,%.1f) camctrl=%.4f cammode=%d sel=%d anim=(%d,%.3f,%.3f,%d,0x%02x,%.3f) "
            "egg_slot=%d egg_enum=%d stage=%u sub=%u digger=(%.2f,%.2f,%.2f) act2=(%u,%08x,%.2f,%.2f,%.2f) "
            "gs=%.5f fc=%d cnt=%d map=%d\n",
            glidx, post, static_cast<unsigned long long>(tick), wall_ms,
            static_cast<unsigned long long>(diag_gfx_tick()), adv, sample.x, sample.y, sample.buttons,
            double(game_float(rdram, kStickRemapX)), double(game_float(rdram, kStickRemapY)),
            double(p.stick[0]), double(p.stick[1]), double(p.stick[2]), double(p.stick[3]), p.state[0],
            double(p.x), double(p.y), double(p.z), double(p.ppos[0]), double(p.ppos[1]), double(p.ppos[2]),
            double(p.vel[0]), double(p.vel[1]), double(p.vel[2]), double(length2(p.vel[0], p.vel[2])),
            double(p.tspd), double(p.yaw), double(p.ideal), double(p.phys_yaw), double(p.mult),
            double(p.accel), double(cam[0]), double(cam[1]), double(cam[2]), double(cam[3]), double(camctrl),
            cammode, p.sel, p.anim_id, double(p.anim_timer), double(p.anim_duration),
            static_cast<int>(p.anim_1a), p.anim_1b, double(p.anim_phase), egg_slot, egg_kind, words.stage,
            words.sub, double(digger[0]), double(digger[1]), double(digger[2]), act2_id, act2_sys,
            double(act2[0]), double(act2[1]), double(act2[2]), double(game_float(rdram, kGsWord)),
            game_word(rdram, kFcWord), game_word(rdram, kDemoCountWord), words.map)
        .write();
}

// Prints at most one line per input record over the start of demo number 8. The window is chosen
// by stage and sub alone; the mode word isn't consulted.
void diag_trace_demo7_drift(const uint8_t* rdram) {
    // Counted before any test, so the number advances on each call, whichever demo plays and even
    // with null memory.
    g_demo7_logic_tick++;
    if (rdram == nullptr) {
        return;
    }
    const DemoWords words = read_demo_words(rdram);
    if (words.stage != 0 || words.sub != 8) {
        // Forgetting the index when the demo is left lets the next showing print again from index
        // 0.
        g_drift_last_glidx = -1;
        return;
    }
    const int32_t post = words.position;
    // Position 121 is the last one traced, which is index 120. The stored index is kept here,
    // unlike when the demo changes.
    if (post > 121) {
        return;
    }
    const int32_t glidx = words.glidx();
    // Several ticks can share a position, and positions 0 and 1 both give index 0; only the first
    // of them prints. The index is stored after the player test, so a tick with a bad player
    // pointer doesn't use it up.
    if (glidx == g_drift_last_glidx || !is_guest_word(words.player)) {
        return;
    }
    g_drift_last_glidx = glidx;
    const PlayerView p = read_player(rdram, words.player);
    const Sample sample = sample_at(rdram, glidx);
    const uint32_t camera = checked_guest_word(rdram, kCameraObjectWord);
    // The camera pointer isn't tested on its own; each of the three reads checks its address and
    // falls back.
    const float cam[3] = {guest_float_or(rdram, camera), guest_float_or(rdram, camera + 4),
                          guest_float_or(rdram, camera + 8)};
    // Stage and sub are printed as the constants 0 and 8, which the test at the top has already
    // established.
    TraceLine()
        .add("[demo7-drift] stage=%d sub=%d glidx=%d post=%d pad=(%d,%d,%04x) remap=(%.2f,%.2f) "
             "bstick=(%.2f,%.2f,ang=%.1f,dist=%.2f) px_prev=%d px_cur=%d px_next=%d ptype=%d "
             "pos=(%.2f,%.2f,%.2f) "
             "ppos=(%.2f,%.2f,%.2f) vel=(%.2f,%.2f,%.2f) velxz=%.2f tspd=%.1f anim=(%d,%.3f,%.3f) "
             "cam=(%.2f,%.2f,%.2f) gs=%.5f\n",
             0, 8, glidx, post, sample.x, sample.y, sample.buttons, double(game_float(rdram, kStickRemapX)),
             double(game_float(rdram, kStickRemapY)), double(p.stick[0]), double(p.stick[1]),
             double(p.stick[2]), double(p.stick[3]), p.state[0], p.state[1], p.state[2], p.ptype, double(p.x),
             double(p.y), double(p.z), double(p.ppos[0]), double(p.ppos[1]), double(p.ppos[2]),
             double(p.vel[0]), double(p.vel[1]), double(p.vel[2]), double(length2(p.vel[0], p.vel[2])),
             double(p.tspd), p.anim_id, double(p.anim_timer), double(p.anim_duration), double(cam[0]),
             double(cam[1]), double(cam[2]), double(game_float(rdram, kGsWord)))
        .write(false);
}

// Called twice around an overlay call, told apart by leave. Registers are read at that moment, so
// on leave a0 to a3 are what the call left in them, since the MIPS convention doesn't preserve
// them.
void diag_trace_shot_overlay_call(const uint8_t* rdram, const GuestCpuContext* ctx, uint32_t overlay,
                                  uint32_t entry, int leave) {
    if (!diag_shot_enabled() || !shot_overlay(overlay) || rdram == nullptr || ctx == nullptr) {
        return;
    }
    const uint32_t a0 = static_cast<uint32_t>(ctx->gpr[kA0]), a1 = static_cast<uint32_t>(ctx->gpr[kA1]);
    const uint32_t a2 = static_cast<uint32_t>(ctx->gpr[kA2]), a3 = static_cast<uint32_t>(ctx->gpr[kA3]);
    const uint32_t v0 = static_cast<uint32_t>(ctx->gpr[kV0]);
    const bool hit_entry =
        entry == 3 || entry == 8 || entry == 9 || entry == 12 || entry == 13 || entry == 14 || entry == 23;
    // v0 is a result only after the call, hence the leave test. Overlay 841, entry 12, leaving
    // with v0=1 is marked HIT; the same values on enter are not.
    const bool hit =
        leave != 0 && (overlay == 837 || overlay == 841 || overlay == 842) && hit_entry && ctx->gpr[kV0] != 0;
    int32_t egg_slot = -1, egg_kind = -1;
    egg_of(rdram, egg_slot, egg_kind);
    const char* egg = egg_name(egg_kind);
    const DemoWords words = read_demo_words(rdram);
    const char* phase = leave != 0 ? "leave" : "enter";
    // a2 and a3 are shown both as hex and as floats because a register may carry either: 3f800000
    // reads as 1.000.
    TraceLine()
        .add("[shot-ovl] %s ovl=%u ep=%u a0=%08x a1=%08x a2=%08x/%.3f a3=%08x/%.3f v0=%08x%s mode=%d map=%d "
             "stage=%u sub=%u egg_slot=%d egg_enum=%d egg=%s\n",
             phase, overlay, entry, a0, a1, a2, double(float_of(a2)), a3, double(float_of(a3)), v0,
             hit ? " HIT" : "", words.mode, words.map, words.stage, words.sub, egg_slot, egg_kind, egg)
        .write(false);
    // Needs both a named overlay and an a0 that passes the guest word check, since a0 is taken as
    // the address of the egg's actor record.
    if (const char* name = egg_actor_name(overlay); name != nullptr && is_guest_word(a0)) {
        const Actor a = actor_at(rdram, a0);
        TraceLine()
            .add(
                "[shot-egg] %s ovl=%u ep=%u name=%s act=%08x pos=(%.2f,%.2f,%.2f) ry=%.2f mid=%u actor_id=%u "
                "egg_slot=%d egg=%s map=%d sub=%u\n",
                phase, overlay, entry, name, a0, double(a.x), double(a.y), double(a.z), double(a.ry), a.id(),
                a.id(), egg_slot, egg, words.map, words.sub)
            .write(false);
    }
    // One flush per traced call, after its one or two lines.
    std::fflush(stderr);
}

// Relaxed order is enough because only the pointer itself is handed over, with no other data
// published alongside it.
void bind_shot_input(GuestFunction* translation) {
    g_shot_input.store(translation, std::memory_order_relaxed);
}

// Stands in for the game function, so the translation runs whether or not the shot switch is on.
// It must also run before the test below, because v0 holds the answer only once it has returned.
void trace_func_80097C3C(uint8_t* rdram, GuestCpuContext* ctx) {
    if (GuestFunction* translation = g_shot_input.load(std::memory_order_relaxed)) {
        translation(rdram, ctx);
    }
    if (diag_shot_enabled() && ctx->gpr[kV0] != 0) {
        TraceLine().add("[shot-input] poinput_should_shoot_egg=1\n").write();
    }
}

} // namespace velto_diag
