// The host functions at the input object's and the camera's game addresses against their game code run
// under qemu-mips (host_reference/): 10^5 random cases from one seed, each line of the host's results
// equal to the reference's. The reference holds guest memory in the console's byte order and 32-bit
// registers; the host functions work on the swizzled console memory and 64-bit register slots, so
// byte lanes, sign extension and the guest word check at the memory's edges are what differ if wrong.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "game/diagnostics/host_functions.h"
#include "game/options/port_features.h"
#include "game_diagnostics/host_reference/cases.h"
#include "tree_paths.h"

namespace {

using namespace velto_diag;

constexpr uint32_t kSeed = 20261219;
constexpr uint32_t kCount = 100000;

uint64_t sign_extended(uint32_t v) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
}

// The held and enable tests, answering what the case says and noting their arguments as the host
// function set them (whole 64-bit slots).
struct Call {
    char kind;
    uint64_t a0, a1;
};
std::vector<Call> g_calls;
uint32_t g_held = 0, g_enabled = 0;
void held_test(uint8_t*, GuestCpuContext* ctx) {
    g_calls.push_back({'h', ctx->gpr[4], ctx->gpr[5]});
    ctx->gpr[2] = sign_extended(g_held);
}
void enable_test(uint8_t*, GuestCpuContext* ctx) {
    g_calls.push_back({'e', ctx->gpr[4], ctx->gpr[5]});
    ctx->gpr[2] = sign_extended(g_enabled);
}

std::string run(const std::string& command) {
    std::string text;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[1 << 16];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            text.append(buffer, n);
        }
        pclose(pipe);
    }
    return text;
}

// The host's lines, in the reference's format.
std::vector<std::string> host_lines(uint32_t seed, uint32_t count) {
    std::vector<uint8_t> memory(16u << 20, 0);
    auto word = [&](uint32_t address) -> uint32_t& {
        return *reinterpret_cast<uint32_t*>(&memory[address & 0x1FFFFFFFu]);
    };
    bind_game_slots({held_test, enable_test});
    hr_rng rng;
    hr_seed(&rng, seed);
    std::vector<std::string> lines;
    lines.reserve(count);
    for (uint32_t n = 0; n < count; ++n) {
        hr_case c;
        hr_make_case(&rng, &c);
        velto_memory::expanded_memory_state.store(c.expanded ? 1 : 0);
        uint32_t address[5], value[5];
        hr_case_words(&c, address, value);
        for (int i = 0; i < 5; ++i) {
            if (hr_storable(address[i])) {
                word(address[i]) = value[i];
            }
        }
        g_held = c.held, g_enabled = c.enabled;
        g_calls.clear();
        GuestCpuContext ctx{};
        ctx.gpr[2] = HR_V0_BEFORE;
        ctx.gpr[4] = sign_extended(c.a0);
        ctx.gpr[5] = sign_extended(c.a1);
        ctx.gpr[6] = (static_cast<uint64_t>(c.a2_high) << 32) | c.a2; // only the low half counts
        ctx.gpr[14] = HR_T6_BEFORE;
        ctx.fpr[12] = 0x12345678'00000000ull | HR_F12_BEFORE;
        GuestFunction* const functions[] = {host_func_80097978, host_func_80097990, host_func_800979D8,
                                            host_func_8010FDEC};
        functions[c.function](memory.data(), &ctx);
        char line[256];
        int length = std::snprintf(line, sizeof line, "%u %016llx %08x %08x", n,
                                   static_cast<unsigned long long>(ctx.gpr[2]),
                                   static_cast<uint32_t>(ctx.gpr[14]), static_cast<uint32_t>(ctx.fpr[12]));
        for (int i = 0; i < 5; ++i) {
            length += std::snprintf(line + length, sizeof line - length, " %08x",
                                    hr_storable(address[i]) ? word(address[i]) : 0u);
        }
        for (const Call& call : g_calls) {
            length += std::snprintf(line + length, sizeof line - length, " %c=%016llx,%016llx", call.kind,
                                    static_cast<unsigned long long>(call.a0),
                                    static_cast<unsigned long long>(call.a1));
        }
        lines.emplace_back(line, length);
        for (int i = 0; i < 5; ++i) {
            if (hr_storable(address[i])) {
                word(address[i]) = 0;
            }
        }
    }
    velto_memory::expanded_memory_state.store(0);
    bind_game_slots({});
    return lines;
}

std::string describe(uint32_t seed, uint32_t index) {
    hr_rng rng;
    hr_seed(&rng, seed);
    hr_case c{};
    for (uint32_t n = 0; n <= index; ++n) {
        hr_make_case(&rng, &c);
    }
    char text[256];
    std::snprintf(text, sizeof text,
                  "function %u expanded %u a0=%08x a1=%08x a2=%08x held=%08x enabled=%08x E=%08x", c.function,
                  c.expanded, c.a0, c.a1, c.a2, c.held, c.enabled, c.record);
    return text;
}

TEST(HostFunctionsAgainstQemu, RandomCasesGiveTheReferencesResults) {
    const std::string elf = HOST_REFERENCE_ELF;
    if (elf.empty()) {
        GTEST_SKIP() << "no MIPS cross toolchain (gcc-mips-linux-gnu) at configure time: reference not built";
    }
    if (std::system("command -v qemu-mips > /dev/null") != 0) {
        GTEST_SKIP() << "qemu-mips (Debian's qemu-user) is not installed: the reference cannot run";
    }
    std::istringstream reference(
        run("qemu-mips '" + elf + "' " + std::to_string(kSeed) + " " + std::to_string(kCount)));
    const std::vector<std::string> host = host_lines(kSeed, kCount);
    uint32_t n = 0, differing = 0;
    for (std::string line; std::getline(reference, line) && n < kCount; ++n) {
        if (line != host[n] && ++differing <= 5) {
            ADD_FAILURE() << describe(kSeed, n) << "\n  reference: " << line << "\n  host:      " << host[n];
        }
    }
    EXPECT_EQ(n, kCount) << "the reference printed fewer lines";
    EXPECT_EQ(differing, 0u);
    // The cases reach every path: each function, the enable step's held and enabled branches.
    uint32_t calls_of[2] = {0, 0};
    for (const std::string& line : host) {
        calls_of[0] += line.find(" h=") != std::string::npos;
        calls_of[1] += line.find(" e=") != std::string::npos;
    }
    EXPECT_GT(calls_of[0], kCount / 8);
    EXPECT_GT(calls_of[1], kCount / 16);
}

} // namespace
