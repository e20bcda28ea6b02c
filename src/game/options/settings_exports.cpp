/*
 * Answers mods' questions about settings, window and right stick in the calling convention of
 * translated code. Each exported function takes its arguments from the register record, asks
 * `option_services()`, a getter of port_options or the input layer, and writes the answer through
 * one of the small helpers: `set_v0`, `set_single` or `store_word`. No state is kept between
 * calls. `settings_exports` lists the functions with their import names for registration.
 */
#include "game/options/settings_exports.h"

#include "game/options/option_services.h"
#include "game/options/port_options.h"
#include "input/input.h"
#include "runtime/guest_memory.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

using velto_options::option_services;

// MIPS register numbers, used as indices into `gpr` (a0, a1, v0) and `fpr` (f0, f12).
constexpr size_t kA0 = 4;
constexpr size_t kA1 = 5;
constexpr size_t kV0 = 2;
constexpr size_t kF0 = 0;
constexpr size_t kF12 = 12;

// Reinterprets the low 32 bits without converting a number: 0x3F800000 reads as 1.0f.
float single_in(const GuestCpuContext* ctx, size_t reg) {
    return std::bit_cast<float>(static_cast<uint32_t>(ctx->fpr[reg]));
}

// Replaces only the low half; the upper 32 bits of the register keep what the caller had there.
void set_single(GuestCpuContext* ctx, size_t reg, float value) {
    ctx->fpr[reg] = (ctx->fpr[reg] & 0xFFFFFFFF00000000ull) | std::bit_cast<uint32_t>(value);
}

// Sign extension keeps negative results negative in the 64-bit register: −1 fills all 64 bits with
// ones.
void set_v0(GuestCpuContext* ctx, int32_t value) {
    ctx->gpr[kV0] = recomp::sign_extend32(static_cast<uint32_t>(value));
}

// Mods hand us these addresses: the checked accessor refuses one outside committed console memory (or a
// misaligned one) instead of letting it become a stray host write.
void store_word(uint8_t* rdram, const GuestCpuContext* ctx, size_t reg, uint32_t value) {
    // The cast drops the upper half of the register, so a sign-extended 0xFFFFFFFF80001000 becomes
    // the console address 0x80001000.
    recomp::GuestMemory{rdram}.write_u32(static_cast<uint32_t>(ctx->gpr[reg]), value);
}

// Zeroes both outputs first, so a service that writes nothing leaves 0 x 0 and not indeterminate
// values.
void window_size(int32_t* width, int32_t* height) {
    *width = 0;
    *height = 0;
    option_services().get_window_size_in_pixels(width, height);
}

// Both inversion functions answer from the same option: bit 0 horizontal, bit 1 vertical.
void write_inversion(uint8_t* rdram, GuestCpuContext* ctx, uint32_t mode) {
    // Mode 3 stores 1 at both addresses, mode 2 stores 0 and then 1, and a mode outside 1 to 3
    // stores 0 at both.
    store_word(rdram, ctx, kA0, (mode == 1 || mode == 3) ? 1 : 0);
    store_word(rdram, ctx, kA1, (mode == 2 || mode == 3) ? 1 : 0);
}

} // namespace

void recomp_get_target_framerate(uint8_t*, GuestCpuContext* ctx) {
    // Only the low 32 bits count, read as signed. The zero check below must come before the
    // division.
    int32_t divisor = static_cast<int32_t>(ctx->gpr[kA0]);
    if (divisor == 0) {
        divisor = 1; // a mod asking for "every frame" the wrong way gets the game's full rate
    }
    // Integer division: divisor 2 asks for 30, 3 for 20, 7 for 8, and anything above 60 for 0.
    set_v0(ctx, option_services().get_target_framerate(60 / divisor));
}

void recomp_get_window_resolution(uint8_t* rdram, GuestCpuContext* ctx) {
    int32_t width;
    int32_t height;
    window_size(&width, &height);
    option_services().clamp_min_resolution(&width, &height, 320, 240);
    // The minimum holds without the game layer's helpers too: before the window exists the size is 0 x 0.
    width = std::max(width, 320);
    height = std::max(height, 240);
    store_word(rdram, ctx, kA0, static_cast<uint32_t>(width));
    store_word(rdram, ctx, kA1, static_cast<uint32_t>(height));
}

void recomp_get_target_aspect_ratio(uint8_t*, GuestCpuContext* ctx) {
    auto& services = option_services();
    int32_t width;
    int32_t height;
    window_size(&width, &height);
    // f12 carries the ratio the mod starts from. The mode here is the Graphics page's general one,
    // while the cutscene function below uses its own option and a different service call.
    set_single(ctx, kF0,
               services.expanded_aspect_ratio(services.graphics_aspect_ratio_mode(), width, height,
                                              single_in(ctx, kF12)));
}

void recomp_get_cutscene_aspect_ratio(uint8_t*, GuestCpuContext* ctx) {
    int32_t width;
    int32_t height;
    window_size(&width, &height);
    set_single(ctx, kF0,
               option_services().target_aspect_ratio(get_cutscene_aspect_ratio_option(), width, height,
                                                     single_in(ctx, kF12)));
}

void recomp_get_bgm_volume(uint8_t*, GuestCpuContext* ctx) {
    // Goes through the truncated integer percentage, so the result moves in steps of 0.01: a
    // stored 55.9 gives 0.55.
    set_single(ctx, kF0, static_cast<float>(get_bgm_volume_option()) / 100.0f);
}

void recomp_get_inverted_axes(uint8_t* rdram, GuestCpuContext* ctx) {
    write_inversion(rdram, ctx, get_camera_invert_option());
}

void recomp_get_analog_inverted_axes(uint8_t* rdram, GuestCpuContext* ctx) {
    write_inversion(rdram, ctx, get_analog_camera_invert_option());
}

void recomp_get_analog_cam_enabled(uint8_t*, GuestCpuContext* ctx) {
    // The result is reversed from the stored choice: choice 0 reports 1 (enabled), any other
    // choice 0.
    set_v0(ctx, get_analog_cam_mode_option() == 0 ? 1 : 0);
}

void recomp_get_right_analog_inputs(uint8_t* rdram, GuestCpuContext* ctx) {
    float x = 0.0f;
    float y = 0.0f;
    // While the menus hold the input, the stick reads as centred, yet both words are still
    // written, so the mod never sees stale values.
    if (!recompinput::is_input_captured_by_ui()) {
        recompinput::get_right_analog(0, x, y);
    }
    // The words hold the floats' bit patterns, so the mod must load them as singles and not as
    // integers.
    store_word(rdram, ctx, kA0, std::bit_cast<uint32_t>(x));
    store_word(rdram, ctx, kA1, std::bit_cast<uint32_t>(y));
}

namespace velto_options {

std::span<const SettingsExport> settings_exports() {
    // Static storage keeps the returned span valid for the whole run. A new function needs a row
    // here as well as its declaration, and changing a name breaks the mods that import it.
    static constexpr SettingsExport exports[] = {
        {"recomp_get_target_framerate", recomp_get_target_framerate},
        {"recomp_get_window_resolution", recomp_get_window_resolution},
        {"recomp_get_target_aspect_ratio", recomp_get_target_aspect_ratio},
        {"recomp_get_cutscene_aspect_ratio", recomp_get_cutscene_aspect_ratio},
        {"recomp_get_bgm_volume", recomp_get_bgm_volume},
        {"recomp_get_inverted_axes", recomp_get_inverted_axes},
        {"recomp_get_analog_inverted_axes", recomp_get_analog_inverted_axes},
        {"recomp_get_analog_cam_enabled", recomp_get_analog_cam_enabled},
        {"recomp_get_right_analog_inputs", recomp_get_right_analog_inputs},
    };
    return exports;
}

} // namespace velto_options
