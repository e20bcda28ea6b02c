/*
 * Looks for one particular node of the player model among the nodes the game passes in a1, and
 * writes CSV rows about it. A node matches when it lies at a fixed offset in a bin held by the
 * SwayModelReport registry and its type, index and bone fields have the expected values. A match
 * in record_e2aa4_tuple raises a per-thread flag; while it is up, associate_e2180 tests and
 * records nodes at a second place, until the flag is cleared. A third kind of row comes from an
 * armed feather capture and needs no match. Counters, files and registry reads share one lock with
 * the model report.
 */
#include "game/diagnostics/sway_snout.h"

#include <algorithm>
#include <utility>

#include "game/diagnostics/diag_folder.h"
#include "game/diagnostics/feather_matrix.h"
#include "game/diagnostics/feather_producer.h"
#include "game/diagnostics/guest_reads.h"
#include "game/diagnostics/sway_model.h"
#include "game/diagnostics/switchboard.h"

namespace velto_diag {

namespace {

constexpr uint32_t kSnoutOffset = 0x11CB8;
constexpr uint64_t kFlushEvery = 32;
constexpr int kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kRa = 31;

using ull = unsigned long long;

uint32_t reg(const GuestCpuContext* ctx, int r) {
    return static_cast<uint32_t>(ctx->gpr[r]);
}

// The registry entry whose span holds an address (the first such; `found` false when none), and how many
// entries the registry holds. The caller holds the lock.
struct SpanEntry {
    bool found = false;
    size_t count = 0;
    SwayModelReport::Registered entry;
};
// Reads through registry_locked because look_up would take the lock the caller already holds. The
// count is filled in even when nothing is found, so a caller can tell an empty registry from an
// address outside its bins.
SpanEntry span_of(const SwayModelReport& registry, uint32_t address) {
    SpanEntry result;
    const auto held = registry.registry_locked(result.count);
    for (size_t i = 0; i < result.count; ++i) {
        if (held[i].model_bin <= address && address - held[i].model_bin < SwayModelReport::kAssetSpan) {
            result.found = true;
            // Copied by value, as `held` is a local copy of the registry that ends with this
            // function.
            result.entry = held[i];
            break;
        }
    }
    return result;
}

// Appends 16 words (64 bytes) as hex joined by colons, 143 characters in all. The buffer has room
// for the longest piece: a colon, eight digits and the terminator.
void append_matrix(std::string& text, const uint8_t* rdram, uint32_t address) {
    char piece[12];
    for (uint32_t i = 0; i < 16; ++i) {
        std::snprintf(piece, sizeof piece, i == 0 ? "%08x" : ":%08x",
                      diag_read_guest_word(rdram, address, 4 * i));
        text += piece;
    }
}

} // namespace

const char* const SwaySnoutReport::kTupleHeader =
    "FRAME,A0,A1,A2,MODEL_BIN,A1_MINUS_BIN,WORD0,HWORD8,BYTE9,HWORD_A,HWORD12,WORD14,IN_RANGE,TYPE2,INDEX11,"
    "BONE42,REL_11CB8\n";
const char* const SwaySnoutReport::kSnoutHeader =
    "FRAME,GFX_TICK,SEAM,PLAYER,RESOURCE,MODEL_BIN,NODE_PTR,NODE_REL,GEOCMD_TYPE,BONE_INDEX,BONE_ANIM_ID,A2,"
    "CALLER_RA,PREV_MTX_PTR,CURR_MTX_PTR,PREVIOUS_MATRIX,CURRENT_MATRIX,INTERPOLATION_IDENTITY,TRANSFORM_"
    "TAG\n";

// `lock` has to be the mutex the registry was built with: this class reads the registry under its
// own lock, and the registry does not check that its mutex is held.
SwaySnoutReport::SwaySnoutReport(std::mutex& lock, SwayModelReport& registry, std::string tuple_path,
                                 std::string snout_path)
    : lock_(lock), registry_(registry), tuple_path_(std::move(tuple_path)),
      snout_path_(std::move(snout_path)) {}

void SwaySnoutReport::close_files() {
    std::lock_guard guard(lock_);
    close_report_files({&tuples_, &snout_});
    tuple_path_.clear(), snout_path_.clear(); // nothing opens them after the exit
}

void SwaySnoutReport::note_e2aa4_entry() {
    std::lock_guard guard(lock_);
    n_.e2aa4_raw++;
}

void SwaySnoutReport::note_snout_matrix_entry() {
    std::lock_guard guard(lock_);
    n_.snout_matrix_entry++;
}

void SwaySnoutReport::note_dcf48_entry() {
    std::lock_guard guard(lock_);
    n_.dcf48_raw++;
}

// The caller holds the lock. A non-match returns an empty Match with `matched` false.
SwaySnoutReport::Match SwaySnoutReport::match_snout_node(const uint8_t* rdram, uint32_t node) {
    const SpanEntry span = span_of(registry_, node);
    if (node == 0 || !span.found) {
        return {};
    }
    const SwayModelReport::Registered* entry = &span.entry;
    const uint32_t w8 = diag_read_guest_word(rdram, node, 8);
    // Guest words are big-endian, so bits 16-23 of the word at 8 are byte 9 and the low half is
    // the signed halfword at 0x0A. A word of 0x000B002A gives index 11 and bone 42; the top byte
    // is not tested. With the bin at 0x80200000, the node must be at 0x80211CB8.
    const bool snout = diag_read_guest_word(rdram, node, 0) == 2 && ((w8 >> 16) & 0xFF) == 11 &&
                       static_cast<int16_t>(w8 & 0xFFFF) == 42 && node - entry->model_bin == kSnoutOffset;
    if (!snout) {
        return {};
    }
    return {true, entry->model_bin, entry->resource, entry->player, kSnoutOffset};
}

void SwaySnoutReport::write_snout_row_locked(const uint8_t* rdram, const char* seam, const Match& m,
                                             uint32_t node, const GuestCpuContext* ctx, uint64_t frame,
                                             uint64_t gfx) {
    // Both matrix addresses are relative to the node. The 16-bit offset needs sign extension:
    // 0xFFC0 is -64 and gives node - 0x40. The 32-bit one at 0x14 needs none, since adding
    // 0xFFFFFFC0 wraps to the same result.
    const uint32_t previous =
        node + static_cast<uint32_t>(static_cast<int16_t>(diag_read_guest_halfword(rdram, node, 0x12)));
    const uint32_t current = node + diag_read_guest_word(rdram, node, 0x14);
    const uint32_t w8 = diag_read_guest_word(rdram, node, 8);
    // Counted before the file is opened, so the counter also covers rows that could not be
    // written.
    n_.snout_rows++;
    if (!open_report_file(snout_, snout_path_, kSnoutHeader)) {
        return;
    }
    char head[256];
    std::snprintf(head, sizeof head,
                  "%llu,%llu,%s,0x%08X,0x%03X,0x%08X,0x%08X,0x%X,0x%X,%u,%d,0x%08X,0x%08X,0x%08X,0x%08X,",
                  static_cast<ull>(frame), static_cast<ull>(gfx), seam != nullptr ? seam : "UNKNOWN",
                  m.player, m.resource, m.model_bin, node, m.offset, diag_read_guest_word(rdram, node, 0),
                  (w8 >> 16) & 0xFF, static_cast<int>(static_cast<int16_t>(w8 & 0xFFFF)), reg(ctx, kA2),
                  reg(ctx, kRa), previous, current);
    // The two matrices take 286 characters, more than the fixed buffer holds, so the row goes on
    // in a string.
    std::string row = head;
    append_matrix(row, rdram, previous);
    row += ',';
    append_matrix(row, rdram, current);
    row += ",UNKNOWN,UNKNOWN\n";
    std::fwrite(row.data(), 1, row.size(), snout_);
    if (n_.snout_rows % kFlushEvery == 0) {
        std::fflush(snout_);
    }
}

bool SwaySnoutReport::record_e2aa4_tuple(bool& snout_flag, const uint8_t* rdram, const GuestCpuContext* ctx,
                                         uint64_t frame, uint64_t gfx) {
    if (rdram == nullptr || ctx == nullptr) {
        return false;
    }
    const uint32_t a1 = reg(ctx, kA1);
    // A null or misaligned pointer is not read. Its fields stay 0, which fails the type, index and
    // bone tests, and it is counted under reject_other instead of under each field.
    const bool aligned = a1 != 0 && (a1 & 3) == 0;
    uint32_t word0 = 0, w8 = 0, w10 = 0, word14 = 0;
    if (aligned) {
        word0 = diag_read_guest_word(rdram, a1, 0);
        w8 = diag_read_guest_word(rdram, a1, 8);
        w10 = diag_read_guest_word(rdram, a1, 0x10);
        word14 = diag_read_guest_word(rdram, a1, 0x14);
    }
    // For a word of 0x010B002A, hword8 is 0x010B, byte9 is 0x0B and hword_a is 0x002A.
    const uint32_t hword8 = w8 >> 16, byte9 = (w8 >> 16) & 0xFF, hword_a = w8 & 0xFFFF,
                   hword12 = w10 & 0xFFFF;
    std::lock_guard guard(lock_);
    const SpanEntry span = span_of(registry_, a1);
    const size_t count = span.count;
    const SwayModelReport::Registered* entry = span.found ? &span.entry : nullptr;
    uint32_t bin = 0, offset = 0;
    if (count == 0) {
        // The reject counters are not exclusive: an empty registry raises two here, and one node
        // can fail several of the tests below. Their sum is therefore not a number of calls.
        n_.reject_no_registered++, n_.reject_outside++;
    } else {
        n_.with_registered++;
        if (entry != nullptr) {
            n_.in_range++;
            bin = entry->model_bin, offset = a1 - bin;
        } else {
            n_.reject_outside++;
        }
    }
    const bool type2 = word0 == 2, index11 = byte9 == 11, bone42 = static_cast<int16_t>(hword_a) == 42;
    if (type2) {
        n_.type2++;
    } else if (aligned) {
        n_.reject_type++;
    }
    if (index11) {
        n_.index11++;
    } else if (aligned) {
        n_.reject_index++;
    }
    if (aligned) {
        (bone42 ? n_.bone42 : n_.reject_bone)++;
    }
    // The offset is judged for nodes inside a registered bin; for others it stays 0 and neither
    // counter moves.
    const bool rel = entry != nullptr && offset == kSnoutOffset;
    if (entry != nullptr) {
        (rel ? n_.rel_11cb8 : n_.reject_offset)++;
    }
    if (!aligned) {
        n_.reject_other++;
    }
    // The first 24 rows, then only nodes not seen yet while fewer than 32 are remembered.
    const bool known = std::find(remembered_.begin(), remembered_.begin() + remembered_count_, a1) !=
                       remembered_.begin() + remembered_count_;
    // Nodes are remembered during the first rows as well. If those 24 rows all show one node, 31
    // others can still follow, so the file ends at 55 rows at most.
    const bool room = !known && remembered_count_ < kRemembered;
    if (n_.tuple_rows < kFirstRows || room) {
        if (room) {
            remembered_[remembered_count_++] = a1;
        }
        if (open_report_file(tuples_, tuple_path_, kTupleHeader)) {
            std::fprintf(
                tuples_,
                "%llu,0x%08X,0x%08X,0x%08X,0x%08X,0x%X,0x%08X,0x%04X,0x%02X,0x%04X,0x%04X,0x%08X,%u,%u,%u,%u,"
                "%u\n",
                static_cast<ull>(frame), reg(ctx, kA0), a1, reg(ctx, kA2), bin, offset, word0, hword8, byte9,
                hword_a, hword12, word14, entry != nullptr ? 1u : 0u, type2 ? 1u : 0u, index11 ? 1u : 0u,
                bone42 ? 1u : 0u, rel ? 1u : 0u);
            // The row limit keeps these flushes few, so each row can go out at once.
            std::fflush(tuples_);
            n_.tuple_rows++;
        }
    }
    if (count == 0) {
        return false;
    }
    // Still under the same lock, so the registry is the one the counters above were based on.
    const Match m = match_snout_node(rdram, a1);
    if (!m.matched) {
        return false;
    }
    n_.snout_accept++;
    // A mismatch leaves the flag as it was; lowering it is up to diag_sway_clear_snout_flag. It is
    // raised even when the row below cannot be written.
    snout_flag = true;
    write_snout_row_locked(rdram, "E2AA4", m, a1, ctx, frame, gfx);
    return true;
}

void SwaySnoutReport::associate_e2180(const uint8_t* rdram, const GuestCpuContext* ctx, uint64_t frame,
                                      uint64_t gfx) {
    if (rdram == nullptr || ctx == nullptr) {
        return;
    }
    std::lock_guard guard(lock_);
    // The node is tested again because the flag that led here says just that this thread met a
    // matching node earlier, not that a1 is that node now.
    const Match m = match_snout_node(rdram, reg(ctx, kA1));
    if (m.matched) {
        n_.e2180_associated++;
        write_snout_row_locked(rdram, "E2180_ASSOCIATED", m, reg(ctx, kA1), ctx, frame, gfx);
    }
}

void SwaySnoutReport::write_ade2c_snout_row(const FeatherCaptureState& armed, const uint8_t* rdram,
                                            const GuestCpuContext* ctx, uint64_t frame, uint64_t gfx) {
    if (rdram == nullptr || ctx == nullptr || !armed.armed) {
        return;
    }
    // v0 is the MIPS return-value register, taken here as the address of the current matrix.
    const uint32_t current = reg(ctx, kV0);
    std::string matrix;
    if (current != 0) {
        char piece[12];
        // Eight words (32 bytes) run together as 64 hex digits, without the colons append_matrix
        // uses. A null address gives a single 0. The text is built before the lock is taken, to
        // hold it for less time.
        for (uint32_t i = 0; i < 8; ++i) {
            std::snprintf(piece, sizeof piece, "%08X", diag_read_guest_word(rdram, current, 4 * i));
            matrix += piece;
        }
    } else {
        matrix = "0";
    }
    std::lock_guard guard(lock_);
    n_.ade2c_rows++;
    n_.snout_rows++;
    size_t count = 0;
    const auto held = registry_.registry_locked(count);
    // Entry 0 is the earliest registration still held. With an empty registry the player, resource
    // and bin columns are 0.
    const SwayModelReport::Registered first = count != 0 ? held[0] : SwayModelReport::Registered{};
    if (!open_report_file(snout_, snout_path_, kSnoutHeader)) {
        return;
    }
    std::fprintf(
        snout_,
        "%llu,%llu,DCF48_ADE2C,0x%08X,0x%03X,0x%08X,0x%08X,0x%X,0x2,%u,%u,0x%08X,0x%08X,0x00000000,0x%08X,"
        "NONE,%s,SINGLE_G_MTX,ADE2C_BONE_INDEX\n",
        static_cast<ull>(frame), static_cast<ull>(gfx), first.player, first.resource, first.model_bin,
        armed.context.node, armed.context.offset, armed.context.bone_index,
        static_cast<uint32_t>(armed.context.anim_id), reg(ctx, kA1), reg(ctx, kRa), current, matrix.c_str());
    if (n_.ade2c_rows % kFlushEvery == 0) {
        std::fflush(snout_);
    }
}

// Creates the model report first if need be. The reference to it stays valid because neither
// report is destroyed.
SwaySnoutReport& sway_snout_report() {
    static SwaySnoutReport* report = new SwaySnoutReport(sway_diag_lock(), sway_model_report(),
                                                         diag_output_path(SwaySnoutReport::kTupleName),
                                                         diag_output_path(SwaySnoutReport::kSnoutName));
    return *report;
}

namespace {

// Links the two probes within one thread, so a match on one thread never makes another thread's
// call look associated.
thread_local bool t_snout_flag = false;

} // namespace

void diag_sway_note_e2aa4_entry() {
    if (diag_secondary_sway_enabled()) {
        sway_snout_report().note_e2aa4_entry();
    }
}

bool diag_sway_record_e2aa4_tuple(const uint8_t* rdram, const GuestCpuContext* ctx) {
    return diag_secondary_sway_enabled() &&
           sway_snout_report().record_e2aa4_tuple(t_snout_flag, rdram, ctx, process_board().logic_tick(),
                                                  diag_gfx_tick());
}

// Works with the switch off as well, so a raised flag can be lowered at any time.
void diag_sway_clear_snout_flag() {
    t_snout_flag = false;
}

bool diag_sway_snout_flag() {
    return t_snout_flag;
}

void diag_sway_note_snout_matrix_entry() {
    if (diag_secondary_sway_enabled()) {
        sway_snout_report().note_snout_matrix_entry();
    }
}

void diag_sway_associate_e2180(const uint8_t* rdram, const GuestCpuContext* ctx) {
    // Testing the flag here spares the lock and the guest reads for calls made while no match is
    // pending.
    if (diag_secondary_sway_enabled() && t_snout_flag) {
        sway_snout_report().associate_e2180(rdram, ctx, process_board().logic_tick(), diag_gfx_tick());
    }
}

void diag_sway_write_ade2c_snout_row(const uint8_t* rdram, const GuestCpuContext* ctx) {
    if (diag_secondary_sway_enabled()) {
        sway_snout_report().write_ade2c_snout_row(diag_feather_capture_state(), rdram, ctx,
                                                  process_board().logic_tick(), diag_gfx_tick());
    }
}

void diag_sway_note_dcf48_entry() {
    if (diag_secondary_sway_enabled()) {
        sway_snout_report().note_dcf48_entry();
    }
}

} // namespace velto_diag
