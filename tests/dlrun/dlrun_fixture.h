// Shared set-up of the display-list runner's tests: a console-memory image in the console's byte order
// with a display list written into it, and one runner per suite on one backend's device: Vulkan on
// lavapipe with validation on, or (VELTO_DLRUN_API=opengl, opengles) OpenGL or OpenGL ES on llvmpipe with
// debug output on. The test program runs once for each (tests/dlrun/CMakeLists.txt).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "backend_test_support.h"
#include "dlrun/display_list_runner.h"
#include "renderer/display_list/gbi.h"
#include "rhi/vulkan_test_support.h"
#include "testgame/gfx.h"

namespace RO64::test {

using dlrun::RunRequest;
using dlrun::RunResult;

constexpr uint32_t kList = 0x1000;
constexpr uint32_t kData = 0x8000;
constexpr uint32_t kColor = 0x100000;
constexpr uint32_t kDepth = 0x180000;
constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;

// A console-memory image in the console's byte order, with a display list being written into it.
struct Memory {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4u << 20, 0);
    uint32_t cursor = kList;

    void word(uint32_t address, uint32_t value) {
        for (int i = 0; i < 4; i++) {
            bytes[address + i] = uint8_t(value >> (24 - 8 * i));
        }
    }
    void half(uint32_t address, uint16_t value) {
        bytes[address] = uint8_t(value >> 8);
        bytes[address + 1] = uint8_t(value);
    }
    uint16_t half(uint32_t address) const { return uint16_t((bytes[address] << 8) | bytes[address + 1]); }
    Memory& operator<<(TgGfx g) {
        word(cursor, g.w0);
        word(cursor + 4, g.w1);
        cursor += 8;
        return *this;
    }
    // A colour image whose every pixel differs from its neighbours, so untouched pixels are recognisable.
    void pattern(uint32_t address, uint32_t siz, uint32_t pixels) {
        for (uint32_t i = 0; i < pixels; i++) {
            const uint32_t v = i * 2654435761u;
            if (siz == 2) {
                half(address + 2 * i, uint16_t(v >> 16) | 1);
            } else {
                word(address + 4 * i, v | 0xFF);
            }
        }
    }
};

class DisplayListRunnerTest : public ::testing::Test {
protected:
    static rhi::test::Backend backend() {
        const std::string api =
            std::getenv("VELTO_DLRUN_API") != nullptr ? std::getenv("VELTO_DLRUN_API") : "";
        if (api == "opengl") {
            return rhi::test::Backend::OpenGL;
        }
        return api == "opengles" ? rhi::test::Backend::OpenGLES : rhi::test::Backend::Vulkan;
    }
    static void SetUpTestSuite() {
        device = rhi::test::backendDevice(backend());
        if (device != nullptr) {
            runner = new dlrun::Runner(device);
        }
    }
    static void TearDownTestSuite() {
        delete runner;
        runner = nullptr;
        device = nullptr;
        rhi::test::releaseBackends();
        expectNoDriverMessages("at teardown");
    }
    void SetUp() override {
        ASSERT_NE(runner, nullptr) << rhi::test::traitsOf(backend()).name << " device";
        ASSERT_EQ(runner->setupError(), "");
        rhi::test::takeValidationMessages();
        rhi::test::takeGLMessages();
    }
    void TearDown() override { expectNoDriverMessages(""); }
    // A validation message, or a severe GL debug message, fails the test that caused it.
    static void expectNoDriverMessages(const std::string& when) {
        for (const std::string& m : rhi::test::takeValidationMessages()) {
            ADD_FAILURE() << "validation " << when << ": " << m;
        }
        for (const rhi::test::GLMessage& m : rhi::test::takeGLMessages()) {
            if (m.severe) {
                ADD_FAILURE() << "GL " << when << ": " << m.text;
            }
        }
    }

    // The colour a scene has at a point of the native frame (pixel centres at x + 0.5), as four bytes
    // of RGBA; `edge` set when the point lies on an edge, where either side's colour may show.
    using Reference = std::function<uint32_t(double x, double y, bool& edge)>;

    RunResult run(const Memory& memory, uint32_t family = GBIF3DEX2, uint32_t end = 0,
                  bool copyWithGPU = true, const Reference& reference = {}) {
        RunRequest request;
        request.copyWithGPU = copyWithGPU;
        request.framebufferFastPath = framebufferFastPath;
        request.later = later;
        request.memory = memory.bytes;
        request.displayList = 0x80000000u | kList;
        request.family = family;
        request.end = end;
        // Every scene is also drawn again as the workload thread draws it for presentation, from what full
        // sync captured: the picture must be the one read back into console memory.
        request.redraw = true;
        RunResult result = runner->run(request);
        EXPECT_TRUE(result.ok) << result.error;
        expectRedrawnAlike(result);
        // Presentation draws the same scene at higher resolution scales, from the same captured inputs:
        // console memory gets the same bytes, and the picture is the scene at that scale.
        for (uint32_t scale : {2u, 4u}) {
            SCOPED_TRACE("scale " + std::to_string(scale));
            request.scale = scale;
            const RunResult scaled = runner->run(request);
            EXPECT_TRUE(scaled.ok) << scaled.error;
            EXPECT_TRUE(scaled.memoryAfter == result.memoryAfter) << "console memory differs at this scale";
            if (reference) {
                expectScaledReference(scaled, scale, reference);
            } else {
                expectScaledAlike(result, scaled, scale);
            }
        }
        return result;
    }

    // The scene at `scale` against the scene's own reference at that scale: each scaled pixel's centre
    // maps to a point of the native frame.
    static void expectScaledReference(const RunResult& scaled, uint32_t scale, const Reference& reference) {
        if (!scaled.ok) {
            return;
        }
        ASSERT_GT(scaled.scaledRows, 0u);
        size_t wrong = 0, edges = 0;
        for (uint32_t y = 0; y < scaled.scaledRows; y++) {
            for (uint32_t x = 0; x < scaled.scaledWidth; x++) {
                bool edge = false;
                const uint32_t expected = reference((x + 0.5) / scale - 0.5, (y + 0.5) / scale - 0.5, edge);
                uint32_t value;
                std::memcpy(&value, &scaled.scaledRgba[(size_t(y) * scaled.scaledWidth + x) * 4], 4);
                edges += edge;
                if (!edge && value != expected && wrong++ < 5) {
                    ADD_FAILURE() << "scaled pixel " << x << "," << y << ": " << std::hex << value
                                  << " instead of " << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << edges << " pixels on edges";
    }

    // The scene at `scale` against the one in console memory (which each test checks against what its
    // commands mean): a pixel whose native pixel and its eight neighbours are alike has that colour; one
    // on an edge (its neighbourhood holds more than one colour) has one of the neighbourhood's colours.
    static void expectScaledAlike(const RunResult& native, const RunResult& scaled, uint32_t scale) {
        if (!native.ok || !scaled.ok) {
            return;
        }
        ASSERT_EQ(scaled.scaledWidth, native.width * scale);
        ASSERT_GT(scaled.scaledRows, 0u);
        auto at = [&](int32_t x, int32_t y) {
            x = std::clamp<int32_t>(x, 0, int32_t(native.width) - 1);
            y = std::clamp<int32_t>(y, 0, int32_t(native.height) - 1);
            uint32_t value;
            std::memcpy(&value, &native.rgba[(size_t(y) * native.width + x) * 4], 4);
            return value;
        };
        size_t wrong = 0, edges = 0;
        for (uint32_t y = 0; y < scaled.scaledRows; y++) {
            for (uint32_t x = 0; x < scaled.scaledWidth; x++) {
                uint32_t value;
                std::memcpy(&value, &scaled.scaledRgba[(size_t(y) * scaled.scaledWidth + x) * 4], 4);
                const int32_t nx = int32_t(x / scale), ny = int32_t(y / scale);
                const uint32_t centre = at(nx, ny);
                bool edge = false, seen = value == centre;
                for (int32_t dy = -1; dy <= 1; dy++) {
                    for (int32_t dx = -1; dx <= 1; dx++) {
                        const uint32_t neighbour = at(nx + dx, ny + dy);
                        edge |= neighbour != centre;
                        seen |= neighbour == value;
                    }
                }
                edges += edge;
                if ((edge ? !seen : value != centre) && wrong++ < 5) {
                    ADD_FAILURE() << "scaled pixel " << x << "," << y << (edge ? " (edge)" : "") << ": "
                                  << std::hex << value << " instead of " << centre;
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << edges << " edge pixels";
    }

    static void expectRedrawnAlike(const RunResult& result) {
        if (!result.ok) {
            return;
        }
        ASSERT_EQ(result.redrawnRgba.size(), result.rgba.size());
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < result.rgba.size(); i++) {
            if (result.rgba[i] != result.redrawnRgba[i] && differing++ == 0) {
                first = i;
            }
        }
        EXPECT_EQ(differing, 0u) << "first at pixel " << first / 4 % result.width << ", "
                                 << first / 4 / result.width << ": memory " << int(result.rgba[first])
                                 << ", redrawn " << int(result.redrawnRgba[first]);
    }

    // The program's "Framebuffer Fast Path" for the runs of a test.
    bool framebufferFastPath = false;
    // Tasks each run goes on with after the first.
    std::vector<RunRequest::LaterTask> later;

    static rhi::RenderDevice* device;
    static dlrun::Runner* runner;
};

inline rhi::RenderDevice* DisplayListRunnerTest::device = nullptr;
inline dlrun::Runner* DisplayListRunnerTest::runner = nullptr;

// Colour image and a scissor over the whole frame.
inline void beginFrame(Memory& m, uint32_t siz) {
    m << tg_set_color_image(0, siz, kWidth, kColor) << tg_set_scissor(0, 0, 0, kWidth * 4, kHeight * 4);
}

// A 16-bit colour as the four RGBA bytes a read-back expands it to.
inline uint32_t rgbaOf(uint16_t pixel) {
    uint8_t bytes[4];
    dlrun::expand5551(pixel, bytes);
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// Big-endian reads of console memory.
inline uint16_t half(const std::vector<uint8_t>& memory, uint32_t address) {
    return uint16_t(memory[address] << 8 | memory[address + 1]);
}

} // namespace RO64::test
