/*
 * Emits x86-64 code through asmjit for single guest operations: integer, memory, floating point
 * and control flow. Each operand is a Location, which can be a constant, a slot in the record, a
 * stack slot, memory behind another pointer, or a host register caching a guest value. The usual
 * path loads operands into rax, rcx or xmm0, computes there and stores the result, with shortcuts
 * for cached registers. Stores of rax or xmm0 to a record slot are noted in forward_, and loads
 * ask forwarded() whether a reload can be skipped. Entry code comes first, then the body, and
 * finalize last turns it into runnable memory.
 */
#include "recompiler/live/emitter.h"

namespace Recompiler::Live {

using asmjit::Imm;
using asmjit::Label;
using asmjit::Operand;
using InstId = asmjit::InstId;
namespace Inst = x86::Inst;

namespace {

// Byte offset in the record of the pointer that load_word_pointer reads, so it has to match the
// record's layout.
constexpr int32_t kOddWordPointerOffset = 0x210;

// Host arithmetic takes a 32-bit immediate and sign-extends it to 64 bits. -1 passes, but
// 0xFFFFFFFF does not, because it would turn into -1.
bool fits_int32(int64_t value) {
    return value >= INT32_MIN && value <= INT32_MAX;
}

InstId shift_instruction(Shift op) {
    switch (op) {
    case Shift::Left:
        return Inst::kIdShl;
    case Shift::RightLogical:
        return Inst::kIdShr;
    case Shift::RightArithmetic:
        return Inst::kIdSar;
    }
    // Reached only for a value outside the enumerators above.
    return Inst::kIdShl;
}

InstId set_instruction(Compare cond) {
    switch (cond) {
    case Compare::Equal:
        return Inst::kIdSete;
    case Compare::NotEqual:
        return Inst::kIdSetne;
    case Compare::Below:
        return Inst::kIdSetb;
    case Compare::BelowEq:
        return Inst::kIdSetbe;
    case Compare::Above:
        return Inst::kIdSeta;
    case Compare::AboveEq:
        return Inst::kIdSetae;
    case Compare::Less:
        return Inst::kIdSetl;
    case Compare::LessEq:
        return Inst::kIdSetle;
    case Compare::Greater:
        return Inst::kIdSetg;
    case Compare::GreaterEq:
        return Inst::kIdSetge;
    }
    return Inst::kIdSete;
}

// The jump taken when the comparison holds.
InstId direct_jump(Compare cond) {
    switch (cond) {
    case Compare::Equal:
        return Inst::kIdJe;
    case Compare::NotEqual:
        return Inst::kIdJne;
    case Compare::Below:
        return Inst::kIdJb;
    case Compare::BelowEq:
        return Inst::kIdJbe;
    case Compare::Above:
        return Inst::kIdJa;
    case Compare::AboveEq:
        return Inst::kIdJae;
    case Compare::Less:
        return Inst::kIdJl;
    case Compare::LessEq:
        return Inst::kIdJle;
    case Compare::Greater:
        return Inst::kIdJg;
    case Compare::GreaterEq:
        return Inst::kIdJge;
    }
    // A value outside the enumerators gives an unconditional jump.
    return Inst::kIdJmp;
}

// The jump taken when the comparison does not hold.
InstId inverse_jump(Compare cond) {
    // Each case is the exact complement, with signedness kept: Below (unsigned <) becomes jae and
    // Less (signed <) becomes jge. Parity is not looked at, so these jumps suit integer
    // comparisons, not the flags of a floating-point compare with NaN.
    switch (cond) {
    case Compare::Equal:
        return Inst::kIdJne;
    case Compare::NotEqual:
        return Inst::kIdJe;
    case Compare::Below:
        return Inst::kIdJae;
    case Compare::BelowEq:
        return Inst::kIdJa;
    case Compare::Above:
        return Inst::kIdJbe;
    case Compare::AboveEq:
        return Inst::kIdJb;
    case Compare::Less:
        return Inst::kIdJge;
    case Compare::LessEq:
        return Inst::kIdJg;
    case Compare::Greater:
        return Inst::kIdJle;
    case Compare::GreaterEq:
        return Inst::kIdJl;
    }
    return Inst::kIdJmp;
}

bool is_double_source(FloatToInt kind) {
    return kind == FloatToInt::WordFromDouble || kind == FloatToInt::LongFromDouble;
}
bool is_long_result(FloatToInt kind) {
    return kind == FloatToInt::LongFromSingle || kind == FloatToInt::LongFromDouble;
}
bool is_right(Unaligned kind) {
    return kind == Unaligned::DoubleRight || kind == Unaligned::WordRight;
}
bool is_double(Unaligned kind) {
    return kind == Unaligned::DoubleLeft || kind == Unaligned::DoubleRight;
}

} // namespace

// errors_ is built over failed_, the flag finalize tests before and after producing code. The
// holder has to be initialised with an environment before an assembler can attach to it.
Emitter::Emitter() : errors_(failed_) {
    code_.init(asmjit::Environment::host());
    code_.setErrorHandler(&errors_);
    code_.attach(&assembler_);
}

// ---- frame -------------------------------------------------------------------------------------

void Emitter::function_entry() {
    enter(nullptr);
}

void Emitter::function_entry(const Label& local_entry) {
    enter(&local_entry);
}

// Saves the callee-saved registers and sets up kMemoryBase and kRecord from the two arguments in
// rdi and rsi. function_return undoes these steps in reverse, so the two must agree on every push.
void Emitter::enter(const Label* local_entry) {
    auto& a = assembler_;
    a.push(x86::rbx);
    a.push(x86::rbp);
    a.mov(kMemoryBase, x86::rdi);
    a.mov(kRecord, x86::rsi);
    // With the bias, a sign-extended 32-bit guest address can be used directly as an index:
    // 0xFFFFFFFF80001000 plus the biased base wraps to the original base + 0x1000.
    a.sub(kMemoryBase, Imm(kBaseBias)); // + 0x80000000 modulo 2^64
    if (local_entry != nullptr) {
        const Label rest = a.newLabel();
        // The normal entry has already pushed rbx and rbp, so it skips the second pair. The local
        // entry pushes them itself but does not set kMemoryBase or kRecord, so whoever jumps or
        // calls there must already hold both.
        a.jmp(rest);
        bind(*local_entry);
        a.push(x86::rbx);
        a.push(x86::rbp);
        bind(rest);
    }
    // light_frame_ must have the same value here and in function_return, otherwise the pops do not
    // match the pushes. A light frame leaves r12 to r15 unsaved, so its body must not change them.
    if (!light_frame_) {
        a.push(x86::r12);
        a.push(x86::r13);
        a.push(x86::r14);
        a.push(x86::r15);
    }
    // Keeps rsp 16-byte aligned for calls. The return address, six pushes and these 8 bytes make
    // 64; in a light frame the return address, two pushes and 8 make 32.
    a.sub(x86::rsp, 8);
}

// Emits only the unwinding. Cached guest registers are not written back here, so store_cached has
// to be emitted earlier if the record must be current on return.
void Emitter::function_return() {
    auto& a = assembler_;
    a.add(x86::rsp, 8);
    if (!light_frame_) {
        a.pop(x86::r15);
        a.pop(x86::r14);
        a.pop(x86::r13);
        a.pop(x86::r12);
    }
    a.pop(x86::rbp);
    a.pop(x86::rbx);
    a.ret();
}

void Emitter::memory_base(x86::Gp dst) {
    // Adds the bias back, giving the pointer that was passed to function_entry; lea leaves
    // kMemoryBase and the flags alone.
    assembler_.lea(dst, x86::ptr(kMemoryBase, kBaseBias));
}

// Replaces the whole mapping but emits no code; load_cached has to be emitted before the host
// registers hold guest values. If a guest register is listed twice, the last host register wins.
void Emitter::set_register_cache(const CachedRegister* entries, size_t count) {
    for (auto& host : cached_) {
        host = x86::Gp();
    }
    cached_count_ = 0;
    for (size_t i = 0; i < count; ++i) {
        // Guest register 0 is constant zero, so it never gets a host register; numbers from 32 up
        // would index past the array.
        if (entries[i].guest != 0 && entries[i].guest < 32) {
            cached_[entries[i].guest] = entries[i].host;
            ++cached_count_;
        }
    }
}

void Emitter::set_float_cache(const CachedFloat* entries, size_t count) {
    for (auto& host : cached_fpr_) {
        host = x86::Xmm();
    }
    float_cached_count_ = 0;
    for (size_t i = 0; i < count; ++i) {
        // Unlike general register 0, floating-point register 0 is an ordinary register and may be
        // cached.
        if (entries[i].fpr < 32) {
            cached_fpr_[entries[i].fpr] = entries[i].host;
            ++float_cached_count_;
        }
    }
}

// General register n lives at byte 8 * n of the record, so register 29 is read from offset 232.
// Numbering starts at 1 because register 0 has no cache entry.
void Emitter::load_cached() {
    for (uint32_t n = 1; n < 32; ++n) {
        if (cached_[n].isValid()) {
            assembler_.mov(cached_[n], x86::ptr(kRecord, static_cast<int32_t>(8 * n)));
        }
    }
    load_cached_floats();
}

// Writes every cached register back, changed or not, so that the record is complete for code that
// reads guest state from there.
void Emitter::store_cached() {
    for (uint32_t n = 1; n < 32; ++n) {
        if (cached_[n].isValid()) {
            assembler_.mov(x86::ptr(kRecord, static_cast<int32_t>(8 * n)), cached_[n]);
        }
    }
    store_cached_floats();
}

// Reloads just the registers a host function may overwrite. Callee-saved ones keep their value
// through the call, and reloading them would bring back an old value, since
// store_cached_caller_saved did not write them.
void Emitter::load_cached_caller_saved() {
    for (uint32_t n = 1; n < 32; ++n) {
        if (cached_[n].isValid() && is_caller_saved(cached_[n])) {
            assembler_.mov(cached_[n], x86::ptr(kRecord, static_cast<int32_t>(8 * n)));
        }
    }
}

void Emitter::store_cached_caller_saved() {
    for (uint32_t n = 1; n < 32; ++n) {
        if (cached_[n].isValid() && is_caller_saved(cached_[n])) {
            assembler_.mov(x86::ptr(kRecord, static_cast<int32_t>(8 * n)), cached_[n]);
        }
    }
}

// The System V calling convention preserves no xmm register, so floats need no caller-saved
// subset: all of them are saved and reloaded around a call. The 8-byte moves carry the full slot
// even when it holds a single.
void Emitter::load_cached_floats() {
    for (uint32_t n = 0; n < 32; ++n) {
        if (cached_fpr_[n].isValid()) {
            assembler_.movsd(cached_fpr_[n], memory(Location::fpr(n), 8));
        }
    }
}

void Emitter::store_cached_floats() {
    for (uint32_t n = 0; n < 32; ++n) {
        if (cached_fpr_[n].isValid()) {
            assembler_.movsd(memory(Location::fpr(n), 8), cached_fpr_[n]);
        }
    }
}

// Sets up the same pair of arguments that function_entry expects. This overwrites rdi and rsi,
// which may cache guest registers, so those have to be stored first.
void Emitter::guest_call_arguments() {
    memory_base(x86::rdi);
    assembler_.mov(x86::rsi, kRecord);
}

// ---- operand moves -----------------------------------------------------------------------------

x86::Mem Emitter::memory(const Location& location, uint32_t size) const {
    // A Word is addressed through its own base register and a Frame slot relative to the current
    // rsp; any other kind is taken as a record offset. Callers therefore have to sort out
    // constants and registers before asking for a memory operand.
    if (location.kind == Location::Kind::Word) {
        return x86::ptr(location.reg, location.offset, size);
    }
    if (location.kind == Location::Kind::Frame) {
        return x86::ptr(x86::rsp, location.offset, size);
    }
    return x86::ptr(kRecord, location.offset, size);
}

// Brings the full 64-bit value into dst. A constant zero uses xor, which changes the flags, so
// this must not be emitted between a comparison and the instruction that reads its result.
void Emitter::load64(x86::Gp dst, const Location& src) {
    auto& a = assembler_;
    if (forwarded(src, false, false)) {
        // The slot's value is still in rax from the last store, so at most a register copy is
        // needed.
        if (dst != x86::rax) {
            a.mov(dst, x86::rax);
        }
        return;
    }
    switch (src.kind) {
    case Location::Kind::None:
    case Location::Kind::Immediate:
        if (src.immediate == 0) {
            a.xor_(dst.r32(), dst.r32());
        } else {
            a.mov(dst, Imm(src.immediate));
        }
        break;
    case Location::Kind::Record:
    case Location::Kind::Frame:
        a.mov(dst, memory(src, 8));
        break;
    case Location::Kind::Word:
        // A Word has only 4 bytes; writing the 32-bit register clears the upper half of dst.
        a.mov(dst.r32(), memory(src, 4));
        break;
    case Location::Kind::HostRegister:
        if (src.reg != dst) {
            a.mov(dst, src.reg);
        }
        break;
    case Location::Kind::FloatRegister:
        a.movq(dst, src.xmm);
        break;
    }
}

// Leaves the low 32 bits of src in dst with the upper half zero.
void Emitter::load32(x86::Gp dst, const Location& src) {
    auto& a = assembler_;
    if (forwarded(src, false, false)) {
        // Emitted even when dst is rax itself, because the 32-bit write is what clears bits 32 to
        // 63. The HostRegister case below relies on the same effect.
        a.mov(dst.r32(), x86::eax);
        return;
    }
    switch (src.kind) {
    case Location::Kind::None:
    case Location::Kind::Immediate:
        if (static_cast<uint32_t>(src.immediate) == 0) {
            a.xor_(dst.r32(), dst.r32());
        } else {
            a.mov(dst.r32(), Imm(static_cast<uint32_t>(src.immediate)));
        }
        break;
    case Location::Kind::Record:
    case Location::Kind::Frame:
    case Location::Kind::Word:
        a.mov(dst.r32(), memory(src, 4));
        break;
    case Location::Kind::HostRegister:
        a.mov(dst.r32(), src.reg.r32());
        break;
    case Location::Kind::FloatRegister:
        a.movd(dst.r32(), src.xmm);
        break;
    }
}

// Only the low 32 bits of src count, whatever its upper half holds: 0x80000000 becomes
// 0xFFFFFFFF80000000.
void Emitter::load_signed32(x86::Gp dst, const Location& src) {
    auto& a = assembler_;
    if (forwarded(src, false, false)) {
        a.movsxd(dst, x86::eax);
        return;
    }
    switch (src.kind) {
    case Location::Kind::None:
    case Location::Kind::Immediate:
        a.mov(dst, Imm(static_cast<int64_t>(static_cast<int32_t>(src.immediate))));
        break;
    case Location::Kind::Record:
    case Location::Kind::Frame:
    case Location::Kind::Word:
        a.movsxd(dst, memory(src, 4));
        break;
    case Location::Kind::HostRegister:
        a.movsxd(dst, src.reg.r32());
        break;
    case Location::Kind::FloatRegister:
        // There is no sign-extending move out of an xmm register, so the word goes through dst in
        // two steps.
        a.movd(dst.r32(), src.xmm);
        a.movsxd(dst, dst.r32());
        break;
    }
}

void Emitter::store64(const Location& dst, x86::Gp src) {
    auto& a = assembler_;
    switch (dst.kind) {
    case Location::Kind::Record:
    case Location::Kind::Frame:
        a.mov(memory(dst, 8), src);
        // Notes the code offset right after the store and the slot written, so that a load coming
        // next can take the value from rax. Other source registers are not noted, because
        // forwarding assumes rax.
        if (dst.kind == Location::Kind::Record && src == x86::rax) {
            forward_ = {a.offset(), dst.offset, false, false};
        }
        break;
    case Location::Kind::Word:
        a.mov(memory(dst, 4), src.r32());
        break;
    case Location::Kind::HostRegister:
        if (dst.reg != src) {
            a.mov(dst.reg, src);
        }
        break;
    case Location::Kind::FloatRegister:
        a.movq(dst.xmm, src);
        break;
    default:
        break; // register 0 and constants are never written
    }
}

void Emitter::store32(const Location& dst, x86::Gp src) {
    auto& a = assembler_;
    switch (dst.kind) {
    case Location::Kind::Record:
    case Location::Kind::Word:
        a.mov(memory(dst, 4), src.r32());
        break;
    case Location::Kind::HostRegister:
        a.mov(dst.reg.r32(), src.r32());
        break;
    case Location::Kind::FloatRegister:
        // Only the low word of the slot changes, as with a 4-byte store into the record.
        a.movd(x86::xmm1, src.r32());
        // A movss between registers replaces just bits 0 to 31, whereas movd straight into dst.xmm
        // would zero the rest of the register. That is why the value passes through xmm1, whose
        // old content is lost.
        a.movss(dst.xmm, x86::xmm1);
        break;
    default:
        break;
    }
}

void Emitter::load_word_pointer(x86::Gp dst) {
    assembler_.mov(dst, x86::ptr(kRecord, kOddWordPointerOffset));
}

void Emitter::load_float(x86::Xmm dst, const Location& src, bool is_double) {
    auto& a = assembler_;
    // The forwarded value sits in xmm0, so the load can be dropped only when xmm0 is also the
    // destination.
    if (dst == x86::xmm0 && forwarded(src, true, is_double)) {
        return;
    }
    switch (src.kind) {
    case Location::Kind::Record:
    case Location::Kind::Word:
        if (is_double) {
            a.movsd(dst, memory(src, 8));
        } else {
            a.movss(dst, memory(src, 4));
        }
        break;
    case Location::Kind::HostRegister:
        // Copies all 64 bits for a single as well; the scalar single instructions read only the
        // low word.
        a.movq(dst, src.reg);
        break;
    case Location::Kind::FloatRegister:
        if (src.xmm != dst) {
            a.movaps(dst, src.xmm);
        }
        break;
    default:
        // The remaining kinds go through rax, so a caller must not keep a live value there.
        load64(x86::rax, src);
        a.movq(dst, x86::rax);
        break;
    }
}

void Emitter::store_float(const Location& dst, x86::Xmm src, bool is_double) {
    auto& a = assembler_;
    if (dst.is_xmm()) {
        // Register moves merge: a single result keeps the upper word of the slot.
        if (dst.xmm != src) {
            if (is_double) {
                a.movsd(dst.xmm, src);
            } else {
                a.movss(dst.xmm, src);
            }
        }
    } else if (!dst.is_memory()) {
        // A destination that is neither xmm nor memory receives all 64 bits through rax, which is
        // overwritten.
        a.movq(x86::rax, src);
        store64(dst, x86::rax);
    } else if (is_double) {
        a.movsd(memory(dst, 8), src);
    } else {
        a.movss(memory(dst, 4), src);
    }
    // Only record slots are noted: the offset of a Word is relative to its own pointer and would
    // be mistaken for a record offset.
    if (dst.kind == Location::Kind::Record && src == x86::xmm0) {
        forward_ = {a.offset(), dst.offset, true, is_double};
    }
}

void Emitter::load_section_address(x86::Gp dst, const int32_t* addresses, uint32_t index, uint32_t offset) {
    auto& a = assembler_;
    // Embeds the address of the table entry, not its content. The generated code reads the entry
    // each time it runs, so it sees later changes to the table, and the table must stay at this
    // address as long as the code is used.
    a.mov(dst, Imm(reinterpret_cast<uint64_t>(addresses + index)));
    a.movsxd(dst, x86::dword_ptr(dst));
    if (offset != 0) {
        if (fits_int32(offset)) {
            a.add(dst, Imm(offset));
        } else {
            // An offset from 0x80000000 up would be sign-extended as an immediate. Moving it into
            // a 32-bit register zero-extends it instead, at the price of rcx, or of rax when dst
            // is rcx.
            const x86::Gp scratch = dst == x86::rcx ? x86::rax : x86::rcx;
            a.mov(scratch.r32(), Imm(offset));
            a.add(dst, scratch);
        }
    }
}

// ---- integer arithmetic ------------------------------------------------------------------------

void Emitter::arith64(bool subtract, bool narrow, const Location& out, const Location& a_in,
                      const Location& b_in) {
    // Tries the cheapest form first: in place in a cached register, then lea from a cached
    // register, then the 32-bit path through eax, then in place in the record, and last the
    // general path through rax. Narrow results always end up sign-extended from bit 31.
    auto& as = assembler_;
    // Addition is commutative: start from the operand that is still in rax.
    const bool swap = !subtract && forwarded(b_in, false, false) && !forwarded(a_in, false, false);
    const Location& a = swap ? b_in : a_in;
    const Location& b = swap ? a_in : b_in;
    const InstId id = subtract ? Inst::kIdSub : Inst::kIdAdd;
    // A cached register stepped by a constant (loop counters, pointers) changes in place.
    if (out.kind == Location::Kind::HostRegister && a.kind == Location::Kind::HostRegister &&
        out.reg == a.reg && b.is_imm() && fits_int32(b.immediate)) {
        if (narrow) {
            as.emit(id, out.reg.r32(), Imm(static_cast<int32_t>(b.immediate)));
            // The 32-bit step wraps and the result is extended again: 0x7FFFFFFF + 1 gives
            // 0x80000000, kept as 0xFFFFFFFF80000000.
            as.movsxd(out.reg, out.reg.r32());
        } else {
            as.emit(id, out.reg, Imm(b.immediate));
        }
        return;
    }
    if (narrow && a.kind == Location::Kind::HostRegister) {
        // From a cached register: one lea forms the 32-bit sum (adding 0 is the sign extension).
        const int64_t step = subtract ? -b.immediate : b.immediate;
        // The range check is on the negated step because subtracting -2147483648 would need a
        // displacement of 2147483648, which does not fit. That case falls through to the 32-bit
        // path below.
        if (b.is_imm() && fits_int32(step)) {
            if (step == 0) {
                sign_extend32(out, a);
            } else {
                as.lea(x86::eax, x86::ptr(a.reg, static_cast<int32_t>(step)));
                store_word_result(out);
            }
            return;
        }
        // lea can only add, so a difference of two registers takes the path through eax.
        if (!subtract && b.kind == Location::Kind::HostRegister) {
            as.lea(x86::eax, x86::ptr(a.reg, b.reg));
            store_word_result(out);
            return;
        }
    }
    if (narrow) {
        load32(x86::eax, a);
        if (b.is_imm()) {
            // Cutting the constant to 32 bits loses nothing, since a 32-bit sum depends only on
            // the low halves.
            as.emit(id, x86::eax, Imm(static_cast<int32_t>(b.immediate)));
        } else if (b.is_memory()) {
            as.emit(id, x86::eax, memory(b, 4));
        } else {
            // Constants and memory were handled above, so b has to be a host register here.
            as.emit(id, x86::eax, b.reg.r32());
        }
        store_word_result(out);
        return;
    }
    // daddiu on a register in place (stack pointer adjustments) needs no temporary.
    if (out.kind == Location::Kind::Record && a.kind == Location::Kind::Record && out.offset == a.offset &&
        b.is_imm() && fits_int32(b.immediate) && !forwarded(a, false, false)) {
        // Skipped when the old value is still in rax, where the general path below can go on from
        // it and leave the new value forwarded too.
        as.emit(id, memory(out, 8), Imm(b.immediate));
        return;
    }
    load64(x86::rax, a);
    emit_with_operand(id, x86::rax, b);
    store64(out, x86::rax);
}

// Expects the 32-bit result in eax. Guest 32-bit operations keep their result sign-extended in the
// 64-bit register, so the upper half has to be rebuilt from bit 31.
void Emitter::store_word_result(const Location& out) {
    if (out.kind == Location::Kind::HostRegister) {
        assembler_.movsxd(out.reg, x86::eax);
        return;
    }
    assembler_.movsxd(x86::rax, x86::eax);
    store64(out, x86::rax);
}

void Emitter::add32(const Location& out, const Location& a, const Location& b) {
    arith64(false, true, out, a, b);
}
void Emitter::sub32(const Location& out, const Location& a, const Location& b) {
    arith64(true, true, out, a, b);
}
void Emitter::add64(const Location& out, const Location& a, const Location& b) {
    arith64(false, false, out, a, b);
}
void Emitter::sub64(const Location& out, const Location& a, const Location& b) {
    arith64(true, false, out, a, b);
}

void Emitter::bitwise(Bitwise op, const Location& out, const Location& a_in, const Location& b_in) {
    auto& as = assembler_;
    // The operations are commutative: start from the operand that is still in rax.
    const bool swap = forwarded(b_in, false, false) && !forwarded(a_in, false, false);
    const Location& a = swap ? b_in : a_in;
    const Location& b = swap ? a_in : b_in;
    // Nor has no host instruction: it is emitted as or, and each exit path below that can see it
    // adds the not.
    const InstId id = op == Bitwise::And ? Inst::kIdAnd : op == Bitwise::Xor ? Inst::kIdXor : Inst::kIdOr;
    // A cached register combined in place with a constant or another cached register.
    const auto is_out = [&](const Location& l) {
        return l.kind == Location::Kind::HostRegister && l.reg == out.reg;
    };
    if (out.kind == Location::Kind::HostRegister && (is_out(a_in) || is_out(b_in))) {
        // If out is both operands, other is that same register, and the operation still gives the
        // right result.
        const Location& other = is_out(a_in) ? b_in : a_in;
        emit_with_operand(id, out.reg, other);
        if (op == Bitwise::Nor) {
            as.not_(out.reg);
        }
        return;
    }
    // or and xor with register 0 or a zero constant are moves (the `move` idiom).
    if (op == Bitwise::Or || op == Bitwise::Xor) {
        // And and Nor are left out because with zero they give 0 and the complement, not the other
        // operand.
        const auto is_zero = [](const Location& l) { return l.is_imm() && l.immediate == 0; };
        if (is_zero(b_in)) {
            move64(out, a_in);
            return;
        }
        if (is_zero(a_in)) {
            move64(out, b_in);
            return;
        }
    }
    // A cached result that is neither operand is formed in place.
    if (out.kind == Location::Kind::HostRegister) {
        // Both operands are known here not to be out.reg, so loading a first cannot destroy b.
        load64(out.reg, a);
        emit_with_operand(id, out.reg, b);
        if (op == Bitwise::Nor) {
            as.not_(out.reg);
        }
        return;
    }
    load64(x86::rax, a);
    emit_with_operand(id, x86::rax, b);
    if (op == Bitwise::Nor) {
        as.not_(x86::rax);
    }
    store64(out, x86::rax);
}

void Emitter::shift32(Shift op, const Location& out, const Location& value, const Location& count) {
    auto& a = assembler_;
    const InstId id = shift_instruction(op);
    // The arithmetic form shifts all 64 input bits, so bits above 31 can reach the result.
    const x86::Gp work = op == Shift::RightArithmetic ? x86::Gp(x86::rax) : x86::Gp(x86::eax);
    // The full 64-bit value is loaded for the arithmetic case: 0x100000000 shifted right by 4
    // gives 0x10000000, where a 32-bit shift would give 0.
    if (count.is_imm()) {
        load64(x86::rax, value);
        a.emit(id, work, Imm(count.immediate & 31));
    } else {
        // The count goes first, since it may still be forwarded in rax, which loading the value
        // overwrites.
        load32(x86::ecx, count);
        if (op == Shift::RightArithmetic) {
            // A 64-bit host shift uses six bits of cl, so the guest's five-bit count has to be cut
            // here: 33 must act as 1. The 32-bit shifts mask to five bits on their own.
            a.and_(x86::ecx, 31);
        }
        load64(x86::rax, value);
        a.emit(id, work, x86::cl);
    }
    store_word_result(out);
}

void Emitter::shift64(Shift op, const Location& out, const Location& value, const Location& count) {
    auto& a = assembler_;
    const InstId id = shift_instruction(op);
    if (count.is_imm()) {
        load64(x86::rax, value);
        a.emit(id, x86::rax, Imm(count.immediate & 63));
    } else {
        load32(x86::ecx, count);
        load64(x86::rax, value);
        // No mask is needed: the host takes a 64-bit shift count modulo 64, just like the constant
        // form above.
        a.emit(id, x86::rax, x86::cl);
    }
    store64(out, x86::rax);
}

// Produces 0 or 1. The register cannot be cleared with xor beforehand, as that would destroy the
// flags, so setcc writes al and movzx clears the rest afterwards.
void Emitter::compare(Compare cond, const Location& out, const Location& a, const Location& b) {
    auto& as = assembler_;
    compare_operands(a, b);
    as.emit(set_instruction(cond), x86::al);
    if (out.kind == Location::Kind::HostRegister) {
        as.movzx(out.reg.r32(), x86::al);
        return;
    }
    as.movzx(x86::eax, x86::al);
    store64(out, x86::rax);
}

void Emitter::set_zero(const Location& out) {
    auto& a = assembler_;
    switch (out.kind) {
    case Location::Kind::Record:
        // With an immediate source nothing else tells the store's width, so the memory operand has
        // to carry it.
        a.mov(memory(out, 8), Imm(0));
        break;
    case Location::Kind::Word:
        a.mov(memory(out, 4), Imm(0));
        break;
    case Location::Kind::HostRegister:
        a.xor_(out.reg.r32(), out.reg.r32());
        break;
    case Location::Kind::FloatRegister:
        a.xorps(out.xmm, out.xmm);
        break;
    default:
        break;
    }
}

// A cached destination is loaded directly. Otherwise the value passes through rax, and a record
// destination then stays available for forwarding.
void Emitter::move64(const Location& out, const Location& in) {
    if (out.kind == Location::Kind::HostRegister) {
        load64(out.reg, in);
        return;
    }
    load64(x86::rax, in);
    store64(out, x86::rax);
}

void Emitter::move32(const Location& out, const Location& in) {
    load32(x86::eax, in);
    store32(out, x86::eax);
}

// Also serves as the narrow addition of 0, which arith64 hands over to it.
void Emitter::sign_extend32(const Location& out, const Location& in) {
    if (out.kind == Location::Kind::HostRegister) {
        load_signed32(out.reg, in);
        return;
    }
    load_signed32(x86::rax, in);
    store64(out, x86::rax);
}

void Emitter::load_upper(const Location& out, uint16_t imm) {
    // The shift is done unsigned and then reinterpreted, so 0x8000 becomes the negative 0x80000000
    // and is widened to 0xFFFFFFFF80000000.
    const auto value = static_cast<int32_t>(static_cast<uint32_t>(imm) << 16);
    if (out.kind == Location::Kind::Record) {
        assembler_.mov(memory(out, 8), Imm(value)); // the 32-bit immediate is sign-extended
        return;
    }
    assembler_.mov(x86::rax, Imm(static_cast<int64_t>(value)));
    store64(out, x86::rax);
}

// Leaves the results in the fixed registers kLo and kHi: low and high product, or quotient and
// remainder. rax and rcx are overwritten, and the 64-bit products and divisions also overwrite
// rdx.
void Emitter::multiply_divide(MulDiv op, const Location& rs, const Location& rt) {
    auto& a = assembler_;
    switch (op) {
    case MulDiv::Mult:
    case MulDiv::Multu:
        // Both products of 32-bit operands fit the low 64 bits of the 128-bit product.
        if (op == MulDiv::Mult) {
            load_signed32(x86::rax, rs);
            load_signed32(x86::rcx, rt);
        } else {
            load32(x86::eax, rs);
            load32(x86::ecx, rt);
        }
        a.imul(x86::rax, x86::rcx);
        // Both halves are stored sign-extended, also for the unsigned form: 0xFFFFFFFF * 2 is
        // 0x1FFFFFFFE, so kLo becomes 0xFFFFFFFFFFFFFFFE and kHi becomes 1.
        a.movsxd(kLo, x86::eax);
        a.sar(x86::rax, 32);
        a.mov(kHi, x86::rax);
        return;
    case MulDiv::Dmult:
    case MulDiv::Dmultu:
        load64(x86::rax, rs);
        load64(x86::rcx, rt);
        if (op == MulDiv::Dmult) {
            // The one-operand forms multiply by rax and put the 128-bit product in rdx:rax.
            a.imul(x86::rcx);
        } else {
            a.mul(x86::rcx);
        }
        a.mov(kLo, x86::rax);
        a.mov(kHi, x86::rdx);
        return;
    default:
        break;
    }

    const bool is_signed = op == MulDiv::Div || op == MulDiv::Ddiv;
    const bool narrow = op == MulDiv::Div || op == MulDiv::Divu;
    if (op == MulDiv::Div) {
        load_signed32(x86::rax, rs);
        load_signed32(x86::rcx, rt);
    } else if (op == MulDiv::Divu) {
        load32(x86::eax, rs);
        load32(x86::ecx, rt);
    } else {
        load64(x86::rax, rs);
        load64(x86::rcx, rt);
    }
    Label by_zero = a.newLabel();
    Label done = a.newLabel();
    if (op == MulDiv::Ddiv) {
        // The most negative dividend over -1 would fault the host: divide by 1 instead, which gives
        // the same quotient (the dividend) and remainder 0.
        Label no_overflow = a.newLabel();
        a.cmp(x86::rcx, -1);
        a.jne(no_overflow);
        a.mov(x86::rdx, x86::rax);
        // Flipping bit 63 gives zero for exactly one dividend, 0x8000000000000000, which avoids
        // loading a 64-bit constant to compare with.
        a.btc(x86::rdx, 63);
        a.test(x86::rdx, x86::rdx);
        a.jnz(no_overflow);
        a.mov(x86::ecx, 1);
        bind(no_overflow);
    }
    // A zero divisor would raise a host exception. The 64-bit test also serves narrow operands,
    // because the loads above extended them.
    a.test(x86::rcx, x86::rcx);
    a.jz(by_zero);
    if (op == MulDiv::Divu) {
        a.xor_(x86::edx, x86::edx);
        a.div(x86::ecx);
    } else if (is_signed) {
        // cqo spreads the sign of rax over rdx, since idiv divides the 128-bit rdx:rax; the
        // unsigned forms need rdx zero instead.
        a.cqo();
        a.idiv(x86::rcx); // div of sign-extended words cannot overflow 64 bits
    } else {
        a.xor_(x86::edx, x86::edx);
        a.div(x86::rcx);
    }
    if (narrow) {
        // The narrow quotient is cut back to 32 bits: -2147483648 / -1 gives 2147483648, which is
        // kept as 0xFFFFFFFF80000000.
        a.movsxd(kLo, x86::eax);
        a.movsxd(kHi, x86::edx);
    } else {
        a.mov(kLo, x86::rax);
        a.mov(kHi, x86::rdx);
    }
    a.jmp(done);

    // Nothing has changed rax since the operands were loaded, so it still holds the dividend,
    // which becomes the remainder.
    bind(by_zero);
    if (narrow) {
        a.movsxd(kHi, x86::eax);
    } else {
        a.mov(kHi, x86::rax);
    }
    if (is_signed) {
        // For dividend 5 the complement is negative, the shift gives -1, and or 1 keeps -1. For -5
        // the complement is 4, the shift gives 0, and or 1 gives 1.
        a.mov(kLo, x86::rax); // 1 for a negative dividend, all-ones otherwise
        a.not_(kLo);
        a.sar(kLo, 63);
        a.or_(kLo, 1);
    } else {
        a.mov(kLo, Imm(-1));
    }
    bind(done);
}

// ---- guest memory ------------------------------------------------------------------------------

void Emitter::guest_address(x86::Gp dst, const Location& base, const Location& offset) {
    // Forms the sum in 32 bits and sign-extends it last, as the biased kMemoryBase requires:
    // 0x80100000 plus -4 gives 0xFFFFFFFF800FFFFC. dst is written before offset is read, so the
    // two must not be the same register.
    auto& a = assembler_;
    if (base.is_imm() && offset.is_imm()) {
        a.mov(dst, Imm(static_cast<int64_t>(static_cast<int32_t>(base.immediate + offset.immediate))));
        return;
    }
    if (base.kind == Location::Kind::HostRegister && offset.is_imm()) {
        const auto displacement = static_cast<int32_t>(offset.immediate);
        if (displacement == 0) {
            a.movsxd(dst, base.reg.r32());
        } else {
            // The upper half of the cached base does not matter, because lea keeps only the low 32
            // bits of the sum.
            a.lea(dst.r32(), x86::ptr(base.reg, displacement));
            a.movsxd(dst, dst.r32());
        }
        return;
    }
    load32(dst, base);
    if (offset.is_imm()) {
        if (static_cast<int32_t>(offset.immediate) != 0) {
            a.add(dst.r32(), Imm(static_cast<int32_t>(offset.immediate)));
        }
    } else if (offset.is_memory()) {
        a.add(dst.r32(), memory(offset, 4));
    } else {
        // A non-constant offset outside memory is taken to be a host register.
        a.add(dst.r32(), offset.reg.r32());
    }
    a.movsxd(dst, dst.r32());
}

void Emitter::load(Load kind, const Location& out, const Location& base, const Location& offset) {
    auto& a = assembler_;
    // The address is complete in rax before the destination is touched, so out may be the same
    // cached register as base.
    guest_address(x86::rax, base, offset);
    const auto at = [&](uint32_t size) { return x86::ptr(kMemoryBase, x86::rax, 0, 0, size); };
    // A cached destination takes the value directly.
    const x86::Gp value = out.kind == Location::Kind::HostRegister ? out.reg : x86::Gp(x86::rax);
    switch (kind) {
    case Load::D:
        a.mov(value, at(8));
        a.rol(value, 32); // the guest's high word sits in the host's low half
        break;
    case Load::W:
        // Offsets 0x100 to 0x1FF are 32 slots of 8 bytes, directly after the 32 general registers
        // at 0 to 0xFF. The upper word of such a slot has to survive.
        if (out.kind == Location::Kind::Word || out.is_xmm() ||
            (out.kind == Location::Kind::Record && out.offset >= 0x100 && out.offset < 0x200)) {
            // lwc1 writes only the word of the floating-point register.
            a.mov(x86::eax, at(4));
            store32(out, x86::eax);
            return;
        }
        a.movsxd(value, at(4));
        break;
    case Load::WU:
        a.mov(value.r32(), at(4));
        break;
    case Load::H:
    case Load::HU:
        // Guest words lie in host byte order, so smaller units sit mirrored inside the word. The
        // halfword at guest address 0x1000 is found at 0x1002.
        a.xor_(x86::rax, 2);
        if (kind == Load::H) {
            a.movsx(value, at(2));
        } else {
            a.movzx(value.r32(), at(2));
        }
        break;
    case Load::B:
    case Load::BU:
        // Likewise for bytes: in the guest word 0x11223344 at 0x1000 the first byte, 0x11, is at
        // host offset 0x1003, which is 0x1000 xor 3.
        a.xor_(x86::rax, 3);
        if (kind == Load::B) {
            a.movsx(value, at(1));
        } else {
            a.movzx(value.r32(), at(1));
        }
        break;
    }
    // A cached destination already has its value. Other destinations are written here, and a write
    // to register 0 is dropped by store64 after the memory access has been made.
    if (value == x86::rax) {
        store64(out, x86::rax);
    }
}

void Emitter::load_unaligned(Unaligned kind, const Location& out, const Location& base,
                             const Location& offset) {
    // Reads the aligned word or doubleword around the address, shifts the wanted bytes into place,
    // and merges them with the old register under a mask shifted by the same amount.
    auto& a = assembler_;
    const int k = is_double(kind) ? 7 : 3;
    guest_address(x86::rax, base, offset);
    a.mov(x86::ecx, x86::eax);
    a.and_(x86::ecx, k);
    // ~k is negative and sign-extended, so the upper address bits stay as they are while the low
    // ones are cleared.
    a.and_(x86::rax, ~k);
    if (is_double(kind)) {
        a.mov(x86::rax, x86::ptr(kMemoryBase, x86::rax, 0, 0, 8));
        a.rol(x86::rax, 32);
    } else {
        a.movsxd(x86::rax, x86::ptr(kMemoryBase, x86::rax, 0, 0, 4));
    }
    // Left forms shift by the byte position, right forms by its distance from the last byte. For
    // word 0x11223344 and an address ending in 1, the left form shifts by 8 to 0x22334400, the
    // right form by 16 to 0x1122.
    if (is_right(kind)) {
        a.neg(x86::ecx);
        a.add(x86::ecx, k);
    }
    a.shl(x86::ecx, 3);
    if (is_double(kind)) {
        a.mov(x86::rdx, Imm(-1));
        a.emit(is_right(kind) ? Inst::kIdShr : Inst::kIdShl, x86::rdx, x86::cl);
    } else {
        a.mov(x86::edx, Imm(0xFFFFFFFFu));
        a.emit(is_right(kind) ? Inst::kIdShr : Inst::kIdShl, x86::edx, x86::cl);
        // Extending the mask decides the fate of the upper half. If bit 31 of the mask is set, the
        // sign of the loaded word replaces it; after a right form with a nonzero shift the bit is
        // clear and the old upper half stays.
        a.movsxd(x86::rdx, x86::edx);
    }
    a.emit(is_right(kind) ? Inst::kIdShr : Inst::kIdShl, x86::rax, x86::cl);
    if (kind == Unaligned::WordLeft) {
        // The 64-bit shift pushed bits above bit 31, so the sign extension has to be made anew.
        a.movsxd(x86::rax, x86::eax);
    }
    // Merge with the register's old bits where they live, so no further temporary is needed.
    a.and_(x86::rax, x86::rdx);
    a.not_(x86::rdx);
    if (out.kind == Location::Kind::HostRegister) {
        a.and_(x86::rdx, out.reg);
    } else if (out.is_wide_memory()) {
        a.and_(x86::rdx, memory(out, 8));
    } else {
        // rcx held the shift count, which is no longer needed at this point.
        load64(x86::rcx, out);
        a.and_(x86::rdx, x86::rcx);
    }
    a.or_(x86::rax, x86::rdx);
    store64(out, x86::rax);
}

// Picks the shortest operand form for a 64-bit operation. Large constants and other kinds without
// a direct form go through rcx, so neither dst nor a value still needed may be there.
void Emitter::emit_with_operand(InstId id, x86::Gp dst, const Location& src) {
    auto& as = assembler_;
    if (src.is_imm() && fits_int32(src.immediate)) {
        as.emit(id, dst, Imm(src.immediate));
    } else if (src.kind == Location::Kind::HostRegister) {
        as.emit(id, dst, src.reg);
    } else if (src.is_wide_memory()) {
        as.emit(id, dst, memory(src, 8));
    } else {
        load64(x86::rcx, src);
        as.emit(id, dst, x86::rcx);
    }
}

// May return the cached register itself, so callers must only read it. Otherwise the value comes
// in rcx, leaving the address in rax intact; only its low 32 bits are meaningful.
x86::Gp Emitter::narrow_source(const Location& value) {
    if (value.kind == Location::Kind::HostRegister) {
        return value.reg;
    }
    load32(x86::ecx, value);
    return x86::rcx;
}

void Emitter::store(Store kind, const Location& value, const Location& base, const Location& offset) {
    auto& a = assembler_;
    guest_address(x86::rax, base, offset);
    switch (kind) {
    case Store::D:
        load64(x86::rcx, value);
        // Swaps the two words as the 64-bit load does, on a copy in rcx so that a cached register
        // keeps its value.
        a.rol(x86::rcx, 32);
        a.mov(x86::ptr(kMemoryBase, x86::rax), x86::rcx);
        break;
    case Store::W:
        // narrow_source runs while the arguments are evaluated, so any load it emits comes before
        // this mov.
        a.mov(x86::ptr(kMemoryBase, x86::rax), narrow_source(value).r32());
        break;
    case Store::H:
        a.xor_(x86::rax, 2);
        a.mov(x86::ptr(kMemoryBase, x86::rax), narrow_source(value).r16());
        break;
    case Store::B:
        a.xor_(x86::rax, 3);
        a.mov(x86::ptr(kMemoryBase, x86::rax), narrow_source(value).r8());
        break;
    }
}

void Emitter::store_unaligned(Unaligned kind, const Location& value, const Location& base,
                              const Location& offset) {
    // Works as a read-modify-write of the aligned unit, with the value shifted the opposite way
    // from load_unaligned. Storing 0xAABBCCDD over 0x11223344 at an address ending in 1 gives
    // 0x11AABBCC for the left form and 0xCCDD3344 for the right.
    auto& a = assembler_;
    const int k = is_double(kind) ? 7 : 3;
    const InstId value_shift = is_right(kind) ? Inst::kIdShl : Inst::kIdShr;
    guest_address(x86::rax, base, offset);
    // rsi and rdi may cache guest registers: kept on the stack while this borrows them (no call
    // happens in between, so the moved stack pointer is never seen).
    a.push(x86::rsi);
    a.push(x86::rdi);
    a.mov(x86::ecx, x86::eax);
    a.and_(x86::ecx, k);
    a.and_(x86::rax, ~k);
    if (is_double(kind)) {
        a.mov(x86::rdx, x86::ptr(kMemoryBase, x86::rax, 0, 0, 8));
        a.rol(x86::rdx, 32);
    } else {
        a.movsxd(x86::rdx, x86::ptr(kMemoryBase, x86::rax, 0, 0, 4));
    }
    if (is_right(kind)) {
        a.neg(x86::ecx);
        a.add(x86::ecx, k);
    }
    a.shl(x86::ecx, 3);
    // Has to come before rdi receives the mask, because the value itself may be cached in rdi. A
    // value cached in rsi is already in place.
    load64(x86::rsi, value);
    a.emit(value_shift, x86::rsi, x86::cl);
    if (is_double(kind)) {
        a.mov(x86::rdi, Imm(-1));
        a.emit(value_shift, x86::rdi, x86::cl);
    } else {
        a.mov(x86::edi, Imm(0xFFFFFFFFu));
        a.emit(value_shift, x86::edi, x86::cl);
    }
    // Also removes bits that the 64-bit shift carried across bit 31 in the word forms.
    a.and_(x86::rsi, x86::rdi);
    a.not_(x86::rdi);
    a.and_(x86::rdx, x86::rdi);
    a.or_(x86::rsi, x86::rdx);
    if (is_double(kind)) {
        // Restores the word order that the load of the old doubleword undid.
        a.rol(x86::rsi, 32);
        a.mov(x86::ptr(kMemoryBase, x86::rax, 0, 0, 8), x86::rsi);
    } else {
        a.mov(x86::ptr(kMemoryBase, x86::rax, 0, 0, 4), x86::esi);
    }
    a.pop(x86::rdi);
    a.pop(x86::rsi);
}

// ---- floating point ----------------------------------------------------------------------------

void Emitter::float_arith(FloatArith op, bool is_double, const Location& out, const Location& a,
                          const Location& b) {
    // Both tables are indexed by the numeric value of FloatArith, which therefore has to run add,
    // subtract, multiply, divide.
    static constexpr InstId kSingle[] = {Inst::kIdAddss, Inst::kIdSubss, Inst::kIdMulss, Inst::kIdDivss};
    static constexpr InstId kDouble[] = {Inst::kIdAddsd, Inst::kIdSubsd, Inst::kIdMulsd, Inst::kIdDivsd};
    const InstId id = (is_double ? kDouble : kSingle)[static_cast<int>(op)];
    // A cached register updated from itself changes in place (the operation merges like movss).
    const bool in_place = out.is_xmm() && a.is_xmm() && out.xmm == a.xmm;
    const x86::Xmm work = in_place ? out.xmm : x86::xmm0;
    if (!in_place) {
        load_float(work, a, is_double);
    }
    // A register or memory operand is used directly; only the other kinds need xmm1.
    if (b.is_xmm()) {
        assembler_.emit(id, work, b.xmm);
    } else if (b.is_memory()) {
        assembler_.emit(id, work, memory(b, is_double ? 8 : 4));
    } else {
        load_float(x86::xmm1, b, is_double);
        assembler_.emit(id, work, x86::xmm1);
    }
    if (!in_place) {
        store_float(out, work, is_double);
    }
}

void Emitter::float_compare(FloatCompare cond, bool is_double, const Location& out, const Location& a,
                            const Location& b) {
    auto& as = assembler_;
    const InstId compare = is_double ? Inst::kIdUcomisd : Inst::kIdUcomiss;
    load_float(x86::xmm0, a, is_double);
    load_float(x86::xmm1, b, is_double);
    // Unordered operands make every condition false, as C's ==, < and <= do.
    switch (cond) {
    // ucomiss and ucomisd set zero, parity and carry for unordered operands, so sete alone would
    // call NaN equal. The parity test removes that case.
    case FloatCompare::Equal:
        as.emit(compare, x86::xmm0, x86::xmm1);
        as.sete(x86::al);
        as.setnp(x86::cl);
        as.and_(x86::al, x86::cl);
        break;
    // Tests b > a rather than a < b: seta needs carry clear, which NaN sets, while setb on the
    // unswapped operands would be true for NaN. LessEq is swapped for the same reason.
    case FloatCompare::Less:
        as.emit(compare, x86::xmm1, x86::xmm0);
        as.seta(x86::al);
        break;
    case FloatCompare::LessEq:
        as.emit(compare, x86::xmm1, x86::xmm0);
        as.setae(x86::al);
        break;
    }
    as.movzx(x86::eax, x86::al);
    store64(out, x86::rax);
}

// Flips just the sign bit in an integer register, so 0.0 becomes -0.0 and NaN bits are otherwise
// kept; subtracting from zero would give +0.0. btc is used because a 64-bit mask does not fit an
// immediate.
void Emitter::float_negate(bool is_double, const Location& out, const Location& in) {
    if (is_double) {
        load64(x86::rax, in);
        assembler_.btc(x86::rax, 63);
        store64(out, x86::rax);
    } else {
        load32(x86::eax, in);
        assembler_.xor_(x86::eax, Imm(0x80000000u));
        store32(out, x86::eax);
    }
}

// Clears the sign bit the same way, which turns -0.0 into 0.0. The single form writes back only
// the low word.
void Emitter::float_abs(bool is_double, const Location& out, const Location& in) {
    if (is_double) {
        load64(x86::rax, in);
        assembler_.btr(x86::rax, 63);
        store64(out, x86::rax);
    } else {
        load32(x86::eax, in);
        assembler_.and_(x86::eax, Imm(0x7FFFFFFF));
        store32(out, x86::eax);
    }
}

void Emitter::float_sqrt(bool is_double, const Location& out, const Location& in) {
    // The host instruction is the correctly rounded square root the C library's sqrt returns.
    load_float(x86::xmm0, in, is_double);
    assembler_.emit(is_double ? Inst::kIdSqrtsd : Inst::kIdSqrtss, x86::xmm0, x86::xmm0);
    store_float(out, x86::xmm0, is_double);
}

void Emitter::int_to_float(IntToFloat kind, const Location& out, const Location& in) {
    auto& a = assembler_;
    const bool to_double = kind == IntToFloat::DoubleFromWord || kind == IntToFloat::DoubleFromLong;
    const bool from_long = kind == IntToFloat::SingleFromLong || kind == IntToFloat::DoubleFromLong;
    if (from_long) {
        load64(x86::rax, in);
    } else {
        load32(x86::eax, in);
    }
    a.xorps(x86::xmm0, x86::xmm0); // breaks the dependency on the register's old value
    // The register's width selects the conversion: 0xFFFFFFFF read as a 32-bit source is -1.0,
    // whatever the upper half of the slot holds.
    const x86::Gp source = from_long ? x86::Gp(x86::rax) : x86::Gp(x86::eax);
    if (to_double) {
        a.cvtsi2sd(x86::xmm0, source);
    } else {
        a.cvtsi2ss(x86::xmm0, source);
    }
    store_float(out, x86::xmm0, to_double);
}

// The source always has the other width, hence the inverted flag on the load.
void Emitter::float_convert(bool to_double, const Location& out, const Location& in) {
    load_float(x86::xmm0, in, !to_double);
    if (to_double) {
        assembler_.cvtss2sd(x86::xmm0, x86::xmm0);
    } else {
        assembler_.cvtsd2ss(x86::xmm0, x86::xmm0);
    }
    store_float(out, x86::xmm0, to_double);
}

// Rounds toward zero regardless of the current rounding mode, so -1.75 gives -1.
void Emitter::float_truncate(FloatToInt kind, const Location& out, const Location& in) {
    // NaN and values out of range give the host's integer indefinite, 0x80000000 or 0x8000000000000000.
    load_float(x86::xmm0, in, is_double_source(kind));
    const x86::Gp result = is_long_result(kind) ? x86::Gp(x86::rax) : x86::Gp(x86::eax);
    assembler_.emit(is_double_source(kind) ? Inst::kIdCvttsd2si : Inst::kIdCvttss2si, result, x86::xmm0);
    store_support_result(kind, out);
}

// Passes the value in xmm0, the first floating-point argument. The result stays in rax across the
// cache reload, and store_support_result has to be emitted next to put it into its destination.
void Emitter::float_support_call(const void* function, FloatToInt kind, const Location& in) {
    load_float(x86::xmm0, in, is_double_source(kind));
    call_host_keeping_cache(function);
}

void Emitter::store_support_result(FloatToInt kind, const Location& out) {
    if (is_long_result(kind)) {
        store64(out, x86::rax);
    } else {
        store32(out, x86::eax);
    }
}

// ---- calls and jumps ---------------------------------------------------------------------------

void Emitter::call_host(const void* function) {
    // Calling through a register reaches any 64-bit address, whereas a direct call spans only 2 GB
    // either way.
    assembler_.mov(x86::rax, Imm(reinterpret_cast<uint64_t>(function)));
    assembler_.call(x86::rax);
}

// Writes back only what the call can destroy. Cached callee-saved registers are not stored, so the
// record may be out of date for them; store_cached is needed if the callee reads those.
void Emitter::save_for_host_call() {
    store_cached_caller_saved();
    store_cached_floats();
}

// Takes the values from the record, so changes the callee made to these slots are picked up.
void Emitter::restore_after_host_call() {
    load_cached_caller_saved();
    load_cached_floats();
}

void Emitter::call_host_keeping_cache(const void* function) {
    save_for_host_call();
    call_host(function);
    restore_after_host_call();
}

size_t Emitter::call_patchable(uint64_t placeholder) {
    // mov rax, imm64 written byte by byte: the assembler would shorten a placeholder that fits 32
    // bits, and the later rewrite of all 8 bytes would then overwrite the following instruction.
    auto& a = assembler_;
    a.db(0x48);
    a.db(0xB8);
    // This is the position of the 8 immediate bytes, just past the two opcode bytes; callers get
    // it so they can rewrite the target later.
    const size_t immediate = a.offset();
    a.dq(placeholder);
    a.call(x86::rax);
    return immediate;
}

// Nothing that changes the flags may be emitted between the comparison and the jump.
void Emitter::jump_unless(Compare cond, const Location& a, const Location& b, const Label& target) {
    compare_operands(a, b);
    jump_when(cond, false, target);
}

void Emitter::compare_operands(const Location& a, const Location& b) {
    auto& as = assembler_;
    // Leaves the flags of a 64-bit compare with a on the left, for compare and jump_when to read.
    // Both registers and slots are only read, so cached values stay intact.
    const bool b_imm = b.is_imm() && fits_int32(b.immediate);
    // The first operand straight from its register, or from the record when nothing forwards it.
    x86::Gp left = x86::rax;
    if (a.kind == Location::Kind::HostRegister) {
        left = a.reg;
    } else if (a.kind == Location::Kind::Record && !forwarded(a, false, false) &&
               (b_imm || b.kind == Location::Kind::HostRegister)) {
        if (b_imm) {
            as.cmp(memory(a, 8), Imm(b.immediate));
        } else {
            as.cmp(memory(a, 8), b.reg);
        }
        return;
    } else {
        load64(x86::rax, a);
    }
    if (b_imm && b.immediate == 0) {
        // Testing a register with itself sets the same flags as comparing it with 0, carry and
        // overflow clear included, so every condition still works.
        as.test(left, left);
    } else {
        emit_with_operand(Inst::kIdCmp, left, b);
    }
}

void Emitter::jump_when(Compare cond, bool holds, const Label& target) {
    assembler_.emit(holds ? direct_jump(cond) : inverse_jump(cond), target);
}

// ---- code generation ---------------------------------------------------------------------------

bool Emitter::finalize(CodeBlock& block) {
    // On any failure the caller is left with an empty block. failed_ then stays set, so later
    // calls fail as well.
    block = {};
    if (failed_ || code_.flatten() != asmjit::kErrorOk ||
        code_.resolveUnresolvedLinks() != asmjit::kErrorOk || code_.hasUnresolvedLinks()) {
        failed_ = true;
        return false;
    }
    const size_t size = code_.codeSize();
    // Empty code counts as a failure.
    if (size == 0 || !allocate_code(size, block)) {
        failed_ = true;
        return false;
    }
    // Addresses are resolved for the executable pointer while the bytes go in through the writable
    // one, as the two may differ. failed_ is tested again at the end because the error handler can
    // act during these calls.
    if (code_.relocateToBase(reinterpret_cast<uint64_t>(block.executable)) != asmjit::kErrorOk ||
        code_.codeSize() > block.size ||
        code_.copyFlattenedData(block.writable, block.size) != asmjit::kErrorOk || failed_) {
        // Must come before block is cleared, since block holds the only pointer to the memory.
        free_code(block.executable);
        block = {};
        failed_ = true;
        return false;
    }
    // Relocation can shrink the code, so the size is read again.
    block.size = code_.codeSize();
    return true;
}

uint64_t Emitter::label_offset(const Label& label) const {
    // The label has to be bound. Added to the block's executable address, the offset gives the
    // label's run-time address.
    return code_.labelOffsetFromBase(label);
}

} // namespace Recompiler::Live
