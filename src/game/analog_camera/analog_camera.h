// Room analog_camera/ owns the analog camera: the right stick turns the game's camera.
// It may include diagnostics/, hooks/ and integration/.
//
// Analog camera: the right stick turns the game's third-person camera. Each frame the stick gives a
// yaw and a pitch change, smoothed with a 55 ms time constant, which the yaw and pitch hooks add to
// the angles the game's own camera routines set. It acts per player (up to four), only while the
// player is in an ordinary third-person situation, and for the second player of a two-player game.
//
// Threads: the settings word and the active flags are atomics (options, guest threads, the input
// callback); the stick samples are guarded by their own mutex (written by the input callback, read by
// the camera update); the history records and the hand-over belong to the guest threads.
#pragma once

#include <cstdint>
#include <utility>

#include "game/hooks/hook_state.h"
#include "runtime/guest_context.h"

namespace recomp::config {
class Config;
}

namespace velto_analog_camera {

struct Settings {
    bool enabled = false;
    int32_t sensitivity = 3;
    int32_t invert_mode = 1;
};
Settings settings();

struct Stick {
    float x = 0.0f;
    float y = 0.0f;
    bool has_input = false;
};

struct Rates {
    float x = 0.0f;
    float y = 0.0f;
};

struct History {
    uint32_t camera = 0;
    int32_t mode = 0;
    int32_t player_index = -1;
    Rates rates;
};

void install_config(recomp::config::Config& general);
void set_enabled(bool on);
void set_sensitivity(int value);
void set_invert_mode(int value);

// Players outside 0..3 are ignored; queries about them answer false or an empty stick.
bool is_active_for_player(int player);
void set_player_stick(int player, float x, float y, float dead_zone, uint16_t buttons, bool suppressed,
                      bool camera_active);
Stick player_stick(int player);
void set_player_active(int player, bool active);
void reset_players();
void reset_all();
History history(int slot);

// Whether `player` is the second player of a live two-player pairing: the two-player layer above answers
// it, registered with the game layer's hooks. Until it is registered no player is.
using SecondPlayerQuery = bool (*)(uint8_t* rdram, uint32_t player);
void set_second_player_query(SecondPlayerQuery query);

bool is_excluded_map(uint16_t map);
uint32_t camera_of_player(uint8_t* rdram, uint32_t player);
int player_index_of_object(uint8_t* rdram, const GuestCpuContext* ctx, uint32_t player);
bool is_eligible(uint8_t* rdram, const GuestCpuContext* ctx, uint32_t player, uint32_t camera);
void update_player(uint8_t* rdram, GuestCpuContext* ctx, uint32_t player);

// Yaw and pitch changes in degrees for one frame; updates the rates.
std::pair<float, float> step_rotation(Rates& rates, Stick stick, float dt, const Settings& settings);

void enter_camera_update(velto_hooks::CameraHandOver& saved, uint8_t* rdram, GuestCpuContext* ctx);
void leave_camera_update(const velto_hooks::CameraHandOver& saved);

void yaw_hook(uint8_t* rdram, GuestCpuContext* ctx);   // 0x80112C3C
void pitch_hook(uint8_t* rdram, GuestCpuContext* ctx); // 0x80115750

void register_hooks();

} // namespace velto_analog_camera

// The camera gate at 0x80110588: the game's camera update between enter and leave.
void wrap_func_80110588(uint8_t* rdram, GuestCpuContext* ctx);
