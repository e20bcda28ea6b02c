/*
 * Turns diagnostic values into little-endian bytes and puts a finished byte list on disk in one
 * step. `ByteWriter` gathers the bytes in `data`, which is the form `writeFileExclusively` takes.
 * The `reason` that a failed write leaves is what `reportDiagnosticFailure` prints.
 */
#include "renderer/workload/interpolation/diagnostic_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

namespace RO64 {

// The bits are copied unchanged, so 1.0f (0x3F800000) is stored as 00 00 80 3F.
void ByteWriter::f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
}

void ByteWriter::matrix(const Matrix4& m) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            f32(m.m[r][c]);
        }
    }
}

bool writeFileExclusively(const std::string& path, const std::vector<uint8_t>& bytes, std::string& reason) {
    if (path.empty()) {
        reason = "no path";
        return false;
    }
    // In the same directory as `path`, so the final rename replaces the old file in one step.
    const std::string temporary = path + ".tmp";
    // Whatever sits at the temporary name (a file left by a crash, or a planted link) goes first; the
    // exclusive open below fails if something appears there again.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
        reason = "cannot remove " + temporary + ": " + std::strerror(errno);
        return false;
    }
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        reason = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Built before the close and unlink, which may change `errno`. A write of 0 bytes sets
            // no `errno` and is reported as a full disk.
            reason = "cannot write " + temporary + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        written += size_t(n);
    }
    // A delayed write error can surface here, so the rename waits for this result.
    if (::close(fd) != 0) {
        reason = "cannot close " + temporary + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        reason = "cannot rename " + temporary + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void reportDiagnosticFailure(const char* what, const std::string& reason, std::string* error) {
    if (error != nullptr) {
        *error = reason;
    }
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard lock(mutex);
    // Compared by the text of `what`; a repeat still fills `error` above but prints nothing.
    if (reported.insert(what).second) {
        std::fprintf(stderr, "[velto-interp] IO_FAILED: %s not written: %s\n", what, reason.c_str());
    }
}

// Empty input returns the starting value; the product wraps modulo 2^32.
uint32_t fnv1a32(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; i++) {
        h ^= data[i];
        h *= 16777619u;
    }
    return h;
}

} // namespace RO64
