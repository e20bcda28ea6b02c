// The game's functions through the live generator instead of the compiled generated code.
//
// The ELF is read and every function translated to x86-64 before the runtime starts; at boot the
// live functions replace the compiled ones in the function map (the console-library replacements are
// installed over them afterwards, as for compiled code). A run in this mode must report exactly what
// a run of the compiled code reports.
#pragma once

#include <string>

namespace testgame {

// Reads the ELF and translates every function; false with a message when anything fails.
bool prepare_live_code(const std::string& elf_path, const std::string& replacements_path,
                       const std::string& fixed_path, std::string& error);

// Enters the live functions in the function map at their addresses. Runs at boot, on the game side.
void install_live_code();

} // namespace testgame
