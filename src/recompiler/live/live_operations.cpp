// The value-computing operations of the live generator: the table-driven binary, unary and store
// operations, the coprocessor status registers and multiply/divide. Each maps the operation record
// onto operand locations and one call of the typed emitter.
#include <cstring>

#include "recompiler/live/emitter.h"
#include "recompiler/live/generator_state.h"
#include "recompiler/live/live_generator.h"
#include "recompiler/live/support.h"

namespace Recompiler {

using Live::Location;
namespace x86 = Live::x86;

namespace {

constexpr uint8_t kRelocHi16 = 5;
constexpr uint8_t kRelocLo16 = 6;

bool is_word_view(Operand op) {
    return op == Operand::FdWord || op == Operand::FsWord || op == Operand::FtWord;
}
bool is_reserved(Operand op) {
    return op == Operand::FdReserved || op == Operand::FsReserved || op == Operand::FtReserved;
}
bool is_gpr_output(Operand op) {
    return op == Operand::Rd || op == Operand::Rs || op == Operand::Rt;
}

uint32_t register_of(Operand op, const InstructionFields& f) {
    switch (op) {
    case Operand::Rd:
        return f.rd;
    case Operand::Rs:
        return f.rs;
    case Operand::Rt:
        return f.rt;
    case Operand::Fd:
    case Operand::FdDouble:
    case Operand::FdWord:
    case Operand::FdLong:
        return f.fd;
    case Operand::Fs:
    case Operand::FsDouble:
    case Operand::FsWord:
    case Operand::FsLong:
        return f.fs;
    default:
        return f.ft;
    }
}

// Writes to register 0 are dropped by MIPS, so such an operation emits nothing.
bool writes_zero_register(Operand output, const InstructionFields& f) {
    return is_gpr_output(output) && register_of(output, f) == 0;
}

// The location of an operand; an odd word view first loads the odd-single word pointer.
Location locate(Live::Emitter& e, Operand op, const InstructionFields& f, x86::Gp word_pointer) {
    switch (op) {
    case Operand::Rd:
    case Operand::Rs:
    case Operand::Rt:
        return e.gpr(register_of(op, f));
    case Operand::Fd:
    case Operand::Fs:
    case Operand::Ft:
    case Operand::FdDouble:
    case Operand::FsDouble:
    case Operand::FtDouble:
    case Operand::FdLong:
    case Operand::FsLong:
    case Operand::FtLong:
        return e.fpr(register_of(op, f));
    case Operand::FdWord:
    case Operand::FsWord:
    case Operand::FtWord: {
        const uint32_t n = register_of(op, f);
        if ((n & 1) == 0) {
            return e.fpr(n);
        }
        e.load_word_pointer(word_pointer);
        return Location::word(word_pointer, static_cast<int32_t>(8 * (n - 1)));
    }
    case Operand::ImmU16:
        return Location::imm(f.imm16);
    case Operand::ImmS16:
        return Location::imm(static_cast<int16_t>(f.imm16));
    case Operand::Sa:
        return Location::imm(f.sa);
    case Operand::Sa32:
        return Location::imm(f.sa + 32);
    case Operand::FpCond:
        return Location::host(Live::kFpCond);
    case Operand::Hi:
        return Location::host(Live::kHi);
    case Operand::Lo:
        return Location::host(Live::kLo);
    case Operand::Zero:
        return Location::imm(0);
    default:
        return Location::none();
    }
}

Live::Compare integer_compare(BinaryOpType type, bool is_signed) {
    using C = Live::Compare;
    switch (type) {
    case BinaryOpType::NotEqual:
        return C::NotEqual;
    case BinaryOpType::Less:
        return is_signed ? C::Less : C::Below;
    case BinaryOpType::LessEq:
        return is_signed ? C::LessEq : C::BelowEq;
    case BinaryOpType::Greater:
        return is_signed ? C::Greater : C::Above;
    case BinaryOpType::GreaterEq:
        return is_signed ? C::GreaterEq : C::AboveEq;
    default:
        return C::Equal;
    }
}

const void* address_of(auto* function) {
    return reinterpret_cast<const void*>(function);
}

// The conversions that call a host function, by unary type.
struct SupportCall {
    UnaryOpType type;
    const void* function;
    Live::FloatToInt kind;
};

const SupportCall* find_support_call(UnaryOpType type) {
    using F = Live::FloatToInt;
    namespace s = Live::support;
    static const SupportCall kCalls[] = {
        {UnaryOpType::ConvertWFromS, address_of(&s::convert_word_single), F::WordFromSingle},
        {UnaryOpType::ConvertWFromD, address_of(&s::convert_word_double), F::WordFromDouble},
        {UnaryOpType::ConvertLFromS, address_of(&s::convert_long_single), F::LongFromSingle},
        {UnaryOpType::ConvertLFromD, address_of(&s::convert_long_double), F::LongFromDouble},
        {UnaryOpType::RoundWFromS, address_of(&s::round_to_even_word_single), F::WordFromSingle},
        {UnaryOpType::RoundWFromD, address_of(&s::round_to_even_word_double), F::WordFromDouble},
        {UnaryOpType::RoundLFromS, address_of(&s::round_to_even_long_single), F::LongFromSingle},
        {UnaryOpType::RoundLFromD, address_of(&s::round_to_even_long_double), F::LongFromDouble},
        {UnaryOpType::CeilWFromS, address_of(&s::ceil_word_single), F::WordFromSingle},
        {UnaryOpType::CeilWFromD, address_of(&s::ceil_word_double), F::WordFromDouble},
        {UnaryOpType::CeilLFromS, address_of(&s::ceil_long_single), F::LongFromSingle},
        {UnaryOpType::CeilLFromD, address_of(&s::ceil_long_double), F::LongFromDouble},
        {UnaryOpType::FloorWFromS, address_of(&s::floor_word_single), F::WordFromSingle},
        {UnaryOpType::FloorWFromD, address_of(&s::floor_word_double), F::WordFromDouble},
        {UnaryOpType::FloorLFromS, address_of(&s::floor_long_single), F::LongFromSingle},
        {UnaryOpType::FloorLFromD, address_of(&s::floor_long_double), F::LongFromDouble},
    };
    for (const auto& call : kCalls) {
        if (call.type == type) {
            return &call;
        }
    }
    return nullptr;
}

} // namespace

// A relocated address into kRelocatedAddress: the section's load address read at run time, plus the offset.
static bool emit_relocated_address(Live::Emitter& e, const LiveGeneratorInputs& inputs,
                                   const InstructionFields& f) {
    const int32_t* table =
        f.reloc_tag_as_reference ? inputs.reference_section_addresses : inputs.local_section_addresses;
    if (table == nullptr) {
        return false;
    }
    e.load_section_address(Live::kRelocatedAddress, table, f.reloc_section_index,
                           f.reloc_target_section_offset);
    return true;
}

void LiveGenerator::process_binary_op(const BinaryOp& op, const InstructionFields& fields) {
    if (skip_slot_copy()) {
        return;
    }
    // A nop emits nothing, so it leaves a branch's deferred jump open (a delay slot nop before a goto).
    if (writes_zero_register(op.output, fields)) {
        return;
    }
    settle();
    const Operand in0 = op.operands.operands[0];
    const Operand in1 = op.operands.operands[1];
    const UnaryOpType conv0 = op.operands.operation_types[0];
    const UnaryOpType conv1 = op.operands.operation_types[1];
    const bool conv0_ok = conv0 == UnaryOpType::None || conv0 == UnaryOpType::ToU32 ||
                          conv0 == UnaryOpType::ToS64 || conv0 == UnaryOpType::ToU64;
    const bool conv1_ok = conv1 == UnaryOpType::None || conv1 == UnaryOpType::ToS64 ||
                          conv1 == UnaryOpType::ToU64 || conv1 == UnaryOpType::Mask5 ||
                          conv1 == UnaryOpType::Mask6;
    const bool lo16 = fields.reloc_type == kRelocLo16;
    const bool lo16_type = op.type == BinaryOpType::Add32 || op.type == BinaryOpType::Add64 ||
                           (op.type >= BinaryOpType::LD && op.type <= BinaryOpType::LWR);
    const bool in1_immediate = in1 == Operand::ImmU16 || in1 == Operand::ImmS16;
    if (is_word_view(in0) || is_word_view(in1) || (is_word_view(op.output) && op.type != BinaryOpType::LW) ||
        is_reserved(in0) || is_reserved(in1) || is_reserved(op.output) || (fields.reloc_type != 0 && !lo16) ||
        (lo16 && (!in1_immediate || !lo16_type)) || !conv0_ok || !conv1_ok ||
        op.type == BinaryOpType::Unused45) {
        refuse();
        return;
    }
    Live::Emitter& e = *compiler;
    const Location out = locate(e, op.output, fields, Live::kOutWordPointer);
    const Location a = locate(e, in0, fields, Live::kInWordPointer);
    Location b = locate(e, in1, fields, Live::kInWordPointer);
    if (lo16) {
        if (!emit_relocated_address(e, inputs, fields)) {
            refuse();
            return;
        }
        e.as().movsx(Live::kRelocatedAddress, Live::kRelocatedAddress.r16());
        b = Location::host(Live::kRelocatedAddress);
    }

    using T = BinaryOpType;
    switch (op.type) {
    case T::Add32:
        e.add32(out, a, b);
        break;
    case T::Sub32:
        e.sub32(out, a, b);
        break;
    case T::Add64:
        e.add64(out, a, b);
        break;
    case T::Sub64:
        e.sub64(out, a, b);
        break;
    case T::AddFloat:
        e.float_arith(Live::FloatArith::Add, false, out, a, b);
        break;
    case T::AddDouble:
        e.float_arith(Live::FloatArith::Add, true, out, a, b);
        break;
    case T::SubFloat:
        e.float_arith(Live::FloatArith::Sub, false, out, a, b);
        break;
    case T::SubDouble:
        e.float_arith(Live::FloatArith::Sub, true, out, a, b);
        break;
    case T::MulFloat:
        e.float_arith(Live::FloatArith::Mul, false, out, a, b);
        break;
    case T::MulDouble:
        e.float_arith(Live::FloatArith::Mul, true, out, a, b);
        break;
    case T::DivFloat:
        e.float_arith(Live::FloatArith::Div, false, out, a, b);
        break;
    case T::DivDouble:
        e.float_arith(Live::FloatArith::Div, true, out, a, b);
        break;
    case T::And:
        e.bitwise(Live::Bitwise::And, out, a, b);
        break;
    case T::Or:
        e.bitwise(Live::Bitwise::Or, out, a, b);
        break;
    case T::Nor:
        e.bitwise(Live::Bitwise::Nor, out, a, b);
        break;
    case T::Xor:
        e.bitwise(Live::Bitwise::Xor, out, a, b);
        break;
    case T::Sll32:
        e.shift32(Live::Shift::Left, out, a, b);
        break;
    case T::Srl32:
        e.shift32(Live::Shift::RightLogical, out, a, b);
        break;
    case T::Sra32:
        e.shift32(Live::Shift::RightArithmetic, out, a, b);
        break;
    case T::Sll64:
        e.shift64(Live::Shift::Left, out, a, b);
        break;
    case T::Srl64:
        e.shift64(Live::Shift::RightLogical, out, a, b);
        break;
    case T::Sra64:
        e.shift64(Live::Shift::RightArithmetic, out, a, b);
        break;
    case T::Equal:
    case T::NotEqual:
    case T::Less:
    case T::LessEq:
    case T::Greater:
    case T::GreaterEq:
        e.compare(integer_compare(op.type, conv0 == UnaryOpType::ToS64), out, a, b);
        break;
    case T::EqualFloat:
        e.float_compare(Live::FloatCompare::Equal, false, out, a, b);
        break;
    case T::LessFloat:
        e.float_compare(Live::FloatCompare::Less, false, out, a, b);
        break;
    case T::LessEqFloat:
        e.float_compare(Live::FloatCompare::LessEq, false, out, a, b);
        break;
    case T::EqualDouble:
        e.float_compare(Live::FloatCompare::Equal, true, out, a, b);
        break;
    case T::LessDouble:
        e.float_compare(Live::FloatCompare::Less, true, out, a, b);
        break;
    case T::LessEqDouble:
        e.float_compare(Live::FloatCompare::LessEq, true, out, a, b);
        break;
    case T::LD:
        e.load(Live::Load::D, out, a, b);
        break;
    case T::LW:
        e.load(Live::Load::W, out, a, b);
        break;
    case T::LWU:
        e.load(Live::Load::WU, out, a, b);
        break;
    case T::LH:
        e.load(Live::Load::H, out, a, b);
        break;
    case T::LHU:
        e.load(Live::Load::HU, out, a, b);
        break;
    case T::LB:
        e.load(Live::Load::B, out, a, b);
        break;
    case T::LBU:
        e.load(Live::Load::BU, out, a, b);
        break;
    case T::LDL:
        e.load_unaligned(Live::Unaligned::DoubleLeft, out, a, b);
        break;
    case T::LDR:
        e.load_unaligned(Live::Unaligned::DoubleRight, out, a, b);
        break;
    case T::LWL:
        e.load_unaligned(Live::Unaligned::WordLeft, out, a, b);
        break;
    case T::LWR:
        e.load_unaligned(Live::Unaligned::WordRight, out, a, b);
        break;
    case T::False:
        e.set_zero(out);
        break;
    default:
        refuse();
        break;
    }
}

void LiveGenerator::process_unary_op(const UnaryOp& op, const InstructionFields& fields) {
    if (skip_slot_copy()) {
        return;
    }
    if (writes_zero_register(op.output, fields)) {
        return;
    }
    settle();
    const bool hi16_lui =
        fields.reloc_type == kRelocHi16 && op.operation == UnaryOpType::Lui && op.input == Operand::ImmU16;
    if ((is_word_view(op.output) && is_word_view(op.input)) || is_reserved(op.output) ||
        is_reserved(op.input) || (fields.reloc_type != 0 && !hi16_lui)) {
        refuse();
        return;
    }
    Live::Emitter& e = *compiler;
    const Location out = locate(e, op.output, fields, Live::kOutWordPointer);
    const Location in = locate(e, op.input, fields, Live::kInWordPointer);
    if (hi16_lui) {
        // The upper half that, added to the sign-extended low half, gives the address back.
        if (!emit_relocated_address(e, inputs, fields)) {
            refuse();
            return;
        }
        e.as().movsx(x86::rcx, Live::kRelocatedAddress.r16());
        e.as().sub(Live::kRelocatedAddress, x86::rcx);
        e.store64(out, Live::kRelocatedAddress);
        return;
    }

    using T = UnaryOpType;
    switch (op.operation) {
    case T::None:
        if (out.kind == Location::Kind::Word || is_word_view(op.output)) {
            e.move32(out, in);
        } else {
            e.move64(out, in);
        }
        return;
    case T::ToS32:
    case T::ToInt32:
        e.sign_extend32(out, in);
        return;
    case T::Lui:
        if (!in.is_imm()) {
            refuse();
            return;
        }
        e.load_upper(out, static_cast<uint16_t>(in.immediate));
        return;
    case T::NegateFloat:
        e.float_negate(false, out, in);
        return;
    case T::NegateDouble:
        e.float_negate(true, out, in);
        return;
    case T::AbsFloat:
        e.float_abs(false, out, in);
        return;
    case T::AbsDouble:
        e.float_abs(true, out, in);
        return;
    case T::SqrtFloat:
        e.float_sqrt(false, out, in);
        return;
    case T::SqrtDouble:
        e.float_sqrt(true, out, in);
        return;
    case T::ConvertSFromW:
        e.int_to_float(Live::IntToFloat::SingleFromWord, out, in);
        return;
    case T::ConvertDFromW:
        e.int_to_float(Live::IntToFloat::DoubleFromWord, out, in);
        return;
    case T::ConvertSFromL:
        e.int_to_float(Live::IntToFloat::SingleFromLong, out, in);
        return;
    case T::ConvertDFromL:
        e.int_to_float(Live::IntToFloat::DoubleFromLong, out, in);
        return;
    case T::ConvertDFromS:
        e.float_convert(true, out, in);
        return;
    case T::ConvertSFromD:
        e.float_convert(false, out, in);
        return;
    case T::TruncateWFromS:
        e.float_truncate(Live::FloatToInt::WordFromSingle, out, in);
        return;
    case T::TruncateWFromD:
        e.float_truncate(Live::FloatToInt::WordFromDouble, out, in);
        return;
    case T::TruncateLFromS:
        e.float_truncate(Live::FloatToInt::LongFromSingle, out, in);
        return;
    case T::TruncateLFromD:
        e.float_truncate(Live::FloatToInt::LongFromDouble, out, in);
        return;
    default:
        break;
    }
    if (const SupportCall* call = find_support_call(op.operation)) {
        e.float_support_call(call->function, call->kind, in);
        if (out.kind == Location::Kind::Word) {
            e.load_word_pointer(out.reg); // the call destroyed the pointer register
        }
        e.store_support_result(call->kind, out);
        return;
    }
    refuse(); // ToU32, ToS64, ToU64, Mask5, Mask6 exist only as conversions of binary inputs
}

void LiveGenerator::process_store_op(const StoreOp& op, const InstructionFields& fields) {
    if (skip_slot_copy()) {
        return;
    }
    settle();
    if (is_reserved(op.value_input) || (fields.reloc_type != 0 && fields.reloc_type != kRelocLo16)) {
        refuse();
        return;
    }
    Live::Emitter& e = *compiler;
    const Location value = locate(e, op.value_input, fields, Live::kInWordPointer);
    const Location base = e.gpr(fields.rs);
    Location offset = Location::imm(static_cast<int16_t>(fields.imm16));
    if (fields.reloc_type == kRelocLo16) {
        if (!emit_relocated_address(e, inputs, fields)) {
            refuse();
            return;
        }
        e.as().movsx(Live::kRelocatedAddress, Live::kRelocatedAddress.r16());
        offset = Location::host(Live::kRelocatedAddress);
    }
    using T = StoreOpType;
    switch (op.type) {
    case T::SD:
    case T::SDC1:
        e.store(Live::Store::D, value, base, offset);
        break;
    case T::SW:
    case T::SWC1:
        e.store(Live::Store::W, value, base, offset);
        break;
    case T::SH:
        e.store(Live::Store::H, value, base, offset);
        break;
    case T::SB:
        e.store(Live::Store::B, value, base, offset);
        break;
    case T::SDL:
        e.store_unaligned(Live::Unaligned::DoubleLeft, value, base, offset);
        break;
    case T::SDR:
        e.store_unaligned(Live::Unaligned::DoubleRight, value, base, offset);
        break;
    case T::SWL:
        e.store_unaligned(Live::Unaligned::WordLeft, value, base, offset);
        break;
    case T::SWR:
        e.store_unaligned(Live::Unaligned::WordRight, value, base, offset);
        break;
    }
}

// Nothing to check at run time (the word views follow the FR bit), but they count as operations of
// the instruction for a delay slot that runs first.
void LiveGenerator::emit_check_fr(uint32_t) {
    skip_slot_copy();
}
void LiveGenerator::emit_check_nan(uint32_t, bool) {
    skip_slot_copy();
}

void LiveGenerator::emit_cop0_status_read(uint32_t reg) {
    if (skip_slot_copy()) {
        return;
    }
    settle();
    if (reg == 0) {
        return;
    }
    if (inputs.cop0_status_read == nullptr) {
        refuse();
        return;
    }
    compiler->store_cached();
    compiler->as().mov(x86::rdi, Live::kRecord);
    compiler->call_host(address_of(inputs.cop0_status_read));
    compiler->load_cached();
    compiler->store64(compiler->gpr(reg), x86::rax);
}

void LiveGenerator::emit_cop0_status_write(uint32_t reg) {
    if (skip_slot_copy()) {
        return;
    }
    settle();
    if (inputs.cop0_status_write == nullptr) {
        refuse();
        return;
    }
    compiler->store_cached(); // first: the argument register may hold another cached register
    compiler->load32(x86::esi, compiler->gpr(reg));
    compiler->as().mov(x86::rdi, Live::kRecord);
    compiler->call_host(address_of(inputs.cop0_status_write));
    compiler->load_cached();
}

void LiveGenerator::emit_cop1_cs_read(uint32_t reg) {
    if (skip_slot_copy()) {
        return;
    }
    settle();
    if (reg == 0) {
        return;
    }
    compiler->call_host_keeping_cache(address_of(&Live::support::read_rounding_mode));
    compiler->as().movsxd(x86::rax, x86::eax);
    compiler->store64(compiler->gpr(reg), x86::rax);
}

void LiveGenerator::emit_cop1_cs_write(uint32_t reg) {
    if (skip_slot_copy()) {
        return;
    }
    settle();
    compiler->save_for_host_call();
    compiler->load64(x86::rdi, compiler->gpr(reg));
    compiler->call_host(address_of(&Live::support::write_rounding_mode));
    compiler->restore_after_host_call();
}

void LiveGenerator::emit_muldiv(InstrId instr_id, uint32_t reg1, uint32_t reg2) {
    if (skip_slot_copy()) {
        return;
    }
    settle();
    using M = Live::MulDiv;
    M op;
    switch (instr_id) {
    case InstrId::mult:
        op = M::Mult;
        break;
    case InstrId::multu:
        op = M::Multu;
        break;
    case InstrId::dmult:
        op = M::Dmult;
        break;
    case InstrId::dmultu:
        op = M::Dmultu;
        break;
    case InstrId::div:
        op = M::Div;
        break;
    case InstrId::divu:
        op = M::Divu;
        break;
    case InstrId::ddiv:
        op = M::Ddiv;
        break;
    case InstrId::ddivu:
        op = M::Ddivu;
        break;
    default:
        return;
    }
    compiler->multiply_divide(op, compiler->gpr(reg1), compiler->gpr(reg2));
}

} // namespace Recompiler
