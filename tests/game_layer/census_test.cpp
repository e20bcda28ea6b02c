// The widescreen cull census: its lines, its limits and its failures.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "game/hooks/hook_state.h"
#include "game/widescreen/census.h"
#include "game_layer_fixture.h"

namespace {

using velto_test::GameLayerTest;
using namespace velto_widescreen;

// Drives the census through its hooks and census_record, then compares the text file it writes and
// its per-kind table with exact expectations. The fixture gives each test its own file and
// replaces the two game routines the hooks run, so a test can see that they ran. A frame hook
// closes the frame before it: counts recorded between two calls come out as F lines at the second,
// which also empties the table. An X line is written as soon as its test is recorded.
class CensusTest : public GameLayerTest {
protected:
    void SetUp() override {
        GameLayerTest::SetUp();
        path_ = ::testing::TempDir() + "census_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::remove(path_.c_str());
        reset_census_for_tests(path_.c_str());
        routines({{0x800E9F20, [this](uint8_t*, GuestCpuContext*) { ++frames_; }},
                  {0x801143A4, [this](uint8_t*, GuestCpuContext*) {
                       // Read while the routine runs, since the kind is back at 0 once the hook
                       // returns. The starting -1 would show a routine that was not called.
                       seen_kind_ = velto_hooks::hook_state().census_kind;
                   }}});
    }
    void TearDown() override {
        reset_census_for_tests(nullptr);
        std::remove(path_.c_str());
        GameLayerTest::TearDown();
    }
    std::string contents() {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void frame() { census_frame_hook(rdram(), &ctx_); }

    std::string path_;
    int frames_ = 0;
    int seen_kind_ = -1;
};

TEST_F(CensusTest, FrameLinesCountTheTestsOfEachKind) {
    // Player 1's position for the S line.
    g().put_u32(0x80135490, 0x80220000);
    // The position is reached through two pointers: the word at 0x80135490 gives the player
    // object, and its word at 0xE4 gives the three floats.
    g().put_u32(0x80220000 + 0xE4, 0x80221000);
    put_floats(0x80221000, {1.5f, 2.0f, -3.0f});
    g().put_u32(0x8012C7F0, 0xBEEF);
    census_remember_factor(1.5f);
    census_remember_factor(2.0f); // only the first is kept
    frame();
    // The three calls of kind 2 fall one each into acc (1, -1), rej (0, 0) and ws (0, 1). The
    // first also passes 1 as its fourth argument, yet applied ends at 1: the flag is not counted
    // on an accepted test. Kind 3's pair (0, -1) raises calls and nothing else.
    census_record(2, 1, -1, 1, 0, 0, 0, 0);
    census_record(2, 0, 0, 0, 0, 0, 0, 0);
    census_record(2, 0, 1, 1, 4.0f, 5.0f, 6.0f, 7.5f);
    census_record(3, 0, -1, 0, 0, 0, 0, 0);
    census_record(99, 0, 1, 0, 1.0f, 2.0f, 3.0f, 4.0f); // kind above 20 counts as 0
    // An entry without a call is enough to give kind 11 its own F line.
    ++census_entry(11).entries;
    frame();
    EXPECT_EQ(frames_, 2);
    EXPECT_EQ(contents(), "H census v1 k=1.5\n"
                          "S f=0 rng=0000beef px=1.5 py=2 pz=-3\n"
                          "X f=1 k=2 x=4 y=5 z=6 r=7.5 applied=1\n"
                          "X f=1 k=0 x=1 y=2 z=3 r=4 applied=0\n"
                          "S f=1 rng=0000beef px=1.5 py=2 pz=-3\n"
                          "F f=1 k=0 calls=1 acc=0 rej=0 ws=1 applied=0 entries=0\n"
                          "F f=1 k=2 calls=3 acc=1 rej=1 ws=1 applied=1 entries=0\n"
                          "F f=1 k=3 calls=1 acc=0 rej=0 ws=0 applied=0 entries=0\n"
                          "F f=1 k=11 calls=0 acc=0 rej=0 ws=0 applied=0 entries=1\n");
    EXPECT_EQ(census_entry(2).calls, 0u); // the table covers one frame
}

TEST_F(CensusTest, NoFactorYetGivesZeroAndAQuietFrameOnlyItsSLine) {
    frame();
    EXPECT_EQ(contents(), "H census v1 k=0\nS f=0 rng=00000000 px=0 py=0 pz=0\n");
}

TEST_F(CensusTest, PassHookCountsUnderKind14) {
    census_pass_hook(rdram(), &ctx_);
    EXPECT_EQ(seen_kind_, 14);
    EXPECT_EQ(velto_hooks::hook_state().census_kind, 0);
}

TEST_F(CensusTest, XLinesStopAtTheirLimitWhileCountingGoesOn) {
    // Makes one record more than the limit, with no frame hook between, as that would empty the
    // table.
    for (uint32_t i = 0; i <= kCensusXLineLimit; ++i) {
        census_record(2, 0, 1, 0, 0, 0, 0, 0);
    }
    EXPECT_EQ(census_entry(2).ws, kCensusXLineLimit + 1);
    std::string text = contents();
    size_t lines = 0;
    // An X line is found by the line break before it, so the count relies on the H line standing
    // first.
    for (size_t at = text.find("\nX "); at != std::string::npos; at = text.find("\nX ", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, kCensusXLineLimit);
}

TEST_F(CensusTest, UnopenablePathsGiveOneMessageAndNoFile) {
    // A path longer than 4095 bytes is refused whole: cut short it would name another file (here "abc").
    const std::string folder = ::testing::TempDir() + "census_long/";
    std::filesystem::create_directories(folder);
    std::string padded = folder;
    // Each "./" or "/" lengthens the path without changing the folder it names. The loop ends at
    // exactly 4092 bytes: from 4090 by two, from 4091 by the single slash. With "abc" that makes
    // 4095, with "abcdef" 4098.
    while (padded.size() < 4095 - 3) {
        padded += padded.size() == 4095 - 4 ? "/" : "./";
    }
    const std::string too_long = padded + "abcdef";
    const std::string cut = padded + "abc";
    ASSERT_EQ(cut.size(), 4095u);
    const std::string missing = ::testing::TempDir() + "no_such_folder/census.txt";
    for (const std::string& path : {missing, too_long}) {
        reset_census_for_tests(path.c_str());
        ::testing::internal::CaptureStderr();
        frame();
        census_record(2, 0, 1, 0, 0, 0, 0, 0);
        frame();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("[velto] ws cull census failed to open "), 0u) << path.size();
        // The first message has these words at offset 23, so a search from 30 can find only a
        // second one.
        EXPECT_EQ(err.find("failed to open", 30), std::string::npos) << "printed twice";
        EXPECT_EQ(census_entry(2).calls, 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "abc"));
    std::filesystem::remove_all(folder);
}

TEST_F(CensusTest, WithoutAPathNothingIsOpenedOrReported) {
    // Unset and empty both switch the census off: its hooks open no file (not even one named ""), say
    // nothing and still run the game's frame routine.
    const std::filesystem::path folder = ::testing::TempDir() + "census_off";
    std::filesystem::create_directories(folder);
    const std::filesystem::path previous = std::filesystem::current_path();
    // With an empty folder as the working directory, a file created under a plain relative name
    // would show up in it.
    std::filesystem::current_path(folder);
    for (const char* path : {static_cast<const char*>(nullptr), ""}) {
        reset_census_for_tests(path);
        ::testing::internal::CaptureStderr();
        frame();
        census_record(2, 0, 1, 0, 1, 2, 3, 4);
        frame();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << (path == nullptr ? "unset" : "empty");
        EXPECT_FALSE(census_enabled());
    }
    std::filesystem::current_path(previous);
    EXPECT_EQ(frames_, 4);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    std::filesystem::remove_all(folder);
}

} // namespace
