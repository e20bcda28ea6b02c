/*
 * Follows the game's walk through a player model's node lists and writes what it meets as CSV
 * rows. A push before a model draw checks the drawn bin, registers it and puts it on the calling
 * thread's stack. The node probe then reads that stack to learn which draw a node belongs to,
 * until the pop ends the draw. Counters, row limits and open files are shared between threads
 * under one lock, which the registry lookup takes too, so lookups come before the lock is held.
 */
#include "game/diagnostics/sway_tree.h"

#include <utility>

#include "game/diagnostics/diag_folder.h"
#include "game/diagnostics/feather_producer.h"
#include "game/diagnostics/guest_reads.h"
#include "game/diagnostics/sway_model.h"
#include "game/diagnostics/switchboard.h"

namespace velto_diag {

namespace {

// Offset within a bin of the one node with counters of its own, both when the routine receives it
// and when a sibling scan passes over it.
constexpr uint32_t kSnoutOffset = 0x11CB8;
constexpr uint32_t kPlayerResource = 0x62B;
constexpr uint32_t kHandlerTablePointer = 0x8012CF8C; // the node-type handler table in use
constexpr uint32_t kHandlerTables[] = {0x80123198, 0x8012319C, 0x801231A0}; // the table modes 0, 1, 2
// The tree file's 800 rows end exactly on a flush (25 x 32), while tuple rows 33 to 48 stay in the
// stdio buffer until it is written out or the file is closed.
constexpr uint64_t kFlushEvery = 32;
constexpr int kA1 = 5, kSp = 29;

using ull = unsigned long long;

// What the tree rows and tuples show of a node, and the handler table as the game holds it now.
struct NodeFields {
    uint32_t type = 0, next = 0, header_len = 0, bone_index = 0;
    int32_t anim_id = 0;
    uint32_t table = 0, handler = 0;
    // Index of the matching entry in kHandlerTables; -1 when none matches, which a tree row's %X
    // prints as 0xFFFFFFFF.
    int32_t mode = -1;
};

NodeFields node_fields(const uint8_t* rdram, uint32_t node) {
    NodeFields f;
    f.type = diag_read_guest_word(rdram, node, 0);
    f.next = diag_read_guest_word(rdram, node, 4);
    // One word packs three fields: 0x1403FFFF gives header length 20, bone 3 and animation id -1,
    // the low half being signed.
    const uint32_t w8 = diag_read_guest_word(rdram, node, 8);
    f.header_len = w8 >> 24;
    f.bone_index = (w8 >> 16) & 0xFF;
    f.anim_id = static_cast<int16_t>(w8 & 0xFFFF);
    f.table = diag_read_guest_word(rdram, kHandlerTablePointer, 0);
    // The table holds 4-byte words, so type 2 is read at the table plus 8. The limit of 64 keeps a
    // garbage type from reading far away; its handler is then 0.
    f.handler = f.type < 64 && f.table != 0 ? diag_read_guest_word(rdram, f.table, 4 * f.type) : 0;
    for (int i = 0; f.table != 0 && i < 3; ++i) {
        // Each kHandlerTables entry is the address of a word that holds a table's address, so the
        // comparison is with what the game has stored there now. The first match wins.
        if (f.table == diag_read_guest_word(rdram, kHandlerTables[i], 0)) {
            f.mode = i;
            break;
        }
    }
    return f;
}

} // namespace

const char* const SwayTreeReport::kTupleHeader =
    "FRAME,NODE_PTR,NODE_REL,TYPE,HANDLER,BONE_INDEX,BONE_ANIM_ID,HEADER_LEN,CONTINUE\n";
const char* const SwayTreeReport::kTreeHeader =
    "FRAME,MODEL_BIN,ROOT,SEAM,LIST_HEAD,NODE,REL_OFFSET,TYPE,HANDLER,BONE_INDEX,BONE_ANIM_ID,CONTINUE,IS_"
    "LIST_HEAD,TABLE,TABLE_MODE\n";

SwayTreeReport::SwayTreeReport(std::mutex& lock, SwayModelReport& registry, std::string tuple_path,
                               std::string tree_path)
    : lock_(lock), registry_(registry), tuple_path_(std::move(tuple_path)), tree_path_(std::move(tree_path)) {
}

void SwayTreeReport::close_files() {
    std::lock_guard guard(lock_);
    close_report_files({&tuples_, &tree_});
    tuple_path_.clear(), tree_path_.clear(); // nothing opens them after the exit
}

bool SwayTreeReport::is_player_model_bin(const uint8_t* rdram, uint32_t address) {
    if (rdram == nullptr || address == 0 || (address & 3) != 0) {
        return false;
    }
    // The word at 0x18 is the bone table's offset from the bin, and the bone count lies 4 bytes
    // into that table. The range tests come before the count is read, so a wild offset is not
    // followed.
    const uint32_t bones = diag_read_guest_word(rdram, address, 0x18);
    return diag_read_guest_word(rdram, address, 0) == 11 &&
           (diag_read_guest_halfword(rdram, address, 0x0A) & 0x40) == 0 && bones >= 1 &&
           bones <= SwayModelReport::kAssetSpan - 1 &&
           diag_read_guest_halfword(rdram, address + bones, 4) == 66;
}

bool SwayTreeReport::push_model_draw(ModelDrawStack& stack, const uint8_t* rdram,
                                     const GuestCpuContext* ctx) {
    if (rdram == nullptr || ctx == nullptr) {
        return false;
    }
    // In the o32 calling convention the fifth and sixth arguments lie on the stack at sp+0x10 and
    // sp+0x14.
    const auto sp = static_cast<uint32_t>(ctx->gpr[kSp]);
    uint32_t bin = diag_read_guest_word(rdram, sp, 0x14);
    if (!is_player_model_bin(rdram, bin)) {
        bin = diag_read_guest_word(rdram, sp, 0x10);
        if (!is_player_model_bin(rdram, bin)) {
            // A bin the registry already holds passes without its header.
            const SwayModelReport::Found found = registry_.look_up(bin);
            // The address must be the start of a registered bin; one that merely falls inside it
            // is refused.
            if (!found.found || found.model_bin != bin) {
                return false;
            }
        }
    }
    registry_.register_model_bin(rdram, bin, kPlayerResource, 0);
    // A fifth nested draw is registered but not pushed. Returning false tells the caller that no
    // pop is due, which keeps the outer entries matched.
    if (stack.depth >= ModelDrawStack::kSize) {
        return false;
    }
    stack.entries[stack.depth++] = {bin, bin + diag_read_guest_word(rdram, bin, 4)};
    std::lock_guard guard(lock_);
    n_.draws_logged++;
    return true;
}

void SwayTreeReport::pop_model_draw(ModelDrawStack& stack) {
    // A pop on an empty stack does nothing, so depth cannot wrap below 0.
    if (stack.depth > 0) {
        stack.entries[--stack.depth] = {};
    }
}

void SwayTreeReport::note_de2a4_entry() {
    std::lock_guard guard(lock_);
    n_.de2a4_raw++;
}

void SwayTreeReport::record_de2a4_tuple(const ModelDrawStack& stack, const uint8_t* rdram,
                                        const GuestCpuContext* ctx, uint64_t frame) {
    if (rdram == nullptr || ctx == nullptr) {
        return;
    }
    const auto node = static_cast<uint32_t>(ctx->gpr[kA1]);
    if (node == 0 || (node & 3) != 0) {
        return;
    }
    const NodeFields f = node_fields(rdram, node);
    const SwayModelReport::Found found = registry_.look_up(node); // takes the lock itself
    if (!found.found) {
        return;
    }
    std::lock_guard guard(lock_);
    n_.de2a4_in_range++;
    if (f.type == 2) {
        n_.de2a4_type2++;
        n_.last_type2_handler = f.handler;
    }
    if (found.offset == kSnoutOffset) {
        n_.de2a4_rel_11cb8++;
    }
    n_.last_table = f.table;
    n_.last_mode = f.mode;
    // The node's sibling list, relative to the innermost draw.
    const ModelDrawStack::Entry top =
        stack.depth > 0 ? stack.entries[stack.depth - 1] : ModelDrawStack::Entry{};
    // Outside a draw, or once the tree rows are spent, only the scan is skipped; the tuple row
    // below has its own limit.
    if (top.model_bin != 0 && n_.tree_rows < kTreeRows) {
        uint32_t at = node;
        for (uint32_t step = 0; step < kScanSteps; ++step) {
            // The scan stays inside the innermost draw's bin: a sibling outside it ends the scan,
            // even if another registered bin holds it.
            if (at < top.model_bin || at - top.model_bin > SwayModelReport::kAssetSpan - 1) {
                break;
            }
            const uint32_t offset = at - top.model_bin;
            if (offset == kSnoutOffset) {
                n_.list_contains_11cb8++;
            }
            write_tree_row_locked(rdram, frame, "DE2A4_SIBLING_SCAN", top.model_bin, top.root, node, at,
                                  offset, step == 0);
            const uint32_t next = diag_read_guest_word(rdram, at, 4);
            if (next == 0) {
                break; // the list's end, or a word that cannot be read
            }
            // The link is a distance from the current node, not an address: 0x20 at node
            // 0x80200100 leads to 0x80200120. The step limit ends a list that loops back on
            // itself.
            at += next;
        }
    }
    if (n_.tuple_rows >= kTupleRows) {
        return;
    }
    // Counted before the file is opened, so a file that cannot be opened is tried for at most 48
    // rows.
    n_.tuple_rows++;
    if (!open_report_file(tuples_, tuple_path_, kTupleHeader)) {
        return;
    }
    std::fprintf(tuples_, "%llu,0x%08X,0x%X,0x%X,0x%08X,%u,%d,%u,0x%X\n", static_cast<ull>(frame), node,
                 found.offset, f.type, f.handler, f.bone_index, f.anim_id, f.header_len, f.next);
    if (n_.tuple_rows % kFlushEvery == 0) {
        std::fflush(tuples_);
    }
}

void SwayTreeReport::write_tree_row_locked(const uint8_t* rdram, uint64_t frame, const char* seam,
                                           uint32_t model_bin, uint32_t root, uint32_t list_head,
                                           uint32_t node, uint32_t offset, bool is_head) {
    // Tested here as well as before a scan, since one scan can use up the rows that are left and
    // the armed-node rows arrive without a test of their own.
    if (n_.tree_rows >= kTreeRows) {
        return;
    }
    n_.tree_rows++;
    if (!open_report_file(tree_, tree_path_, kTreeHeader)) {
        return;
    }
    const NodeFields f = node_fields(rdram, node);
    std::fprintf(tree_, "%llu,0x%08X,0x%08X,%s,0x%08X,0x%08X,0x%X,0x%X,0x%08X,%u,%d,0x%X,%s,0x%08X,0x%X\n",
                 static_cast<ull>(frame), model_bin, root, seam != nullptr ? seam : "?", list_head, node,
                 offset, f.type, f.handler, f.bone_index, f.anim_id, f.next, is_head ? "YES" : "NO", f.table,
                 static_cast<uint32_t>(f.mode));
    if (n_.tree_rows % kFlushEvery == 0) {
        std::fflush(tree_);
    }
}

SwayTreeReport& sway_tree_report() {
    // Both paths are fixed at the first call. The language runs this initialisation once, even
    // when threads race to it.
    static SwayTreeReport* report = new SwayTreeReport(sway_diag_lock(), sway_model_report(),
                                                       diag_output_path(SwayTreeReport::kTupleName),
                                                       diag_output_path(SwayTreeReport::kTreeName));
    return *report;
}

namespace {

thread_local ModelDrawStack t_model_draws;

} // namespace

bool diag_sway_push_model_draw(const uint8_t* rdram, const GuestCpuContext* ctx) {
    // With the switch off the right side is not evaluated, so the report is not even created.
    return diag_secondary_sway_enabled() && sway_tree_report().push_model_draw(t_model_draws, rdram, ctx);
}

void diag_sway_pop_model_draw() {
    SwayTreeReport::pop_model_draw(t_model_draws);
}

void diag_sway_note_de2a4_entry() {
    if (diag_secondary_sway_enabled()) {
        sway_tree_report().note_de2a4_entry();
    }
}

void diag_sway_record_de2a4_tuple(const uint8_t* rdram, const GuestCpuContext* ctx) {
    if (diag_secondary_sway_enabled()) {
        sway_tree_report().record_de2a4_tuple(t_model_draws, rdram, ctx, process_board().logic_tick());
    }
}

void diag_sway_tree_row_of_armed_node_locked(const uint8_t* rdram, uint32_t node, uint32_t offset) {
    const ModelDrawStack& stack = t_model_draws;
    if (stack.depth == 0 || stack.entries[stack.depth - 1].model_bin == 0) {
        return;
    }
    const ModelDrawStack::Entry top = stack.entries[stack.depth - 1];
    // The node stands as its own LIST_HEAD because no list was scanned to reach it, and
    // IS_LIST_HEAD is NO.
    sway_tree_report().write_tree_row_locked(rdram, process_board().logic_tick(), "DCF48", top.model_bin,
                                             top.root, node, node, offset, false);
}

} // namespace velto_diag
