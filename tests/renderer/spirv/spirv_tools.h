// Test helpers around Debian's SPIR-V command-line tools: assemble text with numeric ids kept, disassemble
// with raw ids, validate, and run the optimizer. Each call works in a private temporary folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace spirv_test {

struct ToolResult {
    int status = -1;
    std::string output; // stdout and stderr together
};

ToolResult runTool(const std::string& command);

// Assembles SPIR-V text ("%5 = OpLabel"); numeric ids are kept as written. Fails the test on an error.
std::vector<uint32_t> assemble(const std::string& text);
// Disassembles with raw ids and without the header comment, one instruction a line, spaces collapsed.
std::string disassemble(const void* data, size_t byteSize);
// spirv-val's verdict: empty when valid, its message otherwise.
std::string validate(const void* data, size_t byteSize, const std::string& targetEnv = "vulkan1.0");
// Runs spirv-opt with the given arguments over a module and returns the result (empty on failure).
std::vector<uint32_t> optimize(const void* data, size_t byteSize, const std::string& arguments);

std::vector<uint32_t> readWords(const std::string& path);
void writeBytes(const std::string& path, const void* data, size_t byteSize);

} // namespace spirv_test
