// The diagnostics' section-table wrappers over game code: velto-testgame runs the test game's model road
// (its model, node and matrix routines at the addresses the wrappers stand at) through the game layer, and
// the ledger the routines keep shows every call of every wrapped routine, once each, in the game's order,
// with the values the game computes; the composed matrix is the float product of parent and local and the
// fixed-point matrix its conversion. The ledger is the same with the model switches on, and the same as
// that of a run whose routines the live generator translates.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "game_diagnostics/csv_rows.h"
#include "support/program_run.h"
#include "testgame/model_road.h"
#include "tree_paths.h"

namespace fs = std::filesystem;

namespace {

struct Entry {
    uint32_t address, a0, a1, result;
    bool operator==(const Entry&) const = default;
};

struct Ledger {
    uint32_t frames = 0;
    uint32_t calls = 0;
    std::array<uint32_t, 16> fixed{};
    std::array<uint32_t, 16> composed{};
    std::vector<Entry> entries;
};

// backpack_check.py over the backpack-flap witness a run of `frames` frames wrote into `out`: whether
// its rows, counters and anomalies follow the road's rules; what it said in `said`.
bool backpack_files_follow_the_draws(const fs::path& out, uint32_t frames, std::string& said) {
    return velto_test::runCommand(std::string(PYTHON3) + " '" + VELTO_SOURCE_DIR +
                                      "/tests/game_diagnostics/backpack_check.py' " + std::to_string(frames) +
                                      " '" + (out / "velto-backpack-flap-witness.csv").string() + "' '" +
                                      (out / "velto-backpack-flap-status.txt").string() + "' '" +
                                      (out / "velto-backpack-flap-anomalies.txt").string() + "' 2>&1",
                                  said);
}

std::ostream& operator<<(std::ostream& out, const Entry& e) {
    char text[64];
    std::snprintf(text, sizeof(text), "%08X (%08X, %08X) -> %08X", e.address, e.a0, e.a1, e.result);
    return out << text;
}

bool parse_ledger(const std::string& text, Ledger& ledger) {
    std::istringstream in(text);
    std::string word;
    if (!(in >> word >> ledger.frames) || word != "frames" || !(in >> word >> ledger.calls) ||
        word != "calls") {
        return false;
    }
    for (auto* block : {&ledger.fixed, &ledger.composed}) {
        in >> word;
        for (uint32_t& w : *block) {
            in >> std::hex >> w;
        }
    }
    // The calls, then the feather ledger's lines (read by the feather report's check).
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line) && line.rfind("feather", 0) != 0) {
        Entry e{};
        std::istringstream fields(line);
        if (!(fields >> std::hex >> e.address >> e.a0 >> e.a1 >> e.result)) {
            return false;
        }
        ledger.entries.push_back(e);
    }
    return true;
}

uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

constexpr uint32_t kFrames = 6;

class ModelRoad : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("velto-model-road-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Runs the scenario; the ledger, or an empty one (with the output traced) when the run failed. With
    // `output_file` the run's output goes to that file instead of a pipe, so no write of the run waits on
    // this process reading it.
    Ledger run(const std::string& name, const std::string& environment, const std::string& options = "",
               uint32_t frames = kFrames, const std::string& scenario = "model",
               const fs::path& output_file = {}) {
        const fs::path ledger_file = folder_ / (name + ".ledger");
        const std::string command =
            "env XDG_DATA_HOME='" + folder_.string() + "' " + environment + " '" + RUNNER_PATH +
            "' --image '" + TESTGAME_DIR + "/testgame.z64' --scenario " + scenario + " --frames " +
            std::to_string(frames) + " --ledger '" + ledger_file.string() + "' " + options +
            (output_file.empty() ? "" : " >'" + output_file.string() + "'") + " 2>&1";
        std::string output;
        const bool ran = velto_test::runCommand(command, output);
        if (!output_file.empty()) {
            output = velto_test::readFile(output_file);
        }
        EXPECT_TRUE(ran) << name << ":\n" << output;
        output_ = output;
        std::ifstream in(ledger_file);
        std::stringstream text;
        text << in.rdbuf();
        Ledger ledger;
        EXPECT_TRUE(parse_ledger(text.str(), ledger)) << name << ":\n" << text.str();
        return ledger;
    }

    fs::path folder_;
    std::string output_; // of the last run
};

// The calls of model frames 1..kFrames as the routines make them, from the addresses the first frame
// shows (the game's own records).
std::vector<Entry> expected_calls(const std::vector<Entry>& seen) {
    constexpr size_t head = 4; // the per-frame functions before the model's
    const uint32_t table = seen.at(head + 0).a0;
    const uint32_t bin = seen.at(head + 0).result;
    const uint32_t player = seen.at(head + 1).a0;
    const uint32_t resource_record = seen.at(head + 2).result;
    const uint32_t node0 = seen.at(head + 3).a1; // the first node tuple: (bin, node)
    const uint32_t node1 = node0 + 16;
    const uint32_t matrix0 = seen.at(head + 4).result;
    const uint32_t parent = seen.at(head + 10).a0;
    const uint32_t local = seen.at(head + 10).a1;
    const uint32_t fixed = seen.at(head + 11).a0;
    const uint32_t list = seen.at(TG_ROAD_CALLS_PER_FRAME - 2).a0;
    const uint32_t skeleton = seen.at(TG_ROAD_CALLS_PER_FRAME - 2).a1;
    const uint32_t stack1 = matrix0 + 64;
    std::vector<Entry> calls;
    for (uint32_t f = 1; f <= kFrames; ++f) {
        calls.push_back({0x800151BC, f, 0, f});
        calls.push_back({0x8001443C, f, 0, f});
        calls.push_back({0x80014148, f, 0, f});
        // A looping clip a frame a tick; its words are checked by the feather report's run.
        calls.push_back({0x8008C894, player, bits(static_cast<float>(f)), (7u << 16) | (2u << 8)});
        calls.push_back({0x80092B04, table, TG_ROAD_RESOURCE, bin});
        calls.push_back({0x80098BA8, player, 0, bin});
        calls.push_back({0x800D674C, TG_ROAD_RESOURCE, 0, resource_record});
        for (uint32_t i = 0; i < TG_ROAD_NODES; ++i) {
            const uint32_t node = i == 0 ? node0 : node1;
            const uint32_t tuple = (i << 16) | TG_ROAD_RESOURCE;
            calls.push_back({0x800DE2A4, bin, node, tuple});
            calls.push_back({0x800E2180, node, i, matrix0 + 64 * i});
            calls.push_back({0x800E2AA4, node, bin, tuple ^ f});
        }
        calls.push_back({0x800DE448, player, f, 2});
        calls.push_back({0x80019AA0, parent, local, stack1});
        calls.push_back({0x80018C28, fixed, stack1, 0}); // result: checked against the matrix below
        calls.push_back({0x800ADE2C, node0, matrix0, f});
        calls.push_back({0x800DCF48, node0, f, stack1});
        for (uint32_t id : {3u, 42u, 43u, 100u}) {
            calls.push_back({0x800E0B8C, player, id, id * 0x10000 + f + 2 * id + TG_ROAD_RESOURCE});
        }
        calls.push_back({0x800E0E94, player, 3 * f, 15 * f});
        calls.push_back({0x800AE8A8, list, skeleton, TG_FEATHER_BONES + 0x5A}); // count + additive byte 8
        calls.push_back({0x800AE820, list, skeleton, TG_FEATHER_BONES});
    }
    return calls;
}

TEST_F(ModelRoad, WrappedRoutinesRunOnceEachWithTheGamesValues) {
    const Ledger off = run("off", "");
    ASSERT_EQ(off.frames, kFrames);
    ASSERT_EQ(off.calls, kFrames * TG_ROAD_CALLS_PER_FRAME);
    ASSERT_EQ(off.entries.size(), off.calls);

    std::vector<Entry> expected = expected_calls(off.entries);
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i].address == 0x80018C28) {
            expected[i].result = off.entries[i].result;
        }
        EXPECT_EQ(off.entries[i], expected[i]) << "call " << i;
    }

    // The last frame's matrices: parent x local in float, then the console's fixed-point layout.
    const float turn[8][2] = {
        {1.0f, 0.0f},  {0.70710677f, 0.70710677f},   {0.0f, 1.0f},  {-0.70710677f, 0.70710677f},
        {-1.0f, 0.0f}, {-0.70710677f, -0.70710677f}, {0.0f, -1.0f}, {0.70710677f, -0.70710677f},
    };
    float parent[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1.5f, -0.25f, 3.0f, 1.0f};
    float local[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0.125f, 0, 1};
    const float c = turn[kFrames & 7][0];
    const float s = turn[kFrames & 7][1];
    local[0] = c, local[1] = s, local[4] = -s, local[5] = c;
    float composed[16];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += parent[i * 4 + k] * local[k * 4 + j];
            }
            composed[i * 4 + j] = sum;
        }
    }
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(off.composed[i], bits(composed[i])) << "composed " << i;
    }
    for (int i = 0; i < 16; i += 2) {
        const auto a = static_cast<uint32_t>(static_cast<int32_t>(composed[i] * 65536.0f));
        const auto b = static_cast<uint32_t>(static_cast<int32_t>(composed[i + 1] * 65536.0f));
        EXPECT_EQ(off.fixed[i / 2], (a & 0xFFFF0000u) | (b >> 16)) << "integer word " << i / 2;
        EXPECT_EQ(off.fixed[8 + i / 2], (a << 16) | (b & 0xFFFFu)) << "fraction word " << i / 2;
    }
    EXPECT_EQ(off.entries[kFrames * TG_ROAD_CALLS_PER_FRAME - 10].result, off.fixed[0]);

    // The switches the wrappers read change nothing the game sees.
    const Ledger on = run("on", "VELTO_DIAG=1 VELTO_DIAG_SECONDARY_SWAY=1 VELTO_DIAG_BACKPACK_FLAP=1 "
                                "VELTO_DIAG_P09_LOCAL_PAIR_SNAPSHOT=1 VELTO_DIAG_FEATHER_ANIM_SAMPLE_TIME=1 "
                                "VELTO_DIAG_INTERVAL_MS=100000");
    EXPECT_EQ(on.entries, off.entries);
    EXPECT_EQ(on.fixed, off.fixed);
    EXPECT_EQ(on.composed, off.composed);

    // The routines translated by the live generator instead of ahead of time give the same ledger.
    const Ledger live = run("live", "", "--live");
    EXPECT_EQ(live.entries, off.entries);
    EXPECT_EQ(live.fixed, off.fixed);
    EXPECT_EQ(live.composed, off.composed);
}

// The whole road (backpack, player scope, model-tree draw) leaves the same ledger, matrices and feather
// ledger through the game layer with every switch off, with every switch on, and in the image without the
// diagnostics' host functions (the translations in the section table where it names the wrappers).
TEST_F(ModelRoad, HostFunctionsLeaveWhatTheUnwrappedImageLeaves) {
    constexpr uint32_t frames = 12;
    auto text = [&](const std::string& name, const std::string& environment, const std::string& options) {
        const Ledger ledger = run(name, environment, options, frames, "backpack+sway+tree");
        EXPECT_EQ(ledger.frames, frames) << name;
        return velto_test::readFile(folder_ / (name + ".ledger"));
    };
    const std::string unwrapped = text("unwrapped", "", "--unwrapped");
    ASSERT_NE(unwrapped.find("feather"), std::string::npos) << unwrapped;
    EXPECT_EQ(text("off", "", ""), unwrapped);
    const fs::path diag = folder_ / "diag";
    fs::create_directories(diag);
    EXPECT_EQ(
        text("on",
             "VELTO_DIAG=1 VELTO_DIAG_TIMING=1 VELTO_DIAG_DIRECTION=1 VELTO_DIAG_ATTRACT=1 "
             "VELTO_DIAG_SECONDARY_SWAY=1 VELTO_DIAG_BACKPACK_FLAP=1 VELTO_DIAG_P09_LOCAL_PAIR_SNAPSHOT=1 "
             "VELTO_DIAG_FEATHER_ANIM_SAMPLE_TIME=1 VELTO_DIAG_INTERVAL_MS=100000 VELTO_DIAG_DIR='" +
                 diag.string() + "'",
             ""),
        unwrapped);
}

// The feather reports over 300 model frames. The sample-time report's rows and status file agree with
// what a Python reading of the road's feather ledger works out by the report's rules, every kind of row
// shows, and the rows stop at the bound. The producer's rows take apart what the pose routines left as
// scipy does, and bone 103 turns as the ledger says.
TEST_F(ModelRoad, FeatherReportsAgreeWithTheLedger) {
    const fs::path out = folder_ / "diag";
    fs::create_directories(out);
    run("feather",
        "VELTO_DIAG_FEATHER_ANIM_SAMPLE_TIME=1 VELTO_DIAG_SECONDARY_SWAY=1 VELTO_DIAG_DIR='" + out.string() +
            "'",
        "", 300);
    EXPECT_NE(output_.find("[velto-feather-anim] enabled schema=P09_FEATHER_ANIM_SAMPLE_TIME_V1 max_rows=384 "
                           "wrap=poanim_update+AE8A8_precompose\n"),
              std::string::npos)
        << output_;
    const std::string command = std::string(PYTHON3) + " '" + VELTO_SOURCE_DIR +
                                "/tests/game_diagnostics/feather_report_check.py' '" +
                                (folder_ / "feather.ledger").string() + "' '" +
                                (out / "velto-feather-anim-sample-time.csv").string() + "' '" +
                                (out / "velto-feather-anim-sample-time-status.txt").string() + "' 2>&1";
    std::string said;
    EXPECT_TRUE(velto_test::runCommand(command, said)) << said;

    // The producer rows of both pose routines, against the ledger's turn of bone 103 and scipy.
    std::string producer;
    EXPECT_TRUE(velto_test::runCommand(std::string(PYTHON3) + " '" + VELTO_SOURCE_DIR +
                                           "/tests/game_diagnostics/producer_check.py' '" +
                                           (folder_ / "feather.ledger").string() + "' '" +
                                           (out / "velto-skerrow-feather-producer.csv").string() + "' 2>&1",
                                       producer))
        << producer;
    // The secondary-sway status the exit wrote, with the producer's counts of the run.
    const std::string status = velto_test::readFile(out / "velto-secondary-sway-status.txt");
    EXPECT_EQ(status.rfind("REASON=shutdown\n", 0), 0u) << status;
    for (const char* line : {"\nAE8A8_HITS=300\nAE820_HITS=300\nPRODUCER_SAMPLES=2400\n",
                             "\nFEATHER_ROTATION_SAMPLES=300\n", "\nFEATHER_LAST_QUATERNION_FLIP=NO\n"}) {
        EXPECT_NE(status.find(line), std::string::npos) << line << status;
    }
}

// The backpack-flap witness over the road's backpack draws: every row, the counters and the anomalies
// file agree with a Python reading of the road's rules, over a run whose anomalies the last 256 samples
// still hold and one whose anomalies they no longer hold. The road's calls are the same with the switch
// on as with it off.
TEST_F(ModelRoad, BackpackWitnessFollowsTheBackpackDraws) {
    const Ledger off = run("backpack-off", "", "", 12, "backpack");
    ASSERT_EQ(off.frames, 12u);
    for (const uint32_t frames : {12u, 100u}) {
        const fs::path out = folder_ / ("backpack-" + std::to_string(frames));
        fs::create_directories(out);
        const Ledger on =
            run("backpack-" + std::to_string(frames),
                "VELTO_DIAG_BACKPACK_FLAP=1 VELTO_DIAG_DIR='" + out.string() + "'", "", frames, "backpack");
        EXPECT_NE(output_.find("[velto-backpack] enabled; wrap=func_800D674C/func_800DE448/func_800E2180; "
                               "filter=backpack model_bin; bounded CSV/anomaly files flush on first "
                               "dual-mtx/anomaly/shutdown\n"),
                  std::string::npos)
            << output_;
        if (frames == 12) {
            EXPECT_EQ(on.entries, off.entries);
        }
        std::string said;
        EXPECT_TRUE(backpack_files_follow_the_draws(out, frames, said)) << frames << " frames: " << said;
    }
}

// The secondary-sway model and bone reports over the road drawn in the player's scope, with the backpack
// witness on beside them: one model row a frame naming the player, its slot, the drawn bin and the
// header the bin carries; a bone row for each tracked bone animation and a hip row a frame with the
// arguments the game passed; counters that agree. The feather matrix rows of the snout and feather 103
// hold what the game composed and converted (Python). The backpack rows are the same as without the
// scope.
TEST_F(ModelRoad, SwayModelReportsFollowThePlayersScope) {
    constexpr uint32_t frames = 12;
    const fs::path out = folder_ / "sway";
    fs::create_directories(out);
    const Ledger ledger =
        run("sway",
            "VELTO_DIAG_SECONDARY_SWAY=1 VELTO_DIAG_BACKPACK_FLAP=1 VELTO_DIAG_P09_LOCAL_PAIR_SNAPSHOT=1 "
            "VELTO_DIAG_DIR='" +
                out.string() + "'",
            "", frames, "backpack+sway");
    uint32_t player = 0, bin = 0, node0 = 0;
    for (const Entry& e : ledger.entries) {
        if (e.address == 0x80098BA8 && player == 0) {
            player = e.a0;
        } else if (e.address == 0x80092B04 && e.a1 == 1 && bin == 0) {
            bin = e.result;
        } else if (e.address == 0x800DE2A4 && node0 == 0) {
            node0 = e.a1;
        }
    }
    ASSERT_NE(bin, 0u);
    auto hex = [](uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", value);
        return std::string(text);
    };
    char first[160];
    std::snprintf(
        first, sizeof first,
        "[velto-sway] first 800926D8 DE448 player=%08x slot=0 bin=%08x resource=62b magic=b gtype=0 "
        "bones=66\n",
        player, bin);
    EXPECT_NE(output_.find(first), std::string::npos) << output_;

    const auto model = diag_test::csv_rows(velto_test::readFile(out / "velto-secondary-sway-model.csv"));
    ASSERT_EQ(model.size(), frames);
    for (uint32_t f = 1; f <= frames; ++f) {
        const std::vector<std::string> expected = {std::to_string(f),
                                                   model[f - 1][1],
                                                   hex(player),
                                                   hex(player),
                                                   "0xFFFFFFFF",
                                                   "0x4",
                                                   "0x62B",
                                                   hex(bin),
                                                   hex(bin),
                                                   "wrap_func_80092444",
                                                   "0x800926D8",
                                                   "0",
                                                   "0xB",
                                                   "0x0",
                                                   "66"};
        EXPECT_EQ(model[f - 1], expected) << "frame " << f;
    }
    const auto bones = diag_test::csv_rows(velto_test::readFile(out / "velto-secondary-sway-bones.csv"));
    ASSERT_EQ(bones.size(), 3 * frames);
    for (size_t i = 0; i < bones.size(); ++i) {
        const uint32_t f = static_cast<uint32_t>(i / 3 + 1), id = std::array{3u, 42u, 100u}[i % 3];
        EXPECT_EQ(bones[i][0], std::to_string(f));
        EXPECT_EQ(bones[i][1], std::to_string(id));
        EXPECT_EQ(bones[i][2], hex(player));
        EXPECT_EQ(bones[i][5], hex(f));
        EXPECT_EQ(bones[i][6], hex(2 * id));
        EXPECT_EQ(bones[i][7], hex(bin)) << "argument five";
        EXPECT_EQ(bones[i][8], hex(node0)) << "argument six";
    }
    const auto hip = diag_test::csv_rows(velto_test::readFile(out / "velto-secondary-sway-hip.csv"));
    ASSERT_EQ(hip.size(), frames);
    for (uint32_t f = 1; f <= frames; ++f) {
        EXPECT_EQ(hip[f - 1][0], std::to_string(f));
        EXPECT_EQ(hip[f - 1][1], std::to_string(TG_ROAD_HIP_BONE));
        EXPECT_EQ(hip[f - 1][2], hex(player));
    }
    const std::string status = velto_test::readFile(out / "velto-secondary-sway-status.txt");
    for (const std::string& line : std::vector<std::string>{
             "OUTER_PLAYER_SCOPE_HITS=12", "FUNC_80092444_IN_PLAYER_SCOPE_HITS=12", "DE448_TOTAL_SEEN=24",
             "DE448_IN_PLAYER_SCOPE_HITS=12", "DE448_CALLSITE_800926D8_HITS=12",
             "PLAYER_MODEL_SAMPLE_WRITES=12", "PLAYER_SCOPE_MAX_DEPTH=1", "REJECT_NO_PLAYER_SCOPE=12",
             "REJECT_WRONG_CALLSITE=0", "REJECT_OTHER=0", "LAST_RESOURCE_ID=0x62B",
             "LAST_MODEL_BIN=" + hex(bin), "LAST_MAGIC=0xB", "LAST_BONE_COUNT=66",
             "LAST_PLAYER_STATE=" + hex(player), "LAST_LOCOMOTION=0x4", "BONE_ANIM_ENTRY_HITS=48",
             "BONE_ANIM_HITS=36", "BONE_ANIM_SAMPLES=36", "DURABLE_0X62B_REGISTER_HITS=36",
             "HIP_CONSUME_ENTRY_HITS=12", "HIP_CONSUME_HITS=12", "HIP_CONSUME_SAMPLES=12",
             // The feather matrix capture: the snout (armed by the local-pair switch)
             // and feather 103 (accepted by the sway switch) each frame, every token
             // freed at the exit.
             "DCF48_IN_TRUE_0X62B_COUNT=24", "DCF48_SNOUT_ACCEPT_COUNT=12", "DCF48_REL_0X11CB8_COUNT=12",
             "SKERROW_FEATHER_62B_PRIMARY_HITS=12", "SNOUT_TRACE_TOKEN_CANDIDATES=24",
             "SNOUT_TRACE_TOKEN_ENQUEUED=24", "SNOUT_TRACE_TOKEN_EXPIRED=24",
             "SNOUT_TRACE_TOKEN_OTHER_REJECT=0",
             "BONE103_STATUS=GUEST:12,MATRIX:12,GMTX:0,VERTEX:0,MATCHED:0,POSTMATCH:0,"
             "NO_INTERP:0,TRI:0",
             // The snout report: five node draws and three geometry nodes a frame, the two armed ones'
             // matrix pointers after 0x800ADE2C; the first 24 node draws' tuples, the five nodes among them.
             "E2AA4_RAW_ENTRY_COUNT=60", "E2AA4_TUPLE_ROWS=24", "E2AA4_SNOUT_ACCEPT_COUNT=0",
             "DCF48_RAW_ENTRY_COUNT=36", "ADE2C_SNOUT_SAMPLES=24"}) {
        EXPECT_NE(status.find("\n" + line + "\n"), std::string::npos) << line;
    }
    const auto snout = diag_test::csv_rows(velto_test::readFile(out / "velto-secondary-sway-snout.csv"));
    ASSERT_EQ(snout.size(), 2 * frames);
    for (size_t i = 0; i < snout.size(); ++i) {
        EXPECT_EQ(snout[i][0], std::to_string(i / 2 + 1));
        EXPECT_EQ(snout[i][2], "DCF48_ADE2C");
        EXPECT_EQ(snout[i][7], i % 2 == 0 ? "0x11CB8" : "0x124A0");
        EXPECT_EQ(snout[i][9], i % 2 == 0 ? "11" : "30");
    }
    EXPECT_EQ(diag_test::csv_rows(velto_test::readFile(out / "velto-secondary-sway-e2aa4-tuples.csv")).size(),
              24u);
    // The composed and converted matrices of both nodes, as the game computes them.
    std::string matrices;
    EXPECT_TRUE(velto_test::runCommand(
        std::string(PYTHON3) + " '" + VELTO_SOURCE_DIR + "/tests/game_diagnostics/matrix_check.py' " +
            std::to_string(frames) + " '" + (out / "velto-skerrow-feather-matrix.csv").string() + "' 1 2>&1",
        matrices))
        << matrices;
    std::string said;
    EXPECT_TRUE(backpack_files_follow_the_draws(out, frames, said)) << said;
}

// One frame's row of the road's enable ledger: what the button-enable step was given and what it left.
struct EnableRow {
    uint32_t frame, self, button, id, held, word0, before, after, result;
    bool operator==(const EnableRow&) const = default;
};

std::vector<EnableRow> enable_rows(const fs::path& ledger_file) {
    std::ifstream in(ledger_file);
    std::vector<EnableRow> rows;
    for (std::string line; std::getline(in, line);) {
        EnableRow r{};
        uint32_t button_id = 0;
        if (std::sscanf(line.c_str(), "enable %u %X %X %X %X %X %X %X", &r.frame, &r.self, &button_id,
                        &r.held, &r.word0, &r.before, &r.after, &r.result) == 8) {
            r.button = button_id >> 16;
            r.id = button_id & 0xFFFF;
            rows.push_back(r);
        }
    }
    return rows;
}

// The lines of one seq whose text starts with `tag`, in order.
std::vector<std::string> step_lines(const std::string& output, const std::string& tag, uint32_t seq) {
    std::vector<std::string> found;
    std::istringstream in(output);
    const std::string mark = " seq=" + std::to_string(seq) + " ";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(tag, 0) == 0 && line.find(mark) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

// The button-enable step, which only the program implements, over 40 frames of the road's attract demo:
// every mix of held and enabled, each with the id's bit set and clear, ids past 31. Its lines while the gate
// passes (trace index up to 35) tell the path the enable ledger's words imply, with the words the game saw
// before and after; past the gate, and with the switch off, it prints nothing, and the game sees the same
// either way.
TEST_F(ModelRoad, ButtonEnableStepLinesFollowTheGame) {
    constexpr uint32_t frames = 40;
    run("enable-off", "", "", frames, "enable");
    EXPECT_EQ(output_.find("[ud5-"), std::string::npos) << output_;
    const std::vector<EnableRow> off = enable_rows(folder_ / "enable-off.ledger");
    run("enable-on", "VELTO_DIAG=1 VELTO_DIAG_ATTRACT=1", "", frames, "enable");
    const std::vector<EnableRow> on = enable_rows(folder_ / "enable-on.ledger");
    ASSERT_EQ(on.size(), frames);
    EXPECT_EQ(on, off);

    std::map<std::string, int> paths;
    for (const EnableRow& r : on) {
        SCOPED_TRACE("frame " + std::to_string(r.frame));
        const uint32_t bit = 1u << (r.id % 32);
        const bool held = (r.held >> r.button & 1) != 0;
        const bool enabled = (r.word0 & bit) != 0;
        // What the game saw: the step's rule.
        const uint32_t after = !held ? r.before | bit : enabled ? r.before : r.before & ~bit;
        EXPECT_EQ(r.after, after);
        EXPECT_EQ(r.result, held ? after & bit : 0u);
        // The step's own count, from 1: no other caller in the road.
        const uint32_t seq = r.frame;
        const std::vector<std::string> enter = step_lines(output_, "[ud5-poinput-979d8] enter", seq);
        const std::vector<std::string> steps = step_lines(output_, "[ud5-host-step]", seq);
        const std::vector<std::string> writes = step_lines(output_, "[ud5-enable-write-helper]", seq);
        const std::vector<std::string> leave = step_lines(output_, "[ud5-poinput-979d8] leave", seq);
        if (r.frame - 1 > 35) {
            EXPECT_TRUE(enter.empty() && steps.empty() && writes.empty() && leave.empty());
            continue;
        }
        const std::string glidx = " glidx=" + std::to_string(r.frame - 1) + " ";
        char text[256];
        ASSERT_EQ(enter.size(), 1u);
        std::snprintf(text, sizeof text, " self=%08x btn=%u in_id=%u key=", r.self, r.button, r.id);
        EXPECT_NE(enter[0].find(glidx + std::string(text + 1)), std::string::npos) << enter[0];
        std::snprintf(text, sizeof text, " prev=%u map=%u button_word=%08x input=", 0x10 + r.button, r.button,
                      0xB0000000u | r.button);
        EXPECT_NE(enter[0].find(text), std::string::npos) << enter[0];
        std::snprintf(text, sizeof text, " enabled_word0=%08x enabled_word4=%08x ra=", r.word0, r.before);
        EXPECT_NE(enter[0].find(text), std::string::npos) << enter[0];

        const char* path = !held ? "path=UNHELD" : enabled ? "path=HELD_ENABLED" : "path=HELD_DISABLED";
        ++paths[path];
        // Each path with the bit set before the step as well as clear: a held, disabled id loses its bit.
        ++paths[std::string(path) + ((r.before & bit) != 0 ? " set" : " clear")];
        ASSERT_GE(steps.size(), 3u);
        EXPECT_NE(steps[0].find(glidx + "step=held_evaluated held=" + (held ? "1" : "0")), std::string::npos)
            << steps[0];
        bool path_shown = false;
        for (const std::string& line : steps) {
            path_shown = path_shown || line.find(path) != std::string::npos;
        }
        EXPECT_TRUE(path_shown) << path;
        // One write of the bit unless it was left alone, with the words before and after.
        ASSERT_EQ(writes.size(), held && enabled ? 0u : 1u);
        if (!writes.empty()) {
            std::snprintf(text, sizeof text, " id=%u arg=%u pc=%s ", r.id, held ? 0u : 1u,
                          held ? "800979CC" : "800979B0");
            EXPECT_NE(writes[0].find(text), std::string::npos) << writes[0];
            std::snprintf(text, sizeof text, " old0=%08x new0=%08x old4=%08x new4=%08x", r.word0, r.word0,
                          r.before, r.after);
            EXPECT_NE(writes[0].find(text), std::string::npos) << writes[0];
        }
        ASSERT_EQ(leave.size(), 1u);
        std::snprintf(text, sizeof text, " v0=%u (raw=%08x)", r.result, r.result);
        EXPECT_NE(leave[0].find(glidx + std::string(text + 1)), std::string::npos) << leave[0];
    }
    for (const char* path : {"path=UNHELD", "path=HELD_ENABLED", "path=HELD_DISABLED"}) {
        EXPECT_GT(paths[std::string(path) + " set"], 0) << path;
        EXPECT_GT(paths[std::string(path) + " clear"], 0) << path;
    }
}

// The attract demos of the road's demo variant, 80 frames (demo 1, demo 5 on its map with a jump past
// position 1000, demo 4, demo 5 again, demo 8 around a gameplay frame, gameplay): the parity rows, the ud5
// window's lines, the camera input chain's, the ud4 setters', the demo7 hooks' and the overlay dispatcher's
// (around the overlays the demo calls through the game's stubs) agree in Python with the demo ledger's words
// frame by frame, and the game's ledger (its calls, matrices, demo words and records) is the same with every
// switch off as with each on.
TEST_F(ModelRoad, AttractDemoTracesFollowTheDemoLedger) {
    constexpr uint32_t frames = 80;
    run("demo-off", "", "", frames, "demo");
    const std::string off_ledger = velto_test::readFile(folder_ / "demo-off.ledger");
    ASSERT_NE(off_ledger.find("\ndemo 00000050 "), std::string::npos) << off_ledger;
    const struct {
        const char* mode;
        const char* environment;
    } kRuns[] = {
        {"off", ""},
        {"parity", "VELTO_DIAG_DEMO1_PARITY=1"},
        {"ud5", "VELTO_DIAG_UD5=1 VELTO_DIAG_ATTRACT=1"},
        {"ud4", "VELTO_DIAG_ATTRACT=1 VELTO_UD4_WALKSTART=1"},
        {"target", "VELTO_DIAG_DEMO1_TARGET=1"},
        {"projectile", "VELTO_DIAG_DEMO1_PROJECTILE=1"},
        {"dispatch", "VELTO_DIAG_ATTRACT=1 VELTO_UD4_WALKSTART=1 VELTO_DIAG_DEMO_PATH=1"},
        {"demo7", "VELTO_DIAG_DEMO7_DRIFT=1"},
    };
    for (const auto& r : kRuns) {
        const std::string name = std::string("demo-") + r.mode;
        if (*r.environment != '\0') {
            run(name, r.environment, "", frames, "demo");
            EXPECT_EQ(velto_test::readFile(folder_ / (name + ".ledger")), off_ledger) << r.mode;
        } else {
            run(name, "", "", frames, "demo");
        }
        const fs::path output = folder_ / (name + ".out");
        std::ofstream(output) << output_;
        std::string said;
        EXPECT_TRUE(velto_test::runCommand(
            std::string(PYTHON3) + " '" + VELTO_SOURCE_DIR + "/tests/game_diagnostics/demo_check.py' '" +
                (folder_ / (name + ".ledger")).string() + "' '" + output.string() + "' " + r.mode + " 2>&1",
            said))
            << r.mode << ":\n"
            << said;
    }
}

// A write to standard error as `strace -xx` prints the call: its bytes, and how many of them it
// returned. A call the process's exit ended before strace saw it return has no count: strace 6 prints
// "= ?" (with " <unavailable>" at times) for it, earlier ones "<unfinished ...>".
struct TracedWrite {
    std::string data;
    std::optional<size_t> written;
};

std::optional<TracedWrite> traced_write(const std::string& line) {
    const size_t call = line.find("write(2, \"");
    if (call == std::string::npos) {
        return std::nullopt;
    }
    TracedWrite traced;
    size_t at = call + 10;
    for (; at + 3 < line.size() && line.compare(at, 2, "\\x") == 0; at += 4) {
        traced.data += static_cast<char>(std::stoi(line.substr(at + 2, 2), nullptr, 16));
    }
    // "..., SIZE) = WRITTEN"; "..., SIZE) = ?" or "..., SIZE <unfinished ...>" for a call the exit ended.
    const size_t result = line.find(") = ", at);
    if (result != std::string::npos && std::isdigit(static_cast<unsigned char>(line[result + 4]))) {
        traced.written = std::strtoull(line.c_str() + result + 4, nullptr, 10);
    }
    return traced;
}

TEST(TracedWrites, ReadAsStraceSixPrintsThem) {
    const struct {
        const char* line;
        bool to_stderr;
        std::optional<size_t> written;
    } kLines[] = {
        {R"(write(2, "\x5b\x61\x5d\x0a", 4) = 4)", true, 4},
        {R"(write(2, "\x5b\x61\x5d\x0a", 4) = 3)", true, 3},
        {R"(write(2, "\x5b\x61\x5d\x0a", 4) = ?)", true, std::nullopt},
        {R"(write(2, "\x5b\x61\x5d\x0a", 4) = ? <unavailable>)", true, std::nullopt},
        {R"(write(2, "\x5b\x61\x5d\x0a", 4 <unfinished ...>)", true, std::nullopt},
        {R"(write(1, "\x5b\x61\x5d\x0a", 4) = 4)", false, std::nullopt},
    };
    for (const auto& c : kLines) {
        const std::optional<TracedWrite> traced = traced_write(c.line);
        ASSERT_EQ(traced.has_value(), c.to_stderr) << c.line;
        if (traced) {
            EXPECT_EQ(traced->data, "[a]\n") << c.line;
            EXPECT_EQ(traced->written, c.written) << c.line;
        }
    }
}

// Each diagnostic line leaves the program in one write of its own, whichever thread writes it: the
// switchboard's enabled and report lines (the report thread and the frame tick), the stick override's, the
// feather report's and the button-enable step's. strace records every write of the run's threads.
TEST_F(ModelRoad, EachDiagnosticLineIsOneWrite) {
    const fs::path trace = folder_ / "writes";
    // The leak checker cannot run under ptrace.
    const std::string environment =
        "VELTO_DIAG=1 VELTO_DIAG_TIMING=1 VELTO_DIAG_INTERVAL_MS=200 "
        "VELTO_DIAG_ATTRACT=1 VELTO_DIAG_INPUT_VECTOR=ul VELTO_DIAG_UD5=1 "
        "VELTO_DIAG_DEMO1_PARITY=1 VELTO_DIAG_DEMO1_TARGET=1 VELTO_DIAG_DEMO1_PROJECTILE=1 "
        "VELTO_DIAG_FEATHER_ANIM_SAMPLE_TIME=1 VELTO_DIAG_DIR='" +
        folder_.string() +
        "' ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" "
        "strace -ff -qq -e trace=write -e signal=none -xx -s 65536 -o '" +
        trace.string() + "'";
    // The output to a file: a write to a pipe this process is slow to drain can block, and a thread ended
    // by the process's exit while it waits leaves a line strace saw begin and the output never got.
    run("strace", environment, "", 60, "enable+demo", folder_ / "output");
    std::map<std::string, int> lines;      // tag -> lines written
    std::map<std::string, int> unfinished; // tag -> writes the process's exit cut short (no result)
    int writes = 0;
    const std::vector<std::string> tags = {
        "[velto-diag]",        "[velto-timing]",  "[velto-move]",
        "[velto-input]",       "[attract]",       "[velto-feather-anim]",
        "[ud5-poinput-979d8]", "[ud5-host-step]", "[ud5-enable-write-helper]",
        "[demo1-parity]",      "[ud5-record]",    "[ud5-checkpoint]",
        "[ud5-bce84]",         "[ud5-cam-chain]", "[ud5-111d0]",
        "[ud5-cam-call]",      "[ud5-ca8b4]",     "[ud5-eebf0]",
        "[ud5-ca628]",         "[demo1-tgt]",     "[demo1-proj]",
        "[shot-ovl]",          "[shot-egg]",      "[demo-sync]"};
    // One file per thread ("writes.TID"), so no call is split by another thread's.
    for (const fs::directory_entry& file : fs::directory_iterator(folder_)) {
        if (file.path().filename().string().rfind("writes.", 0) != 0) {
            continue;
        }
        std::ifstream in(file.path());
        for (std::string line; std::getline(in, line);) {
            const std::optional<TracedWrite> traced = traced_write(line);
            if (!traced) {
                continue;
            }
            const std::string& data = traced->data;
            for (const std::string& tag : tags) {
                if (data.rfind(tag, 0) == 0) {
                    ++writes;
                    EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), 1) << data;
                    EXPECT_EQ(data.back(), '\n') << data;
                    if (!traced->written) {
                        ++unfinished[tag];
                        continue;
                    }
                    // The whole line in that one write: a part would leave the rest to another.
                    EXPECT_EQ(*traced->written, data.size()) << line;
                    ++lines[tag];
                }
            }
        }
    }
    for (const std::string& tag : tags) {
        EXPECT_GE(lines[tag], 1) << tag;
        size_t in_output = 0;
        for (size_t at = 0; (at = output_.find(tag, at)) != std::string::npos; at += tag.size()) {
            ++in_output;
        }
        // Every such line of the run's output was one of those writes: none was put together from two. A
        // write the exit cut short may or may not have reached the output.
        EXPECT_GE(in_output, static_cast<size_t>(lines[tag])) << tag;
        EXPECT_LE(in_output, static_cast<size_t>(lines[tag] + unfinished[tag])) << tag;
    }
    EXPECT_GE(lines["[velto-timing]"], 2);
    EXPECT_GT(writes, 0);
}

// The tree report over the road's model-tree draw: the draw at 0x800DE498 names the player's bin in its
// sixth argument, and each node of the bin's root list goes through the tuple routine inside it, each
// geometry node through the feather chain too. Each frame the list head's scan meets all three nodes,
// the snout's two and the feather's one, and the chain adds a row for each geometry node; the tuple rows
// are the three nodes a frame until 48. The same rows come when the function map holds the
// widescreen model-draw hook at that address, which calls the same wrapper.
TEST_F(ModelRoad, TreeReportFollowsTheModelTreeDraw) {
    constexpr uint32_t frames = 12;
    std::vector<std::vector<std::vector<std::string>>> trees;
    for (const char* widescreen : {"", "VELTO_TEST_WS_MODEL_DRAW_ASPECT=1 "}) {
        const fs::path out = folder_ / (std::string("tree") + (*widescreen != 0 ? "-ws" : ""));
        fs::create_directories(out);
        const Ledger ledger =
            run(out.filename().string(),
                std::string(widescreen) + "VELTO_DIAG_SECONDARY_SWAY=1 VELTO_DIAG_DIR='" + out.string() + "'",
                "", frames, "sway+tree");
        uint32_t bin = 0, trees_drawn = 0;
        for (const Entry& e : ledger.entries) {
            if (e.address == 0x80092B04 && e.a1 == 1 && bin == 0) {
                bin = e.result;
            }
            if (e.address == 0x800DE498) {
                EXPECT_EQ(e.result, 3u) << "the root list's three nodes";
                trees_drawn++;
            }
        }
        ASSERT_EQ(bin, TG_ROAD_PLAYER_MODEL);
        EXPECT_GT(trees_drawn, 0u);
        auto hex = [](uint32_t value) {
            char text[16];
            std::snprintf(text, sizeof text, "0x%08X", value);
            return std::string(text);
        };
        const uint32_t head = bin + TG_ROAD_TREE_ROOT, snout = bin + TG_ROAD_SNOUT_NODE,
                       feather = bin + TG_ROAD_FEATHER_NODE;
        const auto tree =
            diag_test::csv_rows(velto_test::readFile(out / "velto-secondary-sway-62b-tree.csv"));
        // A frame's rows: the head's scan, the snout's, the feather chain's row of the snout, the feather's
        // scan and its chain's row.
        struct Row {
            uint32_t list_head, node;
            const char* seam;
            const char* is_head;
        };
        const char* const scan = "DE2A4_SIBLING_SCAN";
        const Row rows[] = {{head, head, scan, "YES"},       {head, snout, scan, "NO"},
                            {head, feather, scan, "NO"},     {snout, snout, scan, "YES"},
                            {snout, feather, scan, "NO"},    {snout, snout, "DCF48", "NO"},
                            {feather, feather, scan, "YES"}, {feather, feather, "DCF48", "NO"}};
        constexpr size_t per_frame = std::size(rows);
        ASSERT_EQ(tree.size(), per_frame * frames);
        for (size_t i = 0; i < tree.size(); ++i) {
            const Row& r = rows[i % per_frame];
            EXPECT_EQ(tree[i][0], std::to_string(i / per_frame + 1)) << i;
            EXPECT_EQ(tree[i][1], hex(bin)) << i;
            EXPECT_EQ(tree[i][2], hex(head)) << i << ": the root from the bin's word at +4";
            EXPECT_EQ(tree[i][3], r.seam) << i;
            EXPECT_EQ(tree[i][4], hex(r.list_head)) << i;
            EXPECT_EQ(tree[i][5], hex(r.node)) << i;
            EXPECT_EQ(tree[i][12], r.is_head) << i;
            EXPECT_EQ(tree[i][14], "0x1") << i << ": the game's second handler table";
        }
        EXPECT_EQ(std::vector<std::string>(tree[1].begin() + 6, tree[1].begin() + 12),
                  (std::vector<std::string>{"0x11CB8", "0x2", "0x800DCF48", "11", "42", "0x7E8"}));
        EXPECT_EQ(std::vector<std::string>(tree[0].begin() + 6, tree[0].begin() + 12),
                  (std::vector<std::string>{"0x11C00", "0x1", "0x800E2AA4", "5", "-2", "0xB8"}));
        const auto tuples =
            diag_test::csv_rows(velto_test::readFile(out / "velto-secondary-sway-de2a4-tuples.csv"));
        ASSERT_EQ(tuples.size(), 3 * frames);
        for (size_t i = 0; i < tuples.size(); ++i) {
            EXPECT_EQ(tuples[i][1], hex(std::array{head, snout, feather}[i % 3])) << i;
        }
        EXPECT_EQ(tuples[0], (std::vector<std::string>{"1", hex(head), "0x11C00", "0x1", "0x800E2AA4", "5",
                                                       "-2", "24", "0xB8"}));
        const std::string status = velto_test::readFile(out / "velto-secondary-sway-status.txt");
        for (const std::string& line :
             std::vector<std::string>{"DE2A4_RAW_ENTRY_COUNT=60", "DE2A4_IN_TRUE_0X62B_COUNT=36",
                                      "DE2A4_TYPE2_COUNT=24", "DE2A4_REL_0X11CB8_COUNT=12",
                                      "DE2A4_LAST_TYPE2_HANDLER=0x800DCF48", "DE2A4_LIST_CONTAINS_0X11CB8=24",
                                      "TREE_CSV_ROWS=96", "TREE_DRAWS_LOGGED=12", "LAST_GEOCMD_MODE=0x1"}) {
            EXPECT_NE(status.find("\n" + line + "\n"), std::string::npos) << line;
        }
        trees.push_back(tree);
    }
    EXPECT_EQ(trees[0], trees[1]) << "the widescreen hook's draw gives the same rows";
}

// The diagnostics that follow game pointers, over a console memory of random words with every switch on:
// no sanitizer report, no write to guest memory, whatever the seed.
TEST_F(ModelRoad, GarbageInGuestMemoryIsOnlyRead) {
    const std::string all_on =
        "VELTO_DIAG=1 VELTO_DIAG_TIMING=1 VELTO_DIAG_DIRECTION=1 VELTO_DIAG_ATTRACT=1 VELTO_DIAG_DEMO_PATH=1 "
        "VELTO_DIAG_DEMO7_DRIFT=1 VELTO_DIAG_DEMO1_PARITY=1 VELTO_DIAG_DEMO1_PROJECTILE=1 "
        "VELTO_DIAG_DEMO1_TARGET=1 VELTO_DIAG_UD5=1 VELTO_UD4_WALKSTART=1 "
        "VELTO_DIAG_FORCED_FACING=1 VELTO_DIAG_BACKPACK_FLAP=1 VELTO_DIAG_SECONDARY_SWAY=1 "
        "VELTO_DIAG_P09_LOCAL_PAIR_SNAPSHOT=1 VELTO_DIAG_FEATHER_ANIM_SAMPLE_TIME=1 VELTO_DIAG_DIR='" +
        folder_.string() + "'";
    for (const char* seed : {"1", "20261219", "18446744073709551615"}) {
        std::string output;
        EXPECT_TRUE(velto_test::runCommand(
            "env " + all_on + " '" + RUNNER_PATH + "' --scenario garbage --seed " + seed + " 2>&1", output))
            << output;
        EXPECT_NE(output.find(std::string("garbage: seed ") + seed + ", 20000 calls, guest memory unchanged"),
                  std::string::npos)
            << output;
        EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
    }
}

} // namespace
