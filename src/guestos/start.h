// The runtime's start routine and the "Game Start Thread".
//
// `recomp::start_runtime` stores the host callback tables, brings up the window and the console memory,
// starts the Game Start Thread and keeps the main thread in a 1 ms loop (calling the host's update
// callback) until an exit is requested. It then confirms the exit, joins the Game Start Thread, stops
// and joins every service thread (event threads, cleanup, save writer, timer), unwinds the guest threads
// still parked, and only then releases the console memory, so no thread touches freed memory.
//
// The Game Start Thread brings up the console services, waits for `recomp::start_game`, prepares
// console memory as the console's boot does and calls the game's entry function. The steps that belong
// to the runtime core (stored image, overlays, mods, heap, folders) reach it through `GameServices`,
// which the program entry fills from the runtime core and tests fill with fakes.
//
// A failure that ends the Game Start Thread (the renderer did not come up) is not lost: the runtime
// shuts down in order and `recomp::start_runtime` rethrows it to the program entry's top-level report,
// which ends the program with a non-zero status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "guestos/events.h"
#include "guestos/guest_entry.h"
#include "guestos/peripherals.h"
#include "guestos/renderer_context.h"
#include "guestos/threads.h"
#include "runtime/errors.h"
#include "runtime/guest_context.h"

namespace guestos {

// The microcode function for a non-graphics task (kept for the task runner of the runtime core).
using RspMicrocode = int32_t (*)(uint8_t* rdram, uint32_t microcode_address);
using RspMicrocodeLookup = RspMicrocode (*)(const uint8_t* task);

// The parts of a game's registration that the start uses.
struct GameBoot {
    std::string game_id;
    std::string mod_game_id; // empty: the game takes no mods
    uint32_t save_type = 0;
    uint32_t entry_address = 0x80000400;
    GuestFunction* entry = nullptr;
    ThreadStartHook on_thread_start;
    std::function<void()> on_start;
    std::function<void(uint8_t* rdram, GuestCpuContext* ctx)> on_boot;
};

struct ModLoadFailure {
    std::string display_name; // the mod id when the mod is unknown
    std::string error_text;
    std::string parameter;
};

struct ModLoadResult {
    uint32_t bytes_used = 0;
    std::vector<ModLoadFailure> failures;
};

// Runtime-core steps of the start, each optional (absent: skipped, or the default noted).
struct GameServices {
    std::function<void()> check_all_stored_roms;
    std::function<void()> prepare_mods; // mod folders and the scan of the mods folder
    std::function<void(uint8_t* rdram)> register_exports;
    std::function<std::optional<GameBoot>(const std::string& game_id)> find_game;
    std::function<bool(const std::string& game_id)> load_stored_rom; // absent: nothing to load
    // Function map reset, boot sections entered at the entry address, first megabyte after the header
    // copied there, patch data placed.
    std::function<void(uint8_t* rdram, uint32_t entry_address)> load_boot_image;
    std::function<ModLoadResult(uint8_t* rdram, const GameBoot& game, const std::string& game_mode,
                                uint32_t load_address)>
        load_mods;
    std::function<void(uint8_t* rdram, uint32_t heap_start)> init_heap;
    std::function<std::filesystem::path()> app_folder; // absent: the working folder
    RspCallbacks rsp;                                  // the runtime's task support
    std::function<void(RspMicrocodeLookup)> store_microcode_lookup;
};

// The runtime core's own steps (registered games, stored images, overlays, heap, application folder,
// task support). The program entry passes this to `set_game_services` before `recomp::start_runtime`;
// mods are added by the mod system when it exists.
GameServices runtime_game_services();

void set_game_services(GameServices services);
// The services set last (a copy), so a later registration can add its own steps to them.
GameServices current_game_services();

struct GfxCallbacks {
    void* (*init_graphics)() = nullptr;
    WindowHandle (*create_window)(void* graphics) = nullptr;
    void (*update_host)(void* graphics) = nullptr;
};

RspMicrocodeLookup microcode_lookup();

// Stores every table with its owner, in this order: RSP, renderer, audio, input, events, error, thread
// names. The graphics callbacks are accepted and not stored.
void set_callbacks(const RspCallbacks& rsp, const renderer::RendererCallbacks& renderer_callbacks,
                   const AudioCallbacks& audio, const InputCallbacks& input, const GfxCallbacks& gfx,
                   const EventCallbacks& events, ErrorCallback error, ThreadNameCallback thread_names);

// Brings up the console services on the calling thread (the Game Start Thread).
void init_runtime(uint8_t* rdram, WindowHandle window);

const std::string& program_version();

// Entry and boot words the start writes, for tests.
inline constexpr uint32_t kModLoadAddress = 0x81000000;

} // namespace guestos

namespace recomp {

// One pass of the game start; true when the Game Start Thread is done (game ran, or exit requested).
bool run_game_start(uint8_t* rdram, GuestCpuContext* record);

void start_runtime(const std::string& version, guestos::WindowHandle& window,
                   guestos::RspMicrocodeLookup microcode_lookup,
                   const guestos::renderer::RendererCallbacks& renderer_callbacks,
                   const guestos::AudioCallbacks& audio, const guestos::InputCallbacks& input,
                   const guestos::GfxCallbacks& gfx, const guestos::EventCallbacks& events,
                   guestos::ErrorCallback error, guestos::ThreadNameCallback thread_names);

} // namespace recomp
