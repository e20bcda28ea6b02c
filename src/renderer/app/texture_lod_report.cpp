/*
 * Works out how finely drawn triangles and rectangles sample their textures, and turns samples of
 * such draws into a periodic text report. recordTexture is the process-wide entrance: while the
 * path is set, it builds one static report on first use and hands samples to record. That method
 * merges them by path under the mutex and, when a window is due, lets writeWindow fetch the
 * streaming figures and event counts, format them with windowText and flush the file. Windows are
 * driven by incoming samples, not by a timer, so nothing is written while no texture is recorded.
 */
#include "renderer/app/texture_lod_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "renderer/app/texture_streaming.h"
#include "renderer/app/texture_switches.h"
#include "renderer/app/timer.h"

namespace RO64 {

namespace {

constexpr float kInfinity = __builtin_inff();
constexpr double kMebibyte = 1048576.0;
// Quality columns of the report: the streaming biases of levels 5 down to 1.
constexpr std::array<float, 5> kColumnBiases = {0.0f, 1.0f, 1.5f, 2.0f, 3.0f};

// The value is copied into a static string on the first call, so later changes to the environment
// have no effect. Unset and empty both give an empty path, which isEnabled reads as off.
const std::string& reportPath() {
    static const std::string path = [] {
        const char* value = std::getenv("VX64_DIAG_TEXTURE_LOD");
        return std::string(value != nullptr ? value : "");
    }();
    return path;
}

struct ClipPoint {
    float x, y, z, w;
};

// One Sutherland-Hodgman stage; `distance` >= 0 is inside. Returns the number of points out.
template <typename Distance>
uint32_t clipAgainst(const ClipPoint* in, uint32_t count, ClipPoint* out, Distance distance) {
    uint32_t written = 0;
    for (uint32_t i = 0; i < count; i++) {
        const ClipPoint& a = in[i];
        // The modulo joins the last point back to the first, closing the polygon. With no input
        // points the loop body never runs, so there is no modulo by zero.
        const ClipPoint& b = in[(i + 1) % count];
        const float da = distance(a);
        const float db = distance(b);
        if (da >= 0.0f) {
            out[written++] = a;
        }
        if ((da >= 0.0f) != (db >= 0.0f)) {
            // The signs differ here, so da - db cannot be zero. With da = 3 and db = -1, f is 0.75
            // and the new point lies three quarters of the way from a to b. Linear mixing of the
            // four components is exact because the points have not been divided by w yet.
            const float f = da / (da - db);
            out[written++] = {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f,
                              a.w + (b.w - a.w) * f};
        }
    }
    return written;
}

// Coefficients (cx, cy, c1) of the plane cx*x + cy*y + c1*w = a through the three vertices.
struct Plane {
    double cx, cy, c1;
    // Takes a point already divided by w, so the result is the attribute over w, not the attribute
    // itself. Dividing by the plane of the constant 1 at the same point undoes that.
    double at(double X, double Y) const { return cx * X + cy * Y + c1; }
};

// The first level for a LOD and bias as the report's sums take it (also capped at 31 there).
uint32_t columnLevel(float minLod, float bias, uint32_t mipCount, bool capAt31) {
    // Both infinities end at level 0 here: -infinity because full detail is needed, +infinity
    // because no draw gave a usable LOD.
    if (mipCount < 2 || !std::isfinite(minLod)) {
        return 0;
    }
    const float level = std::floor(minLod + bias);
    if (level <= 0.0f) {
        return 0;
    }
    uint32_t result = std::min<uint32_t>(uint32_t(std::min(level, 4294967295.0f)), mipCount - 1);
    // windowText shifts a 64-bit size right by twice the level. A cap of 31 keeps that shift at 62
    // or less, since shifting by 64 or more is undefined.
    return capAt31 ? std::min<uint32_t>(result, 31) : result;
}

std::string formatted(const char* format, auto... values) {
    // The first call writes nothing and returns the length needed; the second fills the string,
    // its terminator landing on the string's own. A formatting error gives a negative length and
    // so an empty text.
    const int size = std::snprintf(nullptr, 0, format, values...);
    std::string text(size_t(std::max(size, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, values...);
    return text;
}

std::string timeOfDay() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own struct, whereas localtime shares one static result
    // between threads.
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof(text), "%H:%M:%S", &local);
    return text;
}

} // namespace

bool TextureLodReport::isEnabled() {
    return !reportPath().empty();
}

float TextureLodReport::estimateTriangleLod(const float positions[12], const float s[3], const float t[3],
                                            float viewportScaleX, float viewportScaleY, float maxAnisotropy) {
    // Equal coordinates at the three vertices leave no derivative to measure, so level 0 is
    // requested. The test comes before the determinant check, so even a triangle without area
    // returns -infinity here rather than +infinity.
    if (s[0] == s[1] && s[1] == s[2] && t[0] == t[1] && t[1] == t[2]) {
        return -kInfinity;
    }
    double m[3][3];
    for (int i = 0; i < 3; i++) {
        m[i][0] = positions[i * 4 + 0];
        m[i][1] = positions[i * 4 + 1];
        // The third column is w, not z: interpolation over the screen depends on x, y and w, and
        // depth matters just for the clipping below.
        m[i][2] = positions[i * 4 + 3];
    }
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    // A zero determinant means the triangle is seen edge-on or has no area, so the planes cannot
    // be solved. +infinity makes it ask for no detail.
    if (std::fabs(det) <= 1e-12) {
        return kInfinity;
    }
    // The inverse of m by its cofactors; the plane of attribute a is inverse * a.
    double inverse[3][3];
    // These entries are not yet divided by det; planeOf does that once per coefficient.
    inverse[0][0] = c00;
    inverse[1][0] = c01;
    inverse[2][0] = c02;
    inverse[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    inverse[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    inverse[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    inverse[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    inverse[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    inverse[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    auto planeOf = [&](double a0, double a1, double a2) {
        double c[3];
        for (int r = 0; r < 3; r++) {
            c[r] = (inverse[r][0] * a0 + inverse[r][1] * a1 + inverse[r][2] * a2) / det;
        }
        return Plane{c[0], c[1], c[2]};
    };
    // The plane of the constant 1 yields 1/w on screen, and the next two yield s/w and t/w. These
    // three vary linearly over the screen, while s and t themselves do not under perspective.
    const Plane q = planeOf(1.0, 1.0, 1.0);
    const Plane ps = planeOf(s[0], s[1], s[2]);
    const Plane pt = planeOf(t[0], t[1], t[2]);

    // Three points grow by at most one per plane: nine after six planes.
    ClipPoint buffers[2][16];
    for (int i = 0; i < 3; i++) {
        buffers[0][i] = {positions[i * 4 + 0], positions[i * 4 + 1], positions[i * 4 + 2],
                         positions[i * 4 + 3]};
    }
    uint32_t count = 3;
    int current = 0;
    // Clips from one buffer into the other and flips `current`, so `current` names the latest
    // polygon afterwards. Returning false on an empty polygon ends the || chain below early.
    auto stage = [&](auto distance) {
        count = clipAgainst(buffers[current], count, buffers[current ^ 1], distance);
        current ^= 1;
        return count != 0;
    };
    // The bounds are z >= -w, w >= 0.00001, |x| <= 2w and |y| <= w. A point with w = 1 and x = 1.5
    // therefore survives, while one with y = 1.5 is cut. The w bound keeps the later divisions by
    // p.w away from zero. Fewer than three points left means no visible area.
    if (!stage([](const ClipPoint& p) { return p.z + p.w; }) ||
        !stage([](const ClipPoint& p) { return p.w - 0.00001f; }) ||
        !stage([](const ClipPoint& p) { return 2.0f * p.w - p.x; }) ||
        !stage([](const ClipPoint& p) { return 2.0f * p.w + p.x; }) ||
        !stage([](const ClipPoint& p) { return p.w - p.y; }) ||
        !stage([](const ClipPoint& p) { return p.w + p.y; }) || count < 3) {
        return kInfinity;
    }

    // Normalized x runs from -1 to 1 over the viewport, so one pixel spans 1 / half width: 1/160
    // for a viewport 320 pixels wide. The absolute value accepts flipped axes, and the floor
    // prevents a division by zero.
    const double invScaleX = 1.0 / std::max(1e-6, std::fabs(double(viewportScaleX)));
    const double invScaleY = 1.0 / std::max(1e-6, std::fabs(double(viewportScaleY)));
    // A limit below 1 would raise the LOD above what the longest axis asks for, so it is lifted to
    // 1.
    const float maxAniso = std::max(1.0f, maxAnisotropy);
    float result = kInfinity;
    // The LOD is evaluated at the corners of the clipped polygon and the smallest is kept. If no
    // corner is usable, the result stays +infinity.
    for (uint32_t i = 0; i < count; i++) {
        const ClipPoint& p = buffers[current][i];
        const double X = double(p.x) / double(p.w);
        const double Y = double(p.y) / double(p.w);
        const double qv = q.at(X, Y);
        // Negated so that a NaN is skipped along with zero and negative values of 1/w.
        if (!(qv > 1e-12)) {
            continue;
        }
        const double sv = ps.at(X, Y) / qv;
        const double tv = pt.at(X, Y) / qv;
        // Quotient rule for s = ps/q: the slope of s is (slope of ps - s * slope of q) / q, then
        // scaled from normalized units to pixels. The other three follow the same pattern.
        const float dsdx = float((ps.cx - sv * q.cx) / qv * invScaleX);
        const float dsdy = float((ps.cy - sv * q.cy) / qv * invScaleY);
        const float dtdx = float((pt.cx - tv * q.cx) / qv * invScaleX);
        const float dtdy = float((pt.cy - tv * q.cy) / qv * invScaleY);
        // Closed form for the singular values of the 2x2 derivative matrix, which are the long and
        // short axes of one pixel's footprint in texels. For dsdx = 4, dtdy = 1 and no cross
        // terms, e = 2.5 and f = 1.5, so major is 4 and minor is 1.
        const float e = (dsdx + dtdy) * 0.5f;
        const float f = (dsdx - dtdy) * 0.5f;
        const float g = (dtdx - dsdy) * 0.5f;
        const float h = (dtdx + dsdy) * 0.5f;
        const float a = std::sqrt(e * e + g * g);
        const float b = std::sqrt(f * f + h * h);
        const float major = a + b;
        const float minor = std::fabs(a - b);
        float lod;
        if (!std::isfinite(major) || major <= 1e-12f) {
            lod = -kInfinity;
        } else {
            // Anisotropic filtering can cover a long footprint with several samples, so the LOD
            // follows the short axis up to the allowed ratio. With axes 4 and 1, a limit of 16
            // gives ratio 4 and LOD 0; a limit of 1 gives LOD 2. The floor on minor avoids
            // dividing by zero.
            const float ratio = std::min(major / std::max(1e-12f, minor), maxAniso);
            lod = std::log2(major / ratio);
        }
        result = std::min(result, lod);
    }
    return result;
}

float TextureLodReport::lodFromDerivatives(int dsdx, int dtdy) {
    // The larger step decides: 2048 is two texels per pixel and gives LOD 1, 512 gives -1. Two
    // zero steps skip the logarithm and return +infinity.
    const float m = std::max(std::fabs(float(dsdx) / 1024.0f), std::fabs(float(dtdy) / 1024.0f));
    return m > 0.0f ? std::log2(m) : kInfinity;
}

uint32_t TextureLodReport::mipForLod(float lod, float bias, uint32_t mipCount) {
    return columnLevel(lod, bias, mipCount, false);
}

void TextureLodReport::recordTexture(const TextureLodSample& sample) {
    if (!isEnabled()) {
        return;
    }
    // Built once, by the first thread to get here with the report on, so the first window starts
    // with the first sample rather than at program start.
    static TextureLodReport report(reportPath(), uint64_t(Timer::current()));
    report.record(sample, uint64_t(Timer::current()));
}

TextureLodReport::TextureLodReport(std::string path, uint64_t nowNanoseconds)
    : path_(std::move(path)), lastWrite_(nowNanoseconds) {}

TextureLodReport::~TextureLodReport() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void TextureLodReport::record(const TextureLodSample& sample, uint64_t nowNanoseconds) {
    std::lock_guard lock(mutex_);
    // A path new to this window gets a default entry whose minLod is +infinity. The sizes below
    // follow the latest sample, while minLod keeps the smallest LOD: 2.0, 0.5, 3.0 leaves 0.5, the
    // draw that needed most detail.
    TextureLodEntry& entry = entries_[sample.path];
    entry.width = sample.width;
    entry.height = sample.height;
    entry.mipCount = sample.mipCount;
    entry.fullBytes = sample.fullBytes;
    entry.residentBytes = sample.residentBytes;
    if (entry.minLod == kInfinity || sample.lod < entry.minLod) {
        entry.minLod = sample.lod;
    }
    if (nowNanoseconds - lastWrite_ < kWindowNanoseconds) {
        return;
    }
    if (file_ == nullptr && !openFailed_) {
        // Mode "w" empties a report left by an earlier run. After one failure openFailed_ stops
        // further attempts, so the message is printed once.
        file_ = std::fopen(path_.c_str(), "w");
        if (file_ == nullptr) {
            openFailed_ = true;
            std::fprintf(stderr, "VX64: cannot open the texture LOD report %s\n", path_.c_str());
        } else {
            std::fputs(headerText().c_str(), file_);
        }
    }
    if (file_ != nullptr) {
        writeWindow();
    }
    // Cleared even when no file could be opened, so that entries do not pile up for the rest of
    // the run.
    entries_.clear();
    lastWrite_ = nowNanoseconds;
}

// Called by record with mutex_ held and file_ open. It must not lock mutex_ itself, because
// std::mutex is not recursive.
void TextureLodReport::writeWindow() {
    const TextureStreamingStats stats = getTextureStreamingStats();
    TextureLodWindowFigures figures;
    figures.level = stats.level;
    figures.usedBytes = stats.usedBytes;
    figures.budgetBytes = stats.budgetBytes;
    figures.overBudget = stats.overBudget;
    // Taking these three counts resets them, so they cover the time since the previous written
    // window. The failures below are read without a reset and stay a running total.
    figures.loads = takeTextureResidencyEvents(TextureResidencyEvent::Loads);
    figures.requests = takeTextureResidencyEvents(TextureResidencyEvent::Requests);
    figures.swaps = takeTextureResidencyEvents(TextureResidencyEvent::Swaps);
    figures.failures = textureAllocationFailures();
    std::fputs(windowText(entries_, figures, timeOfDay()).c_str(), file_);
    // Flushed per window so that finished blocks can be read while the program still runs.
    std::fflush(file_);
}

std::string TextureLodReport::headerText() {
    return "# VX64 texture LOD report (estimate). lod = log2(texels per pixel), full = needs mip 0.\n"
           "# window <time> files <n> resident <MiB> max <MiB> high <MiB> medium <MiB> low <MiB> "
           "minimum <MiB>\n"
           "#   <path> <width>x<height> mips <n> <MiB> lod <value|full|none> top <maximum> <high> "
           "<medium> <low> <minimum>\n";
}

std::string TextureLodReport::windowText(const std::unordered_map<std::string, TextureLodEntry>& entries,
                                         const TextureLodWindowFigures& figures,
                                         const std::string& timeText) {
    // Points into the map rather than copying paths; the map must not change until the text is
    // built.
    std::vector<std::pair<const std::string*, const TextureLodEntry*>> sorted;
    sorted.reserve(entries.size());
    for (const auto& [path, entry] : entries) {
        sorted.emplace_back(&path, &entry);
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second->fullBytes > b.second->fullBytes; });
    uint64_t resident = 0;
    std::array<uint64_t, 5> columns{};
    for (const auto& [path, entry] : sorted) {
        resident += entry->residentBytes;
        for (size_t c = 0; c < kColumnBiases.size(); c++) {
            const uint32_t level = columnLevel(entry->minLod, kColumnBiases[c], entry->mipCount, true);
            // A level skipped halves both sides and so quarters the bytes: 4 MiB at level 1 counts
            // as 1 MiB. Entries with an infinite LOD get level 0 and count in full in the five
            // columns.
            columns[c] += entry->fullBytes >> (2 * level);
        }
    }
    std::string text = formatted(
        "window %s files %zu resident %.1f max %.1f high %.1f medium %.1f low %.1f minimum %.1f loads %llu "
        "requests %llu swaps %llu failures %llu level %u used %.1f budget %.1f pressure %d\n",
        timeText.c_str(), sorted.size(), double(resident) / kMebibyte, double(columns[0]) / kMebibyte,
        double(columns[1]) / kMebibyte, double(columns[2]) / kMebibyte, double(columns[3]) / kMebibyte,
        double(columns[4]) / kMebibyte, (unsigned long long)figures.loads,
        (unsigned long long)figures.requests, (unsigned long long)figures.swaps,
        (unsigned long long)figures.failures, figures.level, double(figures.usedBytes) / kMebibyte,
        double(figures.budgetBytes) / kMebibyte, figures.overBudget ? 1 : 0);
    for (const auto& [path, entry] : sorted) {
        std::string lod;
        // The infinities are tested first because they carry a meaning of their own and print as
        // words, not numbers.
        if (entry->minLod == -kInfinity) {
            lod = "full";
        } else if (entry->minLod == kInfinity) {
            lod = "none";
        } else {
            lod = formatted("%.2f", double(entry->minLod));
        }
        std::array<uint32_t, 5> top{};
        for (size_t c = 0; c < kColumnBiases.size(); c++) {
            top[c] = columnLevel(entry->minLod, kColumnBiases[c], entry->mipCount, false);
        }
        text += formatted("  %s %ux%u mips %u %.2f lod %s top %u %u %u %u %u\n", path->c_str(), entry->width,
                          entry->height, entry->mipCount, double(entry->fullBytes) / kMebibyte, lod.c_str(),
                          top[0], top[1], top[2], top[3], top[4]);
    }
    return text;
}

} // namespace RO64
