// Folder packs: confinement to the folder (lexical and through links), Windows-made names.
#include <gtest/gtest.h>

#include <algorithm>

#include "renderer/packs/file_system_directory.h"
#include "renderer/packs/pack_test_support.h"

namespace RO64::test {
namespace {

// Builds a small folder pack with links in a scratch folder and checks that FileSystemDirectory
// finds what lies inside it and nothing else. SetUp lays the tree out before each test, and each
// test opens its own pack on it. A path that leads outside must be absent for exists, fileSize,
// load and canonicalPath alike.
class DirectoryPackTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(scratch / "pack/Textures/Grass.DDS", "grass");
        writeFile(scratch / "pack/ro64.json", "{}");
        writeFile(scratch / "secret.txt", "outside");
        std::filesystem::create_directories(scratch / "pack/empty/deeper");
        // By name this stands inside the pack; only following the link shows that it leads out.
        std::filesystem::create_symlink(scratch / "secret.txt", scratch / "pack/leak.txt");
        // This link leads to the folder that holds the pack itself, so a walk that followed it
        // would come back here and list secret.txt on the way.
        std::filesystem::create_directory_symlink(scratch.path(), scratch / "pack/up");
        std::filesystem::create_symlink("Textures/Grass.DDS", scratch / "pack/alias.dds");
    }

    ScratchFolder scratch;
};

TEST_F(DirectoryPackTest, PathsOutsideThePackAreAbsent) {
    FileSystemDirectory pack(scratch / "pack");
    const std::string outside[] = {"../secret.txt",
                                   "Textures/../../secret.txt",
                                   "..\\secret.txt",
                                   "leak.txt",
                                   "up/secret.txt",
                                   (scratch / "secret.txt").string(),
                                   ""};
    for (const std::string& path : outside) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(pack.exists(path));
        EXPECT_EQ(pack.fileSize(path), 0u);
        char byte;
        EXPECT_FALSE(pack.load(path, &byte, 1));
        // The empty path is left out because its canonical path is ".", the pack's own folder,
        // although exists is false for it.
        if (!path.empty()) {
            EXPECT_EQ(pack.canonicalPath(path), "");
        }
    }
}

TEST_F(DirectoryPackTest, WalkListsRegularFilesInsideOnly) {
    FileSystemDirectory pack(scratch / "pack");
    std::vector<std::string> names;
    for (FileSystemIterator it = pack.begin(); it != pack.end(); ++it) {
        names.push_back(*it);
    }
    // Folder iteration has no set order; after sorting by bytes, the capital T comes before the
    // small letters.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Textures/Grass.DDS", "alias.dds", "ro64.json"}));

    FileSystemDirectory onlyFolders(scratch / "pack/empty");
    EXPECT_TRUE(onlyFolders.begin() == onlyFolders.end());
    FileSystemDirectory missing(scratch / "missing");
    EXPECT_TRUE(missing.begin() == missing.end());
}

TEST_F(DirectoryPackTest, NamesResolveWithBackslashesAndCaseFallback) {
    FileSystemDirectory pack(scratch / "pack");
    struct Case {
        const char* path;
        const char* canonical;
    };
    const Case cases[] = {
        {"Textures/Grass.DDS", "Textures/Grass.DDS"},
        {"Textures\\Grass.DDS", "Textures/Grass.DDS"},
        {"textures/grass.dds", "Textures/Grass.DDS"},
        {"TEXTURES\\GRASS.dds", "Textures/Grass.DDS"},
        {"./Textures/x/../Grass.DDS", "Textures/Grass.DDS"},
        {"alias.dds", "Textures/Grass.DDS"},
        {"", "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // No folder "x" exists, so "./Textures/x/../Grass.DDS" resolves only if ".." is folded in
        // the text first. A link gives its target's name here, while the walk lists it under its
        // own.
        EXPECT_EQ(pack.canonicalPath(c.path), c.canonical);
        if (*c.path != '\0') {
            EXPECT_TRUE(pack.exists(c.path));
            EXPECT_EQ(pack.fileSize(c.path), 5u);
            std::string bytes(5, '\0');
            EXPECT_TRUE(pack.load(c.path, bytes.data(), bytes.size()));
            EXPECT_EQ(bytes, "grass");
        }
    }
    EXPECT_TRUE(pack.exists("."));
    EXPECT_FALSE(pack.exists("textures/grass.png"));
}

TEST_F(DirectoryPackTest, LoadIsTrueOnlyWhenEveryByteAskedForArrived) {
    FileSystemDirectory pack(scratch / "pack");
    std::string prefix(3, '\0');
    EXPECT_TRUE(pack.load("Textures/Grass.DDS", prefix.data(), prefix.size()));
    EXPECT_EQ(prefix, "gra");
    // One byte more than the file's five, so the load has to fail and say how far it came.
    std::string tooLong(6, '\0');
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pack.load("Textures/Grass.DDS", tooLong.data(), tooLong.size()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ended after 5 of 6 bytes"), std::string::npos);
}

} // namespace
} // namespace RO64::test
