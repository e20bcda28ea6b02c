// The menus from several threads at once, as a running game drives them: the present thread pumps
// frames and opens and closes the configuration modal on Escape, the main thread queues input, asks for
// the input mode and opens the quit prompt, game threads build, change, show and hide their mods' menus
// and pictures through the mod functions, open prompts with a context open and drain the queued guest
// callbacks. Run under the thread checker (scripts/test-tsan) for data races and lock orders; here it
// also checks that nothing waits forever and no queued callback is lost.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "runtime/base_exports.h"
#include "runtime/console_memory.h"
#include "runtime/guest_memory.h"
#include "runtime/heap.h"
#include "ui/api/ui_api.h"
#include "ui/framework/framework_fixture.h"
#include "ui/framework/mod_ui_exports.h"
#include "ui/widgets/modal.h"
#include "ui/widgets/prompt.h"

namespace {

using namespace recompui;

constexpr uint32_t kData = 0x80400000; // each game thread writes its strings in its own 64 KiB
constexpr uint32_t kStack = 0x80300000;
constexpr uint32_t kHeap = 0x81000000;
constexpr uint32_t kCallback = 0x80001000; // guest callback address, plus the thread's number
constexpr int kGameThreads = 3;
constexpr int kRounds = 12;

// Ends the process when the threads have not finished in time: a lock cycle would otherwise hang the
// run until the test driver's timeout, without saying where.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "the menu threads did not finish: a lock cycle?\n");
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

class MenuThreadsTest : public framework_test::FrameworkTest {
protected:
    static void SetUpTestSuite() { framework_test::register_mod_ui_exports_once(); }
    void SetUp() override {
        width = 320; // the CPU rasteriser draws every frame: keep them small
        height = 240;
        FrameworkTest::SetUp();
        ASSERT_TRUE(memory.valid());
        ::testing::internal::CaptureStdout();
        recomp::init_heap(memory.rdram(), kHeap);
        ::testing::internal::GetCapturedStdout();
        init_prompts();
    }

    // One game thread's view of console memory: its own registers, stack and string area.
    struct Guest {
        uint8_t* rdram;
        uint32_t stack;
        uint32_t data;
        uint32_t next = 0;

        uint32_t call(const char* name, std::initializer_list<uint32_t> args) {
            const std::optional<GuestCpuContext> ctx = framework_test::call_export(rdram, stack, name, args);
            return ctx ? uint32_t(ctx->gpr[2]) : 0;
        }
        uint32_t str(const std::string& text) {
            if (next + text.size() + 4 > 0x10000)
                next = 0;
            const uint32_t at = data + next;
            recomp::GuestMemory(rdram).write(at, text.c_str(), text.size() + 1);
            next += uint32_t(text.size() + 4) & ~3u;
            return at;
        }
    };
    Guest guest(int index) {
        return Guest{memory.rdram(), kStack - uint32_t(index) * 0x4000, kData + uint32_t(index) * 0x10000};
    }

    recomp::ConsoleMemory memory;
};

TEST_F(MenuThreadsTest, GameThreadsBuildMenusWhileThePumpDrawsAndInputArrives) {
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::mutex seen_mutex;
    std::map<uint32_t, int> seen; // drained records by guest callback address
    std::vector<uint32_t> contexts(kGameThreads);
    auto drain = [&] {
        drain_ui_callbacks([&](const QueuedCallback& q) {
            std::lock_guard lock(seen_mutex);
            ++seen[q.callback.callback];
        });
    };
    // Escape, once the game runs, opens the configuration modal from the pump, and Escape again (its
    // Toggle action) closes it from the modal's own handler.
    TabbedModal* config = TabbedModal::create();
    config->get_context().open();
    config->add_tab("general", "general", [](ContextId, Element*) {});
    config->get_context().close();
    MenuServices services;
    services.is_game_started = [] { return true; };
    services.config_modal_context = [config] { return config->get_context(); };
    std::atomic<int> modal_opens{0};
    services.open_config_modal = [config, &modal_opens] {
        ++modal_opens;
        config->open();
    };
    set_menu_services(services);
    {
        Watchdog watchdog(std::chrono::seconds(240));
        std::thread present([&] {
            while (!stop) {
                frame_pass();
                ++frames;
                // The window's presentation paces the real pump; without a pause the pump takes the
                // menus' lock straight back and a game thread waiting for it may never get it.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::thread input([&] {
            for (int i = 0; !stop; ++i) {
                SDL_Event e{};
                switch (i % 4) {
                case 0:
                    e.type = SDL_MOUSEMOTION;
                    e.motion.x = (i * 37) % width;
                    e.motion.y = (i * 53) % height;
                    break;
                case 1:
                    e.type = SDL_MOUSEBUTTONDOWN;
                    e.button.button = SDL_BUTTON_LEFT;
                    e.button.x = (i * 37) % width;
                    e.button.y = (i * 53) % height;
                    break;
                case 2:
                    e.type = SDL_MOUSEBUTTONUP;
                    e.button.button = SDL_BUTTON_LEFT;
                    break;
                default:
                    e.type = SDL_KEYDOWN;
                    e.key.keysym.scancode = i % 24 == 3 ? SDL_SCANCODE_ESCAPE : SDL_SCANCODE_DOWN;
                    e.key.keysym.sym = i % 24 == 3 ? SDLK_ESCAPE : SDLK_DOWN;
                    break;
                }
                queue_event(e);
                if (i % 40 == 0)
                    open_quit_game_prompt(); // the window's close button
                (void)is_context_capturing_input();
                (void)is_mouse_input_active();
                if (i % 16 == 0)
                    enter_mouse_input_mode();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::vector<std::thread> game;
        for (int g = 0; g < kGameThreads; ++g) {
            game.emplace_back([&, g] {
                Guest mod = guest(g);
                const uint32_t context = mod.call("recompui_create_context", {});
                contexts[g] = context;
                for (int round = 0; round < kRounds; ++round) {
                    mod.call("recompui_open_context", {context});
                    const uint32_t label =
                        mod.call("recompui_create_label", {context, 0xFFFFFFFE, mod.str("round"), 1});
                    const uint32_t button =
                        mod.call("recompui_create_button",
                                 {context, 0xFFFFFFFE, mod.str("press " + std::to_string(g)), 0});
                    const uint32_t slider = mod.call("recompui_create_slider",
                                                     {context, 0xFFFFFFFE, 1, 0, 0x42C80000, 0x3F800000, 0});
                    mod.call("recompui_register_callback",
                             {button, kCallback + uint32_t(g), uint32_t(round)});
                    mod.call("recompui_set_text", {label, mod.str("round " + std::to_string(round))});
                    // A 2 x 2 picture shown in an image view, released at the end of the round.
                    const uint32_t texture =
                        mod.call("recompui_create_texture_rgba32", {mod.str(std::string(16, '\x7f')), 2, 2});
                    mod.call("recompui_create_imageview", {context, 0xFFFFFFFE, texture});
                    (void)is_last_input_controller(); // asked by prompts with a context open
                    if (g == 1)
                        open_notification("Working", std::to_string(round)); // with the context open
                    mod.call("recompui_close_context", {context});
                    mod.call("recompui_show_context", {context});
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    mod.call("recompui_open_context", {context});
                    (void)mod.call("recompui_get_input_value_u32", {slider});
                    mod.call("recompui_destroy_element", {0xFFFFFFFE, label});
                    mod.call("recompui_close_context", {context});
                    mod.call("recompui_hide_context", {context});
                    mod.call("recompui_destroy_texture", {texture});
                    if (g == 0)
                        drain(); // the game's own frame, once per round
                }
            });
        }
        for (std::thread& t : game)
            t.join();
        stop = true;
        input.join();
        present.join();
    }
    EXPECT_GT(frames.load(), 0);
    EXPECT_GT(modal_opens.load(), 0) << "Escape reached the pump";

    // Each button's creation update reaches its callback once its menu is shown and drawn: the ones
    // not drawn yet go out in this frame. Records are dropped only for destroyed elements.
    discard_queued_events();
    for (uint32_t c : contexts)
        show_context(ContextId{c});
    frame_pass();
    drain();
    for (int g = 0; g < kGameThreads; ++g)
        EXPECT_GE(seen[kCallback + uint32_t(g)], kRounds) << "game thread " << g;
}

// A game thread waiting in open for the documents while the menus shut down: the context it asked for
// is gone once it gets the lock, and it fails as an open of an invalid context does instead of locking
// a freed one.
using MenuShutdownDeathTest = framework_test::FrameworkTest;

TEST_F(MenuShutdownDeathTest, OpenWaitingWhileTheContextsAreTornDownFindsNoContext) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ContextId ctx = create_context();
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);          // the error text goes to stdout; gtest reads stderr
            Watchdog watchdog(std::chrono::seconds(10)); // the freed context's lock never comes free
            std::atomic<bool> opening{false};
            std::thread game;
            {
                std::lock_guard ui(ui_lock()); // the usual order: the UI lock, then the documents
                std::lock_guard documents(Rml::GetDocumentLock());
                game = std::thread([&] {
                    opening = true;
                    ctx.open();
                    ctx.close();
                });
                while (!opening)
                    std::this_thread::yield();
                std::this_thread::sleep_for(std::chrono::milliseconds(200)); // now waiting in open
                end_ui();
            }
            game.join();
        },
        ::testing::ExitedWithCode(1), "Fatal error in mod - Attempted to open an invalid UI context\\.");
}

} // namespace
