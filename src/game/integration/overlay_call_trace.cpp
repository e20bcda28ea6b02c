/*
 * Writes diagnostic lines when the game enters or leaves an overlay and, on request, spawns one
 * marker object after a particular intro call. The three `trace_overlay_*` hooks pack the call's
 * registers into an `OverlayCall` and pass it to a single `OverlayCallTracer` that lives as long
 * as the process. On entry the tracer writes timing, opening, state-change and attract-mode lines;
 * on leaving it writes the elapsed time and another opening line. The start time returned by
 * `trace_overlay_enter` must be handed back to `trace_overlay_leave`. Line limits, last-seen keys
 * and once-only flags in the tracer keep the output short.
 */
#include "game/integration/overlay_call_trace.h"

#include <cerrno>
#include <cstdlib>

#include "game/diagnostics/diagnostics.h"
#include "game/integration/function_overrides.h"
#include "platform/clock.h"
#include "runtime/function_map.h"

namespace velto {

namespace {

// The game's state variables.
constexpr uint32_t kMode = 0x80127632, kMap = 0x80127640, kWarp = 0x80127642, kEntrance = 0x80127643,
                   kAttributes = 0x80127760, kStage = 0x80135470, kSub = 0x80135471, kTimer = 0x80135474;
// 0x18B in hexadecimal, the form used in the marker's log line.
constexpr int16_t kIntroMap = 395;
// Enter and leave lines count towards this limit together, over the tracer's whole life.
constexpr uint32_t kOpeningLineLimit = 400;
constexpr uint32_t kFlameLineAddress = 0x808003FC;
constexpr uint32_t kAttractRecords = 0x808003D0, kAttractStages = 0x80800490;
constexpr uint32_t kMarkerWords = 0x8007D800, kSpawnFunction = 0x80108C90;
// Indexes into `gpr` under the MIPS calling convention: four argument registers and the first
// result register.
constexpr int kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kV0 = 2;

// An address that can't be read counts as 0, here and in the two helpers below, so tracing goes on
// with zeros.
uint8_t u8(const recomp::GuestMemory& m, uint32_t address) {
    return m.read_u8(address).value_or(0);
}
uint16_t u16(const recomp::GuestMemory& m, uint32_t address) {
    return static_cast<uint16_t>((u8(m, address) << 8) | u8(m, address + 1));
}
uint32_t u32(const recomp::GuestMemory& m, uint32_t address) {
    return m.read_u32(address).value_or(0);
}

// The overlays whose calls are timed. `times`, `enter` and `leave` all ask here, so a clock value
// is taken for exactly the calls whose duration is printed.
bool timed_overlay(uint32_t number) {
    return number == 2 || number == 708 || number == 726;
}

bool opening_overlay(uint32_t number) {
    for (uint32_t n : {208u, 419u, 441u, 639u, 677u, 695u, 731u, 778u}) {
        if (n == number) {
            return true;
        }
    }
    return false;
}

// Calls that `transition` logs even when the game state has not changed.
bool flame_line_call(const OverlayCall& call) {
    return call.number == 84 && (call.entry == 3 || call.entry == 7 || call.entry == 11);
}

// A listed map is named whatever the mode is. The mode matters only for map 0, which is `T_INTRO`
// in mode 3 and "other" otherwise.
const char* transition_name(int16_t mode, int16_t map) {
    struct Named {
        int16_t map;
        const char* name;
    };
    static constexpr Named kMaps[] = {
        {185, "MAP_185_MT"},
        {230, "MAP_230"},
        {235, "MAP_235_WW_HAUNTED_CAVERN"},
        {244, "MAP_244_JRL"},
        {264, "MAP_264"},
        {276, "MAP_276"},
        {278, "MAP_278_TDL_INSIDE_MOUNTAIN"},
        {282, "MAP_282_TDL_STOMPING_PLAINS"},
        {296, "MAP_296"},
        {314, "MAP_314_CCL_CENTRAL_CAVERN"},
        {335, "MAP_335_WOODED_HOLLOW"},
        {395, "MAP_395_CS_STARTUP_INTRO"},
        {423, "MAP_423"},
    };
    for (const Named& named : kMaps) {
        if (named.map == map) {
            return named.name;
        }
    }
    return mode == 3 && map == 0 ? "T_INTRO" : "other";
}

const char* camera_overlay_name(uint32_t number) {
    static constexpr const char* kNames[] = {
        "ncbafixpos", "ncbadolly", "ncbaspline", "ncba1p", "ncba?", "ncba?", "ncbawaypoint", "ncbapivot",
        "ncbatarget", "ncba?",     "ncba?",      "ncba?",  "ncba?", "ncba?", "ncba?",        "ncbasub",
    };
    // The table covers 774 to 789, so 776 gives index 2, `ncbaspline`. The caller also logs 790
    // and 791, which the range test sends to the placeholder instead of past the end of the table.
    return number >= 774 && number <= 789 ? kNames[number - 774] : "ncba?";
}

// Sign-extends as a MIPS register holds a 32-bit value: 0x8007D800 becomes 0xFFFFFFFF8007D800.
// Zero extension would give translated code a different 64-bit address.
void set_reg(GuestCpuContext& ctx, int index, uint32_t value) {
    ctx.gpr[index] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

} // namespace

// Unset, empty and "0" mean off. Any other integer means on, and so does text with no number, such
// as "yes". Text after the digits is ignored, so "7x" reads as 7.
bool spawn_marker_value_on(const char* value) {
    if (value == nullptr || value[0] == '\0') {
        return false;
    }
    char* end = nullptr;
    // `strtoll` sets `errno` on failure but doesn't clear it on success, so a leftover ERANGE
    // would turn "0" into on.
    errno = 0;
    const long long number = std::strtoll(value, &end, 10);
    if (end == value || errno == ERANGE) {
        return true; // no integer at all, or one out of range
    }
    return number != 0;
}

OverlayCallSwitches read_overlay_call_switches() {
    OverlayCallSwitches switches;
    switches.diag = velto_diag::is_on(velto_diag::Switch::Diag);
    switches.attract = velto_diag::value_is_on(std::getenv("VELTO_DIAG_ATTRACT"));
    switches.spawn_marker = spawn_marker_value_on(std::getenv("VELTO_DIAG_SPAWN_MARKER419"));
    return switches;
}

// Tells the hooks whether a call needs clock readings, which spares every other call the cost.
bool OverlayCallTracer::times(uint32_t number) const {
    return switches_.diag && timed_overlay(number);
}

void OverlayCallTracer::enter(const recomp::GuestMemory& m, const OverlayCall& call, std::FILE* out) {
    if (switches_.diag && timed_overlay(call.number)) {
        std::fprintf(out, "[velto-diag] enter ovl=%u ep=%u\n", call.number, call.entry);
        std::fflush(out);
    }
    opening(m, "enter", call, out);
    transition(m, call, out);
    // The flag is set before the dump, which is written once per tracer, at the first entry to
    // overlay 731.
    if (switches_.attract && call.number == 731 && !attract_table_done_) {
        attract_table_done_ = true;
        attract_table(m, out);
    }
    if (switches_.attract && call.number >= 774 && call.number <= 791) {
        const std::pair<uint32_t, uint32_t> pair{call.number, call.entry};
        // Only a change of overlay or entry is logged: repeated calls of the same pair give one
        // line, while two alternating pairs give a line each time.
        if (last_camera_ != pair) {
            last_camera_ = pair;
            std::fprintf(out, "[cam-ovl] enter ovl=%u ep=%u name=%s mode=%d map=%d\n", call.number,
                         call.entry, camera_overlay_name(call.number), static_cast<int16_t>(u16(m, kMode)),
                         static_cast<int16_t>(u16(m, kMap)));
            std::fflush(out);
        }
    }
}

void OverlayCallTracer::leave(const recomp::GuestMemory& m, const OverlayCall& call, int64_t entered_ns,
                              std::FILE* out) {
    if (switches_.diag && timed_overlay(call.number)) {
        // Whole milliseconds, rounded down: 2,999,999 ns prints as 2. The result has meaning only
        // if both times came from the same clock, as the hooks arrange.
        std::fprintf(out, "[velto-diag] leave ovl=%u ep=%u after %lld ms\n", call.number, call.entry,
                     static_cast<long long>((call.now_ns - entered_ns) / 1000000));
        std::fflush(out);
    }
    opening(m, "leave", call, out);
}

void OverlayCallTracer::opening(const recomp::GuestMemory& m, const char* label, const OverlayCall& call,
                                std::FILE* out) {
    // The limit is tested last, so calls that are filtered out don't use it up.
    if (!switches_.diag || !opening_overlay(call.number) || opening_lines_ >= kOpeningLineLimit) {
        return;
    }
    opening_lines_++;
    std::fprintf(out,
                 "[velto-opening] %s ovl=%u ep=%u mode=%d warp=%u map=%d entr=%d attr=%u/%u/%u/%u stage=%u "
                 "sub=%u t=%08x a0=%08x\n",
                 label, call.number, call.entry, static_cast<int16_t>(u16(m, kMode)), u8(m, kWarp),
                 static_cast<int16_t>(u16(m, kMap)), static_cast<int8_t>(u8(m, kEntrance)),
                 u8(m, kAttributes), u8(m, kAttributes + 1), u8(m, kAttributes + 2), u8(m, kAttributes + 3),
                 u8(m, kStage), u8(m, kSub), u32(m, kTimer), call.a0);
    std::fflush(out);
}

// Logs a line when mode, map, warp, stage or sub differ from the last logged state, and for the
// flame-line calls. No switch controls it, so it runs on each overlay entry and the unchanged case
// has to stay cheap.
void OverlayCallTracer::transition(const recomp::GuestMemory& m, const OverlayCall& call, std::FILE* out) {
    // Every call checks the key, so it is read as the three words that hold it: mode in the low half of
    // its word, map and warp in the high half and third byte of theirs, stage and sub in the first two.
    const uint32_t mode_word = u32(m, kMode - 2), map_word = u32(m, kMap), stage_word = u32(m, kStage);
    // The narrowing casts pick the field out of its word: a stage word of 0x02010000 gives stage 2
    // and sub 1.
    const StateKey key{static_cast<int16_t>(mode_word), static_cast<int16_t>(map_word >> 16),
                       static_cast<uint8_t>(map_word >> 8), static_cast<uint8_t>(stage_word >> 24),
                       static_cast<uint8_t>(stage_word >> 16)};
    const bool flame = flame_line_call(call);
    if (last_state_ == key && !flame) {
        return;
    }
    last_state_ = key;
    // The two states can't both hold: gameplay excludes map 0 and the intro map, and intro
    // requires one of them.
    const bool gameplay = key.mode == 5 && key.map != 0 && key.map != kIntroMap;
    const bool intro = (key.mode == 3 && key.map == 0) || key.map == kIntroMap;
    if (gameplay) {
        const DemoKey demo{static_cast<uint8_t>(key.map), key.stage, key.sub};
        // Counts changes of the gameplay place. Coming back from the intro to the same map, stage
        // and sub adds nothing, because `last_demo_` is kept through other states.
        if (last_demo_ != demo) {
            last_demo_ = demo;
            user_demo_++;
        }
    } else if (intro && user_demo_ > 0) {
        // Intro states logged before the first gameplay are left out of this count.
        intro_occ_++;
    }
    // The lookup is made for flame-line calls alone; other lines print a null pointer and
    // `flameline=0`.
    GuestFunction* lookup = flame ? recomp::find_function(kFlameLineAddress) : nullptr;
    // True when the run-time lookup currently resolves the address to the translated function. The
    // null test comes first so that two failed lookups don't count as a match.
    const bool flame_line = lookup != nullptr && lookup == translated_function_at(kFlameLineAddress);
    std::fprintf(out,
                 "[velto-xition] %s ovl=%u ep=%u mode=%d map=%d entr=%d warp=%u stage=%u sub=%u "
                 "attr=%u/%u/%u/%u a0=%08x a1=%08x lookup808003FC=%p flameline=%d user_demo=%d intro_occ=%d "
                 "gameplay=%d\n",
                 transition_name(key.mode, key.map), call.number, call.entry, key.mode, key.map,
                 static_cast<int8_t>(u8(m, kEntrance)), key.warp, key.stage, key.sub, u8(m, kAttributes),
                 u8(m, kAttributes + 1), u8(m, kAttributes + 2), u8(m, kAttributes + 3), call.a0, call.a1,
                 reinterpret_cast<void*>(lookup), flame_line ? 1 : 0, static_cast<int>(user_demo_),
                 static_cast<int>(intro_occ_), gameplay ? 1 : 0);
    std::fflush(out);
}

// Dumps both tables as raw fields, without interpreting them.
void OverlayCallTracer::attract_table(const recomp::GuestMemory& m, std::FILE* out) {
    std::fputs("[attract-table] D_808003D0 6-byte records:\n", out);
    // 32 records of 6 bytes take 0xC0 bytes, so the first table ends at 0x80800490, exactly where
    // the stage records begin.
    for (uint32_t i = 0; i < 32; i++) {
        const uint32_t at = kAttractRecords + 6 * i;
        const uint16_t map = u16(m, at);
        std::fprintf(out, "[attract-table] i=%02d map=%d (0x%04x) entr=%d flags=%02x extra=%04x\n",
                     static_cast<int>(i), static_cast<int16_t>(map), map, static_cast<int8_t>(u8(m, at + 2)),
                     u8(m, at + 3), u16(m, at + 4));
    }
    std::fputs("[attract-table] D_80800490 12-byte stage records:\n", out);
    for (uint32_t i = 0; i < 2; i++) {
        // Fields lie at 0 (halfword), 2 (byte), 4 (pointer) and 8 (byte) of each 12-byte record.
        const uint32_t at = kAttractStages + 12 * i;
        std::fprintf(out, "[attract-table] stage=%d h0=%04x b2=%02x ptr=%08x flags=%02x\n",
                     static_cast<int>(i), u16(m, at), u8(m, at + 2), u32(m, at + 4), u8(m, at + 8));
    }
    std::fflush(out);
}

// Acts at most once per tracer, after entry 4 of overlay 677. It writes guest memory and runs game
// code, so with its switch on the trace changes the game.
void OverlayCallTracer::after_call(uint8_t* rdram, const GuestCpuContext& ctx, const OverlayCall& call,
                                   std::FILE* out) {
    if (!switches_.spawn_marker || marker_spawned_ || call.number != 677 || call.entry != 4) {
        return;
    }
    const recomp::GuestMemory m(rdram);
    // Either sign of the intro is enough: the current map, or the map number in the call's first
    // argument.
    if (static_cast<int16_t>(u16(m, kMap)) != kIntroMap && call.a0 != static_cast<uint32_t>(kIntroMap)) {
        return;
    }
    // Stays set when no spawn function is found below, so a failure is reported once and not tried
    // again.
    marker_spawned_ = true;
    std::fputs("[velto-intro] spawning marker 419 (chcollballcontrol, NOT chintroticker) on MAP_18B...\n",
               out);
    // Clears the three words at 0x8007D800, 0x8007D804 and 0x8007D808, whose address is the
    // spawn's second argument, so it doesn't read old contents.
    for (uint32_t i = 0; i < 3; i++) {
        m.write_u32(kMarkerWords + 4 * i, 0);
    }
    // The translated function is preferred; the run-time lookup is the fallback.
    GuestFunction* spawn = translated_function_at(kSpawnFunction);
    if (spawn == nullptr) {
        spawn = recomp::find_function(kSpawnFunction);
    }
    if (spawn == nullptr) {
        std::fprintf(out, "[velto-intro] no game function at 0x%08x; marker 419 not spawned\n",
                     kSpawnFunction);
        std::fflush(out);
        return;
    }
    // The overlay call's results stay in the caller's registers: the spawn runs on a copy.
    GuestCpuContext registers = ctx;
    // Only the four argument registers are replaced. The copy keeps the others as the overlay call
    // left them.
    set_reg(registers, kA0, 419);
    set_reg(registers, kA1, kMarkerWords);
    set_reg(registers, kA2, 0);
    set_reg(registers, kA3, 0);
    spawn(rdram, &registers);
    // The result is read from the copy, logged and then dropped.
    std::fprintf(out, "[velto-intro] marker 419 (chcollballcontrol) spawn returned v0=0x%llx\n",
                 static_cast<unsigned long long>(registers.gpr[kV0]));
    std::fflush(out);
}

namespace {

// Built at the first hook call, which is when the environment is read. All hooks must go through
// this one object, since the counters and once-only flags live in it.
OverlayCallTracer& process_tracer() {
    static OverlayCallTracer tracer(read_overlay_call_switches());
    return tracer;
}

// Takes the low 32 bits of each register as they stand when the hook runs. The time is left for
// the caller to fill in.
OverlayCall call_of(const GuestCpuContext* ctx, uint32_t number, uint32_t entry) {
    OverlayCall call;
    call.number = number;
    call.entry = entry;
    call.a0 = static_cast<uint32_t>(ctx->gpr[kA0]);
    call.a1 = static_cast<uint32_t>(ctx->gpr[kA1]);
    return call;
}

} // namespace

int64_t trace_overlay_enter(uint8_t* rdram, const GuestCpuContext* ctx, uint32_t number, uint32_t entry) {
    OverlayCallTracer& tracer = process_tracer();
    OverlayCall call = call_of(ctx, number, entry);
    // For an overlay that isn't timed, the returned value is the default `now_ns` and carries no
    // meaning; `leave` doesn't use it then.
    if (tracer.times(number)) {
        call.now_ns = static_cast<int64_t>(platform::monotonic_ns());
    }
    tracer.enter(recomp::GuestMemory(rdram), call, stderr);
    return call.now_ns;
}

void trace_overlay_leave(uint8_t* rdram, const GuestCpuContext* ctx, uint32_t number, uint32_t entry,
                         int64_t entered_ns) {
    OverlayCallTracer& tracer = process_tracer();
    // Everything `leave` writes depends on this switch, so the call is skipped early. The enter
    // hook has no such exit because `transition` must follow every entry.
    if (!tracer.switches().diag) {
        return;
    }
    OverlayCall call = call_of(ctx, number, entry);
    if (tracer.times(number)) {
        call.now_ns = static_cast<int64_t>(platform::monotonic_ns());
    }
    tracer.leave(recomp::GuestMemory(rdram), call, entered_ns, stderr);
}

void trace_overlay_after_call(uint8_t* rdram, const GuestCpuContext* ctx, uint32_t number, uint32_t entry) {
    OverlayCallTracer& tracer = process_tracer();
    if (tracer.switches().spawn_marker) {
        // The spawn runs game code, which may call overlays again: the hook marks itself done first.
        tracer.after_call(rdram, *ctx, call_of(ctx, number, entry), stderr);
    }
}

} // namespace velto
