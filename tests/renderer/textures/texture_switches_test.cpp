// The loaders' test switches. Parsing is checked in one process through the uncached readers; the
// cached switches and the allocation failures they cause run as separate ctest processes, each with
// its own environment and the values it must see (VELTO_EXPECT_*); run plainly, that test skips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "renderer/app/texture_lod_report.h"
#include "renderer/app/texture_streaming.h"
#include "renderer/app/texture_switches.h"
#include "renderer/textures/logging_device.h"
#include "renderer/textures/texture.h"

namespace RO64::test {
namespace {

class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
            hadOld_ = true;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (hadOld_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::string old_;
    bool hadOld_ = false;
};

TEST(TextureSwitchesTest, ValuesAreParsedAndClamped) {
    struct Case {
        const char* value;
        uint32_t firstMip;
        uint64_t failEvery;
    };
    const Case cases[] = {
        {nullptr, 0, 0}, {"", 0, 0},  {"-3", 0, 0}, {"99", 15, 99}, {"4", 4, 4},
        {"abc", 0, 0},   {"0", 0, 0}, {"-2", 0, 0}, {"7x", 7, 7},   {" 3", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        ScopedVariable firstMip("VX64_TEST_TEXTURE_FIRST_MIP", c.value);
        ScopedVariable failAlloc("VX64_TEST_FAIL_TEXTURE_ALLOC", c.value);
        EXPECT_EQ(readTestTextureFirstMip(), c.firstMip);
        EXPECT_EQ(readTestFailTextureAlloc(), c.failEvery);
    }
    struct Clamp {
        uint32_t requested, mips, expected;
    };
    for (const Clamp& c : {Clamp{5, 3, 2}, Clamp{5, 1, 0}, Clamp{1, 4, 1}, Clamp{0, 0, 0}}) {
        EXPECT_EQ(clampFirstMip(c.requested, c.mips), c.expected);
    }
}

uint64_t expectation(const char* name) {
    return std::strtoull(std::getenv(name), nullptr, 10);
}

TEST(TextureSwitchProcess, CachedSwitchesKeepTheProcessEnvironment) {
    if (std::getenv("VELTO_EXPECT_MADE") == nullptr) {
        GTEST_SKIP() << "runs as its own ctest processes with a given environment";
    }
    // Every allocation of a loader is one check across the process: the pattern says which are made
    // (1) and which fail (0). After the first, the environment changes, which changes nothing.
    LoggingDevice device;
    auto list = device.createCommandQueue(rhi::RenderCommandListType::COPY)->createCommandList();
    const std::string pattern = std::getenv("VELTO_EXPECT_MADE");
    const uint8_t pixels[4 * 4 * 4] = {};
    const uint64_t failuresBefore = textureAllocationFailures();
    uint64_t failed = 0;
    for (size_t i = 0; i < pattern.size(); i++) {
        EXPECT_EQ(testTextureFirstMip(), expectation("VELTO_EXPECT_FIRST_MIP"));
        EXPECT_EQ(TextureLodReport::isEnabled(), expectation("VELTO_EXPECT_LOD_REPORT") != 0);
        EXPECT_EQ(isTextureResidencyTracked(), expectation("VELTO_EXPECT_LOD_REPORT") != 0);
        Texture texture;
        std::unique_ptr<rhi::RenderBuffer> staging;
        const bool made = texture.setRGBA8(&device, list.get(), pixels, 4, 4, 16, staging);
        EXPECT_EQ(made, pattern[i] == '1') << "check " << i + 1;
        EXPECT_EQ(texture.texture != nullptr, made);
        failed += made ? 0 : 1;
        if (i == 0) {
            setenv("VX64_TEST_TEXTURE_FIRST_MIP", "9", 1);
            setenv("VX64_TEST_FAIL_TEXTURE_ALLOC", "2", 1);
            setenv("VX64_DIAG_TEXTURE_LOD", "/nonexistent", 1);
        }
    }
    EXPECT_EQ(textureAllocationFailures() - failuresBefore, failed);
}

} // namespace
} // namespace RO64::test
