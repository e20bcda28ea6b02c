// The display mode a window is shown in, read from the X server's RandR extension: SDL gives a mode's
// rate but not whether the mode is interlaced, and rounds 59.94 Hz up where the renderer wants it cut.
#pragma once

#include <cstdint>
#include <optional>

struct SDL_Window;

namespace platform {

struct WindowDisplayMode {
    uint32_t rate = 0; // pictures a second (an interlaced mode's fields), cut down: 59.94 Hz gives 59
    bool interlaced = false;
};

// The mode of the output under the window's centre, when the window is on X11 and RandR knows the output;
// nothing otherwise (another window system, no RandR, a window off every output).
std::optional<WindowDisplayMode> window_display_mode(SDL_Window* window);

// Pictures a second of a mode line, cut down: dot clock / (horizontal total × vertical total), a double-scan
// mode's vertical total counted twice; an interlaced mode shows two fields a frame, so twice that.
uint32_t mode_line_rate(uint64_t dotClock, uint32_t hTotal, uint32_t vTotal, bool doubleScan,
                        bool interlaced);

} // namespace platform
