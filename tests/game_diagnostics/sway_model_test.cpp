// The secondary-sway model and bone reports on a small console memory: a player in the player table with
// its record, model bins with the player model's header, animation lists of 20-byte records. The rows of
// the three files and the counters are read back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "game/diagnostics/sway_model.h"
#include "game_diagnostics/csv_rows.h"
#include "support/program_run.h"

namespace sway_model_test {
namespace {

namespace fs = std::filesystem;
using velto_diag::PlayerScopeStack;
using velto_diag::SwayModelReport;

// Every address here, once word() masks it, falls inside the 16 MiB the fixture allocates; word()
// checks no bounds, so an address a test adds must do so too.
constexpr uint32_t kTable = 0x80135490, kPlayer = 0x80200000, kRecord = 0x80200100, kBin = 0x80300000,
                   kList = 0x80400000, kRecords = 0x80400100;
constexpr int kA0 = 4, kA1 = 5, kA2 = 6, kSp = 29;
constexpr uint32_t kStack = 0x80500000;

// The callback handed to the report captures nothing, so its count lives outside the fixture and
// SetUp must zero it for each test.
int g_first_hits = 0;

class SwayModel : public ::testing::Test {
protected:
    void SetUp() override {
        memory_.assign(16u << 20, 0);
        fs::create_directories(folder_);
        g_first_hits = 0;
        word(kTable + 4, kPlayer); // slot 1
        word(kPlayer + 0x50, kRecord);
        // The resource number is the upper halfword: 0x062B0000 at +0x0C reads as 0x62B. Tests
        // that need another resource overwrite this word before they push a scope.
        word(kRecord + 0x0C, 0x062B0000);
        word(kPlayer + 0x78, 0x00000007); // locomotion halfword at +0x7A
        player_model(kBin, 11, 0, 66);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Words are stored in the host's byte order. The mask drops the segment bits, so 0x80200000
    // becomes offset 0x200000.
    void word(uint32_t address, uint32_t value) { std::memcpy(&memory_[address & 0x1FFFFFFF], &value, 4); }
    // A bin whose header says magic, graphics type and bone count (the table at +0x20).
    void player_model(uint32_t bin, uint32_t magic, uint16_t gtype, uint16_t bones) {
        // The bone count is found through the table: the word at +0x18 gives its offset, 0x20, and
        // the count is the upper halfword four bytes into it, at +0x24. The graphics type is the
        // lower halfword of the word at +0x08.
        word(bin + 0x00, magic);
        word(bin + 0x08, gtype);
        word(bin + 0x18, 0x20);
        word(bin + 0x24, static_cast<uint32_t>(bones) << 16);
    }
    // The model draw's register record: the bin as the fifth argument.
    GuestCpuContext draw(uint32_t bin) {
        // Under the O32 calling convention the first four arguments travel in registers and the
        // fifth lies at sp + 0x10, so the bin is put in console memory and the record needs only
        // the stack pointer.
        word(kStack + 0x10, bin);
        GuestCpuContext ctx{};
        ctx.gpr[kSp] = kStack;
        return ctx;
    }
    void sample(uint32_t bin, uint64_t frame = 5) {
        const GuestCpuContext ctx = draw(bin);
        // The last argument is twice the frame, so that the first two columns of a row differ and
        // a swap would show: frame 7 gives 7 and 14.
        report_.sample_player_model(scopes_, memory_.data(), &ctx, frame, frame * 2);
    }
    SwayModelReport::Counts counts() {
        // counts_locked() expects the caller to hold the lock. The mutex is not recursive, so a
        // test must let go of its own guard before it calls counts().
        std::lock_guard guard(lock_);
        return report_.counts_locked();
    }
    std::string file(const char* name) {
        // The files are closed before they are read, so that rows still buffered in a stream are
        // on disk.
        report_.close_files();
        return velto_test::readFile(folder_ / name);
    }

    // Members are initialised in the order they are declared: report_ takes its paths from folder_
    // and refers to lock_, so both must stay above it. The process id and the test's name keep
    // tests that run side by side out of each other's files.
    fs::path folder_ =
        fs::temp_directory_path() / ("velto-sway-model-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::vector<uint8_t> memory_;
    std::mutex lock_;
    SwayModelReport report_{lock_, (folder_ / SwayModelReport::kModelName).string(),
                            (folder_ / SwayModelReport::kBonesName).string(),
                            (folder_ / SwayModelReport::kHipName).string(), [] { ++g_first_hits; }};
    PlayerScopeStack scopes_;
};

// The three refused bins each differ from a player model's header in a single field: the graphics
// type, the magic and the bone count in turn.
TEST_F(SwayModel, RegistryKeepsFourPlayerModelBins) {
    // Not the 0x62B resource: the header must say player model.
    player_model(0x80310000, 11, 0x40, 66);
    player_model(0x80320000, 12, 0, 66);
    player_model(0x80330000, 11, 0, 65);
    EXPECT_EQ(report_.register_model_bin(memory_.data(), 0x80310000, 0, 0), 0u);
    EXPECT_EQ(report_.register_model_bin(memory_.data(), 0x80320000, 0, 0), 0u);
    EXPECT_EQ(report_.register_model_bin(memory_.data(), 0x80330000, 0, 0), 0u);
    EXPECT_EQ(report_.register_model_bin(memory_.data(), 0, 0x62B, 0), 0u);
    EXPECT_EQ(report_.register_model_bin(memory_.data(), kBin, 0, kPlayer), 0x62Bu);
    // A registered bin covers 0x13178 bytes, the end excluded. These lookups must come before
    // 0x80310000 is registered: that bin starts inside kBin's span, and kBin + 0x13178 would then
    // be found in it.
    EXPECT_TRUE(report_.look_up(kBin + 0x13177).found);
    EXPECT_EQ(report_.look_up(kBin + 0x124A0).offset, 0x124A0u);
    EXPECT_FALSE(report_.look_up(kBin + 0x13178).found);
    EXPECT_FALSE(report_.look_up(kBin - 4).found);

    // The resource 0x62B needs no header; a second registration with player 0 keeps the player.
    EXPECT_EQ(report_.register_model_bin(memory_.data(), 0x80310000, 0x62B, 0), 0x62Bu);
    EXPECT_EQ(report_.register_model_bin(memory_.data(), kBin, 0x62B, 0), 0x62Bu);
    size_t count = 0;
    std::array<SwayModelReport::Registered, 4> held;
    {
        std::lock_guard guard(lock_);
        held = report_.registry_locked(count);
    }
    // Five bins have been offered and two accepted; registering kBin again updates its entry
    // instead of adding a second one.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(held[0].player, kPlayer);

    // Age counts from the first registration: kBin was registered again after 0x80310000 and is
    // still the one to go.
    for (uint32_t bin : {0x80340000u, 0x80350000u, 0x80360000u}) { // the fifth evicts the oldest (kBin)
        report_.register_model_bin(memory_.data(), bin, 0x62B, 0);
    }
    {
        std::lock_guard guard(lock_);
        held = report_.registry_locked(count);
    }
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(held[0].model_bin, 0x80310000u);
    EXPECT_EQ(held[3].model_bin, 0x80360000u);
    EXPECT_FALSE(report_.look_up(kBin + 8).found);
    // Refused bins are not counted, repeated ones are: kBin twice, 0x80310000 once and the three
    // bins of the loop make 6.
    EXPECT_EQ(counts().register_hits, 6u);
}

TEST_F(SwayModel, PlayerScopesFollowThePlayerTable) {
    EXPECT_FALSE(report_.push_player_scope(scopes_, memory_.data(), 0x80200400)); // not a player
    EXPECT_FALSE(report_.push_player_scope(scopes_, memory_.data(), 0));
    ASSERT_TRUE(report_.push_player_scope(scopes_, memory_.data(), kPlayer));
    EXPECT_EQ(scopes_.entries[0].slot, 1u);
    // The getter fills the top scope only for the scope's player with 1.
    SwayModelReport::note_model_getter(scopes_, memory_.data(), kPlayer, 0x62B, kBin);
    SwayModelReport::note_model_getter(scopes_, memory_.data(), 0x80200400, 1, kBin);
    EXPECT_FALSE(scopes_.entries[0].filled);
    SwayModelReport::note_model_getter(scopes_, memory_.data(), kPlayer, 1, kBin);
    EXPECT_TRUE(scopes_.entries[0].filled);
    EXPECT_EQ(scopes_.entries[0].model_bin, kBin);
    // The getter was asked for 1, yet the scope holds 0x62B, the number in the player's record.
    EXPECT_EQ(scopes_.entries[0].resource, 0x62Bu);
    // With the scope already open this makes 40 pushes: 32 fill the stack and the other 8 are
    // dropped and counted as overflow.
    for (int i = 1; i < 40; ++i) {
        report_.push_player_scope(scopes_, memory_.data(), kPlayer);
    }
    EXPECT_EQ(scopes_.depth, 32u);
    // There are more pops than entries, so the last 8 meet an empty stack and must leave the depth
    // at 0 rather than wrap below it.
    for (int i = 0; i < 40; ++i) {
        SwayModelReport::pop_player_scope(scopes_);
    }
    EXPECT_EQ(scopes_.depth, 0u);
    const SwayModelReport::Counts n = counts();
    EXPECT_EQ(n.scopes_pushed, 32u);
    EXPECT_EQ(n.scope_overflow, 8u);
    EXPECT_EQ(n.scope_max_depth, 32u);
}

TEST_F(SwayModel, ModelDrawsInsideThePlayersScopeAreSampled) {
    sample(kBin); // no scope
    report_.push_player_scope(scopes_, memory_.data(), kPlayer);
    sample(kBin); // the getter has not named the model
    SwayModelReport::note_model_getter(scopes_, memory_.data(), kPlayer, 1, kBin);
    sample(0x80310000); // another bin
    sample(kBin, 7);
    sample(kBin, 8);
    // Two draws are sampled but the callback runs for the first one only.
    EXPECT_EQ(g_first_hits, 1);

    const SwayModelReport::Counts n = counts();
    // The five draws add up: one outside any scope, two turned away inside it and two sampled, so
    // four are in scope.
    EXPECT_EQ(n.de448_seen, 5u);
    EXPECT_EQ(n.reject_no_scope, 1u);
    EXPECT_EQ(n.de448_in_scope, 4u);
    EXPECT_EQ(n.reject_other, 1u);
    EXPECT_EQ(n.reject_wrong_callsite, 1u);
    EXPECT_EQ(n.samples, 2u);
    EXPECT_EQ(n.resource, 0x62Bu);
    EXPECT_EQ(n.bone_count, 66u);
    EXPECT_EQ(n.locomotion, 7u);
    std::string header;
    const auto rows = diag_test::csv_rows(file(SwayModelReport::kModelName), &header);
    EXPECT_EQ(header + "\n", SwayModelReport::kModelHeader);
    ASSERT_EQ(rows.size(), 2u);
    const std::vector<std::string> expected = {
        "7",          "14",    "0x80200000", "0x80200000", "0xFFFFFFFF",
        "0x7",        "0x62B", "0x80300000", "0x80300000", "wrap_func_80092444",
        "0x800926D8", "1",     "0xB",        "0x0",        "66"};
    EXPECT_EQ(rows[0], expected);
    EXPECT_EQ(rows[1][0], "8");
}

// A scope naming resource 0x607 takes the form its bin's header names.
TEST_F(SwayModel, TheGenericFormResolvesByItsHeader) {
    struct Case {
        uint16_t gtype, bones;
        uint32_t resource;
    };
    // Neither field decides alone: 47 bones give 0x61F with type 0x40, 0x83A with type 0 and leave
    // 0x607 with type 1. The last three cases match no known form and keep the generic number.
    const Case cases[] = {{0x40, 47, 0x61F}, {0x41, 41, 0x854}, {0, 68, 0x62A}, {0, 66, 0x62B},
                          {0, 41, 0x665},    {0, 58, 0x61C},    {0, 47, 0x83A}, {0, 50, 0x607},
                          {0x40, 66, 0x607}, {0x01, 47, 0x607}};
    word(kRecord + 0x0C, 0x06070000);
    report_.push_player_scope(scopes_, memory_.data(), kPlayer);
    for (const Case& c : cases) {
        player_model(kBin, 11, c.gtype, c.bones);
        // One scope serves all the cases, so the getter is noted again after each new header, and
        // counts() then shows the resource of the latest sample.
        SwayModelReport::note_model_getter(scopes_, memory_.data(), kPlayer, 1, kBin);
        sample(kBin);
        EXPECT_EQ(counts().resource, c.resource) << c.gtype << " " << c.bones;
    }
}

TEST_F(SwayModel, BoneRowsReadTheListsLastRecord) {
    word(kList + 0, kRecords);
    word(kList + 4, 0x00030000); // three records: the last is index 2
    // Records are 20 bytes long, so index 2 starts at 40, address 0x80400128. Its five words get
    // different values to show that each lands in its own column.
    for (uint32_t i = 0; i < 5; ++i) {
        word(kRecords + 40 + 4 * i, 0xA0 + i);
    }
    // The bone id is the low byte of the argument: 0x164 & 0xFF is 100.
    EXPECT_TRUE(SwayModelReport::is_tracked_bone(0x164 & 0xFF));
    EXPECT_FALSE(SwayModelReport::is_tracked_bone(43));
    report_.write_bone_row(memory_.data(), kList, 100, 1, 2, 3, 4, 9);
    // A count of zero must not turn into index -1; the row is still written, from the first
    // record.
    word(kList + 4, 0); // no count: record 0
    report_.write_bone_row(memory_.data(), kList, 3, 0, 0, 0, 0, 10);
    report_.write_bone_row(memory_.data(), 0, 3, 0, 0, 0, 0, 11); // no list: no row
    const auto rows = diag_test::csv_rows(file(SwayModelReport::kBonesName));
    ASSERT_EQ(rows.size(), 2u);
    const std::vector<std::string> first = {
        "9",          "100",        "0x80400000", "2",          "0x80400128", "0x00000001", "0x00000002",
        "0x00000003", "0x00000004", "0x000000A0", "0x000000A1", "0x000000A2", "0x000000A3", "0x000000A4"};
    EXPECT_EQ(rows[0], first);
    EXPECT_EQ(rows[1][3], "0");
    EXPECT_EQ(rows[1][4], "0x80400100");
    EXPECT_EQ(counts().bone_rows, 2u);
}

TEST_F(SwayModel, HipRowsFindTheBonesRecordAmongTheFirst64) {
    auto hip = [&](uint32_t id, uint64_t frame) {
        GuestCpuContext ctx{};
        // The bit above the low byte is set on purpose: the row must show 42, not 298.
        ctx.gpr[kA0] = kList, ctx.gpr[kA1] = 0x100 | id, ctx.gpr[kA2] = 0x80600000;
        report_.write_hip_row(memory_.data(), &ctx, frame);
    };
    word(kList + 0, kRecords);
    word(kList + 4, 70u << 16);                 // 70 records, of which 64 are looked at
    word(kRecords + 20 * 3 + 0x10, 0x2A010000); // bone 42, kind 1: not it
    word(kRecords + 20 * 5 + 0x10, 0x2A030000); // bone 42, kind 3
    word(kRecords + 20 * 5, 0x11111111);
    // Index 64 is within the list's count of 70 but outside the 64 records searched (0 to 63), so
    // bone 100 is not found although it is there.
    word(kRecords + 20 * 64 + 0x10, 0x64030000); // bone 100, past the 64th
    hip(42, 1);
    hip(100, 2);
    hip(43, 3); // not a tracked bone: no row
    const auto rows = diag_test::csv_rows(file(SwayModelReport::kHipName));
    ASSERT_EQ(rows.size(), 2u);
    const std::vector<std::string> found = {"1",          "42",         "0x80400000", "0x80600000",
                                            "70",         "0x80400164", "0x11111111", "0x00000000",
                                            "0x00000000", "0x00000000", "0x2A030000"};
    EXPECT_EQ(rows[0], found);
    // A tracked bone without a record still gets its row, with the list's full count of 70 and
    // zeros for the record's address and words.
    const std::vector<std::string> none = {"2",          "100",        "0x80400000", "0x80600000",
                                           "70",         "0x00000000", "0x00000000", "0x00000000",
                                           "0x00000000", "0x00000000", "0x00000000"};
    EXPECT_EQ(rows[1], none);
}

// A bones file left by an earlier run is appended to, its header written again; the model file is the
// run's own, truncated at the first probe.
TEST_F(SwayModel, FilesFromAnEarlierRun) {
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete before the report opens them.
    std::ofstream(folder_ / SwayModelReport::kBonesName) << SwayModelReport::kBonesHeader << "1,3,old\n";
    std::ofstream(folder_ / SwayModelReport::kModelName) << "left over\n";
    report_.note_bone_anim_entry();
    word(kList, kRecords);
    report_.write_bone_row(memory_.data(), kList, 3, 0, 0, 0, 0, 2);
    const std::string bones = file(SwayModelReport::kBonesName);
    // The old row is 8 characters long with its newline, so the last header must start right
    // behind it. This fails if the old row was lost, if no second header was written or if
    // anything stands between them.
    EXPECT_EQ(bones.rfind(SwayModelReport::kBonesHeader), bones.find("1,3,old\n") + 8) << bones;
    EXPECT_EQ(velto_test::readFile(folder_ / SwayModelReport::kModelName), SwayModelReport::kModelHeader);
}

} // namespace
} // namespace sway_model_test
