// Child processes of the program itself, the pipes they signal through, and atomic file replacement.
//
// A child is always the running executable (/proc/self/exe) started from an argument vector: never a
// shell, never a PATH search. It inherits exactly the file descriptors it is given (every other one
// is closed), runs in a process group of its own, and dies with its parent.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A one-shot event between two processes: a pipe. The waiting side keeps the read end; the signalling
// side gets the write end (by its decimal fd number) and writes one byte. Closing the write end
// without writing is not a signal.
class PipeEvent {
public:
    PipeEvent() = default;
    ~PipeEvent();
    PipeEvent(PipeEvent&& other) noexcept;
    PipeEvent& operator=(PipeEvent&& other) noexcept;
    PipeEvent(const PipeEvent&) = delete;
    PipeEvent& operator=(const PipeEvent&) = delete;

    // Both ends close-on-exec; the write end is handed to a child through `SpawnOptions::keep_fds`.
    static std::optional<PipeEvent> create();

    int read_fd() const { return read_fd_; }
    int write_fd() const { return write_fd_; }
    // The waiting side closes its copy of the write end once the child holds it.
    void close_write_end();
    // True once a byte arrived (consumes nothing; the event stays signalled).
    bool signalled();

private:
    void reset();
    int read_fd_ = -1;
    int write_fd_ = -1;
    bool signalled_ = false;
};

// Signals an event whose write end this process holds as `fd`, then closes it. False on failure.
bool signal_pipe_event(int fd);

// Parses a whole decimal fd number ("7", not "7x", "", "-1" or out of int range) and checks that it
// is an open pipe. On failure `error` says why.
std::optional<int> parse_event_fd(std::string_view text, std::string& error);

// How a child ended. A death by signal counts as a crash; its code is 128 + the signal number.
struct ChildStatus {
    uint32_t code = 1;
    bool signalled = false;
    int signal = 0;
};

// The status a parent reports for a child's code: 0 stays 0; any other code keeps its low byte, or
// becomes 1 when that byte is 0, so a failed child never looks like a success.
int exit_status_for_code(uint32_t code);

struct SpawnOptions {
    std::vector<std::string> args; // argv[1..]; argv[0] is the executable path
    std::vector<int> keep_fds;     // inherited under the same numbers; every other fd above 2 is closed
};

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess(); // kills the child's process group when it was not waited for
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts /proc/self/exe. On failure answers nothing and sets `error_code` to the errno value.
    static std::optional<ChildProcess> spawn_self(const SpawnOptions& options, int& error_code);

    pid_t pid() const { return pid_; }

    enum class WaitResult { Event, Exited, TimedOut, Failed };
    // Waits for the first of (event signalled, child ended). An event signalled by the time the child
    // has ended wins. timeout_ms < 0 waits without limit. `event` may be null (wait for the end only).
    WaitResult wait_event_or_exit(PipeEvent* event, int64_t timeout_ms);
    // Waits for the end and reaps the child; false on timeout. timeout_ms < 0 waits without limit.
    bool wait_exit(int64_t timeout_ms);
    // The child's status once `wait_exit` or an `Exited` result reaped it.
    const ChildStatus& status() const { return status_; }
    bool reaped() const { return reaped_; }
    // SIGKILL to the child's whole process group.
    void kill_group();

private:
    bool try_reap();
    void reset();
    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool reaped_ = false;
    ChildStatus status_;
};

// Runs the executable at `path` with `args` through posix_spawn and waits for it: the bare baseline
// the supervisor's own spawn is compared with. Answers the exit code, or -1.
int spawn_and_wait_plain(const std::string& path, const std::vector<std::string>& args);

// Replaces `path` atomically: writes `path`.tmp, flushes it to disk, renames it over `path` and
// flushes the folder. Missing parent folders are created. False on any failure, with `errno` saying
// why; the old file stays and no temporary file is left.
bool replace_file_atomically(const std::filesystem::path& path, std::string_view contents);

// setenv, except that an empty value removes the variable.
void set_or_unset_env(const char* name, std::string_view value);

} // namespace platform
