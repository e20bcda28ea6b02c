/*
 * Describes MIPS instructions as data, so a code generator can work from records instead of one
 * hand-written case per instruction. build() fills four maps keyed by instruction id, and
 * index_rows() then points a dense array at their entries. Both run once inside tables(), whose
 * single static instance backs the map accessors and operation_rows(). A record names operands by
 * kind only; fpu_register_of() turns a floating-point kind into a register number using the
 * decoded fields. The operand predicates at the end compare enum values, so they depend on the
 * declaration order of Operand.
 */
#include "recompiler/operations.h"

#include <array>
#include <utility>

namespace Recompiler {
namespace {

using enum Operand;
using U = UnaryOpType;
using B = BinaryOpType;

// Conversions come last so that plain rows can omit them, although BinaryOperands stores them
// first. Each pairs by position: ops(Rt, Rs, U::ToU32, U::Mask5) converts Rt with ToU32 and masks
// Rs with Mask5.
constexpr BinaryOperands ops(Operand a, Operand b, UnaryOpType ca = U::None, UnaryOpType cb = U::None) {
    return BinaryOperands{{ca, cb}, {a, b}};
}

// The rows point into the maps beside them. Moving the struct keeps those pointers valid, but a
// copy would have rows that still point into the source's maps.
struct Tables {
    std::unordered_map<InstrId, UnaryOp> unary;
    std::unordered_map<InstrId, BinaryOp> binary;
    std::unordered_map<InstrId, ConditionalBranchOp> branch;
    std::unordered_map<InstrId, StoreOp> store;
    // Value-initialised, so an id without a record keeps four null pointers.
    std::array<OperationRows, static_cast<size_t>(InstrId::count)> rows{};
};

Tables build() {
    Tables t;
    using I = InstrId;
    // Columns are operation, output, input, check_fr and check_nan. In the moves to the FPU (mtc1,
    // dmtc1) the fs field is the destination, hence FsWord or FsLong in the output column.
    const std::pair<I, UnaryOp> unary[] = {
        {I::lui, {U::Lui, Rt, ImmU16, false, false}},
        {I::mthi, {U::None, Hi, Rs, false, false}},
        {I::mtlo, {U::None, Lo, Rs, false, false}},
        {I::mfhi, {U::None, Rd, Hi, false, false}},
        {I::mflo, {U::None, Rd, Lo, false, false}},
        {I::mtc1, {U::None, FsWord, Rt, false, false}},
        {I::mfc1, {U::ToInt32, Rt, FsWord, false, false}},
        {I::dmtc1, {U::None, FsLong, Rt, false, false}},
        {I::dmfc1, {U::None, Rt, FsLong, false, false}},
        {I::mov_s, {U::None, Fd, Fs, true, false}},
        {I::mov_d, {U::None, FdDouble, FsDouble, true, false}},
        {I::neg_s, {U::NegateFloat, Fd, Fs, true, true}},
        {I::neg_d, {U::NegateDouble, FdDouble, FsDouble, true, true}},
        {I::abs_s, {U::AbsFloat, Fd, Fs, true, true}},
        {I::abs_d, {U::AbsDouble, FdDouble, FsDouble, true, true}},
        {I::sqrt_s, {U::SqrtFloat, Fd, Fs, true, true}},
        {I::sqrt_d, {U::SqrtDouble, FdDouble, FsDouble, true, true}},
        {I::cvt_s_w, {U::ConvertSFromW, Fd, FsWord, true, false}},
        {I::cvt_w_s, {U::ConvertWFromS, FdWord, Fs, true, false}},
        {I::cvt_d_w, {U::ConvertDFromW, FdDouble, FsWord, true, false}},
        {I::cvt_w_d, {U::ConvertWFromD, FdWord, FsDouble, true, false}},
        {I::cvt_d_s, {U::ConvertDFromS, FdDouble, Fs, true, true}},
        {I::cvt_s_d, {U::ConvertSFromD, Fd, FsDouble, true, true}},
        {I::cvt_d_l, {U::ConvertDFromL, FdDouble, FsLong, true, false}},
        {I::cvt_l_d, {U::ConvertLFromD, FdLong, FsDouble, true, true}},
        {I::cvt_s_l, {U::ConvertSFromL, Fd, FsLong, true, false}},
        {I::cvt_l_s, {U::ConvertLFromS, FdLong, Fs, true, true}},
        {I::trunc_w_s, {U::TruncateWFromS, FdWord, Fs, true, false}},
        {I::trunc_w_d, {U::TruncateWFromD, FdWord, FsDouble, true, false}},
        {I::round_w_s, {U::RoundWFromS, FdWord, Fs, true, false}},
        {I::round_w_d, {U::RoundWFromD, FdWord, FsDouble, true, false}},
        {I::ceil_w_s, {U::CeilWFromS, FdWord, Fs, true, false}},
        {I::ceil_w_d, {U::CeilWFromD, FdWord, FsDouble, true, false}},
        {I::floor_w_s, {U::FloorWFromS, FdWord, Fs, true, false}},
        {I::floor_w_d, {U::FloorWFromD, FdWord, FsDouble, true, false}},
    };
    // The array length is deduced, so adding or losing a row stops the build until this count is
    // changed too. It does not notice a repeated id: emplace would keep the first row and drop the
    // second.
    static_assert(std::size(unary) == 35);
    for (const auto& [id, op] : unary) {
        t.unary.emplace(id, op);
    }

    auto bin = [&](I id, B type, Operand out, BinaryOperands in, bool fr = false, bool nan = false) {
        t.binary.emplace(id, BinaryOp{type, out, in, fr, nan});
    };
    for (I id : {I::addu, I::add})
        bin(id, B::Add32, Rd, ops(Rs, Rt));
    // negu is subu with register zero as rs, so the ordinary Rs - Rt record yields 0 - Rt.
    for (I id : {I::subu, I::sub, I::negu})
        bin(id, B::Sub32, Rd, ops(Rs, Rt));
    for (I id : {I::daddu, I::dadd})
        bin(id, B::Add64, Rd, ops(Rs, Rt));
    for (I id : {I::dsubu, I::dsub})
        bin(id, B::Sub64, Rd, ops(Rs, Rt));
    bin(I::and_, B::And, Rd, ops(Rs, Rt));
    bin(I::or_, B::Or, Rd, ops(Rs, Rt));
    bin(I::nor, B::Nor, Rd, ops(Rs, Rt));
    bin(I::xor_, B::Xor, Rd, ops(Rs, Rt));
    for (I id : {I::addi, I::addiu})
        bin(id, B::Add32, Rt, ops(Rs, ImmS16));
    for (I id : {I::daddi, I::daddiu})
        bin(id, B::Add64, Rt, ops(Rs, ImmS16));
    // The logical immediates are zero-extended while the arithmetic ones are sign-extended: 0xFFFF
    // means 65535 to ori but -1 to addiu.
    bin(I::andi, B::And, Rt, ops(Rs, ImmU16));
    bin(I::ori, B::Or, Rt, ops(Rs, ImmU16));
    bin(I::xori, B::Xor, Rt, ops(Rs, ImmU16));
    bin(I::sll, B::Sll32, Rd, ops(Rt, Sa));
    bin(I::dsll, B::Sll64, Rd, ops(Rt, Sa));
    // The sa field has five bits, so MIPS uses a separate instruction for shifts of 32 to 63:
    // dsll32 with sa = 4 shifts by 36. Only the amount operand differs from dsll.
    bin(I::dsll32, B::Sll64, Rd, ops(Rt, Sa32));
    // Right shifts share their operand layout with left shifts but need a conversion on Rt, which
    // decides whether zeros or copies of the sign bit enter from the top. srl narrows to 32 bits
    // first, whereas sra keeps the whole 64-bit register as a signed value.
    bin(I::srl, B::Srl32, Rd, ops(Rt, Sa, U::ToU32));
    bin(I::dsrl, B::Srl64, Rd, ops(Rt, Sa, U::ToU64));
    bin(I::dsrl32, B::Srl64, Rd, ops(Rt, Sa32, U::ToU64));
    bin(I::sra, B::Sra32, Rd, ops(Rt, Sa, U::ToS64));
    bin(I::dsra, B::Sra64, Rd, ops(Rt, Sa, U::ToS64));
    bin(I::dsra32, B::Sra64, Rd, ops(Rt, Sa32, U::ToS64));
    // Here the amount comes from a register and may exceed the width, so it is masked as MIPS
    // does: a 32-bit shift by 33 becomes a shift by 1. An unmasked amount would be undefined
    // behaviour in a C++ shift.
    bin(I::sllv, B::Sll32, Rd, ops(Rt, Rs, U::None, U::Mask5));
    bin(I::dsllv, B::Sll64, Rd, ops(Rt, Rs, U::None, U::Mask6));
    bin(I::srlv, B::Srl32, Rd, ops(Rt, Rs, U::ToU32, U::Mask5));
    bin(I::dsrlv, B::Srl64, Rd, ops(Rt, Rs, U::ToU64, U::Mask6));
    bin(I::srav, B::Sra32, Rd, ops(Rt, Rs, U::ToS64, U::Mask5));
    bin(I::dsrav, B::Sra64, Rd, ops(Rt, Rs, U::ToS64, U::Mask6));
    // One Less type serves both signed and unsigned compares; the conversions make the difference.
    // With Rs all ones and Rt = 1, slt sees -1 < 1 and gives 1, while sltu sees the largest 64-bit
    // value and gives 0.
    bin(I::slt, B::Less, Rd, ops(Rs, Rt, U::ToS64, U::ToS64));
    bin(I::sltu, B::Less, Rd, ops(Rs, Rt, U::ToU64, U::ToU64));
    bin(I::slti, B::Less, Rt, ops(Rs, ImmS16, U::ToS64));
    // The immediate is still sign-extended, as MIPS defines it, and only the comparison is
    // unsigned: 0xFFFF stands for 2^64 - 1, not 65535.
    bin(I::sltiu, B::Less, Rt, ops(Rs, ImmS16, U::ToU64));
    bin(I::add_s, B::AddFloat, Fd, ops(Fs, Ft), true, true);
    bin(I::sub_s, B::SubFloat, Fd, ops(Fs, Ft), true, true);
    bin(I::mul_s, B::MulFloat, Fd, ops(Fs, Ft), true, true);
    bin(I::div_s, B::DivFloat, Fd, ops(Fs, Ft), true, true);
    bin(I::add_d, B::AddDouble, FdDouble, ops(FsDouble, FtDouble), true, true);
    bin(I::sub_d, B::SubDouble, FdDouble, ops(FsDouble, FtDouble), true, true);
    bin(I::mul_d, B::MulDouble, FdDouble, ops(FsDouble, FtDouble), true, true);
    bin(I::div_d, B::DivDouble, FdDouble, ops(FsDouble, FtDouble), true, true);
    // Ids in one inner array receive identical records. The result goes to FpCond, which the bc1
    // branches below read.
    const std::pair<B, std::array<I, 4>> compares_s[] = {
        {B::False, {{I::c_f_s, I::c_sf_s, I::c_un_s, I::c_ngle_s}}},
        {B::EqualFloat, {{I::c_eq_s, I::c_seq_s, I::c_ueq_s, I::c_ngl_s}}},
        {B::LessFloat, {{I::c_olt_s, I::c_lt_s, I::c_ult_s, I::c_nge_s}}},
        {B::LessEqFloat, {{I::c_ole_s, I::c_le_s, I::c_ule_s, I::c_ngt_s}}},
    };
    for (const auto& [type, ids] : compares_s) {
        for (I id : ids)
            bin(id, type, FpCond, ops(Fs, Ft), true, false);
    }
    const std::pair<B, std::array<I, 4>> compares_d[] = {
        {B::False, {{I::c_f_d, I::c_sf_d, I::c_un_d, I::c_ngle_d}}},
        {B::EqualDouble, {{I::c_eq_d, I::c_seq_d, I::c_ueq_d, I::c_ngl_d}}},
        {B::LessDouble, {{I::c_olt_d, I::c_lt_d, I::c_ult_d, I::c_nge_d}}},
        {B::LessEqDouble, {{I::c_ole_d, I::c_le_d, I::c_ule_d, I::c_ngt_d}}},
    };
    for (const auto& [type, ids] : compares_d) {
        for (I id : ids)
            bin(id, type, FpCond, ops(FsDouble, FtDouble), true, false);
    }
    // Rs plus the signed immediate forms the address. The left and right forms (ldl, ldr, lwl,
    // lwr) merge memory into the old value of Rt, so for them the output register is an input as
    // well.
    const std::pair<I, B> loads[] = {{I::ld, B::LD},   {I::lw, B::LW},   {I::lwu, B::LWU}, {I::lh, B::LH},
                                     {I::lhu, B::LHU}, {I::lb, B::LB},   {I::lbu, B::LBU}, {I::ldl, B::LDL},
                                     {I::ldr, B::LDR}, {I::lwl, B::LWL}, {I::lwr, B::LWR}};
    for (const auto& [id, type] : loads)
        bin(id, type, Rt, ops(Rs, ImmS16));
    // The FPU loads reuse the integer load types, and only the output operand sends the value to a
    // floating-point register.
    bin(I::lwc1, B::LW, FtWord, ops(Rs, ImmS16));
    bin(I::ldc1, B::LD, FtLong, ops(Rs, ImmS16), true, false);

    // The last two flags are easy to swap: link saves a return address, likely means the delay
    // slot runs only when the branch is taken.
    auto br = [&](I id, B cmp, BinaryOperands in, bool link, bool likely) {
        t.branch.emplace(id, ConditionalBranchOp{cmp, in, link, likely});
    };
    br(I::beq, B::Equal, ops(Rs, Rt), false, false);
    br(I::beql, B::Equal, ops(Rs, Rt), false, true);
    br(I::bne, B::NotEqual, ops(Rs, Rt), false, false);
    br(I::bnel, B::NotEqual, ops(Rs, Rt), false, true);
    // Without the signed conversion a register with its top bit set would count as a large
    // positive number, and Less than zero could never hold.
    br(I::bgez, B::GreaterEq, ops(Rs, Zero, U::ToS64), false, false);
    br(I::bgezl, B::GreaterEq, ops(Rs, Zero, U::ToS64), false, true);
    br(I::bgtz, B::Greater, ops(Rs, Zero, U::ToS64), false, false);
    br(I::bgtzl, B::Greater, ops(Rs, Zero, U::ToS64), false, true);
    br(I::blez, B::LessEq, ops(Rs, Zero, U::ToS64), false, false);
    br(I::blezl, B::LessEq, ops(Rs, Zero, U::ToS64), false, true);
    br(I::bltz, B::Less, ops(Rs, Zero, U::ToS64), false, false);
    br(I::bltzl, B::Less, ops(Rs, Zero, U::ToS64), false, true);
    br(I::bgezal, B::GreaterEq, ops(Rs, Zero, U::ToS64), true, false);
    br(I::bgezall, B::GreaterEq, ops(Rs, Zero, U::ToS64), true, true);
    br(I::bltzal, B::Less, ops(Rs, Zero, U::ToS64), true, false);
    br(I::bltzall, B::Less, ops(Rs, Zero, U::ToS64), true, true);
    // The condition flag is tested as a number: when FpCond is 0, bc1f (Equal to zero) is taken
    // and bc1t is not.
    br(I::bc1f, B::Equal, ops(FpCond, Zero), false, false);
    br(I::bc1fl, B::Equal, ops(FpCond, Zero), false, true);
    br(I::bc1t, B::NotEqual, ops(FpCond, Zero), false, false);
    br(I::bc1tl, B::NotEqual, ops(FpCond, Zero), false, true);

    // Unlike a load record, a store record names only the value. The address operands are not in
    // it, so its user has to take base and offset from the instruction fields.
    const std::pair<I, StoreOp> stores[] = {
        {I::sd, {StoreOpType::SD, Rt}},         {I::sdl, {StoreOpType::SDL, Rt}},
        {I::sdr, {StoreOpType::SDR, Rt}},       {I::sw, {StoreOpType::SW, Rt}},
        {I::swl, {StoreOpType::SWL, Rt}},       {I::swr, {StoreOpType::SWR, Rt}},
        {I::sh, {StoreOpType::SH, Rt}},         {I::sb, {StoreOpType::SB, Rt}},
        {I::sdc1, {StoreOpType::SDC1, FtLong}}, {I::swc1, {StoreOpType::SWC1, FtWord}},
    };
    for (const auto& [id, op] : stores) {
        t.store.emplace(id, op);
    }
    return t;
}

// Points the dense index at the map entries (node-based maps: the addresses never move).
void index_rows(Tables& t) {
    // The loop variable must stay a reference: with a copy, &op would point at a temporary that
    // ends with the iteration.
    for (const auto& [id, op] : t.unary)
        t.rows[static_cast<size_t>(id)].unary = &op;
    for (const auto& [id, op] : t.binary)
        t.rows[static_cast<size_t>(id)].binary = &op;
    for (const auto& [id, op] : t.branch)
        t.rows[static_cast<size_t>(id)].branch = &op;
    for (const auto& [id, op] : t.store)
        t.rows[static_cast<size_t>(id)].store = &op;
}

const Tables& tables() {
    // A function-local static is built on first use, so a call from another file's static
    // initialiser also finds complete tables, and concurrent first calls wait for one
    // construction. The rows are filled before t is returned, which works because moving an
    // unordered_map keeps its nodes in place.
    static const Tables instance = [] {
        Tables t = build();
        index_rows(t);
        return t;
    }();
    return instance;
}

// Builds the tables before main, so no look-up ever pays for the construction.
[[maybe_unused]] const bool kTablesBuilt = (init_operation_tables(), true);

} // namespace

void init_operation_tables() {
    (void)tables();
}

const std::unordered_map<InstrId, UnaryOp>& unary_ops() {
    return tables().unary;
}
const std::unordered_map<InstrId, BinaryOp>& binary_ops() {
    return tables().binary;
}
const std::unordered_map<InstrId, ConditionalBranchOp>& conditional_branch_ops() {
    return tables().branch;
}
const std::unordered_map<InstrId, StoreOp>& store_ops() {
    return tables().store;
}

// The id is not range-checked and must be below InstrId::count. An id without a record gives a row
// of four null pointers, so test a pointer before using it.
const OperationRows& operation_rows(InstrId id) {
    return tables().rows[static_cast<size_t>(id)];
}

// Relies on Fd to FtLong being contiguous in Operand, currently 3 to 17. Rt (2) and ImmU16 (18)
// fall just outside; a new kind placed between them would count as an FPU operand.
bool is_fpu_operand(Operand o) {
    const auto v = static_cast<uint32_t>(o);
    return v >= static_cast<uint32_t>(Fd) && v <= static_cast<uint32_t>(FtLong);
}

uint32_t fpu_register_of(Operand o, const InstructionFields& f) {
    switch (o) {
    case Fd:
    case FdDouble:
    case FdWord:
    case FdReserved:
    case FdLong:
        return f.fd;
    case Fs:
    case FsDouble:
    case FsWord:
    case FsReserved:
    case FsLong:
        return f.fs;
    // Takes the Ft kinds but also every non-FPU operand, so Rd would return ft as well. Check
    // is_fpu_operand first.
    default:
        return f.ft;
    }
}

// Covers the narrower range Fd to FtDouble, 3 to 8. The word, reserved and long kinds follow it
// and are excluded, although they name FPU registers too.
bool is_single_or_double(Operand o) {
    const auto v = static_cast<uint32_t>(o);
    return v >= static_cast<uint32_t>(Fd) && v <= static_cast<uint32_t>(FtDouble);
}

bool is_double(Operand o) {
    return o == FdDouble || o == FsDouble || o == FtDouble;
}

} // namespace Recompiler
