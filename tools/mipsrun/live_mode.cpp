// mipsrun --live: every function of the ELF goes through the live generator at load time, is entered
// in the runtime's function map, and the requested function is called on the prepared record.
#include "mipsrun/live_mode.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "recompiler/live/live_generator.h"
#include "recompiler/live/runtime_inputs.h"
#include "runtime/errors.h"
#include "runtime/function_map.h"
#include "runtime/status_register.h"

namespace mipsrun {

namespace {

void report_syscall(uint8_t*, GuestCpuContext*, uint32_t vram) {
    std::fprintf(stderr, "mipsrun: syscall at 0x%08X is not supported\n", vram);
    std::exit(1);
}

void report_idle_loop(uint8_t*) {
    std::fputs("mipsrun: the function entered an idle loop\n", stderr);
    std::exit(1);
}

// Translates the whole context once; the output lives until the process ends, since the code must
// stay while anything may call it. Batch mode calls again with the same context and reuses it.
const Recompiler::LiveGeneratorOutput* translate(const Recompiler::Context& context) {
    static const Recompiler::Context* translated = nullptr;
    static Recompiler::LiveGeneratorOutput output;
    static std::vector<int32_t> section_addresses;
    if (translated == &context && output.good) {
        return &output;
    }
    // mipsrun loads every section at its link address.
    section_addresses.clear();
    for (const auto& section : context.sections) {
        section_addresses.push_back(static_cast<int32_t>(section.ram_addr));
    }
    Recompiler::LiveGeneratorInputs inputs = Recompiler::runtime_live_inputs();
    inputs.syscall_handler = &report_syscall;
    inputs.pause_self = &report_idle_loop;
    inputs.local_section_addresses = section_addresses.data();
    inputs.reference_section_addresses = section_addresses.data();

    // The core's notes (tail calls and the like) go to standard output; keep them out of the
    // runner's result lines, which must read as the static runner's do.
    std::fflush(stdout);
    const int saved_stdout = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    Recompiler::LiveGenerator generator(context.functions.size(), inputs);
    bool translated_all = true;
    for (size_t i = 0; i < context.functions.size() && translated_all; ++i) {
        std::ostringstream text;
        if (!Recompiler::recompile_function_live(generator, context, i, text, {}, true)) {
            std::fprintf(stderr, "mipsrun: the live generator could not translate %s\n",
                         context.functions[i].name.c_str());
            translated_all = false;
        }
    }
    std::fflush(stdout);
    if (saved_stdout >= 0) {
        dup2(saved_stdout, STDOUT_FILENO);
        close(saved_stdout);
    }
    if (!translated_all) {
        return nullptr;
    }
    output = generator.finish();
    if (!output.good) {
        std::fputs("mipsrun: the live generator refused the code\n", stderr);
        return nullptr;
    }
    translated = &context;
    return &output;
}

} // namespace

int run_live(const LiveRunRequest& request) {
    const Recompiler::Context& context = *request.context;
    const Recompiler::LiveGeneratorOutput* output = translate(context);
    if (output == nullptr) {
        return 1;
    }
    for (size_t i = 0; i < context.functions.size(); ++i) {
        if (output->functions[i] != nullptr && !context.functions[i].words.empty()) {
            recomp::override_function(context.functions[i].vram, output->functions[i]);
        }
    }
    output->functions[request.entry_function](request.rdram, request.cpu);
    return 0;
}

} // namespace mipsrun
