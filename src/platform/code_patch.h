// Rewriting a few bytes of the program's own compiled code (the game functions that mods replace or
// hook) without ever giving a page write and execute rights at once.
//
// The bytes go through /proc/self/mem, which writes a read-only executable page in place: the page keeps
// its protection, so another thread may keep running code on it. Where the system refuses that write,
// the page is made read-write, written and made read-execute again; because the page cannot run
// meanwhile, this is done only for pages that lie wholly inside the game code's own section
// ("velto_game_text"), whose functions run only once the game has started.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct CodeRange {
    uintptr_t begin = 0;
    uintptr_t end = 0; // empty when the program has no game code section
};

// Bounds of the "velto_game_text" section of the executable.
CodeRange game_code_range();

// Copies `size` bytes over code at `address`; false, with nothing written, when neither way may write
// there.
bool patch_code(void* address, const void* bytes, size_t size);

// Tests: skip /proc/self/mem so the protection change is taken.
void force_code_patch_fallback(bool forced);

} // namespace platform
