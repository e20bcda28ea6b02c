/*
 * Connects the game layer's modules to the code that calls them: named hooks go into the
 * replacement plan, and function pointers go to developer mode, the overlay code and the options.
 * The two set-up functions run before play, while publish_view and publish_aspect_setting pass
 * current values on to the widescreen module. Small adapters here bridge differences in argument
 * types and order between the two sides.
 */
#include "game/wiring/hook_registration.h"

#include <utility>

#include "game/analog_camera/analog_camera.h"
#include "game/coop/actor_targeting.h"
#include "game/coop/forms.h"
#include "game/coop/map_hooks.h"
#include "game/coop/object_fixes.h"
#include "game/coop/pairing.h"
#include "game/coop/private_vertices.h"
#include "game/dev_mode/coop_seam.h"
#include "game/hooks/game_calls.h"
#include "game/integration/function_overrides.h"
#include "game/integration/overlays.h"
#include "game/object_distance/distant_detail.h"
#include "game/object_distance/object_distance.h"
#include "game/options/game_layer_seam.h"
#include "game/widescreen/aspect.h"
#include "game/widescreen/visibility.h"

namespace velto_game_layer {

namespace {

void register_coop_hooks() {
    using velto::set_game_hook;
    // The string is the name the plan knows the hook by, and no compiler check ties it to the
    // function beside it, so renaming a hook means changing the plan as well.
    set_game_hook("velto_coop::after_player_update_hook", velto_coop::after_player_update_hook);
    set_game_hook("velto_coop::player_frame_hook", velto_coop::player_frame_hook);
    set_game_hook("velto_coop::map_setup_hook", velto_coop::map_setup_hook);
    set_game_hook("velto_coop::identity_hook", velto_coop::identity_hook);
    set_game_hook("velto_coop::actor_event_hook", velto_coop::actor_event_hook);
    set_game_hook("velto_coop::target_player_index_hook", velto_coop::target_player_index_hook);
    set_game_hook("velto_coop::object_list_hook", velto_coop::object_list_hook);
    set_game_hook("velto_coop::draw_model_primary_hook", velto_coop::draw_model_primary_hook);
    set_game_hook("velto_coop::draw_model_lod_hook", velto_coop::draw_model_lod_hook);
    set_game_hook("velto_coop::draw_model_secondary_hook", velto_coop::draw_model_secondary_hook);
    set_game_hook("velto_coop::model_instance_hook", velto_coop::model_instance_hook);
    set_game_hook("velto_coop::create_player_hook", velto_coop::create_player_hook);
    set_game_hook("velto_coop::game_reset_hook", velto_coop::game_reset_hook);
    set_game_hook("velto_forms::allocation_hook", velto_forms::allocation_hook);
    set_game_hook("velto_forms::form_query_hook", velto_forms::form_query_hook);
    set_game_hook("velto_forms::transition_hook", velto_forms::transition_hook);
    set_game_hook("velto_forms::dragon_get_hook", velto_forms::dragon_get_hook);
    set_game_hook("velto_forms::dragon_set_hook", velto_forms::dragon_set_hook);
    set_game_hook("velto_forms::form_result_hook", velto_forms::form_result_hook);
}

// Developer mode asks the pairing which player a port drives and which slot an object is. Before any
// port is bound, port 0 drives player 1 alone.
int player_of_port(int port) {
    if (port < 0 || port > 3) {
        return -1;
    }
    // Held through the bound_player call below, so code that takes the same mutex cannot change a
    // binding between the scan and the lookup.
    const std::lock_guard lock(velto_coop::state_mutex());
    bool any_bound = false;
    for (const auto& assignment : velto_coop::state().port_assignment) {
        any_bound = any_bound || assignment.load() != 0;
    }
    // The fallback ends with the first binding on any port. With none, port 0 gives 0 and port 2
    // gives -1; once port 2 is bound, port 0 too is answered by bound_player.
    if (!any_bound) {
        return port == 0 ? 0 : -1;
    }
    return velto_coop::bound_player(static_cast<uint32_t>(port));
}

int player_index_of(const uint8_t* rdram, uint32_t object) {
    // The cast bridges the query's const signature and the pairing's non-const one.
    return velto_coop::player_index_of(const_cast<uint8_t*>(rdram), object);
}

} // namespace

void register_game_layer_hooks() {
    velto_hooks::forget_translations();
    velto_widescreen::register_hooks();
    velto_object_distance::register_hooks();
    velto_distant_detail::register_hooks();
    velto_analog_camera::register_hooks();
    // Indices count from 0, so 1 is the second player. Without a live pairing the answer is false
    // and the index is not looked up.
    velto_analog_camera::set_second_player_query([](uint8_t* rdram, uint32_t player) {
        return velto_coop::pairing_live(rdram) && velto_coop::player_index_of(rdram, player) == 1;
    });
    register_coop_hooks();
    velto_dev_coop::CoopQueries queries;
    queries.player_of_port = player_of_port;
    queries.player_index_of = player_index_of;
    velto_dev_coop::set_coop_queries(queries);
    velto::set_overlay_hooks_registrar(velto_coop::register_overlay_hooks);
    velto::set_overlay_call_runner(velto_coop::run_overlay_update_per_player);
}

void install_option_hooks() {
    velto_options::GameLayerHooks hooks;
    hooks.set_object_distance_mode = velto_object_distance::set_level;
    // The options take the level as a plain uint32_t, so the lambda converts it from the module's
    // own type.
    hooks.get_object_distance_mode = [] { return static_cast<uint32_t>(velto_object_distance::level()); };
    hooks.set_distant_detail_enabled = velto_distant_detail::set_enabled;
    hooks.install_analog_camera_config = velto_analog_camera::install_config;
    hooks.clamp_min_resolution = velto::clamp_min_resolution;
    hooks.expanded_aspect_ratio = velto::expanded_aspect_ratio;
    hooks.target_aspect_ratio = [](uint32_t mode, int32_t width, int32_t height, float ratio) {
        return velto::target_aspect_ratio(static_cast<int>(mode), width, height, ratio);
    };
    velto_options::install_game_layer_hooks(std::move(hooks));
}

void publish_view(int width, int height, int aspect_mode) {
    // The mode moves from last to first here. All three are ints, so a swapped pair would still
    // compile.
    velto_widescreen::set_view(aspect_mode, width, height);
}

void publish_aspect_setting(int aspect_mode) {
    velto_widescreen::set_aspect_mode(aspect_mode);
}

} // namespace velto_game_layer
