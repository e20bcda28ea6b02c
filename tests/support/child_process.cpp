#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace velto_test {

pid_t startChild(const ChildProcess& child, const std::string& program,
                 const std::vector<std::string>& args) {
    // Everything the child needs is built before the fork. A child of a process with threads may run
    // only what is safe after a fork until it runs the program: another thread may have held the
    // allocator's lock at the fork (the sanitizers' lock too), so a setenv or an fopen there can wait
    // for ever.
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; entry++) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        if (!child.environment.contains(name)) {
            variables.push_back(variable);
        }
    }
    for (const auto& [name, value] : child.environment) {
        variables.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    const std::string folder = child.folder.string();
    const std::string output = child.output.string();
    const pid_t pid = fork();
    if (pid == 0) {
        if (child.own_process_group) {
            setpgid(0, 0);
        }
        if (chdir(folder.c_str()) != 0) {
            _exit(126);
        }
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) {
            _exit(126);
        }
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (pid > 0 && child.own_process_group) {
        setpgid(pid, pid); // also from this side, so a signal sent right away reaches the group
    }
    return pid;
}

namespace {

// Waits until the child ends or the deadline passes: true when it ended, its wait status in `raw`. The
// child's end is an event of its pid file descriptor; a kernel without them is asked every 20 ms.
bool waitForChild(pid_t pid, std::chrono::steady_clock::time_point deadline, int& raw) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        if (waitpid(pid, &raw, WNOHANG) == pid) {
            if (fd >= 0) {
                close(fd);
            }
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            if (fd >= 0) {
                close(fd);
            }
            return false;
        }
        if (fd >= 0) {
            pollfd ended{fd, POLLIN, 0};
            poll(&ended, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

} // namespace

int runChild(const ChildProcess& child, const std::string& program, const std::vector<std::string>& args,
             int seconds, std::string& output) {
    const pid_t pid = startChild(child, program, args);
    int raw = 0;
    const bool ended =
        waitForChild(pid, std::chrono::steady_clock::now() + std::chrono::seconds(seconds), raw);
    std::string stacks;
    if (!ended) {
        // What each of its threads was doing, to tell a hang from a slow machine.
        if (std::system("command -v gdb >/dev/null 2>&1") == 0) {
            const std::filesystem::path file = child.output.string() + ".stacks";
            const std::string command = "gdb -p " + std::to_string(pid) +
                                        " -batch -ex 'thread apply all bt 30' >'" + file.string() + "' 2>&1";
            if (std::system(command.c_str()) == 0) {
                std::ifstream in(file, std::ios::binary);
                std::stringstream text;
                text << in.rdbuf();
                stacks = text.str();
            }
        }
        kill(pid, SIGKILL);
        waitpid(pid, &raw, 0);
    }
    std::ifstream in(child.output, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    output = text.str();
    if (!ended) {
        output += "\n[" + program + " did not end within " + std::to_string(seconds) +
                  " s and was killed]\n" + stacks;
        return -1;
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

} // namespace velto_test
