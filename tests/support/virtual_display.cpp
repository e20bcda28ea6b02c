#include "support/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace velto_test {

bool VirtualDisplay::start(const std::string& screen) {
    // Xvfb picks a free display number itself and writes it to -displayfd once it accepts clients: two
    // tests starting at once can no longer pick one number, where the loser saw the winner's socket and
    // then lost its display when the other test ended.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    const int writeEnd = fcntl(fds[1], F_DUPFD_CLOEXEC, 10); // not 3, which the child's copy takes
    close(fds[1]);
    if (writeEnd < 0) {
        close(fds[0]);
        return false;
    }
    const char* argv[] = {"Xvfb",         "-displayfd", "3",   "-screen", "0",
                          screen.c_str(), "-nolisten",  "tcp", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, 3);
    const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(writeEnd);
    if (rc != 0) {
        pid_ = -1;
        close(fds[0]);
        return false;
    }
    std::string number;
    // A ceiling, not a wait: the server says when it is ready, which a loaded machine can take long to.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fds[0], POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) {
            continue;
        }
        char bytes[16];
        const ssize_t got = read(fds[0], bytes, sizeof(bytes));
        if (got <= 0) {
            break; // the server ended before it was ready
        }
        number.append(bytes, size_t(got));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos ||
        number.find_first_not_of("0123456789\n") != std::string::npos) {
        stop();
        return false;
    }
    name_ = ":" + number.substr(0, number.find('\n'));
    setenv("DISPLAY", name_.c_str(), 1);
    return true;
}

void VirtualDisplay::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

} // namespace velto_test
