/*
 * Fills the hook tables in one pass: remembered translations are dropped, the feature modules add
 * their own hooks, the two-player and per-player form hooks are entered by name, and the overlay
 * code receives two callbacks. The functions take effect later, when the tables are used, so this
 * code needs no game memory or guest context.
 */
#include "game/coop/hook_registration.h"

#include "game/analog_camera/analog_camera.h"
#include "game/coop/actor_targeting.h"
#include "game/coop/forms.h"
#include "game/coop/map_hooks.h"
#include "game/coop/object_fixes.h"
#include "game/coop/pairing.h"
#include "game/coop/private_vertices.h"
#include "game/integration/function_overrides.h"
#include "game/integration/overlays.h"
#include "game/object_distance/distant_detail.h"
#include "game/object_distance/object_distance.h"
#include "game/widescreen/game_calls.h"
#include "game/widescreen/visibility.h"

namespace velto_game_layer {

namespace {

// The compiler does not check that a string matches the function beside it. A renamed hook still
// builds under its old string, so change the pair together, along with whatever looks the name up.
void register_coop_hooks() {
    using velto::set_game_hook;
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

} // namespace

void register_game_layer_hooks() {
    velto_hooks::forget_translations();
    velto_widescreen::register_hooks();
    velto_object_distance::register_hooks();
    velto_distant_detail::register_hooks();
    velto_analog_camera::register_hooks();
    register_coop_hooks();
    // These two go over as plain function pointers and not under a name, which lets the overlay
    // code call back into the two-player code without a lookup in the hook table.
    velto::set_overlay_hooks_registrar(velto_coop::register_overlay_hooks);
    velto::set_overlay_call_runner(velto_coop::run_overlay_update_per_player);
}

} // namespace velto_game_layer
