/*
 * Runs the whole life of the runtime. start_runtime resets shared state, installs callbacks,
 * allocates console memory and starts the Game Start Thread, then polls the host until an exit is
 * requested and takes everything down in order. The game thread sets up the services and calls
 * run_game_start until a start succeeds or an exit ends the wait. Steps that belong to the runtime
 * core are reached through g_services, which has to be set before start_runtime because the game
 * thread reads it without a lock.
 */
#include "guestos/start.h"

#include <exception>
#include <mutex>
#include <thread>

#include "guestos/clock.h"
#include "guestos/interrupts.h"
#include "guestos/message_queue.h"
#include "guestos/replacements.h"
#include "guestos/report.h"
#include "guestos/run_state.h"
#include "guestos/saves.h"
#include "guestos/timers.h"
#include "guestos/video_interface.h"
#include "guestos/yield.h"
#include "runtime/cartridge.h"
#include "runtime/console_memory.h"
#include "runtime/game_registration.h"
#include "runtime/status_register.h"

namespace guestos {
namespace {

GameServices g_services;
std::string g_version;
std::atomic<RspMicrocodeLookup> g_microcode_lookup{nullptr};
constexpr int kGuestShutdownTimeoutMs = 2000;

void status_write_hook(uint32_t* status) {
    // Only a thread that runs guest code has its console memory published.
    if (uint8_t* rdram = current_rdram()) {
        check_yield(rdram, status);
    }
}

void post_dma_completion(uint32_t queue) {
    enqueue_external_message(queue, 0, false, true, static_cast<uint8_t>(InterruptKind::PeripheralInterface));
}

// Cartridge DMA lives in the runtime core; it reaches the save window and posts its completion here.
void install_dma_services() {
    recomp::DmaServices dma;
    dma.save_window_allowed = save_window_allowed;
    dma.save_read = save_read;
    dma.save_write = save_write;
    dma.post_completion = post_dma_completion;
    recomp::set_dma_services(dma);
    // A handler that is already registered is kept; do_dma is only the default.
    if (!has_dma_handler()) {
        set_dma_handler(do_dma);
    }
}

void reset_services_state() {
    // Drops start and exit requests made before this run, so the game thread begins by waiting in
    // Idle.
    reset_run_state();
    reset_scheduler();
    reset_message_state();
    reset_events();
    reset_video_interface();
    reset_peripherals();
    reset_replacement_state();
    reset_saves();
}

// Gives one line per failure, such as "Name: error (parameter)"; the parentheses are left out when
// the parameter is empty.
std::string mod_failure_text(const std::vector<ModLoadFailure>& failures) {
    std::string text = "Error loading mods:\n\n";
    for (const ModLoadFailure& f : failures) {
        text += f.display_name + ": " + f.error_text;
        if (!f.parameter.empty()) {
            text += " (" + f.parameter + ")";
        }
        text += "\n";
    }
    return text;
}

void game_start_thread(uint8_t* rdram, WindowHandle window, std::exception_ptr* failure) {
    name_host_thread("Game Start Thread");
    try {
        // The services are set up once, before the first wait for a start; only run_game_start is
        // repeated after a failed attempt.
        init_runtime(rdram, window);
        GuestCpuContext record{};
        while (!recomp::run_game_start(rdram, &record)) {
        }
    } catch (const thread_terminated&) {
    } catch (...) {
        *failure = std::current_exception();
        recomp::request_exit(); // let the main loop end and the shutdown run in order
    }
}

} // namespace

void set_game_services(GameServices services) {
    g_services = std::move(services);
}

GameServices current_game_services() {
    return g_services;
}

RspMicrocodeLookup microcode_lookup() {
    return g_microcode_lookup.load();
}

const std::string& program_version() {
    return g_version;
}

// The graphics callbacks are left unnamed because start_runtime calls them directly.
void set_callbacks(const RspCallbacks& rsp, const renderer::RendererCallbacks& renderer_callbacks,
                   const AudioCallbacks& audio, const InputCallbacks& input, const GfxCallbacks&,
                   const EventCallbacks& events, ErrorCallback error, ThreadNameCallback thread_names) {
    set_rsp_callbacks(rsp);
    renderer::set_callbacks(renderer_callbacks);
    set_audio_callbacks(audio);
    set_input_callbacks(input);
    set_event_callbacks(events);
    set_error_callback(std::move(error));
    set_thread_name_callback(thread_names);
}

void init_runtime(uint8_t* rdram, WindowHandle window) {
    mark_game_thread();
    init_events(rdram, window);
    start_timer_thread(rdram);
    init_audio();
    start_thread_cleanup();
}

} // namespace guestos

namespace recomp {

using namespace guestos;

// Returns true when the game thread is finished and false when a start failed and should be tried
// again. The paths that return false go back to Idle first; otherwise wait_for_start would return
// at once and repeat the same failure. A new attempt runs the steps from the beginning, including
// on_start.
bool run_game_start(uint8_t* rdram, GuestCpuContext* record) {
    if (wait_for_start() == StartState::Exiting) {
        return true;
    }
    std::optional<std::string> game_id = current_game_id();
    if (!game_id) {
        return true; // the exit request cleared the game between the start and now
    }
    std::optional<GameBoot> game = g_services.find_game ? g_services.find_game(*game_id) : std::nullopt;
    if (!game || game->entry == nullptr) {
        detail::report("No registered game has the id \"" + *game_id + "\".");
        return_to_idle();
        return false;
    }
    if (g_services.load_stored_rom && !g_services.load_stored_rom(*game_id)) {
        // Without a valid image the boot copy has nothing to read: back to the launcher.
        detail::report("Error opening stored ROM! Please restart this program.");
        return_to_idle();
        return false;
    }
    if (game->on_start) {
        game->on_start();
    }
    if (g_services.load_boot_image) {
        g_services.load_boot_image(rdram, game->entry_address);
    }
    recomp::reset_fpr_mode(*record);
    // These words are written after the boot image, which might cover them, and before on_boot,
    // which can read or replace them.
    store_u32(rdram, sign_extend32(0x80000300), 1);
    store_u32(rdram, sign_extend32(0x80000308), 0xB0000000);
    store_u32(rdram, sign_extend32(0x8000030C), 0);
    store_u32(rdram, sign_extend32(0x80000318), 0x00800000);
    if (game->on_boot) {
        game->on_boot(rdram, record);
    }
    uint32_t mod_bytes = 0;
    if (!game->mod_game_id.empty() && g_services.load_mods) {
        ModLoadResult result = g_services.load_mods(rdram, *game, current_game_mode(), kModLoadAddress);
        if (!result.failures.empty()) {
            detail::report(mod_failure_text(result.failures));
            return_to_idle();
            return false;
        }
        // Stays 0 when the game has no mod id or no mod loader is set.
        mod_bytes = result.bytes_used;
    }
    if (g_services.init_heap) {
        // The heap begins right behind the mods: 0x3000 bytes of mods move its start to
        // kModLoadAddress + 0x3000, and without mods it starts at kModLoadAddress itself.
        g_services.init_heap(rdram, kModLoadAddress + mod_bytes);
    }
    std::filesystem::path app =
        g_services.app_folder ? g_services.app_folder() : std::filesystem::current_path();
    recomp::set_save_type(game->save_type);
    // Comes after the last step that can fail with a report, so a refused start leaves no save
    // writer running. It must precede the entry call, since the game may read its save at once.
    init_saves(app, game->game_id, game->save_type);
    set_thread_start_hook(game->on_thread_start);
    try {
        game->entry(rdram, record);
    } catch (const thread_terminated&) {
    }
    return true;
}

void start_runtime(const std::string& version, WindowHandle& window, RspMicrocodeLookup lookup,
                   const renderer::RendererCallbacks& renderer_callbacks, const AudioCallbacks& audio,
                   const InputCallbacks& input, const GfxCallbacks& gfx, const EventCallbacks& events,
                   ErrorCallback error, ThreadNameCallback thread_names) {
    reset_services_state();
    g_version = version;
    if (g_services.check_all_stored_roms) {
        g_services.check_all_stored_roms();
    }
    g_microcode_lookup.store(lookup);
    if (g_services.store_microcode_lookup) {
        g_services.store_microcode_lookup(lookup);
    }
    guestos::set_callbacks(g_services.rsp, renderer_callbacks, audio, input, gfx, events, std::move(error),
                           thread_names);
    void* graphics = gfx.init_graphics != nullptr ? gfx.init_graphics() : nullptr;
    // A window supplied by the caller is kept; one created here is handed back through the
    // reference.
    if (window.empty() && gfx.create_window != nullptr) {
        window = gfx.create_window(graphics);
    }
    if (g_services.prepare_mods) {
        g_services.prepare_mods();
    }
    ConsoleMemory memory;
    if (!memory.valid()) {
        detail::report("Failed to allocate memory!");
        return;
    }
    uint8_t* rdram = memory.rdram();
    if (g_services.register_exports) {
        g_services.register_exports(rdram);
    }
    // The hook and the DMA services are in place before the game thread exists, so guest code
    // cannot run without them.
    set_status_write_hook(status_write_hook);
    install_dma_services();

    // Declared outside the thread, which writes to it through a pointer; the join below comes
    // before it goes out of scope.
    std::exception_ptr failure;
    std::thread game_thread(game_start_thread, rdram, window, &failure);
    // The calling thread stays here for the whole run and calls the host update after each sleep
    // of 1 ms.
    while (!exit_requested()) {
        sleep_ms(1);
        if (gfx.update_host != nullptr) {
            gfx.update_host(graphics);
        }
    }
    // Must come before the event threads are joined: the graphics thread waits for this
    // confirmation before it stops the renderer, and the join would wait for that thread.
    confirm_exit();
    game_thread.join();
    join_event_threads();
    join_thread_cleanup();
    join_save_writer();
    stop_timer_thread();
    // Waits a limited time, 2000 ms, because a guest thread may never reach a point where it can
    // stop.
    bool guests_ended = shut_down_guest_threads(kGuestShutdownTimeoutMs);
    set_status_write_hook(nullptr);
    reset_message_state();
    if (!guests_ended) {
        // A guest thread still runs translated code: its memory must outlive it.
        detail::report("A guest thread did not stop; the console memory is kept until the process ends");
        static std::mutex kept_mutex;
        static std::vector<ConsoleMemory> kept;
        std::lock_guard lock(kept_mutex);
        // Moving the memory into a static vector keeps the local destructor from freeing it when
        // this function returns.
        kept.push_back(std::move(memory));
    }
    if (failure) {
        // Rethrown only now, so the caller receives the game thread's exception after the threads
        // and hooks have been taken down.
        std::rethrow_exception(failure);
    }
}

} // namespace recomp
