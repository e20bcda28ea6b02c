// The view and distance settings on the real `velto` (Xvfb, lavapipe, the test game): each row writes the
// settings files a player's choices write, plays the game to its end and reads what the game-layer scene
// saw when it called its routines at the real game's addresses in story gameplay (scene_game_layer.c):
// the distance its pass computed, the visibility limit during the limit routine's call and after it, the
// heap it was told, and the camera aspect its side-plane routine read during and after the call and in
// the attract demo; and which of its objects an object pass accepts in the attract demo (against a float32
// model of the widened test in Python, widened_model.py), outside a pass and in gameplay; and the
// distances its model and player detail choices got, under their frames and alone.
#include "game_entry/velto_fixture.h"

#include <cstdio>

#include "camera_values.h"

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

// The objects the widened test and the game's own test accept, from the Python model.
Masks model_masks() {
    Masks masks;
    if (FILE* pipe = ::popen("python3 " WIDENED_MODEL, "r")) {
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
};

const Row kRows[] = {
    {"Original", R"({"ar_option": "Original", "object_distance": "Original", "distant_detail": "Off"})",
     R"({"expanded_memory": "On"})", 10.0f, 1000, kExpandedEnd, kExpandedSize, false, false},
    {"Double", R"({"ar_option": "Expand", "object_distance": "Double", "distant_detail": "On"})",
     R"({"expanded_memory": "On"})", 20.0f, 2000, kExpandedEnd, kExpandedSize, true, true},
    {"Quadruple", R"({"ar_option": "Expand", "object_distance": "Quadruple", "distant_detail": "Off"})",
     R"({"expanded_memory": "On"})", 40.0f, 4000, kExpandedEnd, kExpandedSize, true, false},
    {"Unlimited", R"({"ar_option": "Expand", "object_distance": "Unlimited", "distant_detail": "On"})",
     R"({"expanded_memory": "On"})", 32768.0f, 100000000, kExpandedEnd, kExpandedSize, true, true},
    // Longer distances need the expanded heap: without it the game keeps its own. Distant detail does not.
    {"QuadrupleWithoutExpandedMemory",
     R"({"ar_option": "Expand", "object_distance": "Quadruple", "distant_detail": "On"})",
     R"({"expanded_memory": "Off"})", 10.0f, 1000, kNativeEnd, kNativeSize, true, true},
};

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
    ASSERT_EQ(run(kBin + "velto", {}, 900), 0) << output;

    const Masks masks = model_masks();
    ASSERT_NE(masks.widened, masks.native) << "the model gave no masks";
    const uint32_t values[] = {float_bits(row.pass_distance),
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
                               float_bits(100.0f), 0, 1u << TG_PAD_CAMERA_Z_ROW, float_bits(100.0f),
                               float_bits(10.0f),
                               // Under their choices' frames only, the detail distances read near.
                               float_bits(row.distant_detail ? 1e-4f : 100.0f), float_bits(100.0f),
                               float_bits(row.distant_detail ? 0.0f : -3.0f), float_bits(-3.0f)};
    std::string expected = "scene game_layer: pass, values";
    for (uint32_t value : values) {
        char word[16];
        std::snprintf(word, sizeof word, " 0x%08x", value);
        expected += word;
    }
    EXPECT_NE(output.find(expected + "\n"), std::string::npos) << expected << "\n" << output;
}

INSTANTIATE_TEST_SUITE_P(Rows, ViewAndDistance, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
