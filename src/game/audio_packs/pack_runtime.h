// Room audio_packs/ owns audio packs: their files, decoding, mixing and the game's sequence hooks.
// It may include integration/ and options/.
//
// The audio-pack runtime: the active packs in priority order, the game's six sequence players as the
// music hooks report them, the replacement selection and the clip loader.
//
// Lists and snapshots. The active packs live in a list under `active_packs_mutex`; every change
// publishes an immutable copy sorted by mod order, which the hooks, the mixer and the loader read
// through an atomic shared pointer without the lock. A reader's reference keeps its snapshot and packs
// alive.
//
// Players. Six records under a mutex held only for the copy in or out; the generation of each player
// (its count of starts), its tempo and the mixer's "finished" mark are single atomics beside them.
//
// The clip loader. One background thread reads and checks the clips of streamed packs: in the
// background smallest first (large clips are only checked, small ones kept), urgently for the
// sequences the players start (kept). Kept large clips count against a byte budget; beyond it the least
// recently used large clip not needed by a playing sequence gives its bytes up. A clip that fails to
// load or check is rejected for good with one line on stderr. The loader's state is never destroyed and
// its thread is joined at process exit, so it never outlives what it reads.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/audio_packs/pack.h"
#include "game/audio_packs/sequence_info.h"

namespace velto_audio_mod {

inline constexpr uint64_t kSmallClipSize = 1 << 20;
inline constexpr size_t kMaxSelectedEntries = 16;

struct ActivePack {
    std::string mod_id;
    uint64_t order = 0; // position in the mod order; the unknown position -1 sorts last
    std::shared_ptr<Pack> pack;
};
using ActivePackList = std::vector<ActivePack>;
using PackSnapshot = std::shared_ptr<const ActivePackList>;

// ---- list operations (the thread that enables, disables or reorders mods) ----
void activate_pack(const std::string& mod_id, uint64_t order, std::shared_ptr<Pack> pack);
void deactivate_pack(const std::string& mod_id);
// An empty function throws std::bad_function_call after the lock is released.
void reorder_active_packs(const std::function<uint64_t(const std::string&)>& order_of);
PackSnapshot active_packs_snapshot();

// ---- players (the game's threads; the mixer copies) ----
struct PlayerState {
    int32_t sequence = -1;
    int16_t volume = 0;
    uint32_t channel_word = 0xFFFFFFFFu;
    uint64_t generation = 0;
    SequenceInfo info; // channel_levels, channels_valid and header_bpm
    double tempo_bpm = 0.0;
};
using PlayerStates = std::array<PlayerState, kPlayerCount>;

void update_player_state(int player, int32_t sequence, int16_t volume, uint32_t channel_word, bool restart,
                         const SequenceInfo& info);
bool is_replacement_active(int player, int32_t sequence, uint32_t channel_word);
bool has_ready_replacement(int32_t sequence, uint32_t channel_word);
PlayerStates copy_player_states();
// The mixer's mark: the replacement of `generation` has played to its end.
void mark_replacement_finished(int player, uint64_t generation);

struct ReplacementSelection {
    std::array<const Entry*, kMaxSelectedEntries> entries{};
    size_t count = 0;
    const Entry* primary = nullptr;
};
void select_replacement(ReplacementSelection& result, const ActivePackList& snapshot, int32_t sequence,
                        uint32_t channel_word, double tempo_bpm);

// ---- clip loader ----
bool is_clip_ready(const Clip& clip);
void request_sequence_clips(int32_t sequence);
// The byte budget for kept large clips, from VELTO_AUDIO_MOD_CACHE_MB as read at start.
uint64_t clip_cache_budget();
// The budget a value of that variable gives (null: unset).
uint64_t parse_cache_budget(const char* megabytes);
// Bytes of kept clips the loader counts now.
uint64_t cached_clip_bytes();

// Tests: forgets the packs and players, waits until the loader's queue is empty and sets its budget.
void reset_pack_runtime_for_testing(uint64_t budget_bytes);
void wait_for_clip_loader_idle();

} // namespace velto_audio_mod
