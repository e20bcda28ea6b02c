// The debugger's pixel and depth conversions against tables numpy computes in float32, every 16-bit
// input of the two decoders and colours at the packing's edges (clamps, NaN, the half steps), for the
// SSE functions and the scalar ones alike.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "renderer/framebuffer/pixel_conversions.h"
#include "tree_paths.h"

namespace RO64::test {
namespace {

// The script path is shared by the three modes the tests ask for: rgba5551, depth and float4.
const std::string kTable = std::string(VELTO_SOURCE_DIR) + "/tests/renderer/inspector/conversion_table.py";

// The table's lines, each split into hex words.
std::vector<std::vector<uint32_t>> table(const char* mode) {
    // popen hands the command to a shell, and the mode selects which table the script prints to
    // standard output.
    const std::string command = "/usr/bin/python3 " + kTable + " " + mode;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    std::vector<std::vector<uint32_t>> rows;
    // EXPECT_NE records the failure but carries on, and ASSERT cannot be used in a function that
    // returns a value, so a null pipe needs its own way out before fgets.
    if (pipe == nullptr) {
        return rows;
    }
    // fgets stops at a newline or after 255 characters, so a longer line would come out as two
    // rows; the widest row used here has five words.
    char line[256];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        std::istringstream words(line);
        std::vector<uint32_t>& row = rows.emplace_back();
        std::string word;
        while (words >> word) {
            row.push_back(uint32_t(std::stoul(word, nullptr, 16)));
        }
    }
    // The exit status shows a script that failed partway. The rows read so far are still returned,
    // so callers check the row count themselves.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return rows;
}

// Comparing bit patterns tells -0.0 from 0.0 and lets equal NaNs match, neither of which float
// equality does.
std::vector<uint32_t> bitsOf(const std::array<float, 4>& color) {
    return {std::bit_cast<uint32_t>(color[0]), std::bit_cast<uint32_t>(color[1]),
            std::bit_cast<uint32_t>(color[2]), std::bit_cast<uint32_t>(color[3])};
}

TEST(PixelConversions, EveryRgba5551ValueDecodesAsNumpyDoes) {
    const auto rows = table("rgba5551");
    // The row number is the input value, and rows[v] is not bounds checked, so the full count must
    // hold before the loop starts.
    ASSERT_EQ(rows.size(), 65536u);
    for (uint32_t v = 0; v < 65536; v++) {
        ASSERT_EQ(bitsOf(rgba5551ToFloat4(v)), rows[v]) << std::hex << v;
        ASSERT_EQ(bitsOf(scalar::rgba5551ToFloat4(v)), rows[v]) << std::hex << v;
        // Only the low 16 bits count.
        ASSERT_EQ(bitsOf(rgba5551ToFloat4(v | 0xABCD0000u)), rows[v]) << std::hex << v;
    }
}

TEST(PixelConversions, EveryDepthValueDecodesAsNumpyDoes) {
    const auto rows = table("depth");
    ASSERT_EQ(rows.size(), 65536u);
    for (uint32_t v = 0; v < 65536; v++) {
        // at(0) throws on an empty row, where an index would read past its end.
        ASSERT_EQ(std::bit_cast<uint32_t>(n64DepthToFloat(uint16_t(v))), rows[v].at(0)) << std::hex << v;
    }
    // These two end points hold without the script: all bits set is exactly 1, and the two lowest
    // bits alone add nothing to a depth of 0.
    EXPECT_EQ(n64DepthToFloat(0xFFFF), 1.0f);
    EXPECT_EQ(n64DepthToFloat(0x0003), 0.0f);
}

TEST(PixelConversions, PackingMatchesNumpyAtEdgesHalvesAndNaN) {
    const auto rows = table("float4");
    // An empty table would let the loop pass without testing a single colour.
    ASSERT_GT(rows.size(), 1000u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 5u);
        // A row holds four channels as float bit patterns and then the expected packed word, so
        // NaNs and exact half steps arrive without decimal rounding.
        const std::array<float, 4> color = {std::bit_cast<float>(row[0]), std::bit_cast<float>(row[1]),
                                            std::bit_cast<float>(row[2]), std::bit_cast<float>(row[3])};
        ASSERT_EQ(float4ToRgba8(color), row[4])
            << std::hex << row[0] << " " << row[1] << " " << row[2] << " " << row[3];
        ASSERT_EQ(scalar::float4ToRgba8(color), row[4]) << std::hex << row[0];
    }
}

TEST(PixelConversions, PackingRoundTripsEveryByteAndDecodesRgba8) {
    // The packed word has red in the top byte and alpha in the lowest.
    struct Case {
        std::array<float, 4> color;
        uint32_t packed;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{1.0f, 0.0f, 0.25f, 0.5f}, 0xFF00407Fu}, // 63.75 rounds up, 127.5 rounds down
        {{1.5f, -1.0f, nan, 0.0f}, 0xFF00FF00u},  // clamps; NaN gives 255
    };
    for (const Case& c : cases) {
        EXPECT_EQ(float4ToRgba8(c.color), c.packed);
        EXPECT_EQ(scalar::float4ToRgba8(c.color), c.packed);
    }
    // The equality is exact: byte 0x80 must decode to the very float that 128/255 gives.
    const std::array<float, 4> decoded = rgba8ToFloat4(0xFF000080u);
    EXPECT_EQ(decoded, (std::array<float, 4>{1.0f, 0.0f, 0.0f, 128.0f / 255.0f}));
    // Each channel runs through all 256 byte values, because multiplying by the odd numbers 7 and
    // 13 only reorders them modulo 256. For k = 2 the word is 0x02FD0E1A.
    for (uint32_t k = 0; k < 256; k++) {
        const uint32_t packed = k << 24 | (255 - k) << 16 | ((k * 7) & 255) << 8 | ((k * 13) & 255);
        ASSERT_EQ(float4ToRgba8(rgba8ToFloat4(packed)), packed) << k;
        ASSERT_EQ(rgba8ToFloat4(packed), scalar::rgba8ToFloat4(packed)) << k;
    }
}

} // namespace
} // namespace RO64::test
