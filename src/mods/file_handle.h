// Access to the files of one mod package: a zip archive (".nrm" and the other registered containers,
// on disk or in memory) or a folder.
//
// Callers name files relative to the mod's content with "/" as separator. An archive may keep its
// content inside one folder, its content root; the archive handle puts that folder in front of every
// name it is asked for. Names are compared byte for byte and case-sensitively; "\" is an ordinary
// character.
//
// Nothing read trusts a declared size: a file larger than `kMaxModFileSize` reads as absent, reading
// goes in chunks and stops at the declared size, and an archive entry must then hold exactly its
// declared size with a matching CRC-32, else it reads as absent. Entries compressed with a method this
// build cannot decode read as absent too. A folder handle refuses absolute names and names with "." or
// ".." components, so no name from a manifest reaches outside the folder.
//
// Handles take no locks and keep reader state between calls: one handle serves one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mods/file_view.h"
#include "mods/mod_errors.h"

struct zip;

namespace recomp::mods {

inline constexpr uint64_t kMaxModFileSize = 256ull << 20;

class ModFileHandle {
public:
    virtual ~ModFileHandle() = default;
    // The whole file, or an empty vector with `exists` false.
    virtual std::vector<char> read_file(const std::string& path, bool& exists) = 0;
    // The same into `out`, whose storage is reused; false, with `out` empty, when the file is absent.
    virtual bool read_file_into(const std::string& path, std::vector<uint8_t>& out);
    // Called with each piece of a file read by the overload below (its offset and length in `out`),
    // while the piece is still in the processor's caches; pieces may be handed over on several threads at
    // once. Every byte the read finally returns is handed over at least once, the last time with its
    // final value. Must not throw.
    using PieceSink = std::function<void(size_t offset, size_t length)>;
    // The same as the overload above, handing each piece to `on_piece` as it is read.
    virtual bool read_file_into(const std::string& path, std::vector<uint8_t>& out,
                                const PieceSink& on_piece);
    // The same into a view's kept storage; false, with the view empty, when the file is absent.
    bool view_file(const std::string& path, ModFileView& out);
    virtual bool file_exists(const std::string& path) = 0;
    // The folder inside the archive that holds the mod's content ("" for a folder mod).
    virtual std::string get_content_root() = 0;
    // Frees what the handle kept in memory for the reads that open a mod; later reads go to the file.
    virtual void release_open_cache() {}
};

class ZipModFileHandle final : public ModFileHandle {
public:
    // Opens the archive at `path`: ReadFailed when the file cannot be opened, NotAZip when it is not a
    // readable zip archive (or no regular file), else Good. The file stays open for the handle's life.
    // Its tail (the whole of a small archive) stays in memory until `release_open_cache`, so the reads
    // that open a mod cost no further system calls.
    ZipModFileHandle(const std::filesystem::path& path, ModOpenError& error);
    // Reads the archive in place: the bytes must outlive the handle unchanged. NotAZip on failure.
    ZipModFileHandle(const void* bytes, size_t size, ModOpenError& error);
    ~ZipModFileHandle() override;
    ZipModFileHandle(const ZipModFileHandle&) = delete;
    ZipModFileHandle& operator=(const ZipModFileHandle&) = delete;

    std::vector<char> read_file(const std::string& path, bool& exists) override;
    bool file_exists(const std::string& path) override;
    std::string get_content_root() override { return content_root_; }
    void set_content_root(std::string root) { content_root_ = std::move(root); }
    void release_open_cache() override;

    // Raw access for the content-root search: entry count, the stored name of entry i (false when its
    // record cannot be read).
    uint64_t entry_count() const;
    bool entry_name(uint64_t index, std::string& name) const;

    // Streams entry `index` to `write` in chunks (offset within the entry, bytes, length), never
    // holding the entry in memory; `write` answers false to stop. False when the entry cannot be read,
    // is encrypted, declares or yields more than `limit` bytes or other than its declared size, fails
    // its CRC-32, or when `write` stopped. Bytes already written stay with the caller.
    using EntryWriter = std::function<bool(uint64_t offset, const char* data, size_t length)>;
    bool extract_entry(uint64_t index, uint64_t limit, const EntryWriter& write);

private:
    std::string entry_name_for(const std::string& path) const;

    class ArchiveFile;

    zip* archive_ = nullptr;
    ArchiveFile* file_ = nullptr; // owned by the archive's source; null for an archive in memory
    std::string content_root_;
    std::string archive_name_ = "(an archive in memory)"; // for messages
};

// Keeps the folder open and looks every name up from it: a lookup walks only the name's own components,
// and the files read are those of the folder opened, even if its path comes to name another one.
//
// Opening a mod probes a handful of plain names (the manifest, the content files, the thumbnails), most
// of them absent. With `list_names` the folder is listed once, at the first such probe, and until
// `release_open_cache` a plain name the listing lacks reads as absent without asking the file system;
// names the listing holds are looked up as always. A folder of more than `kMaxListedNames` entries is
// not kept listed.
class LooseModFileHandle final : public ModFileHandle {
public:
    static constexpr size_t kMaxListedNames = 256;

    // ReadFailed when the folder cannot be opened or its status read, NotFileOrFolder when it is not a
    // folder.
    LooseModFileHandle(const std::filesystem::path& folder, ModOpenError& error, bool list_names = false);
    ~LooseModFileHandle() override;
    LooseModFileHandle(const LooseModFileHandle&) = delete;
    LooseModFileHandle& operator=(const LooseModFileHandle&) = delete;

    std::vector<char> read_file(const std::string& path, bool& exists) override;
    bool read_file_into(const std::string& path, std::vector<uint8_t>& out) override;
    bool read_file_into(const std::string& path, std::vector<uint8_t>& out,
                        const PieceSink& on_piece) override;
    bool file_exists(const std::string& path) override;
    std::string get_content_root() override { return {}; }
    void release_open_cache() override;
    const std::filesystem::path& folder() const { return folder_; }

private:
    // A descriptor of the named file inside the folder, or -1.
    int open_file(const std::string& path);
    // True when the listing shows that `path` is not there.
    bool absent_by_listing(const std::string& path);

    std::filesystem::path folder_;
    int folder_fd_ = -1;
    enum class Listing { Off, Pending, Taken } listing_ = Listing::Off;
    std::vector<std::string> listed_names_; // sorted, while taken
};

// True when `name` is a relative name that stays inside its folder: not empty, not absolute, no ":"
// and no "." or ".." component (empty components, as in "a//b", are allowed).
bool is_safe_relative_name(std::string_view name);

enum class ZipContentRootCode : int32_t {
    Found = 0,
    NotFound = 1,
    MultipleRoots = 2,
    InvalidRoot = 3,
};

struct ZipContentRootResult {
    ZipContentRootCode code = ZipContentRootCode::NotFound;
    std::string root;
    std::vector<std::string> roots; // candidates, in the order first met
};

// Searches the archive's entries for the one folder that holds the named content files.
ZipContentRootResult find_zip_content_root(const ZipModFileHandle& handle,
                                           const std::vector<std::string>& content_names);

} // namespace recomp::mods
