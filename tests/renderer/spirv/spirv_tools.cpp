/*
 * Runs the SPIR-V command-line tools as child processes and hands modules to them through numbered
 * scratch files. A helper takes fresh names, writes its input, runs one shell command, reads back
 * the text or the output file, and removes its files. The scratch folder and the name counter are
 * shared by the whole process. A failure to assemble, disassemble or optimize is recorded as a
 * non-fatal test failure, while validation returns the tool's message for the caller to judge.
 */
#include "renderer/spirv/spirv_tools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace spirv_test {

namespace {

// One folder per test process for the tools' inputs and outputs, removed when the process ends: the
// suites run these tools thousands of times and left every folder behind in the temporary folder.
struct ScratchFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("spirv_test_" + std::to_string(getpid()));
    ScratchFolder() { std::filesystem::create_directories(path); }
    ~ScratchFolder() {
        // With an error_code, remove_all reports a failure here instead of throwing; an exception
        // leaving a destructor would terminate the process.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// Returns a name without creating the file: if assemble makes the first two calls, it gets
// 0.spvasm and 1.spv. The folder appears on the first call, and the atomic counter keeps names
// distinct between threads.
std::string scratchPath(const char* suffix) {
    static ScratchFolder folder;
    static std::atomic<uint32_t> counter{0};
    return (folder.path / (std::to_string(counter++) + suffix)).string();
}

} // namespace

ToolResult runTool(const std::string& command) {
    ToolResult result;
    // The pipe carries only standard output, so standard error is redirected into it.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        result.output.append(buffer, n);
    }
    // This is a wait status, not a plain exit code, so callers only compare it with 0.
    result.status = pclose(pipe);
    return result;
}

std::vector<uint32_t> readWords(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The division rounds down: a file of 10 bytes gives 2 words and its last 2 bytes are dropped.
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty()) {
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
    }
    return words;
}

void writeBytes(const std::string& path, const void* data, size_t byteSize) {
    // The stream is flushed and closed when the function returns, so a tool started next sees the
    // whole file.
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(byteSize));
}

std::vector<uint32_t> assemble(const std::string& text) {
    std::string source = scratchPath(".spvasm");
    std::string binary = scratchPath(".spv");
    writeBytes(source, text.data(), text.size());
    ToolResult r = runTool("spirv-as --target-env spv1.0 --preserve-numeric-ids -o " + binary + " " + source);
    // ASSERT_EQ cannot be used in a function that returns a value, so the test goes on with
    // whatever words could be read.
    EXPECT_EQ(r.status, 0) << r.output << "\n" << text;
    std::vector<uint32_t> words = readWords(binary);
    std::filesystem::remove(source);
    std::filesystem::remove(binary);
    return words;
}

std::string disassemble(const void* data, size_t byteSize) {
    std::string binary = scratchPath(".spv");
    writeBytes(binary, data, byteSize);
    ToolResult r = runTool("spirv-dis --raw-id --no-header --no-indent " + binary);
    std::filesystem::remove(binary);
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
}

std::string validate(const void* data, size_t byteSize, const std::string& targetEnv) {
    std::string binary = scratchPath(".spv");
    writeBytes(binary, data, byteSize);
    ToolResult r = runTool("spirv-val --target-env " + targetEnv + " " + binary);
    std::filesystem::remove(binary);
    return r.status == 0 ? std::string() : r.output;
}

std::vector<uint32_t> optimize(const void* data, size_t byteSize, const std::string& arguments) {
    std::string in = scratchPath(".spv");
    std::string out = scratchPath(".spv");
    writeBytes(in, data, byteSize);
    ToolResult r = runTool("spirv-opt " + arguments + " -o " + out + " " + in);
    std::vector<uint32_t> words;
    if (r.status == 0) {
        words = readWords(out);
    }
    EXPECT_EQ(r.status, 0) << r.output;
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return words;
}

} // namespace spirv_test
