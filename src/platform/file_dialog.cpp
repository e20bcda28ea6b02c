/*
 * Runs zenity as a child process and turns its output and exit status into a result. A request
 * becomes an argument list, the child is spawned with its standard output on a pipe, the pipe is
 * read to its end, and then the child is waited for. Exit status 0 leads to split(), which makes
 * paths of the text; other statuses set an error. The calling thread is held for that whole time,
 * and the callback functions call back before they return.
 */
#include "platform/file_dialog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform {
namespace {

// Zenity's default separator is '|', which a file name may well contain; a control character is
// far less likely there.
constexpr char kSeparator = '\x1F';

std::vector<std::filesystem::path> split(std::string out, bool multiple) {
    if (!out.empty() && out.back() == '\n')
        out.pop_back(); // zenity ends its answer with one line feed; names may hold more
    std::vector<std::filesystem::path> paths;
    if (out.empty())
        return paths;
    // The whole text is one path here, even if it holds the separator character.
    if (!multiple) {
        paths.emplace_back(out);
        return paths;
    }
    size_t start = 0;
    for (;;) {
        size_t end = out.find(kSeparator, start);
        // For the last piece end is npos, and substr cuts the huge length to what is left:
        // "a\x1Fb" gives "a", then "b".
        paths.emplace_back(out.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return paths;
}

// Builds one argument: name "Routes|Tracks" with extensions "rtz" and ".gpx" gives
// "--file-filter=RoutesTracks | *.rtz *.gpx". An extension left empty, such as "*", is skipped,
// and a filter with no pattern left gives an empty string, which the caller leaves out.
std::string filter_argument(const FileDialogRequest::Filter& filter) {
    std::string name;
    for (char c : filter.name) {
        if (c != '|') {
            name += c;
        }
    }
    std::string patterns;
    for (const std::string& extension : filter.extensions) {
        std::string kept;
        for (char c : extension) {
            const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                              c == '_' || c == '+' || c == '-';
            if (safe) {
                kept += c;
            }
        }
        if (!kept.empty()) {
            patterns += (patterns.empty() ? "*." : " *.") + kept;
        }
    }
    return patterns.empty() ? std::string() : "--file-filter=" + name + " | " + patterns;
}

} // namespace

std::vector<std::string> file_dialog_arguments(const FileDialogRequest& request) {
    using Kind = FileDialogRequest::Kind;
    std::vector<std::string> arguments = {"--file-selection"};
    switch (request.kind) {
    case Kind::OpenMultiple:
        arguments.push_back("--multiple");
        arguments.push_back(std::string("--separator=") + kSeparator);
        break;
    case Kind::Save:
        arguments.push_back("--save");
        arguments.push_back("--confirm-overwrite");
        break;
    case Kind::Folder:
        arguments.push_back("--directory");
        break;
    case Kind::Open:
        break;
    }
    if (request.kind != Kind::Folder) {
        for (const FileDialogRequest::Filter& filter : request.filters) {
            std::string argument = filter_argument(filter);
            if (!argument.empty()) {
                arguments.push_back(std::move(argument));
            }
        }
    }
    return arguments;
}

FileDialogResult run_file_dialog(bool multiple) {
    FileDialogRequest request;
    request.kind = multiple ? FileDialogRequest::Kind::OpenMultiple : FileDialogRequest::Kind::Open;
    return run_file_dialog(request);
}

FileDialogResult run_file_dialog(const FileDialogRequest& request) {
    const bool multiple = request.kind == FileDialogRequest::Kind::OpenMultiple;
    FileDialogResult result;
    int fds[2];
    // O_CLOEXEC keeps both ends out of the spawned program; the dup2 action gives it a copy on
    // standard output without that flag.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        result.error = std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<std::string> arguments = file_dialog_arguments(request);
    // argv points into the strings of `arguments`, which must stay unchanged until the spawn.
    std::vector<char*> argv = {const_cast<char*>("zenity")};
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write end open, the read loop would not see the end of the file.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        result.outcome = FileDialogResult::Outcome::Unavailable;
        result.error = "unavailable";
        return result;
    }
    // Reading comes before waitpid: a child blocked on a full pipe would not exit, and the wait
    // would not end.
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fds[0], buffer, sizeof(buffer));
        if (n > 0)
            out.append(buffer, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        result.paths = split(std::move(out), multiple);
        result.outcome =
            result.paths.empty() ? FileDialogResult::Outcome::Cancelled : FileDialogResult::Outcome::Chosen;
        if (result.paths.empty())
            result.error = "cancelled";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 1) {
        result.outcome = FileDialogResult::Outcome::Cancelled;
        result.error = "cancelled";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        result.outcome = FileDialogResult::Outcome::Unavailable; // a wrapper that could not find zenity
        result.error = "unavailable";
    } else {
        // The outcome keeps its default, Failed. A child ended by a signal has no exit status and
        // shows as -1.
        result.error =
            "zenity ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return result;
}

void open_file_dialog(
    const std::function<void(bool, const std::filesystem::path&, const std::string&)>& done) {
    FileDialogResult r = run_file_dialog(false);
    bool ok = r.outcome == FileDialogResult::Outcome::Chosen;
    // Chosen implies at least one path, so front() is valid.
    done(ok, ok ? r.paths.front() : std::filesystem::path(), r.error);
}

void open_file_dialog_multiple(
    const std::function<void(bool, const std::vector<std::filesystem::path>&, const std::string&)>& done) {
    FileDialogResult r = run_file_dialog(true);
    bool ok = r.outcome == FileDialogResult::Outcome::Chosen;
    done(ok, r.paths, r.error);
}

} // namespace platform
