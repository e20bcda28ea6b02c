// Texture streaming: the process-wide switches and the decision rules that keep each streamed image
// resident only at the detail its on-screen size needs.
//
// Level 0 of an image is its full size; each further mip level halves both sides. The streaming level
// (0 off .. 5 maximum) comes from the menus' option, two environment overrides and the backend in use;
// it picks a detail bias (mip levels added to the wanted level). The texture cache owns the per-image
// states and the scheduler; it calls the rules below once per pass:
//   - `TextureStreamingState::nextLevel` asks for finer detail at once (to the exact level wanted) and
//     gives detail up one level at a time after the image has not needed it for the hold time;
//   - `selectTextureStreamingDowngrades` picks the images that lose one level while over budget.
// The configured level, availability and default budget are plain values written by the menus and the
// renderer's set-up; the statistics record is guarded by a mutex and copied whole.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace RO64 {

struct TextureStreamingStats {
    uint32_t level = 0;
    uint64_t usedBytes = 0;
    uint64_t budgetBytes = 0;
    bool overBudget = false;
    uint64_t allocationFailures = 0;
};

inline constexpr uint32_t kNoStreamingLevel = UINT32_MAX;

struct TextureStreamingState {
    uint32_t level = 0;
    uint32_t levelCount = 0;
    bool pending = false;
    double lastNeeded = 0.0;
    uint32_t requested = kNoStreamingLevel;

    // The level to load for an image drawn at `lod` (smallest draw LOD since the last pass), or
    // kNoStreamingLevel for no request. `now` and `holdSeconds` are steady-clock seconds.
    uint32_t nextLevel(float lod, float bias, double now, double holdSeconds, bool allowFiner);
};

struct TextureStreamingCandidate {
    uint32_t index = 0;
    float lod = 0.0f;
    uint32_t level = 0;
    uint32_t levelCount = 0;
    uint64_t residentBytes = 0;
};

struct TextureStreamingDowngrade {
    uint32_t index = 0;
    uint32_t newLevel = 0;
    bool operator==(const TextureStreamingDowngrade&) const = default;
};

// The variable parsed as a base-10 integer (leading spaces and a sign allowed, stops at the first other
// character, no digits reads 0), or -1 when it is unset or empty.
int32_t readEnvironmentInteger(const char* name);

// The mip level wanted for a texture LOD (log2 of texels per screen pixel at full size) plus a bias:
// 0 for fewer than two levels or a LOD that is not finite, else floor(lod + bias) kept in 0..count-1.
uint32_t mipLevelForLod(float lod, float bias, uint32_t levelCount);

void setTextureStreamingLevel(uint32_t level);
void setTextureStreamingAvailable(bool available);
void setTextureStreamingDefaultBudget(uint64_t bytes);

uint32_t textureStreamingLevel();
bool isTextureStreamingEnabled();
// True while draws must work out texture LODs: streaming is on or the texture LOD report is.
bool isTextureResidencyTracked();
uint64_t textureStreamingBudgetBytes();
float textureStreamingDetailBias();
// The detail bias of one level (0 uses level 1's).
float textureStreamingDetailBiasOf(uint32_t level);

void setTextureStreamingStats(const TextureStreamingStats& stats);
TextureStreamingStats getTextureStreamingStats();

std::vector<TextureStreamingDowngrade>
selectTextureStreamingDowngrades(std::vector<TextureStreamingCandidate> candidates, uint64_t bytesToFree,
                                 uint32_t maxImages);

// The level at which a streamed image is first loaded when the request names none.
uint32_t textureStreamingFirstLevel(const TextureStreamingState* state);

// The over-budget state after a pass: it changes only outside the band from 90 % to 100 % of the budget.
bool textureStreamingOverBudget(bool previous, uint64_t residentBytes, uint64_t budgetBytes);

// Tests only: forget the environment values read so far, so the next call reads them again.
void resetTextureStreamingEnvironmentForTesting();

} // namespace RO64
