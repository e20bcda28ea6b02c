// Small builders for mod tests: a temporary folder, files, zip archives and manifests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <zip.h>

namespace mods_test {

namespace fs = std::filesystem;

// Gives a test a folder of its own and fills it with plain files, zip archives and manifest text.
// TempDir owns the folder and deletes it on destruction, so it must outlive the use of paths made
// from it. The writers create missing parent folders and replace a file that already exists, while
// manifest_json only returns text for a caller to store.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("velto-mods-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        // The error_code overload reports a failure without throwing; an exception leaving a
        // destructor would end the test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// The prefix followed by the number. Written through snprintf: GCC 12 at -O3 warns, wrongly, about the
// copy inside `"f" + std::to_string(n)`.
inline std::string numbered(const char* prefix, size_t number) {
    char text[64];
    std::snprintf(text, sizeof(text), "%s%zu", prefix, number);
    return text;
}

inline void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const fs::path& path) {
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ZipEntry {
    std::string name; // a trailing "/" makes a directory entry
    std::string bytes;
    int32_t method = ZIP_CM_DEFLATE;
};

// Writes an archive with libzip; throws nothing, answers false on failure.
inline bool write_zip(const fs::path& path, const std::vector<ZipEntry>& entries) {
    fs::create_directories(path.parent_path());
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        return false;
    }
    for (const ZipEntry& entry : entries) {
        if (!entry.name.empty() && entry.name.back() == '/') {
            zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_RAW);
            continue;
        }
        // The 0 leaves the bytes with the caller. libzip reads them in zip_close, so the entries
        // must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
        if (index < 0) {
            // Only a successful zip_file_add takes over the source, so after a failure it is freed
            // here.
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), entry.method, 0);
    }
    if (zip_close(archive) != 0) {
        // A failed zip_close does not free the archive; discarding it does.
        zip_discard(archive);
        return false;
    }
    return true;
}

inline std::string manifest_json(const std::string& id, const std::string& game = "game",
                                 const std::string& extra = "") {
    // The extra text goes in unescaped before the closing brace, so it must be whole members such
    // as "k": 1, without a leading comma.
    return R"({"game_id": ")" + game + R"(", "id": ")" + id + R"(", "display_name": ")" + id +
           R"(", "version": "1.0.0", "authors": ["a"], "minimum_recomp_version": "0.0.0")" +
           (extra.empty() ? "" : ", " + extra) + "}";
}

inline std::vector<char> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

} // namespace mods_test
