// The supervisor's cost per attempt (spawn, worker front, ready and stable signals, exit, judging and
// recording) against a bare posix_spawn + waitpid of the same executable in the same run.
//
// Started with the worker switch this program is the worker: it runs the front and the internal test
// mode ("ready,stable,exit=0"). Started with "--exit" it ends at once (the bare baseline's child).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "game/failover/supervisor.h"
#include "platform/process.h"

namespace {

std::string self_path() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

void BM_SupervisorAttempt(benchmark::State& state) {
    char arg0[] = "velto";
    char* argv[] = {arg0, nullptr};
    for (auto _ : state) {
        const velto_failover::FrontResult result = velto_failover::run_graphics_supervisor(1, argv);
        if (result.proceed || result.code != 0) {
            state.SkipWithError("the attempt did not succeed");
            break;
        }
    }
}

void BM_PlainSpawnAndWait(benchmark::State& state) {
    const std::string self = self_path();
    for (auto _ : state) {
        if (platform::spawn_and_wait_plain(self, {"--exit"}) != 0) {
            state.SkipWithError("the child failed");
            break;
        }
    }
}

BENCHMARK(BM_SupervisorAttempt)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_PlainSpawnAndWait)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--exit") == 0) {
        return 0;
    }
    if (argc >= 2 && std::strncmp(argv[1], "--graphics-worker=", 18) == 0) {
        const velto_failover::FrontResult front = velto_failover::run_graphics_supervisor(argc, argv);
        return front.proceed ? velto_failover::run_worker_test_mode().value_or(0)
                             : static_cast<int>(front.code);
    }
    // Every attempt comes up at once; the state files go to a scratch folder.
    char folder[] = "/tmp/velto-bench-XXXXXX";
    setenv("XDG_DATA_HOME", mkdtemp(folder), 1);
    setenv("VELTO_WORKER_TEST", "ready,stable,exit=0", 1);
    setenv("VELTO_GRAPHICS_AVAILABLE", "vulkan", 1);
    setenv("VELTO_GRAPHICS_DEVICES", "|", 1);
    unsetenv("VELTO_GRAPHICS_LOG");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::filesystem::remove_all(folder);
    return 0;
}
