/*
 * Starts SDL, opens the game's window and looks after it on each host frame, and also gives the
 * runtime its audio microcode and thread names. init_video has to run before open_game_window,
 * which stores the window the later functions work on. host_frame_update then pumps events,
 * reveals a hidden worker window and applies a waiting aspect request. Requests and the present
 * counter cross over through atomics, and the counter feeds both the rate sampler and the optional
 * log.
 */
#include "game/window/window_callbacks.h"

#include <SDL2/SDL_syswm.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "game/diagnostics/switchboard.h"
#include "game/failover/graphics_api.h"
#include "game/failover/state_files.h"
#include "game/failover/supervisor.h"
#include "game/options/program_values.h"
#include "game/window/fatal_report.h"
#include "guestos/run_state.h"
#include "platform/display_connection.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace velto_window {

namespace {

#include "game/window/icon_png.inc"

SDL_Window* window = nullptr;
// Never null: set_event_pump puts the default back when given null, so host_frame_update can call
// it unchecked.
void (*event_pump)() = pump_events_until_input_layer;
guestos::RspMicrocodeLookup game_microcode = nullptr;

// Copying the bytes avoids any alignment demand on the record; the word is taken in host byte
// order.
uint32_t read_word(const uint8_t* record, size_t offset) {
    uint32_t value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

void set_window_icon() {
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(kIconPng, sizeof kIconPng, &w, &h, &channels, 4);
    if (pixels == nullptr) {
        return;
    }
    // The surface borrows the pixel buffer instead of copying it, so the buffer is freed only
    // after the surface. The pitch is w * 4 because the decoder was asked for four channels
    // whatever the image holds.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon != nullptr) {
        SDL_SetWindowIcon(window, icon);
        SDL_FreeSurface(icon);
    }
    stbi_image_free(pixels);
}

void apply_aspect_request(double ratio) {
    const Uint32 flags = SDL_GetWindowFlags(window);
    const bool windowed = guestos::renderer::get_graphics_config().wm_option == 0;
    if (!windowed || (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0) {
        return; // dropped, not kept for later
    }
    if ((flags & SDL_WINDOW_MAXIMIZED) != 0) {
        SDL_RestoreWindow(window);
    }
    // Stays empty when the display or its bounds cannot be read; the size is then not limited and
    // the window is not moved.
    std::optional<Rect> usable;
    SDL_Rect bounds;
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && SDL_GetDisplayUsableBounds(display, &bounds) == 0) {
        usable = Rect{bounds.x, bounds.y, bounds.w, bounds.h};
    }
    Borders borders;
    if (SDL_GetWindowBordersSize(window, &borders.top, &borders.left, &borders.bottom, &borders.right) != 0) {
        borders = {};
    }
    WindowSize current;
    SDL_GetWindowSize(window, &current.w, &current.h);
    const WindowSize size = size_for_aspect(ratio, current, usable, borders);
    if (!(size == current)) {
        SDL_SetWindowSize(window, size.w, size.h);
    }
    if (usable) {
        int x = 0, y = 0;
        SDL_GetWindowPosition(window, &x, &y);
        // The outer max keeps the upper bound from falling below the lower one, which std::clamp
        // requires. With a usable area 1920 wide at x 0, a 1600 wide window and borders of 1 on
        // each side, max_x is 318, so a window at x 500 moves to 318.
        const int max_x = std::max(usable->x, usable->x + usable->w - size.w - borders.left - borders.right);
        const int max_y = std::max(usable->y, usable->y + usable->h - size.h - borders.top - borders.bottom);
        SDL_SetWindowPosition(window, std::clamp(x, usable->x, max_x), std::clamp(y, usable->y, max_y));
    }
}

} // namespace

namespace {
// Points at a counter owned elsewhere, which must outlive its readers; the detached log thread can
// read it until the process ends.
std::atomic<const std::atomic<uint64_t>*> present_counter{nullptr};
} // namespace

void set_present_counter(const std::atomic<uint64_t>* counter) {
    present_counter.store(counter);
}

uint64_t present_count() {
    const std::atomic<uint64_t>* counter = present_counter.load();
    return counter != nullptr ? counter->load(std::memory_order_relaxed) : 0;
}

void* init_video() {
    // The hints are set before the subsystems start, because SDL's joystick drivers may read
    // theirs while starting.
    SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS4_RUMBLE", "1");
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1");
    SDL_SetHint("SDL_MOUSE_FOCUS_CLICKTHROUGH", "1");
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    if (platform::init_sdl_subsystems(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC |
                                      SDL_INIT_GAMECONTROLLER) != 0) {
        report_startup_error("Failed to initialize SDL2: %s\n", SDL_GetError());
    }
    std::printf("SDL Video Driver: %s\n", SDL_GetCurrentVideoDriver());
    return nullptr;
}

namespace {
bool window_for_vulkan() {
    const char* api = std::getenv("VX64_GRAPHICS_API");
    // A non-empty variable decides alone, by exact comparison: "vulkan" gives true, "Vulkan"
    // false. The probe runs only when it is unset or empty.
    if (api != nullptr && api[0] != '\0') {
        return std::strcmp(api, "vulkan") == 0;
    }
    return velto_failover::probe_graphics_api("vulkan");
}
} // namespace

guestos::WindowHandle open_game_window(void*) {
    // 1600x900, or the largest 16:9 size the display's usable area holds when that is smaller.
    std::optional<Rect> usable;
    SDL_Rect bounds;
    if (SDL_GetDisplayUsableBounds(0, &bounds) == 0) {
        usable = Rect{bounds.x, bounds.y, bounds.w, bounds.h};
    }
    const WindowSize first = first_window_size(usable);
    const int width = first.w;
    const int height = first.h;
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    // A worker's window stays hidden until host_frame_update finds the worker ready and shows it.
    if (velto_failover::is_graphics_worker()) {
        flags |= SDL_WINDOW_HIDDEN;
    }
    // The renderer makes a Vulkan surface for this window, which SDL allows only for windows created for
    // Vulkan; should SDL refuse that, the plain window still lets the worker report the API as unusable.
    window = SDL_CreateWindow(velto_failover::kProgramName, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              width, height, flags | (window_for_vulkan() ? SDL_WINDOW_VULKAN : 0));
    if (window == nullptr) {
        window = SDL_CreateWindow(velto_failover::kProgramName, SDL_WINDOWPOS_CENTERED,
                                  SDL_WINDOWPOS_CENTERED, width, height, flags);
    }
    if (window == nullptr) {
        report_startup_error("Failed to create window: %s\n", SDL_GetError());
    }
    set_window_icon();
    guestos::WindowHandle handle;
    SDL_SysWMinfo info;
    // SDL compares this version with its own to know which struct layout the caller was built
    // with, so it must be filled in before the query.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        handle.window = reinterpret_cast<void*>(static_cast<uintptr_t>(info.info.x11.window));
    } else {
        handle.window = window; // no native handle on this video driver: the SDL window stands in
    }
    handle.thread_id = static_cast<int64_t>(::gettid());
    return handle;
}

SDL_Window* game_window() {
    return window;
}

void set_event_pump(void (*pump)()) {
    event_pump = pump != nullptr ? pump : pump_events_until_input_layer;
}

// Empties the whole queue and acts on SDL_QUIT alone; other events taken here are dropped.
void pump_events_until_input_layer() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
            recomp::request_exit();
        }
    }
}

void host_frame_update(void*) {
    event_pump();
    if (window != nullptr && velto_failover::is_worker_ready() &&
        (SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN) != 0) {
        SDL_ShowWindow(window);
    }
    // The exchange takes the request and clears it in one step, so each is applied at most once,
    // and of two made between updates only the later counts. Zero means nothing is waiting. A
    // request taken while there is no window is dropped.
    const double ratio = pending_window_aspect_ratio.exchange(0.0);
    if (ratio > 0 && window != nullptr) {
        apply_aspect_request(ratio);
    }
}

void request_window_aspect_ratio(double ratio) {
    pending_window_aspect_ratio.store(ratio);
}

// Keeps the height and derives the width, then shrinks to the usable width and after that to the
// usable height, holding the ratio up to rounding. For 16:9 from 1600x900 in a borderless 1280x600
// area, the width limit gives 1280x720 and the height limit then gives 1067x600.
WindowSize size_for_aspect(double ratio, WindowSize current, const std::optional<Rect>& usable,
                           Borders borders) {
    int max_w = 0, max_h = 0;
    if (usable) {
        // The floor of 1 keeps a known limit above 0, since 0 below means that no limit is known.
        max_w = std::max(usable->w - borders.left - borders.right, 1);
        max_h = std::max(usable->h - borders.top - borders.bottom, 1);
    }
    // An infinite ratio has no width that fits an int, and converting it would be undefined.
    if (current.h <= 0 || current.w <= 0 || std::isinf(ratio)) {
        return current;
    }
    WindowSize size{static_cast<int>(std::round(ratio * current.h)), current.h};
    if (max_w > 0 && size.w > max_w) {
        size = {max_w, static_cast<int>(std::round(max_w / ratio))};
    }
    if (max_h > 0 && size.h > max_h) {
        size = {static_cast<int>(std::round(ratio * max_h)), max_h};
    }
    size.w = std::max(size.w, 1);
    size.h = std::max(size.h, 1);
    return size;
}

WindowSize first_window_size(const std::optional<Rect>& usable) {
    constexpr WindowSize preferred{1600, 900};
    const WindowSize size = size_for_aspect(16.0 / 9.0, preferred, usable, {});
    // The minimum is applied last and wins over both the area and the ratio: a 300x200 area gives
    // 300x169, which becomes 320x240.
    return {std::max(size.w, 320), std::max(size.h, 240)};
}

void set_game_microcode_lookup(guestos::RspMicrocodeLookup lookup) {
    game_microcode = lookup;
}

guestos::RspMicrocode get_rsp_microcode(const uint8_t* task) {
    // Read once, on the first call; later changes to the variable have no effect. A value starting
    // with '0' counts as off.
    static const bool log = [] {
        const char* value = std::getenv("VELTO_LOG_RSP");
        return value != nullptr && value[0] != '\0' && value[0] != '0';
    }();
    const uint32_t type = read_word(task, 0x00), flags = read_word(task, 0x04), ucode = read_word(task, 0x10),
                   ucode_data = read_word(task, 0x18), data_ptr = read_word(task, 0x30),
                   data_size = read_word(task, 0x34);
    if (log) {
        std::fprintf(
            stderr,
            "[rsp] OSTask type=%u flags=%u ucode=0x%08x ucode_data=0x%08x data_ptr=0x%08x data_size=%u\n",
            type, flags, ucode, ucode_data, data_ptr, data_size);
    }
    if (type == 1) {
        std::fprintf(
            stderr,
            "[rsp] unexpected M_GFXTASK in get_rsp_microcode (ucode=0x%08x ucode_data=0x%08x) — expected "
            "RO64 HLE path\n",
            ucode, ucode_data);
        return nullptr;
    }
    // Noted before the lookup is checked, so an audio task counts even when no lookup is set.
    if (type == 2) {
        velto_diag::diag_note_rsp_audio_task();
    }
    // Only type 2 reaches the lookup. Without one, an audio task falls through to the message
    // below, like an unknown type.
    if (type == 2 && game_microcode != nullptr) {
        return game_microcode(task);
    }
    std::fprintf(
        stderr,
        "[rsp] unknown OSTask type=%u flags=%u ucode=0x%08x ucode_data=0x%08x data_ptr=0x%08x data_size=%u "
        "(no recompiled microcode registered)\n",
        type, flags, ucode, ucode_data, data_ptr, data_size);
    return nullptr;
}

std::string thread_display_name(const uint8_t* thread) {
    static const char* const names[] = {nullptr,     "IDLE", "TIDY", "CIC6105", "AUDIO",
                                        "SCHEDULER", "MAIN", "JOY",  "MOTOR",   "CRASH"};
    const uint32_t priority = read_word(thread, 0x04);
    const uint32_t id = read_word(thread, 0x14);
    std::string name;
    // Id 0 is shared, so the priority tells those threads apart: 80 gives "[Game] VIMGR". This
    // branch also keeps the null entry names[0] from being read. Id 4 gives "[Game] AUDIO", and id
    // 12, beyond the table, "[Game] 12".
    if (id == 0) {
        name = priority == 80 ? "VIMGR" : priority == 150 ? "PIMGR" : "0";
    } else if (id <= 9) {
        name = names[id];
    } else {
        name = std::to_string(id);
    }
    return "[Game] " + name;
}

void start_present_log_if_asked() {
    const char* value = std::getenv("VELTO_DIAG_PRESENT_LOG");
    // Only a value starting with '1' turns the log on, a stricter test than the one for
    // VELTO_LOG_RSP.
    if (value == nullptr || value[0] != '1') {
        return;
    }
    std::thread([] {
        // Starting from 0 makes the first delta equal to the whole count so far.
        uint64_t previous = 0;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const uint64_t count = present_count();
            std::fprintf(stderr, "[velto-present] count=%llu delta=%llu\n",
                         static_cast<unsigned long long>(count),
                         static_cast<unsigned long long>(count - previous));
            previous = count;
        }
    }).detach();
}

FpsSample FpsSampler::sample(uint64_t count, int64_t now_ns) {
    const int64_t elapsed = now_ns - last_time_;
    // A first call, a falling count or a gap above 3 s starts a new window without a rate.
    // Catching the falling count here also keeps the unsigned subtraction below from wrapping.
    if (!have_sample_ || count < last_count_ || elapsed >= 3000000001LL) {
        have_sample_ = true;
        last_count_ = count;
        last_time_ = now_ns;
        return {true, std::nullopt};
    }
    // The start of the window is left alone, so it keeps growing over the following calls until a
    // full second is covered.
    if (elapsed <= 999999999LL) {
        return {};
    }
    // Dividing by the real elapsed time corrects for windows longer than a second: 60 presents in
    // 1.008 s are 59.52 per second, and adding 0.5 before truncating gives 60.
    const double rate = static_cast<double>(count - last_count_) / (static_cast<double>(elapsed) / 1e9);
    last_count_ = count;
    last_time_ = now_ns;
    return {false, static_cast<uint32_t>(std::trunc(rate + 0.5))};
}

} // namespace velto_window
