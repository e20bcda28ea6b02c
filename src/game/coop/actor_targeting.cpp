/*
 * Points chosen actors at one of the two players by changing what the game's own queries answer
 * while such an actor updates. Loading a known overlay puts a hook at its entry; the hook picks a
 * player by distance, sets that slot in the shared hook state, refreshes the game's cached player
 * data, runs the real update and restores the cached bytes. While the slot is set, the
 * player-index hook answers with it, and the dispatcher's runner swaps a small overlay's two state
 * words for that slot's own. When a check fails, the game's code runs unchanged.
 */
#include "game/coop/actor_targeting.h"

#include <atomic>
#include <cmath>
#include <unordered_map>

#include "game/coop/pairing.h"
#include "game/hooks/game_calls.h"
#include "game/hooks/guest_check.h"
#include "game/hooks/hook_state.h"
#include "runtime/function_map.h"

namespace velto_coop {

namespace {

using namespace velto_hooks;

constexpr uint32_t kCachedPlayerData = 0x80136F50;
constexpr uint32_t kCachedPlayerBytes = 24;
// Seven of these kinds have a row in kHookedOverlays; the eighth, 0x01A40133, is routed by
// run_overlay_update_per_player. A kind missing here makes actor_kind_of answer nullopt, so its
// hook would only run the plain entry.
constexpr uint32_t kKinds[] = {0x000A011A, 0x01A10150, 0x01A20131, 0x01A40133,
                               0x01A9046B, 0x02EF035C, 0x02F70464, 0x03040426};
constexpr uint32_t kOverlayBase = 0x80800000;
constexpr uint32_t kRoutedOverlay = 0x215DD10;
constexpr uint32_t kRoutedEntry = 0x808000E8;
constexpr uint32_t kRoutedKind = 0x01A40133;
constexpr uint32_t kStateOverlay = 0x2160040;
constexpr uint32_t kStateEntries[] = {0x80800000, 0x80800068};
constexpr uint32_t kStateOffset = 0x1D0;

struct HookedOverlay {
    uint32_t rom;
    uint32_t offset;
    uint32_t kind;
    uint32_t excluded_state;
    GuestFunction* hook;
    // What the function map held at the entry when the overlay was loaded, before the hook took its place.
    std::atomic<GuestFunction*>* loaded;
};

template <uint32_t Rom, uint32_t Offset> std::atomic<GuestFunction*> loaded_entry{nullptr};

// The calling thread's memories, dropped when a map setup (on any thread) started a new map.
struct ThreadTargets {
    uint64_t generation = 0;
    std::unordered_map<uint32_t, ActorChoice> choices;
    OverlayStateRecord overlay[2];
};

// Call this again after running game code instead of relying on an earlier reference: a change of
// generation is noticed only here.
ThreadTargets& targets() {
    static thread_local ThreadTargets memory;
    const uint64_t generation = map_generation();
    if (memory.generation != generation) {
        memory.choices.clear();
        memory.overlay[0] = memory.overlay[1] = OverlayStateRecord{};
        memory.generation = generation;
    }
    return memory;
}

std::atomic<uint32_t> state_overlay_address{0};

uint32_t game_call(uint32_t address, uint8_t* rdram, const GuestCpuContext* ctx, uint32_t a0,
                   uint32_t a1 = 0) {
    return call_lowered(address, rdram, ctx, 128, a0, a1).v0;
}

bool read_finite(const GuestCheck& g, uint32_t address, float out[3]) {
    if (!g.room(address, 12)) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        out[i] = g.f32(address + 4 * static_cast<uint32_t>(i));
        if (!std::isfinite(out[i])) {
            return false;
        }
    }
    return true;
}

double squared_distance(const float a[3], const float b[3]) {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    return sum;
}

// Runs `entry` for the actor in a0 with the player chosen for it.
void per_player_update(uint8_t* rdram, GuestCpuContext* ctx, GuestFunction* entry, uint32_t kind,
                       uint32_t excluded_state) {
    const GuestCheck g(rdram);
    const uint32_t actor = reg32(ctx, kA0);
    // actor_kind_of answers nullopt for an unknown kind, which compares unequal to any number, so
    // such an actor takes the plain path too.
    if (!targeting_preconditions(rdram) || !g.room(actor, 0x80) || actor_kind_of(rdram, ctx, actor) != kind) {
        entry(rdram, ctx);
        return;
    }
    const int slot = choose_player_for_actor(rdram, ctx, actor, kind, excluded_state);
    if (slot < 0) {
        entry(rdram, ctx);
        return;
    }
    const Scoped<int32_t> chosen(hook_state().actor_player_slot, slot);
    // These bytes are shared game data, so they are saved before the refresh and written back
    // after the update; otherwise later game code would go on with this actor's player. The slot
    // is already set, so the refresh can see it.
    uint8_t cached[kCachedPlayerBytes];
    g.memory().read(kCachedPlayerData, cached, sizeof(cached));
    GuestCpuContext refresh = lowered_copy(ctx, 128);
    call_game(0x8010D1E8, rdram, &refresh);
    entry(rdram, ctx);
    g.memory().write(kCachedPlayerData, cached, sizeof(cached));
}

GuestFunction* overlay_entry(uint32_t rom, uint32_t address) {
    return recomp::get_section_function(rom, address);
}

template <uint32_t Rom, uint32_t Offset, uint32_t Kind, uint32_t Excluded>
void overlay_actor_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    // Looked up by ROM section and built address, not in the function map: at the load address the
    // map holds this very hook, and asking there would lead straight back into it.
    GuestFunction* entry = overlay_entry(Rom, kOverlayBase + Offset);
    if (entry == nullptr) {
        // No translation to run per player: the actor's update runs as the overlay's load left it.
        velto_hooks::report_missing_game_function(kOverlayBase + Offset);
        if (GuestFunction* loaded = loaded_entry<Rom, Offset>.load(std::memory_order_relaxed)) {
            loaded(rdram, ctx);
        }
        return;
    }
    per_player_update(rdram, ctx, entry, Kind, Excluded);
}

// One overlay actor's row: its hook and the entry the hook falls back to.
template <uint32_t Rom, uint32_t Offset, uint32_t Kind, uint32_t Excluded> constexpr HookedOverlay hooked() {
    return {Rom,
            Offset,
            Kind,
            Excluded,
            overlay_actor_hook<Rom, Offset, Kind, Excluded>,
            &loaded_entry<Rom, Offset>};
}

constexpr HookedOverlay kHookedOverlays[] = {
    hooked<0x1F9D080, 0x64, 0x01A10150, 0>(),       hooked<0x1F9DE20, 0x0C, 0x01A20131, 0>(),
    hooked<0x1FBCDC0, 0x18, 0x02EF035C, 0>(),       hooked<0x20058F0, 0xA0, 0x02F70464, 0>(),
    hooked<0x200F1F0, 0x54, 0x03040426, 0>(),       hooked<0x200F9B0, 0x5C, 0x01A9046B, 0>(),
    hooked<0x2025560, 0x4C, 0x000A011A, 0x10000>(),
};

// The small overlay's state run under the slot's own copy.
void run_with_slot_state(uint8_t* rdram, GuestCpuContext* ctx, GuestFunction* entry, int slot) {
    const GuestCheck g(rdram);
    const uint32_t at = state_overlay_address.load(std::memory_order_relaxed) + kStateOffset;
    if (!g.room(at, 8)) {
        entry(rdram, ctx);
        return;
    }
    OverlayStateRecord& mine = targets().overlay[slot];
    // With no record yet, word0 starts as the bitwise complement of what the game returns, so it
    // is certain to differ from that value; word1 starts at 0.
    if (!mine.valid) {
        mine = {~game_call(0x8001211C, rdram, ctx, 0), 0, true};
    }
    const uint32_t saved[2] = {g.u32(at), g.u32(at + 4)};
    g.put_u32(at, mine.word0);
    g.put_u32(at + 4, mine.word1);
    entry(rdram, ctx);
    // Fetched anew because a map setup may have happened inside entry: targets() then empties the
    // old records first, and these words count for the new generation.
    OverlayStateRecord& after = targets().overlay[slot];
    after = {g.u32(at), g.u32(at + 4), true};
    g.put_u32(at, saved[0]);
    g.put_u32(at + 4, saved[1]);
}

} // namespace

bool targeting_preconditions(uint8_t* rdram) {
    const GuestCheck g(rdram);
    if (g.u16(game::kGameMode) != 3 || g.u8(game::kSceneByte) == game::kSceneOff) {
        return false;
    }
    const uint32_t first = g.u32(game::kPlayerTable);
    const uint32_t second = g.u32(game::kPlayerTable + 4);
    return g.word(first) && g.word(second) && first != second && two_players_active(rdram);
}

std::optional<uint32_t> actor_kind_of(uint8_t* rdram, const GuestCpuContext* ctx, uint32_t actor) {
    const GuestCheck g(rdram);
    if (!g.room(actor, 0x80)) {
        return std::nullopt;
    }
    const uint32_t descriptor = game_call(0x80100368, rdram, ctx, actor);
    if (!g.word(descriptor)) {
        return std::nullopt;
    }
    const uint32_t kind = g.u32(descriptor);
    for (uint32_t known : kKinds) {
        if (kind == known) {
            return kind;
        }
    }
    return std::nullopt;
}

// An excluded_state of 0 turns that test off. When the answer is false, out may be untouched or
// partly written, so callers must not use it.
bool player_position(uint8_t* rdram, const GuestCpuContext* ctx, int slot, uint32_t excluded_state,
                     float out[3]) {
    const auto index = static_cast<uint32_t>(slot);
    if (game_call(0x800F6438, rdram, ctx, index) == 0 || game_call(0x800F6478, rdram, ctx, index) == 0) {
        return false;
    }
    if (excluded_state != 0 && game_call(0x800F64A4, rdram, ctx, index, excluded_state) != 0) {
        return false;
    }
    // Space for three floats below the caller's stack pointer. The call gets a stack lowered by
    // 128: with sp at 0x1000, its frames start at 0xF80 and the floats at 0xFE0 stay clear of
    // them.
    const uint32_t place = reg32(ctx, kSp) - 32;
    game_call(0x800F5A00, rdram, ctx, index, place);
    const GuestCheck g(rdram);
    for (int i = 0; i < 3; ++i) {
        out[i] = g.f32(place + 4 * static_cast<uint32_t>(i));
        if (!std::isfinite(out[i])) {
            return false;
        }
    }
    return true;
}

int choose_player_for_actor(uint8_t* rdram, const GuestCpuContext* ctx, uint32_t actor, uint32_t kind,
                            uint32_t excluded_state) {
    const GuestCheck g(rdram);
    float position[3];
    if (!read_finite(g, actor + 4, position)) {
        return -1;
    }
    double d[2] = {0.0, 0.0};
    bool available[2] = {false, false};
    for (int slot = 0; slot < 2; ++slot) {
        float p[3];
        available[slot] = player_position(rdram, ctx, slot, excluded_state, p);
        if (available[slot]) {
            d[slot] = squared_distance(position, p);
        }
    }
    if (!available[0] && !available[1]) {
        return -1;
    }
    // With both players available the nearer wins and a tie goes to slot 0. Availability is tested
    // first because a missing player's distance is still 0.0 and would look nearest.
    int result = !available[0] ? 1 : !available[1] ? 0 : (d[1] < d[0] ? 1 : 0);
    const uint32_t first_word = g.u32(actor);
    auto& choices = targets().choices;
    const auto it = choices.find(actor);
    // Another actor may now live at the same address, so a remembered choice counts only while the
    // first word and kind match and its player is still available.
    if (it != choices.end() && it->second.first_word == first_word && it->second.kind == kind &&
        (it->second.slot == 0 || it->second.slot == 1) && available[it->second.slot]) {
        const int kept = it->second.slot;
        const uint32_t range = g.u16(actor + 0x7C);
        // Squared like the distances: a range of 300 gives 90000, and a range of 0 is taken as
        // 5000, giving 25000000.
        const double reach = range == 0 ? 25000000.0 : static_cast<double>(range) * range;
        // With this halfword at 3072 or more and the kept player within reach, the choice stays
        // even if the other player is much nearer.
        if (g.u16(actor + 0x72) >= 3072 && d[kept] <= reach) {
            result = kept;
        } else if (d[result] >= 0.64 * d[kept]) {
            // Otherwise the other player must come under 0.8 of the kept one's distance, 0.64
            // being 0.8 squared. With the kept player at 100, one at 85 gives 7225 against 6400
            // and changes nothing; one at 79 gives 6241 and takes over.
            result = kept;
        }
    }
    choices[actor] = ActorChoice{first_word, kind, result};
    return result;
}

void clear_actor_choices() {
    ThreadTargets& memory = targets();
    memory.choices.clear();
    memory.overlay[0] = memory.overlay[1] = OverlayStateRecord{};
    hook_state().actor_player_slot = -1;
}

std::optional<ActorChoice> actor_choice(uint32_t actor) {
    const auto& choices = targets().choices;
    const auto it = choices.find(actor);
    return it != choices.end() ? std::optional<ActorChoice>(it->second) : std::nullopt;
}

void target_player_index_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800F54E4);
    const int32_t slot = hook_state().actor_player_slot;
    if (slot >= 0) {
        set_reg(ctx, kV0, static_cast<uint32_t>(slot));
        return;
    }
    routine.run(rdram, ctx);
}

void nearest_target_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x8010038C);
    const GuestCheck g(rdram);
    const uint32_t actor = reg32(ctx, kA0);
    float position[3];
    float target[3];
    float second[3];
    if (targeting_preconditions(rdram) && actor_kind_of(rdram, ctx, actor) &&
        read_finite(g, actor + 4, position) && read_finite(g, reg32(ctx, kA1), target) &&
        player_position(rdram, ctx, 1, 0, second) &&
        squared_distance(position, second) < squared_distance(position, target)) {
        const uint32_t place = reg32(ctx, kSp) - 32;
        for (int i = 0; i < 3; ++i) {
            g.put_f32(place + 4 * static_cast<uint32_t>(i), second[i]);
        }
        set_reg(ctx, kA1, place);
        const uint64_t sp = ctx->gpr[kSp];
        // The routine runs on the live context so that its results reach the caller. Lowering sp
        // by 128 keeps its frames below the position stored at sp - 32, and the full 64-bit value
        // is put back afterwards.
        ctx->gpr[kSp] = sp - 128;
        routine.run(rdram, ctx);
        ctx->gpr[kSp] = sp;
        return;
    }
    routine.run(rdram, ctx);
}

void register_overlay_hooks(uint32_t rom, uint32_t load_address, uint32_t size) {
    if (rom == kStateOverlay) {
        state_overlay_address.store(load_address, std::memory_order_relaxed);
    }
    for (const HookedOverlay& row : kHookedOverlays) {
        if (row.rom == rom && size > row.offset) {
            GuestFunction* loaded = recomp::find_function(load_address + row.offset);
            // When an overlay is loaded again at the same address, the map may still hold the
            // hook. Saving that as the fallback would make the hook call itself without end.
            if (loaded != row.hook) {
                row.loaded->store(loaded, std::memory_order_relaxed);
            }
            recomp::override_function(load_address + row.offset, row.hook);
        }
    }
}

void run_overlay_update_per_player(uint8_t* rdram, GuestCpuContext* ctx, GuestFunction* entry) {
    if (!targeting_preconditions(rdram)) {
        entry(rdram, ctx);
        return;
    }
    if (entry == overlay_entry(kRoutedOverlay, kRoutedEntry)) {
        per_player_update(rdram, ctx, entry, kRoutedKind, 0);
        return;
    }
    const int32_t slot = hook_state().actor_player_slot;
    // per_player_update sets the slot, so the swap applies when this overlay is dispatched from
    // inside such an update. With the slot at -1 it runs on the words already in memory.
    if (slot >= 0 && (entry == overlay_entry(kStateOverlay, kStateEntries[0]) ||
                      entry == overlay_entry(kStateOverlay, kStateEntries[1]))) {
        run_with_slot_state(rdram, ctx, entry, slot);
        return;
    }
    entry(rdram, ctx);
}

} // namespace velto_coop
