// Levels of detail of triangles and rectangles, the mip rule, and the LOD report's windows and file.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "renderer/app/texture_lod_report.h"
#include "renderer/packs/pack_test_support.h"

namespace RO64::test {
namespace {

constexpr float kInf = INFINITY;

// A triangle on screen at w = 1 with a viewport 320 x 240 native pixels (scales 160, 120): its
// vertices sit at the origin, 80 pixels right and 60 pixels down.
struct Triangle {
    float positions[12] = {0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.0f, 1.0f};
    float s[3] = {0.0f, 0.0f, 0.0f};
    float t[3] = {0.0f, 0.0f, 0.0f};
    float lod(float maxAnisotropy = 16.0f) const {
        return TextureLodReport::estimateTriangleLod(positions, s, t, 160.0f, 120.0f, maxAnisotropy);
    }
};

Triangle withTexels(float texelsPerPixelX, float texelsPerPixelY) {
    Triangle triangle;
    triangle.s[1] = 80.0f * texelsPerPixelX;
    triangle.t[2] = 60.0f * texelsPerPixelY;
    return triangle;
}

TEST(TextureLodTest, TrianglesTakeTheFinestLevelOfTheirVisiblePart) {
    struct Case {
        const char* name;
        Triangle triangle;
        float expected;
    };
    Triangle offScreenConstant;
    for (int i = 0; i < 3; i++) {
        offScreenConstant.positions[i * 4 + 0] += 50.0f; // far right of the clip volume
        offScreenConstant.s[i] = 3.0f;
        offScreenConstant.t[i] = 4.0f;
    }
    Triangle behind = withTexels(2.0f, 2.0f);
    for (int i = 0; i < 3; i++) {
        behind.positions[i * 4 + 2] = -2.0f; // z < -w
    }
    Triangle degenerate = withTexels(2.0f, 2.0f);
    degenerate.positions[8] = 1.0f; // third vertex on the line of the first two
    degenerate.positions[9] = 0.0f;
    Triangle offScreen = withTexels(2.0f, 2.0f);
    for (int i = 0; i < 3; i++) {
        offScreen.positions[i * 4 + 0] += 5.0f;
    }
    const Case cases[] = {
        {"one texture coordinate, even off screen", offScreenConstant, -kInf},
        {"minified by two both ways", withTexels(2.0f, 2.0f), 1.0f},
        {"magnified by four", withTexels(0.25f, 0.25f), -2.0f},
        {"32 by 1 capped at anisotropy 16", withTexels(32.0f, 1.0f), 1.0f},
        {"behind the near plane", behind, kInf},
        {"linearly dependent points", degenerate, kInf},
        {"outside the horizontal bound", offScreen, kInf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float lod = c.triangle.lod();
        if (std::isinf(c.expected)) {
            EXPECT_EQ(lod, c.expected);
        } else {
            EXPECT_NEAR(lod, c.expected, 1e-4);
        }
    }
    // Without the anisotropy allowance the long axis counts.
    EXPECT_NEAR(withTexels(32.0f, 1.0f).lod(1.0f), 5.0f, 1e-4);
}

TEST(TextureLodTest, PerspectiveMakesTheNearEdgeTheFinest) {
    // The same texels on a triangle whose far vertex has w = 4: the near vertex is sampled most finely,
    // so the result is the near part's level and lies below the far part's.
    Triangle flat = withTexels(2.0f, 2.0f);
    Triangle tilted = flat;
    tilted.positions[8] *= 4.0f;
    tilted.positions[9] *= 4.0f;
    tilted.positions[10] *= 4.0f;
    tilted.positions[11] = 4.0f;
    const float lod = tilted.lod();
    EXPECT_TRUE(std::isfinite(lod));
    EXPECT_LT(lod, flat.lod() + 1e-4f);
}

TEST(TextureLodTest, RectanglesAndTheMipRule) {
    EXPECT_EQ(TextureLodReport::lodFromDerivatives(0, 0), kInf);
    EXPECT_FLOAT_EQ(TextureLodReport::lodFromDerivatives(-2048, 512), 1.0f);
    EXPECT_FLOAT_EQ(TextureLodReport::lodFromDerivatives(256, 0), -2.0f);
    struct Case {
        float lod, bias;
        uint32_t mips, expected;
    };
    const Case cases[] = {
        {2.7f, 0.0f, 4, 2},  {2.7f, 1.0f, 3, 2}, {-0.5f, 1.0f, 8, 0}, {kInf, 3.0f, 8, 0},
        {-kInf, 3.0f, 8, 0}, {NAN, 0.0f, 8, 0},  {9.0f, 0.0f, 1, 0},  {0.99f, 0.0f, 8, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextureLodReport::mipForLod(c.lod, c.bias, c.mips), c.expected) << c.lod << " " << c.bias;
    }
}

TextureLodEntry entry(uint32_t mips, uint64_t fullBytes, float minLod) {
    TextureLodEntry e;
    e.width = 1024;
    e.height = 512;
    e.mipCount = mips;
    e.fullBytes = fullBytes;
    e.residentBytes = fullBytes / 4;
    e.minLod = minLod;
    return e;
}

TEST(TextureLodReportTest, AWindowListsTexturesLargestFirstWithTheirLevelsPerQuality) {
    std::unordered_map<std::string, TextureLodEntry> entries;
    entries["a/medium.dds"] = entry(8, 4u << 20, 1.2f);
    entries["(preloaded or unknown)"] = entry(1, 1u << 20, -kInf);
    entries["b/large.dds"] = entry(10, 8u << 20, kInf);
    TextureLodWindowFigures figures;
    figures.level = 3;
    figures.usedBytes = 3u << 20;
    figures.budgetBytes = 100u << 20;
    figures.overBudget = true;
    figures.loads = 4;
    figures.requests = 5;
    figures.swaps = 6;
    figures.failures = 7;
    // Sums: the large one counts whole everywhere (+inf), the full one too (-inf); the medium one adds
    // 1, 0.25, 0.25, 0.0625 and 0.015625 MiB.
    const std::string expected =
        "window 12:34:56 files 3 resident 3.2 max 10.0 high 9.2 medium 9.2 low 9.1 minimum 9.0 "
        "loads 4 requests 5 swaps 6 failures 7 level 3 used 3.0 budget 100.0 pressure 1\n"
        "  b/large.dds 1024x512 mips 10 8.00 lod none top 0 0 0 0 0\n"
        "  a/medium.dds 1024x512 mips 8 4.00 lod 1.20 top 1 2 2 3 4\n"
        "  (preloaded or unknown) 1024x512 mips 1 1.00 lod full top 0 0 0 0 0\n";
    EXPECT_EQ(TextureLodReport::windowText(entries, figures, "12:34:56"), expected);
}

TEST(TextureLodReportTest, TopLevelsAreNotCappedAt31ButTheSumsAre) {
    std::unordered_map<std::string, TextureLodEntry> entries;
    entries["deep"] = entry(64, 1u << 20, 40.0f);
    const std::string text = TextureLodReport::windowText(entries, {}, "00:00:00");
    EXPECT_NE(text.find("top 40 41 41 42 43\n"), std::string::npos) << text;
    EXPECT_NE(text.find("max 0.0 high 0.0"), std::string::npos) << text;
}

// The report with each window line's time of day and process-wide counters (from "loads" on) cut.
std::string withoutClockAndCounters(std::string text) {
    for (size_t at = text.find("window "); at != std::string::npos; at = text.find("window ", at + 1)) {
        if (at != 0 && text[at - 1] != '\n') {
            continue;
        }
        text.replace(at + 7, 8, "T");
        const size_t loads = text.find(" loads ", at);
        text.erase(loads, text.find('\n', loads) - loads);
    }
    return text;
}

TEST(TextureLodReportTest, WindowsAreWrittenEveryFiveSecondsAndCoverTheirOwnSamples) {
    ScratchFolder dir;
    const std::string path = (dir / "lod.txt").string();
    constexpr uint64_t kSecond = 1'000'000'000ull;
    TextureLodReport report(path, 100 * kSecond);
    TextureLodSample sample{"x.dds", 64, 32, 7, 1u << 20, 1u << 18, 2.5f};
    report.record(sample, 101 * kSecond);
    sample.lod = 0.5f;
    sample.width = 128;
    report.record(sample, 102 * kSecond);
    sample.lod = 3.0f; // coarser than the window's finest: kept at 0.5, sizes from this sample
    sample.width = 256;
    EXPECT_FALSE(std::filesystem::exists(path));
    report.record(sample, 105 * kSecond); // five seconds after creation: the first window
    TextureLodSample other{"y.png", 16, 16, 1, 1024, 1024, -kInf};
    report.record(other, 109 * kSecond); // within the second window
    report.record(other, 110 * kSecond); // the second window

    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    const std::string text = withoutClockAndCounters(contents.str());
    const std::string expected =
        TextureLodReport::headerText() +
        "window T files 1 resident 0.2 max 1.0 high 0.2 medium 0.1 low 0.1 minimum 0.0\n"
        "  x.dds 256x32 mips 7 1.00 lod 0.50 top 0 1 2 2 3\n"
        "window T files 1 resident 0.0 max 0.0 high 0.0 medium 0.0 low 0.0 minimum 0.0\n"
        "  y.png 16x16 mips 1 0.00 lod full top 0 0 0 0 0\n";
    EXPECT_EQ(text, expected);
}

TEST(TextureLodReportTest, AReportThatCannotBeOpenedSaysSoOnceAndKeepsGoing) {
    ScratchFolder dir;
    const std::string path = (dir.path() / "missing" / "lod.txt").string();
    TextureLodReport report(path, 0);
    TextureLodSample sample{"x.dds", 64, 32, 7, 1u << 20, 1u << 18, 2.5f};
    testing::internal::CaptureStderr();
    report.record(sample, 6'000'000'000ull);
    report.record(sample, 12'000'000'000ull);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(messages, "VX64: cannot open the texture LOD report " + path + "\n");
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
} // namespace RO64::test
