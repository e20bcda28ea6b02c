/*
 * Runs the program in a test folder and collects what it leaves there. A ProgramRun holds one
 * child at a time in running_, where zero or less means there is none: start fills it, and wait,
 * alive and stop clear it once the child has been reaped. Output is not piped back but written to
 * output.txt in the folder, so the reading functions work during a run as well as after it.
 */
#include "support/program_run.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/child_process.h"

namespace velto_test {

// These replace variables of the same name inherited from the test. The file locations must match
// what runReport reads: graphics.log directly in the folder, and settings below data. The Vulkan
// entry limits the loader to Mesa's software driver, so no graphics card is needed.
std::map<std::string, std::string> veltoEnvironment(const std::filesystem::path& folder) {
    return {{"XDG_DATA_HOME", (folder / "data").string()},
            {"VELTO_GRAPHICS_LOG", (folder / "graphics.log").string()},
            {"VELTO_NO_GUI_DIALOG", "1"},
            {"VELTO_SCRIPTED_INPUT", "1"},
            {"SDL_AUDIODRIVER", "dummy"},
            {"VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"},
            // The graphics drivers' own allocations outlive the modules that made them, so nothing names
            // them for a suppression; our own code's leaks are the unit tests' to find.
            {"ASAN_OPTIONS", "detect_leaks=0"},
            {"LANG", "C.UTF-8"}};
}

// A file that can't be opened reads as empty text, which lets callers poll before the child has
// created it.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Appends to output without clearing it first. Only standard output is captured, unless the
// command redirects its errors there itself.
bool runCommand(const std::string& command, std::string& output) {
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    size_t n = 0;
    while (pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    // When popen fails, the status of -1 does not count as a normal exit, so the function returns
    // false.
    const int status = pipe != nullptr ? ::pclose(pipe) : -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ProgramRun::ProgramRun(std::filesystem::path folder, std::map<std::string, std::string> environment)
    : folder_(std::move(folder)), environment_(std::move(environment)) {}

ProgramRun::~ProgramRun() {
    stop();
}

// The previous child is stopped first, since both would write the same output.txt. Use an absolute
// folder: the child changes directory before it opens the output, so a relative path would be
// resolved from there.
pid_t ProgramRun::start(const std::string& program, const std::vector<std::string>& args) {
    stop();
    // The final true gives the child its own process group; the kill calls on -running_ depend on
    // it to reach the workers.
    running_ = startChild({working_.empty() ? folder_ : working_, environment_, folder_ / "output.txt", true},
                          program, args);
    return running_;
}

// Returns -1 both when there is no child and when the time ran out. A child ended by a signal
// gives 128 plus its number, so SIGSEGV (11) gives 139.
int ProgramRun::wait(int seconds) {
    if (running_ <= 0) {
        return -1;
    }
    int raw = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (waitpid(running_, &raw, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // The negative pid addresses the whole group. SIGKILL can't be ignored, so the
            // blocking wait after it is for a child that is already ending.
            kill(-running_, SIGKILL);
            waitpid(running_, &raw, 0);
            running_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    running_ = -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Finding the child ended also reaps it and drops its status, so a later wait returns -1. Call
// wait instead when the exit code matters.
bool ProgramRun::alive() {
    int status = 0;
    if (running_ <= 0 || waitpid(running_, &status, WNOHANG) != 0) {
        running_ = -1;
        return false;
    }
    return true;
}

void ProgramRun::stop() {
    if (running_ <= 0) {
        return;
    }
    kill(-running_, SIGTERM);
    int status = 0;
    // Up to 100 checks 50 ms apart give the child about 5 seconds to shut down in an orderly way.
    for (int i = 0; i < 100 && waitpid(running_, &status, WNOHANG) == 0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Sent even when the child ended in time, because workers in its group may still be running.
    // If the loop already reaped the child, the wait below returns at once with an error that is
    // ignored.
    kill(-running_, SIGKILL);
    waitpid(running_, &status, 0);
    running_ = -1;
}

std::string programOutput(const std::filesystem::path& output) {
    std::string text = readFile(output);
    std::error_code error;
    // With the error code, a missing folder ends the loop instead of throwing. Directory order is
    // unspecified, so the worker texts may follow each other in any order.
    for (const auto& entry : std::filesystem::directory_iterator(output.parent_path(), error)) {
        if (entry.path().filename().string().rfind("worker-", 0) == 0) {
            text += readFile(entry.path());
        }
    }
    return text;
}

std::string runReport(const std::filesystem::path& folder) {
    std::string text = "--- velto's output\n" + programOutput(folder / "output.txt") + "--- graphics.log\n" +
                       readFile(folder / "graphics.log");
    // The settings as velto left them: what a sequence of keys changed, when it changed the wrong thing.
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(folder / "data" / "VeltoRecompiled", error)) {
        if (entry.path().extension() == ".json") {
            text += "--- " + entry.path().filename().string() + "\n" + readFile(entry.path()) + "\n";
        }
    }
    return text;
}

std::string ProgramRun::output() const {
    return programOutput(folder_ / "output.txt");
}

// Rereads everything each time, so text that arrived in pieces or before the call is found too. It
// doesn't notice the child ending and then waits out the full time; with zero seconds it returns
// false without looking.
bool ProgramRun::waitFor(const std::string& text, int seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (output().find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

} // namespace velto_test
