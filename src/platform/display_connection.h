// Reaching the X server. A busy server (Xvfb above all) refuses a share of new connections for a moment
// ("Resource temporarily unavailable"); SDL then quietly starts its video on another driver, whose
// windows have no surface a graphics API can use. These retry instead.
#pragma once

#include <cstdint>

namespace platform {

// SDL_InitSubSystem(subsystems), where the video subsystem, when asked for and a display is named in
// DISPLAY or WAYLAND_DISPLAY, starts on that window system, trying again for up to about two seconds.
// Returns SDL's result: 0, or negative with SDL_GetError() set. Balanced by SDL_QuitSubSystem(subsystems).
int init_sdl_subsystems(uint32_t subsystems);

// XOpenDisplay(name), tried again for up to about two seconds. The result is a Display*, or null.
void* open_x_display(const char* name);

} // namespace platform
