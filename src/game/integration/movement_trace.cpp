/*
 * Turns one overlay call into a block of text lines about the player, controls, actors, camera and
 * viewport, read from guest memory. `trace_movement` reads the switches once, fills a
 * `MovementSample` and hands it to one tracer shared by the whole process, under a lock.
 * `MovementTracer::trace` first applies the rate limit, then follows pointers from fixed
 * addresses, with `record_ok` guarding the records they lead to. A failed read or check becomes 0
 * and travels down the chain, so a line still prints, with zeros. The tracer keeps the last sample
 * time, the last demo position and a table of actor facings, and the printed differences are
 * measured against those.
 */
#include "game/integration/movement_trace.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <mutex>

#include "game/diagnostics/diagnostics.h"
#include "game/options/port_features.h"

namespace velto {

namespace {

// The game's state variables and records.
constexpr uint32_t kMode = 0x80127632, kWarp = 0x80127640, kMap = 0x80127642, kEntrance = 0x80127643,
                   kAttributes = 0x80127760, kStage = 0x80135470, kSub = 0x80135471, kTime = 0x80135474,
                   kPlayer = 0x80135490;
// The two button bytes are directly followed by the two stick bytes, x then y. `kRemap` is the
// first of two consecutive floats.
constexpr uint32_t kPadBytes = 0x80079B42, kButtons = 0x80079B40, kScale = 0x8007DB54, kRemap = 0x80079B00;
// Each is a table of 4-byte pointers, indexed by the camera index in the player record.
constexpr uint32_t kInputCameras = 0x80127708, kTraceCameras = 0x80127728;
// These addresses hold pointers to the records, not the records themselves, so each needs one more
// read.
constexpr uint32_t kActorList = 0x80136EE0, kViewport = 0x8012D500, kViewProjection = 0x8012D558;
// 156 bytes. `actors` also compares this with the size stored in the list's own header before it
// walks the list.
constexpr uint32_t kActorRecordSize = 0x9C;
constexpr double kPi = 3.14159265358979323846;

// Reads through the guest record check; anything that cannot be read is 0.
struct Reader {
    const recomp::GuestMemory& m;
    const MovementTracer* tracer;
    // A plain function pointer, because `record_ok` is private to the tracer: `trace` supplies a
    // lambda written inside the member function, where access is allowed.
    bool (*ok)(const MovementTracer*, uint32_t);

    uint32_t word(uint32_t address) const { return m.read_u32(address).value_or(0); }
    float real(uint32_t address) const { return std::bit_cast<float>(word(address)); }
    uint8_t byte(uint32_t address) const { return m.read_u8(address).value_or(0); }
    // The word at `record + offset` when `record` passes the check, else 0.
    uint32_t field(uint32_t record, uint32_t offset) const {
        // Because 0 fails the check, chained calls need no tests between them: a bad player
        // pointer gives 0 for the next record, and 0 again for every field read from that.
        return ok(tracer, record) ? word(record + offset) : 0;
    }
    float real_field(uint32_t record, uint32_t offset) const {
        return ok(tracer, record) ? real(record + offset) : 0.0f;
    }
};

// The arguments are in the order x, z, so 0 degrees points along +z and 90 along +x. The result is
// brought into 0 to 360: dx = -1, dz = 0 gives -90, returned as 270. No movement at all gives 0.
double heading_degrees(double dx, double dz) {
    double head = std::atan2(dx, dz) * 180.0 / kPi;
    return head < 0 ? head + 360.0 : head;
}

// Takes off or adds whole turns until the difference is the short way round: 340 becomes -20 and
// -350 becomes 10. Both 180 and -180 are left as they are.
double wrap_degrees(double delta) {
    while (delta > 180.0) {
        delta -= 360.0;
    }
    while (delta < -180.0) {
        delta += 360.0;
    }
    return delta;
}

} // namespace

// Accepts word-aligned addresses whose first word lies in the lower 8 MiB, or, with expanded
// memory on, in 0x8080C000 up to 0x81000000. The gap from 0x80800000 to 0x8080BFFF is refused in
// both cases. This tests the start of a record, not its whole length.
bool MovementTracer::record_ok(uint32_t address) const {
    if ((address & 3) != 0) {
        return false;
    }
    return (address >= 0x80000000 && address <= 0x807FFFFC) ||
           (switches_.expanded_memory && address >= 0x8080C000 && address < 0x81000000);
}

// Returns false without writing or changing any state when the rate limit applies; otherwise
// writes the block and returns true.
bool MovementTracer::trace(const recomp::GuestMemory& m, const MovementSample& s, std::FILE* out) {
    const Reader r{m, this, [](const MovementTracer* t, uint32_t a) { return t->record_ok(a); }};
    // The mode is a signed big-endian halfword, put together from its two bytes.
    const int mode = static_cast<int16_t>((r.byte(kMode) << 8) | r.byte(kMode + 1));
    const int map = static_cast<int16_t>((r.byte(kMap) << 8) | r.byte(kMap + 1));

    // 1. Rate limit per (mode, map).
    const bool fast =
        (mode == 5 && switches_.demo_path) || (switches_.forced_facing && (mode == 3 || mode == 5));
    // The first sample and any change of mode or map pass at once; the limit holds back repeats in
    // the same state.
    if (sampled_ && mode == last_mode_ && map == last_map_) {
        const bool busy_overlay = s.overlay == 419 || s.overlay == 731;
        // The wait is in milliseconds and the clock in nanoseconds: overlay 419 outside the fast
        // modes waits 80 ms, which is 80,000,000 ns. The fast case wins when both apply.
        const int64_t wait_ms = fast ? 50 : busy_overlay ? 80 : 200;
        if (s.now_ns - last_time_ < wait_ms * 1000000) {
            return false;
        }
    }
    sampled_ = true;
    // Set for accepted samples, so the wait runs from the last written block and a stream of
    // skipped calls can't push it back. Enter and leave share this time, so a leave soon after a
    // written enter is dropped if mode and map are unchanged.
    last_time_ = s.now_ns;
    last_mode_ = mode;
    last_map_ = map;

    // 2. The player sample.
    const uint32_t player = r.word(kPlayer);
    // The position, yaw and stick values sit in separate records that the player record points to,
    // so each pointer is checked before its floats are read.
    const uint32_t pos = r.field(player, 0xE4);
    const float x = r.real_field(pos, 0), y = r.real_field(pos, 4), z = r.real_field(pos, 8);
    const uint32_t yaw_record = r.field(player, 0xF8);
    const float yaw = r.real_field(yaw_record, 0), ideal = r.real_field(yaw_record, 4);
    const uint32_t stick = r.field(player, 0x128);
    const float stick_x = r.real_field(stick, 0x54), stick_y = r.real_field(stick, 0x58);
    const float angle = r.real_field(stick, 0x5C), distance = r.real_field(stick, 0x60);
    // Written for every accepted sample, whichever switch turned tracing on.
    std::fprintf(
        out,
        "[velto-move] %s ovl=%u ep=%u gfx=%llu mode=%d warp=%u map=%d entr=%d attr=%u/%u/%u/%u stage=%u "
        "sub=%u t=%g ps=%08x pos=%08x xyz=%.3f,%.3f,%.3f yaw=%.2f ideal=%.2f stick=%.3f,%.3f ang=%.2f "
        "dist=%.3f\n",
        s.label, s.overlay, s.entry, static_cast<unsigned long long>(s.graphics_tasks), mode, r.byte(kWarp),
        map, static_cast<int8_t>(r.byte(kEntrance)), r.byte(kAttributes), r.byte(kAttributes + 1),
        r.byte(kAttributes + 2), r.byte(kAttributes + 3), r.byte(kStage), r.byte(kSub),
        static_cast<double>(r.real(kTime)), player, pos, x, y, z, yaw, ideal, stick_x, stick_y, angle,
        distance);

    // The stick bytes are signed: 0xB0 is -80, not 176.
    const int8_t pad_x = static_cast<int8_t>(r.byte(kPadBytes)),
                 pad_y = static_cast<int8_t>(r.byte(kPadBytes + 1));
    const uint16_t buttons = static_cast<uint16_t>((r.byte(kButtons) << 8) | r.byte(kButtons + 1));
    const float remap_x = r.real(kRemap), remap_y = r.real(kRemap + 4);

    // 3. The demo path.
    if (switches_.demo_path && mode == 5) {
        float dx = 0, dz = 0, dist = 0, head = 0;
        // The first demo sample has nothing to compare with and reports zero movement. Later ones
        // are measured from the previous demo sample, even if samples in other modes came between.
        if (demo_sample_) {
            dx = x - demo_x_, dz = z - demo_z_;
            dist = std::sqrt(dx * dx + dz * dz);
            // Below this distance the direction would be rounding noise, so 0 is written. A step
            // of dx = 3, dz = 4 gives dist 5 and head 36.87.
            head = dist > 0.0001f ? static_cast<float>(heading_degrees(dx, dz)) : 0.0f;
        }
        demo_sample_ = true;
        demo_x_ = x, demo_z_ = z;
        const uint32_t physics = r.field(player, 0xC8);
        const uint32_t state_pointer = r.field(player, 0x120);
        std::fprintf(
            out,
            "[velto-demopath] sample gfx=%llu map=%d xyz=%.3f,%.3f,%.3f dlt=%.3f,%.3f dist=%.3f head=%.2f "
            "yaw=%.2f ideal=%.2f vel=%.3f,%.3f,%.3f tspd=%.3f goto=%.3f,%.3f,%.3f pad=(%d,%d) btn=%04x "
            "remap=(%.3f,%.3f) stick=%.3f,%.3f ang=%.2f distick=%.3f px=%d phys=%08x\n",
            static_cast<unsigned long long>(s.graphics_tasks), map, x, y, z, dx, dz, dist, head, yaw, ideal,
            r.real_field(physics, 0x10), r.real_field(physics, 0x14), r.real_field(physics, 0x18),
            r.real_field(physics, 0x3C), r.real_field(physics, 0x64), r.real_field(physics, 0x68),
            r.real_field(physics, 0x6C), pad_x, pad_y, buttons, remap_x, remap_y, stick_x, stick_y, angle,
            distance, static_cast<int32_t>(r.field(state_pointer, 0)), physics);
    }

    // 4. Input and direction.
    const uint32_t camera_index = r.field(player, 0x184);
    if (switches_.input) {
        const uint32_t input_camera = r.word(kInputCameras + 4 * camera_index);
        // -999 marks a camera record that failed the check, so it can't be mistaken for a real yaw
        // of 0.
        const float camera_yaw = record_ok(input_camera) ? r.real(input_camera + 0x1C) : -999.0f;
        std::fprintf(
            out,
            "[velto-input] %s host=(%.3f,%.3f) pad=(%d,%d) buttons=%04x scale=%08x remap=(%.3f,%.3f) "
            "guest=(%.3f,%.3f) dist=%.3f stick_angle=%.2f cam_yaw=%.2f desired_yaw=%.2f cam_ptr=%08x "
            "cam_idx=%u pos=(%.3f,%.3f,%.3f)\n",
            s.label, s.host_stick_x, s.host_stick_y, pad_x, pad_y, buttons, r.word(kScale), remap_x, remap_y,
            stick_x, stick_y, distance, angle, camera_yaw, ideal, input_camera, camera_index, x, y, z);
        // Nested in the input block: the direction switch adds nothing unless the input switch is
        // on too.
        if (switches_.direction) {
            std::fprintf(
                out,
                "[velto-dir] %s stick=(%.3f,%.3f) angle=%.2f cam_yaw=%.2f desired_yaw=%.2f actual_yaw=%.2f "
                "pos=(%.3f,%.3f,%.3f)\n",
                s.label, stick_x, stick_y, angle, camera_yaw, ideal, yaw, x, y, z);
        }
    }

    // 5. Actors.
    actors(m, s, mode, map, out);

    // 6. Camera.
    const uint32_t trace_camera = r.word(kTraceCameras + 4 * (record_ok(player) ? camera_index : 0));
    const uint32_t sub_camera = r.field(trace_camera, 4);
    // Both camera records must pass or the line is left out. The target may be missing: its
    // position then prints as zeros.
    if (record_ok(trace_camera) && record_ok(sub_camera)) {
        const uint32_t target = r.word(sub_camera + 0x64);
        std::fprintf(out,
                     "[velto-cam] cam=%08x scam=%08x eye=%.2f,%.2f,%.2f rot=%.2f,%.2f,%.2f target=%08x "
                     "tgt_pos=%.2f,%.2f,%.2f\n",
                     trace_camera, sub_camera, r.real(sub_camera + 0x74), r.real(sub_camera + 0x78),
                     r.real(sub_camera + 0x7C), r.real(sub_camera + 0x80), r.real(sub_camera + 0x84),
                     r.real(sub_camera + 0x88), target, r.real_field(target, 0), r.real_field(target, 4),
                     r.real_field(target, 8));
    }

    // 7. Viewport.
    const uint32_t viewport = r.word(kViewport);
    if (record_ok(viewport)) {
        // The matrix rows start at 0xA4, 0xB4 and 0xC4, 16 bytes apart, and the first three floats
        // of each are printed.
        auto f = [&](uint32_t offset) { return r.real(viewport + offset); };
        std::fprintf(
            out,
            "[velto-vp] vp=%08x trans=%.2f,%.2f,%.2f scale=%.3f\n  rot_mtx: [%.4f %.4f %.4f] [%.4f %.4f "
            "%.4f] [%.4f %.4f %.4f]\n",
            viewport, f(0), f(4), f(8), f(0x164), f(0xA4), f(0xA8), f(0xAC), f(0xB4), f(0xB8), f(0xBC),
            f(0xC4), f(0xC8), f(0xCC));
        const uint32_t view_projection = r.word(kViewProjection);
        if (record_ok(view_projection)) {
            std::fprintf(out, "[velto-viewproj] addr=%08x\n", view_projection);
        }
    }
    // One flush for the whole block, so its lines are out before the game goes on.
    std::fflush(out);
    return true;
}

// Walks the actor list, printing a line per actor for the movement switch and, for forced facing,
// comparing each actor with its entry in `facing_`.
void MovementTracer::actors(const recomp::GuestMemory& m, const MovementSample& s, int mode, int map,
                            std::FILE* out) {
    auto word = [&](uint32_t a) { return m.read_u32(a).value_or(0); };
    auto real = [&](uint32_t a) { return std::bit_cast<float>(word(a)); };
    const uint32_t header = word(kActorList);
    // The header's first word must equal the expected record size. This catches a list that is not
    // set up or has another layout, before any stride is computed from it.
    if (!record_ok(header) || word(header) != kActorRecordSize) {
        return;
    }
    const uint32_t first = word(header + 4), end = word(header + 8);
    // Covers the empty list, and keeps the unsigned subtraction below from wrapping when `end`
    // lies before `first`.
    if (!record_ok(first) || end <= first) {
        return;
    }
    // The end pointer is exclusive and a partial last record is dropped: a span of 780 bytes gives
    // 5 actors. The cap of 40 bounds the output when the pointers are garbage.
    const uint32_t count = std::min<uint32_t>((end - first) / kActorRecordSize, 40);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t actor = first + i * kActorRecordSize;
        const float x = real(actor + 4), y = real(actor + 8), z = real(actor + 0xC);
        const uint32_t sys = word(actor + 0x10);
        const float yaw = real(actor + 0x48);
        if (switches_.movement) {
            std::fprintf(
                out,
                "[velto-actor] i=%u act=%08x pos=%.2f,%.2f,%.2f rot=%.2f,%.2f,%.2f scale=%.3f sys=%08x "
                "u14=%08x d0=%08x d1=%08x u74=%08x\n",
                i, actor, x, y, z, real(actor + 0x44), yaw, real(actor + 0x4C), real(actor + 0x38), sys,
                word(actor + 0x14), word(actor + 0x18), word(actor + 0x1C), word(actor + 0x74));
        }
        if (!switches_.forced_facing) {
            continue;
        }
        // The actor's entry: by address, else a free one, else the one updated longest ago.
        Facing* entry = nullptr;
        for (Facing& f : facing_) {
            if (f.valid && f.actor == actor) {
                entry = &f;
                break;
            }
        }
        // Must be taken before a slot is chosen below. A free or reused slot holds no earlier
        // position of this actor, so a difference against it would be meaningless.
        const bool known = entry != nullptr;
        if (entry == nullptr) {
            for (Facing& f : facing_) {
                if (!f.valid) {
                    entry = &f;
                    break;
                }
            }
        }
        if (entry == nullptr) {
            entry = &facing_[0];
            for (Facing& f : facing_) {
                // The strict comparison keeps the lowest slot when several were last updated at
                // the same task count.
                entry = f.updated < entry->updated ? &f : entry;
            }
        }
        // This filter decides only what is printed. The entry is refreshed for every actor, so
        // differences are measured from the previous sample, not from the previous printed line.
        if (known && (sys == 0x80085C98 || sys == 0x80085CA8 || sys == 0x80086C98)) {
            const float dx = x - entry->x, dz = z - entry->z;
            const double raw_delta = static_cast<double>(yaw) - entry->yaw;
            const double wrapped = wrap_degrees(raw_delta);
            // A move over 0.4 units or a turn over 5 degrees is reported. Using the wrapped turn
            // matters at the 0/360 seam: from 358 to 1 the raw change is -357 but the wrapped one
            // is 3, so no line is written for it.
            if (std::sqrt(dx * dx + dz * dz) > 0.4f || std::fabs(wrapped) > 5.0) {
                const double move_head = heading_degrees(dx, dz);
                std::fprintf(
                    out,
                    "[facing] tick=%llu mode=%d map=%d i=%u actor=%08x sys=%08x state=%08x "
                    "pos=%.2f,%.2f,%.2f dpos=%.2f,%.2f move_head=%.2f yaw=%.2f unk54=%.2f pitch=%.2f "
                    "raw_delta=%.2f wrapped_delta=%.2f move_vs_yaw=%.2f anim=%08x\n",
                    static_cast<unsigned long long>(s.graphics_tasks), mode, map, i, actor, sys,
                    word(actor + 0x14), x, y, z, dx, dz, move_head, yaw, real(actor + 0x54),
                    real(actor + 0x44), raw_delta, wrapped, wrap_degrees(move_head - yaw),
                    word(actor + 0x74));
            }
        }
        *entry = {actor, x, z, yaw, s.graphics_tasks, true};
    }
}

void trace_movement(uint8_t* rdram, const char* label, uint32_t overlay, uint32_t entry) {
    using velto_diag::Switch;
    // Filled on the first call and kept for the life of the process; switches changed later have
    // no effect.
    static const MovementTraceSwitches switches = [] {
        MovementTraceSwitches s;
        s.movement = velto_diag::is_on(Switch::Movement);
        s.input = velto_diag::is_on(Switch::Input);
        s.forced_facing = velto_diag::is_on(Switch::ForcedFacing);
        s.demo_path = velto_diag::is_on(Switch::DemoPath);
        s.direction = velto_diag::is_on(Switch::Direction);
        return s;
    }();
    // `any` covers movement, input and forced facing. The demo path and direction switches add
    // lines to a trace that one of those three has started.
    if (!switches.any()) {
        return;
    }
    // Guest threads run one at a time; the lock only keeps a stray host caller from racing the state.
    static std::mutex mutex;
    static MovementTracer tracer(switches);
    std::lock_guard lock(mutex);
    MovementSample sample;
    sample.label = label;
    sample.overlay = overlay;
    sample.entry = entry;
    // The steady clock doesn't jump when the system time is set, which the rate limit relies on.
    sample.now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    sample.graphics_tasks = velto_diag::diag_gfx_tick();
    velto_diag::diag_get_last_host_stick(&sample.host_stick_x, &sample.host_stick_y);
    // Has to come before `trace`, whose pointer checks read this flag.
    tracer.set_expanded_memory(velto_memory::expanded_memory_state.load() == 1);
    tracer.trace(recomp::GuestMemory(rdram), sample, stderr);
}

} // namespace velto
