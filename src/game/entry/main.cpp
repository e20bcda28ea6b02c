// Program entry.
//
// Every process first passes the graphics failover front: the process the user starts becomes the
// supervisor and only starts workers; a worker (or a process the front lets through) prepares the host
// in a fixed order, registers the game and the program's services with the runtime and runs it until
// the program ends.
//
// Steps that only exist on Windows (the multimedia timer period, console allocation and its code page
// and font, COM initialisation for the file dialogs, forcing the WASAPI audio driver) have nothing to
// do here and are left out where they would stand.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "game/audio_output/audio_output.h"
#include "game/controller/program_input_host.h"
#include "game/controller/test_pad.h"
#include "game/diagnostics/switchboard.h"
#include "game/entry/program.h"
#include "game/entry/program_menus.h"
#include "game/entry/registration.h"
#include "game/failover/state_files.h"
#include "game/failover/supervisor.h"
#include "game/launcher_music/launcher_music.h"
#include "game/window/fatal_report.h"
#include "game/window/window_callbacks.h"
#include "guestos/report.h"
#include "guestos/start.h"
#include "guestos/yield.h"
#include "input/input.h"
#include "platform/process.h"
#include "runtime/app_folder.h"
#include "runtime/version.h"
#include "ui/api/ui_api.h"
#include "ui/core/program.h"

namespace {

constexpr char kVersionText[] = "0.1.8";

// The program's own executable, mapped and locked in memory so its code is never paged out.
struct ExecutablePreload {
    void* view = nullptr;
    size_t size = 0;
};

bool preload_executable(ExecutablePreload& record) {
    record = {};
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fputs("Failed to load executable into memory!", stderr);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        std::fputs("Failed to get size of executable!", stderr);
        ::close(fd);
        return false;
    }
    void* view = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) {
        std::fputs("Failed to create file mapping of executable!", stderr);
        return false;
    }
    if (::mlock(view, static_cast<size_t>(info.st_size)) != 0) {
        std::fprintf(stderr, "Failed to lock view of executable! (Error: %08x)\n", errno);
        ::munmap(view, static_cast<size_t>(info.st_size));
        return false;
    }
    record = {view, static_cast<size_t>(info.st_size)};
    return true;
}

void release_executable(ExecutablePreload& record) {
    if (record.view != nullptr) {
        ::munlock(record.view, record.size);
        ::munmap(record.view, record.size);
        record = {};
    }
}

// The mapping file is optional: without one SDL's own mappings serve, which is worth a line of
// information, not a failure. A file that is there but cannot be read or parsed is one.
void load_controller_mappings() {
    constexpr const char* kMappings = "recompcontrollerdb.txt";
    std::error_code error;
    if (!std::filesystem::exists(kMappings, error)) {
        std::fprintf(stderr, "[velto] no %s in the working folder: SDL's own controller mappings are used\n",
                     kMappings);
        return;
    }
    SDL_RWops* file = SDL_RWFromFile(kMappings, "rb");
    if (file == nullptr || SDL_GameControllerAddMappingsFromRW(file, 1) < 0) {
        std::fprintf(stderr, "Failed to load controller mappings: %s\n", SDL_GetError());
    }
}

void apply_guest_preemption() {
    const char* value = std::getenv("GUESTOS_GUEST_PREEMPTION");
    const bool on = guestos::preemption_from_value(value);
    guestos::set_preemption_enabled(on);
    std::fprintf(stderr, "[velto] guest preemption: %s (GUESTOS_GUEST_PREEMPTION=%s)\n", on ? "ON" : "OFF",
                 value != nullptr ? value : "<unset>");
}

int run(int argc, char** argv) {
    // The menus and every error box know the program by these from the start, in the supervisor too.
    recompui::programconfig::set_program_name(velto_failover::kProgramName);
    recompui::programconfig::set_program_id(velto_failover::kProgramId);
    const velto_failover::FrontResult front = velto_failover::run_graphics_supervisor(argc, argv);
    if (!front.proceed) {
        return platform::exit_status_for_code(front.code);
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The launcher music's thread is joined before the program's static objects go.
    std::atexit(velto_launcher_music::stop_launcher_music_at_exit);

    recomp::Version version;
    if (!recomp::Version::parse(kVersionText, version)) {
        guestos::report_error(std::string("Invalid version string: ") + kVersionText);
        return 1;
    }
    ExecutablePreload preload;
    if (!preload_executable(preload)) {
        std::fputs("Failed to preload executable!\n", stderr);
    }
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    SDL_InitSubSystem(SDL_INIT_AUDIO);
    if (!velto_audio::open_audio_output(48000, recompui::message_box)) {
        std::fputs("Audio unavailable; continuing silently.\n", stderr);
    }
    load_controller_mappings();

    recomp::set_app_folder(velto_failover::app_folder());
    velto_entry::install_mod_system(version);
    velto_entry::register_program_game();
    recomp::set_app_folder(velto_failover::app_folder()); // the game's registration may name its own
    velto_entry::add_mod_preparation();
    velto_entry::install_program_menus(); // before the option pages register: they become the menus' tabs
    recompui::register_mod_ui_exports();
    velto_entry::register_program_services();
    velto_controller::install_program_input_host();
    velto_window::set_event_pump(recompinput::poll_events);

    velto_entry::ProgramCallbacks callbacks = velto_entry::program_callbacks();
    apply_guest_preemption();
    // VELTO_TEST_PAD=PATH: a controller that a test plays from outside (game/controller/test_pad.h).
    std::optional<velto_controller::TestPad> test_pad;
    if (const char* pad_script = std::getenv("VELTO_TEST_PAD");
        pad_script != nullptr && *pad_script != '\0') {
        test_pad.emplace(pad_script);
    }

    guestos::WindowHandle window{};
    try {
        if (std::optional<int> code = velto_failover::run_worker_test_mode()) {
            return *code;
        }
        recomp::start_runtime(version.to_string(), window, callbacks.microcode, callbacks.renderer,
                              callbacks.audio, callbacks.input, callbacks.gfx, callbacks.events,
                              callbacks.error, callbacks.thread_names);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[velto-error] Fatal exception during execution: %s\n", e.what());
        if (velto_failover::is_graphics_worker() && !velto_failover::is_worker_ready()) {
            std::fflush(nullptr);
            ::_exit(1); // the supervisor judges the attempt and tries the next graphics API
        }
        velto_window::report_fatal_error(velto_window::report_for_exception(e.what()), true);
        return 1;
    }
    velto_entry::print_game_summary();
    release_executable(preload);
    return velto_entry::program_exit_status();
}

} // namespace

int main(int argc, char** argv) {
    velto_diag::init_diagnostics();
    return run(argc, argv);
}
