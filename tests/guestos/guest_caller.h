// Calls system-library replacements from hand-written guest functions the way translated code does:
// arguments in a0..a3, further words on the guest stack at sp+0x10, the call made through the function
// map at the replacement's guest address.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "guestos/replacements.h"
#include "runtime/function_map.h"
#include "runtime/guest_context.h"

namespace guestos_test {

inline uint32_t replacement_address(std::string_view name) {
    for (const guestos::Replacement& r : guestos::replacement_table()) {
        if (r.name == name && r.address != 0) {
            return r.address;
        }
    }
    ADD_FAILURE() << "no replacement address for " << name;
    return 0;
}

// Enters every replacement that has a fixed address into the function map.
inline void install_replacements() {
    for (const guestos::Replacement& r : guestos::replacement_table()) {
        if (r.address != 0) {
            recomp::override_function(r.address, r.function);
        }
    }
}

struct GuestCaller {
    uint8_t* rdram;
    GuestCpuContext* ctx;

    // Returns v0 as a 32-bit value.
    uint32_t call(std::string_view name, std::initializer_list<uint32_t> args) {
        constexpr uint64_t kFrame = 0x40;
        ctx->gpr[29] -= kFrame;
        size_t i = 0;
        for (uint32_t value : args) {
            if (i < 4) {
                ctx->gpr[4 + i] = recomp::sign_extend32(value);
            } else {
                recomp::store_u32(rdram, ctx->gpr[29] + 0x10 + 4 * (i - 4), value);
            }
            ++i;
        }
        get_function(replacement_address(name))(rdram, ctx);
        ctx->gpr[29] += kFrame;
        return static_cast<uint32_t>(ctx->gpr[2]);
    }
};

} // namespace guestos_test
