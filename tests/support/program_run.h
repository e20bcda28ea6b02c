// A program of the build run from a test as a player runs it: in a test folder of its own, with extra
// environment, in a process group of its own so that stopping it stops its graphics workers too.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velto_test {

// The environment every test that runs `velto` starts from: the application folder and the graphics log
// inside `folder`, no dialog boxes, the scripted pad, no sound device, lavapipe, C.UTF-8. Tests add the
// start mode, the scene and the validation layer they want.
std::map<std::string, std::string> veltoEnvironment(const std::filesystem::path& folder);

// A whole file's text ("" when it cannot be read).
std::string readFile(const std::filesystem::path& path);

// Runs a shell command to its end: true when it exited with 0. What it wrote to its standard output (both
// streams when the command says so) in `output`.
bool runCommand(const std::string& command, std::string& output);

// What a program wrote to `output` and its graphics workers to their own logs ("worker-*" files beside it).
std::string programOutput(const std::filesystem::path& output);

// Everything a run of velto in `folder` left for a look at why a test failed: its output with the workers'
// logs, the supervisor's graphics log (which API it tried, what failed, when the launcher was ready) and
// the settings files of its application folder.
std::string runReport(const std::filesystem::path& folder);

class ProgramRun {
public:
    ProgramRun(std::filesystem::path folder, std::map<std::string, std::string> environment);
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Starts `program`; its output goes to "output.txt" in the folder. A program still running is stopped.
    pid_t start(const std::string& program, const std::vector<std::string>& args);
    // Waits for the program to end: its exit status (128 + the signal when a signal ended it), or -1 when it
    // was still running after `seconds` and had to be killed with its workers.
    int wait(int seconds);
    // Ends the program and its workers: SIGTERM to the group, SIGKILL after five seconds.
    void stop();

    // What the program and its graphics workers ("worker-*" files) wrote so far.
    std::string output() const;
    // Waits until the output holds `text`, at most `seconds`.
    bool waitFor(const std::string& text, int seconds) const;

    // Whether the program started last still runs.
    bool alive();
    // The program's working folder, when it is not the test folder (its output stays there).
    void setWorkingFolder(std::filesystem::path folder) { working_ = std::move(folder); }

    const std::filesystem::path& folder() const { return folder_; }
    std::map<std::string, std::string>& environment() { return environment_; }

private:
    std::filesystem::path folder_;
    std::map<std::string, std::string> environment_;
    std::filesystem::path working_;
    pid_t running_ = -1;
};

} // namespace velto_test
