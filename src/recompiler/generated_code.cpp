/*
 * Defines the one service table that generated code calls through, prefilled with plain function
 * pointers so its defaults are in place before any dynamic initialiser runs.
 */
#include "recompiler/generated_code.h"

#include <cstdio>
#include <cstdlib>

namespace Recompiler {
namespace {

void missing_syscall(uint8_t*, GuestCpuContext*, uint32_t vram) {
    std::fprintf(stderr, "Unhandled syscall at 0x%08X\n", vram);
    std::exit(1);
}

void missing_pause_self(uint8_t*) {
    std::fprintf(stderr, "Guest code entered an idle loop and no scheduler is present\n");
    // Keeps the rule that pause_self never returns.
    std::exit(1);
}

void missing_trigger_event(uint8_t*, GuestCpuContext*, uint32_t index) {
    std::fprintf(stderr, "Event %u triggered but no event handler is present\n", index);
    std::exit(1);
}

} // namespace

// Values follow the field order of GeneratedCodeServices, so the two nulls are yield_pending and
// check_yield.
GeneratedCodeServices generated_code_services = {missing_syscall, missing_pause_self, nullptr, nullptr,
                                                 missing_trigger_event};

} // namespace Recompiler
