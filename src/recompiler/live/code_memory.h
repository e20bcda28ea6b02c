// Executable memory for emitted code.
//
// Every block is mapped twice: once readable and executable, once readable and writable, so no page
// of the process is ever writable and executable at the same time. Code is written through the
// writable view and run through the executable one; the executable offset of a block is the
// distance between its two views (executable address minus writable address), and every later
// rewrite of emitted code (retargeting a call) goes through it.
//
// The allocator is shared by the whole process and locks internally, so blocks may be made and
// freed from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Recompiler::Live {

struct CodeBlock {
    uint8_t* executable = nullptr; // where the code runs
    uint8_t* writable = nullptr;   // where it is written
    size_t size = 0;

    intptr_t executable_offset() const {
        return reinterpret_cast<intptr_t>(executable) - reinterpret_cast<intptr_t>(writable);
    }
};

// Reserves a dual-mapped block of at least size bytes; false (and an empty block) when the system
// gives no such memory.
bool allocate_code(size_t size, CodeBlock& block);

// Releases a block by its executable address; null is ignored.
void free_code(void* executable);

// Rewrites the 64-bit word at an executable address through the writable view of its block.
void write_code_word(void* executable_address, intptr_t executable_offset, uint64_t value);

// Reads the 64-bit word at an executable address.
uint64_t read_code_word(const void* executable_address);

} // namespace Recompiler::Live
