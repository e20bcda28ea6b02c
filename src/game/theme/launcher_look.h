// The launcher's own look: a blue background, ten pictures that play an intro from keyframe tracks,
// the rows fading in while the pictures move aside, and a one-time skip of the intro.
//
// Terms: a track is a list of keys (time in seconds, then one or two values); its state remembers
// the current key, the time played and where to loop. The intro's layout phase runs from 1.25 s to
// 2 s; from 2 s on the rows are usable. One mouse button, controller button, Return (without Alt),
// Escape or Space before that jumps the intro to 10 s.
//
// Runs on the menus' thread with the launcher's context open; the SDL event watch runs on the thread
// that pumps SDL events and shares only the atomic skip request with it.
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/theme/theme.h"
#include "ui/widgets/basic.h"

namespace launcher_look {

struct Key2 {
    float time, a, b;
};
struct Key1 {
    float time, value;
};

struct TrackState {
    uint32_t key_index = 0;
    int32_t loop_key_index = -1;
    float time = 0;
    uint32_t smooth = 0;
};

struct LauncherSprite {
    recompui::Svg* element = nullptr;
    std::vector<Key2> position_track;
    std::vector<Key2> scale_track;
    std::vector<Key1> rotation_track;
    TrackState position_state, scale_state, rotation_state;
    float width = 0, height = 0;
    // The transform last written to the element (x and y from the area's centre, scale x, scale y,
    // degrees).
    std::array<float, 5> pose{};
    bool posed = false;
    // Every track ended and the last pose written.
    bool at_rest = false;
};

// Advances a two-value track by dt and writes (a, b); an empty track leaves them as they are.
void evaluate_track(const std::vector<Key2>& track, TrackState& state, float dt, float& a, float& b);
// The rotation track: never wraps; an empty one gives 0.
float evaluate_rotation(const std::vector<Key1>& track, TrackState& state, float dt);
void update_launcher_sprite(LauncherSprite& sprite, float dt);
int skip_intro_event_watch(void* userdata, SDL_Event* event);

// What the intro has done so far (tests).
struct IntroState {
    float elapsed = 0;
    float last_progress = -1;
    bool finished = false;
    bool watch_registered = false;
};
const IntroState& intro_state();
const std::array<LauncherSprite, 10>& sprites();
recompui::Element* animation_layer();
// The clock in nanoseconds; null restores the monotonic clock.
void set_clock(std::function<int64_t()> now_ns);
// Forgets the intro (tests).
void reset();

} // namespace launcher_look
