/*
 * Scales what the game's distance routines take, return or read from memory, according to the
 * chosen level. Outer hooks publish a context with the level and the stack pointer expected at an
 * inner routine, and the inner hook acts only when its own stack pointer matches. story_distance
 * gates all of this, and the actor hooks also need distance_heap_guard. The limit hook uses no
 * context and raises a value in game memory for one call. The wrappers at the end supply the level
 * context and the inside-wrapper flag that the result and limit hooks depend on.
 */
#include "game/object_distance/object_distance.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/coop/actor_targeting.h"
#include "game/coop/pairing.h"
#include "game/diagnostics/backpack_flap.h"
#include "game/diagnostics/sway_model.h"
#include "game/diagnostics/sway_tree.h"
#include "game/hooks/game_calls.h"
#include "game/hooks/guest_check.h"
#include "game/integration/function_overrides.h"
#include "game/object_distance/distance_wrappers.h"

namespace velto_object_distance {

namespace {

using namespace velto_hooks;

constexpr uint32_t kLimitOff = 0x80127674;
constexpr uint32_t kRatioGate = 0x8012C828;
constexpr uint32_t kRatio = 0x8012C82C;
constexpr uint32_t kClampFactor = 0x8012C830;
constexpr uint32_t kRatioWritten = 0x8012C834;
constexpr uint32_t kNearRatio = 0x80125D60;
constexpr uint32_t kLimitBytes[] = {0x8012D491, 0x8012D492};
constexpr uint32_t kLimit = 0x8012D494;
constexpr uint32_t kHeapBase = 0x8007E990;
constexpr uint32_t kHeapSize = 0x8007BF00;
constexpr uint32_t kHeapUsed = 0x8003F750;
constexpr uint32_t kHeapChanges = 0x800459C8;

std::atomic<int32_t> current_level{0};

// NaN fails the comparison and infinity the second test. Zero is refused too, so callers that
// accept zero test for it separately.
bool positive_finite(float value) {
    return value > 0.0f && std::isfinite(value);
}

// The stack pointer an inner routine will see when called directly by a routine that lowers sp by
// `depth` bytes. Must be taken before that routine runs.
int64_t frame_of(const GuestCpuContext* ctx, uint32_t depth) {
    return static_cast<int64_t>(ctx->gpr[kSp]) - depth;
}

bool matches(int64_t frame, const GuestCpuContext* ctx) {
    return static_cast<int64_t>(ctx->gpr[kSp]) == frame;
}

// A null routine is skipped, so callers can pass a looked-up function without testing it.
void run(GuestFunction* routine, uint8_t* rdram, GuestCpuContext* ctx) {
    if (routine != nullptr) {
        routine(rdram, ctx);
    }
}

bool exactly_one(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// The environment is read on the first call only; later changes have no effect.
bool heap_log_enabled() {
    static const bool on = exactly_one("VELTO_DIAG_HEAP");
    return on;
}

// On by default: only the exact value "0" turns the guard off, and the guard then answers true for
// every call.
bool guard_enabled() {
    static const bool on = [] {
        const char* value = std::getenv("VELTO_TEST_DISTANCE_HEAP_GUARD");
        return value == nullptr || std::strcmp(value, "0") != 0;
    }();
    return on;
}

// The largest free block of the game heap, 0 when its free list is damaged.
uint32_t largest_free_block(const GuestCheck& g, uint32_t base, uint32_t size) {
    // The sum is widened to 64 bits so that a large size cannot wrap around and pass the upper
    // bound.
    const bool low = base >= 0x80000000u && uint64_t{base} + size <= 0x80800000u;
    const bool high = g.expanded() && base >= kExpandedHeapStart && base <= 0x80FFFFFFu &&
                      uint64_t{base} + size <= 0x81000000u;
    if (size < 64 || (base & 3) != 0 || (!low && !high)) {
        return 0;
    }
    // The free list ends at a marker in the last 0x20 bytes. For base 0x80137800 and size 0x2C8800
    // that is 0x803FFFE0.
    const uint32_t sentinel = base + size - 0x20;
    uint32_t block = g.u32(base + 0x14);
    uint32_t largest = 0;
    // The step bound ends the walk even if damaged links form a cycle.
    for (uint32_t steps = 0; steps < size / 32; ++steps) {
        if (block == sentinel) {
            return largest;
        }
        // Checked before the block is read: the fields used reach up to offset 0x14 plus four
        // bytes, hence 0x18.
        if (block < base + 0x20 || block >= sentinel || !g.room(block, 0x18)) {
            return 0;
        }
        // Offset 4 holds the block's end address, not its length. An end at or before the block,
        // or past the marker, counts as damage.
        const uint32_t end = g.u32(block + 4);
        if (end <= block || end > sentinel) {
            return 0;
        }
        largest = std::max(largest, end - block);
        block = g.u32(block + 0x14);
    }
    // The last permitted step may have just reached the marker, which is still a whole list.
    return block == sentinel ? largest : 0;
}

} // namespace

void set_level(uint32_t value) {
    current_level.store(value < 4 ? static_cast<int32_t>(value) : 0, std::memory_order_relaxed);
}

int32_t level() {
    return current_level.load(std::memory_order_relaxed);
}

// Level 3 also gives 1 here, because each caller substitutes a fixed value of its own for
// Unlimited.
float factor(int32_t level) {
    return level == 1 ? 2.0f : level == 2 ? 4.0f : 1.0f;
}

bool story_distance(uint8_t* rdram) {
    // The cheap tests come first, so at level 0 no game memory is read.
    if (rdram == nullptr || !expanded_heap() || level() == 0) {
        return false;
    }
    const GuestCheck g(rdram);
    return g.u16(game::kGameMode) == 3 && g.u8(game::kSceneByte) != game::kSceneOff &&
           !velto_coop::two_players_active(rdram);
}

// Says whether the heap has room for more loaded objects. The free-list walk is cached, while the
// used size is read afresh on each call.
bool distance_heap_guard(uint8_t* rdram) {
    if (!guard_enabled()) {
        return true;
    }
    if (rdram == nullptr) {
        return false;
    }
    const GuestCheck g(rdram);
    HeapGuardCache& cache = hook_state().guard;
    const uint32_t base = g.u32(kHeapBase);
    const uint32_t size = g.u32(kHeapSize);
    const uint32_t used = g.u32(kHeapUsed);
    const uint32_t changes = g.u32(kHeapChanges);
    // The walk is repeated only when the heap's change count, its place or size, or the memory
    // pointer differs from the cached one.
    if (!cache.valid || cache.rdram != rdram || cache.change_count != changes || cache.base != base ||
        cache.size != size) {
        cache.rdram = rdram;
        cache.change_count = changes;
        cache.base = base;
        cache.size = size;
        cache.valid = true;
        cache.largest = largest_free_block(g, base, size);
    }
    // Needs 0xC0000 bytes free in total and one block of 0x40000. With size 0x7F4000, used
    // 0x700000 leaves 0xF4000 and passes, while 0x740000 leaves 0xB4000 and fails. `used <= size`
    // must come first because the subtraction is unsigned. A damaged list has largest 0 and so
    // fails.
    const bool answer = used <= size && size - used >= 0xC0000 && cache.largest >= 0x40000;
    // Logs the first answer and then only changes, since the guard runs on many calls.
    if (heap_log_enabled() && (!cache.logged || cache.last_result != answer)) {
        std::fprintf(stderr, "[velto-heap] distance-guard=%s free=%u largest=%u\n",
                     answer ? "extended" : "native", used > size ? 0u : size - used, cache.largest);
        cache.logged = true;
        cache.last_result = answer;
    }
    return answer;
}

void run_with_level_context(uint8_t* rdram, GuestCpuContext* ctx, GuestFunction* routine) {
    HookState& state = hook_state();
    // The 0x18 bytes above the stack pointer are checked because distance_result_hook may read one
    // of the words there.
    if (!story_distance(rdram) || !GuestCheck(rdram).room(reg32(ctx, kSp), 0x18)) {
        run(routine, rdram, ctx);
        return;
    }
    const GuestCheck g(rdram);
    LevelContext offered;
    offered.level = level();
    offered.frame = frame_of(ctx, 0xF8);
    // Captured at entry, so the result hook works from this ratio even if the routine changes the
    // one in memory.
    offered.ratio = g.f32(kRatio);
    // When false, the result hook still consumes the context but leaves the ratio in memory alone.
    offered.may_write = !state.inside_wrapper && g.u32(kRatioGate) != 0;
    const Scoped<LevelContext*> offer(state.level_context, &offered);
    run(routine, rdram, ctx);
}

// The flag keeps nested level contexts from writing the ratio and makes distance_limit_hook leave
// the limit as it is.
void run_inside_wrapper(uint8_t* rdram, GuestCpuContext* ctx, GuestFunction* routine) {
    const Scoped<bool> inside(hook_state().inside_wrapper, true);
    run(routine, rdram, ctx);
}

void run_with_actor_context(uint8_t* rdram, GuestCpuContext* ctx, GuestFunction* inner,
                            ActorContext* HookState::*slot) {
    // Read before the routine runs, which is free to overwrite a0.
    const uint32_t actor = reg32(ctx, kA0);
    if (!story_distance(rdram) || !distance_heap_guard(rdram) || !GuestCheck(rdram).room(actor, 0x80)) {
        run(inner, rdram, ctx);
        return;
    }
    ActorContext offered;
    offered.level = level();
    offered.actor = actor;
    offered.frame = frame_of(ctx, 0x18);
    const Scoped<ActorContext*> offer(hook_state().*slot, &offered);
    run(inner, rdram, ctx);
}

// Widens targeting: threshold_argument_hook takes this context during the run and enlarges the
// threshold it is passed.
void actor_context_target(uint8_t* rdram, GuestCpuContext* ctx) {
    run_with_actor_context(rdram, ctx, velto_coop::nearest_target_hook, &HookState::target_context);
}

// Widens retention the other way round: squared_distance_hook takes this context and shrinks the
// distance it returns.
void actor_context_retention(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x80100230);
    run_with_actor_context(rdram, ctx, routine.function(), &HookState::retention_context);
}

void threshold_argument_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800EFFB4);
    ActorContext* context = hook_state().target_context;
    const float distance = reg_float(ctx, kA1);
    // Frame and a0 must both match, so a call at the same stack depth about something other than
    // this actor is left alone. The context is consumed only when the threshold is really changed.
    if (context != nullptr && !context->consumed && matches(context->frame, ctx) &&
        reg32(ctx, kA0) == context->actor + 4 && positive_finite(distance) && story_distance(rdram) &&
        distance_heap_guard(rdram)) {
        context->consumed = true;
        // A threshold of 1000 becomes 4000 at level 2 and 1e8 at level 3.
        const float wider = context->level == 3 ? 1e8f : distance * factor(context->level);
        ctx->gpr[kA1] = float_bits(wider);
    }
    routine.run(rdram, ctx);
}

void squared_distance_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    // Run by the distant-detail hook that stays at 0x800EEB40: what the plan placed there first runs
    // where the game's routine would (the nested-call trace, with its switch).
    static const Translation routine = Translation::beneath(0x800EEB40);
    ActorContext* context = hook_state().retention_context;
    if (context == nullptr || context->consumed || !matches(context->frame, ctx) ||
        reg32(ctx, kA1) != context->actor + 4) {
        routine.run(rdram, ctx);
        return;
    }
    context->consumed = true;
    routine.run(rdram, ctx);
    const float squared = f0(ctx);
    // Asked again after the routine, because the state may have changed since the context was
    // offered.
    if (story_distance(rdram) && distance_heap_guard(rdram) &&
        (squared == 0.0f || positive_finite(squared))) {
        const float f = factor(context->level);
        // The value is a square, so it is divided by the factor squared: at level 1, 1000000
        // (distance 1000) becomes 250000 (distance 500).
        set_f0(ctx, context->level == 3 ? 0.0f : squared / (f * f));
    }
}

void distance_pass_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800D3104);
    if (!story_distance(rdram)) {
        routine.run(rdram, ctx);
        return;
    }
    DistanceContext offered{level(), frame_of(ctx, 0xC0)};
    const Scoped<DistanceContext*> offer(hook_state().distance_context, &offered);
    routine.run(rdram, ctx);
}

// Carries the pass's context one call deeper. If the pass was entered at sp S, this hook matches
// at S - 0xC0 and offers S - 0x118 to the routines it calls directly. The level comes from the
// outer context, so a whole pass uses one level.
void distance_step_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800D2F44);
    DistanceContext* outer = hook_state().distance_context;
    if (!story_distance(rdram) || outer == nullptr || !matches(outer->frame, ctx)) {
        routine.run(rdram, ctx);
        return;
    }
    DistanceContext offered{outer->level, frame_of(ctx, 0x58)};
    const Scoped<DistanceContext*> offer(hook_state().distance_context, &offered);
    routine.run(rdram, ctx);
}

// Handles two callers: inside a distance pass the returned value itself is scaled, while under a
// level context the value is returned unchanged and the ratio in game memory is rewritten.
void distance_result_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800E42C0);
    HookState& state = hook_state();
    LevelContext* taken = nullptr;
    // Taken before the routine runs, even if a later test prevents the write.
    if (state.level_context != nullptr && !state.level_context->consumed &&
        matches(state.level_context->frame, ctx)) {
        taken = state.level_context;
        taken->consumed = true;
    }
    routine.run(rdram, ctx);
    const float c = f0(ctx);
    if (!story_distance(rdram)) {
        return;
    }
    const DistanceContext* distance = state.distance_context;
    if (distance != nullptr && matches(distance->frame, ctx) && positive_finite(c)) {
        set_f0(ctx, distance->level == 3 ? 32768.0f : c * factor(distance->level));
        return;
    }
    // c must be positive and finite because it is the divisor of the new ratio below.
    if (taken == nullptr || !taken->may_write || !positive_finite(c) || !positive_finite(taken->ratio)) {
        return;
    }
    const GuestCheck g(rdram);
    float f = c * taken->ratio;
    if (taken->ratio == g.f32(kNearRatio)) {
        const uint32_t frame = static_cast<uint32_t>(taken->frame);
        // These offsets reach into the model draw's stack frame. 0x104 lies 0xC above its entry
        // stack pointer (0x104 - 0xF8), within the range checked when the context was offered.
        const float m =
            g.checked_f32(frame + 0xD8) * g.checked_f32(frame + 0x104) * g.f32(kClampFactor) * 50.0f;
        if (m == 0.0f || positive_finite(m)) {
            // Raises the near value to at least 4000 but never above c times the ratio. With c
            // 100, ratio 50 and m 30, 3000 is raised to 4000, which is below 5000 and stays.
            f = std::fmin(std::fmax(m * c, 4000.0f), f);
        }
    }
    f = taken->level == 3 ? 1e8f : f * factor(taken->level);
    // Stored as a ratio, so that multiplying by c gives the widened distance: 4000 doubled at
    // level 1 is 8000, and 8000 / 100 stores 80.
    g.put_f32(kRatio, f / c);
    g.put_u32(kRatioWritten, 1);
}

void distance_limit_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800E1C00);
    const GuestCheck g(rdram);
    const auto limit = static_cast<int32_t>(g.u32(kLimit));
    if (!story_distance(rdram) || g.u32(kLimitOff) >= 4 || hook_state().inside_wrapper || limit <= 0) {
        routine.run(rdram, ctx);
        return;
    }
    const int32_t lvl = level();
    const uint8_t bytes[2] = {g.u8(kLimitBytes[0]), g.u8(kLimitBytes[1])};
    // Multiplied as double and capped before the cast, so the product cannot overflow int32:
    // 50000000 at level 2 would be 200000000 and becomes 134217727.
    const auto raised =
        lvl == 3 ? 100000000
                 : static_cast<int32_t>(std::fmin(134217727.0, static_cast<double>(factor(lvl)) * limit));
    g.put_u32(kLimit, static_cast<uint32_t>(raised));
    g.put_u8(kLimitBytes[0], 1);
    g.put_u8(kLimitBytes[1], 1);
    routine.run(rdram, ctx);
    // The raised limit holds for this one call; the values read before it are put back so that the
    // next call does not multiply an already raised limit.
    g.put_u32(kLimit, static_cast<uint32_t>(limit));
    g.put_u8(kLimitBytes[0], bytes[0]);
    g.put_u8(kLimitBytes[1], bytes[1]);
}

void log_heap_layout() {
    if (!heap_log_enabled()) {
        return;
    }
    const bool expanded = expanded_heap();
    std::fprintf(stderr, "[velto-heap] base=%08X end=%08X size=%08X expanded=%d\n",
                 expanded ? kExpandedHeapBase : kNativeHeapBase, expanded ? kExpandedHeapEnd : kNativeHeapEnd,
                 expanded ? kExpandedHeapSize : kNativeHeapSize, expanded ? 1 : 0);
}

// Replaces the game's routine, which is not run. End and size must describe the same heap:
// 0x81000000 - 0x7F4000 gives the expanded base 0x8080C000.
void heap_end_hook(uint8_t*, GuestCpuContext* ctx) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
        log_heap_layout();
    }
    set_reg(ctx, kV0, expanded_heap() ? kExpandedHeapEnd : kNativeHeapEnd);
}

void heap_size_hook(uint8_t*, GuestCpuContext* ctx) {
    set_reg(ctx, kV0, expanded_heap() ? kExpandedHeapSize : kNativeHeapSize);
}

// squared_distance_hook is not registered here because the distant-detail hook force_full_detail
// calls it directly.
void register_hooks() {
    using velto::set_game_hook;
    set_game_hook("velto_object_distance::actor_context_target", actor_context_target);
    set_game_hook("velto_object_distance::actor_context_retention", actor_context_retention);
    set_game_hook("velto_object_distance::threshold_argument_hook", threshold_argument_hook);
    set_game_hook("velto_object_distance::distance_pass_hook", distance_pass_hook);
    set_game_hook("velto_object_distance::distance_step_hook", distance_step_hook);
    set_game_hook("velto_object_distance::distance_result_hook", distance_result_hook);
    set_game_hook("velto_object_distance::distance_limit_hook", distance_limit_hook);
    set_game_hook("velto_object_distance::heap_end_hook", heap_end_hook);
    set_game_hook("velto_object_distance::heap_size_hook", heap_size_hook);
    set_game_hook("wrap_func_800DE498", wrap_func_800DE498);
}

} // namespace velto_object_distance

void wrap_func_800DE498(uint8_t* rdram, GuestCpuContext* ctx) {
    static const velto_hooks::Translation routine(0x800DE498);
    velto_diag::diag_flap_note_de498();
    const bool pushed = velto_diag::diag_sway_push_model_draw(rdram, ctx);
    velto_object_distance::run_with_level_context(rdram, ctx, routine.function());
    // Popped only if the push reported success, which keeps the two calls paired.
    if (pushed) {
        velto_diag::diag_sway_pop_model_draw();
    }
}

void wrap_func_80092444(uint8_t* rdram, GuestCpuContext* ctx) {
    static const velto_hooks::Translation routine(0x80092444);
    // Named so that it lives to the end of the function and covers the routine as well as the
    // diagnostics calls.
    const velto_coop::CurrentPlayerScope current(rdram, velto_hooks::reg32(ctx, velto_hooks::kA0));
    const bool pushed =
        velto_diag::diag_sway_push_player_scope(rdram, velto_hooks::reg32(ctx, velto_hooks::kA0));
    velto_object_distance::run_inside_wrapper(rdram, ctx, routine.function());
    if (pushed) {
        velto_diag::diag_sway_pop_player_scope();
    }
}
