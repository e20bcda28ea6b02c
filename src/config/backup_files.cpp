// Backup-file helpers. The order of the steps in `finalize_temp_output` keeps a readable copy on disk at
// every instant:
//   1. fsync "<path>.temp": the new text is durable before anything refers to it.
//   2. "<path>" -> "<path>.bak.temp": a hard link (needs no space) or, where links are refused, a checked
//      and synced copy.
//   3. rename "<path>.bak.temp" over "<path>.bak": the old backup stays until the new one is whole.
//   4. rename "<path>.temp" over "<path>": readers see the old file or the new one, never a mix.
// A failure at any step stops at once; the file and its backup are then still the previous ones. The folder
// is not synced: a rename lost to a power cut leaves the previous file and backup, which is a consistent
// state, and skipping that second flush halves the cost of a settings write on a slow disk.
#include "config/backup_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

namespace recomp {

namespace {

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
    std::filesystem::path result = path;
    result += suffix;
    return result;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports whether the close succeeded (a deferred write error shows up here).
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

bool sync_file(const std::filesystem::path& path) {
    FileDescriptor fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (!fd.valid()) {
        return false;
    }
    // Some file systems (and some special files) cannot sync; that is not a failure of the data.
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) {
        return false;
    }
    return fd.close();
}

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Copies `from` to `to` (created or truncated) and syncs it; false on any short read, write or sync.
bool copy_synced(const std::filesystem::path& from, const std::filesystem::path& to) {
    FileDescriptor in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    if (!in.valid()) {
        return false;
    }
    FileDescriptor out{::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    if (!out.valid()) {
        return false;
    }
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(in.get(), buffer, sizeof(buffer));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            break;
        }
        if (!write_all(out.get(), buffer, static_cast<size_t>(got))) {
            return false;
        }
    }
    if (::fsync(out.get()) != 0 && errno != EINVAL && errno != EROFS) {
        return false;
    }
    return out.close();
}

// Makes "<path>.bak" hold the current file. The new backup is staged under another name so that the
// previous backup survives a failed copy.
bool back_up(const std::filesystem::path& path) {
    const std::filesystem::path staging = with_suffix(path, ".bak.temp");
    ::unlink(staging.c_str());
    bool staged = ::link(path.c_str(), staging.c_str()) == 0;
    if (!staged) {
        staged = copy_synced(path, staging);
    }
    if (!staged || ::rename(staging.c_str(), backup_path_of(path).c_str()) != 0) {
        ::unlink(staging.c_str());
        return false;
    }
    return true;
}

} // namespace

std::filesystem::path temp_path_of(const std::filesystem::path& path) {
    return with_suffix(path, ".temp");
}

std::filesystem::path backup_path_of(const std::filesystem::path& path) {
    return with_suffix(path, kBackupSuffix);
}

std::ofstream open_temp_output(const std::filesystem::path& path, std::ios_base::openmode mode) {
    std::ofstream stream;
    open_temp_output(stream, path, mode);
    return stream;
}

void open_temp_output(std::ofstream& stream, const std::filesystem::path& path,
                      std::ios_base::openmode mode) {
    stream.open(temp_path_of(path), mode | std::ios_base::out | std::ios_base::trunc);
}

bool finalize_temp_output(const std::filesystem::path& path) {
    const std::filesystem::path temp = temp_path_of(path);
    if (!sync_file(temp)) {
        return false;
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && !back_up(path)) {
        return false;
    }
    return ::rename(temp.c_str(), path.c_str()) == 0;
}

std::ifstream open_backup_input(const std::filesystem::path& path, std::ios_base::openmode mode) {
    std::ifstream stream;
    open_backup_input(stream, path, mode);
    return stream;
}

void open_backup_input(std::ifstream& stream, const std::filesystem::path& path,
                       std::ios_base::openmode mode) {
    stream.open(backup_path_of(path), mode | std::ios_base::in);
}

std::ifstream open_input_with_backup(const std::filesystem::path& path, std::ios_base::openmode mode) {
    std::ifstream stream{path, mode | std::ios_base::in};
    if (!stream.is_open()) {
        return open_backup_input(path, mode);
    }
    return stream;
}

bool write_file_with_backup(const std::filesystem::path& path, std::string_view bytes,
                            std::ios_base::openmode mode) {
    std::error_code ignored;
    return write_file_with_backup(path, bytes, mode, ignored);
}

bool write_file_with_backup(const std::filesystem::path& path, std::string_view bytes,
                            std::ios_base::openmode, std::error_code& cause) {
    // Written through the descriptor, so that the system's reason for a failure is known.
    const std::filesystem::path temp = temp_path_of(path);
    const auto failed = [&] {
        cause = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
        ::unlink(temp.c_str()); // a partial file may be what filled the disk
        return false;
    };
    errno = 0;
    FileDescriptor out{::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    if (!out.valid()) {
        cause = std::error_code(errno, std::generic_category());
        return false;
    }
    if (!write_all(out.get(), bytes.data(), bytes.size()) || !out.close() || !finalize_temp_output(path)) {
        return failed();
    }
    cause.clear();
    return true;
}

} // namespace recomp
