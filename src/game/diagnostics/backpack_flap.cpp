/*
 * Records what the game's dual-matrix function receives while one of five known models is being
 * drawn, and keeps the results in a CSV, a status file and an anomalies file. Asset resolves store
 * the latest model bin of each known asset; a draw's bin is matched against those and pushed as a
 * context on the calling thread's stack; a node call is sampled when the top context is active. So
 * a resolve has to come before its draw, and a draw's push before its node calls. Counters, ring,
 * first hit and CSV handle are shared under one mutex, and functions ending in _locked expect it
 * to be held already.
 */
#include "game/diagnostics/backpack_flap.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "game/diagnostics/diag_folder.h"
#include "game/diagnostics/guest_reads.h"
#include "game/diagnostics/switchboard.h"

namespace velto_diag {

namespace {

constexpr uint32_t kKnownAssetIds[] = {0x621, 0x625, 0x60A, 0x61B, 0x831};
constexpr const char* kKnownAssetKeys[] = {"ASSET_0621_HITS", "ASSET_0625_HITS", "ASSET_060A_HITS",
                                           "ASSET_061B_HITS", "ASSET_0831_HITS"};
// Indexed by the Reject enum's value, so the keys must stay in the enumerators' order.
constexpr const char* kRejectKeys[] = {"E2180_REJECT_NO_ACTIVE_MODEL_CONTEXT",
                                       "E2180_REJECT_MODEL_ID_MISMATCH", "E2180_REJECT_NO_NODE_CONTEXT",
                                       "E2180_REJECT_UNEXPECTED_NODE_TYPE", "E2180_REJECT_OTHER"};
constexpr int kA0 = 4, kA1 = 5, kA2 = 6, kSp = 29, kRa = 31;
constexpr uint64_t kPeriod = 60; // E2180 calls between periodic flushes and statuses

using ull = unsigned long long;

// Formats through a 320-byte buffer. snprintf returns the untruncated length, or a negative number
// on failure, so the clamp keeps the append inside the buffer: a result of 400 appends the 319
// characters that fit, a result of -1 appends none. Longer fixed text is therefore added with +=
// and not through here.
template <typename... Args> void append(std::string& text, const char* format, Args... args) {
    char line[320];
    const int n = std::snprintf(line, sizeof line, format, args...);
    text.append(line, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof line) - 1)));
}

uint32_t reg(const GuestCpuContext* ctx, int r) {
    // Keeps the low 32 bits: a sign-extended 0xFFFFFFFF80200000 becomes the guest address
    // 0x80200000.
    return static_cast<uint32_t>(ctx->gpr[r]);
}

// The node's kind, from the function that called the dual-matrix function.
const char* node_type(uint32_t caller) {
    // The ranges are half-open and touch each other, so an address falls in at most one:
    // 0x800E2C50 gives the first name, 0x800E2C54 the second. An address outside all three gets
    // the last name.
    if (caller >= 0x800E2AA4 && caller < 0x800E2C54) {
        return "DUAL_MTX_800E2AA4";
    }
    if (caller >= 0x800E2C54 && caller < 0x800E2E48) {
        return "DUAL_MTX_800E2C54";
    }
    if (caller >= 0x800E2E48 && caller < 0x800E3220) {
        return "DUAL_MTX_800E2E48";
    }
    return "DUAL_MTX_800E2180";
}

// The 16 words as lower-case hex joined by ':'.
void append_matrix(std::string& text, const std::array<uint32_t, 16>& words) {
    // Eight digits for each word and fifteen separators make 143 characters. The separator is ':'
    // because the matrix is one field of a comma-separated row.
    for (size_t i = 0; i < words.size(); ++i) {
        append(text, i == 0 ? "%08x" : ":%08x", words[i]);
    }
}

void write_file(const std::string& path, const std::string& text) {
    if (!path.empty()) {
        replace_no_follow(path, text); // a file that cannot be written is skipped
    }
}

} // namespace

// The columns must match write_row_locked field for field. Not each name tells the content:
// GFX_TICK receives the milliseconds since the start, GEOCMD_PTR the a2 register and DL_ID the a0
// register of the sampled call.
const char* const BackpackFlapWitness::kCsvHeader =
    "FRAME,GFX_TICK,MODEL_RESOURCE_ID,MODEL_BIN,NODE_ID,NODE_TYPE,CALLER_RA,GEOCMD_PTR,NODE_WORD0,NODE_BYTE8,"
    "NODE_BYTE9,ANIMATION_CONTROL,PARENT_MATRIX,LOCAL_MATRIX,COMPOSED_MATRIX,TRANSFORM_TAG,PREVIOUS_MATRIX,"
    "CURRENT_MATRIX,INTERPOLATED_MATRIX,DL_ID,DRAW_SUBMITTED,SCALE,POS_X,POS_Y,POS_Z,PREV_MTX_PTR,"
    "CURR_MTX_PTR\n";

size_t BackpackFlapWitness::NodeHash::operator()(uint32_t node) const {
    uint64_t h = 1469598103934665603ull; // 64-bit FNV-1a over the address's bytes, lowest first
    for (int i = 0; i < 4; ++i) {
        h = (h ^ ((node >> (8 * i)) & 0xFF)) * 1099511628211ull;
    }
    return static_cast<size_t>(h);
}

bool BackpackFlapWitness::sample_is_anomalous(const Sample& sample) {
    // Tests the bits of an IEEE single: an exponent of all ones means infinity or NaN. 0x7F800000
    // and 0x7FC00000 match, while the largest finite value, 0x7F7FFFFF, does not. The sign bit is
    // ignored.
    auto non_finite = [](uint32_t word) { return (word & 0x7F800000u) == 0x7F800000u; };
    return std::any_of(sample.previous.begin(), sample.previous.end(), non_finite) ||
           std::any_of(sample.current.begin(), sample.current.end(), non_finite);
}

BackpackFlapWitness::BackpackFlapWitness(std::string csv_path, std::string status_path,
                                         std::string anomalies_path)
    : csv_path_(std::move(csv_path)), status_path_(std::move(status_path)),
      anomalies_path_(std::move(anomalies_path)) {
    // Both containers are bounded, so reserving the bounds up front spares the probes any growth
    // while they hold the lock.
    others_.reserve(kOtherSlots);
    unique_nodes_.reserve(kMaxUniqueNodes);
}

void BackpackFlapWitness::start_on_first_call(int64_t start_ms, long pid) {
    std::lock_guard guard(lock_);
    start_ms_ = start_ms;
    pid_ = pid;
    // Only arms the start. No file is touched until a probe calls begin(), which needs this flag.
    waiting_ = true;
}

// Called first by the probes. The test and the change of started_ share one lock, so just one
// caller does the start and gets true. Without start_on_first_call it does nothing and returns
// false.
bool BackpackFlapWitness::begin() {
    bool first = false;
    {
        std::lock_guard guard(lock_);
        if (waiting_ && !started_) {
            begin_locked();
            first = true;
        }
    }
    // Outside the lock, because write_status takes the same mutex, and a std::mutex must not be
    // locked twice by one thread.
    if (first) {
        write_status("INIT");
    }
    return first;
}

void BackpackFlapWitness::begin_locked() {
    // Set before the open and whatever its result. If the open fails, header_written_ stays false,
    // and write_row_locked tries the file again and writes the header then.
    started_ = true;
    if (!csv_path_.empty()) {
        csv_ = open_no_follow(csv_path_, "w");
    }
    if (csv_ != nullptr) {
        std::fputs(kCsvHeader, csv_);
        std::fflush(csv_);
        header_written_ = true;
    }
}

void BackpackFlapWitness::note_entry3_hit() {
    begin();
    bool first;
    {
        std::lock_guard guard(lock_);
        // The increment and the comparison are one step under the lock, so one caller alone sees
        // the count become 1 and writes the status. The other first-hit tests work the same way.
        first = ++n_.entry3 == 1;
    }
    if (first) {
        write_status("POBACKPACK_ENTRY3_FIRST_HIT");
    }
}

void BackpackFlapWitness::note_asset_resolve(uint32_t asset, uint32_t model_bin) {
    begin();
    bool first_tracked = false;
    {
        std::lock_guard guard(lock_);
        n_.resolves++;
        const auto* known = std::find(std::begin(kKnownAssetIds), std::end(kKnownAssetIds), asset);
        if (known != std::end(kKnownAssetIds)) {
            const auto i = static_cast<size_t>(known - std::begin(kKnownAssetIds));
            n_.asset_hits[i]++;
            // The latest bin replaces the earlier one. match_model_bin compares with this value,
            // so a draw that names an older bin of the asset no longer matches.
            n_.asset_bins[i] = model_bin;
            first_tracked = ++n_.tracked_resolves == 1;
        } else {
            n_.other_resolves++;
            auto slot = std::find_if(others_.begin(), others_.end(),
                                     [&](const OtherAsset& other) { return other.asset == asset; });
            // Unknown assets live in a table of 32 slots. With the table full and hits of 3, 1 and
            // 1 lowest at the second and third slots, the second is overwritten. An asset that
            // returns after its eviction counts from 1 again.
            if (slot != others_.end()) {
                slot->hits++;
                slot->model_bin = model_bin;
            } else if (others_.size() < kOtherSlots) {
                others_.push_back({asset, 1, model_bin});
            } else {
                // The fewest hits go; min_element keeps the lowest index among equals.
                auto least = std::min_element(
                    others_.begin(), others_.end(),
                    [](const OtherAsset& a, const OtherAsset& b) { return a.hits < b.hits; });
                *least = {asset, 1, model_bin};
                n_.evictions++;
            }
        }
    }
    if (first_tracked) {
        write_status("ASSET_RESOLVE_FIRST_EXPECTED");
    }
}

uint32_t BackpackFlapWitness::match_model_bin(uint32_t model_bin) {
    begin();
    // Zero must leave early: the bins of assets not resolved yet are 0 too, so a zero bin would
    // match the first of them.
    if (model_bin == 0) {
        return 0;
    }
    std::lock_guard guard(lock_);
    for (size_t i = 0; i < kKnownAssets; ++i) {
        // If two assets hold the same bin, the one earlier in kKnownAssetIds is returned.
        if (n_.asset_bins[i] == model_bin) {
            return kKnownAssetIds[i];
        }
    }
    return 0;
}

void BackpackFlapWitness::note_de448(uint32_t model_bin, uint32_t resource) {
    begin();
    bool first = false;
    {
        std::lock_guard guard(lock_);
        n_.de448++;
        // Counts as filtered just when a bin was read and match_model_bin found its asset.
        if (model_bin != 0 && resource != 0) {
            first = ++n_.de448_filtered == 1;
        }
    }
    if (first) {
        write_status("DE448_FIRST_FILTERED_HIT");
    }
}

// Each push takes either an entry or one unit of overflow depth, so the push and pop of nested
// draws stay balanced even when a draw is not tracked.
void BackpackFlapWitness::push_draw_context(DrawContextStack& stack, const GuestCpuContext* ctx,
                                            uint32_t resource, uint32_t model_bin) {
    begin();
    if (stack.depth >= DrawContextStack::kSize) {
        // Not tracked: its pop only lowers the overflow depth, so the outer contexts stay.
        stack.overflow_depth++;
        std::lock_guard guard(lock_);
        n_.overflow_events++;
        return;
    }
    DrawContextStack::Entry& entry = stack.entries[stack.depth++];
    // An unmatched draw still takes an entry, left inactive. It hides the outer context, so nodes
    // of another model drawn inside a backpack draw are not credited to the backpack.
    entry = {};
    if (resource != 0 && model_bin != 0 && ctx != nullptr) {
        // The values follow Entry's field order: a0 becomes position, a2 becomes scale_word and ra
        // becomes caller. position is kept as an address, and scale_word as the bits of a float.
        entry = {true, resource, model_bin, reg(ctx, kA0), reg(ctx, kA2), reg(ctx, kRa)};
    }
    std::lock_guard guard(lock_);
    n_.max_depth = std::max(n_.max_depth, stack.depth);
}

void BackpackFlapWitness::pop_draw_context(DrawContextStack& stack) {
    // The overflow goes first because the untracked draws are the innermost. After 34 pushes the
    // depth is 32 and the overflow 2, so two pops must pass before an entry is released. A pop on
    // an empty stack does nothing.
    if (stack.overflow_depth > 0) {
        stack.overflow_depth--;
    } else if (stack.depth > 0) {
        stack.depth--;
    }
}

// total and filtered refer to members of n_. Callers bind them without the lock, but they are read
// and changed only inside it here.
void BackpackFlapWitness::note_filtered(const DrawContextStack& stack, uint64_t& total, uint64_t& filtered,
                                        const char* first_reason) {
    begin();
    bool first = false;
    {
        std::lock_guard guard(lock_);
        total++;
        if (const auto* top = stack.top(); top != nullptr && top->active) {
            first = ++filtered == 1;
        }
    }
    if (first) {
        write_status(first_reason);
    }
}

void BackpackFlapWitness::note_de498(const DrawContextStack& stack) {
    note_filtered(stack, n_.de498, n_.de498_filtered, "DE498_FIRST_FILTERED_HIT");
}

void BackpackFlapWitness::note_e2aa4(const DrawContextStack& stack) {
    note_filtered(stack, n_.e2aa4, n_.e2aa4_filtered, "E2AA4_FIRST_FILTERED_HIT");
}

// The first rejection is counted for each reason apart, so its status can be written once per
// reason. When both statuses are due, the second rewrites the file and its reason is the one that
// remains.
void BackpackFlapWitness::reject(Reject reason, bool first_filtered) {
    bool first;
    {
        std::lock_guard guard(lock_);
        first = ++n_.rejects[reason] == 1;
    }
    if (first) {
        write_status("E2180_FIRST_REJECTION");
    }
    if (first_filtered) {
        write_status("E2180_FIRST_FILTERED_REJECTED");
    }
}

// Counts the call, then rejects it or samples it. The tests run from the draw context to the
// registers, and the first that fails names the reason, so a call with several gaps is counted
// under one reject. The game's memory is read without the lock; the lock is taken again to store
// the result.
void BackpackFlapWitness::sample_e2180(const DrawContextStack& stack, const uint8_t* rdram,
                                       const GuestCpuContext* ctx, uint64_t frame, int64_t now_ms) {
    begin();
    const DrawContextStack::Entry* top = stack.top();
    uint64_t total;
    bool first_filtered = false;
    {
        std::lock_guard guard(lock_);
        // This call's own number, kept for the periodic test below, as n_.e2180 may have moved on
        // by then.
        total = ++n_.e2180;
        if (top != nullptr && top->active) {
            first_filtered = ++n_.e2180_filtered == 1;
        }
    }
    if (top == nullptr || !top->active) {
        reject(NoActiveModelContext, false);
        return;
    }
    if (top->resource == 0 || top->model_bin == 0) {
        reject(ModelIdMismatch, first_filtered);
        return;
    }
    if (rdram == nullptr) {
        reject(Other, first_filtered);
        return;
    }
    if (ctx == nullptr || reg(ctx, kA1) == 0) {
        reject(NoNodeContext, first_filtered);
        return;
    }
    if (reg(ctx, kRa) == 0) {
        reject(UnexpectedNodeType, first_filtered);
        return;
    }

    Sample s;
    s.frame = frame;
    {
        std::lock_guard guard(lock_);
        // Zero when no start time was given or the wall clock stands at or before it, which keeps
        // the unsigned result from wrapping.
        s.elapsed = start_ms_ != 0 && now_ms > start_ms_ ? static_cast<uint64_t>(now_ms - start_ms_) : 0;
    }
    s.resource = top->resource;
    s.model_bin = top->model_bin;
    s.node = reg(ctx, kA1);
    s.a2 = reg(ctx, kA2);
    s.caller = reg(ctx, kRa);
    s.a0 = reg(ctx, kA0);
    s.node_word0 = diag_read_guest_word(rdram, s.node, 0);
    const uint32_t bytes89 = diag_read_guest_word(rdram, s.node, 8);
    // Both bytes come from the one word at +8, highest byte first: 0x12345678 gives 0x12 for byte
    // 8 and 0x34 for byte 9.
    s.node_byte8 = static_cast<uint8_t>(bytes89 >> 24);
    s.node_byte9 = static_cast<uint8_t>(bytes89 >> 16);
    // The halfword at +0x12 is a signed offset from the node. 0xFFF0 means 16 bytes before it, so
    // it must pass through int16_t; without that it would point 65520 bytes ahead.
    s.previous_ptr =
        s.node + static_cast<uint32_t>(static_cast<int16_t>(diag_read_guest_halfword(rdram, s.node, 0x12)));
    // The offset here is a full word. The 32-bit addition wraps, so a negative offset works
    // without a cast.
    s.current_ptr = s.node + diag_read_guest_word(rdram, s.node, 0x14);
    for (uint32_t i = 0; i < 16; ++i) {
        s.previous[i] = diag_read_guest_word(rdram, s.previous_ptr, 4 * i);
        s.current[i] = diag_read_guest_word(rdram, s.current_ptr, 4 * i);
    }
    s.scale = std::bit_cast<float>(top->scale_word);
    for (uint32_t i = 0; i < 3; ++i) {
        // The address was taken when the draw began, but the three floats are read now, at the
        // node call.
        s.position[i] = std::bit_cast<float>(diag_read_guest_word(rdram, top->position, 4 * i));
    }
    const bool anomalous = sample_is_anomalous(s);

    bool first_sample;
    {
        std::lock_guard guard(lock_);
        n_.samples++;
        n_.rows++;
        last_frame_ = frame;
        // Once the set holds 4096 nodes, each further sample of a node outside it raises the
        // overflow count, so that count is of samples and not of distinct nodes.
        if (!unique_nodes_.contains(s.node)) {
            if (unique_nodes_.size() < kMaxUniqueNodes) {
                unique_nodes_.insert(s.node);
            } else {
                n_.unique_overflow++;
            }
        }
        first_sample = !first_.taken;
        if (first_sample) {
            first_ = {true, s.frame, s.caller, s.resource, s.model_bin, s.node};
        }
        if (anomalous) {
            anomaly_seen_ = true;
            n_.anomalies++;
        }
        // ring_next_ is the slot to write next. After 256 samples it wraps to 0 and the oldest
        // sample is overwritten, while ring_fill_ stays at 256.
        ring_[ring_next_] = s;
        ring_next_ = (ring_next_ + 1) % kRingSize;
        ring_fill_ = std::min(ring_fill_ + 1, kRingSize);
        // total counts the calls outside backpack draws as well. A row is flushed on call 120 only
        // if call 120 is itself sampled; if it is rejected, the next periodic chance is call 180.
        write_row_locked(s, first_sample || anomalous || total % kPeriod == 0);
    }
    if (first_filtered) {
        write_status("E2180_FIRST_FILTERED_HIT");
    }
    // One branch runs, so a first sample that is also anomalous is reported as "first-sample". Its
    // status follows the one above and replaces it in the file.
    if (first_sample) {
        write_status("E2180_FIRST_HIT");
        write_anomalies("first-sample");
    } else if (anomalous) {
        write_status("automatic-anomaly");
        write_anomalies("automatic-anomaly");
    } else if (total % kPeriod == 0) {
        write_status("E2180_PERIODIC");
    }
}

// The caller holds lock_. Opening with "a" keeps earlier rows, which matters after a failed first
// open and after the close in write_anomalies.
void BackpackFlapWitness::write_row_locked(const Sample& s, bool flush) {
    if (csv_ == nullptr && !csv_path_.empty()) {
        csv_ = open_no_follow(csv_path_, "a");
    }
    if (csv_ == nullptr) {
        return; // skipped; the next row tries again
    }
    // header_written_ survives a close, so a file reopened for appending does not get a second
    // header in its middle.
    if (!header_written_) {
        std::fputs(kCsvHeader, csv_);
        header_written_ = true;
    }
    std::string row;
    row.reserve(480);
    append(row, "%llu,%llu,0x%03x,0x%08x,0x%08x,%s,0x%08x,0x%08x,0x%08x,0x%02x,0x%02x,NA,NA,NA,NA,NONE,",
           static_cast<ull>(s.frame), static_cast<ull>(s.elapsed), s.resource, s.model_bin, s.node,
           node_type(s.caller), s.caller, s.a2, s.node_word0, s.node_byte8, s.node_byte9);
    append_matrix(row, s.previous);
    row += ',';
    append_matrix(row, s.current);
    // Nine significant digits are enough to get the same single-precision value back from the
    // text.
    append(row, ",NA,0x%08x,%s,%.9g,%.9g,%.9g,%.9g,0x%08x,0x%08x\n", s.a0, s.submitted != 0 ? "YES" : "NO",
           static_cast<double>(s.scale), static_cast<double>(s.position[0]),
           static_cast<double>(s.position[1]), static_cast<double>(s.position[2]), s.previous_ptr,
           s.current_ptr);
    std::fwrite(row.data(), 1, row.size(), csv_);
    if (flush) {
        std::fflush(csv_);
    }
}

// The caller holds lock_, so the counters, the first hit and the asset slots are from one moment.
// The text is built whole because the status file is replaced, not appended to.
std::string BackpackFlapWitness::status_locked(const char* reason) const {
    std::string text;
    // Without a start time the current time stands in, and then differs from one status to the
    // next.
    const int64_t start = start_ms_ != 0 ? start_ms_
                                         : std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count();
    append(text, "DIAGNOSTIC_ENABLED=YES\nPROCESS_START_TIME=%lld\nPID=%ld\n", static_cast<long long>(start),
           pid_ != 0 ? pid_ : static_cast<long>(::getpid()));
    text +=
        "INIT_REACHED=YES\nOLD_CALLER_DIAGNOSTIC_RETIRED=YES\nBRANCH_DOUBLE_COUNT_FIXED=YES\n"
        "NEW_MODEL_NODE_WITNESS=YES\n"
        "FILTER_IDENTITY=func_800D674C(asset in 0x621,0x625,0x60A,0x61B,0x831) then func_800DE448 5th-arg "
        "model_bin then func_800E2180 in that draw\n"
        "FILTER_CONFIDENCE=MEDIUM\nSYSCALL_HOOK_INSTALLED=NO\nCALLER_HOOK_INSTALLED=NO\n";
    const std::pair<const char*, uint64_t> counters[] = {
        {"POBACKPACK_ENTRY3_HITS", n_.entry3},
        {"ASSET_RESOLVE_HITS", n_.resolves},
        {kKnownAssetKeys[0], n_.asset_hits[0]},
        {kKnownAssetKeys[1], n_.asset_hits[1]},
        {kKnownAssetKeys[2], n_.asset_hits[2]},
        {kKnownAssetKeys[3], n_.asset_hits[3]},
        {kKnownAssetKeys[4], n_.asset_hits[4]},
        {"ASSET_OTHER_HITS", n_.other_resolves},
        {"D674C_HIT_COUNT", n_.resolves},
        {"D674C_TRACKED_HIT_COUNT", n_.tracked_resolves},
        {"DE448_TOTAL_HITS", n_.de448},
        {"DE448_BACKPACK_FILTER_HITS", n_.de448_filtered},
        {"DE498_TOTAL_HITS", n_.de498},
        {"DE498_BACKPACK_FILTER_HITS", n_.de498_filtered},
        {"E2AA4_TOTAL_HITS", n_.e2aa4},
        {"E2AA4_BACKPACK_FILTER_HITS", n_.e2aa4_filtered},
        {"E2180_TOTAL_HITS", n_.e2180},
        {"E2180_BACKPACK_FILTER_HITS", n_.e2180_filtered},
        {"E2180_SAMPLE_WRITTEN_COUNT", n_.rows},
        {"SAMPLE_COUNT", n_.samples},
        {"ANOMALY_COUNT", n_.anomalies},
        {"UNIQUE_NODE_COUNT", unique_nodes_.size()},
        {"UNIQUE_NODE_OVERFLOW_COUNT", n_.unique_overflow},
        {"FILTER_SCOPE_STACK_SIZE", DrawContextStack::kSize},
        {"FILTER_SCOPE_OVERFLOW_EVENTS", n_.overflow_events},
        {"DRAW_CONTEXT_MAX_DEPTH", n_.max_depth},
    };
    for (const auto& [key, value] : counters) {
        append(text, "%s=%llu\n", key, static_cast<ull>(value));
    }
    append(text, "DRAW_CONTEXT_STACK_OVERFLOW=%s\n", n_.overflow_events != 0 ? "YES" : "NO");
    for (size_t i = 0; i < kRejectCount; ++i) {
        append(text, "%s=%llu\n", kRejectKeys[i], static_cast<ull>(n_.rejects[i]));
    }
    append(text, "BACKPACK_FIRST_HIT=%s\n", first_.taken ? "YES" : "NO");
    for (size_t i = 0; i < kKnownAssets; ++i) {
        append(text, "ASSET_0x%03X_MODEL_BIN=0x%08x\n", kKnownAssetIds[i], n_.asset_bins[i]);
    }
    append(text, "ASSET_OTHER_UNIQUE_SLOTS=%llu\nASSET_OTHER_EVICTIONS=%llu\n",
           static_cast<ull>(others_.size()), static_cast<ull>(n_.evictions));
    for (size_t i = 0; i < others_.size(); ++i) {
        append(text, "ASSET_OTHER_%02llu_ID=0x%08x_HITS=%llu_MODEL_BIN=0x%08x\n", static_cast<ull>(i),
               others_[i].asset, static_cast<ull>(others_[i].hits), others_[i].model_bin);
    }
    if (first_.taken) {
        append(text,
               "FIRST_HIT_FRAME=%llu\nFIRST_HIT_CALLSITE=0x%08x\nFIRST_HIT_FUNCTION=func_800E2180\n"
               "FIRST_MODEL_RESOURCE_ID=0x%03x\nFIRST_MODEL_BIN=0x%08x\nFIRST_NODE_PTR=0x%08x\n",
               static_cast<ull>(first_.frame), first_.caller, first_.resource, first_.model_bin, first_.node);
    } else {
        text += "FIRST_HIT_FRAME=UNKNOWN\nFIRST_HIT_CALLSITE=UNKNOWN\nFIRST_HIT_FUNCTION=UNKNOWN\n"
                "FIRST_MODEL_RESOURCE_ID=UNKNOWN\nFIRST_MODEL_BIN=UNKNOWN\nFIRST_NODE_PTR=UNKNOWN\n";
    }
    append(text, "LAST_FRAME=%llu\nLAST_FLUSH_REASON=%s\n", static_cast<ull>(last_frame_),
           reason != nullptr ? reason : "flush");
    return text;
}

std::string BackpackFlapWitness::status_text(const char* reason) {
    std::lock_guard guard(lock_);
    return status_locked(reason);
}

void BackpackFlapWitness::write_status(const char* reason) {
    std::string text;
    {
        std::lock_guard guard(lock_);
        text = status_locked(reason);
    }
    // The text is a private copy by now, so the file is written without holding up the probes of
    // other threads.
    write_file(status_path_, text);
}

// Reports at most one bad sample, the oldest still in the ring. anomaly_seen can be YES beside
// NO_ANOMALY_PROVEN: the flag stays set, while the bad sample disappears after 256 newer ones.
std::string BackpackFlapWitness::anomalies_text(const char* reason) {
    std::lock_guard guard(lock_);
    std::string text;
    append(text,
           "VELTO_DIAG_BACKPACK_FLAP=1\nreason=%s\nsamples=%llu\nanomalies=%llu\nanomaly_seen=%s\n"
           "matrix_fields=CPU dual-mtx prev/curr words from func_800E2180\n"
           "draw_dl=gfx ctx pointer at dual-mtx submit\nflap_part_id=UNKNOWN_UNTIL_CAPTURE\n",
           reason != nullptr ? reason : "flush", static_cast<ull>(n_.samples), static_cast<ull>(n_.anomalies),
           anomaly_seen_ ? "YES" : "NO");
    // The ring, oldest first.
    const size_t oldest = ring_fill_ < kRingSize ? 0 : ring_next_;
    for (size_t k = 0; k < ring_fill_; ++k) {
        const Sample& s = ring_[(oldest + k) % kRingSize];
        if (sample_is_anomalous(s)) {
            append(text,
                   "first_bad_stage=DUAL_MTX_NONFINITE\nfirst_bad_function=func_800E2180\n"
                   "first_bad_address=0x%08x\nbad_frame=%llu\nbad_node=0x%08x\nnext_good_frame=UNKNOWN\n",
                   s.node, static_cast<ull>(s.frame), s.node);
            return text;
        }
    }
    text += "first_bad_stage=NO_ANOMALY_PROVEN\nfirst_bad_function=UNKNOWN\nfirst_bad_address=UNKNOWN\n"
            "previous_good_value=UNKNOWN\nbad_frame=UNKNOWN\nnext_good_frame=UNKNOWN\n";
    return text;
}

// Flushes the CSV first, so the rows behind the report have left the stdio buffer before the
// report is written. On "shutdown" the handle is closed and cleared, and a later row would open
// the file again.
void BackpackFlapWitness::write_anomalies(const char* reason) {
    {
        std::lock_guard guard(lock_);
        if (csv_ != nullptr) {
            std::fflush(csv_);
            if (reason != nullptr && std::string_view(reason) == "shutdown") {
                std::fclose(csv_);
                csv_ = nullptr;
            }
        }
    }
    // anomalies_text takes the lock itself, so the block above must have released it.
    write_file(anomalies_path_, anomalies_text(reason));
}

void BackpackFlapWitness::shutdown() {
    {
        std::lock_guard guard(lock_);
        if (!started_) {
            // Disarms the deferred start as well, so a probe that runs after this does not
            // truncate the files.
            waiting_ = false;
            return; // this process never reached a probe: the files are another's
        }
    }
    write_status("shutdown");
    write_anomalies("shutdown");
}

BackpackFlapWitness& backpack_witness() {
    // The static's initialization is thread-safe and runs once. The object is on the heap and
    // never deleted, so exit handlers and late probes still find it.
    static BackpackFlapWitness* witness = new BackpackFlapWitness(
        diag_output_path(BackpackFlapWitness::kCsvName), diag_output_path(BackpackFlapWitness::kStatusName),
        diag_output_path(BackpackFlapWitness::kAnomaliesName));
    return *witness;
}

namespace {

thread_local DrawContextStack t_draw_contexts;

int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

void diag_flap_note_entry3_hit() {
    if (diag_backpack_flap_enabled()) {
        backpack_witness().note_entry3_hit();
    }
}

void diag_flap_note_asset_resolve(uint32_t asset, uint32_t model_bin) {
    if (diag_backpack_flap_enabled()) {
        backpack_witness().note_asset_resolve(asset, model_bin);
    }
}

// The order matters: the match needs the bin, and the push needs the match. With ctx null the bin
// is 0, an inactive entry is pushed and the result is still true, so the pop is owed in that case
// too.
bool diag_flap_enter_de448(const uint8_t* rdram, const GuestCpuContext* ctx) {
    if (!diag_backpack_flap_enabled()) {
        return false;
    }
    BackpackFlapWitness& witness = backpack_witness();
    // The model bin is the fifth argument: the first stack word past the four argument registers' homes.
    const uint32_t bin = ctx != nullptr ? diag_read_guest_word(rdram, reg(ctx, kSp), 0x10) : 0;
    const uint32_t resource = witness.match_model_bin(bin);
    witness.note_de448(bin, resource);
    witness.push_draw_context(t_draw_contexts, ctx, resource, bin);
    return true;
}

// Does not ask the switch. The caller pops by the result of the enter call, which keeps the stack
// balanced.
void diag_flap_pop_draw_context() {
    BackpackFlapWitness::pop_draw_context(t_draw_contexts);
}

void diag_flap_note_de498() {
    if (diag_backpack_flap_enabled()) {
        backpack_witness().note_de498(t_draw_contexts);
    }
}

void diag_flap_note_e2aa4() {
    if (diag_backpack_flap_enabled()) {
        backpack_witness().note_e2aa4(t_draw_contexts);
    }
}

void diag_flap_sample_e2180(const uint8_t* rdram, const GuestCpuContext* ctx) {
    if (diag_backpack_flap_enabled()) {
        // The tick and the clock are read only when the probe is on.
        backpack_witness().sample_e2180(t_draw_contexts, rdram, ctx, process_board().logic_tick(), wall_ms());
    }
}

void diag_backpack_start() {
    // Arms the witness before the exit handler is registered; the handler then writes only if a
    // probe came in between.
    backpack_witness().start_on_first_call(wall_ms(), static_cast<long>(::getpid()));
    std::atexit(diag_backpack_shutdown);
    const char line[] =
        "[velto-backpack] enabled; wrap=func_800D674C/func_800DE448/func_800E2180; filter=backpack "
        "model_bin; bounded CSV/anomaly files flush on first dual-mtx/anomaly/shutdown\n";
    // The length leaves out the string's terminating zero.
    std::fwrite(line, 1, sizeof line - 1, stderr);
    std::fflush(stderr);
}

void diag_backpack_shutdown() {
    backpack_witness().shutdown();
}

} // namespace velto_diag
