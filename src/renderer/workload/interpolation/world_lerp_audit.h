// The world-lerp audit: text lines that say how far each world matrix of a frame between two game frames
// strays from the straight path between its previous and current matrix (ROW), which vertices overshoot
// that path (VOVER, VOVERSUM), which faces are stretched after the guards and in the baseline without them
// (TRI, TRISUM), and one FRAME line per frame. A frame whose baseline stretches a face across worlds is
// also written as a binary world dump ("P9WD") into the dump folder, up to a limit per process.
//
// The sink is process-wide (`worldLerpAudit()`): VELTO_DIAG_P09_WORLD_LERP_AUDIT names its file,
// VELTO_DIAG_P09_WORLD_LERP_DUMP the dump folder and VELTO_DIAG_P09_WORLD_LERP_DUMP_MAX the dump limit
// (600). Tests build their own sinks. The line limits count for the sink's life; its mutex serialises the
// lines, so lines of two calls never mix within a line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "renderer/display_list/vector_types.h"
#include "renderer/workload/interpolation/transform_pair.h"
#include "renderer/workload/interpolation/world_lerp.h"

namespace RO64 {

class WorldLerpAudit {
public:
    struct Config {
        std::string path;       // empty: no audit
        std::string dumpFolder; // empty: no dumps
        uint32_t dumpLimit = 600;
    };
    explicit WorldLerpAudit(const Config& config);
    ~WorldLerpAudit();
    WorldLerpAudit(const WorldLerpAudit&) = delete;
    WorldLerpAudit& operator=(const WorldLerpAudit&) = delete;

    // The configuration the environment gives.
    static Config environmentConfig();
    bool open() const { return file_ != nullptr; }

    std::FILE* file_ = nullptr;
    std::mutex mutex;
    uint32_t triLines = 0;
    uint32_t rowLines = 0;
    uint32_t frameLines = 0;
    std::string dumpFolder;
    uint32_t dumpCount = 0;
    uint32_t dumpLimit = 600;
};

// The process's sink, created on first use from the environment (its file may not be open).
WorldLerpAudit& worldLerpAudit();

// Per-frame counters and lists, zeroed by the pass for each frame it audits.
struct WorldLerpAuditFrame {
    uint32_t mapped = 0;
    uint32_t transHeld = 0;
    uint32_t transHeldMoving = 0;
    uint32_t overshoot = 0;
    uint32_t invalidDecomp = 0;
    uint32_t decompMismatch = 0;
    uint32_t coherenceForced = 0;
    uint32_t guardElementwise = 0;
    uint32_t guardMicros = 0;
    uint32_t heldIsolated = 0;
    uint32_t heldToCurrent = 0;
    uint32_t gateReleased = 0;
    std::vector<uint8_t> worldState; // the guard state byte per world
    std::vector<Matrix4> baseline;
    std::vector<uint8_t> hasBaseline;
};

// Guard state bits.
enum WorldGuardState : uint8_t {
    kStateMapped = 1,
    kStateTranslating = 2,
    kStateForced = 4,
    kStateGuardElementwise = 8,
    kStateHeldIsolated = 16,
};

void audit_world_row(WorldLerpAudit& audit, WorldLerpAuditFrame& frame, uint64_t workloadId, uint32_t world,
                     uint32_t previousWorld, uint32_t group, float wp, float wc,
                     const Matrix4& previousMatrix, const Matrix4& currentMatrix,
                     const TransformPairState& pair, const Matrix4& resultMatrix, bool elementwise);
// Faces spanning several worlds that the baseline stretches.
uint32_t audit_vertices_and_faces(WorldLerpAudit& audit, WorldLerpAuditFrame& frame, uint64_t workloadId,
                                  float wc, const WorldLerpWorkload& workload);
// False when no dump was written (the reason is in `error` when it is one a developer must see).
bool write_world_dump(WorldLerpAudit& audit, const WorldLerpAuditFrame& frame, uint64_t workloadId, float wc,
                      const WorldLerpWorkload& workload, std::string* error = nullptr);
void audit_frame_line(WorldLerpAudit& audit, const WorldLerpAuditFrame& frame, uint64_t workloadId, float wp,
                      float wc, int previousValid);

// " NAME=v0,v1,...": the 16 values in memory order, "%.6g".
std::string print_matrix_field(const char* name, const Matrix4& m);

} // namespace RO64
