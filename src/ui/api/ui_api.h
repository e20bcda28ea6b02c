// The menu functions offered to mods by name ("recompui_..."), each a host function with the calling
// convention of translated code: arguments in a0-a3 and the stack words at sp+16, +20 and +24, a
// 32-bit result in v0 (sign-extended), a float result in f0. Guest strings, arrays, colours and
// buffers are read through the checked console-memory view; a range outside console memory, like any
// misuse of a context or resource, ends the program with a "Fatal error in mod - " message.
//
// Registration runs once on the main thread at start-up, before the game thread starts.
#pragma once

#include <cstdint>
#include <string>

namespace recompui {

// Registers the menu functions, then the image functions, with the runtime's base exports.
void register_mod_ui_exports();
void register_image_exports();

// The names in registration order (tests, documentation).
const char* const* mod_ui_export_names(size_t* count);

// The source under which mod texture n is queued and shown: "?/mod_api/<n>".
std::string mod_texture_path(uint32_t id);

// Longest buffer a mod may hand over in one call (pixels or an encoded file).
inline constexpr uint64_t kModBufferLimit = 64ull << 20;
// Most strings an array argument may name.
inline constexpr uint32_t kModArrayLimit = 4096;

} // namespace recompui
