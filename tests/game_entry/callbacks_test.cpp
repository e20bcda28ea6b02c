// The window, task, thread-name and fatal-report callbacks as pure functions of their inputs.
#include <gtest/gtest.h>

#include <cstring>

#include "game/options/program_values.h"
#include "game/window/fatal_report.h"
#include "game/window/window_callbacks.h"
#include "support/virtual_display.h"

using namespace velto_window;

// A request keeps the current height and derives the width from the ratio, so 1600x900 at 4:3
// becomes 1200x900. Only when that size plus the borders exceeds the usable area do both sides
// shrink, still at the requested ratio. Without a usable area no limit applies.
TEST(WindowAspect, RequestsFitTheUsableArea) {
    const Borders borders{31, 8, 8, 8};
    struct Case {
        double ratio;
        WindowSize current;
        std::optional<Rect> usable;
        WindowSize expected;
    };
    // In the second row 700 less the borders 31 and 8 leaves a height of 661, and 661 * 16 / 9
    // gives 1175. In the fifth, 1000 less 8 and 8 leaves 984, and 984 * 9 / 16 = 553.5 rounds to
    // 554. An infinite ratio changes nothing, while a tiny one stops at a width of 1, because 600
    // * 1e-6 would round to 0.
    const Case cases[] = {
        {16.0 / 9.0, {1600, 900}, Rect{0, 0, 1920, 1040}, {1600, 900}},
        {16.0 / 9.0, {1600, 900}, Rect{0, 0, 1920, 700}, {1175, 661}},
        {4.0 / 3.0, {1600, 900}, Rect{0, 0, 1920, 1040}, {1200, 900}},
        {4.0 / 3.0, {1600, 900}, std::nullopt, {1200, 900}},
        {16.0 / 9.0, {1600, 900}, Rect{0, 0, 1000, 1040}, {984, 554}}, // the width limit, then the height
        {16.0 / 9.0, {0, 900}, Rect{0, 0, 1920, 1040}, {0, 900}},      // no size yet: unchanged
        {INFINITY, {800, 600}, std::nullopt, {800, 600}},
        {1e-6, {800, 600}, std::nullopt, {1, 600}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(size_for_aspect(c.ratio, c.current, c.usable, borders), c.expected) << c.ratio;
    }
}

// The Graphics page's aspect request reaches the game window on the next host update, only while the
// runtime's graphics configuration is windowed; a request in fullscreen mode is dropped, not kept.
TEST(WindowAspect, ThePagesRequestResizesTheWindowedGameWindow) {
    velto_test::VirtualDisplay display;
    if (!display.start("1920x1080x24")) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    setenv("VX64_GRAPHICS_API", "opengl", 1); // a plain window; no Vulkan surface is made here
    init_video();
    open_game_window(nullptr);
    SDL_Window* window = game_window();
    ASSERT_NE(window, nullptr);
    const auto size = [&] {
        WindowSize s;
        SDL_GetWindowSize(window, &s.w, &s.h);
        return s;
    };
    // The 1920x1080 display holds the full first window, and the resize checks below start from
    // this size.
    ASSERT_EQ(size(), (WindowSize{1600, 900}));

    guestos::renderer::GraphicsConfig config;
    // Here 1 stands for fullscreen and 0, set further down, for windowed.
    config.wm_option = 1;
    guestos::renderer::set_graphics_config(config);
    pending_window_aspect_ratio.store(4.0 / 3.0);
    host_frame_update(nullptr);
    // The update takes the request out even though it does not act on it; 0.0 means that no
    // request is pending.
    EXPECT_EQ(pending_window_aspect_ratio.load(), 0.0);
    EXPECT_EQ(size(), (WindowSize{1600, 900})) << "fullscreen mode drops the request";

    config.wm_option = 0;
    guestos::renderer::set_graphics_config(config);
    // This update runs windowed with no new request. Had the fullscreen update kept the old one,
    // the window would become 1200x900 here.
    host_frame_update(nullptr);
    EXPECT_EQ(size(), (WindowSize{1600, 900})) << "the dropped request is not acted on later";
    pending_window_aspect_ratio.store(4.0 / 3.0);
    host_frame_update(nullptr);
    EXPECT_EQ(size(), (WindowSize{1200, 900}));
    // The window and SDL are process-wide and tied to this test's display, so both go before
    // another test calls init_video on a display of its own.
    SDL_DestroyWindow(window);
    SDL_Quit();
    unsetenv("VX64_GRAPHICS_API");
}

// The first window fits a display smaller than 1600x900 at the same 16:9, and a display that holds it
// gets it whole.
TEST(WindowAspect, TheFirstWindowFitsASmallDisplay) {
    velto_test::VirtualDisplay display;
    if (!display.start("1280x720x24")) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    setenv("VX64_GRAPHICS_API", "opengl", 1);
    init_video();
    open_game_window(nullptr);
    SDL_Window* window = game_window();
    ASSERT_NE(window, nullptr);
    WindowSize size;
    SDL_GetWindowSize(window, &size.w, &size.h);
    // The display is itself 16:9, so the window covers it whole.
    EXPECT_EQ(size, (WindowSize{1280, 720}));
    SDL_DestroyWindow(window);
    SDL_Quit();
    unsetenv("VX64_GRAPHICS_API");

    // These calls need no display. An unknown area gives the full size, and 728 * 16 / 9 = 1294.2
    // gives a width of 1294. The last row shows the lower bound of 320x240, which wins over both
    // the area and the 16:9 shape.
    EXPECT_EQ(first_window_size(std::nullopt), (WindowSize{1600, 900}));
    EXPECT_EQ(first_window_size(Rect{0, 0, 1920, 1040}), (WindowSize{1600, 900}));
    EXPECT_EQ(first_window_size(Rect{0, 0, 1366, 728}), (WindowSize{1294, 728})); // under a panel
    EXPECT_EQ(first_window_size(Rect{0, 0, 200, 100}), (WindowSize{320, 240}));
}

// For id 0 the priority picks the name: 80 and 150 have names of their own, and 100 falls back to
// the number. Ids 1, 3 and 9 have fixed names, and others print as unsigned decimals, so
// 0xffffffff gives 4294967295 and not -1.
TEST(ThreadNames, ByIdAndPriority) {
    struct Case {
        uint32_t id;
        uint32_t priority;
        const char* name;
    };
    const Case cases[] = {{0, 80, "[Game] VIMGR"},  {0, 150, "[Game] PIMGR"},
                          {0, 100, "[Game] 0"},     {1, 0, "[Game] IDLE"},
                          {3, 0, "[Game] CIC6105"}, {9, 0, "[Game] CRASH"},
                          {42, 0, "[Game] 42"},     {0xffffffff, 0, "[Game] 4294967295"}};
    for (const Case& c : cases) {
        // The name is read from a raw thread record, with the priority at 0x04 and the id at 0x14
        // in the host's byte order. The other bytes stay zero.
        uint8_t record[0x20] = {};
        std::memcpy(record + 0x04, &c.priority, 4);
        std::memcpy(record + 0x14, &c.id, 4);
        EXPECT_EQ(thread_display_name(record), c.name);
    }
}

namespace {
// This is never run; the test only compares its address with null.
int32_t fake_audio_microcode(uint8_t*, uint32_t) {
    return 0;
}
// It answers with a microcode for whatever task it gets, so a null result in the test below comes
// from get_rsp_microcode itself and not from the lookup.
guestos::RspMicrocode fake_lookup(const uint8_t*) {
    return fake_audio_microcode;
}
} // namespace

TEST(MicrocodeLookup, AudioTasksGoToTheGameOthersAreReported) {
    set_game_microcode_lookup(fake_lookup);
    uint8_t task[0x40] = {};
    struct Case {
        uint32_t type;
        bool found;
        const char* printed;
    };
    const Case cases[] = {{2, true, ""},
                          {1, false, "[rsp] unexpected M_GFXTASK in get_rsp_microcode (ucode=0x00001234"},
                          {7, false, "[rsp] unknown OSTask type=7 flags=0 ucode=0x00001234"}};
    // The type is the task's first word and the microcode address lies at 0x10. The rest of the
    // task is zero, which is where the printed flags=0 comes from.
    const uint32_t ucode = 0x1234;
    std::memcpy(task + 0x10, &ucode, 4);
    for (const Case& c : cases) {
        std::memcpy(task, &c.type, 4);
        testing::internal::CaptureStderr();
        const guestos::RspMicrocode found = get_rsp_microcode(task);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(found != nullptr, c.found) << c.type;
        // An empty expectation needs its own comparison, because the prefix check below would
        // accept any output for it.
        if (c.printed[0] == '\0') {
            EXPECT_EQ(printed, "") << c.type;
        } else {
            // A search with rfind from position 0 can match only at the start, so this is a prefix
            // check and the message may go on after the expected text.
            EXPECT_EQ(printed.rfind(c.printed, 0), 0u) << printed;
        }
    }
}

// The log block and the dialog text are built from the same report, and both leave out the details
// when they are empty. kRuntimeError has no class name of its own and prints the same fallback as
// the unknown number 99.
TEST(FatalReport, BlockDialogTextAndClasses) {
    FatalErrorReport report{kRuntimeError, "Pomki-Velto: Runtime Error", "It broke.", ""};
    const std::string rule(55, '=');
    EXPECT_EQ(format_fatal_report(report), "\n" + rule +
                                               "\n[velto-error] ERROR CLASS: UNKNOWN_GRAPHICS_ERROR\n"
                                               "[velto-error] TITLE:       Pomki-Velto: Runtime Error\n"
                                               "[velto-error] MESSAGE:     It broke.\n" +
                                               rule + "\n\n");
    EXPECT_EQ(fatal_dialog_text(report), "It broke.");
    report.details = "why";
    EXPECT_NE(format_fatal_report(report).find("[velto-error] DETAILS:     why\n"), std::string::npos);
    EXPECT_EQ(fatal_dialog_text(report), "It broke.\n\nTechnical details: why");
    EXPECT_STREQ(error_class_name(0), "WINDOW_INIT_FAILED");
    EXPECT_STREQ(error_class_name(4), "RO64_INIT_FAILED");
    EXPECT_STREQ(error_class_name(5), "AUDIO_INIT_FAILED");
    EXPECT_STREQ(error_class_name(99), "UNKNOWN_GRAPHICS_ERROR");

    struct Case {
        const char* what;
        uint32_t error_class;
        const char* title;
    };
    // The class is chosen by words in the exception's text, and case matters: "renderer", "RO64"
    // and "graphics" each select the graphics error, while "Renderer" and "ro64" do not. The whole
    // text is kept as the details.
    const Case cases[] = {
        {"the renderer failed", kRendererInitFailed, "Pomki-Velto: Graphics Error"},
        {"RO64 device lost", kRendererInitFailed, "Pomki-Velto: Graphics Error"},
        {"no graphics", kRendererInitFailed, "Pomki-Velto: Graphics Error"},
        {"Renderer (capital) and ro64", kRuntimeError, "Pomki-Velto: Runtime Error"},
        {"out of memory", kRuntimeError, "Pomki-Velto: Runtime Error"},
    };
    for (const Case& c : cases) {
        const FatalErrorReport r = report_for_exception(c.what);
        EXPECT_EQ(r.error_class, c.error_class) << c.what;
        EXPECT_EQ(r.title, c.title) << c.what;
        EXPECT_EQ(r.details, c.what);
    }
}

TEST(FatalReport, SuppressedDialogStillWritesTheBlock) {
    setenv("VELTO_NO_GUI_DIALOG", "1", 1);
    testing::internal::CaptureStderr();
    report_fatal_error({kWindowInitFailed, "T", "M", "D"}, true); // would block on a dialog otherwise
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[velto-error] DETAILS:     D\n"),
              std::string::npos);
}

TEST(FatalReport, StartupErrorCutsLongTextsAndEndsWithOne) {
    setenv("VELTO_NO_GUI_DIALOG", "1", 1);
    const std::string long_text(2000, 'x');
    // The call ends the process, so it runs in a child whose exit status and error output are
    // checked. The formatted text is cut to 1023 characters: the 25 of "Failed to create window: "
    // leave room for 998 of the 2000 x. The format's own line break is cut off too, and the one
    // matched here ends the report's line.
    EXPECT_EXIT(report_startup_error("Failed to create window: %s\n", long_text.c_str()),
                testing::ExitedWithCode(1), "DETAILS:     Failed to create window: x{998}\n");
}

// One sampler takes all the steps, so each row depends on those before it. A rate is the count's
// growth since the last base divided by the elapsed time, and the base moves only when a rate is
// given or sampling restarts.
TEST(FpsSampler, RatesOverWholeSeconds) {
    constexpr int64_t s = 1000000000;
    struct Step {
        uint64_t count;
        int64_t now;
        bool restarted;
        std::optional<uint32_t> rate;
    };
    // The fourth row still counts from the first sample: 1196 presents over 1.000000001 s round to
    // 1196. The fifth comes exactly one second later, which is enough for a rate of 120. The last
    // counts from the restart before it, 125 - 5 = 120.
    const Step steps[] = {
        {0, 0, true, std::nullopt}, // first sample: "-- FPS"
        {60, s / 2, false, std::nullopt},
        {1196, s - 1, false, std::nullopt}, // 0.999999999 s is not yet a second
        {1196, s + 1, false, 1196},
        {1196 + 120, 2 * s + 1, false, 120},
        {1196 + 120 + 240, 4 * s + 1, false, 120},     // a 2 s stall: the rate over those 2 s
        {9999, 7 * s + s / 2 + 1, true, std::nullopt}, // 3.5 s: starts again
        {5, 8 * s + s, true, std::nullopt},            // the count went back: again
        {125, 9 * s + s + 1, false, 120},
    };
    FpsSampler fps;
    for (const Step& step : steps) {
        const FpsSample got = fps.sample(step.count, step.now);
        EXPECT_EQ(got.restarted, step.restarted) << step.now;
        EXPECT_EQ(got.rate, step.rate) << step.now;
    }
}
