// mipsrun: runs one function of a MIPS ELF natively and prints its results.
//
//   mipsrun ELF FUNC [ARG...] [--dump SYMBOL]... (--code LIB.so | --live)
//
// The ELF's sections are loaded into fresh console memory at their addresses; a0..a3 come from the
// arguments (decimal or 0x hex; values of 32 bits are sign-extended as registers hold them), sp points
// at a stack in console memory and ra at a return sentinel. With --code, LIB.so is the C++ generator's
// output for the ELF (built by scripts/mipsrun-static), whose section table is entered in the function
// map; with --live the live generator translates the ELF. After FUNC returns the runner prints
// "v0=0x%016llx v1=0x%016llx" and, per --dump, "SYMBOL xxh3=0x%016llx" over the symbol's bytes in the
// console's byte order. Exit status 0 on success, 1 on bad input, 2 on bad usage.
#include <dlfcn.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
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
    std::fputs("usage: mipsrun ELF FUNC [ARG...] [--dump SYMBOL]... (--code LIB.so | --live)\n", stderr);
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

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    std::vector<std::string> dumps;
    std::string code_path;
    bool live = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dump" && i + 1 < argc) {
            dumps.emplace_back(argv[++i]);
        } else if (arg == "--code" && i + 1 < argc) {
            code_path = argv[++i];
        } else if (arg == "--live") {
            live = true;
        } else if (arg.starts_with("--")) {
            return usage();
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() < 2 || positional.size() > 6 || (code_path.empty() == !live)) {
        return usage();
    }

    std::string error;
    Recompiler::elf::ElfFile elf;
    if (!Recompiler::elf::read_elf_file(positional[0], elf, error)) {
        std::fprintf(stderr, "mipsrun: %s\n", error.c_str());
        return 1;
    }
    uint32_t entry = 0;
    if (const auto* sym = elf.find_symbol(positional[1]); sym != nullptr) {
        entry = sym->value;
    } else {
        std::fprintf(stderr, "mipsrun: no symbol %s in %s\n", positional[1].c_str(), positional[0].c_str());
        return 1;
    }
    GuestCpuContext cpu{};
    recomp::reset_fpr_mode(cpu);
    cpu.status = recomp::kDefaultStatus;
    for (size_t i = 2; i < positional.size(); ++i) {
        if (!parse_arg(positional[i], cpu.gpr[4 + (i - 2)])) {
            std::fprintf(stderr, "mipsrun: bad argument %s\n", positional[i].c_str());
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
    if (!mipsrun::load_sections(elf, memory.rdram(), error)) {
        std::fprintf(stderr, "mipsrun: %s\n", error.c_str());
        return 1;
    }
    Recompiler::generated_code_services.pause_self = no_pause_self;

    if (live) {
        Recompiler::elf::ContextOptions options;
        Recompiler::Context context;
        std::vector<Recompiler::elf::ContextSectionOrigin> origins;
        if (!Recompiler::elf::build_context(elf, options, context, origins, error)) {
            std::fprintf(stderr, "mipsrun: %s\n", error.c_str());
            return 1;
        }
        mipsrun::LiveRunRequest request;
        request.context = &context;
        auto found = context.functions_by_vram.find(entry);
        if (found == context.functions_by_vram.end()) {
            std::fprintf(stderr, "mipsrun: %s is not a function\n", positional[1].c_str());
            return 1;
        }
        request.entry_function = found->second.front();
        request.rdram = memory.rdram();
        request.cpu = &cpu;
        if (const int status = mipsrun::run_live(request); status != 0) {
            return status;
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
        const auto* sym = elf.find_symbol(name);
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
