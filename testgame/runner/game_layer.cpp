/*
 * Points the function map at the test game's fixed addresses to other code, in one of two ways:
 * the section table's host functions, or the game's own translations plus three of the
 * diagnostics' functions. Both walk kFixedRoutines and change the map through
 * recomp::override_function. A file-level flag makes the first way put a checking function in
 * front of the segment loader's replacement, which then runs inside it. That flag is read only
 * while the replacements are entered, so check_map_at_segment_loads has to be called before
 * enter_section_replacements.
 */
#include "testgame/runner/game_layer.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "fixed_routines.h"
#include "game/diagnostics/host_functions.h"
#include "game/integration/function_overrides.h"
#include "game/wiring/section_replacements.h"
#include "runtime/function_map.h"
#include "runtime/guest_memory.h"

namespace testgame {

namespace {

constexpr uint32_t kSegmentLoader = 0x80019EC0;
bool map_check = false;
GuestFunction* segment_loader = nullptr;

std::vector<uint32_t> plan_addresses() {
    std::vector<uint32_t> addresses;
    for (const velto::PlannedOverride& entry : velto::function_override_plan(velto::override_switches())) {
        addresses.push_back(entry.address);
    }
    std::sort(addresses.begin(), addresses.end());
    // std::unique drops only neighbouring duplicates, hence the sort before it. An address planned
    // twice would otherwise count twice in the map check.
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    return addresses;
}

std::vector<GuestFunction*> map_at(const std::vector<uint32_t>& addresses) {
    std::vector<GuestFunction*> functions;
    for (uint32_t address : addresses) {
        functions.push_back(recomp::find_function(address));
    }
    return functions;
}

// Compares position by position, so both lists must come from map_at over the same addresses. Two
// null entries count as the same.
size_t same(const std::vector<GuestFunction*>& a, const std::vector<GuestFunction*>& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        n += a[i] == b[i] ? 1 : 0;
    }
    return n;
}

// The segment loader's replacement between looks at what the function map holds at the hook plan's
// addresses: the load enters the segment's translations over the hooks there and the installer it runs
// must put them back, and running the installer once more must change nothing.
void checked_segment_load(uint8_t* rdram, GuestCpuContext* ctx) {
    const recomp::GuestMemory memory(rdram);
    // The arguments are read before the load runs, since the loader gets the same context and may
    // change its registers.
    const auto destination = static_cast<uint32_t>(ctx->gpr[5]);
    const auto first = static_cast<uint32_t>(ctx->gpr[7]);
    // The fifth argument lies on the guest stack at sp + 0x10. If it cannot be read, end equals
    // first, the length is zero and no address counts as in the segment.
    const uint32_t end = memory.read_u32(static_cast<uint32_t>(ctx->gpr[29]) + 0x10).value_or(first);
    const std::vector<uint32_t> addresses = plan_addresses();
    const size_t in_segment =
        static_cast<size_t>(std::count_if(addresses.begin(), addresses.end(), [&](uint32_t a) {
            // The first test keeps the unsigned subtraction from wrapping. With destination
            // 0x80200000, first 0x1000 and end 0x3000, the address 0x80201FFC counts and
            // 0x80202000 does not.
            return a >= destination && a - destination < end - first;
        }));
    const std::vector<GuestFunction*> before = map_at(addresses);
    segment_loader(rdram, ctx);
    const std::vector<GuestFunction*> after = map_at(addresses);
    velto::register_function_overrides();
    const std::vector<GuestFunction*> again = map_at(addresses);
    std::printf(
        "map check: %zu plan addresses, %zu in the segment, %zu the same after the load, %zu the same "
        "after the installer ran again\n",
        addresses.size(), in_segment, same(before, after), same(after, again));
}

} // namespace

void check_map_at_segment_loads() {
    map_check = true;
}

void enter_section_replacements() {
    for (const FixedRoutine& routine : kFixedRoutines) {
        for (const velto::NamedReplacement& replacement : velto::section_table_replacements()) {
            if (replacement.address != routine.address) {
                continue;
            }
            GuestFunction* function = replacement.function;
            if (map_check && routine.address == kSegmentLoader) {
                // The real replacement is kept before the map gets the checking function, which
                // calls it through this pointer.
                segment_loader = function;
                function = checked_segment_load;
            }
            recomp::override_function(routine.address, function);
        }
    }
}

void enter_unwrapped_routines() {
    for (const FixedRoutine& routine : kFixedRoutines) {
        // An address without a translation keeps what the map already holds.
        if (GuestFunction* translation = velto::game_translation_at(routine.address)) {
            recomp::override_function(routine.address, translation);
        }
    }
    velto_diag::bind_game_slots({velto::game_translation_at(velto_diag::kHeldTestAddress),
                                 velto::game_translation_at(velto_diag::kEnableTestAddress)});
    recomp::override_function(0x80097978, velto_diag::host_func_80097978);
    recomp::override_function(0x80097990, velto_diag::host_func_80097990);
    recomp::override_function(0x800979D8, velto_diag::host_func_800979D8);
}

} // namespace testgame
