// The view and distance settings on the real `velto` (Xvfb, lavapipe, the test game): each row writes the
// settings files a player's choices write, plays the game to its end and reads what the game-layer scene
// saw when it called its routines at the real game's addresses in story gameplay (scene_game_layer.c):
// the distance its pass computed, the visibility limit during the limit routine's call and after it, the
// heap it was told, and the camera aspect its side-plane routine read during and after the call and in
// the attract demo; and which of its objects an object pass accepts in the attract demo (against a float32
// model of the widened test in Python, widened_model.py), outside a pass and in gameplay; and the
// distances its model and player detail choices got, under their frames and alone; and the range an
// actor's target test handed on and the distance its retention test got. The view scene of the
// same runs (scene_view.c): which map pieces its box test accepts in the attract demo and in gameplay, the
// projection, cursors and reload commands of its view-projection build on the map the build widens, and
// which of its geometry nodes are drawn, and drawn again by the geometry switch.
#include "game_entry/velto_fixture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <span>

#include "camera_values.h"
#include "tree_paths.h"

using namespace velto_e2e;
using velto_test::float_bits;

namespace {

constexpr float k4x3 = 1.3333334f;
constexpr uint32_t kNativeEnd = 0x80400000, kNativeSize = 0x2C8800;
constexpr uint32_t kExpandedEnd = 0x81000000, kExpandedSize = 0x7F4000;

// The aspect the side planes are built from in gameplay with Expand: the window's (the first window is
// 16:9) over 4:3, with the draw margin, in the hook's float steps.
uint32_t widened_aspect() {
    const float ratio = (16.0f / 9.0f) / k4x3;
    return float_bits(k4x3 * ratio * 1.15f);
}

struct Masks {
    uint32_t widened = 0;
    uint32_t native = 0;
};

// The objects (or with "boxes" the map pieces) the widened test and the game's own test accept, from the
// Python model.
Masks model_masks(const std::string& what = "") {
    Masks masks;
    if (FILE* pipe = ::popen(("python3 " + WIDENED_MODEL + " " + what).c_str(), "r")) {
        unsigned widened = 0, native = 0;
        if (std::fscanf(pipe, "%x %x", &widened, &native) == 2) {
            masks = {widened, native};
        }
        ::pclose(pipe);
    }
    return masks;
}

struct Row {
    const char* name;
    const char* graphics; // graphics.json
    const char* general;  // general.json
    float pass_distance;
    uint32_t limit_during_call;
    uint32_t heap_end;
    uint32_t heap_size;
    bool widened;
    bool distant_detail;
    bool geometry_redraw; // VELTO_TEST_WS_GEO_SPHERE_ASPECT=1
    float actor_range;    // the range an actor's target test hands on (the actor keeps 20)
    float kept_distance;  // the squared distance its retention test gets (the game answers 100)
};

const Row kRows[] = {
    {"Original", R"({"ar_option": "Original", "object_distance": "Original", "distant_detail": "Off"})",
     R"({"expanded_memory": "On"})", 10.0f, 1000, kExpandedEnd, kExpandedSize, false, false, true, 20.0f,
     100.0f},
    {"Double", R"({"ar_option": "Expand", "object_distance": "Double", "distant_detail": "On"})",
     R"({"expanded_memory": "On"})", 20.0f, 2000, kExpandedEnd, kExpandedSize, true, true, true, 40.0f,
     25.0f},
    {"Quadruple", R"({"ar_option": "Expand", "object_distance": "Quadruple", "distant_detail": "Off"})",
     R"({"expanded_memory": "On"})", 40.0f, 4000, kExpandedEnd, kExpandedSize, true, false, false, 80.0f,
     6.25f},
    {"Unlimited", R"({"ar_option": "Expand", "object_distance": "Unlimited", "distant_detail": "On"})",
     R"({"expanded_memory": "On"})", 32768.0f, 100000000, kExpandedEnd, kExpandedSize, true, true, false,
     1e8f, 0.0f},
    // Longer distances need the expanded heap: without it the game keeps its own. Distant detail does not.
    {"QuadrupleWithoutExpandedMemory",
     R"({"ar_option": "Expand", "object_distance": "Quadruple", "distant_detail": "On"})",
     R"({"expanded_memory": "Off"})", 10.0f, 1000, kNativeEnd, kNativeSize, true, true, true, 20.0f, 100.0f},
};

// Words 0 and 8 of the console's fixed-point matrix whose first two entries are a and 0.
std::pair<uint32_t, uint32_t> fixed_first_words(float a) {
    const auto value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<double>(a) * 65536.0));
    return {value & 0xFFFF0000u, value << 16};
}

// What the view scene sees; `widened` with Expand on the 16:9 window.
std::vector<uint32_t> view_values(bool widened, bool geometry_redraw) {
    const Masks boxes = model_masks("boxes");
    const Masks spheres = model_masks();
    EXPECT_NE(boxes.widened, boxes.native) << "the model gave no masks";
    // The scene's perspective was built for 16:9; on the wide map Expand scales its first column by the
    // smaller of that and the window's aspect, over 4:3.
    const float built = 1.3333334f / 0.75f;
    const float m00 = widened ? 0.75f * (std::fmin(built, 16.0f / 9.0f) / k4x3) : 0.75f;
    const auto [word0, word8] = fixed_first_words(m00);
    constexpr uint32_t kNodes = 0xFFFF;
    return {widened ? boxes.widened : boxes.native,
            boxes.native, // gameplay widens its planes instead
            word0,
            word8,
            32u << 16 | 0x140, // four commands and five matrices
            0xDE000000,        // the reload calls the build's reload list ...
            0x100,             // ... behind its four matrices
            0xDA380007,        // after the reset it loads the projection the cleared word names
            0,
            spheres.native & kNodes,
            widened && geometry_redraw ? spheres.widened & ~spheres.native & kNodes : 0};
}

std::string report_line(const char* scene, std::span<const uint32_t> values) {
    std::string line = std::string("scene ") + scene + ": pass, values";
    for (uint32_t value : values) {
        char word[16];
        std::snprintf(word, sizeof word, " 0x%08x", value);
        line += word;
    }
    return line + "\n";
}

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class ViewAndDistance : public Velto, public ::testing::WithParamInterface<Row> {};

TEST_P(ViewAndDistance, ReachTheGamesRoutines) {
    const Row& row = GetParam();
    environment["VELTO_MENUS"] = "0"; // the game starts at once, without the launcher's pages
    std::filesystem::create_directories(app);
    std::ofstream(app / "graphics.json") << row.graphics;
    std::ofstream(app / "general.json") << row.general;
    if (row.geometry_redraw) {
        environment["VELTO_TEST_WS_GEO_SPHERE_ASPECT"] = "1";
    }
    ASSERT_EQ(run(kBin + "velto", {}, 900), 0) << output;

    const Masks masks = model_masks();
    ASSERT_NE(masks.widened, masks.native) << "the model gave no masks";
    const uint32_t values[] = {
        float_bits(row.pass_distance),
        float_bits(10.0f), // the distance routine alone: no pass, no change
        row.limit_during_call,
        1000, // the limit is the game's again after the call
        row.heap_end, row.heap_size, row.widened ? widened_aspect() : float_bits(k4x3),
        float_bits(k4x3), // the camera keeps its aspect after the call
        float_bits(k4x3), // the attract demo's planes stay the game's
        row.widened ? masks.widened : masks.native,
        masks.native, // no rescue outside an object pass
        masks.native, // nor in gameplay, whose planes widen instead
        // The scripted pad has no right stick: the camera stays the game's.
        float_bits(100.0f), 0, 1u << TG_PAD_CAMERA_Z_ROW, float_bits(100.0f), float_bits(10.0f),
        // Under their choices' frames only, the detail distances read near.
        float_bits(row.distant_detail ? 1e-4f : 100.0f), float_bits(100.0f),
        float_bits(row.distant_detail ? 0.0f : -3.0f), float_bits(-3.0f),
        // The actor stands 30 units from its target.
        float_bits(row.actor_range), row.actor_range > 30.0f ? 1u : 0u, float_bits(row.kept_distance)};
    const std::string expected = report_line("game_layer", values);
    EXPECT_NE(output.find(expected), std::string::npos) << expected << output;
    const std::string view = report_line("view", view_values(row.widened, row.geometry_redraw));
    EXPECT_NE(output.find(view), std::string::npos) << view << output;
}

INSTANTIATE_TEST_SUITE_P(Rows, ViewAndDistance, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The aspect setting reaches every wide-view hook from the game's first frame on, whatever the window: in
// the model road's attract demo the widened object test takes in the two objects the game's own test
// rejects at the demo's positions 80 and 81, each with its demo-1 rescue row, only with Expand (velto's
// window is 16:9); with Original the demo keeps the game's answers and writes none. The game-layer scene
// of the same run accepts its attract demo's objects as the setting says.
struct AspectRow {
    const char* name;
    const char* graphics;
    size_t rescue_rows;
    bool widened;
};

const AspectRow kAspectRows[] = {
    {"Original", R"({"ar_option": "Original"})", 0, false},
    {"Expand", R"({"ar_option": "Expand"})", 2, true},
};

void PrintTo(const AspectRow& row, std::ostream* out) {
    *out << row.name;
}

class AspectSetting : public Velto, public ::testing::WithParamInterface<AspectRow> {};

TEST_P(AspectSetting, ReachesTheWideViewHooks) {
    const AspectRow& row = GetParam();
    environment["VELTO_MENUS"] = "0";
    environment["VELTO_TESTGAME_SCENARIO"] = "demo:120";
    environment["VELTO_DIAG_DEMO1_TARGET"] = "1";
    std::filesystem::create_directories(app);
    std::ofstream(app / "graphics.json") << row.graphics;
    ASSERT_EQ(run(kBin + "velto", {}, 600), 0) << output;
    size_t rows = 0;
    for (size_t at = output.find("\n[demo1-tgt] cacecx,extra,"); at != std::string::npos;
         at = output.find("\n[demo1-tgt] cacecx,extra,", at + 1)) {
        ++rows;
    }
    EXPECT_EQ(rows, row.rescue_rows) << output;
    EXPECT_NE(output.find("\n[demo1-tgt] e3e8c,enter,"), std::string::npos) << "the demo ran\n" << output;
    const Masks masks = model_masks();
    const std::vector<uint32_t> values = velto_test::game_layer_values(output);
    ASSERT_GT(values.size(), 9u) << output;
    EXPECT_EQ(values[9], row.widened ? masks.widened : masks.native);
}

INSTANTIATE_TEST_SUITE_P(Rows, AspectSetting, ::testing::ValuesIn(kAspectRows),
                         [](const auto& info) { return std::string(info.param.name); });

std::string census_number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// The cull census of the same run with Expand: the scene ends a frame before and after the attract demo's
// object pass, so frame 1 holds exactly that pass: an X line for each object the widened test took after
// the game refused it, and the pass's F line; the last frame ends with the scene's player in the table.
using CullCensus = Velto;

TEST_F(CullCensus, WritesTheScenesFrames) {
    environment["VELTO_MENUS"] = "0";
    environment["VELTO_DIAG_WS_CULL_CENSUS"] = (folder / "census.txt").string();
    std::filesystem::create_directories(app);
    std::ofstream(app / "graphics.json") << R"({"ar_option": "Expand"})";
    ASSERT_EQ(run(kBin + "velto", {}, 900), 0) << output;
    const Masks masks = model_masks();
    ASSERT_NE(masks.widened, masks.native) << "the model gave no masks";

    std::vector<std::string> lines;
    std::istringstream text(velto_test::readFile(folder / "census.txt"));
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    // Nothing was remembered of the expansion when the first frame's end opened the file.
    std::vector<std::string> expected = {"H census v1 k=0", "S f=0 rng=00000000 px=0 py=0 pz=0"};
    const uint32_t rescued = masks.widened & ~masks.native;
    for (int i = 0; i < 32; ++i) {
        if ((rescued >> i & 1) != 0) {
            expected.push_back("X f=1 k=3 x=" + census_number(16.0f + 0.05f * static_cast<float>(i)) +
                               " y=0 z=-10 r=0.5 applied=1");
        }
    }
    const int accepted = std::popcount(masks.native), taken = std::popcount(rescued);
    expected.push_back("S f=1 rng=00000000 px=0 py=0 pz=0");
    expected.push_back("F f=1 k=3 calls=32 acc=" + std::to_string(accepted) +
                       " rej=" + std::to_string(32 - accepted - taken) + " ws=" + std::to_string(taken) +
                       " applied=" + std::to_string(taken) + " entries=0");
    ASSERT_GE(lines.size(), expected.size()) << output;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(lines[i], expected[i]) << i;
    }
    // Frame 2: the tests outside a pass and the gameplay pass, then the camera frames' end.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "S f=2 rng=5eed1234 px=1.5 py=2.5 pz=-3.5"), lines.end());
    for (const char* kind : {"F f=2 k=0 calls=32 ", "F f=2 k=3 calls=32 "}) {
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [kind](const std::string& line) {
            return line.rfind(kind, 0) == 0;
        })) << kind;
    }
}

} // namespace
