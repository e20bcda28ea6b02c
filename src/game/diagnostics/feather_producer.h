// The feather producer report: after each call of the game's two skeleton pose routines (0x800AE8A8,
// whose pose slots hold a rotation (w, x, y, z) and a scale per bone, and 0x800AE820, whose slots hold a
// 4x4 matrix per bone), one CSV row per feather bone (anim ids 79, 100-105 and 107) with its animation
// record, its parent's and its own slot, and the slot's rotation taken apart; for bone 103 the rotation
// change from one logic tick to the next. It shows what the game produces for the feather bones before
// anything draws them.
//
// Game memory is read with the guarded guest read (a refused read is 0); nothing is written to it.
//
// The secondary-sway status file is written when the first call passes the entry checks ("INIT"), after
// the first call that writes rows ("FIRST_PRODUCER_HIT") and at the exit ("shutdown"), only by a process
// whose game code reached the report: velto's supervisor never overwrites the game process's status.
//
// Threads: the rows, the counters and the previous rotation are guarded by the lock handed in (the
// process's is the secondary-sway lock the sway reports share). The file is opened at the first call
// that passes the entry checks and closed only by `shutdown`; nothing opens it after that.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace velto_diag {

class SwayModelReport;
class FeatherMatrixCapture;
class SwaySnoutReport;
class SwayTreeReport;

struct RotationParts {
    bool valid = false;
    float scale = 0; // uniform scale: the mean of the three column lengths
    float w = 0, x = 0, y = 0, z = 0;
    float orthogonality = 0; // how far the scaled columns are from orthonormal
    float determinant = 0;   // of the upper 3x3
};

// The rotation of the upper 3x3 of a 4x4 matrix (guest order m0 m1 m2 / m4 m5 m6 / m8 m9 m10), in single
// precision; not valid for a degenerate matrix.
RotationParts diag_decompose_rotation(const float m[16]);

class FeatherProducerReport {
public:
    static constexpr const char* kCsvName = "velto-skerrow-feather-producer.csv";
    static const char* const kCsvHeader;

    struct Counts {
        uint64_t ae8a8_hits = 0, ae820_hits = 0, producer_samples = 0, rotation_samples = 0;
        float last_delta = -1.0f;
        bool last_flip = false;
    };

    // `csv_path`: where the rows go; `status_path`: the secondary-sway status file (empty: none), whose
    // two switches the constructor is given (the process's: all in the diagnostic folder).
    FeatherProducerReport(std::mutex& lock, std::string csv_path, std::string status_path = {},
                          bool interp_simple = false, bool no_interp = false)
        : lock_(lock), path_(std::move(csv_path)), status_path_(std::move(status_path)),
          interp_simple_(interp_simple), no_interp_(no_interp) {}

    // After a pose routine, with its entry arguments; `seam` is "AE8A8" or "AE820", `frame` the logic tick
    // and `locomotion` that of the last player-model sample.
    void write_rows(const uint8_t* rdram, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                    const char* seam, uint64_t frame, uint32_t locomotion);
    // Closes the file and, when a call has reached the report in this process, writes the status with
    // "shutdown" (under the lock).
    void shutdown();
    // Rewrites the status file now (the model report's first hit); this process writes it from then on.
    void write_status(const char* reason);
    // The model and bone report whose counts the status also prints (null: zeros); it shares the lock.
    void set_model_report(const SwayModelReport* model) { model_ = model; }
    // The feather matrix capture whose counts the status prints (null: zeros); it shares the lock.
    void set_matrix_capture(const FeatherMatrixCapture* matrix) { matrix_ = matrix; }
    // The snout report whose counts the status prints (null: zeros); it shares the lock.
    void set_snout_report(const SwaySnoutReport* snout) { snout_ = snout; }
    void set_tree_report(const SwayTreeReport* tree) { tree_ = tree; }
    Counts counts();

private:
    void write_status_locked(const char* reason);

    std::mutex& lock_;
    const SwayModelReport* model_ = nullptr;
    const FeatherMatrixCapture* matrix_ = nullptr;
    const SwaySnoutReport* snout_ = nullptr;
    const SwayTreeReport* tree_ = nullptr;
    std::string path_;
    std::string status_path_;
    bool interp_simple_, no_interp_;
    bool reached_ = false; // a call passed the entry checks: this process writes the status
    std::FILE* csv_ = nullptr;
    bool closed_ = false;
    bool first_hit_ = false;
    bool previous_valid_ = false;
    uint64_t previous_frame_ = 0;
    float previous_[4] = {};
    Counts n_{};
};

// The lock the secondary-sway reports share; never destroyed.
std::mutex& sway_diag_lock();
// The process's report; never destroyed (probes may run at exit).
FeatherProducerReport& feather_producer_report();

// The wrappers' calls after the game's routine returned, with a0..a3 as they were at entry; nothing
// happens unless VELTO_DIAG_SECONDARY_SWAY is on.
void diag_feather_note_ae8a8(const uint8_t* rdram, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);
void diag_feather_note_ae820(const uint8_t* rdram, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);

// Rewrites the process's secondary-sway status file with `reason`.
void diag_sway_write_status(const char* reason);
// The switchboard's start and exit steps of the secondary-sway reports.
void diag_sway_start();
void diag_sway_shutdown();

} // namespace velto_diag
