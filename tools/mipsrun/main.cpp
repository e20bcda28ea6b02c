// mipsrun: runs one function of a MIPS ELF natively and prints its results.
//
//   mipsrun ELF FUNC [ARG...] [--dump SYMBOL]... (--code LIB.so | --live)
//   mipsrun ELF --batch (--code LIB.so | --live) < lines of "FUNC [ARG...] [--dump SYMBOL]..."
//
// The ELF's sections are loaded into fresh console memory at their addresses; a0..a3 come from the
// arguments (decimal or 0x hex; values of 32 bits are sign-extended as registers hold them), sp points
// at a stack in console memory and ra at a return sentinel. With --code, LIB.so is the C++ generator's
// output for the ELF (built by scripts/mipsrun-static), whose section table is entered in the function
// map; with --live the live generator translates the ELF. After FUNC returns the runner prints
// "v0=0x%016llx v1=0x%016llx" and, per --dump, "SYMBOL xxh3=0x%016llx" over the symbol's bytes in the
// console's byte order. In batch mode every line is one such call on fresh console memory, and each
// call's output is followed by a line "--". Exit status 0 on success, 1 on bad input, 2 on bad usage.
#include <dlfcn.h>

#include <cfenv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <xxhash.h>

#include "elf/elf_file.h"
#include "mipsrun/elf_loader.h"
#include "mipsrun/live_mode.h"
#include "recompiler/generated_code.h"
#include "runtime/console_memory.h"
#include "runtime/function_map.h"

namespace {

constexpr uint32_t kStackTop = 0x9FF00000u;
constexpr uint32_t kReturnSentinel = 0x8FFFFFF0u;

int usage() {
    std::fputs("usage: mipsrun ELF FUNC [ARG...] [--dump SYMBOL]... (--code LIB.so | --live)\n"
               "       mipsrun ELF --batch (--code LIB.so | --live) < calls\n",
               stderr);
    return 2;
}

bool parse_arg(const std::string& text, uint64_t& out) {
    char* end = nullptr;
    errno = 0;
    const bool negative = !text.empty() && text[0] == '-';
    const uint64_t value = negative ? static_cast<uint64_t>(std::strtoll(text.c_str(), &end, 0))
                                    : std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno != 0) {
        return false;
    }
    // Registers hold 32-bit values sign-extended.
    if (!negative && value <= 0xFFFFFFFFull) {
        out = recomp::sign_extend32(static_cast<uint32_t>(value));
    } else if (negative && static_cast<int64_t>(value) >= INT32_MIN) {
        out = recomp::sign_extend32(static_cast<uint32_t>(value));
    } else {
        out = value;
    }
    return true;
}

void no_pause_self(uint8_t*) {
    std::fputs("mipsrun: the function entered an idle loop (a jump to itself)\n", stderr);
    std::exit(1);
}

struct Runner {
    Recompiler::elf::ElfFile elf;
    bool live = false;
    Recompiler::Context context; // filled for --live
};

// One call: fresh console memory, registers from the arguments, FUNC, then the result lines.
int run_call(const Runner& runner, const std::vector<std::string>& call,
             const std::vector<std::string>& dumps) {
    std::string error;
    uint32_t entry = 0;
    if (const auto* sym = runner.elf.find_symbol(call[0]); sym != nullptr) {
        entry = sym->value;
    } else {
        std::fprintf(stderr, "mipsrun: no symbol %s\n", call[0].c_str());
        return 1;
    }
    GuestCpuContext cpu{};
    recomp::reset_fpr_mode(cpu);
    cpu.status = recomp::kDefaultStatus;
    for (size_t i = 1; i < call.size(); ++i) {
        if (!parse_arg(call[i], cpu.gpr[4 + (i - 1)])) {
            std::fprintf(stderr, "mipsrun: bad argument %s\n", call[i].c_str());
            return 2;
        }
    }
    cpu.gpr[29] = recomp::sign_extend32(kStackTop);
    cpu.gpr[31] = recomp::sign_extend32(kReturnSentinel);

    recomp::ConsoleMemory memory;
    if (!memory.valid()) {
        std::fputs("mipsrun: cannot reserve console memory\n", stderr);
        return 1;
    }
    if (!mipsrun::load_sections(runner.elf, memory.rdram(), error)) {
        std::fprintf(stderr, "mipsrun: %s\n", error.c_str());
        return 1;
    }
    std::fesetround(FE_TONEAREST); // each call starts as a fresh process would

    if (runner.live) {
        auto found = runner.context.functions_by_vram.find(entry);
        if (found == runner.context.functions_by_vram.end()) {
            std::fprintf(stderr, "mipsrun: %s is not a function\n", call[0].c_str());
            return 1;
        }
        mipsrun::LiveRunRequest request;
        request.context = &runner.context;
        request.entry_function = found->second.front();
        request.rdram = memory.rdram();
        request.cpu = &cpu;
        if (const int status = mipsrun::run_live(request); status != 0) {
            return status;
        }
    } else {
        GuestFunction* function = recomp::find_function(entry);
        if (function == nullptr) {
            std::fprintf(stderr, "mipsrun: no translated function at 0x%08X\n", entry);
            return 1;
        }
        function(memory.rdram(), &cpu);
    }

    std::printf("v0=0x%016llx v1=0x%016llx\n", static_cast<unsigned long long>(cpu.gpr[2]),
                static_cast<unsigned long long>(cpu.gpr[3]));
    for (const std::string& name : dumps) {
        const auto* sym = runner.elf.find_symbol(name);
        if (sym == nullptr) {
            std::fprintf(stderr, "mipsrun: no symbol %s to dump\n", name.c_str());
            return 1;
        }
        const std::vector<uint8_t> bytes = mipsrun::read_guest_bytes(memory.rdram(), sym->value, sym->size);
        std::printf("%s xxh3=0x%016llx\n", name.c_str(),
                    static_cast<unsigned long long>(XXH3_64bits(bytes.data(), bytes.size())));
    }
    std::fflush(stdout);
    return 0;
}

// Splits "FUNC [ARG...] [--dump SYMBOL]..." into the call and its dumps.
bool split_call(const std::vector<std::string>& words, std::vector<std::string>& call,
                std::vector<std::string>& dumps) {
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--dump" && i + 1 < words.size()) {
            dumps.push_back(words[++i]);
        } else if (words[i].starts_with("--")) {
            return false;
        } else {
            call.push_back(words[i]);
        }
    }
    return !call.empty() && call.size() <= 5;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words;
    std::string code_path;
    bool live = false;
    bool batch = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--code" && i + 1 < argc) {
            code_path = argv[++i];
        } else if (arg == "--live") {
            live = true;
        } else if (arg == "--batch") {
            batch = true;
        } else {
            words.push_back(arg);
        }
    }
    if (words.empty() || (code_path.empty() == !live)) {
        return usage();
    }
    Runner runner;
    runner.live = live;
    std::string error;
    if (!Recompiler::elf::read_elf_file(words[0], runner.elf, error)) {
        std::fprintf(stderr, "mipsrun: %s\n", error.c_str());
        return 1;
    }
    Recompiler::generated_code_services.pause_self = no_pause_self;
    if (live) {
        Recompiler::elf::ContextOptions options;
        std::vector<Recompiler::elf::ContextSectionOrigin> origins;
        if (!Recompiler::elf::build_context(runner.elf, options, runner.context, origins, error)) {
            std::fprintf(stderr, "mipsrun: %s\n", error.c_str());
            return 1;
        }
    } else {
        void* library = dlopen(code_path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            std::fprintf(stderr, "mipsrun: %s\n", dlerror());
            return 1;
        }
        auto register_sections = reinterpret_cast<void (*)()>(dlsym(library, "velto_mipsrun_register"));
        if (register_sections == nullptr) {
            std::fprintf(stderr, "mipsrun: %s has no velto_mipsrun_register\n", code_path.c_str());
            return 1;
        }
        register_sections();
        recomp::init_overlays();
        const auto rows = recomp::section_rows();
        for (size_t row = 0; row < rows.size(); ++row) {
            recomp::load_section(static_cast<uint16_t>(row), rows[row].ram);
        }
    }

    if (!batch) {
        std::vector<std::string> call;
        std::vector<std::string> dumps;
        if (!split_call({words.begin() + 1, words.end()}, call, dumps)) {
            return usage();
        }
        return run_call(runner, call, dumps);
    }
    // Batch: one call per line of standard input, each followed by a line "--".
    char line[4096];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        std::vector<std::string> parts;
        for (char* w = std::strtok(line, " \t\r\n"); w != nullptr; w = std::strtok(nullptr, " \t\r\n")) {
            parts.emplace_back(w);
        }
        if (parts.empty()) {
            continue;
        }
        std::vector<std::string> call;
        std::vector<std::string> dumps;
        if (!split_call(parts, call, dumps)) {
            return usage();
        }
        if (const int status = run_call(runner, call, dumps); status != 0) {
            return status;
        }
        std::puts("--");
        std::fflush(stdout);
    }
    return 0;
}
