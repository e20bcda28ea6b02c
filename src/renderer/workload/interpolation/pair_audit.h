// The pair audit: after each world matching of a pair of projection groups, one line per paired world
// matrix that moved far more than some other candidate would have (PA), then a summary (PS). It tells a
// wrong partner from a fast object without changing what is drawn. The process-wide audit writes the
// file VELTO_DIAG_P09_PAIR_AUDIT names (`open_pair_audit`); tests build their own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "renderer/display_list/draw_data.h"
#include "renderer/workload/interpolation/draw_signatures.h"
#include "renderer/workload/interpolation/transform_pair.h"

namespace RO64 {

// One candidate pair of world matrices of a matching run; lower scores are better.
struct PairSuspect {
    uint32_t current = 0;
    uint32_t previous = 0;
    float score = 0;
};

class PairAudit {
public:
    static constexpr uint32_t kLineLimit = 20000; // "PA" lines over the process's life

    explicit PairAudit(const std::string& path); // empty: off
    ~PairAudit();
    PairAudit(const PairAudit&) = delete;
    PairAudit& operator=(const PairAudit&) = delete;
    bool open() const { return file_ != nullptr; }

    // One run's lines: `world` are the current frame's world states (or the matching's own records,
    // `WorldMatch`) after the matching, `suspects` the run's candidates in their order of precedence,
    // `orderedPairs` the run's ordered pairs (sorted).
    template <typename WorldRecord = TransformPairState>
    void write(uint64_t workloadId, const DrawData& current, const DrawData& previous,
               const std::vector<WorldRecord>& world, const std::vector<PairSuspect>& suspects,
               const IndexPairSet& orderedPairs);

private:
    std::FILE* file_ = nullptr;
    std::mutex lock_;
    uint64_t scene_ = 0;
    uint32_t lines_ = 0;
    bool started_ = false;
    int64_t startNs_ = 0;
    std::vector<float> best_; // per current world matrix, reused between runs
    std::vector<uint32_t> alt_;
};

// The process-wide audit, set up once on first use.
PairAudit& open_pair_audit();

} // namespace RO64
