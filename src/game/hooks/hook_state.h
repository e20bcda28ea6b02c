// Room hooks/ owns what every game hook shares: per-thread hook state, checked guest reads, game calls.
// It may include integration/ and options/.
//
// The per-thread record in which the game-layer hooks keep what one hooked call hands to the calls it
// makes: contexts offered by an outer hook and taken by an inner one at the matching stack frame, the
// camera hand-over, the current player and the draw owner. Each guest thread runs on its own host
// thread, so one record per host thread is one record per guest thread; nothing here needs a lock.
//
// Every pointer slot names a context that lives on the stack of the hook that offered it; `Offer` puts
// the previous pointer back when that hook returns, by any way out.
#pragma once

#include <cstdint>

namespace velto_hooks {

// A widened test offered to the game's sphere test by the geometry and model hooks.
struct RescueContext {
    bool consumed = false;
    int32_t game_result = 1;
    int32_t widened_result = 0; // 1 inside, 0 outside or not tested, -1 invalid
    bool may_apply = false;
    bool applied = false;
};

// The model-draw level context of the object distance.
struct LevelContext {
    int32_t level = 0;
    int64_t frame = 0;
    float ratio = 0.0f;
    bool may_write = false;
    bool consumed = false;
};

// An actor whose distance test runs under a wider reach.
struct ActorContext {
    int32_t level = 0;
    uint32_t actor = 0;
    int64_t frame = 0;
    bool consumed = false;
};

struct DistanceContext {
    int32_t level = 0;
    int64_t frame = 0;
};

// A detail choice under way (distant detail).
struct DetailContext {
    int64_t frame = 0;
    bool consumed = false;
};

// What the camera update hands to the yaw and pitch hooks inside it.
struct CameraHandOver {
    uint32_t camera = 0;
    float yaw_change = 0.0f;
    float pitch_change = 0.0f;
};

// The object distance's cache of the game heap's largest free block.
struct HeapGuardCache {
    const uint8_t* rdram = nullptr;
    uint32_t change_count = 0;
    uint32_t base = 0;
    uint32_t size = 0;
    uint32_t largest = 0;
    bool valid = false;
    bool last_result = false;
    bool logged = false;
};

// A form picked during a player's transformation.
struct FormCell {
    uint8_t value = 0;
    bool valid = false;
};

// A camera record's planes as the widened sphere test uses them: the eye and the four normals, the two
// side ones turned by the expansion factor, kept by coordinate (x of all four planes, then y, then z) so
// the four planes are tested at once. `usable` is false where the forward vector has no length.
// `radius_scale` is the widened test's radius scale, kept here for the per-object test. Made whole at
// once and read only once made, so it starts unset: a pass makes one on its hook's stack, and clearing
// its 80 bytes there was most of what entering a pass cost.
struct TurnedPlanes {
    alignas(16) float nx[4];
    alignas(16) float ny[4];
    alignas(16) float nz[4];
    float eye[3];
    float radius_scale;
    bool usable;
};

// How far the pass's turned planes are made: not before its first widened sphere test; then ready for the
// per-object test, made from a record whose forward vector has no length (no object is taken in), or not
// made from a record that cannot be read word by word (each test reads it as it can).
enum class PassPlanes : uint8_t { Untried, Ready, Unusable, Unreadable };

// The widened tests' expansion factor for one object pass: the game tests every object of a pass against
// one camera, and nothing the factor depends on (the game mode, the camera's aspect, the aspect setting,
// the window) changes within a pass, so the pass's first widened test finds it for the rest. The camera's
// planes are made before the pass as well, so its first sphere test turns them for the rest too.
struct PassFactor {
    uint32_t camera = 0;
    float k = 1.0f;
    bool valid = false;
    bool aware = false;  // found with the object switch on and the census off: the usual test
    bool widens = false; // and k > 1: the usual test tests a refused object again, widened
    bool stands = false; // and k <= 1: the usual test leaves the game's answer as it is, whatever it is
    PassPlanes planes_state = PassPlanes::Untried;
    TurnedPlanes planes; // made when `planes_state` leaves Untried
};

struct HookState {
    // Widescreen culling.
    int32_t object_pass_depth = 0;
    int32_t object_pass_id = 0;
    int32_t caller_site = 0;
    int32_t census_kind = 0;
    PassFactor* pass_factor = nullptr; // of the innermost object pass, on its hook's stack
    RescueContext* geometry_context = nullptr;
    RescueContext* model_context = nullptr;
    // Object distance and distant detail.
    LevelContext* level_context = nullptr;
    ActorContext* target_context = nullptr;
    ActorContext* retention_context = nullptr;
    DistanceContext* distance_context = nullptr;
    bool inside_wrapper = false;
    HeapGuardCache guard;
    DetailContext* lod_context = nullptr;
    DetailContext* player_context = nullptr;
    // Analog camera.
    CameraHandOver hand_over;
    // Two players.
    int32_t current_player = -1;
    bool inherit_current = false;
    int32_t actor_player_slot = -1;
    uint32_t draw_owner = 0;
    const char* draw_kind = "";
    bool private_requested = false;
    FormCell* form_result = nullptr;
};

inline HookState& hook_state() {
    static thread_local HookState state;
    return state;
}

// Sets a slot of the hook state for one scope and puts the previous value back at its end.
template <class T> class Scoped {
public:
    Scoped(T& slot, T value) : slot_(slot), previous_(slot) { slot_ = value; }
    ~Scoped() { slot_ = previous_; }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;
    const T& previous() const { return previous_; }

private:
    T& slot_;
    T previous_;
};

} // namespace velto_hooks
