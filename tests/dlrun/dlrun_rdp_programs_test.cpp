// The console's display processor against pictures nobody here made: bare-metal test programs that each
// send one raw RDP command buffer, with their author's screenshots of the console's video output
// (tests/fixtures/rdp-programs, its README gives their source). Each runs as velto-dlrun would run it
// (the arguments of its NAME.args) on the runner of the suite's device, on the API that VELTO_DLRUN_API
// names (the test program runs once per API, tests/dlrun/CMakeLists.txt), and its colour image is held to
// the screenshot: a pixel agrees when the screenshot's same column, within three rows above or below (the
// video output stretches the 240 lines), holds its colour within 8 levels in each of red, green and blue
// (the output filters colours slightly); a case agrees at 99.5 % of its pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "dlrun_fixture.h"
#include "tree_paths.h"

namespace RO64::test {
namespace {

namespace fs = std::filesystem;

const fs::path kPrograms = fs::path(VELTO_SOURCE_DIR) / "tests/fixtures/rdp-programs";

// Every case of the fixture folder: a NAME.args beside its NAME.bin and NAME.png.
std::vector<std::string> programNames() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(kPrograms)) {
        if (entry.path().extension() == ".args") {
            names.push_back(entry.path().stem().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

Image readPng(const fs::path& path) {
    Image image;
    int channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &image.width, &image.height, &channels, 4);
    if (pixels != nullptr) {
        image.rgba.assign(pixels, pixels + size_t(image.width) * size_t(image.height) * 4);
        stbi_image_free(pixels);
    }
    return image;
}

// A case's request from the arguments velto-dlrun takes for it ("--dl A --end B --family rdp --height H")
// and its memory image; empty when the arguments hold anything else.
std::string requestOf(const std::string& name, RunRequest& request) {
    std::ifstream args(kPrograms / (name + ".args"));
    std::string option, value;
    while (args >> option >> value) {
        const uint32_t number = uint32_t(std::strtoul(value.c_str(), nullptr, 0));
        if (option == "--dl") {
            request.displayList = number;
        } else if (option == "--end") {
            request.end = number;
        } else if (option == "--height") {
            request.height = number;
        } else if (option != "--family" || !dlrun::familyByName(value, request.family)) {
            return "unexpected argument " + option + " " + value + " in " + name + ".args";
        }
    }
    std::ifstream memory(kPrograms / (name + ".bin"), std::ios::binary);
    request.memory.assign(std::istreambuf_iterator<char>(memory), std::istreambuf_iterator<char>());
    return request.memory.empty() ? "cannot read " + name + ".bin" : "";
}

// The agreeing pixels of `drawn`, and the first that disagrees (-1 when none does).
struct Agreement {
    size_t agreeing = 0, total = 0;
    int firstX = -1, firstY = -1;
    double share() const { return total == 0 ? 0.0 : double(agreeing) / double(total); }
};

Agreement compare(const Image& drawn, const Image& console) {
    Agreement a;
    for (int y = 0; y < drawn.height; y++) {
        for (int x = 0; x < drawn.width; x++) {
            const uint8_t* p = drawn.at(x, y);
            bool found = false;
            for (int cy = std::max(0, y - 3); !found && cy <= std::min(console.height - 1, y + 3); cy++) {
                const uint8_t* q = console.at(x, cy);
                found =
                    std::abs(p[0] - q[0]) <= 8 && std::abs(p[1] - q[1]) <= 8 && std::abs(p[2] - q[2]) <= 8;
            }
            a.total++;
            if (found) {
                a.agreeing++;
            } else if (a.firstX < 0) {
                a.firstX = x;
                a.firstY = y;
            }
        }
    }
    return a;
}

// The cases whose pictures still differ from the console's, each family with what differs. A case here is
// run and measured as every other, and reported as skipped; one that agrees fails until it leaves the list.
// One-cycle 4-bit intensity textures over the yellow fill: the console blends with five-bit weights and
// dithers the blended colour. A device whose pixel shader cannot read the colour target dithers the source
// and its blend unit mixes after that: the intensity-alpha texels of 14 (238, alpha 238) land one five-bit
// step above the console's 206 in blue.
const std::set<std::string> kDifferWithoutMemoryRead = {
    "16BPP_Rectangle_TextureRectangle_Cycle1TextureRectangleI4B320x240",
    "16BPP_Rectangle_TextureRectangle_TLUT_Cycle1TextureRectangleTLUTIA4B320x240",
    "16BPP_Triangle_TextureTriangle_Cycle1TextureTriangleI4B320x240",
};

// The suite's one device and runner (DisplayListRunnerTest): making them, the larger part of a case
// run on its own, happens once for all cases.
class RdpProgram : public DisplayListRunnerTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(RdpProgram, DrawsWhatTheConsoleShows) {
    const std::string api = rhi::test::traitsOf(backend()).name;
    const std::string name = GetParam();
    RunRequest request;
    const std::string wrong = requestOf(name, request);
    ASSERT_EQ(wrong, "");
    const RunResult result = runner->run(request);
    ASSERT_TRUE(result.ok) << result.error;

    const Image drawn{int(result.width), int(result.height), result.rgba};
    const Image console = readPng(kPrograms / (name + ".png"));
    ASSERT_EQ(console.width, 320);
    ASSERT_EQ(drawn.width, console.width);
    ASSERT_EQ(drawn.height, console.height);
    const Agreement a = compare(drawn, console);
    // The share is printed for every case, agreeing or not, so that a run lists them all.
    std::printf("%s %s: %.2f %% of pixels agree\n", api.c_str(), name.c_str(), 100.0 * a.share());
    const bool agrees = a.share() >= 0.995;
    // A picture that differs is kept for a look beside the console's.
    const fs::path out = fs::temp_directory_path() / ("velto-rdp-" + api + "-" + name + ".png");
    if (!agrees) {
        stbi_write_png(out.c_str(), drawn.width, drawn.height, 4, drawn.rgba.data(), drawn.width * 4);
    }
    const bool memoryRead = device->getCapabilities().colorTargetRead;
    if (!memoryRead && kDifferWithoutMemoryRead.contains(name)) {
        EXPECT_FALSE(agrees) << "agrees now: take it off the list of cases that still differ";
        if (!agrees) {
            GTEST_SKIP() << "still differs from the console's picture; the picture drawn is kept at " << out;
        }
        return;
    }
    EXPECT_TRUE(agrees) << "first disagreeing pixel " << a.firstX << "," << a.firstY
                        << "; the picture drawn is kept at " << out;
}

INSTANTIATE_TEST_SUITE_P(Console, RdpProgram, ::testing::ValuesIn(programNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
} // namespace RO64::test
