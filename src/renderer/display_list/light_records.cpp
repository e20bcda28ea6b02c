/*
 * Merges directional lights by exact direction, weighting each by its brightness, and turns the
 * heaviest group into one light record. Lights are added after a reset and before a build;
 * building changes no state, so it can be repeated. Ambient light is summed and counted apart and
 * does not enter the record.
 */
#include "renderer/display_list/light_records.h"

#include <cmath>

namespace RO64 {

void ProjectionLights::reset() {
    accumulators_.clear();
    ambientSum_[0] = ambientSum_[1] = ambientSum_[2] = 0.0f;
    ambientCount_ = 0;
}

void ProjectionLights::addDirectionalLight(const uint8_t light[16], bool skipFlagged) {
    if (skipFlagged && light[3] != 0) {
        return;
    }
    const float r = light[0] / 255.0f, g = light[1] / 255.0f, b = light[2] / 255.0f;
    // The weight favors bright lights in the averaged color: whites of 1.0 and 0.5 weigh 3 and
    // 0.75, and average to 0.9.
    const float w = r * r + g * g + b * b;
    const float d[3] = {float(int8_t(light[8])) / 127.0f, float(int8_t(light[9])) / 127.0f,
                        float(int8_t(light[10])) / 127.0f};
    for (Accumulator& a : accumulators_) {
        if (a.direction[0] == d[0] && a.direction[1] == d[1] && a.direction[2] == d[2]) {
            a.colorSum[0] += r * w;
            a.colorSum[1] += g * w;
            a.colorSum[2] += b * w;
            a.weight += w;
            return;
        }
    }
    accumulators_.push_back({{d[0], d[1], d[2]}, {r * w, g * w, b * w}, w});
}

void ProjectionLights::addAmbient(const uint8_t light[16]) {
    for (int i = 0; i < 3; i++) {
        ambientSum_[i] += light[i] / 255.0f;
    }
    ambientCount_++;
}

ProjectionLightRecord ProjectionLights::buildLightRecord(float colorScale, float distance) const {
    const Accumulator* best = nullptr;
    for (const Accumulator& a : accumulators_) {
        // Black lights have weight 0 and are passed over, which keeps the division below defined.
        // On a tie the group added first wins.
        if (a.weight > 0.0f && (best == nullptr || a.weight > best->weight)) {
            best = &a;
        }
    }
    float color[3], direction[3];
    for (int i = 0; i < 3; i++) {
        color[i] = best != nullptr ? best->colorSum[i] / best->weight : kDefaultColor[i];
        direction[i] = best != nullptr ? best->direction[i] : kDefaultDirection[i];
    }
    float length =
        std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    // Three zero direction bytes give length 0, which could not be divided by.
    if (!(length > 0.0f)) {
        for (int i = 0; i < 3; i++) {
            direction[i] = kDefaultDirection[i];
        }
        length = std::sqrt(kDefaultDirection[0] * kDefaultDirection[0] +
                           kDefaultDirection[1] * kDefaultDirection[1]);
    }
    ProjectionLightRecord r;
    for (int i = 0; i < 3; i++) {
        r.position[i] = direction[i] / length * distance;
        // The direction is stored as it came, not normalized; the position alone uses the unit
        // vector.
        r.direction[i] = direction[i];
        r.color[i] = color[i] * colorScale;
        r.halfColor[i] = color[i] * colorScale * 0.5f;
    }
    r.distanceScale = distance * 0.01f;
    return r;
}

} // namespace RO64
