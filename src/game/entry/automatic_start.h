// When the game starts without the player: counted in launcher frames once the worker is ready, by the
// menus' launcher or, where the menus are left out or failed to start, by the host's stand-in for it.
//
// Left out (VELTO_MENUS=0), the stand-in starts the game after the launcher's first half second. With the
// menus running or failed, only an automatic start (VELTO_AUTO_START) starts it: after a failed start
// nothing else would let the player in, but starting a game the player did not ask for is worse than a
// launcher that says why it stays. Every start checks the stored image first and stays when it is not
// valid; VELTO_LAUNCHER_MUSIC_SMOKE waits three seconds instead, so that the music is heard.
//
// Runs on the thread that draws the launcher's frames.
#pragma once

#include <cstdint>
#include <functional>

namespace velto_entry {

enum class MenusState { NotStarted, Running, LeftOut, Failed };

struct AutomaticStartSwitches {
    bool auto_start = false;  // VELTO_AUTO_START
    bool music_smoke = false; // VELTO_LAUNCHER_MUSIC_SMOKE
};

class AutomaticStart {
public:
    // `image_valid` checks the stored images and answers whether the game's is valid (saying why not).
    AutomaticStart(MenusState menus, AutomaticStartSwitches switches, std::function<bool()> image_valid);

    // One launcher frame of a ready worker: true once, on the frame the game is to start.
    bool frame();
    // Whether the start came (started or refused by the image check): no later frame starts it.
    bool done() const { return done_; }

    // Frames before the start; 0 when nothing starts the game but the player.
    static uint32_t frames_before_start(MenusState menus, AutomaticStartSwitches switches);

private:
    uint32_t wait_;
    std::function<bool()> image_valid_;
    uint32_t frames_ = 0;
    bool done_ = false;
};

} // namespace velto_entry
