/*
 * Turns the pose data left behind by two of the game's skeleton routines into CSV rows, one for
 * each bone of interest, and keeps the counters printed in the shared status file. The wrappers'
 * probes go through note(), which tests the switch and hands the entry arguments to write_rows.
 * That method checks the arguments without the lock, then takes it for the counters, the file and
 * the rotation remembered from the tick before. The first accepted call writes the INIT status and
 * opens the file; shutdown closes the file for good.
 */
#include "game/diagnostics/feather_producer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/diagnostics/diag_folder.h"
#include "game/diagnostics/feather_matrix.h"
#include "game/diagnostics/guest_reads.h"
#include "game/diagnostics/sway_model.h"
#include "game/diagnostics/sway_snout.h"
#include "game/diagnostics/sway_status.h"
#include "game/diagnostics/sway_tree.h"
#include "game/diagnostics/switchboard.h"

namespace velto_diag {

namespace {

// Smallest scale or quaternion length that is still divided by; anything shorter counts as
// degenerate.
constexpr float kTiny = 1e-6f;

bool is_feather(uint32_t id) {
    return id == 79 || (id >= 100 && id <= 105);
}

// Bone 107 gets a row only in a skeleton that also holds a bone of is_feather; on its own it does
// not make write_rows accept the call.
bool gets_row(uint32_t id) {
    return is_feather(id) || id == 107;
}

// A quaternion (w, x, y, z) made unit; not valid when its length is not finite or below 1e-6.
RotationParts normalized(float w, float x, float y, float z) {
    RotationParts r;
    const float length = std::sqrt(w * w + x * x + y * y + z * z);
    if (!std::isfinite(length) || length < kTiny) {
        return r;
    }
    // Scale 1, orthogonality error 0 and determinant 1 are what a perfect rotation would give, so
    // the CSV's matrix columns stay meaningful for slots that hold a quaternion.
    r = {true, 1.0f, w / length, x / length, y / length, z / length, 0.0f, 1.0f};
    return r;
}

struct Guest {
    const uint8_t* rdram;
    uint32_t word(uint32_t base, uint32_t offset) const { return diag_read_guest_word(rdram, base, offset); }
    // The guest word's bits are reinterpreted, not converted: 0x3F800000 reads as 1.0.
    float real(uint32_t base, uint32_t offset) const { return std::bit_cast<float>(word(base, offset)); }
    void matrix(uint32_t at, float m[16]) const {
        for (uint32_t k = 0; k < 16; k++) {
            m[k] = real(at, 4 * k);
        }
    }
};

// Semicolons keep the four numbers within one CSV field, and nine significant digits are enough to
// get the same float back.
std::string rotation_text(const RotationParts& r) {
    if (!r.valid) {
        return "UNKNOWN";
    }
    char text[96];
    std::snprintf(text, sizeof text, "%.9g;%.9g;%.9g;%.9g", static_cast<double>(r.w),
                  static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.z));
    return text;
}

// Length of column c of the upper 3x3; with four floats to a row, its elements are c, 4 + c and 8
// + c.
float column(const float m[16], int c) {
    return std::sqrt(m[c] * m[c] + m[4 + c] * m[4 + c] + m[8 + c] * m[8 + c]);
}

float determinant3(const float m[16]) {
    return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
           m[2] * (m[4] * m[9] - m[5] * m[8]);
}

} // namespace

// Divides the uniform scale out of the 3x3, measures how far the rest is from a rotation, then
// reads the quaternion from it. Twice the identity gives scale 2 and determinant 8, the scaled
// matrix is the identity, its trace 3 makes S = 4, and the result is w = 1 with x, y and z 0.
RotationParts diag_decompose_rotation(const float m[16]) {
    RotationParts r;
    const float c0 = column(m, 0), c1 = column(m, 1), c2 = column(m, 2);
    r.scale = (c0 + c1 + c2) / 3.0f;
    r.determinant = determinant3(m);
    // Scale and determinant are already filled in here, so a rejected matrix still reports both;
    // only the quaternion and the orthogonality error keep their defaults.
    if (!std::isfinite(r.determinant) || !std::isfinite(r.scale) || r.scale < kTiny) {
        return r;
    }
    float s[16] = {};
    for (int k : {0, 1, 2, 4, 5, 6, 8, 9, 10}) {
        s[k] = m[k] / r.scale;
    }
    auto dot = [&](int a, int b) { return s[a] * s[b] + s[4 + a] * s[4 + b] + s[8 + a] * s[8 + b]; };
    // Sums the three dot products between different columns and the three departures from unit
    // length. Orthogonal columns of length 1, 1 and 4 have mean 2, shrink to 0.5, 0.5 and 2, and
    // give 0.75 + 0.75 + 3 = 4.5.
    r.orthogonality = std::fabs(dot(1, 2)) + std::fabs(dot(0, 2)) + std::fabs(dot(0, 1)) +
                      std::fabs(dot(2, 2) - 1.0f) + std::fabs(dot(1, 1) - 1.0f) + std::fabs(dot(0, 0) - 1.0f);
    const float t = s[0] + s[5] + s[10];
    float w, x, y, z;
    // Each branch takes its square root for a component known to be large, so that S, the divisor
    // of the other three, stays away from 0. A half turn about x has the diagonal 1, -1, -1 and
    // trace -1: the second branch gets S = 4, x = 1 and w = 0, where the first would have divided
    // by 0.
    if (t > 0) {
        const float S = 2.0f * std::sqrt(t + 1.0f);
        w = S / 4, x = (s[9] - s[6]) / S, y = (s[2] - s[8]) / S, z = (s[4] - s[1]) / S;
    } else if (s[0] > s[5] && s[0] > s[10]) {
        const float S = 2.0f * std::sqrt(1.0f + s[0] - s[5] - s[10]);
        w = (s[9] - s[6]) / S, x = S / 4, y = (s[1] + s[4]) / S, z = (s[2] + s[8]) / S;
    } else if (s[5] > s[10]) {
        const float S = 2.0f * std::sqrt(1.0f + s[5] - s[0] - s[10]);
        w = (s[2] - s[8]) / S, x = (s[1] + s[4]) / S, y = S / 4, z = (s[6] + s[9]) / S;
    } else {
        const float S = 2.0f * std::sqrt(1.0f + s[10] - s[0] - s[5]);
        w = (s[4] - s[1]) / S, x = (s[2] + s[8]) / S, y = (s[6] + s[9]) / S, z = S / 4;
    }
    r.w = w, r.x = x, r.y = y, r.z = z;
    const float length = std::sqrt(w * w + x * x + y * y + z * z);
    // A matrix that is no real rotation can still yield a root of a negative number or a zero
    // length; such a result stays not valid.
    if (std::isfinite(length) && length >= kTiny) {
        r.valid = true;
        r.w /= length, r.x /= length, r.y /= length, r.z /= length;
    }
    return r;
}

// The column order has to match the format and arguments of the snprintf in write_rows; change
// them together.
const char* const FeatherProducerReport::kCsvHeader =
    "FRAME,SEAM,BONE_INDEX,BONE_ANIM_ID,PARENT_INDEX,SLOT_PTR,ANIM_RECORD,ADDITIVE_CTX,ADDITIVE_BYTE8,"
    "ADDITIVE_BYTE9,LOCOMOTION,BASE_SX,BASE_SY,BASE_SZ,PARENT_SX,PARENT_SY,PARENT_SZ,COMPOSED_SX,COMPOSED_SY,"
    "COMPOSED_SZ,FINAL_SX,FINAL_SY,FINAL_SZ,FINAL_DET,BASE_QW,BASE_QX,BASE_QY,BASE_QZ,SLOT_W0,SLOT_W1,SLOT_"
    "W2,"
    "SLOT_W3,SLOT_W4,SLOT_W5,SLOT_W6,SLOT_W7,SLOT_W8,SLOT_W9,SLOT_W10,SLOT_W11,SLOT_W12,SLOT_W13,SLOT_W14,"
    "SLOT_W15,PARENT_ROTATION_Q,LOCAL_ROTATION_Q,FINAL_ROTATION_Q,FINAL_UNIFORM_SCALE,ROTATION_DELTA_RAD,"
    "ROTATION_ORTHOGONALITY_ERROR,ROTATION_DETERMINANT,QUATERNION_SIGN_FLIPPED\n";

void FeatherProducerReport::write_rows(const uint8_t* rdram, uint32_t a0, uint32_t a1, uint32_t a2,
                                       uint32_t a3, const char* seam, uint64_t frame, uint32_t locomotion) {
    // a3 may be 0: the row then shows 0 for the two bytes read through it.
    if (rdram == nullptr || a0 == 0 || a1 == 0 || a2 == 0 || seam == nullptr) {
        return;
    }
    const Guest g{rdram};
    const uint32_t count = diag_read_guest_halfword(rdram, a1, 4);
    // The bound keeps a garbage count from driving the loops below over unrelated memory.
    if (count < 1 || count > 128) {
        return;
    }
    // The bone records start 20 bytes into the skeleton and take 16 bytes each, so record 2 is at
    // a1 + 52.
    auto record = [&](uint32_t i) { return a1 + 20 + 16 * i; };
    auto id_of = [&](uint32_t i) { return uint32_t{diag_read_guest_halfword(rdram, record(i), 0)}; };
    // Searched before the lock is taken, so skeletons without a feather bone cost no locking and
    // do not show up in the hit counters.
    bool tracked = false;
    for (uint32_t i = 0; i < count && !tracked; i++) {
        tracked = is_feather(id_of(i));
    }
    if (!tracked) {
        return;
    }
    const uint32_t base = g.word(a0, 0);
    // One big-endian halfword holds both bytes: 0x1234 goes out as byte 8 = 0x12 and byte 9 =
    // 0x34.
    const uint32_t bytes = a3 != 0 ? diag_read_guest_halfword(rdram, a3, 8) : 0;
    // Any seam text other than AE8A8 makes the slots be read as matrices.
    const bool matrices = std::strcmp(seam, "AE8A8") != 0;

    std::lock_guard guard(lock_);
    if (closed_) {
        return; // after the exit's shutdown nothing opens the file again
    }
    if (!reached_) {
        reached_ = true;
        write_status_locked("INIT");
    }
    (matrices ? n_.ae820_hits : n_.ae8a8_hits)++;
    // A failed open leaves csv_ null, so the next accepted call tries again; the hit has been
    // counted by then.
    if (csv_ == nullptr) {
        csv_ = open_no_follow(path_, "a");
        if (csv_ == nullptr) {
            return;
        }
        std::fputs(kCsvHeader, csv_);
    }
    const uint64_t rows_before = n_.producer_samples;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t id = id_of(i);
        if (!gets_row(id)) {
            continue;
        }
        // Kept signed for the CSV, where a root shows as -1. The unsigned view in the next test
        // turns -1 into 65535, which is above any accepted count, so one comparison rejects
        // negative and too large parents alike.
        const int parent = static_cast<int16_t>(diag_read_guest_halfword(rdram, record(i), 2));
        const bool parent_valid = static_cast<uint16_t>(parent) < count;
        // Slots follow the bone's place in the skeleton, 64 bytes each in both layouts, while the
        // animation records are 40 bytes each and follow the anim id: id 103 lies at base + 4120.
        const uint32_t slot = a2 + 64 * i, anim = base + 40 * id;
        const uint32_t parent_slot = a2 + 64 * static_cast<uint16_t>(parent);
        float m[16], pm[16];
        g.matrix(slot, m);
        g.matrix(parent_slot, pm);
        const float base_w = g.real(anim, 0), base_x = g.real(anim, 4), base_y = g.real(anim, 8),
                    base_z = g.real(anim, 12);
        // These defaults go out where nothing is measured: the parent's scale stays 1 for a root
        // and in the matrix layout, the final scale and determinant stay 0 in the quaternion
        // layout.
        float parent_scale[3] = {1, 1, 1}, composed[3], final_scale[3] = {0, 0, 0}, final_det = 0;
        RotationParts parent_rotation, final_rotation;
        if (matrices) {
            for (int c = 0; c < 3; c++) {
                composed[c] = final_scale[c] = column(m, c);
            }
            final_det = determinant3(m);
            final_rotation = diag_decompose_rotation(m);
            if (parent_valid) {
                parent_rotation = diag_decompose_rotation(pm);
            }
        } else {
            // Here floats 0 to 3 of a slot are the rotation and floats 4 to 6 the scale.
            for (int c = 0; c < 3; c++) {
                composed[c] = m[4 + c];
                if (parent_valid) {
                    parent_scale[c] = pm[4 + c];
                }
            }
            final_rotation = normalized(m[0], m[1], m[2], m[3]);
            if (parent_valid) {
                parent_rotation = normalized(pm[0], pm[1], pm[2], pm[3]);
            }
        }
        const RotationParts local = normalized(base_w, base_x, base_y, base_z);
        const float uniform =
            matrices ? final_rotation.scale : (composed[0] + composed[1] + composed[2]) / 3.0f;

        // -1 marks a row without a measured change, since a real angle is never negative.
        float delta = -1.0f;
        bool flipped = false;
        if (matrices && id == 103 && final_rotation.valid) {
            const float q[4] = {final_rotation.w, final_rotation.x, final_rotation.y, final_rotation.z};
            // Only the directly following tick is compared; after a gap, or for a second call in
            // the same tick, the delta stays -1, but the rotation is still stored as the new base.
            if (previous_valid_ && frame == previous_frame_ + 1) {
                const float d =
                    previous_[0] * q[0] + previous_[1] * q[1] + previous_[2] * q[2] + previous_[3] * q[3];
                // q and -q are the same rotation, so a negative dot product is only a change of
                // sign, and its absolute value gives the shorter angle. A dot product of -0.995
                // sets flipped and gives about 0.2 radians. The min is needed because rounding can
                // push the value over 1, where acos returns NaN.
                flipped = d < 0;
                delta = 2.0f * std::acos(std::min(1.0f, std::fabs(d)));
            }
            std::copy(q, q + 4, previous_);
            previous_valid_ = true;
            previous_frame_ = frame;
            n_.rotation_samples++;
            n_.last_delta = delta;
            n_.last_flip = flipped;
        }

        auto d = [](float v) { return static_cast<double>(v); };
        uint32_t w[16];
        // The slot's raw bits are logged in hex, which keeps NaN patterns and the exact values.
        std::memcpy(w, m, sizeof w);
        char row[2048];
        // The strings made by rotation_text live until this full expression ends, so their c_str
        // pointers hold for the whole call.
        const int n = std::snprintf(
            row, sizeof row,
            "%llu,%s,%d,%u,%d,0x%08X,0x%08X,0x%08X,0x%X,0x%X,0x%X,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%."
            "9g,%.9g,"
            "%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%"
            "08X,"
            "0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,%s,%s,%s,%.9g,%.9g,%.9g,%.9g,%s\n",
            static_cast<unsigned long long>(frame), seam, static_cast<int>(i), id, parent, slot, anim, a3,
            bytes >> 8, bytes & 0xFF, locomotion, d(g.real(anim, 16)), d(g.real(anim, 20)),
            d(g.real(anim, 24)), d(parent_scale[0]), d(parent_scale[1]), d(parent_scale[2]), d(composed[0]),
            d(composed[1]), d(composed[2]), d(final_scale[0]), d(final_scale[1]), d(final_scale[2]),
            d(final_det), d(base_w), d(base_x), d(base_y), d(base_z), w[0], w[1], w[2], w[3], w[4], w[5],
            w[6], w[7], w[8], w[9], w[10], w[11], w[12], w[13], w[14], w[15],
            parent_valid ? rotation_text(parent_rotation).c_str() : "UNKNOWN", rotation_text(local).c_str(),
            rotation_text(final_rotation).c_str(), d(uniform), d(delta), d(final_rotation.orthogonality),
            d(final_rotation.determinant), flipped ? "YES" : "NO");
        // One write per row.
        std::fwrite(row, 1, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof row) - 1)), csv_);
        n_.producer_samples++;
    }
    if (n_.producer_samples == rows_before) {
        return;
    }
    // The rows are flushed before the status announces them, so a reader who sees the status finds
    // them on disk.
    if (!first_hit_) {
        first_hit_ = true;
        std::fflush(csv_);
        write_status_locked("FIRST_PRODUCER_HIT");
    } else if (n_.producer_samples % 32 == 0) {
        // Flushes when the total after a call is a multiple of 32: with 8 rows a call, at every
        // fourth call.
        std::fflush(csv_);
    }
}

void FeatherProducerReport::shutdown() {
    std::lock_guard guard(lock_);
    closed_ = true;
    if (csv_ != nullptr) {
        std::fflush(csv_);
        std::fclose(csv_);
        csv_ = nullptr;
    }
    if (reached_) {
        write_status_locked("shutdown");
    }
}

void FeatherProducerReport::write_status(const char* reason) {
    std::lock_guard guard(lock_);
    reached_ = true;
    write_status_locked(reason);
}

// The caller holds the lock, which the other reports share; that is why their counts are read
// through counts_locked and not through a method that would lock again.
void FeatherProducerReport::write_status_locked(const char* reason) {
    SwayStatusSources sources{n_, {}, {}, {}, {}, path_, interp_simple_, no_interp_};
    if (model_ != nullptr) {
        sources.model = model_->counts_locked();
    }
    if (matrix_ != nullptr) {
        sources.matrix = matrix_->counts_locked();
    }
    if (snout_ != nullptr) {
        sources.snout = snout_->counts_locked();
    }
    if (tree_ != nullptr) {
        sources.tree = tree_->counts_locked();
    }
    write_sway_status(status_path_, reason, sources);
}

FeatherProducerReport::Counts FeatherProducerReport::counts() {
    std::lock_guard guard(lock_);
    return n_;
}

std::mutex& sway_diag_lock() {
    static std::mutex* lock = new std::mutex();
    return *lock;
}

FeatherProducerReport& feather_producer_report() {
    // The links are set inside the initialiser, so no caller gets a report that is only partly
    // connected. The getters used here must not call back into this function while it runs.
    static FeatherProducerReport* report = [] {
        auto* made =
            new FeatherProducerReport(sway_diag_lock(), diag_output_path(FeatherProducerReport::kCsvName),
                                      diag_output_path(kSwayStatusName), is_on(Switch::FeatherInterpSimple),
                                      is_on(Switch::FeatherNoInterp));
        made->set_model_report(&sway_model_report());
        made->set_matrix_capture(&feather_matrix_capture());
        made->set_snout_report(&sway_snout_report());
        made->set_tree_report(&sway_tree_report());
        return made;
    }();
    return *report;
}

namespace {

void note(const uint8_t* rdram, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, const char* seam) {
    // Runs ahead of the test of the switch on the next line.
    init_diagnostics();
    if (rdram != nullptr && diag_secondary_sway_enabled()) {
        // The player-model sample that carries the locomotion is not built yet: 0.
        feather_producer_report().write_rows(rdram, a0, a1, a2, a3, seam, process_board().logic_tick(), 0);
    }
}

} // namespace

void diag_feather_note_ae8a8(const uint8_t* rdram, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    note(rdram, a0, a1, a2, a3, "AE8A8");
}

void diag_feather_note_ae820(const uint8_t* rdram, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    note(rdram, a0, a1, a2, a3, "AE820");
}

// Takes the shared lock on the way, so it must not be called with that lock held.
void diag_sway_write_status(const char* reason) {
    feather_producer_report().write_status(reason);
}

void diag_sway_start() {
    std::atexit(diag_sway_shutdown);
    const char line[] = "[velto-sway] enabled; E2AA4 snout 0x62B+0x11CB8 true-asset 0x13178; generic E2180 "
                        "discovery demoted\n";
    std::fwrite(line, 1, sizeof line - 1, stderr);
    std::fflush(stderr);
}

// The producer report goes last: its final status prints the counts of the others, and closing the
// matrix capture still adds to its expired count.
void diag_sway_shutdown() {
    sway_model_report().close_files();
    feather_matrix_capture().shutdown();
    sway_snout_report().close_files();
    sway_tree_report().close_files();
    feather_producer_report().shutdown();
}

} // namespace velto_diag
