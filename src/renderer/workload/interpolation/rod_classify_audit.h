// The rod-classify audit: after the guards, names how each world matrix of a frame between two game
// frames ended up (U unpaired, R the pair's own interpolation, C the current matrix, E element-wise,
// O other), which faces are stretched and the kind of world mix behind each (TRI), which rigid joints
// between worlds gap (JG, JGW), one summary per frame (WL) and how each large object moves (OBJ).
// It changes nothing that is drawn. The sink is process-wide (`rodClassifyAudit()`, the file
// VELTO_DIAG_P09_ROD_CLASSIFY names); tests build their own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "renderer/workload/interpolation/world_lerp.h"

namespace RO64 {

class RodClassifyAudit {
public:
    explicit RodClassifyAudit(const std::string& path);
    ~RodClassifyAudit();
    RodClassifyAudit(const RodClassifyAudit&) = delete;
    RodClassifyAudit& operator=(const RodClassifyAudit&) = delete;
    bool open() const { return file_ != nullptr; }

    std::FILE* file_ = nullptr;
    std::mutex mutex;
    uint32_t summaryLines = 0; // WL, at most 100000
    uint32_t detailLines = 0;  // TRI while at most 19999, JG while at most 39999
    uint32_t objectLines = 0;  // OBJ, at most 400000
};

RodClassifyAudit& rodClassifyAudit();

// |a_i - b_i| <= tol * max(|b_i|, 1) for all 16 elements.
bool matrices_nearly_equal(const Matrix4& a, const Matrix4& b, float tol);

void audit_rod_classify(RodClassifyAudit& audit, const WorldLerpWorkload& workload,
                        const WorldPairTable& pairs, const DrawData* previous, float wc);

} // namespace RO64
