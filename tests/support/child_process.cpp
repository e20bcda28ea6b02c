#include "support/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace velto_test {

pid_t startChild(const ChildProcess& child, const std::string& program,
                 const std::vector<std::string>& args) {
    // The argument list is built before the fork: a child of a process with threads should allocate
    // as little as it can before it runs the program.
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (child.own_process_group) {
            setpgid(0, 0);
        }
        for (const auto& [name, value] : child.environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        if (chdir(child.folder.c_str()) != 0 || !freopen(child.output.c_str(), "w", stdout)) {
            _exit(126);
        }
        dup2(fileno(stdout), 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (pid > 0 && child.own_process_group) {
        setpgid(pid, pid); // also from this side, so a signal sent right away reaches the group
    }
    return pid;
}

int runChild(const ChildProcess& child, const std::string& program, const std::vector<std::string>& args,
             int seconds, std::string& output) {
    const pid_t pid = startChild(child, program, args);
    int raw = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool killed = false;
    while (waitpid(pid, &raw, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &raw, 0);
            killed = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(child.output, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    output = text.str();
    if (killed) {
        return -1;
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

} // namespace velto_test
