// velto-modpack MOD.elf --game GAME.elf --description DESC.json --output DIR [--game-rom-base N]
//                [--package NAME] [--game-id ID] [--offline-cpp FILE.cpp]
// Packs a mod written in C for the console (see mod_pack.h).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "modpack/mod_pack.h"
#include "modpack/offline_cpp.h"

namespace {
// The returned 2 becomes the exit status for a bad command line, which keeps it apart from the 1
// that main returns when packing itself fails.
int usage() {
    std::fprintf(stderr, "usage: velto-modpack MOD.elf --game GAME.elf --description DESC.json --output DIR "
                         "[--game-rom-base N] [--package NAME] [--game-id ID] [--offline-cpp FILE.cpp]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv) {
    modpack::PackOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Null for the last argument, so an option left without its value matches no branch and
        // ends in usage().
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--game" && value) {
            // The extra step over i consumes the value, which is therefore never examined as an
            // argument, even when it begins with "--".
            options.game_elf = value, ++i;
        } else if (arg == "--description" && value) {
            options.description = value, ++i;
        } else if (arg == "--output" && value) {
            options.output_dir = value, ++i;
        } else if (arg == "--game-rom-base" && value) {
            // Base 0 lets the prefix choose the radix: 0x1000 and 4096 give the same number.
            options.game_rom_base = static_cast<uint32_t>(std::strtoul(value, nullptr, 0)), ++i;
        } else if (arg == "--game-id" && value) {
            options.game_id = value, ++i;
        } else if (arg == "--offline-cpp" && value) {
            options.offline_cpp = value, ++i;
        } else if (arg == "--package" && value) {
            options.package_name = value, ++i;
        } else if (!arg.starts_with("--") && options.mod_elf.empty()) {
            // Taken once: with mod_elf filled, a second bare argument falls through to usage().
            options.mod_elf = arg;
        } else {
            return usage();
        }
    }
    if (options.mod_elf.empty() || options.game_elf.empty() || options.description.empty() ||
        options.output_dir.empty()) {
        return usage();
    }
    modpack::PackedMod mod;
    std::string error;
    // The order matters: build_mod fills the mod that the other two read, and the short circuit
    // stops at the first failure, whose message is in error.
    if (!modpack::build_mod(options, mod, error) || !modpack::write_mod(options, mod, error) ||
        (!options.offline_cpp.empty() && !modpack::write_offline_cpp(mod, options.offline_cpp, error))) {
        std::fprintf(stderr, "velto-modpack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
