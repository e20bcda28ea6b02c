#include "support/virtual_display.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace velto_test {

bool VirtualDisplay::start(const std::string& screen) {
    for (int display = 90 + getpid() % 100; display < 400; display++) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
        const std::string lock = "/tmp/.X" + std::to_string(display) + "-lock";
        struct stat st {};
        if (stat(socket.c_str(), &st) == 0 || stat(lock.c_str(), &st) == 0) {
            continue;
        }
        name_ = ":" + std::to_string(display);
        const char* argv[] = {"Xvfb",         name_.c_str(), "-screen", "0",
                              screen.c_str(), "-nolisten",   "tcp",     nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            return false;
        }
        for (int i = 0; i < 100; i++) {
            if (stat(socket.c_str(), &st) == 0) {
                setenv("DISPLAY", name_.c_str(), 1);
                return true;
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break; // lost a race for this number; try the next
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        stop();
    }
    return false;
}

void VirtualDisplay::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

} // namespace velto_test
