#include "recompiler/live/code_memory.h"

#include <asmjit/core.h>

#include <cstring>

namespace Recompiler::Live {

namespace {

// Never destroyed: outputs and trampolines held by other static objects may free their code during
// process exit, after the allocator's own destructor would have run.
asmjit::JitAllocator& code_allocator() {
    static asmjit::JitAllocator* allocator = [] {
        asmjit::JitAllocator::CreateParams params{};
        params.options = asmjit::JitAllocatorOptions::kUseDualMapping;
        return new asmjit::JitAllocator(&params);
    }();
    return *allocator;
}

} // namespace

bool allocate_code(size_t size, CodeBlock& block) {
    block = {};
    void* executable = nullptr;
    void* writable = nullptr;
    if (size == 0 || code_allocator().alloc(&executable, &writable, size) != asmjit::kErrorOk) {
        return false;
    }
    // Without a second view the block would have to be writable where it runs: refuse it.
    if (executable == writable) {
        code_allocator().release(executable);
        return false;
    }
    block.executable = static_cast<uint8_t*>(executable);
    block.writable = static_cast<uint8_t*>(writable);
    block.size = size;
    return true;
}

void free_code(void* executable) {
    if (executable != nullptr) {
        code_allocator().release(executable);
    }
}

void write_code_word(void* executable_address, intptr_t executable_offset, uint64_t value) {
    auto* writable =
        reinterpret_cast<uint8_t*>(reinterpret_cast<intptr_t>(executable_address) - executable_offset);
    std::memcpy(writable, &value, sizeof(value));
}

uint64_t read_code_word(const void* executable_address) {
    uint64_t value;
    std::memcpy(&value, executable_address, sizeof(value));
    return value;
}

} // namespace Recompiler::Live
