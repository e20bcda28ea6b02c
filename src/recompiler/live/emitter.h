// The typed x86-64 emitter of the live recompiler.
//
// A thin layer over asmjit's assembler that knows the native frame every emitted function shares
// and speaks in guest terms: operand locations in the register record, guest memory accesses,
// MIPS arithmetic with its sign-extension rules, calls into the runtime. The live generator maps
// the recompiler's operation records onto these calls; nothing above this file writes raw
// instructions.
//
// Native frame (identical in every emitted function, so code of one function may jump into the
// shared exits of another):
//   rbx  S0  memory base biased by +0x80000000: rbx + sign-extended guest address = host byte
//   rbp  S1  the register record (GuestCpuContext)
//   r12  S2  floating-point condition flag
//   r13  S3  hi
//   r14  S4  lo
//   r15  S5  a cached guest register
// The six are pushed at entry and 8 bytes of locals reserved below them, which leaves rsp 16-byte
// aligned for every call; [rsp] holds the captured target of a register jump. A function that never
// writes r12-r15 and has no switch (whose error exit is shared) may use the light frame instead:
// only rbx and rbp pushed, the same 8-byte local slot, still aligned.
//
// Register cache: a function may keep its most used guest registers in r15, in r12/r13/r14 when its
// body never touches the condition flag or hi/lo, in rsi/rdi/r8/r9 and in r10/r11 when its body
// reaches no odd floating-point register as a word (those use them as pointers), and its most used
// floating-point registers in xmm2-xmm15. The values are loaded after entry, written back to the
// record before anything that reads or writes the record behind the code's back (guest calls,
// runtime services, returns, exits) and reloaded after calls. Host helpers that never see the record
// keep r12-r15 (the host ABI preserves them) but not the others: `call_host_keeping_cache` writes
// those back around such a call. rax, rcx, rdx and xmm0/xmm1 are temporaries of one operation (r10
// and r11 too for odd word views; unaligned stores borrow rsi and rdi and put them back); every call
// destroys them.
//
// A cached floating-point register holds the record's 64-bit slot in its low half: single
// operations merge their 32-bit result into it (movss between registers keeps the upper bits), as a
// 4-byte store into the slot would. Odd registers reached through the word pointer (whose target the
// FR bit moves) are never cached, nor is the even register that pointer may alias.
//
// Guest addresses are formed as a 32-bit sum of base and offset, then sign-extended, so a register
// that does not hold a sign-extended 32-bit value still lands inside the 4 GiB console window; an
// unaligned access at the very end of the window runs into the guard region that follows it.
//
// Errors of the assembler are sticky: after the first one `failed()` is true and finalize refuses.
#pragma once

#include "recompiler/live/code_memory.h"

#include <asmjit/x86.h>

#include <cstddef>
#include <cstdint>

namespace Recompiler::Live {

namespace x86 = asmjit::x86;

// The frame's fixed registers.
inline const x86::Gp kMemoryBase = x86::rbx;
inline const x86::Gp kRecord = x86::rbp;
inline const x86::Gp kFpCond = x86::r12;
inline const x86::Gp kHi = x86::r13;
inline const x86::Gp kLo = x86::r14;
inline const x86::Gp kCached = x86::r15;
// The vector registers that may hold cached floating-point registers: xmm2-xmm15.
inline constexpr uint32_t kFloatCacheSize = 14;
inline x86::Xmm float_cache_register(uint32_t i) {
    return x86::xmm(2 + i);
}
// A relocated address, from its computation to the operation that uses it.
inline const x86::Gp kRelocatedAddress = x86::rdx;
// The caller-saved registers that may cache guest registers, in order of preference; odd word
// views use r10 and r11.
inline const x86::Gp kCallerSavedCache[] = {x86::r8, x86::r9, x86::rsi, x86::rdi, x86::r10, x86::r11};
inline bool is_caller_saved(const x86::Gp& reg) {
    return reg.id() != x86::Gp::kIdBx && reg.id() != x86::Gp::kIdBp && reg.id() < x86::Gp::kIdR12;
}

// Word pointers of odd single registers (output and input side of one operation).
inline const x86::Gp kOutWordPointer = x86::r11;
inline const x86::Gp kInWordPointer = x86::r10;

// The bias added to the memory base at entry (and removed again when the base is passed on).
inline constexpr int32_t kBaseBias = INT32_MIN; // -0x80000000

// Where an operand lives while one operation runs.
struct Location {
    enum class Kind : uint8_t { None, Immediate, Record, Word, HostRegister, Frame, FloatRegister };
    Kind kind = Kind::None;
    int32_t offset = 0; // Record: offset in the register record; Word: offset from `reg`
    int64_t immediate = 0;
    x86::Gp reg{};  // HostRegister: the register; Word: the pointer register
    x86::Xmm xmm{}; // FloatRegister: the register holding a cached floating-point register's slot

    static Location none() { return {}; }
    static Location imm(int64_t value) { return {Kind::Immediate, 0, value, {}}; }
    static Location record(int32_t offset) { return {Kind::Record, offset, 0, {}}; }
    static Location word(x86::Gp pointer, int32_t offset) { return {Kind::Word, offset, 0, pointer}; }
    static Location host(x86::Gp reg) { return {Kind::HostRegister, 0, 0, reg}; }
    static Location float_host(x86::Xmm xmm) { return {Kind::FloatRegister, 0, 0, {}, xmm}; }
    // The frame's one local slot: the saved target of a register jump whose delay slot overwrites it.
    static Location captured_target() { return {Kind::Frame, 0, 0, {}}; }

    static Location gpr(uint32_t n) { return n == 0 ? imm(0) : record(static_cast<int32_t>(8 * n)); }
    static Location fpr(uint32_t n) { return record(static_cast<int32_t>(0x100 + 8 * n)); }
    static Location status() { return record(0x218); }

    bool is_imm() const { return kind == Kind::Immediate; }
    bool is_xmm() const { return kind == Kind::FloatRegister; }
    bool is_memory() const { return kind == Kind::Record || kind == Kind::Word || kind == Kind::Frame; }
    bool is_wide_memory() const { return kind == Kind::Record || kind == Kind::Frame; }
};

enum class Shift : uint8_t { Left, RightLogical, RightArithmetic };
enum class Bitwise : uint8_t { And, Or, Xor, Nor };
enum class Compare : uint8_t {
    Equal,
    NotEqual,
    Below,
    BelowEq,
    Above,
    AboveEq,
    Less,
    LessEq,
    Greater,
    GreaterEq
};
enum class FloatArith : uint8_t { Add, Sub, Mul, Div };
enum class FloatCompare : uint8_t { Equal, Less, LessEq };
enum class Load : uint8_t { D, W, WU, H, HU, B, BU };
enum class Unaligned : uint8_t { DoubleLeft, DoubleRight, WordLeft, WordRight };
enum class Store : uint8_t { D, W, H, B };
enum class MulDiv : uint8_t { Mult, Multu, Dmult, Dmultu, Div, Divu, Ddiv, Ddivu };
enum class IntToFloat : uint8_t { SingleFromWord, DoubleFromWord, SingleFromLong, DoubleFromLong };
enum class FloatToInt : uint8_t { WordFromSingle, WordFromDouble, LongFromSingle, LongFromDouble };

class Emitter {
public:
    Emitter();
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    x86::Assembler& as() { return assembler_; }
    bool failed() const { return failed_; }
    void mark_failed() { failed_ = true; }
    size_t offset() const { return assembler_.offset(); }

    // Frame.
    void function_entry();
    // The same frame with a second entry for calls from emitted code, which already hold the memory
    // base and the record in rbx and rbp.
    void function_entry(const asmjit::Label& local_entry);
    void function_return();
    // The frame of the functions emitted from now on (see the design note).
    void set_light_frame(bool light) { light_frame_ = light; }
    void memory_base(x86::Gp dst); // the unbiased base, as callees take it

    // Register cache of the current function (see the design note). `set_register_cache` takes
    // pairs of guest register and host register; an empty list ends caching.
    struct CachedRegister {
        uint32_t guest;
        x86::Gp host;
    };
    struct CachedFloat {
        uint32_t fpr;
        x86::Xmm host;
    };
    void set_register_cache(const CachedRegister* entries, size_t count);
    void set_float_cache(const CachedFloat* entries, size_t count);
    bool has_register_cache() const { return cached_count_ != 0 || float_cached_count_ != 0; }
    void load_cached();  // record -> host registers
    void store_cached(); // host registers -> record
    // Where guest register n lives in the current function.
    Location gpr(uint32_t n) const {
        if (n != 0 && n < 32 && cached_[n].isValid()) {
            return Location::host(cached_[n]);
        }
        return Location::gpr(n);
    }
    // Where floating-point register n's 64-bit slot lives in the current function.
    Location fpr(uint32_t n) const {
        if (n < 32 && cached_fpr_[n].isValid()) {
            return Location::float_host(cached_fpr_[n]);
        }
        return Location::fpr(n);
    }

    // Operand moves.
    void load64(x86::Gp dst, const Location& src);
    void load32(x86::Gp dst, const Location& src);        // zero-extending
    void load_signed32(x86::Gp dst, const Location& src); // sign-extending
    void store64(const Location& dst, x86::Gp src);
    void store32(const Location& dst, x86::Gp src);
    void load_word_pointer(x86::Gp dst);
    void load_float(x86::Xmm dst, const Location& src, bool is_double);
    void store_float(const Location& dst, x86::Xmm src, bool is_double);
    // dst = sign-extended 32-bit element `index` of a host array of section addresses, + offset.
    void load_section_address(x86::Gp dst, const int32_t* addresses, uint32_t index, uint32_t offset);

    // Integer arithmetic on the register record.
    void add32(const Location& out, const Location& a, const Location& b);
    void sub32(const Location& out, const Location& a, const Location& b);
    void add64(const Location& out, const Location& a, const Location& b);
    void sub64(const Location& out, const Location& a, const Location& b);
    void bitwise(Bitwise op, const Location& out, const Location& a, const Location& b);
    void shift32(Shift op, const Location& out, const Location& value, const Location& count);
    void shift64(Shift op, const Location& out, const Location& value, const Location& count);
    void compare(Compare cond, const Location& out, const Location& a, const Location& b);
    void set_zero(const Location& out);
    void move64(const Location& out, const Location& in);
    void move32(const Location& out, const Location& in);
    void sign_extend32(const Location& out, const Location& in);
    void load_upper(const Location& out, uint16_t imm);
    void multiply_divide(MulDiv op, const Location& rs, const Location& rt);

    // Guest memory; the address is the 32-bit sum of base and offset.
    void guest_address(x86::Gp dst, const Location& base, const Location& offset);
    void load(Load kind, const Location& out, const Location& base, const Location& offset);
    void load_unaligned(Unaligned kind, const Location& out, const Location& base, const Location& offset);
    void store(Store kind, const Location& value, const Location& base, const Location& offset);
    void store_unaligned(Unaligned kind, const Location& value, const Location& base, const Location& offset);

    // Floating point.
    void float_arith(FloatArith op, bool is_double, const Location& out, const Location& a,
                     const Location& b);
    void float_compare(FloatCompare cond, bool is_double, const Location& out, const Location& a,
                       const Location& b);
    void float_negate(bool is_double, const Location& out, const Location& in);
    void float_abs(bool is_double, const Location& out, const Location& in);
    void float_sqrt(bool is_double, const Location& out, const Location& in);
    void int_to_float(IntToFloat kind, const Location& out, const Location& in);
    void float_convert(bool to_double, const Location& out, const Location& in);
    void float_truncate(FloatToInt kind, const Location& out, const Location& in);
    // Calls a host function taking the float input in xmm0 and returning an integer; the result is
    // stored through `out` after the call (which may reload an odd word pointer, see below).
    void float_support_call(const void* function, FloatToInt kind, const Location& in);
    void store_support_result(FloatToInt kind, const Location& out);

    // Calls. Arguments must already be in rdi, rsi, rdx, rcx. `call_host` expects the cache written
    // back already (or not needed); `call_host_keeping_cache` is for helpers that never see the
    // record and saves only what the host ABI does not: cached registers the call may destroy.
    void call_host(const void* function);
    void call_host_keeping_cache(const void* function);
    // The two halves of call_host_keeping_cache, for calls whose arguments are loaded in between
    // (the arguments may come from cached registers, which the first half leaves intact).
    void save_for_host_call();
    void restore_after_host_call();
    // A call through a full 64-bit immediate that can be rewritten after code generation; returns
    // the offset of that immediate in the code.
    size_t call_patchable(uint64_t placeholder);
    void guest_call_arguments(); // rdi = memory base, rsi = register record

    // Labels and jumps.
    asmjit::Label new_label() { return assembler_.newLabel(); }
    void bind(const asmjit::Label& label) {
        forward_.at = kNoForward; // another path may reach the label with other register contents
        assembler_.bind(label);
    }
    void jump(const asmjit::Label& label) { assembler_.jmp(label); }
    // Jumps to target when the comparison of a with b does NOT hold.
    void jump_unless(Compare cond, const Location& a, const Location& b, const asmjit::Label& target);
    // The two halves of a conditional jump: the comparison, then the jump when the condition holds
    // (or, with holds false, when it does not).
    void compare_operands(const Location& a, const Location& b);
    void jump_when(Compare cond, bool holds, const asmjit::Label& target);

    // Code generation into a fresh dual-mapped block; false on any assembler or memory failure.
    bool finalize(CodeBlock& block);
    // Offset of a bound label from the start of the code (valid after finalize).
    uint64_t label_offset(const asmjit::Label& label) const;

private:
    class StickyErrors : public asmjit::ErrorHandler {
    public:
        explicit StickyErrors(bool& failed) : failed_(failed) {}
        void handleError(asmjit::Error, const char*, asmjit::BaseEmitter*) override { failed_ = true; }

    private:
        bool& failed_;
    };

    // The value just stored to a record slot is still in rax (or xmm0) when nothing has been emitted
    // since the store: a load of that slot right after it reuses the register instead of waiting for
    // the store to be forwarded. Any emitted instruction or bound label ends it.
    static constexpr size_t kNoForward = SIZE_MAX;
    struct Forward {
        size_t at = kNoForward; // code offset right after the store
        int32_t offset = 0;     // record offset of the slot
        bool xmm = false;
        bool is_double = false;
    };
    bool forwarded(const Location& src, bool xmm, bool is_double) const {
        return forward_.at == assembler_.offset() && src.kind == Location::Kind::Record &&
               src.offset == forward_.offset && xmm == forward_.xmm &&
               (!xmm || is_double == forward_.is_double);
    }

    x86::Mem memory(const Location& location, uint32_t size) const;
    void enter(const asmjit::Label* local_entry);
    void arith64(bool subtract, bool narrow, const Location& out, const Location& a, const Location& b);
    void store_word_result(const Location& out); // out = sign-extended eax
    // dst = dst <id> src for a 64-bit operand wherever it lives (rcx carries what has no direct form).
    void emit_with_operand(asmjit::InstId id, x86::Gp dst, const Location& src);
    // The register holding the low bits of a value to store: its cache register, or rcx.
    x86::Gp narrow_source(const Location& value);

    bool failed_ = false;
    Forward forward_;
    bool light_frame_ = false;
    void load_cached_floats();
    void store_cached_floats();
    void load_cached_caller_saved();
    void store_cached_caller_saved();

    x86::Gp cached_[32]{};
    size_t cached_count_ = 0;
    x86::Xmm cached_fpr_[32]{};
    size_t float_cached_count_ = 0;
    StickyErrors errors_;
    asmjit::CodeHolder code_;
    x86::Assembler assembler_;
};

} // namespace Recompiler::Live
