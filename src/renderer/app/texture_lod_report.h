// Levels of detail of drawn textures, and the report that lists them for pack authors.
//
// A texture's level of detail (LOD) is log2 of texels per screen pixel at its full-size level 0:
// -inf means level 0 is needed, +inf that the texture is not needed at all. Triangles get theirs from
// the perspective-correct derivatives of their texture coordinates over the visible part of the
// triangle; texture rectangles from their fixed-point steps. `mipForLod` turns a LOD and a quality
// bias into the first mip level a texture needs; streaming and the report share it.
//
// The report (path in "VX64_DIAG_TEXTURE_LOD", read once) collects the replacement textures drawn in
// a window of at least five seconds and writes one block per window: a summary line with what the
// window's textures would take at each streaming quality, then one line per texture, largest first.
// The file is opened at the first window and stays open; a file that cannot be opened is reported
// once and the report keeps collecting without writing. One process-wide report, safe from any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>

namespace RO64 {

struct TextureLodSample {
    std::string path; // the report's key: the replacement's path, or a text standing for it
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipCount = 0;
    uint64_t fullBytes = 0;     // the whole chain as if every level were resident
    uint64_t residentBytes = 0; // the levels resident now
    float lod = 0.0f;           // relative to the full texture's level 0
};

struct TextureLodEntry {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipCount = 0;
    uint64_t fullBytes = 0;
    uint64_t residentBytes = 0;
    float minLod = __builtin_inff();
};

// The streaming and event figures a window line prints beside its textures.
struct TextureLodWindowFigures {
    uint32_t level = 0;
    uint64_t usedBytes = 0;
    uint64_t budgetBytes = 0;
    bool overBudget = false;
    uint64_t loads = 0;
    uint64_t requests = 0;
    uint64_t swaps = 0;
    uint64_t failures = 0;
};

class TextureLodReport {
public:
    static constexpr uint64_t kWindowNanoseconds = 5'000'000'000ull;

    // True when "VX64_DIAG_TEXTURE_LOD" is set and not empty (read once).
    static bool isEnabled();

    // The finest LOD over the visible part of a triangle. `positions`: the three vertices' clip-space
    // x, y, z, w; `s`, `t`: their texture coordinates in texels; the viewport scales are its half
    // width and height in native pixels.
    static float estimateTriangleLod(const float positions[12], const float s[3], const float t[3],
                                     float viewportScaleX, float viewportScaleY, float maxAnisotropy);
    // The LOD of a texture rectangle from its steps per pixel (1024 = one texel).
    static float lodFromDerivatives(int dsdx, int dtdy);
    static uint32_t mipForLod(float lod, float bias, uint32_t mipCount);

    // Adds a sample to the process-wide report; nothing while the report is off.
    static void recordTexture(const TextureLodSample& sample);

    // A report writing to `path`, its first window due five seconds after `nowNanoseconds`.
    TextureLodReport(std::string path, uint64_t nowNanoseconds);
    ~TextureLodReport();
    TextureLodReport(const TextureLodReport&) = delete;
    TextureLodReport& operator=(const TextureLodReport&) = delete;

    // Adds a sample at a given monotonic time; writes the window when it is due.
    void record(const TextureLodSample& sample, uint64_t nowNanoseconds);

    static std::string headerText();
    // One window block: the summary line (time of day `timeText`) and the entries, largest first.
    static std::string windowText(const std::unordered_map<std::string, TextureLodEntry>& entries,
                                  const TextureLodWindowFigures& figures, const std::string& timeText);

private:
    void writeWindow();

    std::mutex mutex_;
    std::string path_;
    std::unordered_map<std::string, TextureLodEntry> entries_;
    uint64_t lastWrite_;
    FILE* file_ = nullptr;
    bool openFailed_ = false;
};

} // namespace RO64
