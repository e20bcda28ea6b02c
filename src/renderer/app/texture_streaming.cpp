/*
 * Decides how much mip detail streamed images should hold and keeps the process-wide settings
 * behind that choice. textureStreamingLevel combines availability, the environment switches and
 * the configured level, and the enabled and bias queries build on its result. The decision rules
 * touch no globals: nextLevel changes just the state it is called on, and the downgrade selection
 * returns a list for the caller to carry out. After a request nextLevel leaves `pending` set and
 * never clears it, so the state's owner must do so before another request can come.
 */
#include "renderer/app/texture_streaming.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace RO64 {

namespace {

constexpr uint32_t kMaxLevel = 5;
// Ordered from level 5 down to level 1, so it is indexed backwards from kMaxLevel.
constexpr float kDetailBias[] = {0.0f, 1.0f, 1.5f, 2.0f, 3.0f};

// The menu thread sets the level and the cache setup the rest while the stream workers and the
// render thread read them: each is one atomic value, none orders anything else.
std::atomic<uint32_t> configuredLevel{0};
// Starts false, which holds textureStreamingLevel at 0 until availability is announced.
std::atomic<bool> available{false};
std::atomic<uint64_t> defaultBudget{0};

std::mutex statsMutex;
TextureStreamingStats publishedStats;

// An environment value read once per process; tests may ask for a fresh read.
class CachedEnvironment {
public:
    explicit CachedEnvironment(const char* name) : name(name) {}
    int32_t get() {
        // Threads arriving during the first read wait for it and then see the same value.
        std::call_once(*once, [this] { value = readEnvironmentInteger(name); });
        return value;
    }
    // A once_flag cannot be re-armed, so a fresh one replaces it. This swap is not synchronized
    // with get and must not run at the same time.
    void reset() { once = std::make_unique<std::once_flag>(); }

private:
    // The pointer is kept, not the text, so the name must outlive the object, as string literals
    // do.
    const char* name;
    std::unique_ptr<std::once_flag> once = std::make_unique<std::once_flag>();
    int32_t value = -1;
};

CachedEnvironment& streamingSwitch() {
    static CachedEnvironment value("VX64_TEXTURE_STREAMING");
    return value;
}
CachedEnvironment& testLevel() {
    static CachedEnvironment value("VX64_TEST_TEXTURE_STREAMING");
    return value;
}
CachedEnvironment& testBudget() {
    static CachedEnvironment value("VX64_TEST_TEXTURE_STREAMING_BUDGET_MB");
    return value;
}

bool lodReportEnabled() {
    // Cached separately from the switches above; the reset for tests does not reach it.
    static const bool enabled = [] {
        const char* value = std::getenv("VX64_DIAG_TEXTURE_LOD");
        return value != nullptr && value[0] != '\0';
    }();
    return enabled;
}

} // namespace

int32_t readEnvironmentInteger(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || text[0] == '\0') {
        return -1;
    }
    // The cast matters because isspace and isdigit are undefined for negative char values.
    while (std::isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    int64_t value = 0;
    while (std::isdigit(static_cast<unsigned char>(*text))) {
        // Clamping at each digit keeps the 64-bit product from overflowing however long the text
        // is: "99999999999" ends at 2147483647, and with a minus sign at -2147483647, which also
        // fits the result.
        value = std::min<int64_t>(value * 10 + (*text - '0'), INT32_MAX);
        ++text;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

uint32_t mipLevelForLod(float lod, float bias, uint32_t levelCount) {
    if (levelCount < 2 || !std::isfinite(lod)) {
        return 0;
    }
    const float wanted = std::floor(lod + bias);
    // Negated so that a NaN from the bias also falls back to level 0.
    if (!(wanted > 0.0f)) {
        return 0;
    }
    const float last = static_cast<float>(levelCount - 1);
    // Limited while still a float, since converting a value too large for the integer type is
    // undefined. LOD 1.7 with bias 1.5 gives floor(3.2) = 3, or 2 if the image has just three
    // levels.
    return static_cast<uint32_t>(std::min(wanted, last));
}

void setTextureStreamingLevel(uint32_t level) {
    configuredLevel.store(std::min(level, kMaxLevel), std::memory_order_relaxed);
}
void setTextureStreamingAvailable(bool value) {
    available.store(value, std::memory_order_relaxed);
}
void setTextureStreamingDefaultBudget(uint64_t bytes) {
    defaultBudget.store(bytes, std::memory_order_relaxed);
}

uint32_t textureStreamingLevel() {
    const int32_t enabled = streamingSwitch().get();
    const int32_t forced = testLevel().get();
    // Availability and a switch of 0 outrank the test level. An unset switch reads -1 and blocks
    // nothing; text without digits, such as "off", reads 0 and turns streaming off.
    if (!available.load(std::memory_order_relaxed) || enabled == 0) {
        return 0;
    }
    // A forced 0 also turns streaming off; negative values, including the -1 of an unset variable,
    // fall through to the configured level.
    if (forced >= 0) {
        return std::min(static_cast<uint32_t>(forced), kMaxLevel);
    }
    return std::min(configuredLevel.load(std::memory_order_relaxed), kMaxLevel);
}

bool isTextureStreamingEnabled() {
    return textureStreamingLevel() != 0;
}

bool isTextureResidencyTracked() {
    return lodReportEnabled() || isTextureStreamingEnabled();
}

uint64_t textureStreamingBudgetBytes() {
    const int32_t megabytes = testBudget().get();
    // Zero and negative overrides are ignored. An override of 256 gives 268435456 bytes.
    if (megabytes > 0) {
        return static_cast<uint64_t>(megabytes) * 1048576ull;
    }
    return defaultBudget.load(std::memory_order_relaxed);
}

float textureStreamingDetailBiasOf(uint32_t level) {
    level = std::min(level, kMaxLevel);
    // Level 5 reads index 0 (bias 0) and level 1 index 4 (bias 3). Level 0 would give index 5,
    // past the end, so one is taken off.
    return kDetailBias[kMaxLevel - level - (level == 0 ? 1 : 0)];
}

float textureStreamingDetailBias() {
    return textureStreamingDetailBiasOf(textureStreamingLevel());
}

void setTextureStreamingStats(const TextureStreamingStats& stats) {
    std::lock_guard lock(statsMutex);
    publishedStats = stats;
}

TextureStreamingStats getTextureStreamingStats() {
    std::lock_guard lock(statsMutex);
    return publishedStats;
}

uint32_t TextureStreamingState::nextLevel(float lod, float bias, double now, double holdSeconds,
                                          bool allowFiner) {
    // An image that was not drawn requests nothing, and its hold time is left as it was.
    if (lod >= INFINITY) {
        return kNoStreamingLevel;
    }
    const uint32_t wanted = mipLevelForLod(lod, bias, levelCount);
    // Done before the pending check so that need seen during a running load still counts towards
    // the hold time.
    if (wanted <= level) {
        lastNeeded = now;
    }
    if (pending) {
        return kNoStreamingLevel;
    }
    // Finer detail jumps straight to the wanted level, say from 4 to 1. Without allowFiner it is
    // refused, except for -infinity, which demands level 0.
    if (wanted < level && (allowFiner || lod == -INFINITY)) {
        pending = true;
        requested = wanted;
        return wanted;
    }
    if (wanted <= level) {
        return kNoStreamingLevel;
    }
    // Written so that a NaN on either side also holds the detail.
    if (!(now - lastNeeded >= holdSeconds)) {
        return kNoStreamingLevel;
    }
    // Avoids the wrap to a huge level that 0 - 1 would give for an image without levels.
    const uint32_t coarsest = levelCount == 0 ? 0 : levelCount - 1;
    if (level == coarsest) {
        return kNoStreamingLevel;
    }
    const uint32_t newLevel = std::min(level + 1, coarsest);
    pending = true;
    requested = newLevel;
    // Restarts the hold time, so a further step down has to wait again. With level 0, wanted 3 and
    // a hold of 2 seconds, this call returns 1, and level 2 comes at least 2 seconds later.
    lastNeeded = now;
    return newLevel;
}

std::vector<TextureStreamingDowngrade>
selectTextureStreamingDowngrades(std::vector<TextureStreamingCandidate> candidates, uint64_t bytesToFree,
                                 uint32_t maxImages) {
    // The highest LOD goes first, as it has the most texels per pixel to spare; undrawn images at
    // +infinity lead. At equal LOD the larger image goes first, so fewer images need to change.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const TextureStreamingCandidate& a, const TextureStreamingCandidate& b) {
                         if (a.lod != b.lod) {
                             return a.lod > b.lod;
                         }
                         return a.residentBytes > b.residentBytes;
                     });
    std::vector<TextureStreamingDowngrade> chosen;
    if (candidates.empty() || bytesToFree == 0) {
        return chosen;
    }
    uint64_t freed = 0;
    for (const TextureStreamingCandidate& candidate : candidates) {
        if (chosen.size() >= maxImages) {
            break;
        }
        // Images already at their coarsest level are passed over and do not use up the maxImages
        // allowance.
        if (candidate.levelCount != 0 && candidate.level + 1 < candidate.levelCount) {
            chosen.push_back({candidate.index, candidate.level + 1});
            // Dropping the top level leaves about a quarter of the bytes, so 16 MiB resident
            // counts as 12 MiB freed. This is an estimate, not a measured size.
            freed += candidate.residentBytes - candidate.residentBytes / 4;
        }
        if (freed >= bytesToFree) {
            break;
        }
    }
    return chosen;
}

uint32_t textureStreamingFirstLevel(const TextureStreamingState* state) {
    // `requested` keeps the last level nextLevel asked for. Neither it nor the fallback of 2 is
    // checked against the image's level count here.
    if (state != nullptr && state->requested != kNoStreamingLevel) {
        return state->requested;
    }
    return 2;
}

bool textureStreamingOverBudget(bool previous, uint64_t residentBytes, uint64_t budgetBytes) {
    if (budgetBytes == 0) {
        return false;
    }
    if (residentBytes > budgetBytes) {
        return true;
    }
    // The gap stops the state from flipping back and forth near the limit. With a budget of 1000,
    // 1001 turns it on, 950 keeps the previous state and 899 turns it off.
    if (0.9 * static_cast<double>(budgetBytes) > static_cast<double>(residentBytes)) {
        return false;
    }
    return previous;
}

void resetTextureStreamingEnvironmentForTesting() {
    streamingSwitch().reset();
    testLevel().reset();
    testBudget().reset();
}

} // namespace RO64
