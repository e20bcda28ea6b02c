// A depth image cleared and shown through its colour form, frame after frame, as games do it: each frame
// sets the colour image to the depth image's address and fills it with the far value, then draws the
// test game's quad (gfx_scene.h) with depth compare and update into the scene image. The frame is drawn
// by full sync and by the workload thread into the targets the screen shows (lavapipe, validation on),
// with render-to-RAM on and off. Off, console memory holds nothing the GPU drew, so the fill reaches the
// depth target only if the depth target takes it from the colour target that drew it.
// - The quad moves farther away in the second frame: it must still pass the depth test against a
//   cleared buffer, not fail against the first frame's depth.
// - The quad moves sideways in the second frame: the depth image holds its depth where it is now and
//   the far value where it was, in its depth target and in its colour form once the next frame draws a
//   mark into it as a colour image (as a game shows its depth buffer while it debugs).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "presentation_fixture.h"
#include "support/scene_microcode_row.h"
#include "testgame/gfx_scene.h"
#include "testgame/scene_geometry.h"

namespace RO64::test {
namespace {

using testgame_check::insideQuadBy;

constexpr uint32_t kMemory = 4u << 20;
constexpr uint32_t kList = 0x1000;
constexpr uint32_t kMarkList = 0x2000;
constexpr uint32_t kMark = 8; // pixels square, at the image's top left
constexpr uint16_t kMarkPixel = 0x0001;
constexpr uint32_t kScene = 0x100000;
constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
constexpr uint16_t kFar = 0xFFFC;
constexpr uint16_t kBackground = uint16_t(TG_SCENE_FILL_COLOR);
constexpr int32_t kUnit = 0x10000;      // one model unit in the matrices' 16.16
constexpr double kPixelsPerUnit = 1.25; // along x, through the scene's model view, projection and viewport

// Where the quad is drawn: model units to the right of and farther away than the scene's own place.
struct QuadPlace {
    int32_t right = 0;
    int32_t farther = 0;
};

class DepthImage : public PresentationFixture<kMemory> {
protected:
    void SetUp() override {
        PresentationFixture::SetUp();
        tg_gfx_scene_build_image(words.data() + kScene / 4, kScene, 0, TG_SCENE_COLOR_IMAGE);
        addSceneMicrocode(interpreter->interpreter().microcodeDatabase(), bytes() + kScene);
        interpreter->setupMicrocode(kScene + TG_SCENE_UCODE_TEXT * 4, kScene + TG_SCENE_UCODE_DATA * 4);
        // The list of every frame: the depth image cleared as a colour image, then the scene.
        uint32_t c = kList / 4;
        tg_scene_put_fill(words.data(), &c, TG_SCENE_DEPTH_IMAGE, 0xFFFCFFFCu);
        tg_scene_put(words.data(), &c, tg_f3dex2_display_list(kScene + TG_SCENE_LIST * 4, 0));
        tg_scene_put(words.data(), &c, tg_f3dex2_end());
        // A frame of its own that draws the mark into the depth image bound as a colour image.
        c = kMarkList / 4;
        tg_scene_put(words.data(), &c, tg_set_color_image(0, 2, kWidth, TG_SCENE_DEPTH_IMAGE));
        tg_scene_put(words.data(), &c, tg_set_scissor(0, 0, 0, kWidth * 4, kHeight * 4));
        tg_scene_put(words.data(), &c, tg_set_other_mode(3u << 20, 0));
        tg_scene_put(words.data(), &c, tg_set_fill_color(0x0001'0001u * kMarkPixel));
        tg_scene_put(words.data(), &c, tg_fill_rect(0, 0, (kMark - 1) * 4, (kMark - 1) * 4));
        tg_scene_put(words.data(), &c, tg_full_sync());
        tg_scene_put(words.data(), &c, tg_f3dex2_end());
    }
    // One frame with the quad at `place`, drawn by the workload thread too.
    void drawFrame(QuadPlace place) {
        int32_t m[16];
        std::copy(tg_scene_modelview, tg_scene_modelview + 16, m);
        m[12] += place.right * kUnit;
        m[14] += place.farther * kUnit;
        tg_scene_matrix(words.data() + (kScene / 4) + TG_SCENE_MODELVIEW, m);
        runList(kList);
    }
    void runList(uint32_t address) {
        interpreter->processDisplayList(address, bytes() + address);
        interpreter->workloadSync()->waitForWorkloadId(interpreter->latestWorkloadId());
    }

    // The image at `address` as the targets the screen shows hold it, in console order: the colour
    // target, or the depth target.
    std::vector<uint32_t> shownImage(uint32_t address, bool depth) {
        std::vector<uint32_t> image(kMemory / 4, 0);
        const std::unique_ptr<StateHubDevice> reader = sharedReader();
        std::lock_guard framebuffers(shared.framebufferMutex);
        const ImageDescriptor descriptor{address, 0, 2, kWidth};
        const ConsoleMemory into{reinterpret_cast<uint8_t*>(image.data()), kMemory};
        EXPECT_GT(depth ? reader->readBackDepth(descriptor, kHeight, into)
                        : reader->readBackColor(descriptor, kHeight, into),
                  0u);
        return image;
    }

    static uint16_t pixel(const std::vector<uint32_t>& image, uint32_t address, uint32_t x, uint32_t y) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(image.data());
        const uint32_t a = address + 2 * (y * kWidth + x);
        return uint16_t(b[a ^ 3] << 8 | b[(a + 1) ^ 3]);
    }

    void useRenderToRAM(bool on) {
        EmulatorConfiguration emulator;
        emulator.renderToRAM = on;
        interpreter->setEmulatorConfiguration(emulator);
    }
};

// Well inside the quad drawn at `place` (by two pixels), or well outside it, and clear of the scene's
// texture rectangle.
double insideQuadAt(QuadPlace place, uint32_t x, uint32_t y) {
    return insideQuadBy({x + 0.5 - place.right * kPixelsPerUnit, y + 0.5});
}
bool inTextureRectangle(uint32_t x, uint32_t y) {
    return x >= 99 && x < 118 && y >= 49 && y < 68;
}

TEST_F(DepthImage, AQuadFartherThanLastFramesPassesTheDepthTestAfterTheColourImageClear) {
    for (const bool renderToRAM : {true, false}) {
        SCOPED_TRACE(renderToRAM ? "render-to-RAM on" : "render-to-RAM off");
        useRenderToRAM(renderToRAM);
        drawFrame({0, 0});
        drawFrame({0, 120});
        const std::vector<uint32_t> image = shownImage(TG_SCENE_COLOR_IMAGE, false);
        uint32_t inside = 0, background = 0;
        for (uint32_t y = 0; y < kHeight; y++) {
            for (uint32_t x = 0; x < kWidth; x++) {
                if (insideQuadAt({}, x, y) > 2.0 && !inTextureRectangle(x, y)) {
                    inside++;
                    background += pixel(image, TG_SCENE_COLOR_IMAGE, x, y) == kBackground;
                }
            }
        }
        EXPECT_GT(inside, 500u);
        EXPECT_EQ(background, 0u) << "of " << inside << " pixels inside the quad";
    }
}

TEST_F(DepthImage, TheDepthImageHoldsTheQuadWhereItIsNowAndTheFarValueWhereItWas) {
    const struct {
        bool renderToRAM;
        bool asColour; // read from the colour form after the mark's frame, else from the depth target
    } cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.renderToRAM ? "render-to-RAM on" : "render-to-RAM off") +
                     (c.asColour ? ", its colour form" : ", its depth target"));
        useRenderToRAM(c.renderToRAM);
        const QuadPlace before{0, 0}, now{24, 0};
        drawFrame(before);
        drawFrame(now);
        if (c.asColour) {
            runList(kMarkList);
        }
        const std::vector<uint32_t> image = shownImage(TG_SCENE_DEPTH_IMAGE, !c.asColour);
        uint32_t left = 0, leftFar = 0, covered = 0, coveredNear = 0, mark = 0;
        for (uint32_t y = 0; y < kHeight; y++) {
            for (uint32_t x = 0; x < kWidth; x++) {
                const uint16_t depth = pixel(image, TG_SCENE_DEPTH_IMAGE, x, y);
                if (c.asColour && x < kMark && y < kMark) {
                    mark += depth == kMarkPixel;
                } else if (insideQuadAt(now, x, y) > 2.0) {
                    covered++;
                    coveredNear += depth < kFar;
                } else if (insideQuadAt(before, x, y) > 2.0 && insideQuadAt(now, x, y) < -2.0) {
                    left++;
                    leftFar += depth == kFar;
                }
            }
        }
        EXPECT_GT(left, 500u);
        EXPECT_EQ(leftFar, left) << "pixels the quad left";
        EXPECT_GT(covered, 500u);
        EXPECT_EQ(coveredNear, covered) << "pixels the quad covers";
        EXPECT_EQ(mark, c.asColour ? kMark * kMark : 0u) << "pixels of the mark";
    }
}

} // namespace
} // namespace RO64::test
