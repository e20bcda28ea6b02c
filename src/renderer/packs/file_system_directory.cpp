/*
 * Serves a folder on disk as a texture pack, both as a walk over its files and by relative path.
 * Lookups by path go through `resolve`, which normalises the path, matches names without regard to
 * ASCII case where the exact name is missing, and refuses what ends up outside the folder. The
 * walk applies the same outside check to linked files. Both compare against a canonical base path
 * fixed in the constructor. Errors end a walk early or make a file count as missing; none is
 * thrown on purpose.
 */
#include "renderer/packs/file_system_directory.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RO64 {

namespace fs = std::filesystem;

namespace {

// Folds only A to Z; other bytes, such as those of UTF-8 letters beyond ASCII, must be equal.
bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Looks at the whole first component, so "../a" is caught and a file named "..a" is not. The path
// must already be normal: "a/../../b" shows its leading ".." only as "../b".
bool startsWithParent(const fs::path& relative) {
    return !relative.empty() && *relative.begin() == "..";
}

class FileSystemDirectoryIterator final : public FileSystemIteratorImplementation {
public:
    // Without a base path this is the end position.
    FileSystemDirectoryIterator(fs::path basePath, fs::path canonicalBase)
        : basePath_(std::move(basePath)), canonicalBase_(std::move(canonicalBase)) {
        if (basePath_.empty()) {
            return;
        }
        std::error_code error;
        // Folders that may not be read are skipped instead of ending the walk. Links to folders
        // are listed but not entered, which is the iterator's default.
        walk_ =
            fs::recursive_directory_iterator(basePath_, fs::directory_options::skip_permission_denied, error);
        if (error) {
            walk_ = {};
            return;
        }
        skipToFile();
    }

    const std::string& currentPath() override {
        if (!cachedPathValid_) {
            // Relative to the base as given, not the canonical one, because the walk's entries
            // begin with it: base "pack" and entry "pack/a/b.dds" give "a/b.dds". The walk must
            // not be at its end here.
            cachedPath_ = walk_->path().lexically_relative(basePath_).generic_string();
            cachedPathValid_ = true;
        }
        return cachedPath_;
    }

    void advance() override {
        cachedPathValid_ = false;
        if (walk_ == fs::recursive_directory_iterator()) {
            return;
        }
        std::error_code error;
        walk_.increment(error);
        if (error) {
            // A default iterator is the end position, so a failed step finishes the walk and a
            // loop over the pack still terminates.
            walk_ = {};
            return;
        }
        skipToFile();
    }

    bool equals(const FileSystemIteratorImplementation* other) const override {
        auto* that = static_cast<const FileSystemDirectoryIterator*>(other);
        bool ended = walk_ == fs::recursive_directory_iterator();
        bool otherEnded = that->walk_ == fs::recursive_directory_iterator();
        // Two positions are equal when both have ended or when they are the same object. Two
        // separate walks standing on the same file are not equal.
        return ended == otherEnded && (ended || this == that);
    }

private:
    // Steps on until the walk stands on a regular file (links followed) inside the pack.
    void skipToFile() {
        const fs::recursive_directory_iterator endWalk;
        while (walk_ != endWalk) {
            std::error_code error;
            bool accept = walk_->is_regular_file(error) && !error;
            // A plain file found by the walk lies inside the folder already; only a link can lead
            // out of it, so only links pay for resolving the path.
            if (accept && walk_->is_symlink(error)) {
                accept = isInsideFolder(walk_->path(), canonicalBase_);
            }
            if (accept) {
                return;
            }
            walk_.increment(error);
            if (error) {
                walk_ = {};
                return;
            }
        }
    }

    fs::recursive_directory_iterator walk_;
    fs::path basePath_;
    fs::path canonicalBase_;
    std::string cachedPath_;
    bool cachedPathValid_ = false;
};

} // namespace

// Resolves the links first and then compares component by component. With base /p/tex, the target
// /p/tex2/a gives "../tex2/a" and is outside, although the strings share a prefix. The base itself
// gives "." and counts as inside. A target that does not exist is refused.
bool isInsideFolder(const fs::path& target, const fs::path& canonicalBase) {
    std::error_code error;
    fs::path resolved = fs::canonical(target, error);
    if (error) {
        return false;
    }
    fs::path relative = resolved.lexically_relative(canonicalBase);
    return !relative.empty() && !startsWithParent(relative);
}

FileSystemDirectory::FileSystemDirectory(fs::path basePath) : basePath_(std::move(basePath)) {
    std::error_code error;
    // Made absolute first, because weakly_canonical may leave a relative path relative when it
    // does not exist, and such a base cannot be compared with the absolute targets.
    canonicalBase_ = fs::weakly_canonical(fs::absolute(basePath_, error), error);
    endIterator_ = std::make_shared<FileSystemDirectoryIterator>(fs::path(), fs::path());
}

FileSystemIterator FileSystemDirectory::begin() {
    return FileSystemIterator(std::make_shared<FileSystemDirectoryIterator>(basePath_, canonicalBase_));
}

FileSystemIterator FileSystemDirectory::end() {
    return FileSystemIterator(endIterator_);
}

// Gives the path on disk for a pack path, or nothing when it is empty, rooted, missing or outside
// the folder. The result may be a folder and may still contain links.
std::optional<fs::path> FileSystemDirectory::resolve(const std::string& path) const {
    if (path.empty()) {
        return std::nullopt;
    }
    std::string generic = path;
    std::replace(generic.begin(), generic.end(), '\\', '/');
    fs::path relative(generic);
    // Joining a rooted path to the base would discard the base, so it is refused before the join.
    if (relative.has_root_path()) {
        return std::nullopt;
    }
    relative = relative.lexically_normal();
    if (startsWithParent(relative)) {
        return std::nullopt;
    }
    std::error_code error;
    fs::path candidate = basePath_ / relative;
    if (!fs::exists(candidate, error)) {
        // Walk the components, taking a case-insensitive match where the exact name is missing.
        // Several matches: the first in byte order, so the choice does not depend on the disk.
        candidate = basePath_;
        for (const fs::path& component : relative) {
            if (component == "." || component.empty()) {
                continue;
            }
            fs::path exact = candidate / component;
            // An exact name wins over other spellings at each level. The choice is final: with
            // folders "TEX" and "Tex", a request for "tex/a.png" takes "TEX" and does not go back
            // to "Tex".
            if (fs::exists(exact, error)) {
                candidate = exact;
                continue;
            }
            std::optional<fs::path> match;
            // If the candidate is not a folder, opening it sets `error`, the loop does not run and
            // the lookup ends without a match.
            for (fs::directory_iterator it(candidate, error), last; !error && it != last;
                 it.increment(error)) {
                fs::path name = it->path().filename();
                if (equalsIgnoringAsciiCase(name.string(), component.string()) && (!match || name < *match)) {
                    match = name;
                }
            }
            if (!match) {
                return std::nullopt;
            }
            candidate /= *match;
        }
        // A listed name can be a link whose target is gone; exists follows the link and refuses
        // it.
        if (!fs::exists(candidate, error)) {
            return std::nullopt;
        }
    }
    // The test for ".." above sees only the text of the path. This one follows links, so a link in
    // the folder that points elsewhere is refused.
    if (!isInsideFolder(candidate, canonicalBase_)) {
        return std::nullopt;
    }
    return candidate;
}

bool FileSystemDirectory::load(const std::string& path, void* buffer, size_t capacity) {
    std::optional<fs::path> file = resolve(path);
    if (!file) {
        return false;
    }
    int descriptor = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        int code = errno;
        std::fprintf(stderr, "open of %s failed: errno %d (%s)\n", file->c_str(), code, std::strerror(code));
        return false;
    }
    // Counts the bytes that have arrived. A read may return fewer than asked: for 100 bytes, a
    // first read of 60 is followed by one for 40 at offset 60. A capacity of 0 reads nothing and
    // succeeds.
    size_t done = 0;
    bool ok = true;
    while (done < capacity) {
        ssize_t got = ::pread(descriptor, static_cast<char*>(buffer) + done, capacity - done, off_t(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            int code = errno;
            std::fprintf(stderr, "pread of %s failed: errno %d (%s)\n", file->c_str(), code,
                         std::strerror(code));
            ok = false;
            break;
        }
        // The file is shorter than the capacity, which counts as failure; the buffer then holds
        // only the first `done` bytes. The loop is left by break so that the descriptor is still
        // closed.
        if (got == 0) {
            std::fprintf(stderr, "%s ended after %zu of %zu bytes.\n", file->c_str(), done, capacity);
            ok = false;
            break;
        }
        done += size_t(got);
    }
    ::close(descriptor);
    return ok;
}

size_t FileSystemDirectory::fileSize(const std::string& path) {
    std::optional<fs::path> file = resolve(path);
    if (!file) {
        return 0;
    }
    struct stat status {};
    // Folders give 0 here although `exists` is true for them, and an empty file cannot be told
    // from a missing one.
    if (::stat(file->c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        uint64_t(status.st_size) >= kMaxPackFileSize) {
        return 0;
    }
    return size_t(status.st_size);
}

bool FileSystemDirectory::exists(const std::string& path) {
    return resolve(path).has_value();
}

std::string FileSystemDirectory::canonicalPath(const std::string& path) {
    // An empty path stands for the pack's root and comes back as ".".
    std::optional<fs::path> target = resolve(path.empty() ? std::string(".") : path);
    if (!target) {
        return {};
    }
    std::error_code error;
    // Links are resolved, so if alias.png links to real.png in the same folder, both names give
    // "real.png". This can still fail if the file vanished after `resolve`.
    fs::path resolved = fs::canonical(*target, error);
    if (error) {
        return {};
    }
    fs::path relative = resolved.lexically_relative(canonicalBase_);
    if (relative.empty() || startsWithParent(relative)) {
        return {};
    }
    return relative.generic_string();
}

} // namespace RO64
