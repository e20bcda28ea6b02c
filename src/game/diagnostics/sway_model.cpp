/*
 * Samples which model asset the game draws for a player object and what its bone-animation calls
 * leave in guest memory, as counters and CSV rows. A draw is accepted when three steps on one
 * thread agree: a scope is pushed for an object in the player table, the model getter fills that
 * scope with the bin it returned, and the sampler finds the same bin in the draw's fifth argument.
 * Bins that pass the model test also enter a small registry for address look-ups. Guest memory is
 * read outside the lock, and a method that takes the lock must not be called while holding it,
 * since std::mutex is not recursive.
 */
#include "game/diagnostics/sway_model.h"

#include <algorithm>
#include <utility>

#include "game/diagnostics/diag_folder.h"
#include "game/diagnostics/feather_producer.h"
#include "game/diagnostics/guest_reads.h"
#include "game/diagnostics/switchboard.h"

namespace velto_diag {

namespace {

constexpr uint32_t kPlayerTable = 0x80135490;
constexpr uint32_t kPlayerResource = 0x62B;
// At most 31 rows wait unflushed between two periodic flushes, which spares a flush per row at the
// price of losing those rows if the process dies.
constexpr uint64_t kFlushEvery = 32;
// Bounds the record scan in write_hip_row, because the count comes from guest memory and a
// halfword can claim up to 65535 records.
constexpr uint32_t kMaxHipRecords = 64;
constexpr int kA0 = 4, kA1 = 5, kA2 = 6, kSp = 29;

using ull = unsigned long long;

struct Guest {
    const uint8_t* rdram;
    uint32_t word(uint32_t base, uint32_t offset = 0) const {
        return diag_read_guest_word(rdram, base, offset);
    }
    uint16_t half(uint32_t base, uint32_t offset) const {
        return diag_read_guest_halfword(rdram, base, offset);
    }
};

// The player-table slot of an object, 8 when it is none of them.
uint32_t player_slot(const Guest& g, uint32_t object) {
    // A null object is refused before the scan: an empty or unreadable table word reads as 0 and
    // would otherwise match it.
    for (uint32_t i = 0; object != 0 && i < 8; ++i) {
        if (g.word(kPlayerTable, 4 * i) == object) {
            return i;
        }
    }
    return 8;
}

struct BinHeader {
    uint32_t magic = 0, gtype = 0, bone_count = 0;
};

BinHeader bin_header(const Guest& g, uint32_t bin) {
    BinHeader h;
    h.magic = g.word(bin, 0x00);
    h.gtype = g.half(bin, 0x0A);
    const uint32_t o = g.word(bin, 0x18);
    // The word at 0x18 is an offset from the start of the bin, accepted from 1 to 0xFFFFFF.
    // Anything else, such as 0 or a full 0x80xxxxxx address, leaves the bone count at 0, which no
    // model test here accepts.
    h.bone_count = o >= 1 && o <= 0xFFFFFF ? g.half(bin + o, 4) : 0;
    return h;
}

// Keeps the low 32 bits of the register, which is the form guest addresses take in the rest of
// this code.
uint32_t reg(const GuestCpuContext* ctx, int r) {
    return static_cast<uint32_t>(ctx->gpr[r]);
}

template <typename... Args> size_t format_row(char (&row)[512], const char* format, Args... args) {
    const int n = std::snprintf(row, sizeof row, format, args...);
    // snprintf returns the length the full text would have had, or a negative value on error.
    // Clamping turns 600 into 511, the characters really in the buffer, and an error into 0, so
    // the later fwrite never reads past the row.
    return static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof row) - 1));
}

} // namespace

// The column order has to match the format string in sample_player_model, as nothing ties the two
// together. The same holds for the two headers below and the methods that write their rows.
const char* const SwayModelReport::kModelHeader =
    "FRAME,GFX_TICK,PLAYER_OBJECT_POINTER,PLAYER_STATE,APPEARANCE,LOCOMOTION,RESOURCE_ID,MODEL_BIN_POINTER,"
    "DE448_FIFTH_ARG,HOST_CALLSITE,GUEST_CALLSITE,PLAYER_SLOT,MAGIC,GTYPE,BONE_COUNT\n";
const char* const SwayModelReport::kBonesHeader =
    "FRAME,BONE_ANIM_ID,ANIM_LIST,RECORD_INDEX,RECORD_PTR,ARG2,ARG3,ARG4,ARG5,POST0,POST1,POST2,POST3,"
    "POST_FLAGS\n";
const char* const SwayModelReport::kHipHeader =
    "FRAME,BONE_ANIM_ID,ANIM_LIST,DEST,RECORD_COUNT,MATCHED_RECORD,POST0,POST1,POST2,POST3,POST_FLAGS\n";

bool SwayModelReport::is_tracked_bone(uint32_t id) {
    return id == 3 || id == 42 || id == 79 || (id >= 100 && id <= 105);
}

// Opens nothing. The mutex is kept by reference, so it must outlive the report.
SwayModelReport::SwayModelReport(std::mutex& lock, std::string model_path, std::string bones_path,
                                 std::string hip_path, void (*on_first_hit)())
    : lock_(lock), on_first_hit_(on_first_hit), model_{std::move(model_path), kModelHeader},
      bones_{std::move(bones_path), kBonesHeader}, hip_{std::move(hip_path), kHipHeader} {}

// Does nothing but return true when the file is already open. Each real opening writes the header,
// so a file appended to by several openings has a header line at the start of each stretch. A
// failed opening leaves the pointer null and is tried again by the next call, except for the model
// file, which begin_locked tries once.
bool SwayModelReport::open(File& file, const char* mode) {
    if (file.file == nullptr && !file.path.empty()) {
        file.file = open_no_follow(file.path, mode);
        if (file.file != nullptr) {
            std::fputs(file.header, file.file);
            std::fflush(file.file);
        }
    }
    return file.file != nullptr;
}

// The caller holds the lock and has made sure the file is open; neither is checked here.
void SwayModelReport::write(File& file, const char* row, size_t length, bool flush) {
    std::fwrite(row, 1, length, file.file);
    if (flush) {
        std::fflush(file.file);
    }
}

void SwayModelReport::begin_locked() {
    // The model file once, truncated, at the first probe of this process; it is not opened again.
    if (!model_opened_once_) {
        // Set before the attempt, so a failed opening is not repeated at every probe.
        model_opened_once_ = true;
        open(model_, "w");
    }
}

void SwayModelReport::close_files() {
    std::lock_guard guard(lock_);
    for (File* file : {&model_, &bones_, &hip_}) {
        if (file->file != nullptr) {
            std::fflush(file->file);
            std::fclose(file->file);
            file->file = nullptr;
        }
    }
    model_opened_once_ = true; // a sample after the exit writes no model row
}

// Resource 0x62B is taken on the caller's word; any other value, including 0 for unknown, must be
// backed by the bin's header: magic 11, bit 0x40 clear and 66 bones. Whichever way a bin gets in,
// its entry is stored as 0x62B. A known bin is updated in place, so there is one entry per bin
// address.
uint32_t SwayModelReport::register_model_bin(const uint8_t* rdram, uint32_t bin, uint32_t resource,
                                             uint32_t player) {
    if (rdram == nullptr || bin == 0) {
        return 0;
    }
    if (resource != kPlayerResource) {
        const BinHeader h = bin_header(Guest{rdram}, bin);
        if (h.magic != 11 || (h.gtype & 0x40) != 0 || h.bone_count != 66) {
            return 0;
        }
    }
    std::lock_guard guard(lock_);
    auto* held = std::find_if(registry_.begin(), registry_.begin() + count_,
                              [&](const Registered& r) { return r.model_bin == bin; });
    if (held != registry_.begin() + count_) {
        held->resource = kPlayerResource;
        // A caller that does not know the player passes 0, which must not wipe out a player
        // recorded earlier.
        if (player != 0) {
            held->player = player;
        }
    } else if (count_ < kRegistrySize) {
        registry_[count_++] = {bin, kPlayerResource, player};
    } else {
        // The oldest goes.
        std::move(registry_.begin() + 1, registry_.end(), registry_.begin());
        registry_.back() = {bin, kPlayerResource, player};
    }
    n_.register_hits++;
    return kPlayerResource;
}

SwayModelReport::Found SwayModelReport::look_up(uint32_t address) {
    std::lock_guard guard(lock_);
    for (size_t i = 0; i < count_; ++i) {
        const Registered& r = registry_[i];
        // The first comparison keeps the unsigned subtraction from wrapping. For a bin at
        // 0x80200000, address 0x80211CB8 is found with offset 0x11CB8, while 0x80213178 is one
        // past the span and is not. Where spans overlap, the entry registered first wins.
        if (r.model_bin <= address && address - r.model_bin < kAssetSpan) {
            return {true, r.model_bin, r.resource, address - r.model_bin};
        }
    }
    return {};
}

void SwayModelReport::note_outer_player_scope(const uint8_t* rdram, uint32_t a0) {
    const bool player = rdram != nullptr && a0 != 0 && player_slot(Guest{rdram}, a0) < 8;
    std::lock_guard guard(lock_);
    // Runs for objects outside the player table too, so the model file is created by the first
    // probe even if no player ever turns up.
    begin_locked();
    if (player) {
        n_.outer_scope++;
    }
}

// The result tells the caller whether to pop. A false result means nothing was pushed, and a pop
// after it would remove the enclosing scope instead. With 32 scopes open, a further one is counted
// as overflow and refused.
bool SwayModelReport::push_player_scope(PlayerScopeStack& stack, const uint8_t* rdram, uint32_t a0) {
    if (rdram == nullptr || a0 == 0) {
        return false;
    }
    const uint32_t slot = player_slot(Guest{rdram}, a0);
    if (slot >= 8) {
        return false;
    }
    std::lock_guard guard(lock_);
    begin_locked();
    if (stack.depth >= PlayerScopeStack::kSize) {
        n_.scope_overflow++;
        return false;
    }
    stack.entries[stack.depth++] = {a0, slot, 0, 0, false};
    n_.scopes_pushed++;
    n_.scope_max_depth = std::max<uint64_t>(n_.scope_max_depth, stack.depth);
    return true;
}

void SwayModelReport::pop_player_scope(PlayerScopeStack& stack) {
    if (stack.depth > 0) {
        stack.depth--;
    }
}

// Fills the innermost scope from the getter's result, when a1 is 1 and a0 is that scope's own
// player. A later matching call overwrites the earlier one. It touches just the thread's stack, so
// it takes no lock; rdram must not be null, which the free function checks.
void SwayModelReport::note_model_getter(PlayerScopeStack& stack, const uint8_t* rdram, uint32_t a0,
                                        uint32_t a1, uint32_t v0) {
    if (stack.depth == 0 || a1 != 1) {
        return;
    }
    PlayerScopeStack::Entry& top = stack.entries[stack.depth - 1];
    if (a0 != top.player) {
        return;
    }
    const Guest g{rdram};
    const uint32_t record = g.word(a0, 0x50);
    top.model_bin = v0;
    // The resource id is the halfword at 0x0C of the record that the player's word at 0x50 points
    // to, or 0 when there is no record.
    top.resource = record != 0 ? g.half(record, 0x0C) : 0;
    top.filled = true;
}

void SwayModelReport::sample_player_model(PlayerScopeStack& stack, const uint8_t* rdram,
                                          const GuestCpuContext* ctx, uint64_t frame, uint64_t gfx) {
    if (rdram == nullptr || ctx == nullptr) {
        return;
    }
    const Guest g{rdram};
    const uint32_t bin = g.word(reg(ctx, kSp), 0x10); // the fifth argument
    // Called before the lock is taken because it locks for itself. Passing 0 for the resource
    // forces the header test, so a fitting bin is registered even when the draw is then rejected
    // for want of a scope.
    register_model_bin(rdram, bin, 0, 0);
    {
        std::lock_guard guard(lock_);
        begin_locked();
        // Each draw seen ends in one counter: no scope, other (getter not noted, or it returned
        // 0), wrong callsite (a different bin), or an accepted sample.
        n_.de448_seen++;
        if (stack.depth == 0) {
            n_.reject_no_scope++;
            return;
        }
        n_.de448_in_scope++;
        const PlayerScopeStack::Entry& top = stack.entries[stack.depth - 1];
        if (!top.filled || top.model_bin == 0) {
            n_.reject_other++;
            return;
        }
        if (top.model_bin != bin) {
            n_.reject_wrong_callsite++;
            return;
        }
    }
    // Using the entry without the lock is fine here, as the stack belongs to the calling thread.
    PlayerScopeStack::Entry& top = stack.entries[stack.depth - 1];
    const BinHeader h = bin_header(g, bin);
    const uint32_t locomotion = g.half(top.player, 0x7A);
    uint32_t resource = top.resource;
    // Id 0x607 covers several forms, told apart by type and bone count. With 47 bones, a type with
    // bit 0x40 set gives 0x61F and type 0 gives 0x83A; type 1 fits neither group and stays 0x607.
    if (resource == 0x607 && h.magic == 11) {
        struct Form {
            bool flagged;
            uint32_t bones, resource;
        };
        static constexpr Form kForms[] = {{true, 47, 0x61F},  {true, 41, 0x854},  {false, 68, 0x62A},
                                          {false, 66, 0x62B}, {false, 41, 0x665}, {false, 58, 0x61C},
                                          {false, 47, 0x83A}};
        for (const Form& form : kForms) {
            const bool matches_type = form.flagged ? (h.gtype & 0x40) != 0 : h.gtype == 0;
            if (matches_type && h.bone_count == form.bones) {
                resource = form.resource;
                break;
            }
        }
    }
    // The resolved id is kept in the scope, so a second draw within it starts from that id and
    // skips the table.
    top.resource = resource;
    // This second registration adds the player, and lets a bin resolved to 0x62B in without the
    // header test.
    register_model_bin(rdram, bin, resource, top.player);

    bool first;
    {
        std::lock_guard guard(lock_);
        n_.samples++;
        // Read and set under one lock, so exactly one thread sees the first hit. The callback and
        // the stderr line wait until the lock is released, which lets a callback take the same
        // lock without deadlock.
        first = !first_hit_;
        first_hit_ = true;
        n_.resource = resource, n_.model_bin = bin, n_.magic = h.magic, n_.gtype = h.gtype;
        n_.bone_count = h.bone_count, n_.player = top.player, n_.locomotion = locomotion;
        // The file is not opened here: if begin_locked failed to open it, or close_files has run,
        // the sample still updates the counters but leaves no row.
        if (model_.file != nullptr) {
            char row[512];
            const size_t length = format_row(
                row,
                "%llu,%llu,0x%08X,0x%08X,0xFFFFFFFF,0x%X,0x%X,0x%08X,0x%08X,wrap_func_80092444,0x800926D8,%u,"
                "0x%X,0x%X,%u\n",
                static_cast<ull>(frame), static_cast<ull>(gfx), top.player, top.player, locomotion, resource,
                bin, bin, top.slot, h.magic, h.gtype, h.bone_count);
            write(model_, row, length, first || n_.samples % kFlushEvery == 0);
        }
    }
    if (first) {
        if (on_first_hit_ != nullptr) {
            on_first_hit_();
        }
        char line[512];
        const size_t length = format_row(line,
                                         "[velto-sway] first 800926D8 DE448 player=%08x slot=%u bin=%08x "
                                         "resource=%x magic=%x gtype=%x bones=%u\n",
                                         top.player, top.slot, bin, resource, h.magic, h.gtype, h.bone_count);
        std::fwrite(line, 1, length, stderr);
        std::fflush(stderr);
    }
}

void SwayModelReport::note_bone_anim_entry() {
    std::lock_guard guard(lock_);
    begin_locked();
    n_.bone_entry++;
}

void SwayModelReport::write_bone_row(const uint8_t* rdram, uint32_t list, uint32_t id, uint32_t a2,
                                     uint32_t a3, uint32_t arg5, uint32_t arg6, uint64_t frame) {
    if (rdram == nullptr || list == 0) {
        return;
    }
    const Guest g{rdram};
    const uint32_t w = g.word(list, 4);
    // The upper half of the word is the record count. 0x00030000 means three records, so index 2
    // and a record 40 bytes past the first. A count of 0 falls back to index 0 instead of wrapping
    // to a huge index.
    const uint32_t index = w > 0xFFFF ? (w >> 16) - 1 : 0;
    const uint32_t record = g.word(list) + 20 * index; // the last record after the call
    uint32_t post[5];
    for (uint32_t i = 0; i < 5; ++i) {
        post[i] = g.word(record, 4 * i);
    }
    char row[512];
    const size_t length =
        format_row(row,
                   "%llu,%u,0x%08X,%u,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,"
                   "0x%08X,0x%08X\n",
                   static_cast<ull>(frame), id, list, index, record, a2, a3, arg5, arg6, post[0], post[1],
                   post[2], post[3], post[4]);
    std::lock_guard guard(lock_);
    // Counts rows formatted, including those whose file could not be opened.
    n_.bone_rows++;
    if (open(bones_, "a")) {
        write(bones_, row, length, n_.bone_rows % kFlushEvery == 0);
    }
}

void SwayModelReport::note_hip_entry() {
    std::lock_guard guard(lock_);
    begin_locked();
    n_.hip_entry++;
}

void SwayModelReport::write_hip_row(const uint8_t* rdram, const GuestCpuContext* ctx, uint64_t frame) {
    if (rdram == nullptr || ctx == nullptr) {
        return;
    }
    const uint32_t id = reg(ctx, kA1) & 0xFF;
    if (!is_tracked_bone(id)) {
        return;
    }
    const Guest g{rdram};
    const uint32_t list = reg(ctx, kA0), dest = reg(ctx, kA2);
    const uint32_t count = g.half(list, 4);
    const uint32_t records = g.word(list);
    uint32_t matched = 0;
    // Stops at the first match; a `matched` of 0 stands for none. The row still shows the full
    // count, even when it is above the scan limit.
    for (uint32_t i = 0; i < std::min(count, kMaxHipRecords) && matched == 0; ++i) {
        const uint32_t record = records + 20 * i;
        // Masking drops the segment bits, so 0x80123450 is checked as physical 0x00123450.
        const uint32_t physical = (record + 0x10) & 0x1FFFFFFFu;
        if (!guarded_range(physical, expanded_memory_in_force())) {
            continue; // its id and kind cannot be read
        }
        const uint32_t kind_word = g.word(record, 0x10);
        // The top byte is the bone id and the next one the kind. For bone 42 a word of the form
        // 0x2A03xxxx matches.
        if ((kind_word >> 24) == id && ((kind_word >> 16) & 0xFF) == 3) {
            matched = record;
        }
    }
    uint32_t post[5] = {};
    // Without a match the row is still written, with a zero record pointer and zero words, so the
    // call itself stays visible.
    for (uint32_t i = 0; matched != 0 && i < 5; ++i) {
        post[i] = g.word(matched, 4 * i);
    }
    char row[512];
    const size_t length = format_row(
        row, "%llu,%u,0x%08X,0x%08X,%u,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X\n", static_cast<ull>(frame),
        id, list, dest, count, matched, post[0], post[1], post[2], post[3], post[4]);
    std::lock_guard guard(lock_);
    n_.hip_rows++;
    if (open(hip_, "a")) {
        write(hip_, row, length, n_.hip_rows % kFlushEvery == 0);
    }
}

namespace {

// A push and its pop must run on the same thread, since each thread has its own stack.
thread_local PlayerScopeStack t_player_scopes;

void write_first_hit_status() {
    diag_sway_write_status("FIRST_FILTERED_HIT");
}

} // namespace

// Built on the first call, when the output paths are fixed. Leaving it undestroyed keeps it valid
// for threads still probing while static objects are torn down.
SwayModelReport& sway_model_report() {
    static SwayModelReport* report =
        new SwayModelReport(sway_diag_lock(), diag_output_path(SwayModelReport::kModelName),
                            diag_output_path(SwayModelReport::kBonesName),
                            diag_output_path(SwayModelReport::kHipName), write_first_hit_status);
    return *report;
}

// A result of 0 means either that the switch is off or that the bin was refused.
uint32_t diag_register_model_bin(const uint8_t* rdram, uint32_t bin, uint32_t resource, uint32_t player) {
    return diag_secondary_sway_enabled()
               ? sway_model_report().register_model_bin(rdram, bin, resource, player)
               : 0;
}

void diag_sway_note_outer_player_scope(const uint8_t* rdram, uint32_t a0) {
    if (diag_secondary_sway_enabled()) {
        sway_model_report().note_outer_player_scope(rdram, a0);
    }
}

bool diag_sway_push_player_scope(const uint8_t* rdram, uint32_t a0) {
    return diag_secondary_sway_enabled() && sway_model_report().push_player_scope(t_player_scopes, rdram, a0);
}

// Does not ask the switch, so a scope pushed while it was on is removed even if it is off by now.
void diag_sway_pop_player_scope() {
    SwayModelReport::pop_player_scope(t_player_scopes);
}

void diag_sway_note_model_getter(const uint8_t* rdram, uint32_t a0, uint32_t a1, uint32_t v0) {
    if (diag_secondary_sway_enabled() && rdram != nullptr) {
        SwayModelReport::note_model_getter(t_player_scopes, rdram, a0, a1, v0);
    }
}

void diag_sway_sample_player_model(const uint8_t* rdram, const GuestCpuContext* ctx) {
    if (diag_secondary_sway_enabled()) {
        sway_model_report().sample_player_model(t_player_scopes, rdram, ctx, process_board().logic_tick(),
                                                diag_gfx_tick());
    }
}

void diag_sway_note_bone_anim_entry() {
    if (diag_secondary_sway_enabled()) {
        sway_model_report().note_bone_anim_entry();
    }
}

void diag_sway_write_bone_row(const uint8_t* rdram, uint32_t list, uint32_t id, uint32_t a2, uint32_t a3,
                              uint32_t arg5, uint32_t arg6) {
    if (diag_secondary_sway_enabled()) {
        sway_model_report().write_bone_row(rdram, list, id, a2, a3, arg5, arg6, process_board().logic_tick());
    }
}

void diag_sway_note_hip_entry() {
    if (diag_secondary_sway_enabled()) {
        sway_model_report().note_hip_entry();
    }
}

void diag_sway_write_hip_row(const uint8_t* rdram, const GuestCpuContext* ctx) {
    if (diag_secondary_sway_enabled()) {
        sway_model_report().write_hip_row(rdram, ctx, process_board().logic_tick());
    }
}

} // namespace velto_diag
