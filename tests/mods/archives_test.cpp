// Archives packed by real tools open with the manifest, content types and bytes that unzip gives;
// damaged archives give a clear result with bounded memory.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <random>

#include "mods/mod_context.h"
#include "mods/mod_fixtures.h"
#include "runtime/app_folder.h"
#include "tree_paths.h"

namespace {

using namespace recomp::mods;
using namespace mods_test;

// Returns the command's standard output byte for byte. A failed popen gives an empty string and
// the exit status is dropped, so a caller can tell a failed command only by its output; the packer
// test does so by comparing that output with the source file.
std::string run_capture(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[65536];
    size_t got;
    // Appending by count keeps the zero bytes, which blob.bin contains, since its bytes run from 0
    // to 6.
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        out.append(buffer, got);
    }
    pclose(pipe);
    return out;
}

// On Linux ru_maxrss is the process's peak in KiB and never falls, so a difference of two readings
// shows only growth beyond the earlier peak, even if the memory has been freed since.
long max_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Packs a small mod (manifest, content file, 200 KB of data) with the tools; `which` is "good" (one
// archive per packer) or "damaged".
class RealArchives : public testing::Test {
protected:
    // Returns void because ASSERT_EQ leaves the function with a plain return.
    void pack(const char* which) {
        const fs::path src = dir / "src";
        write_file(src / "mod.json", manifest_json("real", "game", R"("description": "packed")"));
        write_file(src / "pack.json", "{}");
        // The fixed seed gives the same blob on every run.
        std::mt19937 rng(7);
        std::string blob(200000, '\0');
        for (char& c : blob) {
            c = static_cast<char>(rng() % 7); // compressible but not trivially
        }
        write_file(src / "data" / "blob.bin", blob);
        const std::string command = "python3 '" + VELTO_SOURCE_DIR +
                                    "/tests/mods/archives/make_archives.py' '" + src.string() + "' '" +
                                    (dir / "out").string() + "' " + which;
        ASSERT_EQ(std::system(command.c_str()), 0);
        recomp::set_app_folder(dir / "app");
    }
    fs::path archive(const std::string& name) const { return dir / "out" / name; }
    std::string source(const std::string& name) const { return read_file(dir / "src" / name); }

    TempDir dir;
};

TEST_F(RealArchives, EachPackerOpensLikeUnzipReadsIt) {
    pack("good");
    for (const std::string packer :
         {"zip_deflate.nrm", "zip_store.nrm", "zip_zip64.nrm", "bsdtar.nrm", "py_stored.nrm",
          "py_deflated.nrm", "py_bzip2.nrm", "py_streamed.nrm", "py_dirs_utf8.nrm", "zstd.nrm"}) {
        SCOPED_TRACE(packer);
        const fs::path path = archive(packer);
        // A new context for each archive makes index 0 below the mod just opened.
        ModContext context{std::chrono::hours(1)};
        context.register_game("game");
        const ModContentTypeId pack_type = context.register_content_type({"pack.json", true});
        std::string param;
        bool not_a_mod = false;
        ASSERT_EQ(context.open_mod_from_path(path, param, {}, true, false, not_a_mod), ModOpenError::Good)
            << param;
        const ModHandle& mod = context.opened_mod(0);
        EXPECT_EQ(mod.manifest.mod_id, "real");
        EXPECT_EQ(mod.manifest.description, "packed");
        EXPECT_EQ(mod.content_types, std::vector<ModContentTypeId>{pack_type});

        // The archive is opened a second time, directly, to read entries without the mod context;
        // the constructor reports through `error`.
        ModOpenError error;
        ZipModFileHandle handle(path, error);
        ASSERT_EQ(error, ModOpenError::Good);
        // For zstd.nrm the source file stands in for unzip's output.
        const bool unzip_knows_method = packer != "zstd.nrm";
        for (const char* name : {"mod.json", "pack.json", "data/blob.bin"}) {
            bool exists = false;
            const std::vector<char> bytes = handle.read_file(name, exists);
            ASSERT_TRUE(exists) << name;
            const std::string expected = unzip_knows_method
                                             ? run_capture("unzip -p '" + path.string() + "' '" + name + "'")
                                             : source(name);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected) << name;
            // Shows that unzip itself worked: if it were not installed, `expected` would be empty
            // and differ from the source.
            EXPECT_EQ(expected, source(name)) << name;
        }
        // Directory entries carry a trailing slash, so the bare name matches nothing, even in
        // py_dirs_utf8.nrm, where "data/" is found.
        EXPECT_FALSE(handle.file_exists("data"));
        if (packer == "py_dirs_utf8.nrm") {
            bool exists = false;
            const auto text =
                handle.read_file("d\xc3\xa9j\xc3\xa0/\xe3\x83\xa2\xe3\x83\x83\xe3\x83\x89.txt", exists);
            EXPECT_TRUE(exists);
            EXPECT_EQ(std::string(text.begin(), text.end()), "utf-8 name");
            EXPECT_TRUE(handle.file_exists("data/"));
        }
    }
}

TEST_F(RealArchives, DamagedArchivesGiveAClearResultInBoundedMemory) {
    pack("damaged");
    ModOpenError error;
    ZipModFileHandle truncated(archive("truncated.nrm"), error);
    EXPECT_EQ(error, ModOpenError::NotAZip);
    ZipModFileHandle tail(archive("truncated_tail.nrm"), error);
    EXPECT_EQ(error, ModOpenError::NotAZip);

    // Read after packing and the truncated archives, so their peak is part of the baseline.
    const long before = max_rss_kib();
    for (const char* name : {"lzma.nrm", "bomb_declared.nrm", "bomb_lying.nrm"}) {
        ZipModFileHandle handle(archive(name), error);
        ASSERT_EQ(error, ModOpenError::Good) << name;
        // Starts as true so that the check below passes only if read_file clears it.
        bool exists = true;
        EXPECT_TRUE(handle.read_file("mod.json", exists).empty()) << name;
        EXPECT_FALSE(exists) << name;
        // The entry is still listed: these archives open as Good, and the failure shows only when
        // the contents are read.
        EXPECT_TRUE(handle.file_exists("mod.json")) << name;
    }
    EXPECT_LT(max_rss_kib() - before, 64 * 1024); // far below the 1 GiB the bombs hold

    ModContext context{std::chrono::hours(1)};
    context.register_game("game");
    std::string param;
    bool not_a_mod = false;
    // Through the context, a manifest that is listed but cannot be read counts as missing, while a
    // file that does not open as a zip keeps its own error.
    EXPECT_EQ(context.open_mod_from_path(archive("bomb_lying.nrm"), param, {}, true, false, not_a_mod),
              ModOpenError::NoManifest);
    EXPECT_EQ(context.open_mod_from_path(archive("truncated.nrm"), param, {}, true, false, not_a_mod),
              ModOpenError::NotAZip);
}

} // namespace
