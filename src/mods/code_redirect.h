// The jump written over the start of a game function so that calls to it run mod code instead:
// `movabs rax, target; jmp rax` (12 bytes). The 16 bytes it covers are saved first and written back
// when the mods are unloaded.
#pragma once

#include <array>
#include <cstdint>

#include "mods/mod_loading.h"

namespace recomp::mods {

inline constexpr size_t kRedirectSize = 12;

std::array<uint8_t, kRedirectSize> redirect_bytes(const void* target);

// The first 16 bytes of a function.
SavedCode read_code_start(GuestFunction* function);

// False, with nothing written, when the code cannot be rewritten there.
bool write_redirect(GuestFunction* function, GuestFunction* target);
bool restore_code_start(GuestFunction* function, const SavedCode& saved);

} // namespace recomp::mods
