// "mods.json" bytes (and a backup beside them) through the mod list reader.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "mods/mod_list.h"
#include "scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const mods_fuzz::ScratchFolder scratch("velto-fuzz-list-");
    const std::filesystem::path& folder = scratch.path();
    // The first half goes to "mods.json", the second to its backup.
    const size_t half = size / 2;
    std::ofstream(folder / "mods.json", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(half));
    std::ofstream(folder / "mods.json.bak", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + half), static_cast<std::streamsize>(size - half));
    std::string game_mode = "start";
    std::unordered_set<std::string> enabled;
    std::vector<std::string> order;
    recomp::mods::read_mod_list(folder / "mods.json", game_mode, enabled, order);
    return 0;
}
