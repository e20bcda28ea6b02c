// Mod file handles: archive names, folder path safety, read limits and the content-root search.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <span>
#include <thread>

#include "mods/file_handle.h"
#include "mods/mod_fixtures.h"

namespace {

using namespace recomp::mods;
using namespace mods_test;

std::unique_ptr<ZipModFileHandle> open_zip(const fs::path& path) {
    ModOpenError error;
    auto handle = std::make_unique<ZipModFileHandle>(path, error);
    EXPECT_EQ(error, ModOpenError::Good);
    return handle;
}

TEST(ZipHandle, NamesAreExactAndRelativeToTheRoot) {
    TempDir dir;
    ASSERT_TRUE(write_zip(dir / "a.zip", {{"pack/mod.json", "inner"},
                                          {"mod.json", "top"},
                                          {"empty", ""},
                                          {"back\\slash", "b", ZIP_CM_STORE}}));
    auto handle = open_zip(dir / "a.zip");
    bool exists = false;
    EXPECT_EQ(std::string(handle->read_file("mod.json", exists).data(), 3), "top");
    EXPECT_FALSE(handle->file_exists("Mod.json"));
    EXPECT_TRUE(handle->file_exists("back\\slash"));
    EXPECT_FALSE(handle->file_exists("back/slash"));
    auto empty = handle->read_file("empty", exists);
    EXPECT_TRUE(exists);
    EXPECT_TRUE(empty.empty());

    handle->set_content_root("pack");
    auto inner = handle->read_file("mod.json", exists);
    EXPECT_TRUE(exists);
    EXPECT_EQ(std::string(inner.begin(), inner.end()), "inner");
    handle->read_file("pack/mod.json", exists);
    EXPECT_FALSE(exists);
    EXPECT_EQ(handle->get_content_root(), "pack");
}

TEST(ZipHandle, OpeningFailures) {
    TempDir dir;
    write_file(dir / "text.zip", "this is not an archive");
    ModOpenError error;
    ZipModFileHandle missing(dir / "missing.zip", error);
    EXPECT_EQ(error, ModOpenError::ReadFailed);
    ZipModFileHandle text(dir / "text.zip", error);
    EXPECT_EQ(error, ModOpenError::NotAZip);
    // No regular file: refused without waiting for a writer to a FIFO.
    fs::create_directories(dir / "folder.zip");
    ZipModFileHandle folder(dir / "folder.zip", error);
    EXPECT_EQ(error, ModOpenError::NotAZip);
    ASSERT_EQ(::mkfifo((dir / "fifo.zip").c_str(), 0600), 0);
    ZipModFileHandle fifo(dir / "fifo.zip", error);
    EXPECT_EQ(error, ModOpenError::NotAZip);
    const std::string junk = "PK\x03\x04 garbage";
    ZipModFileHandle memory(junk.data(), junk.size(), error);
    EXPECT_EQ(error, ModOpenError::NotAZip);
}

// An archive far larger than the tail kept from opening: entries before it, across its start and inside
// it read the same while the tail is kept and after it is released.
TEST(ZipHandle, LargeArchiveReadsAroundTheOpeningCache) {
    TempDir dir;
    std::string big(300000, '\0');
    uint32_t state = 1;
    for (char& c : big) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    const std::string middle = big.substr(0, 100000);
    ASSERT_TRUE(write_zip(dir / "a.zip", {{"first.bin", big, ZIP_CM_STORE},
                                          {"middle.bin", middle, ZIP_CM_STORE},
                                          {"last.txt", "tail", ZIP_CM_DEFLATE}}));
    auto handle = open_zip(dir / "a.zip");
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass == 0 ? "cache kept" : "cache released");
        bool exists = false;
        EXPECT_TRUE(handle->read_file("first.bin", exists) == std::vector<char>(big.begin(), big.end()));
        EXPECT_TRUE(handle->read_file("middle.bin", exists) ==
                    std::vector<char>(middle.begin(), middle.end()));
        const auto last = handle->read_file("last.txt", exists);
        EXPECT_EQ(std::string(last.begin(), last.end()), "tail");
        handle->release_open_cache();
    }
}

TEST(ZipHandle, ReadsFromMemory) {
    TempDir dir;
    ASSERT_TRUE(write_zip(dir / "a.zip", {{"mod.json", "{}"}}));
    const std::string bytes = read_file(dir / "a.zip");
    ModOpenError error;
    ZipModFileHandle handle(bytes.data(), bytes.size(), error);
    ASSERT_EQ(error, ModOpenError::Good);
    bool exists = false;
    EXPECT_EQ(handle.read_file("mod.json", exists).size(), 2u);
    EXPECT_TRUE(exists);
}

// Flips bytes of one stored entry's data, or its declared size, and expects the entry to read as absent.
TEST(ZipHandle, DamagedEntriesReadAsAbsent) {
    TempDir dir;
    const std::string payload(1000, 'x');
    ASSERT_TRUE(
        write_zip(dir / "a.zip", {{"data.bin", payload, ZIP_CM_STORE}, {"ok", "fine", ZIP_CM_STORE}}));
    std::string bytes = read_file(dir / "a.zip");
    const size_t data = bytes.find(payload);
    ASSERT_NE(data, std::string::npos);

    std::string bad_crc = bytes;
    bad_crc[data + 10] = 'y';
    ModOpenError error;
    ZipModFileHandle crc(bad_crc.data(), bad_crc.size(), error);
    ASSERT_EQ(error, ModOpenError::Good);
    bool exists = true;
    EXPECT_TRUE(crc.read_file("data.bin", exists).empty());
    EXPECT_FALSE(exists);
    crc.read_file("ok", exists);
    EXPECT_TRUE(exists);

    // The central directory's uncompressed size of the first entry (offset 24 of its record) lies.
    std::string lying = bytes;
    const size_t central = lying.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    lying[central + 24] = static_cast<char>(0x10); // 1000 -> 0x310 (784) bytes
    ZipModFileHandle liar(lying.data(), lying.size(), error);
    if (error == ModOpenError::Good) {
        liar.read_file("data.bin", exists);
        EXPECT_FALSE(exists);
    }
}

// A declared size the entry's stored bytes cannot give (200 MiB from a kilobyte of deflate, or a
// stored entry's two sizes apart) is refused before anything is read, naming archive and entry.
TEST(ZipHandle, DeclaredSizesTheBytesCannotGiveAreRefusedByName) {
    TempDir dir;
    const std::string payload(1000, 'x');
    ASSERT_TRUE(write_zip(dir / "a.zip",
                          {{"packed.bin", payload, ZIP_CM_DEFLATE}, {"stored.bin", payload, ZIP_CM_STORE}}));
    std::string bytes = read_file(dir / "a.zip");
    // Each entry's uncompressed size, at offset 24 of its central record and 22 of its local header.
    for (const std::string name : {"packed.bin", "stored.bin"}) {
        for (const char* signature : {"PK\x01\x02", "PK\x03\x04"}) {
            size_t at = bytes.find(signature);
            const size_t name_offset = signature[2] == '\x01' ? 46 : 30;
            while (at != std::string::npos && bytes.compare(at + name_offset, name.size(), name) != 0) {
                at = bytes.find(signature, at + 4);
            }
            ASSERT_NE(at, std::string::npos);
            const uint32_t declared = 200u << 20;
            std::memcpy(&bytes[at + (name_offset == 46 ? 24 : 22)], &declared, 4);
        }
    }
    write_file(dir / "lying.zip", bytes);
    ModOpenError error;
    ZipModFileHandle handle(dir / "lying.zip", error);
    ASSERT_EQ(error, ModOpenError::Good);
    for (const char* entry : {"packed.bin", "stored.bin"}) {
        testing::internal::CaptureStderr();
        bool exists = true;
        EXPECT_TRUE(handle.read_file(entry, exists).empty());
        EXPECT_FALSE(exists);
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(message.rfind("[mods] Mod archive " + (dir / "lying.zip").string() + ": entry " + entry +
                                    " declares 209715200 bytes",
                                0),
                  0u)
            << message;
    }
}

TEST(ZipHandle, UnknownMethodReadsAsAbsent) {
    TempDir dir;
    ASSERT_TRUE(write_zip(dir / "a.zip", {{"x", "abc", ZIP_CM_STORE}}));
    std::string bytes = read_file(dir / "a.zip");
    // Re-label the entry's method (local header offset 8, central record offset 10) as LZMA's 14.
    const size_t local = bytes.find("PK\x03\x04");
    const size_t central = bytes.find("PK\x01\x02");
    bytes[local + 8] = 14;
    bytes[central + 10] = 14;
    ModOpenError error;
    ZipModFileHandle handle(bytes.data(), bytes.size(), error);
    ASSERT_EQ(error, ModOpenError::Good);
    bool exists = true;
    handle.read_file("x", exists);
    EXPECT_FALSE(exists);
    EXPECT_TRUE(handle.file_exists("x"));
}

TEST(FolderHandle, ReadsInsideAndRefusesEscapes) {
    TempDir dir;
    write_file(dir / "outside.txt", "secret");
    write_file(dir / "mod" / "a" / "b.txt", "bee");
    write_file(dir / "mod" / "empty", "");
    ModOpenError error;
    LooseModFileHandle handle(dir / "mod", error);
    ASSERT_EQ(error, ModOpenError::Good);
    bool exists = false;
    auto bytes = handle.read_file("a/b.txt", exists);
    EXPECT_TRUE(exists);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "bee");
    handle.read_file("empty", exists);
    EXPECT_TRUE(exists);
    // Larger than one read chunk: every byte, in order.
    std::string large(200001, '\0');
    for (size_t i = 0; i < large.size(); i++) {
        large[i] = static_cast<char>(i * 7 + i / 4096);
    }
    write_file(dir / "mod" / "large.bin", large);
    bytes = handle.read_file("large.bin", exists);
    EXPECT_TRUE(exists);
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == large);
    // A file longer than its status says (as the kernel's own files are) is read to its end.
    std::ifstream environ_file("/proc/self/environ", std::ios::binary);
    const std::string environ_text{std::istreambuf_iterator<char>(environ_file), {}};
    ASSERT_GT(environ_text.size(), 0u);
    fs::create_symlink("/proc/self/environ", dir / "mod" / "understated");
    bytes = handle.read_file("understated", exists);
    EXPECT_TRUE(exists);
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == environ_text);
    // A FIFO is not a file: refused at once, never waited on for a writer.
    ASSERT_EQ(::mkfifo((dir / "mod" / "pipe").c_str(), 0600), 0);
    EXPECT_TRUE(handle.read_file("pipe", exists).empty());
    EXPECT_FALSE(exists);
    EXPECT_FALSE(handle.file_exists("pipe"));
    for (const std::string& name :
         std::vector<std::string>{"../outside.txt", "a/../../outside.txt", "./a/b.txt", "a", "",
                                  (dir / "outside.txt").string(), "a/./b.txt", "c:/x"}) {
        EXPECT_TRUE(handle.read_file(name, exists).empty()) << name;
        EXPECT_FALSE(exists) << name;
        EXPECT_FALSE(handle.file_exists(name)) << name;
    }
    EXPECT_EQ(handle.get_content_root(), "");
    // Names are looked up from the folder that was opened, wherever it has moved since.
    fs::rename(dir / "mod", dir / "moved");
    write_file(dir / "mod" / "a" / "b.txt", "impostor");
    bytes = handle.read_file("a/b.txt", exists);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "bee");
    EXPECT_TRUE(handle.file_exists("a/b.txt"));

    LooseModFileHandle file(dir / "outside.txt", error);
    EXPECT_EQ(error, ModOpenError::NotFileOrFolder);
    LooseModFileHandle missing(dir / "nothing", error);
    EXPECT_EQ(error, ModOpenError::ReadFailed);
}

// A large file (read in parts side by side) cut short and written again by another program while it is
// read: every read that succeeds holds the file's bytes at their own offsets (or zeros where a cut was
// being filled again), never more than the file held, and the process goes on.
TEST(FolderHandle, AFileCutShortWhileReadHoldsOnlyItsOwnBytes) {
    TempDir dir;
    std::string content((3u << 20) + 5, '\0');
    for (size_t i = 0; i < content.size(); i++) {
        content[i] = static_cast<char>(i * 11 + i / 65536);
    }
    write_file(dir / "mod" / "big.bin", content);
    ModOpenError error;
    LooseModFileHandle handle(dir / "mod", error);
    ASSERT_EQ(error, ModOpenError::Good);
    const std::string path = (dir / "mod" / "big.bin").string();
    std::atomic<size_t> cuts{0};
    std::jthread cutter([&](std::stop_token stop) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        for (size_t round = 1; !stop.stop_requested(); ++round) {
            ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(round * 524287 % content.size())), 0);
            ASSERT_EQ(::pwrite(fd, content.data(), content.size(), 0), static_cast<ssize_t>(content.size()));
            cuts.fetch_add(1);
        }
        ::close(fd);
    });
    ModFileView view;
    // Every other read hands its pieces over as they come: what was handed over last must be what the
    // read returns, wherever the file changed under it.
    std::vector<uint8_t> pieced, handed(content.size());
    std::atomic<bool> out_of_bounds{false};
    auto on_piece = [&](size_t offset, size_t length) {
        if (offset + length > handed.size() || offset + length > pieced.size()) {
            out_of_bounds = true;
            return;
        }
        std::memcpy(handed.data() + offset, pieced.data() + offset, length);
    };
    size_t read_whole = 0, read_short = 0;
    for (size_t attempt = 0; read_whole + read_short < 60 || cuts.load() < 10; ++attempt) {
        std::span<const uint8_t> bytes;
        if (attempt % 2 == 0) {
            if (!handle.view_file("big.bin", view)) {
                continue;
            }
            bytes = view.bytes();
        } else {
            std::fill(handed.begin(), handed.end(), uint8_t{0xEE});
            if (!handle.read_file_into("big.bin", pieced, on_piece)) {
                continue;
            }
            ASSERT_FALSE(out_of_bounds.load());
            ASSERT_TRUE(std::equal(pieced.begin(), pieced.end(), handed.begin())) << "read " << attempt;
            bytes = pieced;
        }
        ASSERT_LE(bytes.size(), content.size());
        // Bytes past a cut read as zeros while the writer fills them again.
        size_t foreign = 0;
        for (size_t i = 0; i < bytes.size(); ++i) {
            foreign += bytes[i] != static_cast<uint8_t>(content[i]) && bytes[i] != 0;
        }
        ASSERT_EQ(foreign, 0u) << "read " << read_whole + read_short;
        (bytes.size() == content.size() ? read_whole : read_short)++;
    }
    std::printf("%zu whole and %zu short reads over %zu cuts\n", read_whole, read_short, cuts.load());
}

// A view (mapped from a folder, read from an archive) holds what reading gives, and nothing where
// reading finds nothing.
TEST(FileViews, HoldWhatReadingGives) {
    TempDir dir;
    write_file(dir / "outside.txt", "secret");
    write_file(dir / "mod" / "a" / "b.txt", "bee");
    write_file(dir / "mod" / "empty", "");
    std::string large((4u << 20) + 3, '\0'); // read in parts side by side
    for (size_t i = 0; i < large.size(); i++) {
        large[i] = static_cast<char>(i * 7 + i / 4096);
    }
    write_file(dir / "mod" / "large.bin", large);
    fs::create_symlink("/proc/self/environ", dir / "mod" / "understated");
    ASSERT_EQ(::mkfifo((dir / "mod" / "pipe").c_str(), 0600), 0);
    ASSERT_TRUE(write_zip(dir / "mod.zip", {{"a/b.txt", "bee"}, {"large.bin", large}, {"empty", ""}}));
    ModOpenError error;
    LooseModFileHandle folder(dir / "mod", error);
    ASSERT_EQ(error, ModOpenError::Good);
    auto zip = open_zip(dir / "mod.zip");

    ModFileView view;
    for (ModFileHandle* handle : std::initializer_list<ModFileHandle*>{&folder, zip.get()}) {
        for (const std::string name :
             {"a/b.txt", "empty", "large.bin", "understated", "pipe", "../outside.txt", "a", "missing"}) {
            bool exists = false;
            const std::vector<char> read = handle->read_file(name, exists);
            const bool viewed = handle->view_file(name, view);
            EXPECT_EQ(viewed, exists) << name;
            const auto bytes = view.bytes();
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(read.begin(), read.end())) << name;
            // Read in pieces: each handed over holds the file's bytes, and together they cover it.
            std::vector<uint8_t> pieced;
            std::string handed(read.size(), '\xEE');
            std::mutex handed_mutex;
            const bool read_in_pieces =
                handle->read_file_into(name, pieced, [&](size_t offset, size_t length) {
                    std::lock_guard lock(handed_mutex);
                    ASSERT_LE(offset + length, handed.size()) << name;
                    handed.replace(offset, length, reinterpret_cast<const char*>(pieced.data()) + offset,
                                   length);
                });
            EXPECT_EQ(read_in_pieces, exists) << name;
            EXPECT_EQ(std::string(pieced.begin(), pieced.end()), std::string(read.begin(), read.end()))
                << name;
            EXPECT_TRUE(handed == std::string(read.begin(), read.end())) << name;
        }
    }
    // Cleared, the view is empty; viewing again after a failure leaves nothing of the file before.
    ASSERT_TRUE(folder.view_file("large.bin", view));
    EXPECT_TRUE(std::string(view.bytes().begin(), view.bytes().end()) == large);
    EXPECT_FALSE(folder.view_file("missing", view));
    EXPECT_TRUE(view.bytes().empty());
    ASSERT_TRUE(zip->view_file("large.bin", view));
    view.clear();
    EXPECT_TRUE(view.bytes().empty());
}

// While listed, a plain name missing from the one listing reads as absent without a lookup; present
// names and nested ones are still looked up, and releasing the cache brings back plain lookups.
TEST(FolderHandle, ListedNamesAnswerUntilReleased) {
    TempDir dir;
    write_file(dir / "mod" / "mod.json", "{}");
    write_file(dir / "mod" / "sub" / "x.txt", "x");
    ModOpenError error;
    LooseModFileHandle handle(dir / "mod", error, true);
    ASSERT_EQ(error, ModOpenError::Good);
    bool exists = false;
    EXPECT_EQ(handle.read_file("mod.json", exists).size(), 2u);
    EXPECT_TRUE(exists);
    write_file(dir / "mod" / "late.txt", "late");
    write_file(dir / "mod" / "sub" / "late.txt", "late");
    EXPECT_FALSE(handle.file_exists("late.txt"));
    EXPECT_TRUE(handle.read_file("late.txt", exists).empty());
    EXPECT_FALSE(exists);
    EXPECT_TRUE(handle.file_exists("sub/late.txt"));
    fs::remove(dir / "mod" / "mod.json");
    EXPECT_FALSE(handle.file_exists("mod.json"));
    handle.release_open_cache();
    EXPECT_TRUE(handle.file_exists("late.txt"));

    // A folder too large to keep listed is looked up name by name from the start.
    for (size_t i = 0; i <= LooseModFileHandle::kMaxListedNames; i++) {
        write_file(dir / "big" / numbered("f", i), "");
    }
    LooseModFileHandle big(dir / "big", error, true);
    ASSERT_EQ(error, ModOpenError::Good);
    EXPECT_TRUE(big.file_exists("f0"));
    write_file(dir / "big" / "late.txt", "late");
    EXPECT_TRUE(big.file_exists("late.txt"));
}

struct RootCase {
    const char* name;
    std::vector<std::string> entries;
    ZipContentRootCode code;
    std::string root;
    std::vector<std::string> roots;
};

class ContentRoot : public testing::TestWithParam<RootCase> {};

TEST_P(ContentRoot, Search) {
    const RootCase& c = GetParam();
    TempDir dir;
    std::vector<ZipEntry> entries;
    for (const std::string& name : c.entries) {
        entries.push_back({name, "{}"});
    }
    ASSERT_TRUE(write_zip(dir / "a.zip", entries));
    auto handle = open_zip(dir / "a.zip");
    const ZipContentRootResult result = find_zip_content_root(*handle, {"ro64.json", "audio.json"});
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.root, c.root);
    EXPECT_EQ(result.roots, c.roots);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContentRoot,
    testing::Values(
        RootCase{"top_wins", {"x/ro64.json", "audio.json"}, ZipContentRootCode::Found, "", {}},
        RootCase{"one_folder", {"a/", "a/ro64.json", "a/audio.json"}, ZipContentRootCode::Found, "a", {}},
        RootCase{"nested", {"a/b/ro64.json"}, ZipContentRootCode::Found, "a/b", {}},
        RootCase{"two_folders",
                 {"a/ro64.json", "b/audio.json"},
                 ZipContentRootCode::MultipleRoots,
                 "",
                 {"a", "b"}},
        RootCase{"none", {"dir/", "dir/readme.txt", "ro64.json.bak"}, ZipContentRootCode::NotFound, "", {}},
        RootCase{"leading_slash", {"/ro64.json"}, ZipContentRootCode::InvalidRoot, "", {""}},
        RootCase{"drive", {"C:/x/ro64.json"}, ZipContentRootCode::InvalidRoot, "", {"C:/x"}},
        RootCase{
            "dotdot", {"ok/audio.json", "../x/ro64.json"}, ZipContentRootCode::InvalidRoot, "", {"../x"}},
        RootCase{"inner_dotdot", {"x/../y/ro64.json"}, ZipContentRootCode::InvalidRoot, "", {"x/../y"}},
        RootCase{"inner_dot", {"x/./y/ro64.json"}, ZipContentRootCode::InvalidRoot, "", {"x/./y"}},
        RootCase{"double_slash", {"x//ro64.json"}, ZipContentRootCode::Found, "x/", {}}),
    [](const testing::TestParamInfo<RootCase>& info) { return std::string(info.param.name); });

TEST(SafeNames, Table) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a", true},    {"a/b", true}, {"a//b", true},  {"a/", true},      {"", false},
        {"/a", false},  {".", false},  {"..", false},   {"a/../b", false}, {"a/./b", false},
        {"c:x", false}, {"...", true}, {"a/..", false}, {"..a", true},
    };
    for (const auto& [name, safe] : cases) {
        EXPECT_EQ(is_safe_relative_name(name), safe) << name;
    }
}

} // namespace
