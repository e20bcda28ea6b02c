// The debugger's shader dumps: a call's specialised shaders come back as GLSL that glslangValidator
// accepts, and a dump that cannot open or fully write its file says so with the path and the reason.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "renderer/inspector/shader_dump.h"
#include "renderer/shaders/raster/raster_shader_cache.h"

namespace RO64::test {
namespace {

namespace fs = std::filesystem;

TEST(ShaderDump, GivesGLSLThatCompiles) {
    if (std::system("command -v glslangValidator >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs glslangValidator";
    }
    RasterShaderCache cache(1, 1);
    cache.setup(nullptr, {});
    const fs::path folder = fs::temp_directory_path() / ("velto-shader-dump-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // A textured two-cycle call with smooth shading, and a flat one-cycle fill of the shade colour.
    const ShaderDescription descriptions[] = {
        {0x00267E04, 0x1F0CFDFF, 0x00552078, 0x00102C00, RenderFlag::SmoothShading},
        {0x00FFFFFF, 0xFFFE793C, 0x0F0A4000, 0x00000000, 0},
    };
    for (const ShaderDescription& d : descriptions) {
        const ShaderSources sources = specializedShaderSources(cache, d);
        ASSERT_TRUE(sources.success) << sources.error;
        for (const auto& [stage, text] :
             {std::pair{"vert", &sources.vertex}, std::pair{"frag", &sources.pixel}}) {
            const fs::path file = folder / (std::string("dump.") + stage);
            ASSERT_TRUE(writeShaderDump(file, *text));
            const std::string command =
                "glslangValidator '" + file.string() + "' >'" + (folder / "log").string() + "' 2>&1";
            EXPECT_EQ(std::system(command.c_str()), 0) << std::ifstream(folder / "log").rdbuf() << *text;
        }
    }
    fs::remove_all(folder);
}

TEST(ShaderDump, FilesItCannotWriteAreReportedWithPathAndReason) {
    struct Case {
        const char* path;
        const char* reason;
    } cases[] = {
        {"/nonexistent-velto-folder/dump.glsl", "No such file or directory"},
        {"/dev/full", "No space left on device"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(writeShaderDump(c.path, std::string(100000, 'x')));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.path), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }
}

} // namespace
} // namespace RO64::test
