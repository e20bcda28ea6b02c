/*
 * Pairs what the game's animation controller was doing with the bone records of a pose call, and
 * writes rows for steps that stand out plus a few quiet ones. sample_animation_state leaves its
 * reading in last_; write_bone_samples joins it by logic tick, compares the wanted bones with the
 * values kept in cache_, names the kind of event and writes the rows. Calls stopped by a gate are
 * counted through reject, and the status text lists those counts with the others. Both probes work
 * under one lock, and the first to run opens the CSV through the stored opener.
 */
#include "game/diagnostics/feather_sample.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "game/diagnostics/diag_folder.h"
#include "game/diagnostics/guest_reads.h"
#include "game/diagnostics/switchboard.h"

namespace velto_diag {

namespace {

// Guest address of a table of which the first eight words are compared with the player pointer.
constexpr uint32_t kPlayerTable = 0x80135490;
// is_family accepts at most ten different ids, so the cap of 16 is reached only when ids repeat in
// a skeleton.
constexpr size_t kMaxBonesPerCall = 16;
// Counts calls, not rows: a quiet call writes a row for each picked bone.
constexpr uint64_t kMaxControlSamples = 8;

struct RejectName {
    const char* status; // LAST_GATE_REJECT and NO_ROWS_REASON
    const char* key;    // its REJECT_ counter
};
// Indexed by the value of FeatherReject, so the order must follow the enum; the assertion below
// checks only the number of entries. The first entry has no counter key, and the status loop
// therefore starts at 1.
constexpr RejectName kRejects[] = {
    {"NONE", nullptr},
    {"POANIM_NOT_PLAYER_TABLE", "REJECT_POANIM_NOT_PLAYER_TABLE"},
    {"POANIM_STATE_ZERO", "REJECT_POANIM_STATE_ZERO"},
    {"POANIM_ANCTRL_ZERO", "REJECT_POANIM_ANCTRL_ZERO"},
    {"AE8A8_BAD_SKELETON", "REJECT_AE8A8_BAD_SKELETON"},
    {"AE8A8_NO_PLUME_FAMILY", "REJECT_AE8A8_NO_PLUME"},
    {"AE8A8_ANIM_BASE_ZERO", "REJECT_AE8A8_ANIM_BASE_ZERO"},
    {"CSV_OPEN_FAILED", "REJECT_CSV_OPEN_FAILED"},
    {"MAX_ROWS", "REJECT_MAX_ROWS"},
};
static_assert(std::size(kRejects) == static_cast<size_t>(FeatherReject::Count));

// Readers over the guarded guest read: what cannot be read is 0.
struct Guest {
    const uint8_t* rdram;
    uint32_t word(uint32_t base, uint32_t offset) const { return diag_read_guest_word(rdram, base, offset); }
    uint16_t half(uint32_t base, uint32_t offset) const {
        return diag_read_guest_halfword(rdram, base, offset);
    }
    float real(uint32_t base, uint32_t offset) const { return std::bit_cast<float>(word(base, offset)); }
};

// The body bone is whatever bone 107 hangs from in the skeleton at hand; 0 means none was found
// and matches nothing here.
bool is_family(uint32_t id, uint32_t body) {
    return id == 79 || (id >= 100 && id <= 105) || id == 107 || id == 108 || (body != 0 && id == body);
}

// Formats one status line, cut at 511 characters. snprintf returns the length it wanted, or a
// negative number on failure, so the clamp keeps the string within the buffer and turns a failure
// into an empty line.
template <typename... Args> std::string format(const char* text, Args... args) {
    char line[512];
    const int n = std::snprintf(line, sizeof line, text, args...);
    return std::string(line, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof line) - 1)));
}

} // namespace

// The order must match the format and arguments of the snprintf in write_bone_samples.
const char* const FeatherSampleReport::kCsvHeader =
    "ROW_KIND,GUEST_LOGIC,GFX_TICK,POANIM_TICK,AE8A8_TICK,JOIN_OK,PLAYER,PLAYER_SLOT,LOCOMOTION,POANIM_MODE,"
    "ANCTRL,CLIP_PTR,CLIP_ID,ANCTRL_INDEX,FLAGS_WORD,PLAYBACK,DIRECTION,SAMPLE_TIME,SAMPLE_TIME_PREV,"
    "SAMPLE_TIME_DELTA,SAMPLE_FRAME,SAMPLE_FRAC,DURATION,ANIMATION_RATE,HORIZ_SPEED,VX,VY,VZ,APPLY_FN,"
    "FILE_PTR,FRAME_START,FRAME_END,ELEM_COUNT,TIME_CLASS,CLIP_CHANGED,BONE_INDEX,BONE_ANIM_ID,PARENT_INDEX,"
    "IS_BODY_CONTROL,RECORD_PTR,QX,QY,QZ,QW,SX,SY,SZ,TX,TY,TZ,T_PTR,Q_DELTA_RAD,S_DELTA,T_DELTA,LARGE_ROT,"
    "LARGE_SCALE,LARGE_TRANS,AUTHORED_CANDIDATE,PROP_LEFT,PROP_RIGHT\n";

const char* time_class_name(TimeClass kind) {
    switch (kind) {
    case TimeClass::Forward:
        return "FORWARD";
    case TimeClass::Same:
        return "SAME";
    case TimeClass::Backward:
        return "BACKWARD";
    case TimeClass::WrapExpected:
        return "WRAP_EXPECTED";
    case TimeClass::UnexpectedJump:
        return "UNEXPECTED_JUMP";
    case TimeClass::None:
        break;
    }
    return "NONE";
}

// Sorts the step from the previous sample time to the current one and bumps the matching counters.
// The wrap is tested first, because a loop's return to its start would otherwise look like a step
// backward.
TimeClass classify_time_step(const TimeStep& s, TimeCounts& counts) {
    const float delta = s.cur - s.prev;
    // Normalised clip times stay within [0, 1]; frame times run to the clip's length.
    const bool small = s.cur <= 1.05f && s.prev <= 1.05f;
    // By the codes in the status text, 2 loops and 4 plays a subrange; a return to the start is
    // expected for these two only.
    const bool looping = s.playback == 2 || s.playback == 4;
    if (looping) {
        // The step must go from near the end to near the start. Normalised, 0.95 to 0.05 is a
        // wrap; with a header of frames 0 to 60, 59 to 1 is one, being above 58 and below 2.
        // Without a usable header the end is unknown, so fixed limits apply, and 9 to 1 passes.
        bool wrap;
        if (small) {
            wrap = s.prev > 0.8f && s.cur < 0.2f;
        } else if (s.header_valid) {
            wrap =
                s.prev > static_cast<float>(s.frame_end - 2) && s.cur < static_cast<float>(s.frame_start + 2);
        } else {
            wrap = s.prev > 8.0f && s.cur < 2.0f;
        }
        if (wrap) {
            counts.expected_wrap++;
            return TimeClass::WrapExpected;
        }
    }
    if (std::fabs(delta) < 1e-6f) {
        counts.same++;
        return TimeClass::Same;
    }
    if (delta > 0) {
        // In frame times a step of exactly 8, such as 10 to 18, is still forward, while 10 to 19
        // is a jump.
        if (delta > (small ? 0.2f : 8.0f)) {
            counts.unexpected_jump++;
            return TimeClass::UnexpectedJump;
        }
        counts.forward++;
        return TimeClass::Forward;
    }
    // A step back in a clip that does not loop counts twice, as backward and as an unexpected
    // jump, so the time counters can add up to more than the samples. A NaN time fails the
    // comparisons above and also ends here.
    counts.backward++;
    if (looping) {
        return TimeClass::Backward;
    }
    counts.unexpected_jump++;
    return TimeClass::UnexpectedJump;
}

void FeatherSampleReport::start(std::FILE* csv) {
    std::lock_guard guard(lock_);
    start_locked(csv);
}

// Only stores the opener. The file is opened with mode "w", which empties it, so a process that
// never runs a probe must not get that far.
void FeatherSampleReport::start_on_first_call(CsvOpener open) {
    std::lock_guard guard(lock_);
    opener_ = open;
}

void FeatherSampleReport::start_locked(std::FILE* csv) {
    // Set before the file is tested: a failed open is recorded once and not tried again, since
    // begin_if_waiting stops on started_.
    started_ = true;
    csv_ = csv;
    if (csv_ == nullptr) {
        reject(FeatherReject::CsvOpenFailed, "fopen_csv");
        return;
    }
    std::fputs(kCsvHeader, csv_);
    std::fflush(csv_);
}

// Called by both probes with the lock held. The opener is null before start_on_first_call and
// again after shutdown, and then nothing is opened.
void FeatherSampleReport::begin_if_waiting() {
    if (started_ || opener_ == nullptr) {
        return;
    }
    start_locked(opener_());
    // Written after the open, so an INIT status already shows a CSV that could not be opened.
    if (!status_path_.empty()) {
        replace_no_follow(status_path_, status_locked("INIT"));
    }
}

// Keeps the detail as a pointer without copying the text, so callers must pass strings that
// outlive the report, as the literals here do.
void FeatherSampleReport::reject(FeatherReject reason, const char* detail) {
    last_reject_ = reason;
    last_detail_ = detail;
    n_.rejects[static_cast<size_t>(reason)]++;
}

// Counts a clip id in a fixed table, looking for its own slot before taking a free one, so an id
// never holds two. When the table is full, a new id is not counted, while ids already present go
// on counting.
void FeatherSampleReport::count_clip_id(int32_t clip_id) {
    const auto id = static_cast<int16_t>(clip_id);
    for (ClipSlot& slot : clips_) {
        if (slot.used && slot.clip_id == id) {
            slot.count++;
            return;
        }
    }
    for (ClipSlot& slot : clips_) {
        if (!slot.used) {
            slot = {true, id, 1};
            return;
        }
    }
}

// Follows the pointers from player to state to controller and stops at the first that fails, with
// a reject naming the gate. The sample is built in a local and reaches last_ only at the end, so a
// rejected call leaves the previous one in place.
void FeatherSampleReport::sample_animation_state(const uint8_t* rdram, uint32_t player, uint64_t logic) {
    if (rdram == nullptr) {
        return;
    }
    const Guest g{rdram};
    std::lock_guard guard(lock_);
    begin_if_waiting();
    n_.raw_poanim++;
    // 8 stands for not found. The loop does not run for a null player, which could otherwise match
    // an empty table word.
    uint32_t slot = 8;
    for (uint32_t i = 0; i < 8 && player != 0; i++) {
        if (g.word(kPlayerTable, 4 * i) == player) {
            slot = i;
            break;
        }
    }
    if (slot == 8) {
        reject(FeatherReject::NotPlayerTable, "player_not_in_D_80135490");
        return;
    }
    const uint32_t state = g.word(player, 0x04);
    if (state == 0) {
        reject(FeatherReject::StateZero, "player+4");
        return;
    }
    const uint32_t anctrl = g.word(state, 0x00);
    if (anctrl == 0) {
        reject(FeatherReject::AnctrlZero, "state+0");
        return;
    }

    Sample s;
    s.tick = logic;
    s.player = player;
    s.slot = slot;
    s.locomotion = g.half(player, 0x7A);
    s.mode = g.word(state, 0x08);
    s.anctrl = anctrl;
    // The clip lies inside the controller at 0x1C, so its fields at 0x10 and 0x18 are the
    // controller's 0x2C and 0x34 read below for the time and the id.
    s.clip_ptr = anctrl + 0x1C;
    s.clip_id = static_cast<int16_t>(g.half(anctrl, 0x34));
    // One word carries three values: 0x00050201 gives index 5, playback 2 and direction 1, and a
    // low byte of 0xFF gives direction -1.
    s.flags = g.word(anctrl, 0x18);
    s.anctrl_index = s.flags >> 16;
    s.playback = (s.flags >> 8) & 0xFF;
    s.direction = static_cast<int8_t>(s.flags & 0xFF);
    s.time = g.real(anctrl, 0x2C);
    s.duration = g.real(anctrl, 0x0C);
    s.apply_fn = g.word(anctrl, 0x1C);
    s.file_ptr = g.word(anctrl, 0x20);
    // A null or unaligned pointer is not followed; the header then stays not valid.
    if (s.file_ptr != 0 && (s.file_ptr & 3) == 0) {
        const int start = static_cast<int16_t>(g.half(s.file_ptr, 0));
        const int end = static_cast<int16_t>(g.half(s.file_ptr, 2));
        const int count = static_cast<int16_t>(g.half(s.file_ptr, 4));
        // Accepts only a plausible header: a range starting at 0 or later, not empty, ending by
        // 4095, with 1 to 511 elements. Anything else leaves the frame fields at their defaults
        // and sends the wrap test to its fixed limits.
        s.header_valid = start >= 0 && start < end && end <= 4095 && count > 0 && count < 512;
        if (s.header_valid) {
            s.frame_start = start, s.frame_end = end, s.elements = count;
        }
    }
    if (const uint32_t velocity = g.word(player, 0xC8); velocity != 0) {
        s.vx = g.real(velocity, 0x10), s.vy = g.real(velocity, 0x14), s.vz = g.real(velocity, 0x18);
    }
    // Horizontal only, so vy is left out: vx = 3 and vz = 4 give 5. A component that is not finite
    // gives 0 and does not spread NaN into the speed column.
    s.speed = std::isfinite(s.vx) && std::isfinite(s.vz) ? std::sqrt(s.vx * s.vx + s.vz * s.vz) : 0.0f;

    // The first accepted sample has nothing to be compared with and keeps the default time class.
    if (has_previous_) {
        s.prev_time = previous_time_;
        s.delta = s.time - s.prev_time;
        // Also classified when the clip has just changed, so a switch can count as a backward step
        // or a jump; the row kind below puts the clip change first.
        s.time_class = classify_time_step(
            {s.prev_time, s.time, s.playback, s.header_valid, s.frame_start, s.frame_end}, n_.time);
        if (previous_clip_ != s.clip_id) {
            n_.clip_change++;
            // Unexpected means a change while playback is 3, or a return to the clip left at the
            // change before: for 5, 7, 5 the second change finds 5 in clip_left_at_change_. A
            // value of 0 there means no earlier change, so a return to clip 0 is not recognised
            // this way.
            if (s.playback == 3 || (clip_left_at_change_ != 0 && s.clip_id == clip_left_at_change_)) {
                n_.clip_unexpected++;
            }
            clip_left_at_change_ = previous_clip_;
            s.clip_changed = true;
        }
    }
    count_clip_id(s.clip_id);
    s.taken = true;
    last_ = s;
    previous_time_ = s.time;
    previous_clip_ = s.clip_id;
    has_previous_ = true;
    n_.poanim_accepted++;
}

// Works in passes: scan the skeleton for the family and the body bone, read the wanted records,
// compare them with the cache, refresh the cache, then choose one row kind for the whole call and
// write. The join with last_ does not decide whether rows are written; a mismatch is counted and
// shown as JOIN_OK 0.
void FeatherSampleReport::write_bone_samples(const uint8_t* rdram, uint32_t list, uint32_t skeleton,
                                             uint64_t logic, uint64_t gfx) {
    if (rdram == nullptr) {
        return;
    }
    const Guest g{rdram};
    std::lock_guard guard(lock_);
    begin_if_waiting();
    n_.ae8a8_raw++;
    if (list == 0 || skeleton == 0) {
        reject(FeatherReject::BadSkeleton, "null_list_or_skel");
        return;
    }
    const uint32_t bones = g.half(skeleton, 0x04);
    if (bones < 1 || bones > 128) {
        reject(FeatherReject::BadSkeleton, "bone_count");
        return;
    }
    // Records start 0x14 bytes into the skeleton, 16 bytes each, with the anim id first and the
    // signed parent index after it.
    auto record = [&](uint32_t index) { return skeleton + 0x14 + 16 * index; };
    bool left = false, right = false, family = false;
    uint32_t body = 0, body_index = 0;
    for (uint32_t i = 0; i < bones; i++) {
        const uint32_t id = g.half(record(i), 0);
        const int parent = static_cast<int16_t>(g.half(record(i), 2));
        // These two record only that bones 100 and 103 are present; they feed the PROP columns
        // when bone 107 makes a large step.
        left |= id == 100;
        right |= id == 103;
        // Bones 79 and 108 alone do not qualify a skeleton, though they get rows in one that does.
        family |= id == 107 || (id >= 100 && id <= 105);
        // A negative parent would name a record before the skeleton's list.
        if (id == 107 && parent >= 0 && static_cast<uint32_t>(parent) < bones) {
            body = g.half(record(static_cast<uint32_t>(parent)), 0);
            body_index = static_cast<uint32_t>(parent);
        }
    }
    if (!family) {
        reject(FeatherReject::NoPlumeFamily, "no_107_or_100_105");
        return;
    }
    const uint32_t base = g.word(list, 0);
    if (base == 0) {
        reject(FeatherReject::AnimBaseZero, "anim_list+0");
        return;
    }
    n_.ae8a8_accepted++;
    // Kept for the status, which goes on naming the last body bone found when a later skeleton has
    // none.
    if (body != 0) {
        body_bone_ = body, body_index_ = body_index;
    }
    // Accepts a sample at most one tick away on either side: for logic tick 100, samples from 99
    // to 101 join and 98 does not. Adding 1 on each side avoids subtracting from an unsigned tick
    // that may be 0.
    const bool join = last_.taken && (last_.tick + 1 >= logic && last_.tick <= logic + 1);
    (join ? n_.join_ok : n_.join_mismatch)++;
    // Tested after the accepted and join counters, so these go on counting when there is no file,
    // including after shutdown.
    if (csv_ == nullptr) {
        reject(FeatherReject::CsvOpenFailed, "csv_null");
        return;
    }

    struct Bone {
        uint32_t index, id;
        int parent;
        bool body;
        uint32_t record, t_ptr;
        std::array<float, 10> v; // QX..QW, SX..SZ, TX..TZ
        double q_delta, s_delta, t_delta;
        bool large_rot, large_scale, large_trans, authored;
    };
    std::array<Bone, kMaxBonesPerCall> picked{};
    size_t count = 0;
    for (uint32_t i = 0; i < bones && count < kMaxBonesPerCall; i++) {
        const uint32_t id = g.half(record(i), 0);
        if (!is_family(id, body)) {
            continue;
        }
        Bone& b = picked[count++];
        b = {};
        b.index = i, b.id = id, b.parent = static_cast<int16_t>(g.half(record(i), 2));
        b.body = body != 0 && id == body;
        // Animation records are found by anim id, not by place in the skeleton, with 40 bytes
        // each: id 107 lies at base + 4280.
        b.record = base + 40 * id;
        for (uint32_t k = 0; k < 7; k++) {
            b.v[k] = g.real(b.record, 4 * k);
        }
        // The translation is not in the record but behind a pointer at 0x1C. If that is null or
        // unaligned, the three values stay 0.
        b.t_ptr = g.word(b.record, 0x1C);
        if (b.t_ptr != 0 && (b.t_ptr & 3) == 0) {
            for (uint32_t k = 0; k < 3; k++) {
                b.v[7 + k] = g.real(b.t_ptr, 4 * k);
            }
        }
    }

    // Taken from last_ even when the join failed, so on rows with JOIN_OK 0 it describes an older
    // or newer sample.
    const TimeClass kind = last_.time_class;
    bool event107 = false, unexplained = false, event108 = false, event79 = false, event_body = false;
    for (size_t i = 0; i < count; i++) {
        Bone& b = picked[i];
        // Bones with an id above 255 get rows, but are neither compared nor cached.
        if (b.id <= 255) {
            const BoneCache& before = cache_[b.id];
            // Values are compared only within one clip and at most one tick apart, as a larger gap
            // would pass for a large step. The order test comes before the subtraction, which
            // would wrap around for a cached tick later than this one.
            if (before.valid && before.clip_id == last_.clip_id && before.tick <= logic &&
                logic - before.tick <= 1) {
                double dot = 0;
                for (int k = 0; k < 4; k++) {
                    dot += static_cast<double>(b.v[k]) * before.values[k];
                }
                // The absolute value treats q and -q as one rotation, and the min keeps rounding
                // from taking acos out of its range. A dot product of 0.99 gives about 0.28
                // radians, above the limit of 0.25; 0.995 gives about 0.2, below it.
                b.q_delta = 2.0 * std::acos(std::min(1.0, std::fabs(dot)));
                for (int k = 4; k < 7; k++) {
                    // The scale change is the largest difference on a single axis, while the
                    // translation change below is a distance over all three.
                    b.s_delta =
                        std::max(b.s_delta, std::fabs(static_cast<double>(b.v[k]) - before.values[k]));
                }
                double squares = 0;
                for (int k = 7; k < 10; k++) {
                    const double d = static_cast<double>(b.v[k]) - before.values[k];
                    squares += d * d;
                }
                b.t_delta = std::sqrt(squares);
                b.large_rot = b.q_delta > 0.25, b.large_scale = b.s_delta > 0.05,
                b.large_trans = b.t_delta > 2;
                // A large rotation counts as authored when the clip's time advanced, stood still
                // or wrapped as expected and the clip stayed the same. A step in scale or
                // translation alone never does, so for bone 107 it ends up as unexplained.
                b.authored = b.large_rot &&
                             (kind == TimeClass::Forward || kind == TimeClass::Same ||
                              kind == TimeClass::WrapExpected) &&
                             !last_.clip_changed;
            }
        }
        const bool rot_or_scale = b.large_rot || b.large_scale;
        if (b.id == 79 && rot_or_scale) {
            n_.b79++, event79 = true;
        }
        if (b.id == 108 && rot_or_scale) {
            n_.b108++, event108 = true;
        }
        // For bone 107 a large translation is an event too; for the other bones it appears only in
        // the LARGE_TRANS column.
        if (b.id == 107 && (rot_or_scale || b.large_trans)) {
            n_.b107_rot += b.large_rot, n_.b107_scale += b.large_scale, n_.b107_trans += b.large_trans;
            event107 = true;
            if (b.authored) {
                n_.b107_authored++;
            } else {
                n_.b107_unexplained++, unexplained = true;
            }
        }
        // The body bone serves as a comparison for the feather bones. Its SAME count rises with
        // each call whose sample time stood still, whether or not the bone moved.
        if (b.body) {
            n_.body_same += kind == TimeClass::Same;
            if (rot_or_scale) {
                n_.body_large++, event_body = true;
            }
        }
    }
    // A separate loop after all comparisons, so two bones with the same id are both measured
    // against the earlier call and not against each other. It runs before the quiet return below,
    // because the next call needs these values even if no row is written now.
    for (size_t i = 0; i < count; i++) {
        const Bone& b = picked[i];
        if (b.id <= 255) {
            cache_[b.id] = {true, logic, last_.clip_id, b.v};
        }
    }

    // The first match names all rows of the call, in falling priority: a bone 107 step hides a
    // clip change, which hides the time events, which hide steps of the other bones.
    const char* row_kind = "CONTROL";
    int prop_left = 0, prop_right = 0;
    if (event107) {
        row_kind = unexplained ? "BONE107_LARGE_UNEXPLAINED" : "BONE107_LARGE";
        // Set for bones present in the same skeleton as the bone 107 step; their own movement is
        // not examined.
        prop_left = left, prop_right = right;
        n_.prop_left += left, n_.prop_right += right;
    } else if (last_.clip_changed) {
        row_kind = "CLIP_CHANGE";
    } else if (kind == TimeClass::UnexpectedJump) {
        row_kind = "TIME_UNEXPECTED";
    } else if (kind == TimeClass::WrapExpected) {
        row_kind = "TIME_WRAP";
    } else if (event108) {
        row_kind = "BONE108_LARGE";
    } else if (event79) {
        row_kind = "BONE79_LARGE";
    } else if (event_body) {
        row_kind = "BODY_LARGE";
    } else {
        // A quiet sample: the first few show what normal looks like, the rest would only fill the file.
        if (n_.control_ticks >= kMaxControlSamples) {
            return;
        }
        n_.control_ticks++;
    }

    const Sample& s = last_;
    // Splits the time into frame and fraction: 12.75 goes out as 12 and 0.75.
    const double frame = std::floor(static_cast<double>(s.time));
    for (size_t i = 0; i < count; i++) {
        // Checked for each row, so the limit can cut a call's rows short. The break makes it one
        // reject a call, and later calls that have rows to write are counted here as well.
        if (n_.rows_written >= kMaxRows) {
            reject(FeatherReject::MaxRows, "bounded");
            break;
        }
        const Bone& b = picked[i];
        auto d = [](float v) { return static_cast<double>(v); };
        char row[2048];
        // Two values are passed twice on purpose of the column list: the logic tick fills
        // GUEST_LOGIC and AE8A8_TICK, and the word at the controller's 0xC fills DURATION and
        // ANIMATION_RATE.
        const int n = std::snprintf(
            row, sizeof row,
            "%s,%llu,%llu,%llu,%llu,%d,0x%08X,%u,%u,%u,0x%08X,0x%08X,%d,%d,0x%08X,%u,%d,%.9g,%.9g,%.9g,%.9g,%"
            ".9g,"
            "%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,0x%08X,0x%08X,%d,%d,%d,%s,%d,%d,%u,%d,%d,0x%08X,%.9g,%.9g,%.9g,%."
            "9g,"
            "%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,0x%08X,%.9g,%.9g,%.9g,%d,%d,%d,%d,%d,%d\n",
            row_kind, static_cast<unsigned long long>(logic), static_cast<unsigned long long>(gfx),
            static_cast<unsigned long long>(s.tick), static_cast<unsigned long long>(logic), join ? 1 : 0,
            s.player, s.slot, s.locomotion, s.mode, s.anctrl, s.clip_ptr, s.clip_id, s.anctrl_index, s.flags,
            s.playback, s.direction, d(s.time), d(s.prev_time), d(s.delta), frame, d(s.time) - frame,
            d(s.duration), d(s.duration), d(s.speed), d(s.vx), d(s.vy), d(s.vz), s.apply_fn, s.file_ptr,
            s.frame_start, s.frame_end, s.elements, time_class_name(s.time_class), s.clip_changed ? 1 : 0,
            static_cast<int>(b.index), b.id, b.parent, b.body ? 1 : 0, b.record, d(b.v[0]), d(b.v[1]),
            d(b.v[2]), d(b.v[3]), d(b.v[4]), d(b.v[5]), d(b.v[6]), d(b.v[7]), d(b.v[8]), d(b.v[9]), b.t_ptr,
            b.q_delta, b.s_delta, b.t_delta, b.large_rot ? 1 : 0, b.large_scale ? 1 : 0,
            b.large_trans ? 1 : 0, b.authored ? 1 : 0, prop_left, prop_right);
        // One write per row: a row is never split across two writes of the stream's buffer.
        std::fwrite(row, 1, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof row) - 1)), csv_);
        n_.target_rows++, n_.rows_written++;
    }
    // Flushes when the total is a multiple of 16: with ten rows a call, that is at every eighth
    // call.
    if (n_.target_rows % 16 == 0) {
        std::fflush(csv_);
    }
}

// Builds the whole status as KEY=VALUE lines from the counters and the last sample. The caller
// holds the lock, so the numbers belong to one moment.
std::string FeatherSampleReport::status_locked(const char* reason) const {
    using ull = unsigned long long;
    const auto& r = n_.rejects;
    std::string text;
    auto line = [&](const std::string& one) { text += one, text += '\n'; };
    auto count = [&](const char* key, uint64_t value) {
        line(format("%s=%llu", key, static_cast<ull>(value)));
    };
    line(format("REASON=%s", reason != nullptr ? reason : "status"));
    for (const char* fixed : {"SCHEMA=P09_FEATHER_ANIM_SAMPLE_TIME_V1", "VERSION=1", "ENABLED=YES",
                              "DIAGNOSTIC_SCHEMA=P09_FEATHER_ANIM_SAMPLE_TIME_V1", "DIAGNOSTIC_VERSION=1"}) {
        line(fixed);
    }
    line(format("MAX_ROWS=%zu", kMaxRows));
    // The lines come out in the order of this table.
    const std::pair<const char*, uint64_t> counters[] = {
        {"RAW_POANIM_UPDATES", n_.raw_poanim},
        {"POANIM_ACCEPTED", n_.poanim_accepted},
        {"AE8A8_RAW", n_.ae8a8_raw},
        {"AE8A8_ACCEPTED", n_.ae8a8_accepted},
        {"TARGET_SAMPLE_ROWS", n_.target_rows},
        {"ROWS_WRITTEN", n_.rows_written},
        {"CONTROL_TICKS", n_.control_ticks},
        {"JOIN_OK", n_.join_ok},
        {"JOIN_MISMATCH", n_.join_mismatch},
        {"SAMPLE_TIME_FORWARD", n_.time.forward},
        {"SAMPLE_TIME_SAME", n_.time.same},
        {"SAMPLE_TIME_BACKWARD", n_.time.backward},
        {"SAMPLE_TIME_EXPECTED_WRAP", n_.time.expected_wrap},
        {"SAMPLE_TIME_UNEXPECTED_JUMP", n_.time.unexpected_jump},
        {"CLIP_ID_CHANGE", n_.clip_change},
        {"CLIP_ID_UNEXPECTED_CHANGE", n_.clip_unexpected},
        {"BONE107_LARGE_ROTATION_STEP", n_.b107_rot},
        {"BONE107_LARGE_SCALE_STEP", n_.b107_scale},
        {"BONE107_LARGE_TRANSLATION_STEP", n_.b107_trans},
        {"BONE107_LARGE_STEP_AUTHORED", n_.b107_authored},
        {"BONE107_LARGE_STEP_UNEXPLAINED", n_.b107_unexplained},
    };
    for (const auto& [key, value] : counters) {
        count(key, value);
    }
    // Constants: no code here computes a match or a reconstruction, so these lines read the same
    // in each status.
    for (const char* fixed :
         {"BONE107_RECORD_SAMPLE_MATCH=0", "BONE107_RECORD_SAMPLE_MISMATCH=0",
          "INDEPENDENT_SAMPLE_RECONSTRUCTION_AVAILABLE=NO", "BONE107_KEY_PROVENANCE_COMPLETE=NO"}) {
        line(fixed);
    }
    count("BONE107_STEP_PROPAGATES_TO_LEFT", n_.prop_left);
    count("BONE107_STEP_PROPAGATES_TO_RIGHT", n_.prop_right);
    count("BONE108_LARGE_STEP", n_.b108);
    count("BONE79_LARGE_STEP", n_.b79);
    line(format("BODY_CONTROL_BONE=%u", body_bone_));
    line(format("BODY_CONTROL_INDEX=%u", body_index_));
    count("BODY_CONTROL_LARGE_STEP", n_.body_large);
    count("BODY_CONTROL_SAMPLE_TIME_SAME", n_.body_same);
    line(format("LAST_CLIP_ID=%d", last_.clip_id));
    line(format("LAST_SAMPLE_TIME=%.9g", static_cast<double>(last_.time)));
    line(format("LAST_GATE_REJECT=%s", kRejects[static_cast<size_t>(last_reject_)].status));
    line(format("LAST_GATE_REJECT_DETAIL=%s", last_detail_));
    // Starts at 1 because the NONE entry has a null key, which must not reach the format's %s.
    for (size_t i = 1; i < std::size(kRejects); i++) {
        count(kRejects[i].key, r[i]);
    }
    for (const char* fixed : {
             "CLASSIFICATION=PENDING_CAPTURE",
             "ACTIVE_CLIP_ID_SOURCE=lh Animation+0x18 via anctrl+0x1C (func_8008C0C0)",
             "SAMPLE_TIME_SOURCE=lwc1 Animation+0x10 (func_8008C0C8 / func_8008C1C0)",
             "SAMPLE_FRAME_SOURCE=derived trunc(sample_time) plus optional header start/end",
             "CLIP_DURATION_SOURCE=anctrl+0xC (anctrl_setDuration / 8008B1BC)",
             "WRAP_MODE_SOURCE=anctrl+0x1A playback_type (1=ONCE 2=LOOP 3=STOPPED 4=SUBRANGE)",
             "KEY_LOOKUP_FUNCTION=NOT_IDENTIFIED_IN_ADE4; Animation.apply at clip+0; 0x28 observed at AE8A8 "
             "input",
             "HORIZONTAL_SPEED_SOURCE=sqrt(vx*vx+vz*vz) at *(player+0xC8)+0x10 without calling 8009BB24",
             "ANIMATION_RATE_SOURCE=anctrl+0xC after poanim_update (includes 8008C2A8 remap)",
             "RAW_RECORD_CAPTURED_BEFORE_COMPOSE=YES",
             "PRODUCTION_FIX=NO",
         }) {
        line(fixed);
    }
    // Joins the used slots with commas, as in 5:120,7:33 for clip 5 seen 120 times and clip 7 seen
    // 33 times.
    std::string clips;
    for (const ClipSlot& slot : clips_) {
        if (slot.used) {
            clips +=
                format("%s%d:%llu", clips.empty() ? "" : ",", slot.clip_id, static_cast<ull>(slot.count));
        }
    }
    line("CLIP_ID_COUNTS=" + (clips.empty() ? std::string("NONE") : clips));
    // With an empty CSV the last reject is repeated as the reason. It reads NONE if no gate has
    // rejected a call yet.
    if (n_.rows_written == 0) {
        line(format("NO_ROWS_REASON=%s", kRejects[static_cast<size_t>(last_reject_)].status));
        line("NO_ROWS_HINT=enable VELTO_DIAG_FEATHER_ANIM_SAMPLE_TIME=1, enter combined 0x62B Skerrow "
             "gameplay, "
             "walk; status must show POANIM_ACCEPTED and AE8A8_ACCEPTED before TARGET_SAMPLE_ROWS");
    }
    return text;
}

std::string FeatherSampleReport::status_text(const char* reason) {
    std::lock_guard guard(lock_);
    return status_locked(reason);
}

void FeatherSampleReport::write_status(const char* reason) {
    if (status_path_.empty()) {
        return;
    }
    // Held during the replacement too, so two writers cannot put an older status over a newer one.
    std::lock_guard guard(lock_);
    // A status that cannot be written is skipped; the next moment tries again.
    replace_no_follow(status_path_, status_locked(reason));
}

// Closes the CSV inside an inner scope, because write_status takes the same lock itself. A probe
// that comes later finds started_ set or no opener, and so cannot open and empty the file again.
void FeatherSampleReport::shutdown() {
    {
        // Under the lock: a probe still running on the game thread sees either the open file or none.
        std::lock_guard guard(lock_);
        opener_ = nullptr; // a probe after the exit's shutdown opens nothing
        if (!started_) {
            return; // this process never ran a probe: the files are another's
        }
        if (csv_ != nullptr) {
            std::fflush(csv_);
            std::fclose(csv_);
            csv_ = nullptr;
        }
    }
    write_status("shutdown");
}

FeatherSampleReport& feather_report() {
    // Created on first use and never deleted, so it is still there for the exit handler and for a
    // probe running at that time.
    static FeatherSampleReport* report =
        new FeatherSampleReport(diag_output_path(FeatherSampleReport::kStatusName));
    return *report;
}

void diag_feather_sample_animation_state(const uint8_t* rdram, uint32_t player) {
    if (diag_feather_anim_sample_time_enabled()) {
        feather_report().sample_animation_state(rdram, player, process_board().logic_tick());
    }
}

void diag_feather_write_bone_samples(const uint8_t* rdram, uint32_t list, uint32_t skeleton) {
    if (diag_feather_anim_sample_time_enabled()) {
        feather_report().write_bone_samples(rdram, list, skeleton, process_board().logic_tick(),
                                            diag_gfx_tick());
    }
}

// Does not look at the switch: a status is written whenever this is called and the report has a
// status path.
void diag_feather_write_status(const char* reason) {
    feather_report().write_status(reason);
}

// Prepares the report without touching its files; the CSV and the INIT status wait for the first
// probe.
void diag_feather_anim_start() {
    FeatherSampleReport& report = feather_report();
    report.start_on_first_call([] { return diag_open_file(FeatherSampleReport::kCsvName, "w"); });
    std::atexit(diag_feather_anim_shutdown);
    std::fprintf(stderr,
                 "[velto-feather-anim] enabled schema=P09_FEATHER_ANIM_SAMPLE_TIME_V1 max_rows=%zu "
                 "wrap=poanim_update+AE8A8_precompose\n",
                 FeatherSampleReport::kMaxRows);
    std::fflush(stderr);
}

void diag_feather_anim_shutdown() {
    feather_report().shutdown();
}

} // namespace velto_diag
