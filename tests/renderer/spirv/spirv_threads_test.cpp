// Eight threads specialise one parsed Shader with different values at once; each result equals the one a
// single thread makes. Built under ThreadSanitizer by hand (label tsan).
#include "renderer/spirv/spirv_specializer.h"
#include "renderer/spirv/spirv_tools.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The specialisation constant %10 picks the switch target: 1 goes to %21, 2 to %22 and other
// values to the default %24. The phi also takes %10 as an operand, so the chosen value reaches
// both control flow and data.
const char* const source = R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint GLCompute %1 "main"
OpExecutionMode %1 LocalSize 1 1 1
OpDecorate %10 SpecId 0
%2 = OpTypeVoid
%3 = OpTypeFunction %2
%5 = OpTypeBool
%6 = OpTypeInt 32 0
%9 = OpConstant %6 0
%10 = OpSpecConstant %6 0
%1 = OpFunction %2 None %3
%20 = OpLabel
OpSelectionMerge %23 None
OpSwitch %10 %24 1 %21 2 %22
%21 = OpLabel
OpBranch %23
%22 = OpLabel
OpBranch %23
%24 = OpLabel
OpBranch %23
%23 = OpLabel
%50 = OpPhi %6 %9 %21 %10 %22 %9 %24
OpReturn
OpFunctionEnd
)";

TEST(SpirvThreads, EightThreadsSpecialiseOneShader) {
    std::vector<uint32_t> words = spirv_test::assemble(source);
    spirv_specializer::Shader shader;
    ASSERT_TRUE(spirv_specializer::parse(shader, words.data(), words.size() * 4));
    // The shader is captured by reference, so all threads read the same parsed object. Id 0
    // matches the SpecId of %10.
    auto specialiseFor = [&](uint32_t k, std::vector<uint8_t>& out) {
        spirv_specializer::SpecConstant constants[] = {{0, {k % 4}}};
        return spirv_specializer::specialize(shader, constants, 1, out, true);
    };
    std::vector<std::vector<uint8_t>> expected(4);
    for (uint32_t k = 0; k < 4; ++k) {
        ASSERT_TRUE(specialiseFor(k, expected[k]));
    }
    // If these two were equal, a result mixed up between threads could go unnoticed.
    ASSERT_NE(expected[1], expected[2]);
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so the counters need no lock; they are read after the
    // joins.
    std::vector<int> mismatches(8, 0);
    for (uint32_t t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint8_t> out;
            for (uint32_t k = 0; k < 500; ++k) {
                // Adding t puts the threads on different values at the same step: at k = 1, thread
                // 0 asks for 1 and thread 2 for 3.
                if (!specialiseFor(t + k, out) || out != expected[(t + k) % 4]) {
                    mismatches[t]++;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

} // namespace
