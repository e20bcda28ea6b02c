// Turns a filled context into C++ sources: one declaration header, the function bodies split over
// several files, and the section and function tables the runtime registers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recompile/wrapped_list.h"
#include "recompiler/context.h"

namespace Recompiler {

struct StaticOutputOptions {
    std::string output_dir;
    std::string name_space = "generated"; // C++ namespace of the generated functions and tables
    uint32_t rom_base = 0;                // added to every section's image offset in the tables
    size_t functions_per_file = 200;
    std::string c_entry; // when set, an extern "C" function of this name registers the tables
    // Each game function stays a function of its own that mods can redirect: never inlined into a
    // caller or folded with another, 16-byte aligned (so a 12-byte jump fits before the next one),
    // in the "velto_game_text" section whose pages the mod loader may rewrite.
    bool patchable = false;
    // Host wrappers the section table lists in place of these translations (mark_wrapped_functions has
    // made calls of them go through the lookup); the translations go to `wrapped_translation_rows()`.
    std::vector<WrappedFunction> wrapped;
};

// Whether a guest symbol cannot be used as it is: a C++ keyword, or a name the generated code uses.
bool is_reserved_identifier(const std::string& name);

// C++ identifiers for every function of the context: the symbol name made a valid identifier, with
// the address appended where names repeat or would collide with a reserved identifier.
std::vector<std::string> function_symbols(const Context& context);

// Recompiles every function; a wrapped address that no single function starts at fails naming it. On failure
// prints what failed (naming the function) and returns false.
bool write_static_output(const Context& context, const StaticOutputOptions& options);

} // namespace Recompiler
