// The start routine and the event threads: renderer failures, exit before start, mod load failures,
// task routing and completion order, configuration updates and the target frame rate.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "console_fixture.h"
#include "guestos/events.h"
#include "guestos/message_queue.h"
#include "guestos/run_state.h"
#include "guestos/start.h"
#include "guestos/yield.h"
#include "recording_renderer.h"

namespace {

using guestos_test::ConsoleFixture;
using guestos_test::ErrorCapture;
using guestos_test::g_renderer_log;

// Raised by update_host on each turn of the runtime's main loop; a nonzero value tells the driver
// thread that the loop is running.
std::atomic<int> g_updates{0};
std::atomic<int> g_entries{0};
std::atomic<int> g_boots{0};
std::atomic<uint32_t> g_heap_start{0};
// What the latest boot found in gpr[16] before overwriting it; read once run_runtime has returned.
uint64_t g_record_marker_seen = 0;

// Returns at once, so the counter equals the number of times a game was really entered.
void count_entry(uint8_t*, GuestCpuContext*) {
    g_entries++;
}
void boot_hook(uint8_t*, GuestCpuContext* record) {
    g_record_marker_seen = record->gpr[16];
    record->gpr[16] = 0xABC; // the next attempt must find it: the record is reused, not zeroed
    // Counted last, so a driver that sees the new count knows the marker is already in the record.
    g_boots++;
}

// Runs the runtime on this thread; `drive` runs beside it once the main loop turns, then requests exit.
template <typename Drive> void run_runtime(Drive drive) {
    // Reset before the driver starts; a count left by an earlier test would let drive run before
    // the loop turns.
    g_updates = 0;
    std::thread driver([&] {
        while (g_updates == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        drive();
        // Without this request the main loop would keep turning and start_runtime would not
        // return.
        recomp::request_exit();
    });
    // The pointer is only a nonnull placeholder, not a window, and must not be dereferenced.
    guestos::WindowHandle window{reinterpret_cast<void*>(0x1), 1};
    guestos::renderer::RendererCallbacks renderer{guestos_test::make_recording_renderer, nullptr};
    guestos::GfxCallbacks gfx;
    gfx.update_host = [](void*) { g_updates++; };
    try {
        recomp::start_runtime(
            "0.1.8", window, nullptr, renderer, {}, {}, gfx, {},
            [](const std::string& text) { ErrorCapture::add(text); }, nullptr);
    } catch (...) {
        // Destroying a joinable std::thread terminates the process, so the driver is joined before
        // the exception goes on. The driver waits for g_updates, so update_host must have run at
        // least once before start_runtime throws.
        driver.join();
        throw;
    }
    driver.join();
}

// The application folder of this test process's runtime.
std::filesystem::path app_folder() {
    // The process id keeps test processes that run side by side apart. Tests within one process
    // share the folder, which is why TearDown removes it.
    return std::filesystem::temp_directory_path() / ("guestos-start-" + std::to_string(::getpid()));
}

guestos::GameServices services_for(GuestFunction* entry) {
    guestos::GameServices services;
    // Captures entry by value because the lambda outlives this function. Ids other than "game"
    // yield nullopt, meaning no such game.
    services.find_game = [entry](const std::string& id) -> std::optional<guestos::GameBoot> {
        if (id != "game") {
            return std::nullopt;
        }
        guestos::GameBoot boot;
        boot.game_id = "game";
        boot.mod_game_id = "game-mods";
        boot.entry = entry;
        boot.on_boot = boot_hook;
        return boot;
    };
    services.app_folder = [] { return app_folder(); };
    // Keeps the heap start the runtime chose, so a test can check that it lies behind the loaded
    // mods.
    services.init_heap = [](uint8_t*, uint32_t start) { g_heap_start = start; };
    return services;
}

class StartRoutine : public ::testing::Test {
protected:
    void SetUp() override {
        g_renderer_log.reset();
        g_entries = 0;
        g_boots = 0;
        // A value inherited from the shell would turn a renderer failure into a process exit,
        // where most of these tests expect an exception or a normal end.
        unsetenv("VELTO_GRAPHICS_STRICT");
    }
    void TearDown() override {
        // Drops the test's callbacks; load_mods may hold a reference to a local of a test body
        // that has already ended.
        guestos::set_game_services({});
        std::filesystem::remove_all(app_folder()); // what the runtime made there (its saves folder)
    }
};

TEST_F(StartRoutine, ExitBeforeAnyStartRunsNoGame) {
    guestos::set_game_services(services_for(count_entry));
    // The empty drive means exit is requested right after the first loop turn, with no start_game
    // before it.
    run_runtime([] {});
    EXPECT_EQ(g_entries, 0);
    EXPECT_EQ(guestos::start_state(), guestos::StartState::Exiting);
    // A renderer that came up is stopped exactly once, even though no game ran.
    EXPECT_EQ(g_renderer_log.stopped, 1);
}

TEST_F(StartRoutine, RendererFailureReachesTheCallerInsteadOfTerminating) {
    ErrorCapture errors;
    g_renderer_log.usable = false;
    // Status 3 selects the "Unable to initialize" text and api 2 supplies the name "Vulkan" in it.
    g_renderer_log.status = 3;
    g_renderer_log.api = 2;
    guestos::set_game_services(services_for(count_entry));
    EXPECT_THROW(run_runtime([] {}), std::runtime_error);
    EXPECT_TRUE(
        errors.saw("An error has been encountered on startup: Unable to initialize Vulkan.\nPlease make "
                   "sure your GPU drivers and your OS are up to date."));
    // The renderer object was created, so it is destroyed; it never became usable, so it is not
    // stopped.
    EXPECT_EQ(g_renderer_log.destroyed, 1);
    EXPECT_EQ(g_renderer_log.stopped, 0);
}

TEST_F(StartRoutine, StrictRendererFailureEndsWithCodeOne) {
    // The threadsafe style starts the test binary afresh for the child instead of only forking a
    // process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process, so neither the environment variable nor the exit reaches
    // this one. The last argument is matched against what the child wrote to stderr.
    EXPECT_EXIT(
        {
            setenv("VELTO_GRAPHICS_STRICT", "", 1);
            g_renderer_log.usable = false;
            g_renderer_log.status = 3;
            run_runtime([] {});
        },
        ::testing::ExitedWithCode(1), "Graphics worker initialization failed: 3");
}

TEST(StartupErrors, TextPerStatus) {
    const std::string hint = "\nPlease make sure your GPU drivers and your OS are up to date.";
    // Statuses 1 and 2 carry their own advice, while 3 and 4 end with the driver hint. Only 2 and
    // 3 use the API name, and 5, which is unknown, gives an empty text.
    EXPECT_EQ(guestos::startup_error_text(1, "Vulkan"),
              "Failed to load dynamic libraries. Make sure the DLLs are next to the recomp executable.");
    EXPECT_EQ(guestos::startup_error_text(2, "Metal"),
              "Metal is not supported on this platform. Please select a different graphics API.");
    EXPECT_EQ(guestos::startup_error_text(3, "Vulkan"), "Unable to initialize Vulkan." + hint);
    EXPECT_EQ(guestos::startup_error_text(4, "Vulkan"), "Unable to find compatible graphics device." + hint);
    EXPECT_EQ(guestos::startup_error_text(5, "Vulkan"), "");
    EXPECT_EQ(guestos::renderer::get_graphics_api_name(4), "[Unknown graphics API]");
    EXPECT_EQ(guestos::renderer::get_graphics_api_name(2), "Vulkan");
}

TEST_F(StartRoutine, ModLoadFailureReturnsToTheLauncherAndAStartRetries) {
    ErrorCapture errors;
    guestos::GameServices services = services_for(count_entry);
    std::atomic<int> attempts{0};
    // Holds attempts by reference, which works because run_runtime returns before the test body
    // ends.
    services.load_mods = [&attempts](uint8_t*, const guestos::GameBoot&, const std::string& mode,
                                     uint32_t address) {
        guestos::ModLoadResult result;
        EXPECT_EQ(mode, "speedrun");
        EXPECT_EQ(address, 0x81000000u);
        // The post-increment makes the first call see 0 and fail, and the second see 1 and
        // succeed.
        if (attempts++ == 0) {
            // The third field appears in parentheses in the message, and is left out together with
            // them when empty, as in the next entry.
            result.failures.push_back({"Fancy Mod", "Missing dependency", "core"});
            result.failures.push_back({"other.mod", "Bad code", ""});
        } else {
            result.bytes_used = 0x2000;
        }
        return result;
    };
    guestos::set_game_services(services);
    run_runtime([] {
        recomp::start_game("game", "speedrun");
        // Idle alone proves nothing, because the state may still be Idle before the request is
        // picked up. A nonzero g_boots shows that the first attempt got under way.
        while (guestos::start_state() != guestos::StartState::Idle || g_boots == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        recomp::start_game("game", "speedrun");
        // The exit request follows as soon as this lambda returns, so it must wait until the
        // retried game has been entered.
        while (g_entries == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_TRUE(
        errors.saw("Error loading mods:\n\nFancy Mod: Missing dependency (core)\nother.mod: Bad code\n"));
    // Both attempts reach the boot hook, but only the one whose mods loaded goes on to the entry,
    // hence two boots and one entry.
    EXPECT_EQ(g_boots, 2);
    EXPECT_EQ(g_record_marker_seen, 0xABCu) << "the second attempt got a fresh record";
    EXPECT_EQ(g_entries, 1);
    // The heap begins right behind the mods: 0x81000000 plus the 0x2000 bytes used is 0x81002000.
    EXPECT_EQ(g_heap_start, 0x81002000u);
}

// The event threads on their own, with the recording renderer.
class EventThreads : public ConsoleFixture {
protected:
    static constexpr uint32_t kSpQueue = 0x80100000, kDpQueue = 0x80100100, kTask = 0x80100400;

    void SetUp() override {
        g_renderer_log.reset();
        guestos::reset_run_state();
        guestos::reset_events();
        guestos::reset_message_state();
        guestos::set_preemption_enabled(false);
        // Configuration and callbacks are set before init_events at the end of SetUp, so the event
        // threads find them in place when they start.
        guestos::renderer::set_graphics_config({});
        guestos::renderer::set_callbacks({guestos_test::make_recording_renderer, nullptr});
        guestos::set_rsp_callbacks({nullptr, run_task});
        g_task_seen = nullptr;
        make_queue(kSpQueue, 16);
        make_queue(kDpQueue, 16);
        guestos::init_events(rdram, {});
    }
    void TearDown() override {
        recomp::request_exit();
        guestos::confirm_exit();
        // Exit is requested and confirmed first so that the threads can finish. The resets come
        // after the join, because running threads still use that state.
        guestos::join_event_threads();
        guestos::reset_run_state();
        guestos::reset_events();
        guestos::reset_message_state();
    }

    // Stands in for the task processor and runs on the task thread. The run counter is raised
    // last, so a test that has seen it change can also rely on the stored pointer and word.
    static bool run_task(uint8_t*, const uint8_t* task) {
        g_task_seen = task;
        uint32_t word;
        std::memcpy(&word, task + 0x30, 4);
        g_task_word = word;
        g_tasks_run++;
        return true;
    }

    template <typename Predicate> static bool eventually(Predicate p) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!p() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Asks once more after the loop, so a condition that comes true right at the deadline
        // still counts.
        return p();
    }

    // Moves pending messages into the queue, then reads the slots without receiving, so repeated
    // calls show the same messages plus newer ones. Reading from slot 0 is right only as long as
    // nothing has been received from the queue.
    std::vector<uint32_t> delivered(uint32_t queue) {
        guestos::process_pending_events(rdram);
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < queue_count(queue); ++i) {
            out.push_back(word(queue + 0x20 + 4 * static_cast<uint32_t>(i)));
        }
        return out;
    }

    inline static std::atomic<const uint8_t*> g_task_seen{nullptr};
    inline static std::atomic<uint32_t> g_task_word{0};
    inline static std::atomic<int> g_tasks_run{0};
};

TEST_F(EventThreads, GraphicsTaskIsACopyAndCompletesSpThenDp) {
    guestos::set_event_message(4, kSpQueue, 0x5);
    guestos::set_event_message(9, kSpQueue, 0x9); // both to one queue: their order is visible
    // The record's first word picks the route: 1 goes to the renderer as a display list, 2 goes to
    // run_task.
    set_word(kTask + 0x00, 1);
    set_word(kTask + 0x30, 0x80123450);
    guestos::submit_rsp_task(rdram, kTask);
    set_word(kTask + 0x30, 0xBAD); // the game reuses its record at once
    ASSERT_TRUE(eventually([] { return g_renderer_log.display_lists.load() == 1; }));
    {
        // The graphics thread appends to this list, so it is read under the log's lock.
        std::lock_guard lock(g_renderer_log.mutex);
        // The old address must arrive although the record now holds 0xBAD, which shows the task
        // was copied during the submit call.
        EXPECT_EQ(g_renderer_log.display_list_addresses.front(), 0x80123450u);
    }
    ASSERT_TRUE(eventually([&] { return delivered(kSpQueue).size() == 2; }));
    EXPECT_EQ(delivered(kSpQueue), (std::vector<uint32_t>{0x5, 0x9}));
}

TEST_F(EventThreads, OtherTasksRunInPlaceOnTheTaskThread) {
    guestos::set_event_message(4, kSpQueue, 0x5);
    set_word(kTask + 0x00, 2);
    set_word(kTask + 0x30, 0x77);
    // SetUp does not reset this static counter, so each test that waits on it starts it from zero.
    g_tasks_run = 0;
    guestos::submit_rsp_task(rdram, kTask);
    ASSERT_TRUE(eventually([] { return g_tasks_run.load() == 1; }));
    // The same host address as the record itself: unlike a graphics task, this one is not copied,
    // so the record must stay intact until the task has run.
    EXPECT_EQ(g_task_seen.load(), recomp::host_pointer(rdram, recomp::sign_extend32(kTask)));
    EXPECT_EQ(g_task_word.load(), 0x77u);
    ASSERT_TRUE(eventually([&] { return delivered(kSpQueue).size() == 1; }));
}

TEST_F(EventThreads, NoRegistrationPostsNothing) {
    set_word(kTask + 0x00, 2);
    g_tasks_run = 0;
    // Read before the submit, so that a message posted at any moment afterwards would show as a
    // changed value.
    uint64_t before = guestos::yield_generation();
    guestos::submit_rsp_task(rdram, kTask);
    ASSERT_TRUE(eventually([] { return g_tasks_run.load() == 1; }));
    // The counter rises inside run_task, before the task's completion is handled, so a wrong
    // message could still follow. The pause gives it time to appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(guestos::yield_generation(), before);
}

TEST_F(EventThreads, EqualConfigurationIsAppliedOnce) {
    guestos::renderer::GraphicsConfig config;
    config.msaa_option = 2;
    guestos::renderer::set_graphics_config(config);
    guestos::renderer::set_graphics_config(config);
    // Wait for the first application instead of assuming the graphics thread ran within a fixed time,
    // then leave room for a wrong second one.
    ASSERT_TRUE(eventually([] { return g_renderer_log.configs_applied.load() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(g_renderer_log.configs_applied, 1);
}

// The video interface keeps the graphics thread's queue full while a game runs: a settings change made
// meanwhile (a player applying Windowed in the menus) still reaches the renderer.
TEST_F(EventThreads, ConfigurationReachesTheRendererWhileScreenUpdatesKeepComing) {
    // Each refresh takes 200 microseconds, slow enough for the producer below to keep updates
    // waiting.
    g_renderer_log.refresh_micros = 200;
    std::atomic<bool> stop{false};
    std::jthread video([&stop] {
        int queued = 0;
        while (!stop) {
            // Holds the backlog near 64 updates: enough that the queue does not run dry, yet
            // bounded. SetUp reset the log, so both counts start from zero.
            if (queued - g_renderer_log.refreshes.load() < 64) {
                guestos::queue_action(guestos::ScreenUpdateAction{});
                ++queued;
            } else {
                std::this_thread::yield();
            }
        }
    });
    // Makes sure the stream of updates is well under way before the setting changes; otherwise the
    // change could slip in while the queue was still empty.
    ASSERT_TRUE(eventually([] { return g_renderer_log.refreshes.load() > 100; }));
    guestos::renderer::GraphicsConfig config;
    config.wm_option = 1;
    guestos::renderer::set_graphics_config(config);
    EXPECT_TRUE(eventually([] { return g_renderer_log.configs_applied.load() == 1; }));
    // The jthread joins in its destructor and its loop watches this flag, not a stop token, so the
    // flag must be set before the scope ends.
    stop = true;
}

// The video interface queues a screen update at every retrace however long the screen takes to draw
// one (a loaded machine, a large window): a graphics task the game submits meanwhile is drawn next, not
// after every update that keeps coming.
TEST_F(EventThreads, AGraphicsTaskIsDrawnWhileScreenUpdatesComeFasterThanTheScreenIsDrawn) {
    // A refresh takes 2000 microseconds while updates come about every 100, so up to twenty arrive
    // for each one drawn and the backlog keeps growing.
    g_renderer_log.refresh_micros = 2000;
    std::atomic<bool> stop{false};
    std::jthread video([&stop] {
        while (!stop) {
            guestos::queue_action(guestos::ScreenUpdateAction{});
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    ASSERT_TRUE(eventually([] { return g_renderer_log.refreshes.load() > 20; }))
        << "the screen was never refreshed";
    set_word(kTask + 0x00, 1);
    // Taken strictly in order, the task would wait behind a backlog that may already hold hundreds
    // of updates.
    guestos::submit_rsp_task(rdram, kTask);
    EXPECT_TRUE(eventually([] { return g_renderer_log.display_lists.load() == 1; }))
        << "the graphics task was not drawn within 30 s; the screen was refreshed "
        << g_renderer_log.refreshes.load() << " times meanwhile";
    stop = true;
}

TEST_F(EventThreads, TargetFramerateFollowsTheRefreshRateOption) {
    struct Row {
        uint32_t rr_option;
        int32_t manual;
        int32_t expected;
    };
    // The video-interface thread may refresh the screen at any time, so the value before a refresh is
    // checked where no event thread runs (RendererValues.DefaultsHoldUntilTheFirstScreenRefresh).
    guestos::queue_action(guestos::ScreenUpdateAction{});
    // The recording renderer reports 75. That value must be in before the rows are checked, or
    // option 1 would still see the default of 60.
    ASSERT_TRUE(eventually([] { return guestos::renderer::display_refresh_rate() == 75; }));
    // With 30 passed in, option 0 keeps it, 1 takes the display's 75, 2 takes the manual 144, and
    // the unknown 7 falls back to 30.
    const Row rows[] = {{0, 0, 30}, {1, 0, 75}, {2, 144, 144}, {7, 0, 30}};
    for (const Row& r : rows) {
        guestos::renderer::GraphicsConfig config;
        config.rr_option = r.rr_option;
        config.rr_manual_value = r.manual;
        guestos::renderer::set_graphics_config(config);
        EXPECT_EQ(guestos::get_target_framerate(30), r.expected) << r.rr_option;
    }
}

TEST(RendererValues, DefaultsHoldUntilTheFirstScreenRefresh) {
    // Tests in the same process may already have recorded a rate, so the default can be checked
    // only after a reset.
    guestos::renderer::reset_renderer_values();
    EXPECT_EQ(guestos::renderer::display_refresh_rate(), 60u);
    guestos::renderer::record_screen_values(75, 2.0f);
    EXPECT_EQ(guestos::renderer::display_refresh_rate(), 75u);
    // The reset must discard the recorded 75 and bring back 60, which also leaves the default in
    // place for later tests.
    guestos::renderer::reset_renderer_values();
    EXPECT_EQ(guestos::renderer::display_refresh_rate(), 60u);
}

} // namespace
