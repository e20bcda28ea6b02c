// Picking over the test game's first graphics scene, recorded by the interpreter as the game sends it:
// at points computed from the scene's own tables, the popup lists the (pair, projection, call) expected,
// nearest first. The window test right-clicks the same points on the real picture.
#include <gtest/gtest.h>

#include "renderer/inspector/draw_call_picker.h"
#include "renderer/state_hub/full_sync.h"
#include "scene_geometry.h"
#include "scene_math.h"

namespace RO64 {
namespace {

using testgame_check::insideBy;
using testgame_check::Point;
using testgame_check::screenOf;

constexpr uint32_t kScene = 0x80000;

// The scene's calls: the fill (pair 0, projection 0), the quad and the nested list's triangle over the
// quad's second half (projection 1, calls 0 and 1), the texture rectangle (projection 2).
constexpr CallIndices kFill{0, 0, 0}, kQuad{0, 1, 0}, kNested{0, 1, 1}, kTextureRectangle{0, 2, 0};

Workload recordScene() {
    test::Console console;
    tg_gfx_scene_build_family(console.memory.data() + kScene / 4, kScene, 0);
    test::registerSceneBlob(console, kScene, TG_SCENE_UCODE_TEXT, TG_SCENE_UCODE_DATA, GBIF3DEX2);
    console.hub.rsp().reset();
    console.interpreter.setupMicrocode(kScene + TG_SCENE_UCODE_TEXT * 4, kScene + TG_SCENE_UCODE_DATA * 4,
                                       true);
    console.run(kScene + TG_SCENE_LIST * 4);
    EXPECT_EQ(console.workloads.size(), 1u);
    Workload w = console.workloads.at(0);
    finalizeDrawCalls(w, FinalizeSettings{});
    return w;
}

TEST(ScenePick, ListsTheScenesCallsUnderPointsOfItsTables) {
    const Workload w = recordScene();
    const Point v[4] = {screenOf(0), screenOf(1), screenOf(2), screenOf(3)};
    // A point inside a triangle: a third of the way from its first corner to its centroid's far side.
    auto inside = [](Point a, Point b, Point c) {
        return Point{(4 * a.x + b.x + c.x) / 6, (4 * a.y + b.y + c.y) / 6};
    };
    struct Case {
        const char* name;
        Point p;
        std::vector<CallIndices> expected;
    } cases[] = {
        {"the quad's first triangle only", inside(v[1], v[2], v[0]), {kQuad, kFill}},
        // The nested triangle has the quad's corners and so its depth: the one drawn first stays first.
        {"the quad's second half under the nested triangle",
         inside(v[3], v[0], v[2]),
         {kQuad, kNested, kFill}},
        {"the texture rectangle", {108.0, 58.0}, {kTextureRectangle, kFill}},
        {"the fill alone", {20.0, 20.0}, {kFill}},
    };
    ASSERT_GT(insideBy({v[0], v[1], v[2]}, cases[0].p), 1.0);
    ASSERT_LT(insideBy({v[0], v[2], v[3]}, cases[0].p), -1.0);
    ASSERT_GT(insideBy({v[0], v[2], v[3]}, cases[1].p), 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(orderCandidates(hitTestDrawCalls(w, float(c.p.x), float(c.p.y))), c.expected);
    }
}

} // namespace
} // namespace RO64
