// The description's text and hash, checked against the command-line XXH3.
#include "renderer/shaders/raster/shader_description.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using RO64::ShaderDescription;

TEST(ShaderDescription, RenderParamsText) {
    struct Case {
        ShaderDescription description;
        const char* text;
    } cases[] = {
        {{}, "RenderParams rp;rp.omL = 0U;rp.omH = 0U;rp.ccL = 0U;rp.ccH = 0U;rp.flags = 0;"},
        {{1, 2, 3, 4, 5}, "RenderParams rp;rp.omL = 3U;rp.omH = 4U;rp.ccL = 1U;rp.ccH = 2U;rp.flags = 5;"},
        {{0, 0, 4294967295u, 0, 4294967295u},
         "RenderParams rp;rp.omL = 4294967295U;rp.omH = 0U;rp.ccL = 0U;rp.ccH = 0U;rp.flags = 4294967295;"},
    };
    // The initialiser order differs from the text order: {1, 2, 3, 4, 5} sets ccL, ccH, omL, omH
    // and flags, while the text puts omL and omH first. Five different values make a swapped pair
    // show up. The flags value carries no U suffix, even at 4294967295.
    for (const Case& c : cases) {
        EXPECT_EQ(c.description.writeRenderParams(), c.text);
    }
}

uint64_t xxhsum(const ShaderDescription& d) {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("description_" + std::to_string(getpid()) + ".bin");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // xxhsum opens the file. The object's raw bytes go out, so any padding in the struct would
    // enter the digest.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(&d), sizeof(d));
    FILE* pipe = popen(("xxhsum -H3 " + path.string()).c_str(), "r");
    char line[256] = {};
    EXPECT_NE(fgets(line, sizeof(line), pipe), nullptr);
    pclose(pipe);
    std::filesystem::remove(path);
    // "XXH3 (<path>) = <16 hex digits>"
    std::string text(line);
    // Searches from the right because the path printed before the digest could itself contain " =
    // ".
    size_t start = text.rfind(" = ");
    EXPECT_NE(start, std::string::npos) << text;
    return std::stoull(text.substr(start + 3, 16), nullptr, 16);
}

TEST(ShaderDescription, HashIsXxh3OfTheTwentyBytes) {
    const ShaderDescription cases[] = {
        {},
        {0xFC121824, 0xFF33FFFF, 0x00552048, 0x00102CF0, 0x2000000C},
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const ShaderDescription& d : cases) {
        EXPECT_EQ(d.hash(), xxhsum(d)) << d.writeRenderParams();
    }
    EXPECT_NE(cases[0].hash(), cases[1].hash());
}

} // namespace
