/*
 * Decides which host function stands at which game address and places them all in one ordered
 * pass. The environment switches select tables, the tables become a plan of address, name and
 * step, and register_function_overrides resolves each name to a function and hands it to the
 * runtime. Order carries meaning: where two entries share an address the later one stands, and the
 * one it displaced is kept for function_beneath. Game hooks are registered by name through
 * set_game_hook and take effect at the next pass. The pass can be repeated, since the switches and
 * the system-library list are fixed at first use.
 */
#include "game/integration/function_overrides.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "game/diagnostics/diagnostics.h"
#include "game/diagnostics/section_wrappers.h"
#include "game/integration/angle_helpers.h"
#include "guestos/replacements.h"
#include "runtime/function_map.h"

namespace velto {

namespace {

// One table row. The name is the key by which a pass looks for the function and the text shown
// when none is found; the step is given when the table is added to the plan.
struct Entry {
    uint32_t address;
    const char* name;
};

// Step 1 after the system-library replacements: heap bounds first, then the angle and element helpers.
constexpr Entry kHeapHooks[] = {
    {0x8001E7E0, "velto_object_distance::heap_end_hook"},
    {0x8001E830, "velto_object_distance::heap_size_hook"},
};
// Only the names listed in system_library_list are resolved by name. The other rows are found by
// address among the console services, so there the name serves for messages, and the address must
// match the services' own table.
constexpr Entry kSystemLibraryNames[] = {
    {0x8001DCA0, "status_read_stub"},
    {0x8002EF70, "guest_vi_set_special_features"},
    {0x8002F240, "vi_features_read_stub"},
    {0x8002FE70, "empty_stub"},
    {0x8002FF60, "zero_stub_a"},
    {0x8002FF90, "guest_cont_start_read"},
    {0x80030014, "cont_read_log"},
    {0x80030170, "guest_eeprom_probe"},
    {0x800301E0, "cont_init_log"},
    {0x80030550, "cont_set_channels_log"},
    {0x80030640, "guest_rumble_switch"},
    {0x800308B4, "guest_rumble_init"},
    {0x80030A10, "answer_eleven_stub"},
    {0x8002DE70, "osEepromLongRead_recomp"},
    {0x8002DF00, "osEepromLongWrite_recomp"},
    {0x80032B10, "osEepromRead_recomp"},
    {0x80032D60, "osEepromWrite_recomp"},
    {0x80031B60, "empty_runtime_stub_a"},
    {0x80031BA4, "empty_runtime_stub_b"},
};
constexpr Entry kAngleHelpers[] = {
    {0x800136E4, "velto::wrap_deg"},
    {0x800138D0, "velto::cos_deg"},
    {0x80013970, "velto::sin_deg"},
    {0x800BCCC0, "velto::element_address"},
    {0x800BCCD8, "velto::element_address_of"},
};
// Kept apart from kTargetTraces because kProjectileTraces holds the same row;
// function_override_plan adds this one only when that table is left out.
constexpr Entry kObjectLookupTrace[] = {{0x80106790, "diag_trace_object_lookup"}};
constexpr Entry kTargetTraces[] = {
    {0x800FF62C, "diag_mark_target_update_caller"},
    {0x80100368, "diag_trace_target_update"},
    {0x800DC0C0, "diag_trace_rng_call_1"},
    {0x800DC090, "diag_trace_rng_call_0"},
};
constexpr Entry kProjectileTraces[] = {
    {0x80084A60, "diag_trace_egg_setup"},     {0x800871F0, "diag_trace_egg_fire"},
    {0x8008A3C0, "diag_trace_egg_update"},    {0x8008A480, "diag_trace_egg_move"},
    {0x800CD820, "diag_trace_sweep"},         {0x800BE444, "diag_trace_nested_BE444"},
    {0x800E9E88, "diag_trace_nested_E9E88"},  {0x800E9EB4, "wrap_func_800E9EB4"},
    {0x80106790, "diag_trace_object_lookup"}, {0x8008A018, "diag_trace_nested_8A018"},
    {0x800EEB40, "diag_trace_nested_EEB40"},  {0x800EC3C4, "wrap_func_800EC3C4"},
    {0x800CD6B4, "wrap_func_800CD6B4"},       {0x800CB854, "wrap_func_800CB854"},
};
// Two of these addresses come up again later in the plan: 0x80112C3C in kCameraHooks and
// 0x800DE498 in kModelDrawHook. When both entries of such a pair resolve, the wrapper becomes the
// function beneath the hook.
constexpr uint32_t kFirstWrappers[] = {
    0x8001443C, 0x800151BC, 0x800A8E9C, 0x80014148, 0x8008C894, 0x80097C3C, 0x800CA628, 0x8010FC38,
    0x8010FE14, 0x800CA8B4, 0x800E1A58, 0x800E0B8C, 0x800E0E94, 0x800AE8A8, 0x800AE820, 0x800E2AA4,
    0x800DE2A4, 0x800DE498, 0x800DCF48, 0x800ADE2C, 0x800E2180, 0x8009C914, 0x80110770, 0x801108A0,
    0x80112A84, 0x80112D08, 0x8010FFB0, 0x800EE7F8, 0x800F1A88, 0x80112C3C, 0x800F1738, 0x800F1DCC,
    0x801125E8, 0x800EEBF0, 0x800EE780, 0x800EFD24, 0x800EF214, 0x80110790, 0x8002DCA0, 0x800979D8,
    0x80097990, 0x80097978, 0x800BCE84,
};
constexpr uint32_t kDemo7Wrappers[] = {0x8009B9B0, 0x8009E5C8};
constexpr uint32_t kStep7WrappersBeforeCamera[] = {
    0x80098140, 0x80098024, 0x8009811C, 0x80097B70, 0x80097B94,
    0x800A4338, 0x80110EFC, 0x80110E00, 0x801111D0, 0x80112D90,
};
constexpr Entry kCameraHooks[] = {
    {0x80112C3C, "velto_analog_camera::yaw_hook"},
    {0x80115750, "velto_analog_camera::pitch_hook"},
};
constexpr uint32_t kStep7WrappersAfterCamera[] = {
    0x80110588, 0x80116218, 0x80112E84, 0x8011349C, 0x800FAB50, 0x800C6A7C,
    0x8010FDEC, 0x80087920, 0x800EFA4C, 0x80110970, 0x8010FE34, 0x800A9318,
};
// 0x800EEB40 is also in kProjectileTraces. With the projectile switch on and both names
// registered, force_full_detail stands there and the trace lies beneath it.
constexpr Entry kStep7Hooks[] = {
    {0x800CAA24, "velto_widescreen::map_visibility_hook"},
    {0x800CACEC, "velto_widescreen::object_frustum_hook"},
    {0x800CA1B0, "velto_widescreen::native_planes_hook_800CA1B0"},
    {0x800CA218, "velto_widescreen::native_planes_hook_800CA218"},
    {0x800CA2A8, "velto_widescreen::native_planes_hook_800CA2A8"},
    {0x800E3E8C, "velto_widescreen::sphere_test_hook"},
    {0x8011447C, "velto_widescreen::object_pass_hook_8011447C"},
    {0x80025ED0, "velto_audio_mod::player_volume_hook"},
    {0x80016ED0, "velto_audio_mod::sequence_start_hook"},
    {0x800FB968, "velto_audio_mod::player_update_hook"},
    {0x8009C88C, "velto_coop::after_player_update_hook"},
    {0x800991B0, "velto_coop::player_frame_hook"},
    {0x800F73C4, "velto_coop::map_setup_hook"},
    {0x800F65D0, "velto_coop::identity_hook"},
    {0x8010108C, "velto_coop::actor_event_hook"},
    {0x800F54E4, "velto_coop::target_player_index_hook"},
    {0x8010038C, "velto_object_distance::actor_context_target"},
    {0x80100230, "velto_object_distance::actor_context_retention"},
    {0x800E42C0, "velto_object_distance::distance_result_hook"},
    {0x800EFFB4, "velto_object_distance::threshold_argument_hook"},
    {0x800EEB40, "velto_distant_detail::force_full_detail"},
    {0x800DD214, "velto_distant_detail::push_lod_context_800DD214"},
    {0x800DD2E8, "velto_distant_detail::push_lod_context_800DD2E8"},
    {0x800DD37C, "velto_distant_detail::push_lod_context_800DD37C"},
    {0x80094070, "velto_distant_detail::push_player_context"},
    {0x800EEAD4, "velto_distant_detail::force_player_detail"},
    {0x800D3104, "velto_object_distance::distance_pass_hook"},
    {0x800D2F44, "velto_object_distance::distance_step_hook"},
    {0x800E1C00, "velto_object_distance::distance_limit_hook"},
    {0x800EB51C, "velto_coop::object_list_hook"},
    {0x80092EC8, "velto_coop::draw_model_primary_hook"},
    {0x800941C8, "velto_coop::draw_model_lod_hook"},
    {0x8009359C, "velto_coop::draw_model_secondary_hook"},
    {0x80100D24, "velto_coop::model_instance_hook"},
    {0x800F61E4, "velto_coop::create_player_hook"},
    {0x800F43A8, "velto_forms::allocation_hook"},
    {0x80084FB0, "velto_forms::form_query_hook"},
    {0x80098E64, "velto_forms::transition_hook"},
    {0x8009E8D4, "velto_coop::game_reset_hook"},
    {0x8009EA2C, "velto_forms::dragon_get_hook"},
    {0x8009EAAC, "velto_forms::dragon_set_hook"},
    {0x8009E9D8, "velto_forms::form_result_hook"},
    {0x800B97A4, "velto_widescreen::object_pass_hook_800B97A4"},
};
// Shared by two switches, the census and the geometry sphere test, so either one brings in all
// three rows.
constexpr Entry kGeometrySphereHooks[] = {
    {0x800DDDC4, "velto_widescreen::geometry_sphere_hook_10"},
    {0x800DDF14, "velto_widescreen::geometry_sphere_hook_11"},
    {0x800DDFA0, "velto_widescreen::geometry_sphere_hook_12"},
};
constexpr Entry kModelDrawHook[] = {{0x800DE498, "velto_widescreen::model_draw_hook"}};
constexpr Entry kCensusHooks[] = {
    {0x801143A4, "velto_widescreen::census_pass_hook"},
    {0x800E9F20, "velto_widescreen::census_frame_hook"},
};
constexpr Entry kZeroStubs[] = {
    {0x80001998, "velto::return_zero_stub"},
    {0x80031178, "velto::return_zero_stub"},
    {0x80036670, "velto::return_zero_stub"},
    {0x80036728, "velto::return_zero_stub"},
};

void add(std::vector<PlannedOverride>& plan, uint8_t step, std::span<const Entry> entries) {
    for (const Entry& e : entries) {
        plan.push_back({e.address, e.name, step});
    }
}

// The name must match the registered hook letter for letter, so the address is written as eight
// upper-case hex digits: 0x800E1A58 gives wrap_func_800E1A58. That is 18 characters and the end
// mark, within the 24 of the buffer.
std::string wrapper_name(uint32_t address) {
    char text[24];
    std::snprintf(text, sizeof(text), "wrap_func_%08X", address);
    return text;
}

void add_wrappers(std::vector<PlannedOverride>& plan, uint8_t step, std::span<const uint32_t> addresses) {
    for (uint32_t address : addresses) {
        plan.push_back({address, wrapper_name(address), step});
    }
}

void return_zero_stub(uint8_t*, GuestCpuContext* ctx) {
    // Register 2 is v0, the guest's integer result.
    ctx->gpr[2] = 0;
}

// Host functions of the table that live in this component.
GuestFunction* built_in_function(std::string_view name) {
    // The keys are string literals, so the views in this map stay valid for the whole run. A
    // function added to this component needs a row here, or its plan entry is reported as
    // unresolved.
    static const std::map<std::string_view, GuestFunction*> functions = {
        {"velto::return_zero_stub", return_zero_stub},
        {"velto::wrap_deg", wrap_deg},
        {"velto::cos_deg", cos_deg},
        {"velto::sin_deg", sin_deg},
        {"velto::element_address", element_address},
        {"velto::element_address_of", element_address_of},
    };
    const auto it = functions.find(name);
    return it != functions.end() ? it->second : nullptr;
}

// The system-library members the console services provide, by the address the services list them at.
GuestFunction* service_member_at(uint32_t address) {
    for (const guestos::Replacement& r : guestos::replacement_table()) {
        if (r.address == address) {
            return r.function;
        }
    }
    return nullptr;
}

// Built once, at the first call, and never changed afterwards, so spans over it stay valid. Both
// boot and step 1 of the plan take their system-library functions from it.
const std::vector<AddressedFunction>& system_library_list() {
    static const std::vector<AddressedFunction> list = [] {
        const std::map<std::string_view, GuestFunction*> ours = {
            {"status_read_stub", status_read_stub},
            {"vi_features_read_stub", vi_features_read_stub},
            {"empty_stub", empty_stub},
            {"zero_stub_a", zero_stub_a},
            {"cont_read_log", cont_read_log},
            {"cont_init_log", cont_init_log},
            {"cont_set_channels_log", cont_set_channels_log},
        };
        std::vector<AddressedFunction> built;
        for (const Entry& e : kSystemLibraryNames) {
            const auto own = ours.find(e.name);
            // This component's own stub goes first; the console services are asked only for names
            // it does not have.
            GuestFunction* function = own != ours.end() ? own->second : service_member_at(e.address);
            if (function == nullptr) {
                std::fprintf(stderr, "[velto] no system-library member at 0x%08X (%s)\n", e.address, e.name);
                // A member without a function is left out of the list. Its plan entry can then
                // still resolve as a registered hook or a built-in function, and otherwise falls
                // back to the game's translation.
                continue;
            }
            built.push_back({e.address, function});
        }
        return built;
    }();
    return list;
}

// Guards the map returned by hooks(): whoever touches that map holds this mutex. Both are statics
// inside functions, made at first use, so a hook can be registered even while other files' globals
// are still being set up.
std::mutex& hook_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The std::less<> comparison lets find take a string_view without building a std::string first.
std::map<std::string, GuestFunction*, std::less<>>& hooks() {
    static std::map<std::string, GuestFunction*, std::less<>> registry;
    return registry;
}

// A plan name that is no system-library member, registered hook or function of this component is said
// once per process, with what stands at its address instead.
void report_unresolved(const PlannedOverride& entry, bool translated) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> said;
    std::lock_guard lock(mutex);
    // The set is keyed by name and outlives the pass. Since a pass runs after each completed
    // segment load, the same message would otherwise come back with every load.
    if (!said.insert(entry.name).second) {
        return;
    }
    std::fprintf(stderr, "[velto] hook plan: nothing registered as %s (0x%08X); %s\n", entry.name.c_str(),
                 entry.address,
                 translated ? "the game's own function runs there" : "the address is left as it is");
}

// Stricter than a general on/off reading: the text must be the single character 1, so "true" or
// "01" leaves the switch off.
bool exactly_one(const char* name) {
    return velto_diag::environment_text(name) == "1";
}

} // namespace

OverrideSwitches read_override_switches() {
    using velto_diag::value_is_on;
    OverrideSwitches switches;
    switches.demo1_target = value_is_on(std::getenv("VELTO_DIAG_DEMO1_TARGET"));
    switches.demo1_projectile = value_is_on(std::getenv("VELTO_DIAG_DEMO1_PROJECTILE"));
    switches.demo7_drift = value_is_on(std::getenv("VELTO_DIAG_DEMO7_DRIFT"));
    // The census goes by whether its variable holds any text, not by an on value as the diagnostic
    // switches above do.
    switches.census = !velto_diag::environment_text("VELTO_DIAG_WS_CULL_CENSUS").empty();
    switches.geo_sphere_aspect = exactly_one("VELTO_TEST_WS_GEO_SPHERE_ASPECT");
    switches.model_draw_aspect = exactly_one("VELTO_TEST_WS_MODEL_DRAW_ASPECT");
    switches.object_frustum_aspect_aware = value_is_on(std::getenv("VELTO_TEST_OBJECT_FRUSTUM_ASPECT_AWARE"));
    return switches;
}

// The environment is read at the first call only. Later changes to it have no effect, so every
// pass of a run works from the same plan.
const OverrideSwitches& override_switches() {
    static const OverrideSwitches switches = read_override_switches();
    return switches;
}

// Builds the list in the order in which it is placed. Moving a group changes which function wins
// at a shared address: the model draw hook of step 9 must come after the wrappers of step 5, or
// the wrapper would end up on top at 0x800DE498. The step number itself matters to the pass only
// when it is 1.
std::vector<PlannedOverride> function_override_plan(const OverrideSwitches& s) {
    std::vector<PlannedOverride> plan;
    add(plan, 1, kHeapHooks);
    add(plan, 1, kSystemLibraryNames);
    add(plan, 1, kAngleHelpers);
    // With the projectile switch on, step 4 brings the same trace for 0x80106790, so one of the
    // two rows is enough.
    if (s.demo1_target && !s.demo1_projectile) {
        add(plan, 2, kObjectLookupTrace);
    }
    if (s.demo1_target) {
        add(plan, 3, kTargetTraces);
    }
    if (s.demo1_projectile) {
        add(plan, 4, kProjectileTraces);
    }
    add_wrappers(plan, 5, kFirstWrappers);
    if (s.demo7_drift) {
        add_wrappers(plan, 6, kDemo7Wrappers);
    }
    add_wrappers(plan, 7, kStep7WrappersBeforeCamera);
    // These sit between the two wrapper groups of step 7 and after step 5, so the yaw hook
    // displaces the wrapper at 0x80112C3C and not the other way round.
    add(plan, 7, kCameraHooks);
    add_wrappers(plan, 7, kStep7WrappersAfterCamera);
    add(plan, 7, kStep7Hooks);
    if (s.census || s.geo_sphere_aspect) {
        add(plan, 8, kGeometrySphereHooks);
    }
    // Without the census, the model draw hook needs both of its switches; either one alone leaves
    // the step 5 wrapper on top.
    if (s.census || (s.model_draw_aspect && s.object_frustum_aspect_aware)) {
        add(plan, 9, kModelDrawHook);
    }
    if (s.census) {
        add(plan, 10, kCensusHooks);
    }
    add(plan, 11, kZeroStubs);
    return plan;
}

std::span<const AddressedFunction> system_library_replacements() {
    return system_library_list();
}

// Registers, replaces or, given null, removes the hook of that name. Only the registry changes
// here: the function map keeps what it has until register_function_overrides runs again.
void set_game_hook(std::string_view name, GuestFunction* function) {
    std::lock_guard lock(hook_mutex());
    if (function == nullptr) {
        // Found through the view first, so removing a name that was never registered does nothing.
        if (auto it = hooks().find(name); it != hooks().end()) {
            hooks().erase(it);
        }
        return;
    }
    hooks()[std::string(name)] = function;
}

GuestFunction* find_game_hook(std::string_view name) {
    std::lock_guard lock(hook_mutex());
    const auto it = hooks().find(name);
    return it != hooks().end() ? it->second : nullptr;
}

// Answers the function that starts exactly at the address, or null; an address in the middle of a
// function does not match. For a section at 0x80012030 of size 0x31350, address 0x8001E7E0 lies
// 0xC7B0 in, and a function with that offset is looked for.
GuestFunction* translated_function_at(uint32_t guest_address) {
    for (const recomp::SectionEntry& row : recomp::section_rows()) {
        // The lower bound is tested first because the subtraction is unsigned and would wrap for
        // an address below the section. A row that covers the address but has no function starting
        // there does not end the search; later rows are still tried.
        if (guest_address < row.ram || guest_address - row.ram >= row.size) {
            continue;
        }
        for (uint64_t i = 0; i < row.num_functions; i++) {
            if (row.ram + row.functions[i].offset == guest_address) {
                return row.functions[i].func;
            }
        }
    }
    return nullptr;
}

namespace {
// A view that owns nothing: the registered list must stay alive for as long as lookups are made.
std::span<const recomp::WrappedTranslation> g_wrapped;
} // namespace

void register_wrapped_translations(std::span<const recomp::WrappedTranslation> list) {
    // Replaces the earlier list as a whole, and passes the same list to the diagnostics so that
    // both sides work from one set of rows.
    g_wrapped = list;
    velto_diag::bind_wrapped_translations(list);
}

GuestFunction* wrapped_translation_at(uint32_t guest_address) {
    for (const recomp::WrappedTranslation& row : g_wrapped) {
        if (row.address == guest_address) {
            return row.translation;
        }
    }
    return nullptr;
}

// The wrapped list has the first word; the section table is asked only for an address that list
// does not hold, and null means neither has it.
GuestFunction* game_translation_at(uint32_t guest_address) {
    GuestFunction* wrapped = wrapped_translation_at(guest_address);
    return wrapped != nullptr ? wrapped : translated_function_at(guest_address);
}

// Lets a caller that keeps an answer of function_beneath tell when to ask again. It starts at 1,
// so a caller that begins with 0 sees a difference at once.
std::atomic<uint64_t> g_beneath_generation{1};

namespace {
std::mutex g_beneath_mutex;
std::map<uint32_t, GuestFunction*> g_beneath;

// Replaces the whole map, so an address that is no longer covered drops out. A pass with the same
// outcome leaves the number alone, and kept answers stay good.
void keep_beneath(std::map<uint32_t, GuestFunction*>&& beneath) {
    std::lock_guard lock(g_beneath_mutex);
    if (beneath != g_beneath) {
        g_beneath = std::move(beneath);
        // Raised after the new map is in place and still under the lock, so a caller that sees the
        // new number and then asks function_beneath gets that map or a later one.
        g_beneath_generation.fetch_add(1, std::memory_order_acq_rel);
    }
}
} // namespace

// Null means that the last finished pass displaced no host function at this address;
// game_translation_at gives the game's own.
GuestFunction* function_beneath(uint32_t guest_address) {
    std::lock_guard lock(g_beneath_mutex);
    const auto it = g_beneath.find(guest_address);
    return it != g_beneath.end() ? it->second : nullptr;
}

// Each entry is resolved in a fixed order: system-library member by address, registered hook by
// name, built-in function by name, and last the game's own translation. At 0x80112C3C, for
// example, the step 5 wrapper is placed first; the yaw hook then takes the address and the wrapper
// is noted as beneath it.
void register_function_overrides() {
    const std::vector<PlannedOverride> plan = function_override_plan(override_switches());
    const std::vector<AddressedFunction>& system = system_library_list();
    // The host function each address holds so far in this pass (none where the game's own stands), and
    // the one a later entry took the place of.
    std::map<uint32_t, GuestFunction*> placed, beneath;
    for (const PlannedOverride& entry : plan) {
        GuestFunction* function = nullptr;
        // Only step 1 consults the system-library list. The heap hooks and angle helpers share
        // that step, but their addresses are not in the list, so they go on to the lookups by
        // name.
        if (entry.step == 1) {
            for (const AddressedFunction& member : system) {
                if (member.address == entry.address) {
                    function = member.function;
                }
            }
        }
        if (function == nullptr) {
            function = find_game_hook(entry.name);
        }
        if (function == nullptr) {
            function = built_in_function(entry.name);
        }
        if (function == nullptr) {
            function = translated_function_at(entry.address);
            report_unresolved(entry, function != nullptr);
            // An unresolved entry also undoes the record of earlier ones: when the game's own
            // function is put back at the address, no host function stands there and none lies
            // beneath.
            placed.erase(entry.address);
            beneath.erase(entry.address);
        } else if (const auto earlier = placed.find(entry.address);
                   earlier != placed.end() && earlier->second != function) {
            // Only the function directly displaced is kept: if A, B and C take one address in
            // turn, B is beneath at the end. The same function placed twice in a row is not a
            // displacement, so nothing is ever noted as beneath itself.
            beneath[entry.address] = earlier->second;
            earlier->second = function;
        } else {
            placed[entry.address] = function;
        }
        // Null here means that no lookup found a function, not even a translation, and the address
        // is not touched.
        if (function != nullptr) {
            recomp::override_function(entry.address, function);
        }
    }
    // Handed over once the pass is complete, so until then function_beneath goes on answering from
    // the previous pass and never from a half-built map.
    keep_beneath(std::move(beneath));
}

} // namespace velto
