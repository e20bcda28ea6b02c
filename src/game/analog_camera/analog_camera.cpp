/*
 * Turns right-stick samples into yaw and pitch changes and adds them to the game's camera angles.
 * The input callback stores shaped samples through set_player_stick. On the guest side,
 * enter_camera_update checks camera and player, smooths the sample with step_rotation and puts the
 * result in the shared hand-over; yaw_hook and pitch_hook use it up while the game's routine runs,
 * and leave_camera_update restores the previous one. Samples and active flags are indexed by the
 * player index the game reports, histories by the slot stored in the camera. A player must be
 * marked active before stick input is kept.
 */
#include "game/analog_camera/analog_camera.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <variant>

#include "config/config.h"
#include "game/diagnostics/camera_traces.h"
#include "game/hooks/game_calls.h"
#include "game/hooks/guest_check.h"
#include "game/integration/function_overrides.h"

namespace velto_analog_camera {

namespace {

using namespace velto_hooks;

constexpr uint32_t kInitialSettings = 0x10300; // off, sensitivity 3, InvertX
constexpr uint32_t kCameraHolders = 0x80127728;
constexpr uint32_t kModeHandlers = 0x801247A4;
constexpr uint32_t kModeEnables = 0x801247AC;
constexpr uint32_t kThirdPersonHandlers[] = {0x80089160, 0x80089488, 0x800891B8};
constexpr uint16_t kZTrigger = 0x2000;
constexpr double kTimeConstant = 0.055;
constexpr float kPitchShare = 0.6666667f;

// Bit 0 is the on switch, bits 8 to 15 the sensitivity, bits 16 and 17 the invert mode (1 flips x,
// 2 flips y). One word lets settings() read all three with a single load, so they belong to the
// same moment.
std::atomic<uint32_t> settings_word{kInitialSettings};
std::atomic<uint8_t> active[4] = {0, 0, 0, 0};
std::atomic<SecondPlayerQuery> second_player_query{nullptr};
std::mutex stick_mutex;
Stick sticks[4];
History histories[4];

bool valid_player(int player) {
    return player >= 0 && player <= 3;
}

// A failed exchange reloads current and the new word is built again from it, so a change another
// thread makes to different bits survives.
void update_bits(uint32_t mask, uint32_t bits) {
    uint32_t current = settings_word.load(std::memory_order_relaxed);
    while (!settings_word.compare_exchange_weak(current, (current & ~mask) | (bits & mask),
                                                std::memory_order_relaxed)) {
    }
}

// Takes stick_mutex itself, so it must not be called with that lock held. The index is not checked
// here: callers pass 0 to 3.
void clear_stick(int player) {
    const std::lock_guard lock(stick_mutex);
    sticks[player] = Stick{};
}

void reset_history(History& h) {
    h.camera = 0;
    h.player_index = -1;
    h.rates = Rates{};
}

uint32_t game_call(uint32_t address, uint8_t* rdram, const GuestCpuContext* ctx, uint32_t a0, uint32_t a1) {
    return call_lowered(address, rdram, ctx, 0x60, a0, a1).v0;
}

bool is_second_player(uint8_t* rdram, uint32_t player) {
    const SecondPlayerQuery query = second_player_query.load(std::memory_order_acquire);
    return query != nullptr && query(rdram, player);
}

uint32_t table_entry(const GuestCheck& g, uint32_t index) {
    return g.u32(game::kPlayerTable + 4 * index);
}

// Degrees per second at full stick: 1 gives 80, the default 3 gives 120, 10 gives 260. Values
// outside 1 to 10 get the speed of the nearer end.
float speed(int32_t sensitivity) {
    if (sensitivity <= 0) {
        return 80.0f;
    }
    return sensitivity > 10 ? 260.0f : 20.0f * static_cast<float>(sensitivity) + 60.0f;
}

// std::get throws std::bad_variant_access on a type mismatch, so T must be the type the option
// stores.
template <class T> T config_value(const recomp::config::ConfigValueVariant& value) {
    return std::get<T>(value);
}

} // namespace

Settings settings() {
    const uint32_t word = settings_word.load(std::memory_order_relaxed);
    return {(word & 1) != 0, static_cast<int32_t>((word >> 8) & 0xFF),
            static_cast<int32_t>((word >> 16) & 3)};
}

// Switching off also drops flags and samples, so after switching on again a player has to be found
// eligible before the stick counts. The histories belong to the guest threads and are cleared by
// the next enter_camera_update that sees the switch off.
void set_enabled(bool on) {
    update_bits(1, on ? 1 : 0);
    if (!on) {
        for (auto& flag : active) {
            flag.store(0, std::memory_order_relaxed);
        }
        const std::lock_guard lock(stick_mutex);
        for (Stick& s : sticks) {
            s = Stick{};
        }
    }
}

void set_sensitivity(int value) {
    const int clamped = value < 1 ? 1 : value > 10 ? 10 : value;
    update_bits(0xFF00, static_cast<uint32_t>(clamped) << 8);
}

// Keeps the low two bits, so 4 becomes 0 and -1 becomes 3, and no value spills into the other
// fields.
void set_invert_mode(int value) {
    update_bits(0x30000, static_cast<uint32_t>(value & 3) << 16);
}

void install_config(recomp::config::Config& general) {
    using recomp::config::ConfigValueVariant;
    using recomp::config::OptionChangeContext;
    // Option value 0 means on; any other value switches the camera off.
    const auto apply_mode = [](const ConfigValueVariant& v) { set_enabled(config_value<uint32_t>(v) == 0); };
    const auto apply_sensitivity = [](const ConfigValueVariant& v) {
        set_sensitivity(static_cast<int>(config_value<double>(v)));
    };
    const auto apply_invert = [](const ConfigValueVariant& v) {
        set_invert_mode(static_cast<int>(config_value<uint32_t>(v)));
    };
    apply_mode(general.get_option_value("analog_cam_mode"));
    apply_sensitivity(general.get_option_value("analog_camera_sensitivity"));
    apply_invert(general.get_option_value("third_person_camera_invert_mode"));
    // The returned callback holds its own copy of apply, so it does not refer to this function's
    // locals. Changes reported as Temporary leave the settings word alone.
    const auto callback = [](auto apply) {
        return [apply](ConfigValueVariant value, ConfigValueVariant, OptionChangeContext context) {
            if (context != OptionChangeContext::Temporary) {
                apply(value);
            }
        };
    };
    general.add_option_change_callback("analog_cam_mode", callback(apply_mode));
    general.add_option_change_callback("analog_camera_sensitivity", callback(apply_sensitivity));
    general.add_option_change_callback("third_person_camera_invert_mode", callback(apply_invert));
}

bool is_active_for_player(int player) {
    return valid_player(player) && settings().enabled && active[player].load(std::memory_order_relaxed) != 0;
}

void set_player_stick(int player, float x, float y, float dead_zone, uint16_t buttons, bool suppressed,
                      bool camera_active) {
    if (!valid_player(player)) {
        return;
    }
    Stick sample;
    if (camera_active && settings().enabled && (buttons & kZTrigger) == 0 &&
        active[player].load(std::memory_order_relaxed) != 0 && !suppressed) {
        // A stick resting inside the dead zone still counts as input, with x and y of 0. When a
        // condition above fails, the empty sample is stored and replaces the older one.
        sample.has_input = true;
        if (std::isfinite(dead_zone) && std::isfinite(x) && std::isfinite(y)) {
            // The cap of 0.95 keeps 1 - d above zero for the division below. The dead zone is
            // round and the remaining travel is stretched to 0 to 1: with d = 0.2 and a stick
            // length of 0.6, s = 0.4 / (0.8 * 0.6) = 0.833 and the result has length 0.5. Lengths
            // over 1, as in a corner, come out as 1.
            const float d = std::fmin(std::fmax(dead_zone, 0.0f), 0.95f);
            const float m = std::hypot(x, y);
            if (m > d && m != 0.0f) {
                const float s = (std::fmin(m, 1.0f) - d) / ((1.0f - d) * m);
                sample.x = x * s;
                sample.y = y * s;
            }
        }
    }
    const std::lock_guard lock(stick_mutex);
    sticks[player] = sample;
}

Stick player_stick(int player) {
    if (!valid_player(player)) {
        return {};
    }
    const std::lock_guard lock(stick_mutex);
    return sticks[player];
}

void set_player_active(int player, bool on) {
    if (!valid_player(player)) {
        return;
    }
    // The exchange returns the old flag, so the sample is cleared on the change from active to
    // inactive and not on repeated calls.
    const uint8_t was = active[player].exchange(on ? 1 : 0, std::memory_order_relaxed);
    if (was != 0 && !on) {
        clear_stick(player);
    }
}

void reset_players() {
    for (int player = 0; player < 4; ++player) {
        active[player].store(0, std::memory_order_relaxed);
        clear_stick(player);
    }
}

void set_second_player_query(SecondPlayerQuery query) {
    second_player_query.store(query, std::memory_order_release);
}

// Writes the histories without a lock, so it must not run while a camera update is using them.
void reset_all() {
    for (History& h : histories) {
        reset_history(h);
    }
    hook_state().hand_over = CameraHandOver{};
    reset_players();
}

History history(int slot) {
    return valid_player(slot) ? histories[slot] : History{};
}

bool is_excluded_map(uint16_t map) {
    // Both ends of a range are included: 200 and 206 are excluded maps, 199 is not.
    static constexpr uint16_t kRanges[][2] = {
        {198, 198}, {200, 206}, {220, 220}, {222, 224}, {228, 229}, {266, 266}, {291, 292},
        {302, 304}, {311, 311}, {313, 313}, {315, 317}, {351, 351}, {353, 354}, {356, 358},
        {367, 368}, {379, 381}, {383, 387}, {389, 390}, {392, 393},
    };
    for (const auto& range : kRanges) {
        if (map >= range[0] && map <= range[1]) {
            return true;
        }
    }
    return false;
}

// Follows the player's slot (0 to 7) through the holder table to the camera pointer in the
// holder's second word. A bad link gives 0, but a non-zero result is itself unchecked: callers
// compare it with a known camera or pass it to is_eligible, which checks it.
uint32_t camera_of_player(uint8_t* rdram, uint32_t player) {
    const GuestCheck g(rdram);
    if (!g.object(player)) {
        return 0;
    }
    const uint32_t slot = g.u32(player + 0x184);
    if (slot > 7) {
        return 0;
    }
    const uint32_t holder = g.u32(kCameraHolders + 4 * slot);
    return g.object(holder) ? g.u32(holder + 4) : 0;
}

int player_index_of_object(uint8_t* rdram, const GuestCpuContext* ctx, uint32_t player) {
    const GuestCheck g(rdram);
    if (!g.object(player)) {
        return -1;
    }
    const uint32_t w = g.u32(player + 0x40);
    if (!g.object(w) || !g.object(g.u32(w))) {
        return -1;
    }
    // The game's routine runs only after the pointers above pass. A result of 4 or more becomes
    // -1, so a valid index fits active and sticks.
    const uint32_t index = game_call(0x800918F8, rdram, ctx, player, 0);
    return index < 4 ? static_cast<int>(index) : -1;
}

// Memory reads come first and the two game calls last, so those calls are made only for a player
// and camera that pass the rest.
bool is_eligible(uint8_t* rdram, const GuestCpuContext* ctx, uint32_t player, uint32_t camera) {
    const GuestCheck g(rdram);
    if (!settings().enabled || !g.object(player) || !g.object(camera)) {
        return false;
    }
    if (g.u16(game::kGameMode) != 3 || g.u8(game::kSceneByte) == game::kSceneOff ||
        g.u8(game::kTransition) != 0 || is_excluded_map(g.u16(game::kCurrentMap))) {
        return false;
    }
    const uint32_t a = g.u32(player + 0x80);
    if (!g.object(a) || g.u8(a + 0x17) != 0) {
        return false;
    }
    const uint32_t b = g.u32(player + 0xA0);
    if (!g.object(b) || g.u8(b + 0x29) == 9) {
        return false;
    }
    if (camera_of_player(rdram, player) != camera) {
        return false;
    }
    if (g.u8(camera + 0x70) == 0 || g.u8(camera + 0x72) != 0) {
        return false;
    }
    // The camera's slot must lead back to this player through the player table. Slots 1 to 3 also
    // need the second-player query to agree; with no query registered, slot 0 alone can pass.
    const uint32_t index = g.u32(camera + 0x68);
    if (index > 3 || table_entry(g, index) != player) {
        return false;
    }
    if (index != 0 && !is_second_player(rdram, player)) {
        return false;
    }
    const uint32_t target = g.u32(camera + 0x64);
    if (!g.object(target) || g.u16(target + 0x16) != 2) {
        return false;
    }
    // Handler and enable value sit 8 bytes apart in the same 16-byte row: mode 2 has them at
    // 0x801247C4 and 0x801247CC. The limit of 26 keeps both reads within 27 rows.
    const uint32_t mode = g.u32(camera + 0x6C);
    if (mode > 26 || g.u16(kModeEnables + 16 * mode) == 0) {
        return false;
    }
    const uint32_t handler = g.u32(kModeHandlers + 16 * mode);
    bool third_person = false;
    for (uint32_t h : kThirdPersonHandlers) {
        third_person = third_person || handler == h;
    }
    if (!third_person || !g.object(g.u32(player + 0x48)) || !g.object(g.u32(player + 0xF0))) {
        return false;
    }
    return game_call(0x80091E80, rdram, ctx, player, 0x40) != 0 &&
           game_call(0x8009CC68, rdram, ctx, player, 0) == 0;
}

void update_player(uint8_t* rdram, GuestCpuContext* ctx, uint32_t player) {
    if (!settings().enabled) {
        return;
    }
    const int index = player_index_of_object(rdram, ctx, player);
    if (index < 0) {
        return;
    }
    const uint32_t camera = camera_of_player(rdram, player);
    const bool eligible = is_eligible(rdram, ctx, player, camera);
    set_player_active(index, eligible);
    if (!eligible) {
        const GuestCheck g(rdram);
        // Histories go by table slot, not by index, so the table is searched for this player.
        // Clearing them keeps old rates out of the next eligible update.
        for (uint32_t slot = 0; slot < 4; ++slot) {
            if (table_entry(g, slot) == player) {
                reset_history(histories[slot]);
            }
        }
    }
}

std::pair<float, float> step_rotation(Rates& rates, Stick stick, float dt, const Settings& s) {
    // Unusable values restart the smoothing from rest. A step over 0.1 s gives no turn at all
    // rather than one large jump.
    if (!s.enabled || !std::isfinite(dt) || !(dt > 0.0f) || dt > 0.1f || !std::isfinite(stick.x) ||
        !std::isfinite(stick.y)) {
        rates = Rates{};
        return {0.0f, 0.0f};
    }
    const double m = std::hypot(static_cast<double>(stick.x), static_cast<double>(stick.y));
    double v[2] = {0.0, 0.0};
    if (m > 0.0) {
        const double scale = std::fmin(m, 1.0) / m;
        v[0] = stick.x * scale;
        v[1] = stick.y * scale;
    }
    double target[2] = {v[0], v[1]};
    if ((s.invert_mode & 1) != 0) {
        target[0] = -target[0];
    }
    if ((s.invert_mode & 2) != 0) {
        target[1] = -target[1];
    }
    const double step = static_cast<double>(dt);
    // The share of the gap to the target closed in this step, 1 - e^(-step / 0.055): about 0.4545
    // for a step of 1/30 s. expm1 keeps precision when the step is small.
    const double a = -std::expm1(step / -kTimeConstant);
    float* rate[2] = {&rates.x, &rates.y};
    double change[2] = {0.0, 0.0};
    for (int axis = 0; axis < 2; ++axis) {
        // A centred axis stops at once instead of gliding to rest, and its change stays 0.
        if (v[axis] == 0.0) {
            *rate[axis] = 0.0f;
            continue;
        }
        const double r = *rate[axis];
        // This is the integral of the smoothed rate over the step, so two half steps turn as far
        // as one whole step. From rest at full stick with a step of 1/30: 0.03333 - 0.055 * 0.4545
        // = 0.00833, or 1 degree at 120 degrees per second, against 4 degrees once the rate has
        // settled.
        change[axis] = target[axis] * step + kTimeConstant * a * (r - target[axis]);
        *rate[axis] = static_cast<float>(r + a * (target[axis] - r));
    }
    const double degrees = speed(s.sensitivity);
    return {static_cast<float>(degrees * change[0]), static_cast<float>(kPitchShare * degrees * change[1])};
}

void enter_camera_update(CameraHandOver& saved, uint8_t* rdram, GuestCpuContext* ctx) {
    CameraHandOver& hand_over = hook_state().hand_over;
    // Saving first lets an update nested in another give the outer values back. Clearing next
    // means the early returns below leave camera at 0, which the hooks take as nothing to add.
    saved = hand_over;
    hand_over = CameraHandOver{};
    const Settings s = settings();
    if (!s.enabled) {
        for (History& h : histories) {
            reset_history(h);
        }
        return;
    }
    const GuestCheck g(rdram);
    const uint32_t camera = reg32(ctx, kA0);
    if (!g.object(camera)) {
        return;
    }
    const uint32_t slot = g.u32(camera + 0x68);
    if (slot > 3) {
        return;
    }
    const uint32_t player = table_entry(g, slot);
    if (!g.object(player) || camera_of_player(rdram, player) != camera) {
        return;
    }
    const int index = player_index_of_object(rdram, ctx, player);
    if (index < 0) {
        return;
    }
    const bool eligible = is_eligible(rdram, ctx, player, camera);
    set_player_active(index, eligible);
    const auto mode = static_cast<int32_t>(g.u32(camera + 0x6C));
    History& r = histories[slot];
    // Rates carry over only while camera, mode and player index stay the same, so speed gathered
    // in one view does not leak into the next.
    if (!eligible || r.camera != camera || r.mode != mode || r.player_index != index) {
        r = History{camera, mode, index, Rates{}};
        if (!eligible) {
            return;
        }
    }
    const Stick stick = player_stick(index);
    if (stick.has_input && game_call(0x800919F4, rdram, ctx, player, 1) == 0 &&
        game_call(0x800919F4, rdram, ctx, player, 3) == 0) {
        const float dt = call_lowered(0x800D8FF8, rdram, ctx, 0x60).f0;
        const auto [yaw, pitch] = step_rotation(r.rates, stick, dt, s);
        hand_over = CameraHandOver{camera, yaw, pitch};
        return;
    }
    // Without input, or when the game calls above refuse it, the motion ends and the next push
    // starts from zero.
    r.rates = Rates{};
}

void leave_camera_update(const CameraHandOver& saved) {
    hook_state().hand_over = saved;
}

void yaw_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine = Translation::beneath(0x80112C3C);
    CameraHandOver& hand_over = hook_state().hand_over;
    const float angle = reg_float(ctx, kA1);
    // The change applies only to the camera it was computed for; calls for another camera reach
    // the routine unchanged.
    if (settings().enabled && hand_over.camera != 0 && hand_over.camera == reg32(ctx, kA0) &&
        hand_over.yaw_change != 0.0f && std::isfinite(angle)) {
        // fmod keeps the sign, so a negative result is lifted by a full turn: 350 + 15 gives 5,
        // while 5 - 10 gives -5 and then 355.
        float turned = std::fmod(angle + hand_over.yaw_change, 360.0f);
        if (turned < 0.0f) {
            turned += 360.0f;
        }
        set_reg(ctx, kA1, float_bits(turned));
        // Spent here, so a second call during the same update does not turn the camera twice.
        hand_over.yaw_change = 0.0f;
    }
    routine.run(rdram, ctx);
}

void pitch_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x80115750);
    CameraHandOver& hand_over = hook_state().hand_over;
    const float angle = reg_float(ctx, kA1);
    if (settings().enabled && hand_over.camera != 0 && hand_over.camera == reg32(ctx, kA0) &&
        hand_over.pitch_change != 0.0f && std::isfinite(angle)) {
        // remainder first maps the angle to -180 to 180, so 350 counts as -10 and a change of 5
        // gives -5. Clamping 350 directly would throw the camera to 75.
        const float pitched =
            std::fmin(std::fmax(std::remainder(angle, 360.0f) + hand_over.pitch_change, -75.0f), 75.0f);
        set_reg(ctx, kA1, float_bits(pitched));
        hand_over.pitch_change = 0.0f;
    }
    routine.run(rdram, ctx);
}

void register_hooks() {
    velto::set_game_hook("velto_analog_camera::yaw_hook", yaw_hook);
    velto::set_game_hook("velto_analog_camera::pitch_hook", pitch_hook);
    velto::set_game_hook("wrap_func_80110588", wrap_func_80110588);
}

} // namespace velto_analog_camera

void wrap_func_80110588(uint8_t* rdram, GuestCpuContext* ctx) {
    static const velto_hooks::Translation routine(0x80110588);
    const velto_diag::CameraGateTrace trace = velto_diag::diag_camera_gate_enter(rdram, ctx);
    // Lives in this call's own frame, so nested gate calls restore their hand-overs in reverse
    // order. The routine has to run between enter and leave, while the hand-over is filled.
    velto_hooks::CameraHandOver saved;
    velto_analog_camera::enter_camera_update(saved, rdram, ctx);
    routine.run(rdram, ctx);
    velto_analog_camera::leave_camera_update(saved);
    velto_diag::diag_camera_gate_leave(rdram, trace);
}
