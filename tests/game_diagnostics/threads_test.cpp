// The diagnostics' races, for the ThreadSanitizer build: eight threads on the switchboard's getters while
// it parses, and the feather reports from several game threads at once with the status written beside
// them and the exit's shutdown landing in the middle (every row leaves whole, nothing is written after
// the shutdown, and no two threads touch a report's state without its lock).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game/diagnostics/feather_producer.h"
#include "game/diagnostics/feather_sample.h"
#include "game/diagnostics/switchboard.h"
#include "game_diagnostics/capture.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

std::atomic<int> g_diag_reads{0};

const char* input_on(const char* name) {
    if (std::strcmp(name, "VELTO_DIAG") == 0) {
        g_diag_reads++;
    }
    return std::strcmp(name, "VELTO_DIAG_INPUT") == 0 ? "1" : nullptr;
}

TEST(SwitchboardThreads, EightThreadsRacingTheParseParseOnce) {
    for (int round = 0; round < 20; round++) {
        g_diag_reads = 0;
        diag_test::Capture lines;
        velto_diag::BoardHooks hooks;
        hooks.getenv = input_on;
        hooks.out = lines.file();
        hooks.start_thread = false;
        velto_diag::Board board(hooks);
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; i++) {
            threads.emplace_back([&] {
                while (!go.load()) {
                }
                for (int k = 0; k < 100; k++) {
                    (void)board.is_on(velto_diag::Switch::Input); // false until the parse sets it, never torn
                    (void)board.interval_ms();
                    float x, y;
                    (void)board.stick_override(x, y);
                }
            });
        }
        go = true;
        for (std::thread& t : threads) {
            t.join();
        }
        EXPECT_EQ(g_diag_reads.load(), 1);
        EXPECT_TRUE(board.parsed());
        EXPECT_TRUE(board.is_on(velto_diag::Switch::Input));
        EXPECT_EQ(lines.lines().size(), 1u);
    }
}

constexpr uint32_t kList = 0x80100000, kSkeleton = 0x80100100, kSlots = 0x80101000, kBase = 0x80200000;

TEST(FeatherThreads, ProbesStatusAndShutdownTogether) {
    const fs::path folder =
        fs::temp_directory_path() / ("velto-feather-threads-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // A skeleton of 107 and 100 whose rotations differ between the two halves of the memory's records:
    // each call compares with the cache the last call left, so rows keep coming.
    std::vector<uint8_t> memory(16u << 20);
    auto word = [&](uint32_t address, uint32_t value) {
        std::memcpy(&memory[address & 0x1FFFFFFF], &value, 4);
    };
    word(kList, kBase);
    word(kSkeleton + 4, 2u << 16);
    word(kSkeleton + 0x14, (107u << 16) | 0xFFFF);
    word(kSkeleton + 0x24, 100u << 16);
    word(kBase + 40 * 107 + 0x0C, std::bit_cast<uint32_t>(1.0f));
    for (uint32_t k = 0; k < 16; k += 5) {
        word(kSlots + 4 * k, std::bit_cast<uint32_t>(1.0f)); // slot 0: the identity matrix
    }

    velto_diag::FeatherSampleReport samples((folder / "status.txt").string());
    samples.start(std::fopen((folder / "rows.csv").c_str(), "w"));
    std::mutex sway;
    velto_diag::FeatherProducerReport producer(sway, (folder / "producer.csv").string());
    std::atomic<bool> stop{false};
    std::atomic<int> probe_rounds{0}, status_rounds{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            for (uint64_t logic = 1; !stop.load(); logic++) {
                samples.write_bone_samples(memory.data(), kList, kSkeleton, logic, logic);
                producer.write_rows(memory.data(), kList, kSkeleton, kSlots, 0,
                                    (t & 1) != 0 ? "AE820" : "AE8A8", logic, 0);
                probe_rounds++;
            }
        });
    }
    threads.emplace_back([&] {
        while (!stop.load()) {
            samples.write_status("status");
            status_rounds++;
        }
    });
    // Counted, not timed: on a loaded machine the threads may not have run at all after a fixed while.
    const auto rounds_reach = [&](int probes, int statuses) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((probe_rounds < probes || status_rounds < statuses) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return probe_rounds >= probes && status_rounds >= statuses;
    };
    EXPECT_TRUE(rounds_reach(40, 10));
    samples.shutdown();
    producer.shutdown();
    const std::string rows = velto_test::readFile(folder / "rows.csv");
    const std::string producer_rows = velto_test::readFile(folder / "producer.csv");
    EXPECT_TRUE(rounds_reach(probe_rounds + 40, status_rounds + 10)); // the probes go on after the shutdown
    stop = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(velto_test::readFile(folder / "rows.csv"), rows);
    EXPECT_EQ(velto_test::readFile(folder / "producer.csv"), producer_rows);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), '\n');
    ASSERT_FALSE(producer_rows.empty());
    EXPECT_EQ(producer_rows.back(), '\n');
    EXPECT_GT(std::count(producer_rows.begin(), producer_rows.end(), '\n'), 2);
    fs::remove_all(folder);
}

} // namespace
