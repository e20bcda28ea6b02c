// The console services end to end: the start routine runs headless with a recording renderer, and a
// small game of hand-written guest functions exercises threads of several priorities, ping-pong and jam
// messages, blocking on full and empty queues, a periodic timer, retraces every second retrace, cartridge
// DMA and 200 EEPROM writes; the runtime then shuts down with a timer still pending, starts again and the
// game reads its save back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "guest_caller.h"
#include "guestos/clock.h"
#include "guestos/message_queue.h"
#include "guestos/run_state.h"
#include "guestos/saves.h"
#include "guestos/start.h"
#include "guestos/threads.h"
#include "guestos/video_interface.h"
#include "guestos/yield.h"
#include "recording_renderer.h"
#include "runtime/cartridge.h"

namespace {

using guestos_test::GuestCaller;

// Guest memory of the synthetic game.
constexpr uint32_t kThreadMain = 0x80100000, kThreadIdle = 0x80100200, kThreadPing = 0x80100400,
                   kThreadFiller = 0x80100600;
constexpr uint32_t kEntryMain = 0x80001000, kEntryIdle = 0x80001100, kEntryPing = 0x80001200,
                   kEntryFiller = 0x80001300, kEntryBoot = 0x80000400;
constexpr uint32_t kStackBase = 0x80300000;
constexpr uint32_t kQRetrace = 0x80200000, kQTimer = 0x80200020, kQPing = 0x80200040, kQPong = 0x80200060,
                   kQDma = 0x80200080, kQFull = 0x802000A0, kQNever = 0x802000C0, kQJam = 0x802000E0;
constexpr uint32_t kTimerPeriodic = 0x80200500, kTimerPending = 0x80200540;
constexpr uint32_t kMessageOut = 0x80200600, kEepromBuffer = 0x80200700, kDmaTarget = 0x80210003;
constexpr uint64_t kTimerInterval = 46875 * 5; // 5 ms in counts
constexpr int kPingPongs = 50, kEepromWrites = 200, kRetraceMessages = 6, kTimerMessages = 5;
constexpr uint32_t kRetraceCapacity = 8;

uint32_t slots_of(uint32_t queue) {
    return 0x80201000 + (queue - kQRetrace) * 0x10;
}

struct GameReport {
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::vector<std::string> errors;
    // A stretch of retraces and the retrace messages it left waiting: the retraces that passed surely
    // within the stretch and at most, and the messages.
    uint64_t retraces_within = 0, retraces_at_most = 0;
    uint32_t retrace_messages = 0;
    bool retrace_stretch_measured = false;
    std::vector<uint64_t> timer_counts;
    uint64_t timer_armed_at = 0;
    std::vector<uint32_t> jam_order;
    std::vector<uint32_t> full_queue_messages;
    std::vector<uint8_t> dma_bytes;
    std::vector<uint8_t> save_read_back;
    int ping_pongs = 0;

    void fail(std::string text) {
        std::lock_guard lock(mutex);
        errors.push_back(std::move(text));
        failed = true;
    }
};

GameReport* g_report = nullptr;
std::atomic<int> g_host_updates{0}; // the main loop runs: the run state of this run is in place
std::vector<uint8_t> g_rom;

uint32_t expected_save_byte(uint32_t offset) {
    return (offset * 7 + 3) & 0xFF;
}

uint32_t receive(GuestCaller& g, uint32_t queue) {
    if (g.call("guest_receive_message", {queue, kMessageOut, guestos::kBlock}) != 0) {
        g_report->fail("blocking receive failed");
    }
    return recomp::load_u32(g.rdram, recomp::sign_extend32(kMessageOut));
}

void create_and_start(GuestCaller& g, uint32_t thread, int32_t id, uint32_t entry, int32_t priority) {
    uint32_t stack_top = kStackBase + static_cast<uint32_t>(id) * 0x10000;
    g.call("guest_create_thread",
           {thread, static_cast<uint32_t>(id), entry, 0, stack_top, static_cast<uint32_t>(priority)});
    g.call("guest_start_thread", {thread});
}

void idle_entry(uint8_t* rdram, GuestCpuContext*) {
    guestos::idle_thread_loop(rdram);
}

void ping_entry(uint8_t* rdram, GuestCpuContext* ctx) {
    GuestCaller g{rdram, ctx};
    for (;;) {
        uint32_t value = receive(g, kQPing);
        g.call("guest_send_message", {kQPong, value + 1000, guestos::kBlock});
    }
}

void filler_entry(uint8_t* rdram, GuestCpuContext* ctx) {
    GuestCaller g{rdram, ctx};
    g.call("guest_send_message", {kQFull, 0xA0, guestos::kBlock});
    g.call("guest_send_message", {kQFull, 0xA1, guestos::kBlock}); // the queue holds one: blocks
    receive(g, kQNever);
}

void main_entry(uint8_t* rdram, GuestCpuContext* ctx) {
    GuestCaller g{rdram, ctx};
    GameReport& r = *g_report;
    for (uint32_t q : {kQRetrace, kQTimer, kQPing, kQPong, kQDma, kQFull, kQNever, kQJam}) {
        uint32_t capacity = q == kQRetrace ? kRetraceCapacity : q == kQTimer || q == kQJam ? 4 : 1;
        g.call("guest_create_message_queue", {q, slots_of(q), capacity});
    }
    create_and_start(g, kThreadIdle, 1, kEntryIdle, 0);
    g.call("guest_vi_set_event", {kQRetrace, 0x111, 2});

    // A higher-priority thread takes the turn as soon as it is started and whenever a message wakes it.
    create_and_start(g, kThreadPing, 3, kEntryPing, 20);
    for (int i = 0; i < kPingPongs; ++i) {
        g.call("guest_send_message", {kQPing, static_cast<uint32_t>(i), guestos::kBlock});
        if (receive(g, kQPong) != static_cast<uint32_t>(i) + 1000) {
            r.fail("ping-pong value");
        }
        r.ping_pongs++;
    }

    // Jam puts a message ahead of the others.
    g.call("guest_send_message", {kQJam, 1, 0});
    g.call("guest_send_message", {kQJam, 2, 0});
    g.call("guest_jam_message", {kQJam, 3, 0});
    for (int i = 0; i < 3; ++i) {
        r.jam_order.push_back(receive(g, kQJam));
    }
    if (g.call("guest_receive_message", {kQJam, kMessageOut, 0}) != 0xFFFFFFFFu) {
        r.fail("non-blocking receive from an empty queue");
    }

    // A lower-priority sender fills a queue of one and blocks while this thread waits for retraces.
    create_and_start(g, kThreadFiller, 4, kEntryFiller, 5);
    const auto drain = [&g] {
        uint32_t messages = 0;
        while (g.call("guest_receive_message", {kQRetrace, kMessageOut, 0}) == 0) {
            ++messages;
        }
        return messages;
    };
    drain(); // retraces that arrived during the exchanges above
    receive(g, kQRetrace);
    // The VI counts the retraces it sends on, so the messages a stretch of retraces leaves waiting say how
    // often they come, however late this thread runs: the stretch starts while the queue is emptied and
    // ends while it is emptied again. A stretch that filled the queue says nothing and is measured again.
    for (int attempt = 0; attempt < 5 && !r.retrace_stretch_measured; ++attempt) {
        const uint64_t before_start = guestos::retrace_total();
        drain();
        const uint64_t start = guestos::retrace_total();
        while (guestos::retrace_total() < start + 2 * kRetraceMessages) {
            g.call("guest_wait_next_retrace", {});
        }
        const uint64_t before_end = guestos::retrace_total();
        r.retrace_messages = drain();
        r.retraces_within = before_end - start;
        r.retraces_at_most = guestos::retrace_total() - before_start;
        r.retrace_stretch_measured = r.retrace_messages < kRetraceCapacity;
    }
    r.full_queue_messages.push_back(receive(g, kQFull));
    r.full_queue_messages.push_back(receive(g, kQFull));

    // Periodic timer.
    r.timer_armed_at = guestos::get_count();
    g.call("guest_set_timer",
           {kTimerPeriodic, 0, 0, 0, 0, static_cast<uint32_t>(kTimerInterval), kQTimer, 0x222});
    for (int i = 0; i < kTimerMessages; ++i) {
        receive(g, kQTimer);
        r.timer_counts.push_back(guestos::get_count());
    }
    g.call("guest_stop_timer", {kTimerPeriodic});

    // Cartridge DMA of 7 bytes from an odd cartridge offset to an unaligned address.
    g.call("guest_pi_start_dma", {0, 0, 0, 0x10000101, kDmaTarget, 7, kQDma});
    receive(g, kQDma);
    for (uint32_t i = 0; i < 7; ++i) {
        r.dma_bytes.push_back(recomp::load_u8(rdram, recomp::sign_extend32(kDmaTarget + i)));
    }

    // 200 block writes in a burst; the writer batches them.
    for (uint32_t i = 0; i < kEepromWrites; ++i) {
        uint32_t block = i % 64;
        for (uint32_t b = 0; b < 8; ++b) {
            recomp::store_u8(rdram, recomp::sign_extend32(kEepromBuffer + b),
                             static_cast<uint8_t>(expected_save_byte(block * 8 + b)));
        }
        if (g.call("osEepromWrite_recomp", {0, block, kEepromBuffer}) != 0) {
            r.fail("EEPROM write refused");
        }
    }

    // Leave a timer pending across the shutdown, then wait for ever.
    g.call("guest_set_timer", {kTimerPending, 0, 0, 0x7FFF, 0xFFFFFFFF, 0, 0, kQNever, 0x333});
    r.done = true;
    receive(g, kQNever);
}

void boot_entry(uint8_t* rdram, GuestCpuContext* ctx) {
    ctx->gpr[29] = recomp::sign_extend32(kStackBase);
    GuestCaller g{rdram, ctx};
    g.call("guest_create_thread", {kThreadMain, 2, kEntryMain, 0, kStackBase + 0x20000, 10});
    g.call("guest_start_thread", {kThreadMain});
}

// The second run: the boot code reads the whole save back.
void read_back_entry(uint8_t* rdram, GuestCpuContext* ctx) {
    ctx->gpr[29] = recomp::sign_extend32(kStackBase);
    GuestCaller g{rdram, ctx};
    if (g.call("guest_eeprom_probe", {}) != 1) {
        g_report->fail("probe of a 4K EEPROM");
    }
    for (uint32_t block = 0; block < 64; ++block) {
        g.call("osEepromRead_recomp", {0, block, kEepromBuffer});
        for (uint32_t b = 0; b < 8; ++b) {
            g_report->save_read_back.push_back(
                recomp::load_u8(rdram, recomp::sign_extend32(kEepromBuffer + b)));
        }
    }
    g_report->done = true;
}

class Harness : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("guestos-harness-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        guestos_test::install_replacements();
        recomp::override_function(kEntryMain, main_entry);
        recomp::override_function(kEntryIdle, idle_entry);
        recomp::override_function(kEntryPing, ping_entry);
        recomp::override_function(kEntryFiller, filler_entry);
        g_rom.resize(0x2000);
        for (size_t i = 0; i < g_rom.size(); ++i) {
            g_rom[i] = static_cast<uint8_t>(i * 13 + 1);
        }
        // The runtime core's own DMA serves the game; the start routine installs it.
        guestos::set_dma_handler(nullptr);
        recomp::set_rom(g_rom);
        guestos_test::g_renderer_log.reset();
        guestos::set_preemption_enabled(GetParam());
    }
    void TearDown() override {
        guestos::set_preemption_enabled(false);
        std::filesystem::remove_all(folder_);
    }

    // Runs the runtime until the game reports done, then requests the exit.
    void run(GuestFunction* entry, GameReport& report) {
        g_report = &report;
        guestos::GameServices services;
        std::filesystem::path folder = folder_;
        services.find_game = [entry](const std::string& id) -> std::optional<guestos::GameBoot> {
            if (id != "harness") {
                return std::nullopt;
            }
            guestos::GameBoot boot;
            boot.game_id = "harness";
            boot.save_type = 1;
            boot.entry_address = kEntryBoot;
            boot.entry = entry;
            return boot;
        };
        services.app_folder = [folder] { return folder; };
        guestos::set_game_services(services);

        g_host_updates = 0;
        guestos_test::g_renderer_log.reset();
        std::thread driver([&report] {
            while (!recomp::is_game_started() || g_host_updates == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!report.done && !report.failed && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the writer's quiet time passes
            recomp::request_exit();
        });
        std::thread starter([] {
            // The launcher's placeholder frames come first.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while ((g_host_updates == 0 || guestos_test::g_renderer_log.placeholders < 2) &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            recomp::start_game("harness", "normal");
        });
        guestos::WindowHandle window{reinterpret_cast<void*>(0x1), 7};
        guestos::renderer::RendererCallbacks renderer{guestos_test::make_recording_renderer, nullptr};
        guestos::GfxCallbacks gfx;
        gfx.update_host = [](void*) { g_host_updates++; };
        recomp::start_runtime("0.1.8", window, nullptr, renderer, {}, {}, gfx, {}, nullptr, nullptr);
        starter.join();
        driver.join();
        g_report = nullptr;
    }

    std::filesystem::path folder_;
};

TEST_P(Harness, SyntheticGameRunsRestartsAndReadsItsSaveBack) {
    GameReport first;
    uint64_t writes_before = guestos::save_file_writes();
    run(boot_entry, first);
    ASSERT_TRUE(first.errors.empty()) << first.errors.front();
    ASSERT_TRUE(first.done) << "the game did not finish";

    EXPECT_EQ(first.ping_pongs, kPingPongs);
    EXPECT_EQ(first.jam_order, (std::vector<uint32_t>{3, 1, 2}));
    EXPECT_EQ(first.full_queue_messages, (std::vector<uint32_t>{0xA0, 0xA1}));

    // Retrace messages come every second retrace: one for each two retraces of the stretch, give or take
    // the one under way at either end.
    ASSERT_TRUE(first.retrace_stretch_measured)
        << "every stretch filled the queue: the messages come more often";
    EXPECT_GE(first.retrace_messages + 1, first.retraces_within / 2)
        << first.retraces_within << " retraces within the stretch";
    EXPECT_LE(first.retrace_messages, first.retraces_at_most / 2 + 1)
        << first.retraces_at_most << " retraces at most";

    ASSERT_EQ(first.timer_counts.size(), static_cast<size_t>(kTimerMessages));
    EXPECT_GE(first.timer_counts.front() - first.timer_armed_at, kTimerInterval) << "a timer fired early";

    std::vector<uint8_t> expected_dma(g_rom.begin() + 0x101, g_rom.begin() + 0x108);
    EXPECT_EQ(first.dma_bytes, expected_dma);

    uint64_t writes = guestos::save_file_writes() - writes_before;
    EXPECT_GE(writes, 1u);
    EXPECT_LE(writes, 4u) << "200 EEPROM writes should reach the disk in a few batched writes";

    std::filesystem::path save = folder_ / "saves" / "harness.bin";
    ASSERT_TRUE(std::filesystem::exists(save));
    EXPECT_EQ(std::filesystem::file_size(save), 512u);

    EXPECT_GT(guestos_test::g_renderer_log.refreshes.load(), 0);
    EXPECT_GE(guestos_test::g_renderer_log.placeholders.load(), 2);
    {
        std::lock_guard lock(guestos_test::g_renderer_log.mutex);
        const auto& buffers = guestos_test::g_renderer_log.placeholder_buffers;
        for (size_t i = 0; i < buffers.size(); ++i) {
            EXPECT_EQ(buffers[i],
                      i % 2 == 0 ? guestos::kPlaceholderFramebuffer0 : guestos::kPlaceholderFramebuffer1);
        }
    }
    EXPECT_EQ(guestos_test::g_renderer_log.stopped.load(), 1);
    EXPECT_EQ(guestos_test::g_renderer_log.destroyed.load(), 1);

    GameReport second;
    run(read_back_entry, second);
    ASSERT_TRUE(second.errors.empty()) << second.errors.front();
    ASSERT_TRUE(second.done);
    ASSERT_EQ(second.save_read_back.size(), 512u);
    for (uint32_t i = 0; i < 512; ++i) {
        ASSERT_EQ(second.save_read_back[i], expected_save_byte(i)) << "save byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Preemption, Harness, ::testing::Values(true, false), [](const auto& info) {
    return info.param ? std::string("On") : std::string("Off");
});

} // namespace
