// Specialisation: constants patched, results folded, branches and switches resolved, dead blocks and values
// erased, OpPhi pairs pruned; every optimised output is checked with spirv-val.
#include "renderer/spirv/spirv_specializer.h"
#include "renderer/spirv/spirv_tools.h"

#include <gtest/gtest.h>

using spirv_specializer::Shader;
using spirv_specializer::SpecConstant;

namespace {

// The declarations must define %2 and %3, which the entry function uses. The OpName is there so
// that a test can see whether debug names survive specialisation.
std::string module(const std::string& declarations, const std::string& body) {
    return std::string(R"(
OpCapability Shader
OpCapability Int64
OpMemoryModel Logical GLSL450
OpEntryPoint GLCompute %1 "main"
OpExecutionMode %1 LocalSize 1 1 1
OpName %1 "main"
)") + declarations +
           "\n%1 = OpFunction %2 None %3\n" + body + "\nOpFunctionEnd\n";
}

// Shared declarations: %4 int, %6 uint, %5 bool, spec constants %10 (SpecId 0) and %11 (SpecId 1) of %16,
// which each test names.
std::string specDeclarations(const std::string& specType, const std::string& extra = "") {
    // Both specialisation constants default to 0 and get their values from the constants passed to
    // run. %9 is the first integer constant in the module, which makes it the one that replaces a
    // resolved switch's selector. The extra text goes last, so it can refer to any id declared
    // above it.
    return R"(
OpDecorate %10 SpecId 0
OpDecorate %11 SpecId 1
%2 = OpTypeVoid
%3 = OpTypeFunction %2
%4 = OpTypeInt 32 1
%5 = OpTypeBool
%6 = OpTypeInt 32 0
%7 = OpConstantTrue %5
%8 = OpConstantFalse %5
%9 = OpConstant %6 0
%10 = OpSpecConstant )" +
           specType + " 0\n%11 = OpSpecConstant " + specType + " 0\n" + extra;
}

struct Specialised {
    bool ok = false;
    std::string message;
    std::vector<uint8_t> bytes;
    std::string text; // disassembly when ok
};

class SpirvSpecialize : public testing::Test {
protected:
    // Takes the source through assembling, parsing, specialising and disassembling. A module that
    // specialises successfully is also validated, whether optimised or not, so each test checks
    // for valid SPIR-V without asking. A test may call this repeatedly: the module is parsed
    // afresh each time, so values patched by one call do not reach the next.
    Specialised run(const std::string& source, std::vector<SpecConstant> constants, bool optimize = true) {
        words_ = spirv_test::assemble(source);
        // The parse has a capture of its own, so s.message holds only what specialize prints. A
        // capture must be ended before the next one starts, as GoogleTest allows one at a time.
        testing::internal::CaptureStderr();
        bool parsed = spirv_specializer::parse(shader_, words_.data(), words_.size() * 4);
        std::string parseMessage = testing::internal::GetCapturedStderr();
        // A fatal assertion would need a function returning void, so a failed parse is recorded
        // here and the run goes on.
        EXPECT_TRUE(parsed) << parseMessage;
        Specialised s;
        testing::internal::CaptureStderr();
        s.ok = spirv_specializer::specialize(shader_, constants.data(), uint32_t(constants.size()), s.bytes,
                                             optimize);
        s.message = testing::internal::GetCapturedStderr();
        if (s.ok) {
            s.text = spirv_test::disassemble(s.bytes.data(), s.bytes.size());
            EXPECT_EQ(spirv_test::validate(s.bytes.data(), s.bytes.size()), "") << s.text;
        }
        return s;
    }

    // The added newline ties the match to the end of a line, while its start is free. "%51 = OpPhi
    // %6 %9 %21" therefore matches only when no further pair follows, and "OpBranch %23" does not
    // match a conditional branch.
    static bool has(const Specialised& s, const std::string& line) {
        return s.text.find(line + "\n") != std::string::npos;
    }

    // Declared before shader_, so the words whose address parse received are destroyed after it.
    std::vector<uint32_t> words_;
    Shader shader_;
};

// A branch on (a op b) == expected: folded, the false block disappears; not folded, the branch stays.
const char* const foldBody = R"(
%20 = OpLabel
%13 = OPCODE %RESULT %10 %11
%14 = COMPARE %5 %13 %12
OpSelectionMerge %23 None
OpBranchConditional %14 %21 %22
%21 = OpLabel
OpBranch %23
%22 = OpLabel
OpBranch %23
%23 = OpLabel
OpReturn
)";

// The operands are raw 32-bit patterns; signedOperands picks the type they are read as. When folds
// is set, expected is the value of a op b, so the comparison is true and %21 is the block that
// stays.
struct FoldCase {
    const char* opcode;
    bool signedOperands;
    bool booleanResult;
    uint32_t a;
    uint32_t b;
    uint32_t expected;
    bool folds;
};

void replace(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains the searched
    // string is not replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

TEST_F(SpirvSpecialize, FoldsIntegerAndLogicalResults) {
    // The values sit on the edges of 32-bit arithmetic. 0xFFFFFFFF + 2 wraps to 1, and 0x10000 *
    // 0x10001 is 0x100010000, of which the low word 0x10000 remains. -7 / 2 truncates towards zero
    // to -3, and a shift by 33 acts as a shift by 1. Division by zero and 0x80000000 / -1 have no
    // representable result, so those must be left unfolded.
    const FoldCase cases[] = {
        {"OpIAdd", false, false, 0xFFFFFFFF, 2, 1, true},
        {"OpISub", false, false, 1, 2, 0xFFFFFFFF, true},
        {"OpIMul", false, false, 0x10000, 0x10001, 0x10000, true},
        {"OpUDiv", false, false, 0xFFFFFFFF, 2, 0x7FFFFFFF, true},
        {"OpSDiv", true, false, uint32_t(-7), 2, uint32_t(-3), true},
        {"OpUDiv", false, false, 5, 0, 0, false},
        {"OpSDiv", true, false, 5, 0, 0, false},
        {"OpSDiv", true, false, 0x80000000, 0xFFFFFFFF, 0x80000000, false},
        {"OpShiftLeftLogical", false, false, 1, 33, 2, true},
        {"OpShiftRightLogical", false, false, 0x80000000, 31, 1, true},
        {"OpShiftRightArithmetic", true, false, 0x80000000, 31, 0xFFFFFFFF, true},
        {"OpBitwiseOr", false, false, 0xF0, 0x0F, 0xFF, true},
        {"OpBitwiseXor", false, false, 0xFF, 0x0F, 0xF0, true},
        {"OpBitwiseAnd", false, false, 0xFF, 0x0F, 0x0F, true},
        {"OpUGreaterThan", false, true, 0xFFFFFFFF, 1, 1, true},
        {"OpSGreaterThan", true, true, 0xFFFFFFFF, 1, 0, true},
        {"OpUGreaterThanEqual", false, true, 1, 1, 1, true},
        {"OpSGreaterThanEqual", true, true, 0xFFFFFFFE, 0xFFFFFFFF, 0, true},
        {"OpULessThan", false, true, 1, 0xFFFFFFFF, 1, true},
        {"OpSLessThan", true, true, 1, 0xFFFFFFFF, 0, true},
        {"OpULessThanEqual", false, true, 2, 1, 0, true},
        {"OpSLessThanEqual", true, true, 0x80000000, 0, 1, true},
        {"OpIEqual", false, true, 4, 4, 1, true},
        {"OpINotEqual", false, true, 4, 4, 0, true},
    };
    for (const FoldCase& c : cases) {
        std::string body = foldBody;
        replace(body, "OPCODE", c.opcode);
        // The result type follows the case: %5 bool, %4 int or %6 uint. Boolean results need
        // OpLogicalEqual, since OpIEqual compares integers only.
        replace(body, "%RESULT", c.booleanResult ? "%5" : (c.signedOperands ? "%4" : "%6"));
        replace(body, "COMPARE", c.booleanResult ? "OpLogicalEqual" : "OpIEqual");
        // Defines %12, the constant that the result is compared with. Signed values are printed
        // through int32_t, so 0xFFFFFFFF is written as -1 for the signed type.
        std::string expected =
            c.booleanResult
                ? (c.expected ? "%12 = OpConstantTrue %5\n" : "%12 = OpConstantFalse %5\n")
                : "%12 = OpConstant " + std::string(c.signedOperands ? "%4 " : "%6 ") +
                      (c.signedOperands ? std::to_string(int32_t(c.expected)) : std::to_string(c.expected)) +
                      "\n";
        std::string source = module(specDeclarations(c.signedOperands ? "%4" : "%6", expected), body);
        Specialised s = run(source, {{0, {c.a}}, {1, {c.b}}});
        ASSERT_TRUE(s.ok) << c.opcode << s.message;
        EXPECT_EQ(s.message, "") << c.opcode;
        EXPECT_EQ(!has(s, "%22 = OpLabel"), c.folds) << c.opcode << " " << c.a << " " << c.b << "\n"
                                                     << s.text;
        EXPECT_EQ(has(s, "OpBranch %23") && !has(s, "OpBranchConditional %14 %21 %22"), c.folds) << c.opcode;
    }
}

TEST_F(SpirvSpecialize, LogicalOperatorsSelectAndNot) {
    struct Case {
        const char* computation; // defines %14 from the specialisation constants (uint) and %7/%8
        uint32_t a;
        uint32_t b;
        int taken; // 21 or 22, 0 when the branch must stay
    } cases[] = {
        {"%30 = OpINotEqual %5 %10 %9\n%31 = OpINotEqual %5 %11 %9\n%14 = OpLogicalAnd %5 %30 %31", 1, 0, 22},
        {"%30 = OpINotEqual %5 %10 %9\n%31 = OpINotEqual %5 %11 %9\n%14 = OpLogicalOr %5 %30 %31", 1, 0, 21},
        {"%30 = OpINotEqual %5 %10 %9\n%31 = OpINotEqual %5 %11 %9\n%14 = OpLogicalNotEqual %5 %30 %31", 1, 0,
         21},
        {"%30 = OpINotEqual %5 %10 %9\n%14 = OpLogicalNot %5 %30", 0, 0, 21},
        {"%30 = OpINotEqual %5 %10 %9\n%32 = OpSelect %6 %30 %11 %9\n%14 = OpIEqual %5 %32 %9", 1, 5, 22},
        {"%30 = OpNot %6 %10\n%14 = OpIEqual %5 %30 %9", 0xFFFFFFFF, 0, 21},
        {"%30 = OpBitcast %4 %10\n%31 = OpBitcast %6 %30\n%14 = OpIEqual %5 %31 %11", 9, 9, 21},
        // A float comparison of constants is never folded.
        {"%30 = OpConvertUToF %40 %10\n%14 = OpFOrdEqual %5 %30 %41", 0, 0, 0},
        // A select whose chosen object is not constant stays.
        {"%30 = OpINotEqual %5 %10 %9\n%42 = OpConvertFToU %6 %41\n%32 = OpSelect %6 %30 %42 %9\n"
         "%14 = OpIEqual %5 %32 %9",
         1, 0, 0},
    };
    for (const Case& c : cases) {
        std::string body = std::string("%20 = OpLabel\n") + c.computation + R"(
OpSelectionMerge %23 None
OpBranchConditional %14 %21 %22
%21 = OpLabel
OpBranch %23
%22 = OpLabel
OpBranch %23
%23 = OpLabel
OpReturn
)";
        std::string source =
            module(specDeclarations("%6", "%40 = OpTypeFloat 32\n%41 = OpConstant %40 0\n"), body);
        Specialised s = run(source, {{0, {c.a}}, {1, {c.b}}});
        ASSERT_TRUE(s.ok) << c.computation << s.message;
        // With taken at 0 both conditions are true, so both blocks have to remain. Otherwise
        // exactly the block not taken has to be gone.
        EXPECT_EQ(has(s, "%21 = OpLabel"), c.taken != 22) << c.computation << "\n" << s.text;
        EXPECT_EQ(has(s, "%22 = OpLabel"), c.taken != 21) << c.computation << "\n" << s.text;
    }
}

TEST_F(SpirvSpecialize, ConstantPatchingErrorsAndIgnoredSpecIds) {
    const std::string declarations = specDeclarations("%6", R"(
OpDecorate %15 SpecId 3
%16 = OpTypeInt 64 0
%15 = OpSpecConstant %16 0
)");
    const std::string source = module(declarations, "%20 = OpLabel\nOpReturn");
    struct Case {
        std::vector<SpecConstant> constants;
        bool ok;
        const char* message;
    } cases[] = {
        {{{0, {1}}, {0, {2}}}, false, "Optimization error. Can't patch opCode 43.\n"},
        {{{3, {1}}},
         false,
         "Optimization error. Value count for specialization constant 3 differs from the expected size.\n"},
        {{{3, {1, 2}}, {2, {1}}, {99, {1}}}, true, ""},
    };
    for (const Case& c : cases) {
        Specialised s = run(source, c.constants);
        EXPECT_EQ(s.ok, c.ok);
        EXPECT_EQ(s.message, c.message);
    }
}

TEST_F(SpirvSpecialize, WithoutOptimisingOnlyConstantsChange) {
    std::string body = foldBody;
    replace(body, "OPCODE", "OpIAdd");
    replace(body, "%RESULT", "%6");
    replace(body, "COMPARE", "OpIEqual");
    Specialised s =
        run(module(specDeclarations("%6", "%12 = OpConstant %6 3\n"), body), {{0, {1}}, {1, {2}}}, false);
    // Without optimising, the specialisation constants become plain constants under the same ids
    // and lose their SpecId decorations. The branch stays, although 1 + 2 == 3 could be decided
    // here.
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_TRUE(has(s, "%10 = OpConstant %6 1")) << s.text;
    EXPECT_TRUE(has(s, "%11 = OpConstant %6 2"));
    EXPECT_FALSE(has(s, "OpDecorate %10 SpecId 0"));
    EXPECT_TRUE(has(s, "OpName %1 \"main\""));
    EXPECT_TRUE(has(s, "OpBranchConditional %14 %21 %22"));
}

TEST_F(SpirvSpecialize, BranchResolutionKeepsSharedBlocksAndDropsValuesUsedOnlyInDeadOnes) {
    // %22 is named by the conditional branch and by %21's branch: it survives the drop of one reference.
    // %24 is reached only from %25, which only the dropped side reaches: both go, and %31 with them.
    const char* body = R"(
%20 = OpLabel
%14 = OpIEqual %5 %10 %9
OpSelectionMerge %23 None
OpBranchConditional %14 %21 %25
%21 = OpLabel
OpBranch %22
%25 = OpLabel
%31 = OpIAdd %6 %11 %11
OpBranch %24
%24 = OpLabel
%32 = OpIAdd %6 %31 %31
OpBranch %22
%22 = OpLabel
OpBranch %23
%23 = OpLabel
OpReturn
)";
    // SpecId 0 is 0, so %14 is 0 == 0 and the branch goes to %21. That takes away the only
    // reference to %25, whose removal releases %24, and removing %24 releases one of the two
    // references to %22. The other one, from %21, keeps %22 alive.
    Specialised s = run(module(specDeclarations("%6"), body), {{0, {0}}, {1, {7}}});
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_TRUE(has(s, "OpBranch %21")) << s.text;
    EXPECT_FALSE(has(s, "OpSelectionMerge %23 None"));
    // %32 uses %31 twice, so both uses have to be released before %31 can go. %14 goes because the
    // resolved branch was its only user.
    for (const char* gone :
         {"%25 = OpLabel", "%24 = OpLabel", "%31 = OpIAdd %6 %11 %11", "%14 = OpIEqual %5 %10 %9"}) {
        EXPECT_FALSE(has(s, gone)) << gone << "\n" << s.text;
    }
    EXPECT_TRUE(has(s, "%22 = OpLabel"));
    EXPECT_TRUE(has(s, "%23 = OpLabel"));
    EXPECT_TRUE(has(s, "%11 = OpConstant %6 7")); // its decoration was erased, but it was a constant anyway
}

TEST_F(SpirvSpecialize, SwitchResolution) {
    const char* body = R"(
%20 = OpLabel
%14 = OpIAdd %6 %10 %11
OpSelectionMerge %23 None
OpSwitch %14 %24 1 %21 2 %22
%21 = OpLabel
OpBranch %23
%22 = OpLabel
OpBranch %23
%24 = OpLabel
OpBranch %23
%23 = OpLabel
OpReturn
)";
    // SpecId 1 is always 0 here, so the selector %14 equals a: 1 and 2 match a case literal, while
    // 5 matches none and falls to the default %24.
    struct Case {
        uint32_t a;
        const char* kept;
        std::vector<const char*> gone;
    } cases[] = {
        {1, "%21 = OpLabel", {"%22 = OpLabel", "%24 = OpLabel"}},
        {2, "%22 = OpLabel", {"%21 = OpLabel", "%24 = OpLabel"}},
        {5, "%24 = OpLabel", {"%21 = OpLabel", "%22 = OpLabel"}},
    };
    for (const Case& c : cases) {
        Specialised s = run(module(specDeclarations("%6"), body), {{0, {c.a}}, {1, {0}}});
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_TRUE(has(s, c.kept)) << s.text;
        for (const char* gone : c.gone) {
            EXPECT_FALSE(has(s, gone)) << gone << "\n" << s.text;
        }
        // The selector's computation went with its only use; the module's first integer constant selects.
        EXPECT_FALSE(has(s, "%14 = OpIAdd %6 %10 %11")) << s.text;
        EXPECT_NE(s.text.find("OpSwitch %9 %"), std::string::npos) << s.text;
        // Unlike a resolved conditional branch, the switch remains as an instruction, so the merge
        // declaration in front of it remains too.
        EXPECT_TRUE(has(s, "OpSelectionMerge %23 None"));
    }
}

// A dead block ending in a 64-bit switch must drop exactly the labels it names, and an OpPhi after a 64-bit
// switch must find its block among the switch's targets.
TEST_F(SpirvSpecialize, SixtyFourBitSwitchesInDeadBlocksAndPhiParents) {
    const char* body = R"(
%20 = OpLabel
%14 = OpIEqual %5 %10 %9
OpSelectionMerge %23 None
OpBranchConditional %14 %21 %25
%21 = OpLabel
OpBranch %23
%25 = OpLabel
OpSelectionMerge %26 None
OpSwitch %41 %26 4294967296 %27
%27 = OpLabel
OpBranch %26
%26 = OpLabel
%50 = OpPhi %6 %11 %25 %9 %27
OpBranch %23
%23 = OpLabel
%51 = OpPhi %6 %9 %21 %50 %26
OpReturn
)";
    struct Case {
        uint32_t a;
        bool deadSwitch;
    } cases[] = {{0, true}, {1, false}};
    // When a is 0 the branch goes to %21 and the block with the switch is dead. The case literal
    // 4294967296 takes two words, 0 and 1, before the label %27, and both labels named by the
    // switch have to lose their references for %26 and %27 to go. When a is 1 that side is live.
    for (const Case& c : cases) {
        Specialised s = run(
            module(specDeclarations("%6", "%40 = OpTypeInt 64 0\n%41 = OpConstant %40 4294967303\n"), body),
            {{0, {c.a}}, {1, {3}}});
        ASSERT_TRUE(s.ok) << s.message;
        // In the live case %27 stays, although the selector constant 4294967303 does not equal the
        // case literal: this 64-bit switch is left unresolved.
        EXPECT_EQ(has(s, "%27 = OpLabel"), !c.deadSwitch) << s.text;
        EXPECT_EQ(has(s, "%26 = OpLabel"), !c.deadSwitch) << s.text;
        EXPECT_EQ(has(s, "%50 = OpPhi %6 %11 %25 %9 %27"), !c.deadSwitch) << s.text;
        // With the switch dead, %26 is no longer a parent of %23, so %51 is cut down to its %21
        // pair. With it live, the pair from %26 remains and the line does not match.
        EXPECT_EQ(has(s, "%51 = OpPhi %6 %9 %21"), c.deadSwitch) << s.text;
    }
}

TEST_F(SpirvSpecialize, PhiPruningPassesConstnessOn) {
    // After the first branch resolves, %50 keeps one pair and becomes the constant 1, which resolves the
    // second branch as well (and then %50 itself has no use left).
    const char* body = R"(
%20 = OpLabel
%14 = OpIEqual %5 %10 %9
OpSelectionMerge %23 None
OpBranchConditional %14 %21 %22
%21 = OpLabel
OpBranch %23
%22 = OpLabel
OpBranch %23
%23 = OpLabel
%50 = OpPhi %6 %12 %21 %11 %22
%51 = OpIEqual %5 %50 %12
OpSelectionMerge %26 None
OpBranchConditional %51 %24 %25
%24 = OpLabel
OpBranch %26
%25 = OpLabel
OpBranch %26
%26 = OpLabel
OpReturn
)";
    // With a at 0 the first branch takes %21, so %50 keeps the pair with %12, which is 1, and 1 ==
    // 1 takes %24. SpecId 1 is 9 so that keeping the wrong pair would show: 9 == 1 is false, and
    // %25 would survive instead.
    Specialised s =
        run(module(specDeclarations("%6", "%12 = OpConstant %6 1\n"), body), {{0, {0}}, {1, {9}}});
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_FALSE(has(s, "%25 = OpLabel")) << s.text;
    EXPECT_TRUE(has(s, "%24 = OpLabel"));
}

TEST_F(SpirvSpecialize, PhiWithoutALabelBeforeIt) {
    // The OpPhi stands among the declarations, ahead of the only label, and has no value and
    // parent pairs. Parsing accepts it; the refusal comes from specialize, when it looks for the
    // block that the OpPhi belongs to.
    words_ = spirv_test::assemble(module(R"(
%2 = OpTypeVoid
%3 = OpTypeFunction %2
%6 = OpTypeInt 32 0
%9 = OpConstant %6 0
%50 = OpPhi %6
)",
                                         "%20 = OpLabel\nOpReturn"));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(spirv_specializer::parse(shader_, words_.data(), words_.size() * 4));
    testing::internal::GetCapturedStderr();
    std::vector<uint8_t> out;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(spirv_specializer::specialize(shader_, nullptr, 0, out, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to find a label before OpPhi.\n");
}

TEST_F(SpirvSpecialize, LoopThroughVariablesSurvivesAndSpecialisesTheCondition) {
    const char* body = R"(
%20 = OpLabel
%30 = OpVariable %42 Function
OpStore %30 %9
OpBranch %21
%21 = OpLabel
%31 = OpLoad %6 %30
%32 = OpULessThan %5 %31 %10
OpLoopMerge %23 %22 None
OpBranchConditional %32 %22 %23
%22 = OpLabel
%33 = OpIAdd %6 %31 %11
OpStore %30 %33
OpBranch %21
%23 = OpLabel
OpReturn
)";
    // The limit %10 becomes the constant 4, but %31 is loaded from a variable, so the comparison
    // is not constant and both ways out of the loop header have to stay.
    Specialised s =
        run(module(specDeclarations("%6", "%42 = OpTypePointer Function %6\n"), body), {{0, {4}}, {1, {1}}});
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_TRUE(has(s, "OpBranchConditional %32 %22 %23")) << s.text;
}

TEST_F(SpirvSpecialize, HeaderOnlyModuleGivesTwentyBytes) {
    // Version 1.0 with an id bound of 1 and no instructions. The output is just the five header
    // words, which makes 20 bytes.
    std::vector<uint32_t> header = {0x07230203, 0x00010000, 0, 1, 0};
    ASSERT_TRUE(spirv_specializer::parse(shader_, header.data(), header.size() * 4));
    std::vector<uint8_t> out;
    ASSERT_TRUE(spirv_specializer::specialize(shader_, nullptr, 0, out, true));
    EXPECT_EQ(out.size(), 20u);
}

} // namespace
