// Renderer threads as the system sees them: names and scheduling in /proc. Each case runs on a
// fresh thread, since a lowered priority cannot always be raised again.
#include <gtest/gtest.h>

#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "renderer/textures/renderer_thread.h"

namespace RO64::test {
namespace {

std::string taskFile(const char* name) {
    std::ifstream in("/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Field 19 of /proc/<pid>/task/<tid>/stat, counted after the parenthesised name.
int taskNice() {
    std::string stat = taskFile("stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 19; i++) {
        fields >> field;
    }
    return std::stoi(field);
}

TEST(RendererThreadTest, PriorityLevelsMapToPolicyAndNice) {
    struct Case {
        ThreadPriority level;
        int policy;
        int nice;
        bool mayBeRefused; // raising priority needs privileges
    };
    const Case cases[] = {
        {0, SCHED_IDLE, 0, false},  {1, SCHED_OTHER, 10, false},  {2, SCHED_OTHER, 5, false},
        {3, SCHED_OTHER, 0, false}, {4, SCHED_OTHER, -5, true},   {5, SCHED_OTHER, -10, true},
        {6, SCHED_OTHER, 0, false}, {100, SCHED_OTHER, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        std::thread([&] {
            bool ok = setCurrentThreadPriority(c.level);
            EXPECT_EQ(sched_getscheduler(0), c.policy);
            if (ok || !c.mayBeRefused) {
                EXPECT_TRUE(ok);
                if (c.policy == SCHED_OTHER) {
                    EXPECT_EQ(taskNice(), c.nice);
                }
            }
        }).join();
    }
}

TEST(RendererThreadTest, ThreadNamesShowInProc) {
    std::thread([] {
        setCurrentThreadDescription("RO64 Stream");
        EXPECT_EQ(taskFile("comm"), "RO64 Stream\n");
        setCurrentThreadDescription("RO64 Texture Worker Long Name");
        EXPECT_EQ(taskFile("comm"), "RO64 Texture Wo\n");
    }).join();
}

} // namespace
} // namespace RO64::test
