// A worker's readiness and stability on a fake clock: the 60-frame / one-second warm-up, the ready pipe,
// the graphics page's "Using ..." texts through the ready listener, and the stable pipe 15 s after the
// game starts.
#include <poll.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "failover_fixture.h"
#include "game/failover/supervisor.h"

namespace {

using namespace velto_failover;

int64_t fake_now_ns = 0;
int64_t fake_clock() {
    return fake_now_ns;
}

std::vector<std::string> listened;
void record_listener(const std::string& api, const std::string& device) {
    listened.push_back(api + "|" + device);
}

std::chrono::milliseconds stable_wait_asked{0};
void record_stable_wait(std::chrono::milliseconds delay) {
    stable_wait_asked = delay;
}

struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() {
        int fds[2];
        if (::pipe(fds) == 0) {
            read_end = fds[0];
            write_end = fds[1];
        }
    }
    ~Pipe() { ::close(read_end); }
    // Whether a byte arrives within `ms` milliseconds (taken from the pipe; a closed writer is no byte).
    bool signalled(int ms = 0) const {
        pollfd p{read_end, POLLIN, 0};
        char byte = 0;
        return ::poll(&p, 1, ms) == 1 && (p.revents & POLLIN) != 0 && ::read(read_end, &byte, 1) == 1;
    }
};

class Readiness : public FailoverFolder {
protected:
    void SetUp() override {
        FailoverFolder::SetUp();
        setenv("VELTO_GRAPHICS_LOG", (root / "graphics.log").c_str(), 1);
        fake_now_ns = 0;
        listened.clear();
        stable_wait_asked = std::chrono::milliseconds(0);
        set_worker_clock_for_tests(fake_clock);
        set_stable_wait_for_tests(record_stable_wait);
        set_worker_ready_listener(record_listener);
    }
    void TearDown() override {
        reset_worker_state_for_tests(false, -1, -1);
        set_worker_clock_for_tests(nullptr);
        set_stable_wait_for_tests(nullptr);
        set_worker_ready_listener(nullptr);
        unsetenv("VELTO_GRAPHICS_LOG");
        FailoverFolder::TearDown();
    }

    std::vector<nlohmann::json> events(const std::string& name) {
        std::vector<nlohmann::json> found;
        std::ifstream in(root / "graphics.log");
        for (std::string line; std::getline(in, line);) {
            nlohmann::json event = nlohmann::json::parse(line);
            if (event["event"] == name) {
                found.push_back(event);
            }
        }
        return found;
    }

    // Counts frames `interval_ns` apart until the worker is ready; the frame that made it ready.
    int frames_until_ready(int64_t interval_ns, const Pipe& ready) {
        for (int frame = 1; frame <= 1000; frame++) {
            count_worker_frames();
            if (is_worker_ready()) {
                return frame;
            }
            EXPECT_FALSE(ready.signalled()) << "the ready pipe before readiness, frame " << frame;
            fake_now_ns += interval_ns;
        }
        return -1;
    }
};

struct WarmUpCase {
    const char* name;
    int64_t interval_ns;
    int ready_frame;
};

class WarmUp : public Readiness, public ::testing::WithParamInterface<WarmUpCase> {};

// 60 frames in 0.4 s wait for the first frame a whole second after the first counted one (frame 151 at
// 1/150 s); 20 frames a second reach one second long before frame 60, which decides then.
TEST_P(WarmUp, ReadyAtTheFirstFrameThatMeetsBothThresholds) {
    const WarmUpCase& c = GetParam();
    Pipe ready, stable;
    reset_worker_state_for_tests(true, ready.write_end, stable.write_end);
    set_active_graphics("vulkan", "llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_EQ(frames_until_ready(c.interval_ns, ready), c.ready_frame);
    EXPECT_TRUE(ready.signalled());
    const auto warmup = events("warmup_done");
    ASSERT_EQ(warmup.size(), 1u);
    EXPECT_EQ(warmup[0]["frames"], c.ready_frame);
    const auto selected = events("selected");
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0]["api"], "vulkan");
    EXPECT_EQ(selected[0]["device"], "llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_EQ(listened, std::vector<std::string>{"vulkan|llvmpipe (LLVM 15.0.6, 256 bits)"});
    EXPECT_EQ(nlohmann::json::parse(read("startup.json"))["last_successful_api"], "vulkan");

    // Readiness holds and says nothing more: later frames and a second signal change nothing.
    count_worker_frames();
    signal_worker_ready();
    EXPECT_EQ(listened.size(), 1u);
    EXPECT_EQ(events("selected").size(), 1u);
    ::close(stable.write_end);
}

INSTANTIATE_TEST_SUITE_P(Frames, WarmUp,
                         ::testing::Values(WarmUpCase{"SixtyFramesInFourTenths", 400000000 / 60 + 1, 151},
                                           WarmUpCase{"TwentyFramesASecond", 50000000, 60},
                                           WarmUpCase{"OneSecondReachedAtFrameSixty", 1000000000 / 59 + 1,
                                                      60},
                                           WarmUpCase{"ExactlyOneSecondCounts", 10000000, 101}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Readiness, OutsideWorkerModeTheFirstFrameIsReadyWithoutWarmUp) {
    reset_worker_state_for_tests(false, -1, -1);
    set_active_graphics("opengl", "");
    count_worker_frames();
    EXPECT_TRUE(is_worker_ready());
    EXPECT_TRUE(events("warmup_done").empty());
    EXPECT_EQ(events("selected").size(), 1u);
    EXPECT_EQ(listened, std::vector<std::string>{"opengl|"});
    EXPECT_EQ(nlohmann::json::parse(read("startup.json"))["last_successful_api"], "opengl");
}

TEST_F(Readiness, StablePipeFifteenSecondsAfterTheGameStartsOnce) {
    Pipe ready, stable;
    reset_worker_state_for_tests(true, ready.write_end, stable.write_end);
    set_active_graphics("vulkan", "lavapipe");
    start_stable_timer();
    EXPECT_TRUE(stable.signalled(5000));
    EXPECT_EQ(stable_wait_asked, std::chrono::milliseconds(15000));

    // A second start (the game started again) only logs: the pipe was handed over once.
    stable_wait_asked = std::chrono::milliseconds(0);
    start_stable_timer();
    EXPECT_FALSE(stable.signalled(200));
    EXPECT_EQ(stable_wait_asked, std::chrono::milliseconds(0));
    const auto starts = events("game_start");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0]["api"], "vulkan");
    EXPECT_EQ(starts[0]["device"], "lavapipe");
    ::close(ready.write_end);
}

TEST_F(Readiness, WithoutAStablePipeTheGameStartOnlyLogs) {
    reset_worker_state_for_tests(false, -1, -1);
    start_stable_timer();
    EXPECT_EQ(events("game_start").size(), 1u);
    EXPECT_EQ(stable_wait_asked, std::chrono::milliseconds(0));
}

} // namespace
