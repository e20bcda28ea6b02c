/*
 * Finds the host function behind a game address and runs it, either through a Translation's kept
 * answer or through the function map with the section table as fallback. Kept answers are tagged
 * with a generation number, and raising that number makes them all stale without visiting them.
 */
#include "game/hooks/game_calls.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "game/integration/function_overrides.h"
#include "runtime/function_map.h"

namespace velto_hooks {

GuestFunction* Translation::look_up(uint64_t epoch) const {
    GuestFunction* found = beneath_ ? velto::function_beneath(address_) : nullptr;
    if (found == nullptr) {
        found = velto::game_translation_at(address_);
    }
    // The pointer is stored before the release store of the epoch; a reader that acquires a
    // matching epoch therefore sees this pointer. A miss stores 0 instead of the epoch, so under a
    // non-zero generation the next call looks again.
    function_.store(found, std::memory_order_relaxed);
    epoch_.store(found != nullptr ? epoch : 0, std::memory_order_release);
    return found;
}

void report_missing_game_function(uint32_t address) {
    static std::mutex mutex;
    static std::set<uint32_t> said;
    const std::lock_guard lock(mutex);
    // The insert succeeds only for a new address, which keeps a hook that runs every frame from
    // flooding the output.
    if (said.insert(address).second) {
        std::fprintf(stderr, "[velto] no game function at 0x%08X: the hook's call of it runs nothing\n",
                     address);
    }
}

void forget_translations() {
    velto::g_beneath_generation.fetch_add(1, std::memory_order_acq_rel);
}

bool call_game(uint32_t address, uint8_t* rdram, GuestCpuContext* ctx) {
    GuestFunction* f = recomp::find_function(address);
    if (f == nullptr) {
        f = velto::game_translation_at(address);
    }
    if (f == nullptr) {
        report_missing_game_function(address);
        return false;
    }
    f(rdram, ctx);
    return true;
}

CallResult call_lowered(uint32_t address, uint8_t* rdram, const GuestCpuContext* ctx, uint32_t lower,
                        uint32_t a0, uint32_t a1, uint32_t a2) {
    // The callee changes only this copy, so the caller's registers survive; its writes to `rdram`
    // remain.
    GuestCpuContext call = lowered_copy(ctx, lower);
    set_reg(&call, kA0, a0);
    set_reg(&call, kA1, a1);
    set_reg(&call, kA2, a2);
    // A routine that is missing, or a hook that finds no translation to run, answers 0, not the caller's v0
    // and f0.
    set_reg(&call, kV0, 0);
    set_f0(&call, 0.0f);
    if (!call_game(address, rdram, &call)) {
        return {0, 0.0f};
    }
    return {reg32(&call, kV0), f0(&call)};
}

} // namespace velto_hooks
