// Helpers shared by the specializer's parse and specialisation halves; not part of its public face.
#pragma once

#include "renderer/spirv/spirv_specializer.h"

#include <cstring>

namespace spirv_specializer {

namespace Op {
enum : uint32_t {
    Source = 3,
    Name = 5,
    MemberName = 6,
    ExtInst = 12,
    EntryPoint = 15,
    ExecutionMode = 16,
    TypeInt = 21,
    ConstantTrue = 41,
    ConstantFalse = 42,
    Constant = 43,
    SpecConstant = 50,
    Decorate = 71,
    MemberDecorate = 72,
    Bitcast = 124,
    IAdd = 128,
    ISub = 130,
    IMul = 132,
    UDiv = 134,
    SDiv = 135,
    LogicalEqual = 164,
    LogicalNotEqual = 165,
    LogicalOr = 166,
    LogicalAnd = 167,
    LogicalNot = 168,
    Select = 169,
    IEqual = 170,
    INotEqual = 171,
    UGreaterThan = 172,
    SGreaterThan = 173,
    UGreaterThanEqual = 174,
    SGreaterThanEqual = 175,
    ULessThan = 176,
    SLessThan = 177,
    ULessThanEqual = 178,
    SLessThanEqual = 179,
    ShiftRightLogical = 194,
    ShiftRightArithmetic = 195,
    ShiftLeftLogical = 196,
    BitwiseOr = 197,
    BitwiseXor = 198,
    BitwiseAnd = 199,
    Not = 200,
    Phi = 245,
    LoopMerge = 246,
    SelectionMerge = 247,
    Label = 248,
    Branch = 249,
    BranchConditional = 250,
    Switch = 251,
    ReturnValue = 254,
    Unreachable = 255,
};
} // namespace Op

inline constexpr uint32_t Erased = 0xFFFFFFFFu;
inline constexpr uint32_t DecorationSpecId = 1;

inline uint32_t opcodeOf(uint32_t firstWord) {
    return firstWord & 0xFFFFu;
}
inline uint32_t wordCountOf(uint32_t firstWord) {
    return firstWord >> 16;
}
inline bool isTerminator(uint32_t opcode) {
    return opcode >= Op::Branch && opcode <= Op::Unreachable;
}

bool opcodeSupported(uint32_t opcode);

// Calls f(id) for each tracked id operand of the instruction at `inst` (word count wc). A string literal is
// measured within the instruction's own words only.
template <typename F>
void forEachOperand(const uint32_t* inst, uint32_t wc, const OperandLayout& layout, F&& f) {
    uint32_t p = layout.firstWord;
    for (int32_t k = 0; k != layout.idCount; ++k) {
        if (k == layout.literalIndex) {
            if (layout.literalIsString) {
                size_t room = p < wc ? size_t(wc - p) * 4 : 0;
                size_t length = strnlen(reinterpret_cast<const char*>(inst + p), room);
                p += uint32_t((length + 4) / 4);
            } else {
                p += 1;
            }
            continue;
        }
        if (p >= wc) {
            break;
        }
        f(inst[p]);
        p += layout.step;
    }
}

template <typename F> void forEachOperand(const uint32_t* inst, F&& f) {
    OperandLayout layout;
    if (operandLayout(opcodeOf(inst[0]), layout)) {
        forEachOperand(inst, wordCountOf(inst[0]), layout, f);
    }
}

// Words one case literal of a switch takes: two when the selector is a 64-bit integer. The selector's type
// is read from the parsed module, which specialisation never changes.
inline uint32_t switchLiteralWords(const Shader& shader, uint32_t selectorId) {
    if (selectorId >= shader.resultInstructions.size()) {
        return 1;
    }
    uint32_t def = shader.resultInstructions[selectorId];
    if (def == None) {
        return 1;
    }
    const uint32_t* inst = shader.words + shader.instructions[def].wordIndex;
    bool hasResult = false;
    bool hasType = false;
    opcodeResultFlags(opcodeOf(inst[0]), hasResult, hasType);
    if (!hasType || inst[1] >= shader.resultInstructions.size()) {
        return 1;
    }
    uint32_t typeDef = shader.resultInstructions[inst[1]];
    if (typeDef == None) {
        return 1;
    }
    const uint32_t* type = shader.words + shader.instructions[typeDef].wordIndex;
    return opcodeOf(type[0]) == Op::TypeInt && wordCountOf(type[0]) >= 3 && type[2] > 32 ? 2 : 1;
}

// Calls f(labelId) for each label a control instruction names, from its current words.
template <typename F> void forEachNamedLabel(const Shader& shader, const uint32_t* inst, F&& f) {
    uint32_t op = opcodeOf(inst[0]);
    uint32_t wc = wordCountOf(inst[0]);
    switch (op) {
    case Op::LoopMerge:
        f(inst[1]);
        f(inst[2]);
        break;
    case Op::SelectionMerge:
    case Op::Branch:
        f(inst[1]);
        break;
    case Op::BranchConditional:
        f(inst[2]);
        f(inst[3]);
        break;
    case Op::Switch: {
        f(inst[2]);
        uint32_t stride = switchLiteralWords(shader, inst[1]) + 1;
        for (uint32_t w = 2 + stride; w < wc; w += stride) {
            f(inst[w]);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace spirv_specializer
