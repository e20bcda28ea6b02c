// The opcode tables the specializer is built on: the grammar's result classification and names, the
// supported set, and where each supported opcode keeps its id operands.
#include "renderer/spirv/spirv_internal.h"

#include <algorithm>
#include <array>

namespace spirv_specializer {

namespace {

// Answers three questions about an opcode number: what the grammar says of its name and result
// words, whether the specializer accepts it, and which of its words hold ids. The first comes from
// a binary search of a table, the second from an array filled at compile time, the third from a
// switch with range tests at its end. The parser uses all three to check a module and build its
// graph, and specialisation uses the operand layouts again to release what an erased instruction
// used.
struct GrammarEntry {
    uint32_t opcode;
    const char* name;
    bool hasResult;
    bool hasResultType;
};

constexpr GrammarEntry grammar[] = {
#include "spirv_opcode_table.inc"
};

// The binary search needs the table in ascending opcode order. For an opcode that falls in a gap,
// lower_bound lands on the next larger entry, so the equality test is what turns a near miss into
// null.
const GrammarEntry* findGrammar(uint32_t opcode) {
    auto it = std::lower_bound(std::begin(grammar), std::end(grammar), opcode,
                               [](const GrammarEntry& e, uint32_t op) { return e.opcode < op; });
    if (it == std::end(grammar) || it->opcode != opcode) {
        return nullptr;
    }
    return &*it;
}

// The size is the highest accepted opcode, 400, plus one. Accepting a larger opcode means raising
// the size here and in the variable below. Accepting one that uses ids also means giving it a case
// in operandLayout, or its uses go uncounted.
constexpr std::array<bool, 401> makeSupported() {
    std::array<bool, 401> s{};
    auto range = [&s](uint32_t first, uint32_t last) {
        for (uint32_t op = first; op <= last; ++op) {
            s[op] = true;
        }
    };
    for (uint32_t op :
         {1u, 3u, 5u, 6u, 46u, 50u, 59u, 61u, 62u, 65u, 71u, 72u, 103u, 106u, 124u, 154u, 155u, 400u}) {
        s[op] = true;
    }
    range(10, 12);
    range(14, 17);
    range(19, 30);
    range(32, 33);
    range(41, 44);
    range(54, 57);
    range(79, 84);
    range(86, 100);
    range(109, 112);
    range(126, 152);
    range(164, 191);
    range(194, 205);
    range(207, 209);
    range(245, 255);
    return s;
}

constexpr std::array<bool, 401> supported = makeSupported();

// An idCount of -1 means ids run to the end of the instruction: the operand loop counts up from 0,
// so its word count check is what ends it.
constexpr OperandLayout layout(uint32_t firstWord, int32_t idCount, int32_t literalIndex = -1,
                               bool string = false, uint32_t step = 1) {
    return OperandLayout{firstWord, idCount, step, literalIndex, string};
}

} // namespace

void opcodeResultFlags(uint32_t opcode, bool& hasResult, bool& hasResultType) {
    const GrammarEntry* e = findGrammar(opcode);
    hasResult = e != nullptr && e->hasResult;
    hasResultType = e != nullptr && e->hasResultType;
}

const char* opcodeName(uint32_t opcode) {
    const GrammarEntry* e = findGrammar(opcode);
    return e != nullptr ? e->name : "Unknown";
}

bool opcodeSupported(uint32_t opcode) {
    // The bound is tested first because an opcode field can hold values up to 65535.
    return opcode < supported.size() && supported[opcode];
}

// Type ids and labels are left out on purpose, since buildGraph links both separately. On false,
// out is untouched.
bool operandLayout(uint32_t opcode, OperandLayout& out) {
    switch (opcode) {
    case Op::ExtInst:
        // Word 3 is the instruction set id, word 4 a literal number, and ids resume at word 5.
        out = layout(3, -1, 1);
        return true;
    case Op::EntryPoint:
        // The name sits between the function id and the interface ids. For "main", 4 characters
        // take (4 + 4) / 4 = 2 words with the terminator, so ids resume at word 5.
        out = layout(2, -1, 1, true);
        return true;
    case Op::ExecutionMode:
    case Op::Decorate:
    case Op::MemberDecorate:
    case Op::BranchConditional:
    case Op::Switch:
    case Op::ReturnValue:
        out = layout(1, 1);
        return true;
    case 23: // OpTypeVector
    case 25: // OpTypeImage
    case 27: // OpTypeSampledImage
    case 29: // OpTypeRuntimeArray
        out = layout(2, 1);
        return true;
    case 28: // OpTypeArray
        out = layout(2, 2);
        return true;
    case 30: // OpTypeStruct
    case 33: // OpTypeFunction
        out = layout(2, -1);
        return true;
    case 32:  // OpTypePointer
    case 61:  // OpLoad
    case 81:  // OpCompositeExtract
    case 83:  // OpCopyObject
    case 84:  // OpTranspose
    case 100: // OpImage
    case 106: // OpImageQueryLevels
    case 109: // OpConvertFToU
    case 110: // OpConvertFToS
    case 111: // OpConvertSToF
    case 112: // OpConvertUToF
    case Op::Bitcast:
    case 126: // OpSNegate
    case 127: // OpFNegate
    case 154: // OpAny
    case 155: // OpAll
    case Op::LogicalNot:
    case Op::Not:
    case 204: // OpBitReverse
    case 205: // OpBitCount
    case 207: // OpDPdx
    case 208: // OpDPdy
    case 209: // OpFwidth
    case 400: // OpCopyLogical
        out = layout(3, 1);
        return true;
    case 44: // OpConstantComposite
    case 57: // OpFunctionCall
    case 65: // OpAccessChain
    case 80: // OpCompositeConstruct
        out = layout(3, -1);
        return true;
    case 54: // OpFunction
    case 59: // OpVariable
        out = layout(4, 1);
        return true;
    case 62: // OpStore
        out = layout(1, 2);
        return true;
    case 79:  // OpVectorShuffle
    case 82:  // OpCompositeInsert
    case 86:  // OpSampledImage
    case 103: // OpImageQuerySizeLod
        out = layout(3, 2);
        return true;
    case 87: // OpImageSampleImplicitLod
    case 88: // OpImageSampleExplicitLod
    case 91: // OpImageSampleProjImplicitLod
    case 92: // OpImageSampleProjExplicitLod
    case 95: // OpImageFetch
    case 98: // OpImageRead
        // The image operand mask at word 5 is skipped as a literal; when it is absent the walk
        // simply ends.
        out = layout(3, -1, 2);
        return true;
    case 89: // OpImageSampleDrefImplicitLod
    case 90: // OpImageSampleDrefExplicitLod
    case 93: // OpImageSampleProjDrefImplicitLod
    case 94: // OpImageSampleProjDrefExplicitLod
    case 96: // OpImageGather
    case 97: // OpImageDrefGather
        out = layout(3, -1, 3);
        return true;
    case 99: // OpImageWrite
        out = layout(1, -1, 3);
        return true;
    case Op::Select:
    case 202: // OpBitFieldSExtract
    case 203: // OpBitFieldUExtract
        out = layout(3, 3);
        return true;
    case 201: // OpBitFieldInsert
        out = layout(3, 4);
        return true;
    case Op::Phi:
        // A phi holds value and parent pairs, so a step of 2 visits the values at words 3, 5, 7
        // and passes over the parent labels.
        out = layout(3, -1, -1, false, 2);
        return true;
    default:
        break;
    }
    if ((opcode >= 128 && opcode <= 152) || (opcode >= 164 && opcode <= 167) ||
        (opcode >= 170 && opcode <= 191) || (opcode >= 194 && opcode <= 199)) {
        out = layout(3, 2);
        return true;
    }
    return false;
}

} // namespace spirv_specializer
