// velto-modpack: turns a mod written in C and linked for the console (with --emit-relocs) into the
// files the mod loader reads: "mod_syms.bin" (sections, functions, relocations, dependencies, imports,
// events, callbacks, hooks, replacements, exports), "mod_binary.bin" (the sections' bytes in the console's
// byte order) and a ".nrm" package holding both with the manifest.
//
// The description (JSON) names what the ELF cannot say:
//   "manifest":     the package's "mod.json" object, copied as it is
//   "exports":      ["function", ...]
//   "imports":      [{"name": "function", "dependency": "*" | "." | "mod id"}, ...]
//   "events":       ["event", ...] (a call to an event's name triggers it)
//   "callbacks":    [{"function": "f", "dependency": "mod id" | "*" | ".", "event": "name"}, ...]
//   "hooks":        [{"function": "f", "target": "game function", "at": "entry" | "return"}, ...]
//   "replacements": [{"function": "f", "target": "game function", "force": false}, ...]
// Game functions are found by name in the game's ELF.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace modpack {

struct PackOptions {
    std::string mod_elf;
    std::string game_elf;
    std::string description;
    std::string output_dir;
    uint32_t game_rom_base = 0; // added to the game sections' image offsets, as the static recompiler does
    std::string package_name;   // file name of the package; "<manifest id>.nrm" when empty
    std::string game_id;        // replaces the manifest's "game_id" when not empty
    std::string offline_cpp;    // where to write the C++ of the mod's code (offline_cpp.h), when not empty
};

struct PackedMod {
    std::vector<uint8_t> symbols;                         // "mod_syms.bin"
    std::vector<uint8_t> binary;                          // "mod_binary.bin"
    std::string manifest;                                 // "mod.json"
    std::unordered_map<uint32_t, uint16_t> game_sections; // image address of each game section -> index
};

// Builds the two files in memory; false with `error` naming the symbol and section of the first
// relocation that cannot be expressed, or whatever else is wrong.
bool build_mod(const PackOptions& options, PackedMod& out, std::string& error);

// Writes mod_syms.bin, mod_binary.bin and the package into the output folder.
bool write_mod(const PackOptions& options, const PackedMod& mod, std::string& error);

} // namespace modpack
