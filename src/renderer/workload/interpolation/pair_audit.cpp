/*
 * Compares, for each paired world matrix, the distance to its chosen partner with the distance to
 * the nearest candidate of the same run, and writes the outliers and a summary to a text file. A
 * first pass over the candidates records the nearest one per current matrix; a second pass over
 * the pairs judges them against it. Buffers, counters and the file are shared between runs under
 * one lock.
 */
#include "renderer/workload/interpolation/pair_audit.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace RO64 {

namespace {

float translationDistance(const Matrix4& a, const Matrix4& b) {
    const float x = a.m[3][0] - b.m[3][0], y = a.m[3][1] - b.m[3][1], z = a.m[3][2] - b.m[3][2];
    return std::sqrt(x * x + y * y + z * z);
}

int64_t monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// An empty path and a failed open both leave `file_` null, which turns `write` into a no-op. Mode
// "w" discards what an existing file held.
PairAudit::PairAudit(const std::string& path) {
    if (!path.empty()) {
        file_ = std::fopen(path.c_str(), "w");
    }
}

PairAudit::~PairAudit() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

template <typename WorldRecord>
void PairAudit::write(uint64_t workloadId, const DrawData& current, const DrawData& previous,
                      const std::vector<WorldRecord>& world, const std::vector<PairSuspect>& suspects,
                      const IndexPairSet& orderedPairs) {
    // `file_` is set only in the constructor, so it can be read before the lock is taken.
    if (file_ == nullptr) {
        return;
    }
    const size_t n = current.worldTransforms.size();
    const size_t before = previous.worldTransforms.size();
    std::lock_guard<std::mutex> hold(lock_);
    // FLT_MAX stands for "no candidate": three times it overflows to infinity, so a matrix without
    // a usable candidate is never reported below.
    best_.assign(n, FLT_MAX);
    alt_.assign(n, 0xFFFFFFFFu);
    for (const PairSuspect& s : suspects) {
        if (s.current >= n || s.previous >= before) {
            continue;
        }
        const float d =
            translationDistance(current.worldTransforms[s.current], previous.worldTransforms[s.previous]);
        if (d < best_[s.current]) {
            best_[s.current] = d;
            alt_[s.current] = s.previous;
        }
    }
    uint32_t mapped = 0, suspicious = 0;
    for (uint32_t t = 0; t < n && t < world.size(); t++) {
        const WorldRecord& s = world[t];
        // A partner outside the previous frame is no pair.
        if (!s.paired || s.previousIndex >= before) {
            continue;
        }
        const uint32_t p = s.previousIndex;
        const float chosen = translationDistance(current.worldTransforms[t], previous.worldTransforms[p]);
        mapped++;
        // Both limits must be exceeded. A partner 40 units away with a candidate at 10 is reported
        // (40 > 30); with the nearest at 14 it is not (40 < 42), nor is a partner at 12 with a
        // candidate at 0.
        if (!(chosen > 15.0f && chosen > 3.0f * best_[t])) {
            continue;
        }
        // Counted ahead of the line limit, so the summary stays complete after the PA lines stop.
        suspicious++;
        if (lines_ < kLineLimit) {
            lines_++;
            const bool ordered =
                std::binary_search(orderedPairs.begin(), orderedPairs.end(), std::make_pair(t, p));
            std::fprintf(file_, "PA scene=%llu wl=%llu t=%u p=%u alt=%u chosen=%.1f best=%.1f ordered=%d\n",
                         static_cast<unsigned long long>(scene_), static_cast<unsigned long long>(workloadId),
                         t, p, alt_[t], chosen, best_[t], ordered ? 1 : 0);
        }
    }
    const int64_t now = monotonicNs();
    // The clock starts at the first written run, whose summary therefore reads ms=0.
    if (!started_) {
        started_ = true;
        startNs_ = now;
    }
    std::fprintf(file_, "PS scene=%llu wl=%llu ms=%lld mapped=%u suspects=%u\n",
                 static_cast<unsigned long long>(scene_), static_cast<unsigned long long>(workloadId),
                 static_cast<long long>((now - startNs_) / 1000000), mapped, suspicious);
    // Advanced after the summary, so a run's PA lines and its PS line carry the same scene number.
    scene_++;
    std::fflush(file_);
}
// The template's body lives in this source file, so each record type used elsewhere needs an
// instantiation here. A record must offer `paired` and `previousIndex`.
template void PairAudit::write(uint64_t, const DrawData&, const DrawData&,
                               const std::vector<TransformPairState>&, const std::vector<PairSuspect>&,
                               const IndexPairSet&);
template void PairAudit::write(uint64_t, const DrawData&, const DrawData&, const std::vector<WorldMatch>&,
                               const std::vector<PairSuspect>&, const IndexPairSet&);

// The environment is read on the first call only; later changes to the variable have no effect.
PairAudit& open_pair_audit() {
    static std::once_flag once;
    static std::unique_ptr<PairAudit> audit;
    std::call_once(once, [] {
        const char* path = std::getenv("VELTO_DIAG_P09_PAIR_AUDIT");
        audit = std::make_unique<PairAudit>(path != nullptr ? path : "");
    });
    return *audit;
}

} // namespace RO64
