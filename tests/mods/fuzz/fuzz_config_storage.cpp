// A stored mod configuration file through the loader, for a configuration with one option of each kind.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "config/config.h"
#include "mods/mod_config_storage.h"
#include "runtime/app_folder.h"
#include "scratch_folder.h"

// Turns each input into the file the loader looks up for the id "fuzzed", parses it into a Config
// built anew for that input, then serialises the result so writing also runs on whatever values
// were accepted. Only the folder outlives an input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const mods_fuzz::ScratchFolder scratch("velto-fuzz-config-");
    // Runs once, on the first input; the app folder has to be set before the loader is called.
    static const std::filesystem::path folder = [] {
        std::filesystem::create_directories(scratch.path() / "mod_config");
        recomp::set_app_folder(scratch.path());
        return scratch.path();
    }();
    {
        // The enclosing block closes the stream, so the bytes are on disk before parsing starts.
        std::ofstream out(folder / "mod_config" / "fuzzed.json", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    recomp::config::Config config;
    config.add_enum_option("e", "E", "", {{0, "Low"}, {1, "High"}}, 0);
    config.add_number_option("n", "N", "", 0, 10, 1, 0, false, 5);
    config.add_number_option("f", "F", "", 0, 10, 0.5, 2, true, 5);
    config.add_bool_option("b", "B", "", false);
    config.set_id("fuzzed");
    recomp::mods::parse_mod_config_storage("fuzzed", config);
    config.make_mod_config_json().dump();
    return 0;
}
