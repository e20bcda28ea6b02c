#include "support/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
    // The server's own messages go to a file of this process (removed at once), read when it does not
    // start: a test skipped for want of a display then says why.
    char messagesPattern[] = "/tmp/velto-xvfb-XXXXXX";
    const int messages = mkostemp(messagesPattern, O_CLOEXEC);
    if (messages >= 0) {
        unlink(messagesPattern);
    }
    const char* argv[] = {"Xvfb",         "-displayfd", "3",   "-screen", "0",
                          screen.c_str(), "-nolisten",  "tcp", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (messages >= 0) {
        posix_spawn_file_actions_adddup2(&actions, messages, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, writeEnd, 3);
    const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(writeEnd);
    if (rc != 0) {
        pid_ = -1;
        close(fds[0]);
        std::fprintf(stderr, "Xvfb could not be started: %s\n", std::strerror(rc));
        if (messages >= 0) {
            close(messages);
        }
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
        std::string said;
        if (messages >= 0) {
            char bytes[4096];
            const ssize_t got = pread(messages, bytes, sizeof(bytes), 0);
            said.assign(bytes, size_t(std::max<ssize_t>(got, 0)));
        }
        std::fprintf(stderr,
                     "Xvfb gave no display number (it ended, or 60 s passed; read \"%s\"); it said:\n%s\n",
                     number.c_str(), said.c_str());
        if (messages >= 0) {
            close(messages);
        }
        return false;
    }
    if (messages >= 0) {
        close(messages);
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
