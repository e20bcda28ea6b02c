/*
 * Starts child processes, watches them and ends them, with a few helpers for pipes, files and the
 * environment. spawn_self() runs this program again and returns a ChildProcess that owns the
 * child. wait_event_or_exit() waits for the child's end or for a byte on a PipeEvent, and reset(),
 * which the destructor calls, kills the child's group and reaps it. An event's write end must be
 * listed in keep_fds to survive the exec; once the parent closes its own copy, the child's exit
 * shows as end of file.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <utility>

extern char** environ;

namespace platform {

namespace {

constexpr const char* kSelfExe = "/proc/self/exe";

void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Closes every descriptor from `first` up, except those in `keep` (sorted). Async-signal-safe.
void close_all_except(int first, const int* keep, size_t keep_count) {
    // Closes the gaps between kept numbers: from 3 with 5 and 8 kept, it closes 3-4, 6-7 and then
    // 9 upward. A kept number below `from`, such as a duplicate, is skipped.
    unsigned int from = static_cast<unsigned int>(first);
    for (size_t i = 0; i < keep_count; i++) {
        const unsigned int kept = static_cast<unsigned int>(keep[i]);
        if (kept < from) {
            continue;
        }
        if (kept > from) {
            ::syscall(SYS_close_range, from, kept - 1, 0);
        }
        from = kept + 1;
    }
    ::syscall(SYS_close_range, from, ~0u, 0);
}

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int remaining_ms(int64_t deadline) {
    // poll takes -1 as an endless wait, and its int timeout is why longer waits are cut to
    // INT_MAX.
    if (deadline < 0) {
        return -1;
    }
    const int64_t left = deadline - now_ms();
    return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, INT_MAX));
}

// Joins message pieces by appending (GCC 12 warns falsely about chained string + at -O3).
std::string join(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (std::string_view piece : pieces) {
        text.append(piece);
    }
    return text;
}

ChildStatus status_from_wait(int raw) {
    ChildStatus status;
    if (WIFEXITED(raw)) {
        status.code = static_cast<uint32_t>(WEXITSTATUS(raw));
    } else if (WIFSIGNALED(raw)) {
        status.signalled = true;
        status.signal = WTERMSIG(raw);
        // Follows the shell's convention: SIGKILL, signal 9, gives 137.
        status.code = 128u + static_cast<uint32_t>(status.signal);
    }
    return status;
}

} // namespace

// ---- PipeEvent ----

PipeEvent::~PipeEvent() {
    reset();
}

PipeEvent::PipeEvent(PipeEvent&& other) noexcept
    : read_fd_(other.read_fd_), write_fd_(other.write_fd_), signalled_(other.signalled_) {
    other.read_fd_ = -1;
    other.write_fd_ = -1;
}

PipeEvent& PipeEvent::operator=(PipeEvent&& other) noexcept {
    if (this != &other) {
        reset();
        read_fd_ = std::exchange(other.read_fd_, -1);
        write_fd_ = std::exchange(other.write_fd_, -1);
        signalled_ = other.signalled_;
    }
    return *this;
}

void PipeEvent::reset() {
    close_fd(read_fd_);
    close_fd(write_fd_);
}

std::optional<PipeEvent> PipeEvent::create() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    PipeEvent event;
    event.read_fd_ = fds[0];
    event.write_fd_ = fds[1];
    return event;
}

void PipeEvent::close_write_end() {
    close_fd(write_fd_);
}

bool PipeEvent::signalled() {
    // The byte can be read once, so the answer is remembered. The zero timeout keeps this from
    // blocking, and end of file does not count as a signal.
    if (signalled_ || read_fd_ < 0) {
        return signalled_;
    }
    pollfd p{read_fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0) {
        char byte;
        signalled_ = ::read(read_fd_, &byte, 1) == 1;
    }
    return signalled_;
}

// Takes over fd and closes it whether or not the write succeeded, so the caller must not use it
// afterwards.
bool signal_pipe_event(int fd) {
    const char byte = 1;
    ssize_t written;
    do {
        written = ::write(fd, &byte, 1);
    } while (written < 0 && errno == EINTR);
    ::close(fd);
    return written == 1;
}

std::optional<int> parse_event_fd(std::string_view text, std::string& error) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        error = join({"\"", text, "\" is not a file descriptor number"});
        return std::nullopt;
    }
    long long value = 0;
    for (char c : text) {
        // Capping at INT_MAX + 1 after each digit stops overflow on long input: "99999999999"
        // stays at 2147483648 and is refused below.
        value = std::min<long long>(value * 10 + (c - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    if (value > INT_MAX) {
        error = join({"file descriptor ", text, " is out of range"});
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(static_cast<int>(value), &info) != 0) {
        error = join({"file descriptor ", text, " is not open"});
        return std::nullopt;
    }
    if (!S_ISFIFO(info.st_mode)) {
        error = join({"file descriptor ", text, " is not a pipe"});
        return std::nullopt;
    }
    return static_cast<int>(value);
}

int exit_status_for_code(uint32_t code) {
    if (code == 0) {
        return 0;
    }
    // An exit status keeps just the low 8 bits: 258 becomes 2, while 256 would become 0 and look
    // like success, so it gives 1.
    const int low = static_cast<int>(code & 0xffu);
    return low == 0 ? 1 : low;
}

// ---- ChildProcess ----

ChildProcess::~ChildProcess() {
    reset();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::exchange(other.pidfd_, -1)), reaped_(other.reaped_),
      status_(other.status_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        reset();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
        reaped_ = other.reaped_;
        status_ = other.status_;
    }
    return *this;
}

void ChildProcess::reset() {
    if (pid_ > 0) {
        // The group is killed even if the child was already reaped, since processes it started may
        // still be running. An unreaped child is then waited for, so that no zombie is left.
        kill_group();
        if (!reaped_) {
            int raw = 0;
            while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
            }
        }
    }
    close_fd(pidfd_);
    pid_ = -1;
}

std::optional<ChildProcess> ChildProcess::spawn_self(const SpawnOptions& options, int& error_code) {
    error_code = 0;
    // Everything the child touches is prepared before fork: only async-signal-safe calls follow it.
    std::vector<std::string> storage;
    storage.reserve(options.args.size() + 1);
    storage.emplace_back(kSelfExe);
    storage.insert(storage.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<int> keep = options.keep_fds;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error_code = errno;
        return std::nullopt;
    }
    // The child needs the report pipe's write end to tell of a failed exec, and close_all_except()
    // relies on the sorting.
    keep.push_back(report[1]);
    std::sort(keep.begin(), keep.end());
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0) {
        error_code = errno;
        ::close(report[0]);
        ::close(report[1]);
        return std::nullopt;
    }
    // The child leads a new group whose id is its own pid, which kill_group() relies on. On Linux
    // the death signal follows the thread that forked, so that thread must live as long as the
    // child is needed.
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(1); // the parent died before the death signal was armed
        }
        // The signal mask passes through fork and exec, so signals blocked in the calling thread
        // would stay blocked in the new program.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        close_all_except(3, keep.data(), keep.size());
        // report[1] keeps its close-on-exec flag: a successful exec closes it, and the parent
        // reads that as success.
        for (int fd : options.keep_fds) {
            ::fcntl(fd, F_SETFD, 0);
        }
        ::execve(kSelfExe, argv.data(), environ);
        const int failure = errno;
        (void)!::write(report[1], &failure, sizeof failure);
        ::_exit(127);
    }
    ::close(report[1]);
    // With the parent's write end closed, the read gives no bytes once exec has closed the pipe,
    // or an errno such as ENOENT if exec failed. A successful exec also means that the child's
    // group is set up.
    int failure = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        int raw = 0;
        ::waitpid(pid, &raw, 0);
        error_code = failure;
        return std::nullopt;
    }
    ChildProcess child;
    child.pid_ = pid;
    child.pidfd_ = open_pidfd(pid);
    return child;
}

bool ChildProcess::try_reap() {
    if (reaped_) {
        return true;
    }
    int raw = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_, &raw, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == pid_) {
        reaped_ = true;
        status_ = status_from_wait(raw);
    } else if (got < 0) {
        reaped_ = true; // nothing left to wait for; the status stays "code 1"
    }
    return reaped_;
}

ChildProcess::WaitResult ChildProcess::wait_event_or_exit(PipeEvent* event, int64_t timeout_ms) {
    const int64_t deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
    int event_fd = event != nullptr ? event->read_fd() : -1;
    for (;;) {
        // The event is looked at before the child's end, so a child that signals and then exits
        // counts as Event.
        if (event != nullptr && event->signalled()) {
            return WaitResult::Event;
        }
        if (try_reap()) {
            // A signal written just before the end still counts.
            return event != nullptr && event->signalled() ? WaitResult::Event : WaitResult::Exited;
        }
        pollfd fds[2];
        // The event takes slot 0 while it is watched; otherwise the pidfd does, which is why the
        // checks below test event_fd first.
        nfds_t count = 0;
        if (event_fd >= 0) {
            fds[count++] = {event_fd, POLLIN, 0};
        }
        // Without a pidfd the end of the child is looked for every 5 ms.
        int wait = remaining_ms(deadline);
        if (pidfd_ >= 0) {
            fds[count++] = {pidfd_, POLLIN, 0};
        } else if (wait < 0 || wait > 5) {
            wait = 5;
        }
        const int ready = ::poll(fds, count, wait);
        if (ready < 0 && errno != EINTR) {
            return WaitResult::Failed;
        }
        // POLLHUP stays raised on a closed pipe and would make poll return at once, turning the
        // loop into a busy one.
        if (event_fd >= 0 && (fds[0].revents & (POLLHUP | POLLERR)) != 0 && (fds[0].revents & POLLIN) == 0) {
            event_fd = -1; // closed without a signal: only the child's end is left to wait for
        }
        if (event_fd >= 0 && (fds[0].revents & POLLIN) != 0 && !event->signalled()) {
            event_fd = -1; // end of file: closed without a signal
        }
        if (deadline >= 0 && now_ms() >= deadline && !(event != nullptr && event->signalled())) {
            // One last look lets a child that ended right at the deadline count as Exited. A
            // timeout of 0 thus gives a single check without blocking.
            return try_reap() ? WaitResult::Exited : WaitResult::TimedOut;
        }
    }
}

bool ChildProcess::wait_exit(int64_t timeout_ms) {
    return wait_event_or_exit(nullptr, timeout_ms) == WaitResult::Exited;
}

void ChildProcess::kill_group() {
    // With pid_ at -1 the call would be kill(1), and at 0 it would hit the caller's own group.
    if (pid_ <= 0) {
        return;
    }
    ::kill(-pid_, SIGKILL);
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
    }
}

// Unlike in spawn_self(), the child gets no group of its own and no death signal. The result is
// the exit status, or -1 if the start or the wait fails or a signal ended the child.
int spawn_and_wait_plain(const std::string& path, const std::vector<std::string>& args) {
    std::vector<std::string> storage{path};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid;
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// ---- files and environment ----

bool replace_file_atomically(const std::filesystem::path& path, std::string_view contents) {
    std::error_code ec;
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return false;
    }
    // The temporary file sits in the target's folder, because rename cannot replace a file across
    // file systems.
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // fsync and close stand left of `&& ok` so that they run even after a failed write, or the
    // descriptor would leak. The data is synced before the rename puts it under the final name.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int cause = errno;
        ::unlink(temporary.c_str()); // a partial file on a full disk helps no one
        errno = cause;
        return false;
    }
    // Syncing the folder helps the rename itself last through a crash. It is best effort: the new
    // contents are in place already, so the result is true either way.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void set_or_unset_env(const char* name, std::string_view value) {
    // An empty value removes the variable, so this function cannot set one to empty text.
    if (value.empty()) {
        ::unsetenv(name);
    } else {
        ::setenv(name, std::string(value).c_str(), 1);
    }
}

} // namespace platform
