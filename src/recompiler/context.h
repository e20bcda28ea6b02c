// The input of the recompiler core: one body of MIPS code with its sections, functions, relocations
// and symbols, plus the image the code was taken from.
//
// Whoever builds a context (the ELF front end, the mod loader) fills it completely before the first
// function is recompiled; the core and the generators only read it afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "recompiler/function_words.h"

namespace Recompiler {

// Section index markers; every index at or above kSectionMarkerStart names no section.
inline constexpr uint16_t kSectionAbsolute = 0xFFFE;
inline constexpr uint16_t kSectionImport = 0xFFFD;
inline constexpr uint16_t kSectionEvent = 0xFFFC;
inline constexpr uint16_t kSectionMarkerStart = 65500;

// MIPS ELF relocation numbers the core knows.
enum class RelocType : uint8_t {
    R_MIPS_NONE = 0,
    R_MIPS_32 = 2,
    R_MIPS_26 = 4,
    R_MIPS_HI16 = 5,
    R_MIPS_LO16 = 6,
};

struct Reloc {
    uint32_t address = 0;               // guest address of the instruction (or word) it applies to
    uint32_t target_section_offset = 0; // offset of the target inside its section
    uint32_t symbol_index = 0;          // into the reference, import or event symbol list
    uint16_t target_section = 0;
    RelocType type = RelocType::R_MIPS_NONE;
    bool reference_symbol = false; // names a symbol outside the context's own sections
};

struct Section {
    uint32_t rom_addr = 0;
    uint32_t ram_addr = 0;
    uint32_t size = 0;
    uint32_t bss_size = 0;
    std::vector<uint32_t> function_indices;
    std::vector<Reloc> relocs; // ascending by address: the relocation cursor relies on it
    std::string name;
    bool executable = false;
    bool relocatable = false;
    bool fixed_address = false;   // mod sections: linked where they must run
    bool globally_loaded = false; // mod sections: loaded at their link address for every mod
    std::optional<uint32_t> gp_ram_addr;
};

struct ReferenceSection {
    bool relocatable = false;
};

struct ReferenceSymbol {
    uint32_t section_offset = 0;
    uint16_t section_index = 0;
    std::string name;
    bool is_function = false;
    size_t dependency_index = 0; // imports: the dependency the symbol comes from
};

// Mod tables. Function indices are indices of `Context::functions`.
struct DependencyEvent {
    size_t dependency_index = 0;
    std::string event_name;
};

// A game function that a mod function takes the place of, or hooks; `flags` bit 0 is "force" for a
// replacement and "at return" for a hook.
struct FunctionReplacement {
    uint32_t func_index = 0;
    uint32_t original_section_vrom = 0;
    uint32_t original_vram = 0;
    uint32_t flags = 0;
};
using FunctionHook = FunctionReplacement;

struct Callback {
    size_t function_index = 0;
    size_t dependency_event_index = 0;
};

struct Function {
    uint32_t vram = 0;
    uint32_t rom = 0;
    FunctionWords words; // as stored in the image (big-endian)
    std::string name;
    uint16_t section_index = 0;
    bool excluded = false;
    bool replaced = false; // the runtime stands a host function in for it: calls go through the map
    bool stubbed = false;
    std::unordered_map<int32_t, std::string> hook_texts;

    uint32_t end() const { return vram + 4u * static_cast<uint32_t>(words.size()); }
};

struct Context {
    std::vector<ReferenceSection> reference_sections;
    std::vector<ReferenceSymbol> reference_symbols;
    bool reference_sections_relocatable = false;
    std::vector<Section> sections;
    std::vector<Function> functions;
    std::unordered_map<uint32_t, std::vector<size_t>> functions_by_vram;
    std::unordered_map<uint16_t, uint16_t> section_index_redirects;
    std::vector<uint8_t> rom; // big-endian console byte order
    bool skip_reference_checks = true;
    bool calls_through_lookup = false;
    std::vector<ReferenceSymbol> import_symbols;
    std::vector<ReferenceSymbol> event_symbols;
    bool trace_calls = false;

    // ---- what a mod's symbol file adds
    std::vector<std::string> dependencies; // mod ids, distinct, in first-seen order
    std::unordered_map<std::string, size_t> dependencies_by_name;
    std::vector<std::unordered_map<std::string, size_t>> dependency_imports_by_name;
    std::vector<std::unordered_map<std::string, size_t>> dependency_events_by_name;
    std::vector<DependencyEvent> dependency_events;
    std::vector<FunctionReplacement> replacements;
    std::vector<FunctionHook> hooks;
    std::vector<size_t> exported_funcs;
    std::vector<Callback> callbacks;
    // Event names -> (0xFFFC, index of `event_symbols`).
    std::unordered_map<std::string, std::pair<uint16_t, size_t>> symbols_by_name;

    // Adds a function and indexes it by address and section; returns its index.
    size_t add_function(Function function);

    // False, adding nothing, when the id is already there.
    bool append_dependency(const std::string& id);
    // The dependency index must be below the number of dependencies.
    void append_import(const std::string& name, size_t dependency_index);
    // False when the dependency does not exist; a pair already present is reused.
    bool append_dependency_event(const std::string& name, size_t dependency_index, size_t& out_index);
    bool append_callback(size_t dependency_event_index, size_t function_index);
    void append_event(const std::string& name);
};

struct JumpTable {
    uint32_t vram = 0;
    uint32_t addend_reg = 0;
    uint32_t rom = 0;
    uint32_t lw_vram = 0;
    uint32_t addu_vram = 0;
    uint32_t jr_vram = 0;
    uint16_t section_index = 0;
    std::optional<uint32_t> got_offset;
    std::vector<uint32_t> entries;
};

// Label texts exchanged between the core and the generators.
std::string branch_label(uint32_t vram);   // "L_XXXXXXXX"
std::string skip_label(uint32_t counter);  // "skip_N"
std::string after_label(uint32_t counter); // "after_N"

// Reads the big-endian word at an image offset; false when the word is not wholly inside the image.
bool read_image_word(const std::vector<uint8_t>& rom, uint64_t offset, uint32_t& word);

} // namespace Recompiler
