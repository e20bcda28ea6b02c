// A small program that plays both roles of the failover: started plainly it is the supervisor;
// started with the worker switch it runs the internal worker test mode (VELTO_WORKER_TEST).
// "--probe NAME" prints whether the named graphics API can run here, probing directly.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/failover/graphics_api.h"
#include "game/failover/supervisor.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--probe") == 0) {
        std::printf("%s\n", velto_failover::probe_graphics_api_directly(argv[2]) ? "true" : "false");
        return 0;
    }
    if (const char* timeout = std::getenv("VELTO_TEST_READY_TIMEOUT_MS")) {
        velto_failover::set_ready_timeout_for_tests(std::atoll(timeout));
    }
    const velto_failover::FrontResult front = velto_failover::run_graphics_supervisor(argc, argv);
    if (!front.proceed) {
        return platform::exit_status_for_code(front.code);
    }
    return velto_failover::run_worker_test_mode().value_or(0);
}
