// The test game end to end: the headless runner selects the image, starts the runtime with a recording
// renderer and scripted host, and prints the game's own report, which these tests check.
//
// Each run is its own process: the runtime starts one game per process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testgame/gfx_scene.h"
#include "testgame/gfx_scene_2d.h"
#include "testgame/gfx_scene_lit.h"
#include "testgame/results.h"
#include "tree_paths.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

struct GameRun {
    int exit_code = -1;
    std::string output;
    std::map<std::string, std::string> scenes; // name -> "pass" / "FAIL at line N" / ...
    std::map<std::string, std::vector<uint32_t>> values;

    bool has_line(const std::string& line) const { return output.find(line + "\n") != std::string::npos; }
};

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void parse_scenes(GameRun& run) {
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("scene ", 0) != 0) {
            continue;
        }
        const size_t colon = line.find(':');
        const size_t values = line.find(", values");
        if (colon == std::string::npos || values == std::string::npos) {
            continue;
        }
        const std::string name = line.substr(6, colon - 6);
        run.scenes[name] = line.substr(colon + 2, values - colon - 2);
        std::istringstream words(line.substr(values + 8));
        std::string word;
        while (words >> word) {
            run.values[name].push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
        }
    }
}

// A fresh application folder per test, removed afterwards.
class TestGameRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) {
            c = c == '/' ? '_' : c;
        }
        data_dir_ = fs::temp_directory_path() / ("velto-testgame-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(data_dir_);
        fs::create_directories(data_dir_);
    }
    void TearDown() override { fs::remove_all(data_dir_); }

    GameRun run_game(const fs::path& image, const std::string& options = "") const {
        const std::string command = "XDG_DATA_HOME='" + data_dir_.string() + "' '" + RUNNER_PATH +
                                    "' --image '" + image.string() + "' " + options + " 2>&1";
        GameRun run;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return run;
        }
        std::array<char, 4096> buffer{};
        size_t n = 0;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
            run.output.append(buffer.data(), n);
        }
        const int status = ::pclose(pipe);
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        parse_scenes(run);
        return run;
    }

    // Files the runtime stored under the application folder whose name ends with the suffix.
    std::vector<fs::path> stored_files(const std::string& suffix) const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(data_dir_)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name.size() >= suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    static fs::path image(const char* file) { return fs::path(TESTGAME_DIR) / file; }

    fs::path data_dir_;
};

constexpr const char* kSceneNames[] = {
#define TG_TEST_SCENE_NAME(id, name) name,
    TG_SCENES(TG_TEST_SCENE_NAME)
#undef TG_TEST_SCENE_NAME
};

uint32_t table_checksum(const Bytes& image) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < TG_ROM_TABLE_SIZE; i++) {
        sum = TG_CHECKSUM_STEP(sum, image[TG_ROM_TABLE_OFFSET + i]);
    }
    return sum;
}

// Every scene passes, with and without preemption, and what the host saw matches what the game did.
class TestGameScenes : public TestGameRun, public ::testing::WithParamInterface<bool> {};

TEST_P(TestGameScenes, EverySceneReportsPass) {
    const bool preemption = GetParam();
    GameRun run = run_game(image("testgame.z64"), preemption ? "--preemption on" : "--preemption off");
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.has_line("select_rom: 0"));
    for (const char* name : kSceneNames) {
        EXPECT_EQ(run.scenes[name], "pass") << name;
    }

    // Values the game saw, checked against facts the game cannot know by itself.
    EXPECT_EQ(run.values["arith"].at(1), 0x80000000u);
    EXPECT_EQ(run.values["preempt"].at(0), preemption ? 1u : 0u); // switched while spinning
    EXPECT_EQ(run.values["preempt"].at(2), preemption ? 1u : 0u); // switched when interrupts came back
    EXPECT_EQ(run.values["dma"].at(0), table_checksum(read_file(image("testgame.z64"))));
    EXPECT_EQ(run.values["controller"].at(0), 0x5u);        // ports 0 and 2 answer
    EXPECT_EQ(run.values["controller"].at(1), 0x80005200u); // A, full right: (82, 0)
    EXPECT_EQ(run.values["controller"].at(2), 0x40004545u); // full diagonal: (69, 69)
    EXPECT_EQ(run.values["controller"].at(4), 0x00202900u); // half right: (41, 0)
    // 300 frames buffered at 32000 Hz: 1200 bytes less one frame's 533.
    EXPECT_EQ(run.values["audio"].at(2), 300u * 4 - TG_AUDIO_RATE / 60);

    // The renderer got the game's display lists, from copies of the task records.
    const uint32_t display_list = run.values["gfx"].at(1);
    for (uint32_t i = 0; i < TG_GFX_TASK_COUNT; i++) {
        char line[160];
        std::snprintf(
            line, sizeof(line),
            "host: gfx task %u type 1 dl 0x%08x commands e7000000:00000000 fa000000:%08x df000000:00000000",
            i, display_list, 0x11223344u + i);
        EXPECT_TRUE(run.has_line(line)) << line;
    }
    // The graphics scenes followed as tasks of their own, their lists as the host builds them.
    const std::vector<uint32_t>& blocks = run.values["draw"];
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[3], uint32_t(TG_DRAW_TASK_COUNT));
    const struct {
        uint32_t words;
        void (*build)(uint32_t*, uint32_t);
    } scenes[] = {{TG_SCENE_WORDS, tg_gfx_scene_build},
                  {TG_LIT_WORDS, tg_gfx_scene_lit_build},
                  {TG_2D_WORDS, tg_gfx_scene_2d_build}};
    for (uint32_t i = 0; i < TG_DRAW_TASK_COUNT; i++) {
        std::vector<uint32_t> block(scenes[i].words);
        scenes[i].build(block.data(), blocks[i]);
        char word[64];
        std::snprintf(word, sizeof(word), "host: gfx task %u type 1 dl 0x%08x commands",
                      TG_GFX_TASK_COUNT + i, blocks[i]);
        std::string line = word;
        for (uint32_t c = 0; c < 8; c++) {
            std::snprintf(word, sizeof(word), " %08x:%08x", block[2 * c], block[2 * c + 1]);
            line += word;
            if ((block[2 * c] >> 24) == 0xDF) {
                break;
            }
        }
        EXPECT_TRUE(run.has_line(line)) << line;
    }
    EXPECT_TRUE(run.has_line("host: rumble port 0 on"));
    EXPECT_TRUE(run.has_line("host: rumble port 0 off"));
    EXPECT_TRUE(run.has_line("host: audio rate 32000"));
    // Console memory keeps host-order words, so each word's two samples reach the host swapped.
    EXPECT_TRUE(run.has_line("host: audio samples 128 first -5900 -6000"));
}

INSTANTIATE_TEST_SUITE_P(Preemption, TestGameScenes, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

// The game's functions from the live generator report what the compiled ones report. A guest thread
// destroyed while it waits, and every parked guest thread at shutdown, is unwound through the frames
// of live code that called into the runtime.
TEST_F(TestGameRun, LiveCodeReportsTheSame) {
    GameRun compiled = run_game(image("testgame.z64"), "--preemption on");
    GameRun live = run_game(image("testgame.z64"), "--preemption on --live");
    SCOPED_TRACE(live.output);
    EXPECT_EQ(live.exit_code, 0);
    for (const char* name : kSceneNames) {
        EXPECT_EQ(live.scenes[name], "pass") << name;
    }
    // Everything but the measured times is the same.
    for (const char* name :
         {"arith", "threads", "mesgq", "preempt", "dma", "controller", "gfx", "audio", "draw"}) {
        EXPECT_EQ(live.values[name], compiled.values[name]) << name;
    }
}

// The game calls its routine at a fixed game address through the function map: alone it answers for
// itself, with the game layer the hook plan's routine stands there; compiled and live code alike.
TEST_F(TestGameRun, FixedRoutineAnswersFromWhatTheMapHolds) {
    const struct {
        const char* options;
        uint32_t answer;
    } cases[] = {
        {"", TG_LAYOUT_ANSWER},
        {"--live", TG_LAYOUT_ANSWER},
        {"--game-layer", 0},
        {"--live --game-layer", 0},
    };
    for (const auto& c : cases) {
        GameRun run = run_game(image("testgame.z64"), c.options);
        std::string trace = c.options;
        trace.append("\n").append(run.output);
        SCOPED_TRACE(trace);
        EXPECT_EQ(run.exit_code, 0);
        for (const char* name : kSceneNames) {
            EXPECT_EQ(run.scenes[name], "pass") << name;
        }
        EXPECT_EQ(run.values["layout"], std::vector<uint32_t>{c.answer});
    }
}

// The same runtime boots each byte order of the image and stores it in the console's order.
class TestGameByteOrders : public TestGameRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(TestGameByteOrders, BootsAndStoresTheConsoleOrder) {
    GameRun run = run_game(image(GetParam()));
    SCOPED_TRACE(run.output);
    EXPECT_TRUE(run.has_line("select_rom: 0"));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.scenes["dma"], "pass");
    const std::vector<fs::path> stored = stored_files(".z64");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(read_file(stored[0]) == read_file(image("testgame.z64")));
}

INSTANTIATE_TEST_SUITE_P(Images, TestGameByteOrders,
                         ::testing::Values("testgame.z64", "testgame.v64", "testgame.n64"),
                         [](const auto& info) { return std::string(info.param).substr(9); });

// A changed image is refused and nothing is stored or run: a byte of the header name makes it another
// game, a byte of the code the right game in a version this program does not know.
TEST_F(TestGameRun, ChangedImageIsRefused) {
    struct Case {
        size_t offset;
        const char* answer;
    };
    const Case cases[] = {{0x20, "select_rom: 3"},
                          {0x1000 + 0x40, "select_rom: 5"},
                          {TG_ROM_TABLE_OFFSET + 5, "select_rom: 5"}};
    const Bytes original = read_file(image("testgame.z64"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        Bytes changed = original;
        changed[c.offset] ^= 0x01;
        const fs::path path = data_dir_ / "changed.img";
        write_file(path, changed);
        GameRun run = run_game(path);
        EXPECT_TRUE(run.has_line(c.answer)) << run.output;
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_TRUE(run.scenes.empty());
        EXPECT_TRUE(stored_files(".z64").empty());
    }
}

// A mistyped number is refused with its reason and the usage text, never run as another value.
TEST_F(TestGameRun, BadSceneAndRateValuesAreRefused) {
    struct Case {
        const char* options;
        const char* reason;
    };
    const Case cases[] = {
        {"--draw --scene xyz", "--scene xyz: not a scene number"},
        {"--draw --scene 99", "--scene 99: not a scene number"},
        {"--draw --scene -1", "--scene -1: not a scene number"},
        {"--draw --game-rate abc", "--game-rate abc: not a rate that divides 60"},
        {"--draw --game-rate 0", "--game-rate 0: not a rate that divides 60"},
        {"--draw --game-rate 45", "--game-rate 45: not a rate that divides 60"},
        {"--draw --game-rate 30x", "--game-rate 30x: not a rate that divides 60"},
        {"--draw --refresh-rate 5", "--refresh-rate 5: not a refresh rate"},
        {"--draw --refresh-rate 60hz", "--refresh-rate 60hz: not a refresh rate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const GameRun run = run_game(image("testgame.z64"), c.options);
        EXPECT_EQ(run.exit_code, 3) << run.output;
        EXPECT_NE(run.output.find(c.reason), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("usage: "), std::string::npos) << run.output;
        EXPECT_TRUE(run.scenes.empty());
    }
}

// The EEPROM save outlives the runtime: the second run finds and checks the first run's save.
TEST_F(TestGameRun, SaveSurvivesARestart) {
    GameRun first = run_game(image("testgame.z64"));
    ASSERT_EQ(first.scenes.at("eeprom"), "pass") << first.output;
    const std::vector<uint32_t> fresh = first.values.at("eeprom"); // kind, previous run, verified, run
    EXPECT_EQ(fresh, (std::vector<uint32_t>{1, 0, 0, 1}));

    const std::vector<fs::path> saves = stored_files(".bin");
    ASSERT_EQ(saves.size(), 1u);
    const Bytes save = read_file(saves[0]);
    ASSERT_EQ(save.size(), 512u);
    EXPECT_EQ(std::string(save.begin(), save.begin() + 4), "VTGS");
    EXPECT_EQ(save[7], 1);
    EXPECT_EQ(save[504], 0xF0); // the last block

    GameRun second = run_game(image("testgame.z64"));
    ASSERT_EQ(second.scenes.at("eeprom"), "pass") << second.output;
    EXPECT_EQ(second.values.at("eeprom"), (std::vector<uint32_t>{1, 1, 1, 2}));
}

} // namespace
