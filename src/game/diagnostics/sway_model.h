// The secondary-sway model and bone reports: which model asset the game draws for the player, and what
// the animation code leaves for a fixed set of bones. The model draw at 0x800DE448 inside a player scope
// (the game's 0x80092444 with a player-table object) whose model getter named the drawn bin is one row of
// "velto-secondary-sway-model.csv"; the bone-animation function 0x800E0B8C and the hip function
// 0x800E0E94 each leave a row of "velto-secondary-sway-bones.csv" and "velto-secondary-sway-hip.csv"
// for the bone anim ids 3, 42, 79 and 100-105. The registry of player-model bins (up to four, each the
// 0x13178 bytes of the 0x62B asset) is what the feather reports look nodes up in.
//
// Game memory is read with the guarded guest read (unreadable values are 0); nothing is written to it.
//
// Threads: the registry, the counters, the last sample and the files are guarded by the secondary-sway
// lock shared with the feather reports; the player scopes are a stack per thread (`PlayerScopeStack`),
// used without a lock. The files open at the first row (the model file at the first probe call, with its
// header), so a process whose game code never draws writes none of them.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "runtime/guest_context.h"

namespace velto_diag {

// The player scopes of one thread: the player-table objects the game is working on, innermost last.
struct PlayerScopeStack {
    static constexpr uint32_t kSize = 32;
    struct Entry {
        uint32_t player = 0, slot = 0, model_bin = 0, resource = 0;
        bool filled = false;
    };
    std::array<Entry, kSize> entries{};
    uint32_t depth = 0;
};

class SwayModelReport {
public:
    static constexpr const char* kModelName = "velto-secondary-sway-model.csv";
    static constexpr const char* kBonesName = "velto-secondary-sway-bones.csv";
    static constexpr const char* kHipName = "velto-secondary-sway-hip.csv";
    static const char* const kModelHeader;
    static const char* const kBonesHeader;
    static const char* const kHipHeader;
    static constexpr uint32_t kAssetSpan = 0x13178; // the bytes of the 0x62B player model
    static constexpr size_t kRegistrySize = 4;

    struct Counts {
        uint64_t outer_scope = 0, scopes_pushed = 0, scope_max_depth = 0, scope_overflow = 0;
        uint64_t de448_seen = 0, reject_no_scope = 0, de448_in_scope = 0, reject_other = 0,
                 reject_wrong_callsite = 0;
        uint64_t samples = 0, register_hits = 0;
        uint64_t bone_entry = 0, bone_rows = 0, hip_entry = 0, hip_rows = 0;
        // The last player-model sample.
        uint32_t resource = 0, model_bin = 0, magic = 0, gtype = 0, bone_count = 0, player = 0,
                 locomotion = 0;
    };
    struct Registered {
        uint32_t model_bin = 0, resource = 0, player = 0;
    };
    struct Found {
        bool found = false;
        uint32_t model_bin = 0, resource = 0, offset = 0;
    };

    // `lock` guards everything but the scope stacks; the paths are full paths (empty: never written);
    // `on_first_hit` writes the status file after the first accepted sample (null: nothing).
    SwayModelReport(std::mutex& lock, std::string model_path, std::string bones_path, std::string hip_path,
                    void (*on_first_hit)() = nullptr);
    SwayModelReport(const SwayModelReport&) = delete;
    SwayModelReport& operator=(const SwayModelReport&) = delete;

    // 0x62B when the bin was registered, else 0.
    uint32_t register_model_bin(const uint8_t* rdram, uint32_t bin, uint32_t resource, uint32_t player);
    Found look_up(uint32_t address);
    void note_outer_player_scope(const uint8_t* rdram, uint32_t a0);
    bool push_player_scope(PlayerScopeStack& stack, const uint8_t* rdram, uint32_t a0);
    static void pop_player_scope(PlayerScopeStack& stack);
    static void note_model_getter(PlayerScopeStack& stack, const uint8_t* rdram, uint32_t a0, uint32_t a1,
                                  uint32_t v0);
    // Before the model draw; `frame` the logic tick, `gfx` the host frame count.
    void sample_player_model(PlayerScopeStack& stack, const uint8_t* rdram, const GuestCpuContext* ctx,
                             uint64_t frame, uint64_t gfx);
    void note_bone_anim_entry();
    void write_bone_row(const uint8_t* rdram, uint32_t list, uint32_t id, uint32_t a2, uint32_t a3,
                        uint32_t arg5, uint32_t arg6, uint64_t frame);
    void note_hip_entry();
    void write_hip_row(const uint8_t* rdram, const GuestCpuContext* ctx, uint64_t frame);
    // Flushes and closes the three files (a later row opens its file again, with a header).
    void close_files();

    // The caller holds the lock.
    Counts counts_locked() const { return n_; }
    std::array<Registered, kRegistrySize> registry_locked(size_t& count) const {
        count = count_;
        return registry_;
    }

    static bool is_tracked_bone(uint32_t id);

private:
    struct File {
        std::string path;
        const char* header;
        std::FILE* file = nullptr;
    };
    // Opens a file that is not open (with its header); false when it cannot be.
    static bool open(File& file, const char* mode);
    void begin_locked();
    static void write(File& file, const char* row, size_t length, bool flush);

    std::mutex& lock_;
    void (*on_first_hit_)();
    File model_, bones_, hip_;
    bool model_opened_once_ = false;
    std::array<Registered, kRegistrySize> registry_{};
    size_t count_ = 0;
    bool first_hit_ = false;
    Counts n_{};
};

// The process's report (files in the diagnostic folder, the secondary-sway lock); never destroyed.
SwayModelReport& sway_model_report();

// The probes under the names the wrappers call; each returns at once unless VELTO_DIAG_SECONDARY_SWAY is
// on. The player scopes are the calling thread's.
uint32_t diag_register_model_bin(const uint8_t* rdram, uint32_t bin, uint32_t resource, uint32_t player);
void diag_sway_note_outer_player_scope(const uint8_t* rdram, uint32_t a0);
bool diag_sway_push_player_scope(const uint8_t* rdram, uint32_t a0);
void diag_sway_pop_player_scope();
void diag_sway_note_model_getter(const uint8_t* rdram, uint32_t a0, uint32_t a1, uint32_t v0);
void diag_sway_sample_player_model(const uint8_t* rdram, const GuestCpuContext* ctx);
void diag_sway_note_bone_anim_entry();
void diag_sway_write_bone_row(const uint8_t* rdram, uint32_t list, uint32_t id, uint32_t a2, uint32_t a3,
                              uint32_t arg5, uint32_t arg6);
void diag_sway_note_hip_entry();
void diag_sway_write_hip_row(const uint8_t* rdram, const GuestCpuContext* ctx);

} // namespace velto_diag
