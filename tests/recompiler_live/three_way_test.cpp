// Three-way agreement on the recompiler's kernels: every case runs through `mipsrun --live` (the live
// generator), through scripts/mipsrun-static (the C++ generator) and as a static Linux program under
// qemu, at -O0, -O2 and -Os (the 64-bit kernels against the n32 build under qemu-mipsn32). The live
// results must equal both others (where the console differs from qemu's model, the case file gives
// the console's result instead).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tree_paths.h"
#include <xxhash.h>

namespace {

// One line of a case file on its way through the comparison: read_cases splits it, run_batch hands
// `call` to both generators' runners, and check matches the results back to it by index. An empty
// `expected` means that qemu supplies the reference.
struct Case {
    std::string call;     // "name args... [--dump kbuf]"
    std::string expected; // console result where qemu's model differs
    bool dump = false;
};

// Blank lines and lines starting with '#' are skipped. A file that cannot be opened gives an empty
// list, which check turns into a failure rather than a test that passes without comparing
// anything.
std::vector<Case> read_cases(const std::string& path) {
    std::vector<Case> cases;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        Case c;
        // "foo 1 2 = 3" becomes the call "foo 1 2" and the expected text "3\n"; the newline is
        // there because run_batch ends each result line with one. The text is taken first, since
        // the resize then cuts it off the line.
        if (const size_t eq = line.find(" = "); eq != std::string::npos) {
            c.expected = line.substr(eq + 3) + "\n";
            line.resize(eq);
        }
        c.dump = line.find("--dump") != std::string::npos;
        c.call = line;
        cases.push_back(std::move(c));
    }
    return cases;
}

// Failures come back as part of the text instead of a separate status, so they show up in the
// comparison's own message.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "popen failed";
    }
    std::array<char, 4096> buffer;
    // A line longer than the buffer arrives in several pieces; appending them as they come
    // restores it.
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        out += buffer.data();
    }
    // This is the wait status, not the plain exit code: a command that exits with 1 is reported as
    // 256 on Linux.
    if (const int status = pclose(pipe); status != 0) {
        out += "[exit status " + std::to_string(status) + "]";
    }
    return out;
}

// One runner process for all calls; results are separated by "--" lines.
std::vector<std::string> run_batch(const std::string& command, const std::vector<Case>& cases,
                                   const std::string& tag) {
    // The tag names the level and the runner, as in "O0-live", so that no run overwrites the input
    // of another.
    const std::string input = testing::TempDir() + "/live-three-way-" + tag + ".txt";
    {
        // The inner block closes the stream, which flushes the calls to disk before the runner
        // opens the file.
        std::ofstream out(input);
        for (const Case& c : cases) {
            out << c.call << "\n";
        }
    }
    const std::string text = run(command + " --batch < " + input + " 2>/dev/null");
    // Each "--" opens a new entry, so a separator after the last call leaves an empty one at the
    // end. That is why check asks for at least as many results as cases, not exactly as many.
    std::vector<std::string> results(1);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line == "--") {
            results.emplace_back();
        } else {
            results.back() += line + "\n";
        }
    }
    return results;
}

// qemu's harness prints the dumped bytes; the runners print their XXH3.
std::string qemu_reference(const std::string& qemu, const std::string& elf, const Case& c) {
    // Unlike the runners, qemu is started anew for each case.
    std::istringstream lines(run(qemu + " " + elf + " " + c.call));
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("kbuf bytes=")) {
            std::vector<uint8_t> bytes;
            // The digits start at 11, the length of "kbuf bytes="; "0aff" gives the bytes 0x0a and
            // 0xff.
            for (size_t i = 11; i + 1 < line.size(); i += 2) {
                bytes.push_back(static_cast<uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
            }
            char hash[40];
            std::snprintf(hash, sizeof(hash), "kbuf xxh3=0x%016llx",
                          static_cast<unsigned long long>(XXH3_64bits(bytes.data(), bytes.size())));
            line = hash;
        }
        out += line + "\n";
    }
    return out;
}

bool tools_present() {
    return std::system("command -v qemu-mips > /dev/null && command -v qemu-mipsn32 > /dev/null") == 0 &&
           std::ifstream(std::string(KERNEL_BUILD_DIR) + "/kernels-O2.elf").good();
}

// The skip and the fatal assertions return from this function only, so a test should have nothing
// left to do after calling it.
void check(const std::string& console_elf, const std::string& qemu, const std::string& reference_elf,
           const std::string& case_file, const std::string& tag) {
    if (!tools_present()) {
        GTEST_SKIP() << "MIPS cross toolchain or qemu-user not installed";
    }
    const std::vector<Case> cases = read_cases(case_file);
    ASSERT_FALSE(cases.empty());
    const auto live = run_batch(std::string(MIPSRUN) + " " + console_elf + " --live", cases, tag + "-live");
    const auto cpp = run_batch(std::string("VELTO_MIPSRUN_BUILD=") + VELTO_BUILD_ROOT +
                                   " VELTO_MIPSRUN_CACHE=" + KERNEL_BUILD_DIR + "/mipsrun-cache " +
                                   MIPSRUN_STATIC + " " + console_elf,
                               cases, tag + "-static");
    // The loop below indexes both lists by case, so a runner that stopped early has to end the
    // test here.
    ASSERT_GE(live.size(), cases.size());
    ASSERT_GE(cpp.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(live[i], cpp[i]) << "live vs C++ generator: " << c.call;
        // A case with its own expected result is never run under qemu.
        const std::string reference =
            c.expected.empty() ? qemu_reference(qemu, reference_elf, c) : c.expected;
        EXPECT_EQ(live[i], reference) << "live vs qemu: " << c.call;
    }
}

class LiveThreeWay : public testing::TestWithParam<const char*> {};

TEST_P(LiveThreeWay, KernelsAgree) {
    const std::string opt = GetParam();
    const std::string dir = KERNEL_BUILD_DIR;
    check(dir + "/kernels-" + opt + ".elf", "qemu-mips", dir + "/kernels-" + opt + "-linux.elf",
          std::string(KERNEL_SOURCE_DIR) + "/cases.txt", opt);
}

INSTANTIATE_TEST_SUITE_P(Levels, LiveThreeWay, testing::Values("O0", "O2", "Os"));

// The runners still take the ordinary O2 console build; only the reference program and the case
// list change.
TEST(LiveThreeWay64, KernelsAgreeWithQemuN32) {
    const std::string dir = KERNEL_BUILD_DIR;
    check(dir + "/kernels-O2.elf", "qemu-mipsn32", dir + "/kernels64-linux.elf",
          std::string(KERNEL_SOURCE_DIR) + "/cases64.txt", "n32");
}

} // namespace
