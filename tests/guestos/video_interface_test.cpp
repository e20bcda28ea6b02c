// The video interface: retraces driven one by one, placeholder frames, retrace counts, register blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "console_fixture.h"
#include "guestos/events.h"
#include "guestos/message_queue.h"
#include "guestos/run_state.h"
#include "guestos/video_interface.h"
#include "guestos/yield.h"

namespace {

using guestos_test::ConsoleFixture;

constexpr uint32_t kRetraceQueue = 0x80100000;
constexpr uint32_t kAudioQueue = 0x80100200;
constexpr uint32_t kMode = 0x80100400;

// Each test queues calls on the interface, steps it with retraces() and then reads what came out,
// either messages in a console queue or actions for the graphics thread. No other thread drives
// retraces here, so the counts are exact.
class VideoInterface : public ConsoleFixture {
protected:
    void SetUp() override {
        // The guestos functions keep their state outside the fixture, so it is cleared both before
        // and after a test. A registration or count left behind would post messages into the next
        // one.
        guestos::reset_run_state();
        guestos::reset_events();
        guestos::reset_video_interface();
        guestos::reset_message_state();
        guestos::set_preemption_enabled(false);
        // Room for 64 messages is more than a test posts, so a full queue cannot hide a wrong
        // count.
        make_queue(kRetraceQueue, 64);
        make_queue(kAudioQueue, 64);
    }
    void TearDown() override {
        guestos::reset_run_state();
        guestos::reset_events();
        guestos::reset_video_interface();
        guestos::reset_message_state();
    }

    // Runs `n` retraces and returns how many retrace messages reached the queue.
    int32_t retraces(int n) {
        // The number given to vi_retrace starts at 1 and keeps growing over several calls within a
        // test.
        for (int i = 0; i < n; ++i) {
            guestos::vi_retrace(++total_);
        }
        // Messages reach the queue only in this step. The result is everything waiting, not just
        // what this call added, because nothing here empties the queue.
        guestos::process_pending_events(rdram);
        return queue_count(kRetraceQueue);
    }

    // Screen updates and placeholder frames queued for the graphics thread, in order.
    std::vector<guestos::Action> drain_actions() {
        std::vector<guestos::Action> actions;
        guestos::Action action;
        // Taking until nothing is left also empties the queue, so a later call sees only newer
        // actions.
        while (guestos::try_take_action(action)) {
            actions.push_back(action);
        }
        return actions;
    }

    using ViRegs = guestos::ViRegisters;

    // The register block computed after a mode with `control` is set and `change` applied.
    template <typename Change> ViRegs screen_after(uint32_t control, Change change) {
        // The placeholder mode supplies valid values for all other fields; only the control word
        // is replaced. The change comes after vi_set_mode and before the first retrace, so it acts
        // on this mode.
        uint8_t* mode = recomp::host_pointer(rdram, recomp::sign_extend32(kMode));
        std::memcpy(mode, guestos::placeholder_vi_mode(), guestos::kViModeSize);
        set_word(kMode + guestos::kViModeControl, control);
        guestos::vi_set_mode(rdram, kMode);
        change();
        retraces(2); // the block computed at the first retrace travels with the second
        std::vector<guestos::Action> actions = drain_actions();
        // Searched from the back because earlier updates still carry older blocks.
        for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
            if (auto* update = std::get_if<guestos::ScreenUpdateAction>(&*it)) {
                return update->registers;
            }
        }
        // An ASSERT macro returns void and cannot be used in a function with a result, so the
        // failure is recorded and a zeroed block returned.
        ADD_FAILURE() << "no screen update";
        return {};
    }

    uint64_t total_ = 0;
};

// The game is never started here, which is what makes the interface queue placeholders.
TEST_F(VideoInterface, PlaceholderFramesAlternateBeforeTheGameStarts) {
    retraces(4);
    std::vector<uint32_t> placeholders;
    std::vector<uint32_t> origins;
    for (const guestos::Action& a : drain_actions()) {
        if (auto* d = std::get_if<guestos::DummyWorkloadAction>(&a)) {
            placeholders.push_back(d->framebuffer);
        } else if (auto* s = std::get_if<guestos::ScreenUpdateAction>(&a)) {
            origins.push_back(s->registers[guestos::kViOrigin]);
        }
    }
    // Each origin is the placeholder address without its top byte, plus 0x280: 0x80725800 becomes
    // 0x00725A80. The origin of the fourth placeholder would only travel with a fifth retrace.
    EXPECT_EQ(placeholders, (std::vector<uint32_t>{0x80700000, 0x80725800, 0x80700000, 0x80725800}));
    // Each screen update carries the block of the previous retrace (zero at the first).
    EXPECT_EQ(origins, (std::vector<uint32_t>{0, 0x00700280, 0x00725A80, 0x00700280}));
    EXPECT_EQ(queue_count(kRetraceQueue), 0) << "no game messages before the start";
}

struct CountCase {
    const char* name;
    int32_t count;
    int retraces;
    int32_t messages;
};

class RetraceCount : public VideoInterface, public ::testing::WithParamInterface<CountCase> {};

// With a count of n, messages come at retraces 1, 1+n, 1+2n and so on. Seven retraces with a count
// of 2 post at 1, 3, 5 and 7, so 4; with a count of 3 they post at 1, 4 and 7, so 3. Zero and
// negative counts post nothing.
TEST_P(RetraceCount, MessagesFollowTheCount) {
    const CountCase& c = GetParam();
    recomp::start_game("g", "m");
    guestos::vi_set_event(kRetraceQueue, 0x55, c.count);
    EXPECT_EQ(retraces(c.retraces), c.messages);
}

INSTANTIATE_TEST_SUITE_P(Cases, RetraceCount,
                         ::testing::Values(CountCase{"EveryRetrace", 1, 6, 6},
                                           CountCase{"EverySecond", 2, 7, 4},
                                           CountCase{"EveryThird", 3, 7, 3}, CountCase{"Zero", 0, 10, 0},
                                           CountCase{"Negative", -4, 10, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoInterface, MessagesResumeAfterACountOfZero) {
    recomp::start_game("g", "m");
    guestos::vi_set_event(kRetraceQueue, 0x55, 0);
    EXPECT_EQ(retraces(20), 0);
    guestos::vi_set_event(kRetraceQueue, 0x55, 2);
    EXPECT_EQ(retraces(1), 1) << "the first retrace after a count of 2 posts";
    // The total includes the message already waiting: of the four further retraces, the second and
    // fourth post, giving 1 + 2.
    EXPECT_EQ(retraces(4), 3);
}

TEST_F(VideoInterface, AudioMessageEveryRetraceOnceStarted) {
    guestos::set_event_message(6, kAudioQueue, 0x66);
    guestos::set_event_message(7, kRetraceQueue, 0x77); // not an event raised here
    // The event is already registered, so the empty queue shows that the start of the game, not
    // the registration, is what lets messages through.
    retraces(2);
    EXPECT_EQ(queue_count(kAudioQueue), 0);
    recomp::start_game("g", "m");
    retraces(3);
    EXPECT_EQ(queue_count(kAudioQueue), 3);
    EXPECT_EQ(queue_count(kRetraceQueue), 0);
}

TEST_F(VideoInterface, SettersChangeTheNextEntryOnly) {
    recomp::start_game("g", "m");
    guestos::vi_swap_buffer(0x80400000);
    EXPECT_EQ(guestos::vi_next_framebuffer(), 0x80400000u);
    // The swap is only recorded as the next buffer; the retrace below makes it current.
    EXPECT_NE(guestos::vi_current_framebuffer(), 0x80400000u);
    retraces(1);
    EXPECT_EQ(guestos::vi_current_framebuffer(), 0x80400000u);
}

TEST_F(VideoInterface, BlackClearsTheHorizontalStart) {
    recomp::start_game("g", "m");
    EXPECT_EQ(screen_after(0x311E, [] { guestos::vi_black(1); })[guestos::kViHStart], 0u);
    EXPECT_EQ(screen_after(0x311E, [] { guestos::vi_black(0x100); })[guestos::kViHStart], 0x6C02ECu)
        << "a flag whose low byte is 0 clears the black state";
}

// The flags come in pairs, one bit that turns a feature on and the next that turns it off. With
// both set, off wins: 0x03 leaves 0x0008 clear. Flag 0x40 sets 0x10000 and clears 0x0300, while
// 0xC0 leaves the mode's own 0x0200 in place.
struct FeatureCase {
    uint32_t mode_control;
    uint32_t flags;
    uint32_t expected;
};

class SpecialFeatures : public VideoInterface, public ::testing::WithParamInterface<FeatureCase> {};

TEST_P(SpecialFeatures, ChangeTheControlWord) {
    const FeatureCase& c = GetParam();
    recomp::start_game("g", "m");
    uint32_t flags = c.flags;
    ViRegs regs = screen_after(c.mode_control, [flags] { guestos::vi_set_special_features(flags); });
    EXPECT_EQ(regs[guestos::kViControl], c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpecialFeatures,
    ::testing::Values(FeatureCase{0x0000, 0x01, 0x0008}, FeatureCase{0x0008, 0x02, 0x0000},
                      FeatureCase{0x0000, 0x03, 0x0000}, FeatureCase{0x0000, 0x04, 0x0004},
                      FeatureCase{0x0004, 0x0C, 0x0000}, FeatureCase{0x0000, 0x10, 0x0010},
                      FeatureCase{0x0010, 0x30, 0x0000}, FeatureCase{0x0300, 0x40, 0x10000},
                      FeatureCase{0x0200, 0xC0, 0x0200}));

} // namespace
