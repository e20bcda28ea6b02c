// Room integration/ owns game integration: identity, image conversion, boot replacements, function overrides.
// It may include diagnostics/ and options/.
//
// The game functions the program replaces by address, installed as one set at every game start and
// again after every code-segment load (a load enters the segment's translated functions and so puts
// the game's own functions back in place of the replacements).
//
// Hooks that belong to later parts of the game layer (camera, widescreen, two-player, audio packs,
// diagnostics wrappers) are looked up by name in one registry. A hook nobody has registered yet runs
// the game's own translated function at that address, found through the section table, and is named
// once on standard error.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/integration/system_stubs.h"
#include "runtime/function_map.h"
#include "runtime/guest_context.h"

namespace velto {

// The switches the set depends on, read once per process.
struct OverrideSwitches {
    bool demo1_target = false;                // VELTO_DIAG_DEMO1_TARGET
    bool demo1_projectile = false;            // VELTO_DIAG_DEMO1_PROJECTILE
    bool demo7_drift = false;                 // VELTO_DIAG_DEMO7_DRIFT
    bool census = false;                      // VELTO_DIAG_WS_CULL_CENSUS names a file
    bool geo_sphere_aspect = false;           // VELTO_TEST_WS_GEO_SPHERE_ASPECT is exactly "1"
    bool model_draw_aspect = false;           // VELTO_TEST_WS_MODEL_DRAW_ASPECT is exactly "1"
    bool object_frustum_aspect_aware = false; // VELTO_TEST_OBJECT_FRUSTUM_ASPECT_AWARE
};
OverrideSwitches read_override_switches();
const OverrideSwitches& override_switches();

struct PlannedOverride {
    uint32_t address;
    std::string name; // the host function's name ("wrap_func_XXXXXXXX" for diagnostics wrappers)
    uint8_t step;
};

// The entries of one pass, in installation order (later entries for the same address win).
std::vector<PlannedOverride> function_override_plan(const OverrideSwitches& switches);

// The system-library replacements, in the order the boot replacement and the table install them.
std::span<const AddressedFunction> system_library_replacements();

// Registry of the hooks named in the plan. Registering null removes a hook.
void set_game_hook(std::string_view name, GuestFunction* function);
GuestFunction* find_game_hook(std::string_view name);

// The translated function the section table holds at a guest address (at its link address), or null.
// Where a host wrapper stands in the table, that is the wrapper.
GuestFunction* translated_function_at(uint32_t guest_address);

// The translations under the host wrappers of the generated tables: the one under the wrapper at an
// address (null where none stands), and the game's own translation at an address: the one under a
// wrapper, else the section table's.
// `register_wrapped_translations` keeps the list and binds the diagnostics' wrappers to it (every
// registration of generated tables calls it, also one without the game layer).
void register_wrapped_translations(std::span<const recomp::WrappedTranslation> list);
GuestFunction* wrapped_translation_at(uint32_t guest_address);
GuestFunction* game_translation_at(uint32_t guest_address);

// Where the plan places two host functions at one address, the one that stays runs the earlier one where
// it would run the game's function, so neither is lost (the distant-detail hook over the nested-call trace
// at 0x800EEB40, for one). The earlier one, as the last pass left it, or null where the address holds one
// host function or none; the generation changes whenever a pass changes that answer for any address, and
// whenever the hooks forget the translations they looked up (velto_hooks::forget_translations), so that it
// is the one counter a hook's kept look-up is checked against. It starts at 1: 0 marks no look-up kept.
GuestFunction* function_beneath(uint32_t guest_address);
extern std::atomic<uint64_t> g_beneath_generation;
// Read by every hook's call of the routine it stands over, so it is read here without a call.
inline uint64_t beneath_generation() {
    return g_beneath_generation.load(std::memory_order_acquire);
}

// Installs the plan for the process's switches through recomp::override_function. A registered hook
// comes before this component's own function of the same name. A name that is neither installs the translated
// function at its address (or nothing when there is none, leaving the map as it is), and is named once per
// process on standard error ("[velto] hook plan: nothing registered as NAME ...").
void register_function_overrides();

} // namespace velto
