/*
 * Picks the folder for diagnostic files, checks the private one and opens files in it.
 * diag_open_file asks diag_output_path for a full path, which comes from VELTO_DIAG_DIR as given
 * or from diag_temp_directory, where the private folder is made and checked. A refusal travels
 * back as an empty path and then a null file, so callers need to test just the last result.
 * Messages go through say_once, whose set of keys is shared by the whole process.
 */
#include "game/diagnostics/diag_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace velto_diag {

namespace {

// Says a line once per distinct key for the process.
void say_once(const std::string& key, const std::string& line) {
    static std::mutex lock;
    static std::set<std::string>* said = new std::set<std::string>(); // lives until the process ends
    std::lock_guard guard(lock);
    if (said->insert(key).second) {
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
}

bool is_set(const char* value) {
    return value != nullptr && value[0] != '\0';
}

} // namespace

const char* folder_check_text(FolderCheck check) {
    switch (check) {
    case FolderCheck::Usable:
        return "usable";
    case FolderCheck::Missing:
        return "missing and cannot be made";
    case FolderCheck::NotFolder:
        return "not a folder (or a symbolic link)";
    case FolderCheck::Foreign:
        return "owned by another user";
    case FolderCheck::TooOpen:
        return "open to other users";
    }
    return "?";
}

FolderCheck check_private_folder(const std::string& path, uid_t owner) {
    // An existing entry is no failure here; the checks below judge it. Only the last path
    // component is made, so a missing parent ends as Missing.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return FolderCheck::Missing;
    }
    struct stat info {};
    // lstat describes a symbolic link itself, not its target, so a link to a good folder still
    // fails the directory test.
    if (::lstat(path.c_str(), &info) != 0) {
        return FolderCheck::Missing;
    }
    if (!S_ISDIR(info.st_mode)) {
        return FolderCheck::NotFolder;
    }
    if (info.st_uid != owner) {
        return FolderCheck::Foreign;
    }
    // Any permission bit for group or others refuses the folder: 0750 leaves 050 under the mask,
    // 0700 leaves 0.
    if ((info.st_mode & 077) != 0) {
        return FolderCheck::TooOpen;
    }
    return FolderCheck::Usable;
}

std::string private_folder_path(const char* xdg_runtime_dir, const char* tmpdir, uid_t owner) {
    // A relative value is passed over. "/run/user/1000" gives "/run/user/1000/velto-diag"; with
    // neither variable set, user 1000 gets "/tmp/velto-diag-1000", where the number keeps users of
    // a shared folder apart.
    if (is_set(xdg_runtime_dir) && xdg_runtime_dir[0] == '/') {
        return std::string(xdg_runtime_dir) + "/velto-diag";
    }
    const std::string base = is_set(tmpdir) ? tmpdir : "/tmp";
    return base + "/velto-diag-" + std::to_string(owner);
}

std::string diag_temp_directory() {
    const std::string path =
        private_folder_path(std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR"), ::geteuid());
    const FolderCheck check = check_private_folder(path, ::geteuid());
    if (check != FolderCheck::Usable) {
        say_once("folder:" + path, "[velto-diag] diagnostic folder " + path +
                                       " refused: " + folder_check_text(check) + "; no diagnostic files\n");
        return {};
    }
    return path;
}

std::string diag_output_path(const char* name) {
    const char* chosen = std::getenv("VELTO_DIAG_DIR");
    if (is_set(chosen)) {
        std::string path = chosen;
        if (path.back() != '/' && path.back() != '\\') {
            path += '/';
        }
        return path + name;
    }
    const std::string folder = diag_temp_directory();
    return folder.empty() ? std::string() : folder + "/" + name;
}

bool open_report_file(std::FILE*& file, const std::string& path, const char* header) {
    // A failed open leaves the file null, so the next row tries again. The header is written at
    // each opening, also when the file already holds rows.
    if (file == nullptr && !path.empty()) {
        file = open_no_follow(path, "a");
        if (file != nullptr) {
            std::fputs(header, file);
        }
    }
    return file != nullptr;
}

void close_report_files(std::initializer_list<std::FILE**> files) {
    for (std::FILE** file : files) {
        if (*file != nullptr) {
            std::fflush(*file);
            std::fclose(*file);
            *file = nullptr;
        }
    }
}

std::FILE* open_no_follow(const std::string& path, const char* mode) {
    const bool append = mode[0] == 'a';
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC), 0600);
    if (fd < 0) {
        return nullptr;
    }
    // From here the stream owns the descriptor; it is closed by hand only when no stream could be
    // made.
    std::FILE* file = ::fdopen(fd, append ? "a" : "w");
    if (file == nullptr) {
        ::close(fd);
    }
    return file;
}

bool replace_no_follow(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    std::FILE* file = open_no_follow(temporary, "w");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose stands first so that the file is closed even after a short write, and its result
    // counts because buffered text may fail to reach the disk only then. The rename runs only when
    // both succeeded, leaving the old file whole otherwise.
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

std::FILE* diag_open_file(const char* name, const char* mode) {
    const std::string path = diag_output_path(name);
    if (path.empty()) {
        return nullptr; // the folder has been named already
    }
    std::FILE* file = open_no_follow(path, mode);
    if (file == nullptr) {
        say_once("file:" + path, "[velto-diag] cannot write " + path + ": " + std::strerror(errno) + "\n");
    }
    return file;
}

} // namespace velto_diag
