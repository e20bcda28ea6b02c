// The test game's graphics scene through the real renderer: the renderer application set up headless on
// lavapipe (validation on), its task interpreter the drawing one, one graphics task built exactly as the
// game builds it. The frame is checked in console memory, where full sync writes it back, against what
// this file computes from the scene's own tables: the background fill everywhere nothing is drawn, every
// pixel well inside the scene's triangles covered, and the texture rectangle's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "renderer/front/application.h"
#include "renderer/state_hub/rendering_task_interpreter.h"
#include "rhi/vulkan_test_support.h"
#include "support/scene_microcode_row.h"
#include "testgame/filter_geometry.h"
#include "testgame/gfx_scene.h"
#include "testgame/gfx_scene_filter.h"
#include "testgame/motion_geometry.h"
#include "testgame/scene_geometry.h"

namespace RO64::test {
namespace {

using namespace testgame_check;

constexpr uint32_t kMemory = 4u << 20;
constexpr uint32_t kScene = 0x100000;

class TestGameSceneOnTheRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        tg_gfx_scene_build_family(words.data() + kScene / 4, kScene, 0);
        // The scene compares depth without clearing it: the game's depth buffer holds the far value.
        std::fill(words.begin() + TG_SCENE_DEPTH_IMAGE / 4,
                  words.begin() + (TG_SCENE_DEPTH_IMAGE + 320 * 240 * 2) / 4, 0xFFFCFFFCu);
        ConsoleBindings bindings;
        bindings.rdram = bytes();
        bindings.rdramSize = kMemory;
        bindings.miInterrupt = &miInterrupt;
        for (size_t i = 0; i < vi.size(); i++) {
            bindings.viRegisters[i] = &vi[i];
        }
        ApplicationSettings settings;
        settings.useConfigurationFile = false;
        settings.headless = true;
        settings.interpreterFactory = makeRenderingTaskInterpreter;
        settings.interfaceFactory = [] { return rhi::createVulkanInterface(rhi::test::validatingOptions()); };
        application = std::make_unique<Application>(bindings, settings);
        ASSERT_EQ(application->setup(), Application::SetupResult::Success);
        interpreter = dynamic_cast<RenderingTaskInterpreter*>(application->getTaskInterpreter());
        ASSERT_NE(interpreter, nullptr);
        // The game's registration of its microcode blob as an F3DEX2 build.
        addSceneMicrocode(interpreter->interpreter().microcodeDatabase(), bytes() + kScene);
        rhi::test::takeValidationMessages();
    }
    void TearDown() override {
        if (application != nullptr) {
            application->end();
            application.reset();
        }
        for (const std::string& m : rhi::test::takeValidationMessages()) {
            ADD_FAILURE() << "validation: " << m;
        }
    }

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(words.data()); }
    uint16_t pixel(uint32_t x, uint32_t y, uint32_t image = TG_SCENE_COLOR_IMAGE) {
        const uint32_t a = image + 2 * (y * 320 + x);
        return uint16_t(bytes()[a ^ 3] << 8 | bytes()[(a + 1) ^ 3]);
    }

    std::vector<uint32_t> words = std::vector<uint32_t>(kMemory / 4, 0);
    uint32_t miInterrupt = 0;
    std::array<uint32_t, 14> vi{};
    std::unique_ptr<Application> application;
    RenderingTaskInterpreter* interpreter = nullptr;
};

TEST_F(TestGameSceneOnTheRenderer, DrawsTheGamesFrameIntoConsoleMemory) {
    interpreter->setupMicrocode(kScene + TG_SCENE_UCODE_TEXT * 4, kScene + TG_SCENE_UCODE_DATA * 4);
    application->processDisplayLists(bytes(), kScene + TG_SCENE_LIST * 4, 0, true);
    ASSERT_EQ(interpreter->syncs(), 1u);
    EXPECT_NE(miInterrupt & InterruptRaiser::kDP, 0u);
    EXPECT_EQ(interpreter->lastSync().pairsRendered, 1u);
    EXPECT_GE(interpreter->lastSync().drawCalls, 3u);

    // The fill word's two halves are the same colour, so the whole image takes it.
    const uint16_t background = uint16_t(TG_SCENE_FILL_COLOR);
    uint32_t wrong = 0, covered = 0;
    for (uint32_t y = 0; y < 240; y++) {
        for (uint32_t x = 0; x < 320; x++) {
            const Point centre{x + 0.5, y + 0.5};
            const double in = insideQuadBy(centre);
            const bool inRectangle = x >= 100 && x < 116 + 1 && y >= 50 && y < 66 + 1;
            const uint16_t p = pixel(x, y);
            if (inRectangle) {
                continue; // checked below
            }
            if (in > 1.0) {
                covered++;
                if (p == background && wrong++ < 8) {
                    ADD_FAILURE() << "pixel " << x << "," << y
                                  << " inside the triangles shows the background";
                }
            } else if (in < -1.0 && p != background && wrong++ < 8) {
                ADD_FAILURE() << "pixel " << x << "," << y << " outside everything: " << std::hex << p;
            }
        }
    }
    EXPECT_GT(covered, 500u);
    // The texture rectangle's combiner multiplies the texel by the shade colour, which a rectangle does
    // not have: it covers its 16 x 16 pixels (whatever lies below) with transparent black.
    for (uint32_t y = 50; y < 66; y++) {
        for (uint32_t x = 100; x < 116; x++) {
            if (pixel(x, y) != 0 && wrong++ < 8) {
                ADD_FAILURE() << "rectangle pixel " << x << "," << y << ": " << std::hex << pixel(x, y);
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// The motion scene's frames, each drawn alone: the quads where the scene's matrices put them, the frame's
// bits, each frame into its own image of the two. Frame 17 is in the turned shot.
TEST_F(TestGameSceneOnTheRenderer, MotionSceneFramesShowTheirQuadsWhereTheirMatricesPutThem) {
    constexpr uint32_t kMotion = 0x140000;
    interpreter->setupMicrocode(kScene + TG_SCENE_UCODE_TEXT * 4, kScene + TG_SCENE_UCODE_DATA * 4);
    for (uint32_t frame : {0u, 5u, 17u, 100u}) {
        SCOPED_TRACE(frame);
        tg_motion_frame(words.data() + kMotion / 4, kMotion, frame);
        application->processDisplayLists(bytes(), kMotion + TG_MOTION_LIST * 4, 0, true);
        const uint32_t image = tg_motion_image(frame);
        auto at = [&](uint32_t x, uint32_t y) { return pixel(x, y, image); };
        EXPECT_EQ(motionFrameBits(at), int(frame));
        const MotionQuads quads = motionQuadsAt(frame, 1.0);
        uint32_t reported = 0;
        const uint32_t wrong =
            motionPictureErrors(at, quads, [&](uint32_t x, uint32_t y, uint16_t got, uint16_t want) {
                if (reported++ < 8) {
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " instead of "
                                  << want;
                }
            });
        EXPECT_EQ(wrong, 0u);
        // Every quad shows: its centre pixel has its colour unless a later quad covers it.
        for (uint32_t o = 0; o < TG_MOTION_OBJECTS; o++) {
            const Point c = quads.corners[o][0], e = quads.corners[o][2];
            const uint16_t centre = at(uint32_t((c.x + e.x) / 2), uint32_t((c.y + e.y) / 2));
            EXPECT_TRUE(centre == tg_motion_pixels[o] ||
                        (o == TG_MOTION_TURNING && centre == tg_motion_pixels[TG_MOTION_CHILD]))
                << "quad " << o;
        }
    }
}

// The filter scene with the player's three-point filtering on and off: every pixel away from the quad's and
// the rectangle's edges is the texture filtered as the console filters it, by three texels or by four, within
// a step of the 16-bit image; the two pictures differ.
TEST_F(TestGameSceneOnTheRenderer, FilterSceneShowsTheTextureThroughEitherFilter) {
    constexpr uint32_t kFilter = 0x160000;
    tg_gfx_scene_filter_build(words.data() + kFilter / 4, kFilter);
    interpreter->setupMicrocode(kScene + TG_SCENE_UCODE_TEXT * 4, kScene + TG_SCENE_UCODE_DATA * 4);
    std::vector<uint16_t> pictures[2];
    for (const bool threePoint : {true, false}) {
        SCOPED_TRACE(threePoint ? "three-point" : "bilinear");
        application->userConfig.threePointFiltering = threePoint;
        application->updateUserConfig(false);
        application->processDisplayLists(bytes(), kFilter + TG_FILTER_LIST * 4, 0, true);
        uint32_t wrong = 0, judged = 0;
        for (uint32_t y = 0; y < 240; y++) {
            for (uint32_t x = 0; x < 320; x++) {
                const uint16_t p = pixel(x, y);
                pictures[threePoint].push_back(p);
                double edge = 0;
                const FilterColor want = filterSceneAt(x + 0.5, y + 0.5, threePoint, edge);
                if (edge < 0.75) {
                    continue;
                }
                judged++;
                const double got[3] = {double((p >> 11) & 31), double((p >> 6) & 31), double((p >> 1) & 31)};
                const double expected[3] = {want.r, want.g, want.b};
                for (int c = 0; c < 3; c++) {
                    if (std::abs(got[c] - expected[c] * 31.0 / 255.0) > 1.0) {
                        if (wrong++ < 8) {
                            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got[c]
                                          << " of 31 instead of " << expected[c] << " of 255";
                        }
                        break;
                    }
                }
            }
        }
        EXPECT_GT(judged, 70000u);
        EXPECT_EQ(wrong, 0u);
    }
    EXPECT_NE(pictures[0], pictures[1]);
}

} // namespace
} // namespace RO64::test
