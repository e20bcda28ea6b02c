// Differential test of the static recompiler: every kernel of kernels/cases.txt runs once through
// scripts/mipsrun-static (ELF -> core -> C++ generator -> native) and once as a static Linux program
// under qemu, at -O0, -O2 and -Os; the printed registers and dumped memory must agree. The 64-bit
// kernels run against the n32 build under qemu-mipsn32.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tree_paths.h"
#include <fmt/format.h>
#include <unistd.h>
#include <xxhash.h>

namespace {

constexpr int kChunks = 2;

struct Case {
    std::string name;
    std::vector<std::string> args;
    bool dump = false;
    std::string expected; // console result where qemu differs; empty when qemu is the reference
};

std::vector<Case> read_cases(const std::string& path) {
    std::vector<Case> cases;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        Case c;
        if (const size_t eq = line.find(" = "); eq != std::string::npos) {
            c.expected = line.substr(eq + 3);
            line.resize(eq);
        }
        std::istringstream words(line);
        words >> c.name;
        for (std::string w; words >> w;) {
            if (w == "--dump") {
                words >> w;
                c.dump = true;
            } else {
                c.args.push_back(w);
            }
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "popen failed";
    }
    std::array<char, 4096> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        out += buffer.data();
    }
    const int status = pclose(pipe);
    if (status != 0) {
        out += fmt::format("[exit status {}]", status);
    }
    return out;
}

// qemu's dump line carries the bytes; the runner prints their XXH3.
std::string normalise_reference(const std::string& text) {
    std::istringstream lines(text);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("kbuf bytes=")) {
            const std::string hex = line.substr(11);
            std::vector<uint8_t> bytes;
            for (size_t i = 0; i + 1 < hex.size(); i += 2) {
                bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
            }
            line = fmt::format("kbuf xxh3=0x{:016x}", XXH3_64bits(bytes.data(), bytes.size()));
        }
        out += line + "\n";
    }
    return out;
}

bool tools_present() {
    return std::system("command -v qemu-mips > /dev/null && command -v qemu-mipsn32 > /dev/null") == 0 &&
           std::ifstream(fmt::format("{}/kernels-O2.elf", KERNEL_BUILD_DIR)).good();
}

void check_cases(const std::string& console_elf, const std::string& qemu, const std::string& reference_elf,
                 const std::string& case_file, int chunk) {
    if (!tools_present()) {
        GTEST_SKIP() << "MIPS cross toolchain or qemu-user not installed";
    }
    const std::vector<Case> all = read_cases(case_file);
    ASSERT_FALSE(all.empty());
    std::vector<Case> cases;
    for (size_t i = chunk; i < all.size(); i += kChunks) {
        cases.push_back(all[i]);
    }
    auto arguments = [](const Case& c) {
        std::string args;
        for (const std::string& a : c.args) {
            args += " " + a;
        }
        return args + (c.dump ? " --dump kbuf" : "");
    };
    // All calls of the chunk go through one runner process (fresh console memory per call).
    // Named by process, as ctest runs the chunks side by side, and removed once read.
    const std::string input = fmt::format("{}/batch-{}-{}-{}.txt", testing::TempDir(), qemu, chunk, getpid());
    struct RemoveOnExit {
        const std::string& path;
        ~RemoveOnExit() { std::remove(path.c_str()); }
    } remove_input{input};
    {
        std::ofstream out(input);
        for (const Case& c : cases) {
            out << c.name << arguments(c) << "\n";
        }
    }
    const std::string batch = run(fmt::format(
        "VELTO_MIPSRUN_BUILD={} VELTO_MIPSRUN_CACHE={}/mipsrun-cache {} {} --batch < {} 2>/dev/null",
        VELTO_BUILD_ROOT, KERNEL_BUILD_DIR, MIPSRUN_STATIC, console_elf, input));
    std::vector<std::string> results(1);
    std::istringstream lines(batch);
    for (std::string line; std::getline(lines, line);) {
        if (line == "--") {
            results.emplace_back();
        } else {
            results.back() += line + "\n";
        }
    }
    ASSERT_GE(results.size(), cases.size()) << batch;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string reference =
            c.expected.empty() ? normalise_reference(run(
                                     fmt::format("{} {} {}{}", qemu, reference_elf, c.name, arguments(c))))
                               : c.expected + "\n";
        EXPECT_EQ(results[i], reference) << c.name << arguments(c);
    }
}

class KernelsO32 : public testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(KernelsO32, AgreeWithQemu) {
    const auto [opt, chunk] = GetParam();
    check_cases(fmt::format("{}/kernels-{}.elf", KERNEL_BUILD_DIR, opt), "qemu-mips",
                fmt::format("{}/kernels-{}-linux.elf", KERNEL_BUILD_DIR, opt),
                fmt::format("{}/cases.txt", KERNEL_SOURCE_DIR), chunk);
}

INSTANTIATE_TEST_SUITE_P(Levels, KernelsO32,
                         testing::Combine(testing::Values("O0", "O2", "Os"), testing::Range(0, kChunks)),
                         [](const auto& info) {
                             return fmt::format("{}_{}", std::get<0>(info.param), std::get<1>(info.param));
                         });

class Kernels64 : public testing::TestWithParam<int> {};

TEST_P(Kernels64, AgreeWithQemuN32) {
    check_cases(fmt::format("{}/kernels-O2.elf", KERNEL_BUILD_DIR), "qemu-mipsn32",
                fmt::format("{}/kernels64-linux.elf", KERNEL_BUILD_DIR),
                fmt::format("{}/cases64.txt", KERNEL_SOURCE_DIR), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Chunks, Kernels64, testing::Range(0, kChunks));

} // namespace
