// Parsing: header checks, every refusal message, the guards against damaged modules, and the graph and
// evaluation order the specialisation relies on.
#include "renderer/spirv/spirv_specializer.h"
#include "renderer/spirv/spirv_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using spirv_specializer::None;
using spirv_specializer::Shader;

namespace {

struct Outcome {
    bool ok = false;
    std::string message;
};

// The byte size is separate from the vector so that a test can claim a length that is not a whole
// number of words, such as 19. Stderr is captured around the parse alone, so the message holds
// nothing printed by the assembler or by earlier steps.
Outcome parseCapturing(Shader& shader, const std::vector<uint32_t>& words, size_t byteSize) {
    testing::internal::CaptureStderr();
    Outcome o;
    o.ok = spirv_specializer::parse(shader, words.data(), byteSize);
    o.message = testing::internal::GetCapturedStderr();
    return o;
}

Outcome parseCapturing(Shader& shader, const std::vector<uint32_t>& words) {
    return parseCapturing(shader, words, words.size() * 4);
}

// The refusal cases rely on this module's exact layout. After the five header words come
// OpCapability at word 5, OpMemoryModel at 7, OpEntryPoint at 10, OpExecutionMode at 15,
// OpTypeVoid at 21, OpTypeFunction at 23, OpFunction at 26, OpLabel at 31, OpReturn at 33 and
// OpFunctionEnd at 34. That makes 35 words with ids 1 to 4, so the bound is 5. An added or removed
// instruction shifts the numbers in the expected messages.
const char* const emptyCompute = R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint GLCompute %1 "main"
OpExecutionMode %1 LocalSize 1 1 1
%2 = OpTypeVoid
%3 = OpTypeFunction %2
%1 = OpFunction %2 None %3
%4 = OpLabel
OpReturn
OpFunctionEnd
)";

// The declarations must define %2 as the void type and %3 as the function type, because the entry
// point %1 is built from them. Decorations go at the front of the declarations, since SPIR-V
// places annotations before types. Int64 is declared for the tests that use 64-bit integers.
std::string withBody(const std::string& declarations, const std::string& body) {
    return std::string(R"(
OpCapability Shader
OpCapability Int64
OpMemoryModel Logical GLSL450
OpEntryPoint GLCompute %1 "main"
OpExecutionMode %1 LocalSize 1 1 1
)") + declarations +
           "\n%1 = OpFunction %2 None %3\n" + body + "\nOpFunctionEnd\n";
}

// Index of the first instruction whose first word has this opcode.
size_t findOpcode(const std::vector<uint32_t>& words, uint32_t opcode) {
    // Starts after the five header words and steps by the word count held in the upper half of
    // each first word.
    for (size_t w = 5; w < words.size(); w += words[w] >> 16) {
        if ((words[w] & 0xFFFF) == opcode) {
            return w;
        }
        // A zero count would keep the loop on the same word for good.
        if ((words[w] >> 16) == 0) {
            break;
        }
    }
    // Zero can stand for "not found" because word 0 is the magic number and never starts an
    // instruction.
    return 0;
}

struct RefusalCase {
    const char* name;
    std::function<void(std::vector<uint32_t>&, size_t&)> damage; // edits the words and the byte size
    const char* message;
};

class ParseRefusal : public testing::TestWithParam<RefusalCase> {};

// Each case starts from a freshly assembled module, damages it in one place and expects the whole
// of stderr to be its message plus one newline. A second message, or a different check firing
// first, therefore fails the case.
TEST_P(ParseRefusal, GivesOneMessageAndFalse) {
    std::vector<uint32_t> words = spirv_test::assemble(emptyCompute);
    size_t bytes = words.size() * 4;
    GetParam().damage(words, bytes);
    Shader shader;
    Outcome o = parseCapturing(shader, words, bytes);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.message, std::string(GetParam().message) + "\n");
}

// Replaced first words mostly keep the old word count, so the instructions after them stay aligned
// and only the intended check can fire: OpNop takes over OpCapability's two words and
// OpSpecConstantTrue takes over OpMemoryModel's three. The count cases break exactly that, as when
// the last word claims two words with only one left. For OpFunction, offset 1 is the result type
// and offset 4 the function type. Type id 77 lies beyond the bound of 5, whereas 0 is within it
// but defined by nothing, hence the two different messages.
const RefusalCase refusals[] = {
    {"Only19Bytes", [](auto&, size_t& bytes) { bytes = 19; }, "Not enough words in SPIR-V."},
    {"BadMagic", [](auto& w, size_t&) { w[0] = 0x03022307; }, "Invalid SPIR-V Magic Number on header."},
    {"VersionTooNew", [](auto& w, size_t&) { w[1] = 0x00010601; },
     "SPIR-V Version is too new for the library. Max version for the library is 0x10600."},
    {"WordCountZero", [](auto& w, size_t&) { w[5] &= 0xFFFF; },
     "SPIR-V Parsing error. Invalid word count 0 at word 5."},
    {"InstructionPastTheEnd", [](auto& w, size_t&) { w.back() = (2u << 16) | 56; },
     "SPIR-V Parsing error. Invalid word count 2 at word 34."},
    {"ResultIdTooShort", [](auto& w, size_t&) { w[findOpcode(w, 19)] = (1u << 16) | 19; },
     "SPIR-V Parsing error. Invalid word count 1 at word 21."},
    {"HugeBound", [](auto& w, size_t&) { w[3] = 0x7FFFFFFF; },
     "SPIR-V Parsing error. Id bound 2147483647 is too large for a module of 35 words."},
    {"ResultIdAtBound", [](auto& w, size_t&) { w[findOpcode(w, 19) + 1] = w[3]; },
     "SPIR-V Parsing error. Invalid Result ID: 5."},
    {"OpNop", [](auto& w, size_t&) { w[5] = (2u << 16) | 0; }, "OpNop is not supported yet."},
    {"OpSpecConstantTrue", [](auto& w, size_t&) { w[7] = (3u << 16) | 48; },
     "OpSpecConstantTrue is not supported yet."},
    {"UnknownOpcode", [](auto& w, size_t&) { w[5] = (2u << 16) | 999; }, "Unknown is not supported yet."},
    {"TypeIdOutOfRange", [](auto& w, size_t&) { w[findOpcode(w, 54) + 1] = 77; },
     "SPIR-V Parsing error. Invalid Type ID: 77."},
    {"TypeIdUndefined", [](auto& w, size_t&) { w[findOpcode(w, 54) + 1] = 0; },
     "SPIR-V Parsing error. Result 0 is not valid."},
    {"OperandIdOutOfRange", [](auto& w, size_t&) { w[findOpcode(w, 54) + 4] = 9; },
     "SPIR-V Parsing error. Invalid Operand ID: 9."},
};

INSTANTIATE_TEST_SUITE_P(Damaged, ParseRefusal, testing::ValuesIn(refusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpirvParse, HeaderAloneParsesWithoutInstructions) {
    // Magic number, version 1.6, generator, id bound 1 and schema: the smallest input that passes
    // the 20-byte check.
    std::vector<uint32_t> header = {0x07230203, 0x00010600, 0, 1, 0};
    Shader shader;
    Outcome o = parseCapturing(shader, header);
    EXPECT_TRUE(o.ok) << o.message;
    EXPECT_TRUE(shader.instructions.empty());
    EXPECT_EQ(shader.switchSelectorId, None);
}

// Every cut of a real module either parses (at an instruction boundary) or gives exactly one message; none
// reads past the cut (the sanitizers watch the heap copy).
TEST(SpirvParse, EveryTruncationIsRefusedCleanly) {
    std::vector<uint32_t> words = spirv_test::assemble(withBody(R"(
%2 = OpTypeVoid
%3 = OpTypeFunction %2
%4 = OpTypeInt 32 0
%5 = OpConstant %4 3
)",
                                                                R"(
%6 = OpLabel
OpSelectionMerge %9 None
OpSwitch %5 %9 1 %7 2 %8
%7 = OpLabel
OpBranch %9
%8 = OpLabel
OpBranch %9
%9 = OpLabel
OpReturn
)"));
    for (size_t bytes = 0; bytes < words.size() * 4; ++bytes) {
        // Rounds up to whole words, so the buffer ends right after the last partial word and the
        // missing bytes of that word are zero. A cut of 21 bytes gives six words, the last with
        // one real byte.
        std::vector<uint32_t> cut((bytes + 3) / 4);
        // At zero bytes the vector is empty and its data pointer may be null, which memcpy must
        // not be given.
        if (bytes > 0) {
            std::memcpy(cut.data(), words.data(), bytes);
        }
        Shader shader;
        Outcome o = parseCapturing(shader, cut, bytes);
        if (!o.ok) {
            EXPECT_EQ(std::count(o.message.begin(), o.message.end(), '\n'), 1) << bytes << ": " << o.message;
        }
    }
}

// A module ending in an entry point whose name has lost its terminator: the name is measured within the
// instruction, so the parse reaches the undefined function instead of reading past the words.
TEST(SpirvParse, UnterminatedNameStaysInsideItsInstruction) {
    std::vector<uint32_t> words = spirv_test::assemble(emptyCompute);
    size_t entry = findOpcode(words, 15);
    // Keeps everything up to the first word of the name: opcode, execution model, function id and
    // four characters. The rewritten count of 4 matches what is left, and the four bytes of
    // 0x41414141 contain no terminator.
    std::vector<uint32_t> cut(words.begin(), words.begin() + entry + 4);
    cut[entry] = (4u << 16) | 15;
    cut[entry + 3] = 0x41414141;
    Shader shader;
    Outcome o = parseCapturing(shader, cut);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.message, "SPIR-V Parsing error. Result 1 is not valid.\n");
}

// The table of SpecId targets is indexed by the id itself, so a SpecId of 7 gives it eight
// entries. The id therefore sets how much is allocated, and the parser limits it by the size of
// the module.
TEST(SpirvParse, HugeSpecIdIsRefused) {
    std::vector<uint32_t> words = spirv_test::assemble(withBody(R"(
OpDecorate %5 SpecId 4000000000
%2 = OpTypeVoid
%3 = OpTypeFunction %2
%4 = OpTypeInt 32 0
%5 = OpSpecConstant %4 3
)",
                                                                "%6 = OpLabel\nOpReturn"));
    Shader shader;
    Outcome o = parseCapturing(shader, words);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.message, "SPIR-V Parsing error. SpecId 4000000000 is too large for a module of " +
                             std::to_string(words.size()) + " words.\n");
}

TEST(SpirvParse, UndefinedOperandAndParent) {
    // Three ways to name the missing %9, each with its own message: as an ordinary operand, as the
    // parent block of an OpPhi and as a branch target.
    struct Case {
        const char* body;
        const char* message;
    } cases[] = {
        {"%6 = OpLabel\n%7 = OpIAdd %4 %5 %9\nOpReturn", "SPIR-V Parsing error. Result 9 is not valid.\n"},
        {"%6 = OpLabel\n%7 = OpPhi %4 %5 %9\nOpReturn", "SPIR-V Parsing error. Invalid Parent ID: 9.\n"},
        {"%6 = OpLabel\nOpBranch %9\n%8 = OpLabel\nOpReturn",
         "SPIR-V Parsing error. Invalid Operand ID: 9.\n"},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> words = spirv_test::assemble(withBody(R"(
%2 = OpTypeVoid
%3 = OpTypeFunction %2
%4 = OpTypeInt 32 0
%5 = OpConstant %4 3
%9 = OpUndef %4
)",
                                                                    c.body));
        // %9 is assembled as an OpUndef so the text assembles; erase it into a no-op name to leave it
        // undefined.
        size_t undef = findOpcode(words, 1);
        // OpUndef is three words long: opcode, type and result. The header's bound is left alone,
        // so 9 is still in range and the range check passes it on to the later ones.
        words.erase(words.begin() + undef, words.begin() + undef + 3);
        Shader shader;
        Outcome o = parseCapturing(shader, words);
        EXPECT_FALSE(o.ok) << c.body;
        EXPECT_EQ(o.message, c.message) << c.body;
    }
}

TEST(SpirvParse, SwitchNeedsAnIntegerConstant) {
    const char* declarations = R"(
OpDecorate %5 SpecId 0
%2 = OpTypeVoid
%3 = OpTypeFunction %2
%4 = OpTypeInt 32 0
%5 = OpSpecConstant %4 3
%10 = OpTypeInt 64 0
)";
    const char* body = R"(
%6 = OpLabel
OpSelectionMerge %8 None
OpSwitch %5 %8 1 %7
%7 = OpLabel
OpBranch %8
%8 = OpLabel
OpReturn
)";
    // The only integer constant here is a specialisation constant, and that does not count as a
    // replacement selector.
    Shader shader;
    Outcome o = parseCapturing(shader, spirv_test::assemble(withBody(declarations, body)));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.message, "Unable to find an OpConstantInt to use as replacement for switches. Adding this "
                         "instruction automatically is not supported yet.\n");

    std::vector<uint32_t> words =
        spirv_test::assemble(withBody(std::string(declarations) + "%11 = OpConstant %10 5\n", body));
    // The same Shader is parsed into again after a failed parse, so parse has to discard what the
    // earlier call left behind. The constant added here is 64 bits wide while the switch selects
    // on 32 bits, and it is accepted all the same.
    o = parseCapturing(shader, words);
    EXPECT_TRUE(o.ok) << o.message;
    EXPECT_EQ(shader.switchSelectorId, 11u);
}

TEST(SpirvParse, LoopCarriedThroughPhiIsACycleButThroughVariablesSorts) {
    const char* declarations = R"(
%2 = OpTypeVoid
%3 = OpTypeFunction %2
%4 = OpTypeInt 32 1
%5 = OpConstant %4 0
%6 = OpConstant %4 10
%7 = OpTypeBool
%8 = OpTypePointer Function %4
%9 = OpConstant %4 1
)";
    const char* phiLoop = R"(
%10 = OpLabel
OpBranch %11
%11 = OpLabel
%20 = OpPhi %4 %5 %10 %21 %12
%22 = OpSLessThan %7 %20 %6
OpLoopMerge %13 %12 None
OpBranchConditional %22 %12 %13
%12 = OpLabel
%21 = OpIAdd %4 %20 %9
OpBranch %11
%13 = OpLabel
OpReturn
)";
    const char* variableLoop = R"(
%10 = OpLabel
%30 = OpVariable %8 Function
OpStore %30 %5
OpBranch %11
%11 = OpLabel
%20 = OpLoad %4 %30
%22 = OpSLessThan %7 %20 %6
OpLoopMerge %13 %12 None
OpBranchConditional %22 %12 %13
%12 = OpLabel
%21 = OpIAdd %4 %20 %9
OpStore %30 %21
OpBranch %11
%13 = OpLabel
OpReturn
)";
    // In the phi loop %20 takes %21 as an operand and %21 takes %20, so neither can be ordered
    // first. In the variable loop the value travels through OpStore, which has no result id, so
    // %20 depends on %30 but not on the store. The branch back to %11 has no result either and
    // closes no cycle.
    Shader shader;
    Outcome o = parseCapturing(shader, spirv_test::assemble(withBody(declarations, phiLoop)));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.message,
              "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph "
              "(possibly from loop operations).\n");
    o = parseCapturing(shader, spirv_test::assemble(withBody(declarations, variableLoop)));
    EXPECT_TRUE(o.ok) << o.message;
}

TEST(SpirvParse, GraphCountsEveryUseAndOrderFollowsEdges) {
    std::vector<uint32_t> words = spirv_test::assemble(withBody(R"(
OpDecorate %5 SpecId 7
%2 = OpTypeVoid
%3 = OpTypeFunction %2
%4 = OpTypeInt 32 0
%5 = OpSpecConstant %4 3
)",
                                                                R"(
%6 = OpLabel
%7 = OpIAdd %4 %5 %5
OpReturn
)"));
    Shader shader;
    Outcome o = parseCapturing(shader, words);
    // Stops here on failure, because the lines below index arrays that a failed parse may not have
    // filled.
    ASSERT_TRUE(o.ok) << o.message;
    ASSERT_EQ(shader.specIdTargets.size(), 8u);
    for (size_t s = 0; s < 7; ++s) {
        EXPECT_EQ(shader.specIdTargets[s].constantInstruction, None);
        EXPECT_EQ(shader.specIdTargets[s].decorationInstruction, None);
    }
    uint32_t spec = shader.resultInstructions[5];
    EXPECT_EQ(shader.specIdTargets[7].constantInstruction, spec);
    // Two uses by the OpIAdd and one by the decoration.
    EXPECT_EQ(shader.outDegrees[spec], 3u);
    EXPECT_EQ(shader.inDegrees[shader.resultInstructions[7]], 3u); // type and both operands

    // Inverts the order: order maps a position to an instruction, position maps an instruction to
    // its place.
    std::vector<uint32_t> position(shader.instructions.size());
    for (uint32_t k = 0; k < shader.order.size(); ++k) {
        position[shader.order[k]] = k;
    }
    for (uint32_t a = 0; a < shader.instructions.size(); ++a) {
        // Edges form one linked list per instruction, chained by index and ended by None. They run
        // from a definition to its users, so each definition has to come earlier in the order.
        for (uint32_t e = shader.instructions[a].firstEdge; e != None; e = shader.edges[e].next) {
            EXPECT_LT(position[a], position[shader.edges[e].instruction]);
        }
    }
    // Level-0 instructions keep module order: the capabilities come first, in the order written.
    EXPECT_EQ(shader.order[0], 0u);
    EXPECT_EQ(shader.order[1], 1u);
}

// A 64-bit switch takes two words per case literal; reading one would take the literal's high word for a
// label (here 1, an id that names a type) and the label for the next literal.
TEST(SpirvParse, SixtyFourBitSwitchLiteralsSpanTwoWords) {
    std::vector<uint32_t> words = spirv_test::assemble(withBody(R"(
%2 = OpTypeVoid
%3 = OpTypeFunction %2
%4 = OpTypeInt 64 0
%5 = OpConstant %4 3
)",
                                                                R"(
%6 = OpLabel
OpSelectionMerge %9 None
OpSwitch %5 %9 4294967296 %7 8589934592 %8
%7 = OpLabel
OpBranch %9
%8 = OpLabel
OpBranch %9
%9 = OpLabel
OpReturn
)"));
    Shader shader;
    Outcome o = parseCapturing(shader, words);
    ASSERT_TRUE(o.ok) << o.message;
    // After the default label the switch holds the words 0, 1, %7, 0, 2, %8, low word of each
    // literal first. Read in the right steps, each case label is used once, by the switch.
    EXPECT_EQ(shader.inDegrees[shader.resultInstructions[7]], 1u);
    EXPECT_EQ(shader.inDegrees[shader.resultInstructions[8]], 1u);
    EXPECT_EQ(shader.inDegrees[shader.resultInstructions[9]], 4u); // merge, default, two branches
}

} // namespace
