// The settings functions offered to mods. Each has the signature of translated code: arguments come from
// the register record (a0, a1, f12), integer results go to v0 sign-extended and float results to the low
// half of f0; guest addresses in a0/a1 receive 32-bit words in console memory.
//
// They run on guest threads while the menus may change the options; they read committed values through the
// store's lock and the window and stick through the services, so they race with nothing.
#pragma once

#include "runtime/guest_context.h"

#include <span>

void recomp_get_target_framerate(uint8_t* rdram, GuestCpuContext* ctx);
void recomp_get_window_resolution(uint8_t* rdram, GuestCpuContext* ctx);
void recomp_get_target_aspect_ratio(uint8_t* rdram, GuestCpuContext* ctx);
void recomp_get_cutscene_aspect_ratio(uint8_t* rdram, GuestCpuContext* ctx);
void recomp_get_bgm_volume(uint8_t* rdram, GuestCpuContext* ctx);
void recomp_get_inverted_axes(uint8_t* rdram, GuestCpuContext* ctx);
void recomp_get_analog_inverted_axes(uint8_t* rdram, GuestCpuContext* ctx);
void recomp_get_analog_cam_enabled(uint8_t* rdram, GuestCpuContext* ctx);
void recomp_get_right_analog_inputs(uint8_t* rdram, GuestCpuContext* ctx);

namespace velto_options {

struct SettingsExport {
    const char* name;
    GuestFunction* function;
};

// The nine functions under the names mods import them by, for the program entry to register.
std::span<const SettingsExport> settings_exports();

} // namespace velto_options
