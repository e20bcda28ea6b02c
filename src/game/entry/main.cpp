// Program entry. Until the window, renderer and console services are wired in, the program starts
// the runtime core headless and says what it did: the application folder, the version, the console
// memory, the guest heap, the signal-processor tables and the stored game images it found.
#include <cstdio>
#include <exception>

#include "platform/app_data.h"
#include "runtime/app_folder.h"
#include "runtime/console_memory.h"
#include "runtime/errors.h"
#include "runtime/function_map.h"
#include "runtime/game_registration.h"
#include "runtime/heap.h"
#include "runtime/rsp.h"
#include "runtime/stored_image.h"
#include "runtime/version.h"

namespace {

constexpr char kProgramId[] = "VeltoRecompiled"; // names the application-data folder
constexpr char kVersionText[] = "0.1.8";

int run() {
    recomp::Version version;
    if (!recomp::Version::parse(kVersionText, version)) {
        guestos::report_error("Invalid program version text.");
        return 1;
    }
    std::fprintf(stderr, "[velto] version %s, headless start (no window or renderer on this build yet)\n",
                 version.to_string().c_str());

    recomp::set_app_folder(platform::application_data_folder(kProgramId));
    std::fprintf(stderr, "[velto] application folder: %s\n", recomp::get_app_folder().c_str());

    recomp::check_all_stored_roms();
    const auto games = recomp::registered_game_ids();
    std::fprintf(stderr, "[velto] %zu game(s) registered\n", games.size());
    for (const std::string& id : games) {
        std::fprintf(stderr, "[velto]   %s: stored image %s\n", id.c_str(),
                     recomp::is_rom_valid(id) ? "valid" : "missing or invalid");
    }

    recomp::ConsoleMemory memory;
    if (!memory.valid()) {
        guestos::report_error("Could not reserve the console memory.");
        return 1;
    }
    std::fprintf(stderr, "[velto] console memory: %llu MiB reserved, %llu MiB read-write\n",
                 static_cast<unsigned long long>(recomp::ConsoleMemory::reserved_size() >> 20),
                 static_cast<unsigned long long>(recomp::ConsoleMemory::committed_size() >> 20));

    recomp::init_overlays();
    recomp::register_heap_exports();
    recomp::init_heap(memory.rdram(), 0x81000000);
    recomp::rsp_init_tables();
    std::fprintf(stderr,
                 "[velto] heap, exports and signal-processor tables ready; nothing to run without a game\n");
    return 0;
}

} // namespace

int main() {
    try {
        return run();
    } catch (const std::exception& e) {
        guestos::report_error(std::string("[velto-error] ") + e.what());
        return 1;
    }
}
