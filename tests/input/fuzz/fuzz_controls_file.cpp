// Fuzz target: arbitrary bytes as the controls file and its backup. Loading never throws and always
// leaves both single-player profiles; a file that could not be read is kept aside whole and nothing
// is written until a binding changes; what a save writes loads back and saves to the same text.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "input/input.h"
#include "input/input_host.h"
#include "support/fuzz_files.h"

namespace fs = std::filesystem;
using velto_fuzz::read_file;
using velto_fuzz::require;
using velto_fuzz::write_file;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static recompinput::InputHost host;
    static const fs::path folder =
        fs::temp_directory_path() / ("velto-fuzz-controls-" + std::to_string(::getpid()));
    if (size == 0) {
        return 0;
    }
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path file = folder / "controls.json";
    // The first byte says where the file ends and the backup begins (no backup at 0xFF).
    const size_t split = data[0] == 0xFF ? size - 1 : std::min<size_t>(size - 1, data[0]);
    write_file(file, data + 1, split);
    if (data[0] != 0xFF) {
        write_file(folder / "controls.json.bak", data + 1 + split, size - 1 - split);
    }
    const std::string original = read_file(file);

    recompinput::reset_input_state_for_tests();
    recompinput::set_input_host(&host);
    recompinput::load_controls(file);
    require(recompinput::get_sp_keyboard_profile() >= 0 && recompinput::get_sp_controller_profile() >= 0);
    const bool set_aside = !recompinput::load_controls_problem().empty();
    if (set_aside) {
        require(read_file(folder / "controls.json.bad") == original);
        require(!recompinput::save_controls(file));
        require(!fs::exists(file));
    }
    if (recompinput::save_controls(file)) {
        const std::string written = read_file(file);
        recompinput::reset_input_state_for_tests();
        recompinput::set_input_host(&host);
        require(recompinput::load_controls(file));
        require(recompinput::load_controls_problem().empty());
        require(recompinput::save_controls(file) && read_file(file) == written);
    }
    fs::remove_all(folder);
    return 0;
}
