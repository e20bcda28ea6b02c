// The light of a projection for renderers that want one light per projection rather than the game's
// set: the game's directional lights are accumulated by direction (weighted by their brightness), and
// the strongest direction becomes one light record.
#pragma once

#include <cstdint>
#include <vector>

namespace RO64 {

// 80 bytes, as the GPU reads it.
struct ProjectionLightRecord {
    float position[3] = {};
    float direction[3] = {};
    float color[3] = {};
    float range = 1e11f;
    float distanceScale = 0.0f;
    float one0 = 1.0f;
    float one1 = 1.0f;
    float halfColor[3] = {};
    float zero = 0.0f;
    float one2 = 1.0f;
    uint32_t flag0 = 0;
    uint32_t flag1 = 1;
};
static_assert(sizeof(ProjectionLightRecord) == 80);

class ProjectionLights {
public:
    struct Accumulator {
        float direction[3] = {};
        float colorSum[3] = {};
        float weight = 0.0f;
    };

    // Adds a 16-byte game light (colour bytes, type byte, signed direction bytes at 8-10). Lights with a
    // type other than 0 are skipped when `skipFlagged`.
    void addDirectionalLight(const uint8_t light[16], bool skipFlagged);
    // Adds the ambient light (colour bytes 0-2).
    void addAmbient(const uint8_t light[16]);
    // The record of the strongest direction; the default light when there is none. A direction of zero
    // length takes the default direction.
    ProjectionLightRecord buildLightRecord(float colorScale, float distance) const;
    void reset();

    const std::vector<Accumulator>& accumulators() const { return accumulators_; }
    uint32_t ambientCount() const { return ambientCount_; }

    static constexpr float kDefaultDirection[3] = {0.5f, 1.0f, 0.0f};
    static constexpr float kDefaultColor[3] = {0.8f, 0.7f, 0.6f};

private:
    std::vector<Accumulator> accumulators_;
    float ambientSum_[3] = {};
    uint32_t ambientCount_ = 0;
};

} // namespace RO64
