// The menu functions offered to mods, as the tests call them: registered with the runtime's base exports
// once per process, however many suites need them (the runtime keeps them for good, as at start-up), and
// called by name as translated code calls them.
#pragma once

#include "runtime/base_exports.h"
#include "runtime/guest_context.h"
#include "runtime/guest_memory.h"
#include "ui/api/ui_api.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace framework_test {

inline void register_mod_ui_exports_once() {
    static const bool registered = (recompui::register_mod_ui_exports(), true);
    (void)registered;
}

// Calls an export by name with a0-a3 and the further words at sp+16 on; v0 holds `v0_before` until the
// function sets it. The registers after the call, or nothing (and a test failure) for an unknown name.
inline std::optional<GuestCpuContext> call_export(uint8_t* rdram, uint32_t stack, const char* name,
                                                  std::initializer_list<uint32_t> args,
                                                  uint64_t v0_before = 0) {
    GuestFunction* f = recomp::find_base_export(name);
    if (f == nullptr) {
        ADD_FAILURE() << "no export " << name;
        return std::nullopt;
    }
    GuestCpuContext ctx{};
    ctx.gpr[29] = stack;
    size_t i = 0;
    for (uint32_t a : args) {
        if (i < 4)
            ctx.gpr[4 + i] = a;
        else
            recomp::GuestMemory(rdram).write_u32(stack + 16 + 4 * uint32_t(i - 4), a);
        ++i;
    }
    ctx.gpr[2] = v0_before;
    f(rdram, &ctx);
    return ctx;
}

} // namespace framework_test
