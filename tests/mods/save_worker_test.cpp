// The save worker at a 50 ms quiet period: coalescing, ordering of writes, flush on end, rescans.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "mods/mod_context.h"
#include "mods/mod_fixtures.h"
#include "mods/mod_list.h"
#include "runtime/app_folder.h"

namespace {

using namespace recomp::mods;
using namespace mods_test;
using namespace std::chrono_literals;

// Each test gets its own folder with the mods a, b and c, makes a context over it and changes
// something. It then either waits for the write count to rise or destroys the context to force out
// what is pending.
class SaveWorker : public testing::Test {
protected:
    void SetUp() override {
        recomp::set_app_folder(app.path());
        fs::create_directories(app / "mod_config");
        for (const char* id : {"a", "b", "c"}) {
            write_file(app / "mods" / id / "mod.json",
                       manifest_json(id, "game", R"("config_schema": {"options": [{"id": "o", "name": "O",
                           "type": "Bool"}]})"));
        }
    }

    // The list is loaded after the scan, the order RescanDuringFlush repeats. On the first call
    // there is no "mods.json" yet, and the three mods start out enabled. Standard output is
    // captured so the scan's messages stay out of the test log; each capture must be closed before
    // the next begins.
    std::unique_ptr<ModContext> make_context() {
        auto context = std::make_unique<ModContext>(50ms);
        context->register_game("game");
        context->set_mods_config_path(app / "mods.json");
        testing::internal::CaptureStdout();
        context->scan_mod_folder(app / "mods");
        testing::internal::GetCapturedStdout();
        context->load_mods_config();
        return context;
    }

    // Waits until the worker has written "mods.json" `count` times, at most 30 seconds (a loaded machine
    // may hold the worker long past its quiet time).
    static testing::AssertionResult wait_for_writes(const ModContext& context, uint64_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (context.mod_list_writes() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        // Reads the count again, so a write that lands just as the deadline passes still counts.
        // More writes than asked for are a success too.
        if (context.mod_list_writes() >= count) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "the worker wrote mods.json " << context.mod_list_writes()
                                           << " times in 30 s, not " << count;
    }

    TempDir app;
};

TEST_F(SaveWorker, BurstsCoalesceIntoOneWrite) {
    auto context = make_context();
    // The worker writes once no change came for its quiet time (50 ms). On a loaded machine a 5 ms
    // sleep can last that long: each such pause may end a batch.
    int pauses = 0;
    auto previous_change = std::chrono::steady_clock::now();
    const auto change = [&](const std::function<void()>& make) {
        const auto started = std::chrono::steady_clock::now();
        make();
        // Measures from the start of the previous change to the end of this one. A stall inside
        // make() thus falls into two intervals and is counted rather than missed, whichever side
        // of the actual change it hit. The limit is half the quiet time.
        pauses += std::chrono::steady_clock::now() - previous_change > 25ms ? 1 : 0;
        previous_change = started;
    };
    for (int i = 0; i < 10; i++) {
        change([&] { context->set_mod_index("game", "a", static_cast<uint64_t>(i % 3)); });
        std::this_thread::sleep_for(5ms);
    }
    change([&] { context->set_latest_game_mode("mode1"); });
    ASSERT_TRUE(wait_for_writes(*context, 1));
    // Three quiet periods more, so a second write that should not happen has time to show in the
    // count.
    std::this_thread::sleep_for(150ms);
    // One write for the burst, plus at most one for each long pause that may have split it.
    EXPECT_LE(context->mod_list_writes(), 1u + pauses) << pauses << " long pauses between the changes";
    EXPECT_NE(read_file(app / "mods.json").find("\"latest_game_mode\": \"mode1\""), std::string::npos);
}

TEST_F(SaveWorker, ConfigurationsBeforeTheList) {
    auto context = make_context();
    context->get_mod_config("b")->set_option_value("o", true);
    context->queue_save_request(ModConfigQueueSaveMod{"b"});
    context->queue_save_request(ModConfigQueueSaveMod{"b"});
    // No mod has this id, so the request must pass without leaving a file and without holding up
    // the others.
    context->queue_save_request(ModConfigQueueSaveMod{"nobody"});
    // Changes the list itself: the wait below counts writes of "mods.json", not those of the
    // configurations.
    context->enable_mod("c", false, true);
    ASSERT_TRUE(wait_for_writes(*context, 1));
    const auto config_time = fs::last_write_time(app / "mod_config" / "b.json");
    const auto list_time = fs::last_write_time(app / "mods.json");
    // Equal times are allowed, since two quick writes can get the same stamp from a coarse file
    // clock.
    EXPECT_LE(config_time, list_time);
    EXPECT_NE(read_file(app / "mod_config" / "b.json").find("\"o\": true"), std::string::npos);
    EXPECT_FALSE(fs::exists(app / "mod_config" / "nobody.json"));
}

TEST_F(SaveWorker, EndFlushesTheGatheredBatch) {
    auto context = make_context();
    context->enable_mod("a", false, true);
    context->set_latest_game_mode("last");
    // Destroying the context has to write the pending changes instead of dropping them, so no wait
    // follows.
    context.reset(); // well inside the quiet period
    nlohmann::json document;
    ASSERT_TRUE(read_json(std::ifstream(app / "mods.json"), document));
    EXPECT_EQ(document["latest_game_mode"], "last");
    EXPECT_EQ(document["enabled_mods"], nlohmann::json({"b", "c"}));
    // Disabling a takes it out of the enabled mods but keeps its place in the order.
    EXPECT_EQ(document["mod_order"], nlohmann::json({"a", "b", "c"}));
}

TEST_F(SaveWorker, IdleEndWritesNothing) {
    auto context = make_context();
    context.reset();
    // Scanning and loading alone must not count as changes, or the end would flush a list here.
    EXPECT_FALSE(fs::exists(app / "mods.json"));
}

// Rescans while the worker snapshots and writes: the worker never touches the closed mods.
TEST_F(SaveWorker, RescanDuringFlush) {
    auto context = make_context();
    for (int round = 0; round < 30; round++) {
        for (const char* id : {"a", "b", "c"}) {
            context->queue_save_request(ModConfigQueueSaveMod{id});
        }
        context->enable_mod("b", round % 2 == 0, true);
        // Pauses of 45 to 54 ms lie on both sides of the 50 ms quiet time, so over the rounds the
        // rescan meets the worker before, during and after its write.
        std::this_thread::sleep_for(std::chrono::milliseconds(45 + round % 10));
        testing::internal::CaptureStdout();
        context->scan_mod_folder(app / "mods");
        testing::internal::GetCapturedStdout();
        context->load_mods_config();
    }
    context.reset();
    nlohmann::json document;
    // Parsing the whole document shows that the last write was complete.
    EXPECT_TRUE(read_json(std::ifstream(app / "mods.json"), document));
}

} // namespace
