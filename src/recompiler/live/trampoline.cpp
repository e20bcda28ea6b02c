#include "recompiler/live/trampoline.h"

#include "recompiler/live/emitter.h"

#include <utility>

namespace Recompiler {

Trampoline::Trampoline(Trampoline&& other) noexcept
    : code(std::exchange(other.code, nullptr)), entry(std::exchange(other.entry, nullptr)) {}

Trampoline& Trampoline::operator=(Trampoline&& other) noexcept {
    if (this != &other) {
        Live::free_code(code);
        code = std::exchange(other.code, nullptr);
        entry = std::exchange(other.entry, nullptr);
    }
    return *this;
}

Trampoline::~Trampoline() {
    Live::free_code(code);
    code = nullptr;
    entry = nullptr;
}

Trampoline make_bound_trampoline(BoundTarget* target, uint64_t bound) {
    Trampoline result;
    if (target == nullptr) {
        return result;
    }
    Live::Emitter emitter;
    auto& a = emitter.as();
    // rdi and rsi already hold the memory base and the register record; the bound word becomes the
    // third argument and the target returns straight to the trampoline's caller.
    a.mov(Live::x86::rdx, asmjit::Imm(bound));
    a.mov(Live::x86::rax, asmjit::Imm(reinterpret_cast<uint64_t>(target)));
    a.jmp(Live::x86::rax);
    Live::CodeBlock block;
    if (!emitter.finalize(block)) {
        return result;
    }
    result.code = block.executable;
    result.entry = reinterpret_cast<GuestFunction*>(block.executable);
    return result;
}

} // namespace Recompiler
