// Operation tables: most MIPS instructions are described by one record each, looked up by
// instruction id and handed to the code generator with the instruction's fields.
//
// The four tables (unary_ops, binary_ops, conditional_branch_ops, store_ops) are built once before
// main and only read afterwards, so any number of threads may look up without locks. No instruction
// id is in more than one table.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "recompiler/decoder.h"

namespace Recompiler {

struct InstructionFields {
    uint32_t rd = 0;
    uint32_t rs = 0;
    uint32_t rt = 0;
    uint32_t sa = 0;
    uint32_t fd = 0;
    uint32_t fs = 0;
    uint32_t ft = 0;
    uint32_t cop1_cs = 0;
    uint16_t imm16 = 0;
    bool reloc_tag_as_reference = false;
    uint8_t reloc_type = 0;
    uint32_t reloc_section_index = 0;
    uint32_t reloc_target_section_offset = 0;
};

enum class Operand : uint32_t {
    Rd,
    Rs,
    Rt,
    Fd,
    Fs,
    Ft,
    FdDouble,
    FsDouble,
    FtDouble,
    FdWord,
    FsWord,
    FtWord,
    FdReserved,
    FsReserved,
    FtReserved,
    FdLong,
    FsLong,
    FtLong,
    ImmU16,
    ImmS16,
    Sa,
    Sa32,
    FpCond,
    Hi,
    Lo,
    Zero,
};

enum class UnaryOpType : uint32_t {
    None,
    ToS32,
    ToU32,
    ToS64,
    ToU64,
    Lui,
    Mask5,
    Mask6,
    ToInt32,
    NegateFloat,
    NegateDouble,
    AbsFloat,
    AbsDouble,
    SqrtFloat,
    SqrtDouble,
    ConvertSFromW,
    ConvertWFromS,
    ConvertDFromW,
    ConvertWFromD,
    ConvertDFromS,
    ConvertSFromD,
    ConvertDFromL,
    ConvertLFromD,
    ConvertSFromL,
    ConvertLFromS,
    TruncateWFromS,
    TruncateWFromD,
    TruncateLFromS,
    TruncateLFromD,
    RoundWFromS,
    RoundWFromD,
    RoundLFromS,
    RoundLFromD,
    CeilWFromS,
    CeilWFromD,
    CeilLFromS,
    CeilLFromD,
    FloorWFromS,
    FloorWFromD,
    FloorLFromS,
    FloorLFromD,
};

enum class BinaryOpType : uint32_t {
    Add32,
    Sub32,
    Add64,
    Sub64,
    AddFloat,
    AddDouble,
    SubFloat,
    SubDouble,
    MulFloat,
    MulDouble,
    DivFloat,
    DivDouble,
    And,
    Or,
    Nor,
    Xor,
    Sll32,
    Sll64,
    Srl32,
    Srl64,
    Sra32,
    Sra64,
    Equal,
    NotEqual,
    Less,
    LessEq,
    Greater,
    GreaterEq,
    EqualFloat,
    LessFloat,
    LessEqFloat,
    EqualDouble,
    LessDouble,
    LessEqDouble,
    LD,
    LW,
    LWU,
    LH,
    LHU,
    LB,
    LBU,
    LDL,
    LDR,
    LWL,
    LWR,
    Unused45,
    False,
};

enum class StoreOpType : uint32_t { SD, SDL, SDR, SW, SWL, SWR, SH, SB, SDC1, SWC1 };

struct UnaryOp {
    UnaryOpType operation;
    Operand output;
    Operand input;
    bool check_fr;
    bool check_nan;
};

struct BinaryOperands {
    UnaryOpType operation_types[2];
    Operand operands[2];
};

struct BinaryOp {
    BinaryOpType type;
    Operand output;
    BinaryOperands operands;
    bool check_fr;
    bool check_nan;
};

struct ConditionalBranchOp {
    BinaryOpType comparison;
    BinaryOperands operands;
    bool link;
    bool likely;
};

struct StoreOp {
    StoreOpType type;
    Operand value_input;
};

const std::unordered_map<InstrId, UnaryOp>& unary_ops();
const std::unordered_map<InstrId, BinaryOp>& binary_ops();
const std::unordered_map<InstrId, ConditionalBranchOp>& conditional_branch_ops();
const std::unordered_map<InstrId, StoreOp>& store_ops();

// The row of an instruction id in whichever table holds it (at most one is set): a dense index over
// the four maps, for the translator's once-per-instruction look-up.
struct OperationRows {
    const UnaryOp* unary = nullptr;
    const BinaryOp* binary = nullptr;
    const ConditionalBranchOp* branch = nullptr;
    const StoreOp* store = nullptr;
};
const OperationRows& operation_rows(InstrId id);

// Builds the four tables; runs once during static initialisation (safe to call again).
void init_operation_tables();

// Operand classes the translator uses for the FR-mode and NaN checks.
bool is_fpu_operand(Operand operand);
uint32_t fpu_register_of(Operand operand, const InstructionFields& fields); // fd, fs or ft by kind
bool is_single_or_double(Operand operand);
bool is_double(Operand operand);

} // namespace Recompiler
