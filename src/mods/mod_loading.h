// What a load of the enabled mods reports and the tables it keeps while mods are loaded: error
// records, hook slot keys, the game functions redirected to mod code, and the input of a
// regeneration of hooked game functions.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mods/mod_errors.h"
#include "runtime/guest_context.h"

namespace recomp::mods {

struct ModLoadErrorDetails {
    std::string mod_id;
    ModLoadError error = ModLoadError::Good;
    std::string error_param;
    bool operator==(const ModLoadErrorDetails&) const = default;
};

// One hook slot: a game function (by its section's image address and its guest address) and whether
// the slot runs at its entry or at its returns.
struct HookDefinition {
    uint32_t section_rom = 0;
    uint32_t function_vram = 0;
    bool at_return = false;
    bool operator==(const HookDefinition&) const = default;
};

struct HookDefinitionHash {
    size_t operator()(const HookDefinition& d) const {
        return static_cast<size_t>((uint64_t{d.section_rom} << 32) | d.function_vram |
                                   (d.at_return ? 1u : 0u));
    }
};

// The first bytes of a game function before a jump to mod code was written over them.
using SavedCode = std::array<uint8_t, 16>;

struct PatchedFunction {
    SavedCode saved{};
    std::string mod_id;
};

// A game function redirected to regenerated code, with what stood there before.
struct RegeneratedRedirect {
    GuestFunction* function = nullptr;
    SavedCode saved{};
};

struct PendingBaseHook {
    uint32_t section_rom = 0;
    uint32_t function_vram = 0;
    bool at_return = false;
    uint64_t slot = 0;
};

struct PatchSection {
    uint32_t rom = 0;
    uint32_t ram = 0;
    uint16_t original_section = 0; // the runtime's section index (what the section address table uses)
    uint64_t first_function = 0;
    uint64_t first_relocation = 0;
    bool relocatable = false;
};

struct PatchRelocation {
    uint32_t offset = 0;
    uint32_t target_section = 0;
    uint32_t target_offset = 0;
    uint32_t type = 0;
};

struct PatchSectionHook {
    uint16_t patch_section = 0;
    uint64_t function_index = 0;
    bool at_return = false;
    uint64_t slot = 0;
};

struct BasePatchInput {
    std::vector<PatchSection> sections;
    std::vector<std::pair<uint32_t, uint32_t>> functions; // (offset from the section, size in bytes)
    std::vector<PatchRelocation> relocations;
    std::vector<GuestFunction*> original_functions;
    std::map<size_t, size_t> entry_hooks;
    std::map<size_t, size_t> return_hooks;
    std::vector<PatchSectionHook> patch_section_hooks;
};

} // namespace recomp::mods
