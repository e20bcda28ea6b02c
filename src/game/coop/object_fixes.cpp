/*
 * Wraps two game routines and changes their course only when the two-player checks pass. The list
 * hook works across calls: phase 1 records matching objects from the active list, and phase 3
 * compares that record with the list again and re-applies a routine to those that dropped out. The
 * event hook keeps nothing between calls and decides from the actor's current fields. Both hooks
 * treat a guest address that fails its check as no match.
 */
#include "game/coop/object_fixes.h"

#include <algorithm>

#include "game/coop/pairing.h"
#include "game/hooks/game_calls.h"
#include "game/hooks/guest_check.h"
#include "game/hooks/hook_state.h"

namespace velto_coop {

namespace {

using namespace velto_hooks;

constexpr uint32_t kEventKind = 0x0039021B;
constexpr uint32_t kListKinds[] = {0x01C401E5, 0x00B9019D};
constexpr uint32_t kPhaseWord = 0x80127674;
constexpr uint32_t kActiveList = 0x80132E8C;
constexpr uint32_t kListMode = 0x80132E9C;
constexpr uint32_t kListTag = 8;
constexpr uint32_t kEvent = 62;

struct ThreadPending {
    uint64_t generation = 0;
    std::vector<ListObjectMatch> objects;
};

// Each access compares the stored generation with the current one, so a list left from an earlier
// map is emptied on first use by its own thread and no thread touches another's vector.
std::vector<ListObjectMatch>& pending() {
    static thread_local ThreadPending memory;
    const uint64_t generation = map_generation();
    if (memory.generation != generation) {
        memory.objects.clear();
        memory.generation = generation;
    }
    return memory.objects;
}

uint32_t game_call(uint32_t address, uint8_t* rdram, const GuestCpuContext* ctx, uint32_t lower, uint32_t a0,
                   uint32_t a1 = 0) {
    return call_lowered(address, rdram, ctx, lower, a0, a1).v0;
}

// Two players active, scene on, player 1 and 2 valid distinct words, game mode as the hook needs.
bool preconditions(const GuestCheck& g, uint8_t* rdram, bool demo_too) {
    // Mode 5 passes only with demo_too, which the event hook sets and the list hook does not.
    const uint16_t mode = g.u16(game::kGameMode);
    if (mode != 3 && !(demo_too && mode == 5)) {
        return false;
    }
    const uint32_t first = g.u32(game::kPlayerTable);
    const uint32_t second = g.u32(game::kPlayerTable + 4);
    return g.u8(game::kSceneByte) != game::kSceneOff && g.word(first) && g.word(second) && first != second &&
           two_players_active(rdram);
}

// The active entries' ids of the game's active object list, in order; empty when the list is damaged.
std::vector<uint32_t> active_ids(const GuestCheck& g) {
    std::vector<uint32_t> ids;
    const uint32_t list = g.u32(kActiveList);
    if (!g.room(list, 16) || g.u32(list) != kListTag) {
        return ids;
    }
    const uint32_t start = g.u32(list + 4);
    const uint32_t end = g.u32(list + 8);
    // Entries are 8 bytes and the end is exclusive: a span of 0x18 holds three entries, while 0x1C
    // is rejected as damaged. An empty list also ends here.
    if (!g.word(start) || !g.room(end, 0) || start >= end || (end - start) % 8 != 0) {
        return ids;
    }
    for (uint32_t entry = start; entry < end; entry += 8) {
        const uint32_t p = g.u32(entry);
        // Each entry points to a block whose first word is the id; bit 0 of the word at offset 8
        // marks it active.
        if (g.room(p, 12) && (g.u32(p + 8) & 1) != 0) {
            ids.push_back(g.u32(p));
        }
    }
    return ids;
}

uint32_t kind_word(const GuestCheck& g, uint8_t* rdram, const GuestCpuContext* ctx, uint32_t object,
                   uint32_t lower) {
    const uint32_t descriptor = game_call(0x80100368, rdram, ctx, lower, object);
    // Zero stands for an unreadable descriptor and equals none of the kinds compared in this code,
    // so such objects never match.
    return g.word(descriptor) ? g.u32(descriptor) : 0;
}

} // namespace

bool match_list_object(uint8_t* rdram, const GuestCpuContext* ctx, uint32_t id, ListObjectMatch& out) {
    const GuestCheck g(rdram);
    if (!g.room(id, 0x2C)) {
        return false;
    }
    const uint32_t object = game_call(0x80106790, rdram, ctx, 128, id);
    // The object must point back to the id it was looked up by, which rules out one that now
    // belongs to another id.
    if (!g.room(object, 0x80) || g.u32(object) != id || (g.u8(object + 0x65) & 2) != 0) {
        return false;
    }
    const uint32_t kind = kind_word(g, rdram, ctx, object, 128);
    if (std::find(std::begin(kListKinds), std::end(kListKinds), kind) == std::end(kListKinds)) {
        return false;
    }
    const uint32_t info = game_call(0x80100094, rdram, ctx, 128, object, 0);
    if (!g.word(info)) {
        return false;
    }
    const uint16_t value = g.u16(info);
    if (value < 2 || value > 11) {
        return false;
    }
    // Written only after every check has passed, so a caller sees no half-filled match.
    out = {id, object, info, kind};
    return true;
}

void clear_pending_objects() {
    pending().clear();
}

const std::vector<ListObjectMatch>& pending_objects() {
    return pending();
}

void actor_event_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x8010108C);
    const GuestCheck g(rdram);
    const uint32_t actor = reg32(ctx, kA0);
    // The kind comes last because it needs a game call; the checks before it only read memory and
    // state. Any miss leaves the game's routine to answer alone.
    if (reg32(ctx, kA1) != kEvent || !preconditions(g, rdram, true) || !g.room(actor, 0x80) ||
        (g.u8(actor + 0x74) & 0x10) == 0 || kind_word(g, rdram, ctx, actor, 64) != kEventKind) {
        routine.run(rdram, ctx);
        return;
    }
    // True when the top six bits hold 1, so 0x0400 to 0x07FF pass and 0x0800 does not. It reads
    // memory on every use because the routine can change the field.
    const auto follows = [&] { return (g.u16(actor + 0x72) & 0xFC00) == 0x400; };
    // Here the answer is given directly and the game's routine is not run.
    if (follows() || (g.u8(actor + 0x65) & 2) != 0) {
        set_reg(ctx, kV0, 1);
    } else {
        routine.run(rdram, ctx);
    }
    // Tested again after the routine, so an actor that only now qualifies gets the follow-up calls
    // too.
    if (follows() && (g.u8(actor + 0x65) & 2) == 0) {
        const uint32_t r = game_call(0x80100094, rdram, ctx, 64, actor, 0);
        if (g.room(r, 8) && g.u32(r + 4) != 0) {
            game_call(0x800C8B84, rdram, ctx, 64, g.u32(r + 4));
        }
        game_call(0x800FFAB0, rdram, ctx, 64, actor);
    }
}

void object_list_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800EB51C);
    const GuestCheck g(rdram);
    std::vector<ListObjectMatch>& objects = pending();
    if (!preconditions(g, rdram, false) || g.u16(game::kPlayerCount) != 2) {
        // Records are dropped when the conditions lapse, so they cannot be applied if two-player
        // play resumes in a later phase.
        objects.clear();
        routine.run(rdram, ctx);
        return;
    }
    const uint32_t phase = reg32(ctx, kA0);
    // Phase, phase word and a1 are all read before the routine runs, as it may change them; the
    // test for phase 3 relies on the values at entry.
    const uint32_t word = g.u32(kPhaseWord);
    const uint32_t a1 = reg32(ctx, kA1);
    if (phase == 1 && word == 0) {
        objects.clear();
        for (uint32_t id : active_ids(g)) {
            ListObjectMatch match;
            const bool known = std::any_of(objects.begin(), objects.end(),
                                           [id](const ListObjectMatch& m) { return m.id == id; });
            if (!known && match_list_object(rdram, ctx, id, match)) {
                objects.push_back(match);
            }
        }
    }
    routine.run(rdram, ctx);
    if (phase != 3 || word != 4) {
        return;
    }
    const uint16_t mode = g.u16(kListMode);
    // A copy, because the game calls in the loop could lead back to code that clears the pending
    // list while it is being walked.
    const std::vector<ListObjectMatch> recorded = objects;
    const std::vector<uint32_t> active = active_ids(g);
    for (const ListObjectMatch& record : recorded) {
        if (std::find(active.begin(), active.end(), record.id) != active.end()) {
            continue;
        }
        ListObjectMatch now;
        // All four fields must be unchanged. An id that now leads to another object or info block
        // is skipped.
        if (match_list_object(rdram, ctx, record.id, now) && now == record) {
            g.put_u16(kListMode, 3);
            game_call(0x800EC7D4, rdram, ctx, 128, record.id, a1);
        }
    }
    // Each re-applied call needs list mode 3, so the mode saved before the loop is put back once
    // at the end.
    g.put_u16(kListMode, mode);
    pending().clear();
}

} // namespace velto_coop
