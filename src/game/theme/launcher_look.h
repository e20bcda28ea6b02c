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

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>

#include "game/theme/theme.h"
#include "ui/widgets/basic.h"

namespace launcher_look {

struct Key2 {
    float time, a, b;
};
struct Key1 {
    float time, value;
};

// A track's keys, kept inside the sprite that plays them (a frame reads them next to its state).
template <typename Key, size_t Capacity> class Keys {
public:
    Keys() = default;
    Keys(std::initializer_list<Key> keys) : count_(uint8_t(std::min(keys.size(), Capacity))) {
        assert(keys.size() <= Capacity);
        std::copy_n(keys.begin(), count_, keys_.begin());
    }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const Key& operator[](size_t i) const { return keys_[i]; }
    operator std::span<const Key>() const { return {keys_.data(), count_}; }

private:
    std::array<Key, Capacity> keys_{};
    uint8_t count_ = 0;
};

struct TrackState {
    float time = 0;
    uint8_t key_index = 0;
    int8_t loop_key_index = -1;
    uint8_t smooth = 0;
};

struct LauncherSprite {
    // What every frame reads, in one cache line: the engine's element, the tracks' states, the pose.
    alignas(64) Rml::Element* base = nullptr;
    TrackState position_state, scale_state, rotation_state;
    // The transform last written to the element (x and y from the area's centre, scale x, scale y,
    // degrees). A track that ended holds the value it gave last here, and is not read again.
    std::array<float, 5> pose{0, 0, 1, 1, 0};
    bool posed = false;
    bool position_ended = false, scale_ended = false, rotation_ended = false;
    // Every track ended and the last pose written.
    bool at_rest = false;
    Keys<Key2, 5> position_track;
    Keys<Key2, 5> scale_track;
    Keys<Key1, 3> rotation_track;
    recompui::Svg* element = nullptr;
    float width = 0, height = 0;
};

// Advances a two-value track by dt and writes (a, b); an empty track leaves them as they are.
void evaluate_track(std::span<const Key2> track, TrackState& state, float dt, float& a, float& b);
// The rotation track: never wraps; an empty one gives 0.
float evaluate_rotation(std::span<const Key1> track, TrackState& state, float dt);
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
