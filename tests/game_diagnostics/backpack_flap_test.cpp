// The backpack-flap witness on a small console memory: backpack assets resolved to model bins, draws of
// those bins around node calls, and nodes whose two matrices the tests fill. The CSV, status and
// anomalies files are read back from a folder of the test's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game/diagnostics/backpack_flap.h"
#include "game_diagnostics/csv_rows.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using velto_diag::BackpackFlapWitness;
using velto_diag::DrawContextStack;

// Feeds a witness the calls a game run would make and reads back what it reports. An asset resolve
// ties a model bin to a resource id, a draw of that bin pushes a context, node calls made while
// that context is on top become CSV rows, and a pop ends the draw. The order matters: a bin drawn
// before its asset is resolved matches resource 0 and its node calls are turned away. The witness
// keeps the counters and files, while the context stack is passed in from the fixture.
constexpr uint32_t kBin = 0x80300000, kOtherBin = 0x80300100, kNode = 0x80301000, kPosition = 0x80302000,
                   kCaller = 0x800E2B10, kDisplayList = 0x80303000, kCommand = 0x80304000;
constexpr int kA0 = 4, kA1 = 5, kA2 = 6, kRa = 31;

// Splits each line at its first '=' only, so a value may hold more of them:
// ASSET_OTHER_05_ID=0x00000900_HITS=1_... keeps everything from 0x00000900 on. A line without '='
// becomes both key and value, and a repeated key keeps its last value.
std::map<std::string, std::string> keys_of(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        keys[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    }
    return keys;
}

// Each test gets a fresh fixture, so counters, "first" flags and the stack start from nothing and
// the exact counts below hold in any test order.
class BackpackFlap : public ::testing::Test {
protected:
    void SetUp() override {
        // 16 MiB, so the console addresses 0x80000000 to 0x80FFFFFF have bytes behind them once
        // masked.
        memory_.assign(16u << 20, 0);
        // Must come before the first probe, which is when the witness creates its CSV here.
        fs::create_directories(folder_);
        // The start time and the process id come back as PROCESS_START_TIME and PID; the start
        // time is also the zero of the elapsed column.
        witness_.start_on_first_call(1'000'000, 4242);
        // A node whose previous matrix lies 0x40 before it and its current one 0x80 after it.
        word(kNode + 0x00, 0x11223344);
        // The top two bytes come out as separate columns, 0xab and 0x19.
        word(kNode + 0x08, 0xAB190000);
        // Only the low half is set, 0x0000FFC0, so the previous matrix is found at 0x80300FC0 only
        // if that half is sign-extended.
        word(kNode + 0x10, static_cast<uint16_t>(-0x40));
        // The current matrix's offset uses the whole word, which lets a later test put a large one
        // here.
        word(kNode + 0x14, 0x80);
        // The two matrices differ by 0.5 in every element, so a row that swapped them or read one
        // twice would fail.
        for (uint32_t i = 0; i < 16; ++i) {
            real(kNode - 0x40 + 4 * i, static_cast<float>(i));
            real(kNode + 0x80 + 4 * i, static_cast<float>(i) + 0.5f);
        }
        real(kPosition, 1.5f), real(kPosition + 4, -2.0f), real(kPosition + 8, 0.25f);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The mask turns 0x80301000 into offset 0x301000. The word is copied in host byte order and
    // nothing checks the range, so addresses must stay within the 16 MiB.
    void word(uint32_t address, uint32_t value) { std::memcpy(&memory_[address & 0x1FFFFFFF], &value, 4); }
    void real(uint32_t address, float value) { word(address, std::bit_cast<uint32_t>(value)); }

    // The draw of `bin` as the wrapper of 0x800DE448 opens it.
    void enter_draw(uint32_t bin) {
        // Leaves a context on stack_ that the test must pop itself if it wants the draw to end.
        GuestCpuContext ctx{};
        ctx.gpr[kA0] = kPosition;
        // The scale travels as float bits in an integer register and is printed as 0.75 in the
        // row.
        ctx.gpr[kA2] = std::bit_cast<uint32_t>(0.75f);
        ctx.gpr[kRa] = 0x80099000;
        // Gives 0 for a bin no backpack asset resolved to. The push still happens then, but the
        // context is inactive, so pops stay paired with draws.
        const uint32_t resource = witness_.match_model_bin(bin);
        witness_.note_de448(bin, resource);
        witness_.push_draw_context(stack_, &ctx, resource, bin);
    }
    // The clock follows the frame at 16 per frame: frame 7 is sampled at 1,000,112, which the row
    // shows as 112 elapsed. Passing memory as false hands over a null pointer to reach that
    // rejection.
    void node_call(uint64_t frame, uint32_t node = kNode, uint32_t caller = kCaller, bool memory = true) {
        GuestCpuContext ctx{};
        ctx.gpr[kA0] = kDisplayList;
        ctx.gpr[kA1] = node;
        ctx.gpr[kA2] = kCommand;
        ctx.gpr[kRa] = caller;
        witness_.sample_e2180(stack_, memory ? memory_.data() : nullptr, &ctx, frame, 1'000'000 + 16 * frame);
    }
    // Built from the live counters, so it is current even when nothing has been flushed.
    std::map<std::string, std::string> status() { return keys_of(witness_.status_text(nullptr)); }
    // Holds what the last status write left, so it tells which event caused a write, not the
    // present counts.
    std::map<std::string, std::string> status_file() {
        return keys_of(velto_test::readFile(folder_ / BackpackFlapWitness::kStatusName));
    }
    std::map<std::string, std::string> anomalies_file() {
        return keys_of(velto_test::readFile(folder_ / BackpackFlapWitness::kAnomaliesName));
    }
    // Shows only rows that have been flushed; tests needing later rows force a flush first.
    std::string csv() { return velto_test::readFile(folder_ / BackpackFlapWitness::kCsvName); }

    // The process id and test name keep parallel runs apart. This member must stay declared before
    // witness_, whose paths are built from it during construction.
    fs::path folder_ =
        fs::temp_directory_path() / ("velto-backpack-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::vector<uint8_t> memory_;
    BackpackFlapWitness witness_{(folder_ / BackpackFlapWitness::kCsvName).string(),
                                 (folder_ / BackpackFlapWitness::kStatusName).string(),
                                 (folder_ / BackpackFlapWitness::kAnomaliesName).string()};
    DrawContextStack stack_;
};

TEST_F(BackpackFlap, ANodeInABackpackDrawIsOneRowWithBothMatrices) {
    witness_.note_asset_resolve(0x621, kBin);
    enter_draw(kBin);
    // Counted as a filter hit because a backpack draw is on top, but it adds no row: one row is
    // expected below.
    witness_.note_e2aa4(stack_);
    node_call(7);

    std::string header;
    const auto rows = diag_test::csv_rows(csv(), &header);
    EXPECT_EQ(header + "\n", BackpackFlapWitness::kCsvHeader);
    ASSERT_EQ(rows.size(), 1u);
    const std::vector<std::string>& r = rows[0];
    // 16 leading columns, the two matrices, then 9 trailing ones.
    ASSERT_EQ(r.size(), 27u);
    // The caller 0x800E2B10 lies between 0x800E2AA4 and 0x800E2C54, which gives the type in column
    // 5.
    const std::vector<std::string> expected_head = {
        "7",          "112",        "0x621",      "0x80300000", "0x80301000", "DUAL_MTX_800E2AA4",
        "0x800e2b10", "0x80304000", "0x11223344", "0xab",       "0x19",       "NA",
        "NA",         "NA",         "NA",         "NONE"};
    for (size_t i = 0; i < expected_head.size(); ++i) {
        EXPECT_EQ(r[i], expected_head[i]) << "column " << i;
    }
    // 0.0f .. 15.0f, then 0.5f .. 15.5f, as their words.
    EXPECT_EQ(r[16].substr(0, 27), "00000000:3f800000:40000000:");
    // 16 words of 8 hex digits and 15 colons: 128 + 15 = 143.
    EXPECT_EQ(r[16].size(), 143u);
    EXPECT_EQ(r[17].substr(0, 18), "3f000000:3fc00000:");
    EXPECT_EQ(r[17].substr(r[17].size() - 8), "41780000");
    // The last two cells are the resolved matrix addresses, kNode - 0x40 and kNode + 0x80.
    const std::vector<std::string> expected_tail = {"NA", "0x80303000", "YES",        "0.75",      "1.5",
                                                    "-2", "0.25",       "0x80300fc0", "0x80301080"};
    for (size_t i = 0; i < expected_tail.size(); ++i) {
        EXPECT_EQ(r[18 + i], expected_tail[i]) << "column " << 18 + i;
    }

    const auto keys = status_file();
    // The first sample writes the status and anomalies files at once, so they can be read here
    // without a shutdown.
    EXPECT_EQ(keys.at("LAST_FLUSH_REASON"), "E2180_FIRST_HIT");
    EXPECT_EQ(keys.at("PROCESS_START_TIME"), "1000000");
    EXPECT_EQ(keys.at("PID"), "4242");
    EXPECT_EQ(keys.at("FIRST_HIT_FRAME"), "7");
    EXPECT_EQ(keys.at("FIRST_HIT_CALLSITE"), "0x800e2b10");
    EXPECT_EQ(keys.at("FIRST_MODEL_RESOURCE_ID"), "0x621");
    EXPECT_EQ(keys.at("FIRST_NODE_PTR"), "0x80301000");
    EXPECT_EQ(keys.at("E2AA4_BACKPACK_FILTER_HITS"), "1");
    EXPECT_EQ(keys.at("SAMPLE_COUNT"), "1");
    EXPECT_EQ(anomalies_file().at("reason"), "first-sample");
    EXPECT_EQ(anomalies_file().at("first_bad_stage"), "NO_ANOMALY_PROVEN");
}

// A matrix the guarded read refuses reads as zeros: finite, no anomaly.
TEST_F(BackpackFlap, UnreadableMatrixPointersGiveZeroWords) {
    // 0x80301000 + 0x00CFEFF0 = 0x80FFFFF0. Only the first 16 of the matrix's 64 bytes lie inside
    // the memory, and the whole matrix is refused.
    word(kNode + 0x14, 0x00CFEFF0); // the current matrix at 0x80FFFFF0, past the memory
    witness_.note_asset_resolve(0x831, kBin);
    enter_draw(kBin);
    node_call(1);
    const auto rows = diag_test::csv_rows(csv());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], "0x831");
    EXPECT_EQ(rows[0][17], "00000000:00000000:00000000:00000000:00000000:00000000:00000000:00000000:"
                           "00000000:00000000:00000000:00000000:00000000:00000000:00000000:00000000");
    // The pointer column still shows the computed address, which tells a refused read from a
    // matrix that really holds zeros.
    EXPECT_EQ(rows[0][26], "0x80fffff0");
    EXPECT_EQ(status().at("ANOMALY_COUNT"), "0");
}

TEST_F(BackpackFlap, NodeTypeFollowsTheCallersFunction) {
    // Each pair sits on either side of a boundary, so a range includes its start and excludes the
    // next one's. Callers below 0x800E2AA4 or from 0x800E3220 on fall back to the 800E2180 type.
    const std::pair<uint32_t, const char*> cases[] = {
        {0x800E2AA3, "DUAL_MTX_800E2180"}, {0x800E2AA4, "DUAL_MTX_800E2AA4"},
        {0x800E2C53, "DUAL_MTX_800E2AA4"}, {0x800E2C54, "DUAL_MTX_800E2C54"},
        {0x800E2E47, "DUAL_MTX_800E2C54"}, {0x800E2E48, "DUAL_MTX_800E2E48"},
        {0x800E321F, "DUAL_MTX_800E2E48"}, {0x800E3220, "DUAL_MTX_800E2180"},
    };
    witness_.note_asset_resolve(0x625, kBin);
    enter_draw(kBin);
    for (const auto& [caller, type] : cases) {
        // Same frame and same node every time: repeated calls are not merged, so each case yields
        // its own row.
        node_call(1, kNode, caller);
    }
    witness_.write_anomalies(nullptr); // rows after the first wait in the stream until a flush
    const auto rows = diag_test::csv_rows(csv());
    ASSERT_EQ(rows.size(), std::size(cases));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][5], cases[i].second) << std::hex << cases[i].first;
    }
}

// Calls the witness turns away, each counted under its reason, the first of each writing the status.
TEST_F(BackpackFlap, RejectedNodeCalls) {
    node_call(1); // outside any draw
    EXPECT_EQ(status_file().at("LAST_FLUSH_REASON"), "E2180_FIRST_REJECTION");
    // A draw of a bin no backpack asset resolved to: pushed inactive.
    witness_.note_asset_resolve(0x62B, kOtherBin);
    // 0x62B is not one of the tracked backpack assets, so although its bin was resolved, the match
    // gives 0.
    enter_draw(kOtherBin);
    node_call(2);
    BackpackFlapWitness::pop_draw_context(stack_);
    // A backpack draw: a call without a node, one without a return address, one without memory.
    witness_.note_asset_resolve(0x60A, kBin);
    enter_draw(kBin);
    // Counted as a filter hit before the node is checked, hence a first-rejection reason of its
    // own, apart from the one outside a draw.
    node_call(3, 0);
    EXPECT_EQ(status_file().at("LAST_FLUSH_REASON"), "E2180_FIRST_FILTERED_REJECTED");
    // A zero return address is refused, unlike an unfamiliar nonzero one, which gets the fallback
    // type.
    node_call(4, kNode, 0);
    node_call(5, kNode, kCaller, false);
    BackpackFlapWitness::pop_draw_context(stack_);

    const auto keys = status();
    // Two calls without an active backpack draw and three within one. The reasons below add up to
    // the same five, 2 + 1 + 1 + 1, which leaves no samples.
    EXPECT_EQ(keys.at("E2180_TOTAL_HITS"), "5");
    EXPECT_EQ(keys.at("E2180_BACKPACK_FILTER_HITS"), "3");
    EXPECT_EQ(keys.at("E2180_REJECT_NO_ACTIVE_MODEL_CONTEXT"), "2");
    EXPECT_EQ(keys.at("E2180_REJECT_NO_NODE_CONTEXT"), "1");
    EXPECT_EQ(keys.at("E2180_REJECT_UNEXPECTED_NODE_TYPE"), "1");
    EXPECT_EQ(keys.at("E2180_REJECT_OTHER"), "1");
    EXPECT_EQ(keys.at("E2180_REJECT_MODEL_ID_MISMATCH"), "0");
    EXPECT_EQ(keys.at("DE448_TOTAL_HITS"), "2");
    EXPECT_EQ(keys.at("DE448_BACKPACK_FILTER_HITS"), "1");
    EXPECT_EQ(keys.at("SAMPLE_COUNT"), "0");
    EXPECT_EQ(keys.at("BACKPACK_FIRST_HIT"), "NO");
    EXPECT_EQ(keys.at("FIRST_HIT_FUNCTION"), "UNKNOWN");
    EXPECT_EQ(stack_.depth, 0u);
}

// An asset resolved before any known one sits in the others' table; the draw matches only once a
// backpack asset resolves to that bin. The 33rd distinct other evicts the one with the fewest hits.
TEST_F(BackpackFlap, AssetsOutsideTheFiveGoToTheOthersTable) {
    // Takes slot 0 of the others' table, so the ids that follow start at slot 1.
    witness_.note_asset_resolve(0x700, kBin);
    EXPECT_EQ(witness_.match_model_bin(kBin), 0u);
    witness_.note_asset_resolve(0x61B, kBin);
    EXPECT_EQ(witness_.match_model_bin(kBin), 0x61Bu);
    // Backpack assets not resolved yet have a bin of 0, so a zero bin must match nothing or it
    // would pick one of them.
    EXPECT_EQ(witness_.match_model_bin(0), 0u);

    for (uint32_t id = 0x701; id < 0x701 + 31; ++id) { // fills the other 31 slots
        // Id 0x700 + n lands in slot n, so 0x705 is in slot 5 and 0x70A in slot 10.
        witness_.note_asset_resolve(id, id * 16);
        if (id != 0x705 && id != 0x70A) {
            witness_.note_asset_resolve(id, id * 16); // two hits each, but slots 5 and 10 keep one
        }
    }
    // Without this second hit slot 0 would also stand at one hit and, having the lowest index,
    // would be evicted instead of slot 5.
    witness_.note_asset_resolve(0x700, kBin); // two hits
    // Replaces 0x705 in slot 5 and starts again at one hit, not at the evicted entry's count.
    witness_.note_asset_resolve(0x900, 0x80309000);
    auto keys = status();
    EXPECT_EQ(keys.at("ASSET_OTHER_UNIQUE_SLOTS"), "32");
    EXPECT_EQ(keys.at("ASSET_OTHER_EVICTIONS"), "1");
    EXPECT_EQ(keys.at("ASSET_OTHER_05_ID"), "0x00000900_HITS=1_MODEL_BIN=0x80309000");
    EXPECT_EQ(keys.at("ASSET_OTHER_10_ID"), "0x0000070a_HITS=1_MODEL_BIN=0x000070a0");
    EXPECT_EQ(keys.at("ASSET_OTHER_00_ID"), "0x00000700_HITS=2_MODEL_BIN=0x80300000");
    EXPECT_EQ(keys.at("ASSET_0x61B_MODEL_BIN"), "0x80300000");
    EXPECT_EQ(keys.at("ASSET_0x621_MODEL_BIN"), "0x00000000");
    EXPECT_EQ(keys.at("ASSET_RESOLVE_HITS"), keys.at("D674C_HIT_COUNT"));
    EXPECT_EQ(keys.at("D674C_TRACKED_HIT_COUNT"), "1");
    // 0x700 twice, 29 ids twice, 2 ids once and 0x900 once: 2 + 58 + 2 + 1 = 63. An eviction takes
    // nothing off the total.
    EXPECT_EQ(keys.at("ASSET_OTHER_HITS"), "63");

    // Slots 5 and 10 tie at one hit: the lower index goes.
    witness_.note_asset_resolve(0xA00, 0);
    // The newest entry has no protection: 0x900, just placed in slot 5 with one hit, is the one
    // replaced. A resolve to bin 0 still takes a slot.
    keys = status();
    EXPECT_EQ(keys.at("ASSET_OTHER_05_ID"), "0x00000a00_HITS=1_MODEL_BIN=0x00000000");
    EXPECT_EQ(keys.at("ASSET_OTHER_10_ID"), "0x0000070a_HITS=1_MODEL_BIN=0x000070a0");
    EXPECT_EQ(keys.at("ASSET_OTHER_EVICTIONS"), "2");
}

TEST_F(BackpackFlap, ANonFiniteMatrixWordIsAnAnomaly) {
    witness_.note_asset_resolve(0x621, kBin);
    enter_draw(kBin);
    node_call(1);
    node_call(2);
    // Word 5 of 16, so a check of the first word alone would miss it.
    word(kNode + 0x80 + 4 * 5, 0x7FC00000); // NaN in the current matrix
    node_call(3);
    EXPECT_EQ(status_file().at("LAST_FLUSH_REASON"), "automatic-anomaly");
    auto bad = anomalies_file();
    EXPECT_EQ(bad.at("reason"), "automatic-anomaly");
    EXPECT_EQ(bad.at("anomalies"), "1");
    EXPECT_EQ(bad.at("anomaly_seen"), "YES");
    EXPECT_EQ(bad.at("first_bad_stage"), "DUAL_MTX_NONFINITE");
    EXPECT_EQ(bad.at("bad_frame"), "3");
    EXPECT_EQ(bad.at("bad_node"), "0x80301000");
    // The address reported is the node's, not that of the bad word at kNode + 0x94.
    EXPECT_EQ(bad.at("first_bad_address"), "0x80301000");
    // The anomalous row reached the file without waiting for the exit.
    EXPECT_EQ(diag_test::csv_rows(csv()).size(), 3u);

    // An infinity counts too; the file still names the older one while it is in the ring.
    word(kNode + 0x80 + 4 * 5, 0);
    // Negative infinity, this time in the previous matrix, so both matrices are shown to be
    // checked.
    word(kNode - 0x40, 0xFF800000);
    node_call(4);
    EXPECT_EQ(anomalies_file().at("bad_frame"), "3");
    word(kNode - 0x40, 0);
    // After 256 more samples only the last 256 count: no anomaly is proven any more.
    for (uint64_t f = 5; f < 5 + 256; ++f) {
        // Frames 5 to 260 are 256 samples, just enough to push frames 1 to 4, and both bad ones
        // with them, out of the ring.
        node_call(f);
    }
    // A null reason is written as "flush".
    witness_.write_anomalies(nullptr);
    bad = anomalies_file();
    EXPECT_EQ(bad.at("reason"), "flush");
    // The count and the seen flag cover the whole run, while the bad stage is looked up in the
    // ring, so the two can disagree as they do here.
    EXPECT_EQ(bad.at("anomalies"), "2");
    EXPECT_EQ(bad.at("anomaly_seen"), "YES");
    EXPECT_EQ(bad.at("first_bad_stage"), "NO_ANOMALY_PROVEN");
    EXPECT_EQ(bad.at("previous_good_value"), "UNKNOWN");
    // All 260 samples were of the same node.
    EXPECT_EQ(status().at("UNIQUE_NODE_COUNT"), "1");
}

TEST_F(BackpackFlap, DrawsNestedBeyondTheStackAreCountedAndPoppedSafely) {
    witness_.note_asset_resolve(0x621, kBin);
    enter_draw(kBin); // the outer, active draw
    // 39 inner draws: 31 fill the stack up to 32 and the other 8 only raise overflow_depth.
    for (int i = 1; i < 40; ++i) {
        enter_draw(kOtherBin);
    }
    EXPECT_EQ(stack_.depth, 32u);
    EXPECT_EQ(stack_.overflow_depth, 8u);
    // The overflow must be used up before real entries: 8 pops clear it and 31 bring the depth
    // from 32 to 1. Popping entries first would discard the outer draw while it is still open.
    for (int i = 1; i < 40; ++i) {
        BackpackFlapWitness::pop_draw_context(stack_);
    }
    // The outer draw is intact: its node is sampled.
    node_call(1);
    BackpackFlapWitness::pop_draw_context(stack_);
    EXPECT_EQ(stack_.depth, 0u);
    BackpackFlapWitness::pop_draw_context(stack_); // one too many changes nothing
    EXPECT_EQ(stack_.depth, 0u);
    const auto keys = status();
    EXPECT_EQ(keys.at("FILTER_SCOPE_OVERFLOW_EVENTS"), "8");
    EXPECT_EQ(keys.at("DRAW_CONTEXT_STACK_OVERFLOW"), "YES");
    // The maximum counts stored contexts only; draws past the limit show up in the overflow
    // events.
    EXPECT_EQ(keys.at("DRAW_CONTEXT_MAX_DEPTH"), "32");
    EXPECT_EQ(keys.at("FILTER_SCOPE_STACK_SIZE"), "32");
    EXPECT_EQ(keys.at("SAMPLE_COUNT"), "1");
}

TEST_F(BackpackFlap, StatusKeysComeInTheirOrder) {
    witness_.note_entry3_hit();
    // The stack is empty, so this raises the total but not the filter hits.
    witness_.note_de498(stack_);
    std::vector<std::string> keys;
    std::istringstream in(witness_.status_text("shutdown"));
    for (std::string line; std::getline(in, line);) {
        keys.push_back(line.substr(0, line.find('=')));
    }
    // The list has no ASSET_OTHER_nn_ID keys because no asset was resolved; those lines appear for
    // filled slots, between the evictions and FIRST_HIT_FRAME.
    const std::vector<std::string> expected = {"DIAGNOSTIC_ENABLED",
                                               "PROCESS_START_TIME",
                                               "PID",
                                               "INIT_REACHED",
                                               "OLD_CALLER_DIAGNOSTIC_RETIRED",
                                               "BRANCH_DOUBLE_COUNT_FIXED",
                                               "NEW_MODEL_NODE_WITNESS",
                                               "FILTER_IDENTITY",
                                               "FILTER_CONFIDENCE",
                                               "SYSCALL_HOOK_INSTALLED",
                                               "CALLER_HOOK_INSTALLED",
                                               "POBACKPACK_ENTRY3_HITS",
                                               "ASSET_RESOLVE_HITS",
                                               "ASSET_0621_HITS",
                                               "ASSET_0625_HITS",
                                               "ASSET_060A_HITS",
                                               "ASSET_061B_HITS",
                                               "ASSET_0831_HITS",
                                               "ASSET_OTHER_HITS",
                                               "D674C_HIT_COUNT",
                                               "D674C_TRACKED_HIT_COUNT",
                                               "DE448_TOTAL_HITS",
                                               "DE448_BACKPACK_FILTER_HITS",
                                               "DE498_TOTAL_HITS",
                                               "DE498_BACKPACK_FILTER_HITS",
                                               "E2AA4_TOTAL_HITS",
                                               "E2AA4_BACKPACK_FILTER_HITS",
                                               "E2180_TOTAL_HITS",
                                               "E2180_BACKPACK_FILTER_HITS",
                                               "E2180_SAMPLE_WRITTEN_COUNT",
                                               "SAMPLE_COUNT",
                                               "ANOMALY_COUNT",
                                               "UNIQUE_NODE_COUNT",
                                               "UNIQUE_NODE_OVERFLOW_COUNT",
                                               "FILTER_SCOPE_STACK_SIZE",
                                               "FILTER_SCOPE_OVERFLOW_EVENTS",
                                               "DRAW_CONTEXT_MAX_DEPTH",
                                               "DRAW_CONTEXT_STACK_OVERFLOW",
                                               "E2180_REJECT_NO_ACTIVE_MODEL_CONTEXT",
                                               "E2180_REJECT_MODEL_ID_MISMATCH",
                                               "E2180_REJECT_NO_NODE_CONTEXT",
                                               "E2180_REJECT_UNEXPECTED_NODE_TYPE",
                                               "E2180_REJECT_OTHER",
                                               "BACKPACK_FIRST_HIT",
                                               "ASSET_0x621_MODEL_BIN",
                                               "ASSET_0x625_MODEL_BIN",
                                               "ASSET_0x60A_MODEL_BIN",
                                               "ASSET_0x61B_MODEL_BIN",
                                               "ASSET_0x831_MODEL_BIN",
                                               "ASSET_OTHER_UNIQUE_SLOTS",
                                               "ASSET_OTHER_EVICTIONS",
                                               "FIRST_HIT_FRAME",
                                               "FIRST_HIT_CALLSITE",
                                               "FIRST_HIT_FUNCTION",
                                               "FIRST_MODEL_RESOURCE_ID",
                                               "FIRST_MODEL_BIN",
                                               "FIRST_NODE_PTR",
                                               "LAST_FRAME",
                                               "LAST_FLUSH_REASON"};
    // Comparing whole vectors makes a missing, extra or moved key fail.
    EXPECT_EQ(keys, expected);
    const auto values = keys_of(witness_.status_text("shutdown"));
    EXPECT_EQ(values.at("POBACKPACK_ENTRY3_HITS"), "1");
    EXPECT_EQ(values.at("DE498_TOTAL_HITS"), "1");
    EXPECT_EQ(values.at("DE498_BACKPACK_FILTER_HITS"), "0");
    EXPECT_EQ(values.at("LAST_FLUSH_REASON"), "shutdown");
}

// The files belong to the process that reached a probe: a witness started but never called writes
// nothing at exit. After the exit's shutdown a late row goes to the same file without a second header.
TEST_F(BackpackFlap, FilesOpenAtTheFirstProbeAndAreClosedAtShutdown) {
    {
        BackpackFlapWitness idle((folder_ / "idle.csv").string(), (folder_ / "idle-status.txt").string(),
                                 (folder_ / "idle-anomalies.txt").string());
        // Starting only records the time and process id; no file is opened until a probe is
        // reached.
        idle.start_on_first_call(1, 1);
        idle.shutdown();
        EXPECT_FALSE(fs::exists(folder_ / "idle.csv"));
        EXPECT_FALSE(fs::exists(folder_ / "idle-status.txt"));
    }
    // A resolve counts as a probe: it creates the CSV and flushes the header before there is any
    // row.
    witness_.note_asset_resolve(0x621, kBin);
    EXPECT_EQ(csv(), BackpackFlapWitness::kCsvHeader);
    enter_draw(kBin);
    node_call(1);
    node_call(2);
    // Flushes the second row, which was still waiting in the stream.
    witness_.shutdown();
    EXPECT_EQ(status_file().at("LAST_FLUSH_REASON"), "shutdown");
    EXPECT_EQ(anomalies_file().at("reason"), "shutdown");
    EXPECT_EQ(diag_test::csv_rows(csv()).size(), 2u);
    // Sampling goes on after shutdown, and the row must be added to the existing file, not replace
    // it.
    node_call(3);
    witness_.write_anomalies("shutdown");
    const std::string text = csv();
    EXPECT_EQ(text.find("FRAME,"), 0u);
    // The search starts at 1 to step over the header at 0; a hit would be a second one.
    EXPECT_EQ(text.find("FRAME,", 1), std::string::npos);
    EXPECT_EQ(diag_test::csv_rows(text).size(), 3u);
}

} // namespace
