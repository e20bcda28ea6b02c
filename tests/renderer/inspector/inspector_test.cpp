// The inspector's layer on the null device: what its SDL glue hands to Dear ImGui and claims for itself,
// presses that arrive and end between two frames, and what `draw` records for each graphics API.
#include <gtest/gtest.h>

#include <imgui.h>

#include "renderer/app/timer.h"
#include "renderer/app/vi.h"
#include "renderer/display_list/workload.h"
#include "renderer/inspector/debugger_window.h"
#include "renderer/inspector/game_editor.h"
#include "renderer/inspector/inspector.h"
#include "renderer/inspector/preset_editor.h"
#include "renderer/inspector/render_tab.h"
#include "renderer/inspector/run_inspector.h"
#include "rhi/null/null_interface.h"

namespace RO64::test {
namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;

class InspectorLayer : public ::testing::Test {
protected:
    void SetUp() override {
        renderInterface = rhi::createNullInterface();
        device = renderInterface->createDevice();
        queue = device->createCommandQueue(rhi::RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        target = device->createTexture(rhi::RenderTextureDesc::Texture2D(
            kWidth, kHeight, 1, kFormat, rhi::RenderTextureFlags::RENDER_TARGET));
        const rhi::RenderTexture* attachments[] = {target.get()};
        rhi::RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        framebuffer = device->createFramebuffer(desc);
    }

    std::unique_ptr<Inspector> make(int32_t graphicsAPI) {
        return std::make_unique<Inspector>(renderInterface.get(), device.get(), kFormat, graphicsAPI);
    }

    // One frame with a fixed window at (0, 0) holding a button; whether the button was pressed.
    static bool frame(Inspector& inspector) {
        inspector.newFrame(kWidth, kHeight);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(200, 100));
        ImGui::Begin("Panel");
        const bool pressed = ImGui::Button("Press", ImVec2(100, 40));
        ImGui::End();
        inspector.endFrame();
        return pressed;
    }

    uint32_t drawsRecorded(Inspector& inspector) {
        list->begin();
        list->setFramebuffer(framebuffer.get());
        inspector.draw(list.get(), framebuffer.get());
        list->end();
        return rhi::nullCommandCounts(list.get()).draws;
    }

    static constexpr rhi::RenderFormat kFormat = rhi::RenderFormat::B8G8R8A8_UNORM;
    std::unique_ptr<rhi::RenderInterface> renderInterface;
    std::unique_ptr<rhi::RenderDevice> device;
    std::unique_ptr<rhi::RenderCommandQueue> queue;
    std::unique_ptr<rhi::RenderCommandList> list;
    std::unique_ptr<rhi::RenderTexture> target;
    std::unique_ptr<rhi::RenderFramebuffer> framebuffer;
};

SDL_Event motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event button(Uint32 type, int x, int y, Uint8 which = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = type;
    e.button.button = which;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event key(Uint32 type, SDL_Scancode code) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    return e;
}

TEST_F(InspectorLayer, ClaimsTheMouseOverItsWindowsOnly) {
    auto inspector = make(Inspector::kVulkan);
    struct Case {
        const char* name;
        SDL_Event event;
        bool captured;
    };
    inspector->capturesEvent(motion(50, 50));
    frame(*inspector);
    frame(*inspector); // the frame after the motion knows the mouse is over the panel
    SDL_Event window{};
    window.type = SDL_WINDOWEVENT;
    window.window.event = SDL_WINDOWEVENT_MOVED;
    const Case overPanel[] = {
        {"motion over the panel", motion(60, 60), true},
        {"button up over the panel", button(SDL_MOUSEBUTTONUP, 60, 60), true},
        {"key up, no text field", key(SDL_KEYUP, SDL_SCANCODE_A), false},
        {"window event", window, false},
    };
    for (const Case& c : overPanel) {
        EXPECT_EQ(inspector->capturesEvent(c.event), c.captured) << c.name;
    }
    inspector->capturesEvent(motion(500, 400));
    frame(*inspector);
    frame(*inspector);
    EXPECT_FALSE(inspector->wantsMouse());
    EXPECT_FALSE(inspector->capturesEvent(button(SDL_MOUSEBUTTONDOWN, 500, 400)));
}

TEST_F(InspectorLayer, AClickBetweenTwoFramesIsNotLost) {
    auto inspector = make(Inspector::kVulkan);
    inspector->capturesEvent(motion(20, 40));
    frame(*inspector);
    // Press and release before the next frame: the frame sees the press, the one after the release.
    inspector->capturesEvent(button(SDL_MOUSEBUTTONDOWN, 20, 40));
    inspector->capturesEvent(button(SDL_MOUSEBUTTONUP, 20, 40));
    bool pressed = frame(*inspector);
    pressed |= frame(*inspector);
    EXPECT_TRUE(pressed);

    // A key tapped between two frames counts as pressed in one of them (F4 has no key of its own).
    inspector->capturesEvent(key(SDL_KEYDOWN, SDL_SCANCODE_F4));
    inspector->capturesEvent(key(SDL_KEYUP, SDL_SCANCODE_F4));
    inspector->newFrame(kWidth, kHeight);
    EXPECT_TRUE(ImGui::IsKeyPressed(SDL_SCANCODE_F4, true));
    inspector->endFrame();
    inspector->newFrame(kWidth, kHeight);
    EXPECT_FALSE(ImGui::IsKeyDown(SDL_SCANCODE_F4));
    inspector->endFrame();
}

// A slider takes its value from where a quick click lands: it reads the button while it is built, so the
// release that came with the press may not reach the frame that sees the press.
TEST_F(InspectorLayer, AQuickClickOnASliderSetsItsValue) {
    auto inspector = make(Inspector::kVulkan);
    int value = 0;
    auto sliderFrame = [&] {
        inspector->newFrame(kWidth, kHeight);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 100));
        ImGui::Begin("Panel");
        ImGui::SetNextItemWidth(200);
        ImGui::SliderInt("##value", &value, 0, 100);
        ImGui::End();
        inspector->endFrame();
    };
    inspector->capturesEvent(motion(160, 40));
    sliderFrame();
    sliderFrame();
    inspector->capturesEvent(button(SDL_MOUSEBUTTONDOWN, 160, 40));
    inspector->capturesEvent(button(SDL_MOUSEBUTTONUP, 160, 40));
    sliderFrame();
    sliderFrame();
    EXPECT_GT(value, 50);
    EXPECT_LT(value, 100);
}

// Copies leave through `takeClipboardText` once; pastes read what the event thread handed in.
TEST_F(InspectorLayer, TheClipboardPassesThroughTheEventThreadsHands) {
    auto inspector = make(Inspector::kVulkan);
    inspector->setClipboardText("pasted");
    inspector->newFrame(kWidth, kHeight);
    EXPECT_STREQ(ImGui::GetClipboardText(), "pasted");
    ImGui::SetClipboardText("00000000000000ab");
    inspector->endFrame();
    EXPECT_EQ(inspector->takeClipboardText(), "00000000000000ab");
    EXPECT_EQ(inspector->takeClipboardText(), "");
}

TEST_F(InspectorLayer, DrawsOnlyFinishedFramesAndOnlyOnVulkan) {
    struct Case {
        int32_t graphicsAPI;
        bool draws;
    };
    for (const Case c : {Case{Inspector::kVulkan, true}, Case{Inspector::kNoRenderer, false}}) {
        auto inspector = make(c.graphicsAPI);
        EXPECT_EQ(drawsRecorded(*inspector), 0u) << "before the first frame, API " << c.graphicsAPI;
        GameEditorInputs inputs;
        inputs.graphicsAPI = c.graphicsAPI;
        for (int i = 0; i < 2; i++) { // a new window is measured in its first frame and shown in the next
            inspector->newFrame(kWidth, kHeight);
            buildGameEditor(inputs);
            inspector->endFrame();
        }
        EXPECT_EQ(drawsRecorded(*inspector) > 0, c.draws) << "API " << c.graphicsAPI;
    }
}

// A frame of three rectangles: call 1 covers window pixels 400..600 x 300..460 (the pick maps window
// pixels one to one), call 0 lies under the editor's window at 0..40 and call 2 at 620..630 x 460..470.
Workload rectangleFrame() {
    Workload w;
    w.begin(1);
    w.framebufferPairs.emplace_back();
    w.framebufferPairs.back().projections.push_back(Projection{ProjectionType::Rectangle, 0, 0, 3});
    for (const FixedPointRect r : {FixedPointRect{0, 0, 160, 160}, FixedPointRect{1600, 1200, 2400, 1840},
                                   FixedPointRect{2480, 1840, 2520, 1880}}) {
        DrawCall call;
        call.rect = r;
        call.triangleCount = 2;
        w.drawCalls.push_back(call);
    }
    return w;
}

// The editor with its debugger over `rectangleFrame`, the pick mapping window pixels one to one.
class DebuggerOnTheLayer : public InspectorLayer {
protected:
    void SetUp() override {
        InspectorLayer::SetUp();
        inspector = make(Inspector::kVulkan);
        inputs.debugger = &state;
        inputs.workload = &w;
        inputs.pick.valid = true;
    }
    void editorFrame() {
        inspector->newFrame(kWidth, kHeight);
        buildGameEditor(inputs);
        inspector->endFrame();
    }

    std::unique_ptr<Inspector> inspector;
    Workload w = rectangleFrame();
    DebuggerState state;
    GameEditorInputs inputs;
};

TEST_F(DebuggerOnTheLayer, ARightClickPicksAndTheChosenCallOpensTheDebugger) {
    inspector->capturesEvent(motion(500, 400));
    editorFrame();
    inspector->capturesEvent(button(SDL_MOUSEBUTTONDOWN, 500, 400, SDL_BUTTON_RIGHT));
    inspector->capturesEvent(button(SDL_MOUSEBUTTONUP, 500, 400, SDL_BUTTON_RIGHT));
    editorFrame();
    EXPECT_EQ(state.callCandidates, (std::vector<CallIndices>{{0, 0, 1}}));
    // The popup opens at the mouse; its one entry lies just below and right of it.
    editorFrame();
    inspector->capturesEvent(motion(520, 412));
    editorFrame();
    editorFrame();
    EXPECT_EQ(state.hoveredCall, (CallIndices{0, 0, 1}));
    EXPECT_EQ(w.drawCalls[1].highlightColor, hoverHighlightColor());
    EXPECT_EQ(w.drawCalls[0].highlightColor, 0u);
    EXPECT_EQ(w.drawCalls[2].highlightColor, 0u);
    EXPECT_EQ(hoverHighlightColor(), 0xFF00FF7Fu); // (1, 0, 1, 0.5): exactly one half packs down
    // The frames the game goes on to draw take the hover too.
    EXPECT_EQ(state.hoverTints, (std::vector<uint32_t>{1}));

    // A quick click: the frame after the press sees the release and chooses, the next shows the tab.
    inspector->capturesEvent(button(SDL_MOUSEBUTTONDOWN, 520, 412));
    inspector->capturesEvent(button(SDL_MOUSEBUTTONUP, 520, 412));
    editorFrame();
    editorFrame();
    editorFrame();
    EXPECT_EQ(state.selectedCall, (CallIndices{0, 0, 1}));
    EXPECT_TRUE(state.callCandidates.empty()); // the popup closed
    EXPECT_FALSE(state.openSelection);         // the tree took it in the same frame
    // The hover ended with the popup: the tint went with it.
    inspector->capturesEvent(motion(630, 470));
    editorFrame();
    EXPECT_EQ(w.drawCalls[1].highlightColor, 0u);
    EXPECT_TRUE(state.hoverTints.empty());

    // The chosen call brought the "Debugger" tab to the front: F4 pauses there and resumes.
    for (bool paused : {true, false}) {
        inspector->capturesEvent(key(SDL_KEYDOWN, SDL_SCANCODE_F4));
        inspector->capturesEvent(key(SDL_KEYUP, SDL_SCANCODE_F4));
        editorFrame();
        editorFrame();
        EXPECT_EQ(state.paused, paused);
    }
}

// The pick maps window pixels onto the framebuffer where the present pass placed the picture: with the
// output's horizontal stretch, a downsampled target and the black borders as set.
TEST(PickMapping, FollowsThePresentedPicture) {
    VI vi;
    vi.status = 0x3012;
    vi.origin = 0x100280;
    vi.width = 320;
    vi.hStart = 0x006C02EC;
    vi.vStart = 0x002501FF;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    const FramebufferSize size = vi.fbSize();
    const float w = float(size.width), h = float(size.height);
    struct Case {
        const char* name;
        uint32_t windowWidth, windowHeight;
        PickPresentation presentation;
        float mx, my;
        float x, y; // in framebuffer pixels
    } cases[] = {
        {"the game's aspect fills a 4:3 window", 640, 480, {}, 320, 240, w / 2, h / 2},
        {"its top left corner", 640, 480, {}, 0, 0, 0, 0},
        // A 16:9 picture letterboxed in a 4:3 window: the game's width takes the middle three quarters.
        {"stretched to 16:9: the game's left edge", 640, 480, {{4.0f / 3.0f, 1.0f}, 1, true}, 80, 60, 0, 0},
        {"its bottom right", 640, 480, {{4.0f / 3.0f, 1.0f}, 1, true}, 560, 420, w, h},
        {"beyond its side, what the stretch drew",
         640,
         480,
         {{4.0f / 3.0f, 1.0f}, 1, true},
         0,
         240,
         -w / 6,
         h / 2},
        {"drawn at twice the size and downsampled", 640, 480, {{8.0f / 3.0f, 2.0f}, 2, true}, 80, 60, 0, 0},
        {"expanded to a 16:9 window", 1280, 720, {{4.0f / 3.0f, 1.0f}, 1, true}, 160, 0, 0, 0},
        // With the borders kept the picture has the 4:3 of the whole scan, whatever the visible size.
        {"the borders kept", 640, 480, {{1.0f, 1.0f}, 1, false}, 640, 480, w, h},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PickMapping m = pickMappingFor(vi, c.windowWidth, c.windowHeight, c.presentation);
        ASSERT_TRUE(m.valid);
        EXPECT_NEAR((c.mx - m.origin[0]) * m.scale[0], c.x, 1e-3f);
        EXPECT_NEAR((c.my - m.origin[1]) * m.scale[1], c.y, 1e-3f);
    }
    EXPECT_FALSE(pickMappingFor(vi, 640, 480, {{0.0f, 1.0f}, 1, true}).valid) << "no picture, no pick";
}

TEST_F(DebuggerOnTheLayer, TheViewControlsClampToTheFrameAndFollowTheChosenPair) {
    // A second pair with images of its own; the tab asked for directly.
    w.framebufferPairs[0].colorImage.address = 0x100000;
    w.framebufferPairs.emplace_back();
    w.framebufferPairs[1].colorImage.address = 0x200000;
    w.framebufferPairs[1].depthImageAddress = 0x280000;
    inputs.showDebugger = true;
    state.viewFramebufferIndex = 5;
    state.viewDrawCallIndex = 99;
    editorFrame(); // a new window is measured in its first frame
    editorFrame();
    inputs.showDebugger = false;
    EXPECT_EQ(state.viewFramebufferIndex, 1);
    EXPECT_EQ(state.viewedImageAddress, 0x200000u);
    EXPECT_EQ(state.viewDrawCallIndex, 3) << "at most the frame's call count";
    state.viewDepthBuffer = true;
    editorFrame();
    EXPECT_EQ(state.viewedImageAddress, 0x280000u) << "the depth image, in the same frame";
    // A frame without pairs leaves nothing to view.
    w.framebufferPairs.clear();
    editorFrame();
    EXPECT_EQ(state.viewFramebufferIndex, -1);
}

TEST_F(DebuggerOnTheLayer, ARightClickOverAWindowOrOnNothingDoesNotPick) {
    for (const auto& [x, y] : {std::pair{20, 20}, std::pair{620, 20}}) { // the editor's window, empty picture
        inspector->capturesEvent(motion(x, y));
        editorFrame();
        editorFrame();
        inspector->capturesEvent(button(SDL_MOUSEBUTTONDOWN, x, y, SDL_BUTTON_RIGHT));
        inspector->capturesEvent(button(SDL_MOUSEBUTTONUP, x, y, SDL_BUTTON_RIGHT));
        editorFrame();
        editorFrame();
        EXPECT_TRUE(state.callCandidates.empty()) << x;
    }
}

TEST(PresetEditor, TakesADrawCallsKeyWithEverythingCompared) {
    PresetEditor editor;
    EXPECT_TRUE(editor.preset.enabled);
    DrawCallKey first;
    first.combineL = 1;
    DrawCallKey second;
    second.combineL = 2;
    second.tmemHashes[0] = 7;
    // No inspector frame and no library window: only the editor's fields change.
    ImGuiContext* context = ImGui::CreateContext();
    editor.selectDrawCall(first);
    editor.selectDrawCall(second);
    ImGui::DestroyContext(context);
    EXPECT_TRUE(editor.drawCallSelected);
    EXPECT_EQ(editor.preset.key.combineL, 2u);
    EXPECT_EQ(editor.preset.key.tmemHashes[0], 7u);
    EXPECT_EQ(editor.preset.mask.attribute, ~uint64_t(0));
    EXPECT_EQ(editor.preset.mask.geometryMode, 0xFFFFFFFFu);
    EXPECT_TRUE(editor.preset.matches(second));
    EXPECT_FALSE(editor.preset.matches(first));
}

TEST(GameEditor, NamesTheGraphicsAPI) {
    const std::pair<int32_t, const char*> cases[] = {{0, "Graphics API: D3D12"},
                                                     {1, "Graphics API: Vulkan"},
                                                     {2, "Graphics API: Metal"},
                                                     {3, "Graphics API: Unknown"}};
    for (const auto& [api, text] : cases) {
        EXPECT_STREQ(graphicsAPIText(api), text);
    }
}

// The Render tab's figures: averages under the names the plot's lines go by, the pool in MB, the device's
// numbers in hex and each capability as 0 or 1; the swap chain's rate only with display timing.
TEST(GameEditor, TheRenderTabShowsTheFiguresOfTheTimersPoolAndDevice) {
    ProfilingTimer present(4);
    for (double ms : {10.0, 20.0, 10.0, 20.0}) {
        present.logValue(ms);
    }
    RenderTabInputs in;
    in.frameTimes = {{"Present", "Present (OS)", &present}};
    in.texturePool = true;
    in.poolUsed = 3 * 1048576 / 2;
    in.poolLimit = 512ull * 1048576;
    in.streamMicroseconds = 2500;
    in.specializedShaders = 7;
    in.windowRefreshRate = 60;
    in.swapChainRefreshRate = 144;
    in.device.vendor = 0x10005;
    in.device.driverVersion = 0x1234;
    in.capabilities.sampleLocations = true;
    in.capabilities.preferHDR = true;
    auto texts = [](const std::vector<TextLine>& lines) {
        std::vector<std::string> out;
        for (const TextLine& line : lines) {
            out.push_back(line.text);
        }
        return out;
    };
    const std::vector<std::string> expected = {"Average Present (OS): 15.000000ms (66.7 FPS)",
                                               "",
                                               "Texture Pool Used: 1.5 MB",
                                               "Texture Pool Cached: 0.0 MB",
                                               "Texture Pool Limit: 512 MB",
                                               "Average Texture Stream: 2.500000ms",
                                               "",
                                               "Specialized Shaders: 7",
                                               "",
                                               "Graphics API: Vulkan",
                                               "Display Refresh Rate (OS): 60",
                                               "Vendor ID: 0x00010005",
                                               "Driver Version: 0x0000000000001234",
                                               "Raytracing: 0",
                                               "Raytracing State Update: 0",
                                               "Sample Locations: 1",
                                               "Descriptor Indexing: 0",
                                               "Scalar Block Layout: 0",
                                               "Sampler Mirror Clamp To Edge: 0",
                                               "Present Wait: 0",
                                               "Display Timing: 0",
                                               "Prefer HDR: 1"};
    EXPECT_EQ(texts(renderTabLines(in, Inspector::kVulkan)), expected);
    // With display timing the swap chain's rate follows the window's; without a texture cache no pool.
    in.capabilities.displayTiming = true;
    in.texturePool = false;
    const std::vector<std::string> timed = texts(renderTabLines(in, Inspector::kVulkan));
    ASSERT_EQ(timed.size(), expected.size() - 3);
    EXPECT_EQ(timed[1], "");
    EXPECT_EQ(timed[2], "");
    EXPECT_EQ(timed[3], "Specialized Shaders: 7");
    EXPECT_EQ(timed[6], "Display Refresh Rate (OS): 60");
    EXPECT_EQ(timed[7], "Display Refresh Rate (RHI): 144");
    EXPECT_EQ(timed.back(), "Prefer HDR: 1");
}

} // namespace
} // namespace RO64::test
