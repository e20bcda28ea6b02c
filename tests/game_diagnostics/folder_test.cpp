// The diagnostic folder: which folders are refused, that files never follow a planted link, and that
// a process with an unusable folder says so once and carries on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "game/diagnostics/diag_folder.h"
#include "support/child_process.h"
#include "tree_paths.h"

namespace {

namespace fs = std::filesystem;
using velto_diag::FolderCheck;

// Gives each test an empty folder of its own and a way to run the probe program in a separate
// process, where the choice of folder is made anew from the environment.
class FolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("diag_folder_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed may have left a folder under the same process id and test name,
        // and its contents would change the results.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    std::string run_probe(const std::map<std::string, std::string>& env, int& status) {
        velto_test::ChildProcess child{root, env, root / "out.txt", false};
        std::string output;
        status = velto_test::runChild(child, DIAG_PROBE, {"file", "probe.csv"}, 60, output);
        return output;
    }

    fs::path root;
};

// An absolute runtime folder wins and gets no user id in the name. Otherwise the temporary folder
// is used, with the id added because users share it. Null, empty and relative values are passed
// over, so a relative runtime folder with an empty temporary one ends at /tmp.
TEST_F(FolderTest, PrivateFolderPathPrefersTheRuntimeFolder) {
    EXPECT_EQ(velto_diag::private_folder_path("/run/user/7", "/var/tmp", 7), "/run/user/7/velto-diag");
    EXPECT_EQ(velto_diag::private_folder_path(nullptr, "/var/tmp", 7), "/var/tmp/velto-diag-7");
    EXPECT_EQ(velto_diag::private_folder_path("", nullptr, 7), "/tmp/velto-diag-7");
    EXPECT_EQ(velto_diag::private_folder_path("relative", "", 7), "/tmp/velto-diag-7");
}

TEST_F(FolderTest, OnlyAPrivateRealFolderOfThisUserIsUsable) {
    const uid_t me = ::geteuid();
    const fs::path fresh = root / "fresh";
    // The folder does not exist yet: the check creates it, and the mode read below must be 0700,
    // for the owner alone. It creates just the last level, so a path whose parent is absent is
    // reported as Missing at the end of this test.
    EXPECT_EQ(velto_diag::check_private_folder(fresh.string(), me), FolderCheck::Usable);
    struct stat info {};
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const fs::path open = root / "open";
    // The mode is set separately because the one given at creation depends on the umask. With 0755
    // others can read but not write, and that is already too open.
    fs::create_directories(open);
    ::chmod(open.c_str(), 0755);
    EXPECT_EQ(velto_diag::check_private_folder(open.string(), me), FolderCheck::TooOpen);

    const fs::path link = root / "link";
    // The link leads to a folder that has just passed, so what is refused is the link itself and
    // not its target.
    fs::create_directory_symlink(fresh, link);
    EXPECT_EQ(velto_diag::check_private_folder(link.string(), me), FolderCheck::NotFolder);

    std::ofstream(root / "plain") << "x";
    EXPECT_EQ(velto_diag::check_private_folder((root / "plain").string(), me), FolderCheck::NotFolder);

    // Asking on behalf of another user id makes our own folder a foreign one, which needs no root
    // rights.
    EXPECT_EQ(velto_diag::check_private_folder(fresh.string(), me + 1), FolderCheck::Foreign);
    EXPECT_EQ(velto_diag::check_private_folder((root / "no" / "such").string(), me), FolderCheck::Missing);
}

TEST_F(FolderTest, FilesAreNotWrittenThroughALinkAndAreCreatedPrivate) {
    const fs::path target = root / "target.txt";
    // The temporary stream is destroyed at the end of the statement, so the text is in the file
    // before the link is tried. Opening through the link with "w" would empty the target, which is
    // why its text is read back.
    std::ofstream(target) << "keep";
    fs::create_symlink(target, root / "planted.csv");
    EXPECT_EQ(velto_diag::open_no_follow((root / "planted.csv").string(), "w"), nullptr);
    std::ifstream kept(target);
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "keep");

    std::FILE* file = velto_diag::open_no_follow((root / "new.csv").string(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    struct stat info {};
    ASSERT_EQ(::stat((root / "new.csv").c_str(), &info), 0);
    // An ordinary fopen would ask for 0666 less the umask, so 0600 shows that the mode is set
    // explicitly.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(FolderTest, AnUnusableFolderIsNamedOnceAndTheProgramRuns) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "handing a folder to another user needs root";
    }
    fs::create_directories(root / "foreign");
    // A group of -1 leaves the group unchanged; only the owner becomes a user other than ours.
    ASSERT_EQ(::chown((root / "foreign").c_str(), ::geteuid() + 4242, static_cast<gid_t>(-1)), 0);
    fs::create_directories(root / "real");
    ::chmod((root / "real").c_str(), 0700);
    fs::create_directory_symlink(root / "real", root / "linked");
    fs::create_directories(root / "tmp");
    // The link stands exactly where the private folder is looked for when TMPDIR is the tmp
    // folder, and it leads to a folder that would be accepted by itself.
    fs::create_directory_symlink(root / "real", root / "tmp" / ("velto-diag-" + std::to_string(::geteuid())));

    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::string named; // the folder the line names
    };
    const std::string uid = std::to_string(::geteuid());
    // In the last case the parent exists and only the named folder is absent. It is still refused,
    // so a folder given by VELTO_DIAG_DIR is not created, unlike the private one.
    const Case cases[] = {
        {"missing TMPDIR",
         {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", (root / "gone").string()}},
         (root / "gone" / ("velto-diag-" + uid)).string()},
        {"foreign runtime folder", {{"XDG_RUNTIME_DIR", (root / "foreign").string()}}, ""},
        {"symlinked private folder",
         {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", (root / "tmp").string()}},
         (root / "tmp" / ("velto-diag-" + uid)).string()},
        {"bad VELTO_DIAG_DIR",
         {{"VELTO_DIAG_DIR", (root / "nowhere").string()}},
         (root / "nowhere").string()},
    };
    // The foreign case: velto-diag inside a folder owned by someone else is made by us, so hand the
    // made folder to the other user first.
    fs::create_directories(root / "foreign" / "velto-diag");
    ASSERT_EQ(::chown((root / "foreign" / "velto-diag").c_str(), ::geteuid() + 4242, static_cast<gid_t>(-1)),
              0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int status = -1;
        const std::string output = run_probe(c.env, status);
        EXPECT_EQ(status, 0) << output;
        EXPECT_NE(output.find("file=none"), std::string::npos) << output;
        size_t lines = 0;
        // Counts the tag at every place it occurs. Exactly one is required, so neither silence nor
        // a repeated message passes.
        for (size_t at = output.find("[velto-diag]"); at != std::string::npos;
             at = output.find("[velto-diag]", at + 1)) {
            lines++;
        }
        EXPECT_EQ(lines, 1u) << output;
        if (!c.named.empty()) {
            EXPECT_NE(output.find(c.named), std::string::npos) << output;
        }
    }
    // The symlink case pointed here, so an empty folder proves that nothing was written through
    // the link. This has to come before the next run, which puts a file into it.
    EXPECT_TRUE(fs::is_empty(root / "real"));

    int status = -1;
    // The same folder given by its real path is accepted, so it was the link that was refused
    // above.
    const std::string output = run_probe({{"VELTO_DIAG_DIR", (root / "real").string()}}, status);
    EXPECT_NE(output.find("file=" + (root / "real" / "probe.csv").string()), std::string::npos) << output;
    EXPECT_TRUE(fs::exists(root / "real" / "probe.csv"));
}

} // namespace
