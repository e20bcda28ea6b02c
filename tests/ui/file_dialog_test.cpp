// The zenity file dialog, against a fake zenity first in PATH: the argument vector, paths that a
// shell would mangle, cancel, failure, and zenity missing altogether.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/file_dialog.h"

namespace {

namespace fs = std::filesystem;
using platform::FileDialogResult;

// Works on the PATH of the whole process, so each test must put it back for the ones that run
// after it.
class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir = fs::temp_directory_path() / ("velto-zenity-" + std::to_string(getpid()));
        fs::create_directories(dir);
        // getenv gives null for an unset variable, which a std::string must not be built from. The
        // copy is needed because setenv may invalidate the returned pointer.
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    }
    void TearDown() override {
        setenv("PATH", saved_path.c_str(), 1);
        fs::remove_all(dir);
    }
    // A fake zenity that records its arguments (one per line, NUL-free) and answers with the bytes of
    // the answer file and the given status.
    void fake(const std::string& answer, int status) {
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the script reads them.
        std::ofstream(dir / "answer", std::ios::binary) << answer;
        fs::path script = dir / "zenity";
        // Quoting "$@" keeps each argument whole, and cat passes the answer on byte for byte. The
        // argument file is overwritten on every run, so it shows the last call only.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                     (dir / "argv").string() + "\"\ncat \"" + (dir / "answer").string() +
                                     "\"\nexit " + std::to_string(status) + "\n";
        // Without the execute permission the script could not be started as a program.
        fs::permissions(script, fs::perms::owner_all);
        // The old PATH stays behind the folder because the script itself needs cat. Building from
        // saved_path keeps repeated calls from piling up entries.
        setenv("PATH", (dir.string() + ":" + saved_path).c_str(), 1);
    }
    std::string recorded_argv() {
        std::ifstream in(dir / "argv");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir;
    std::string saved_path;
};

TEST_F(FileDialogTest, SinglePathKeepsEveryByte) {
    const std::string tricky = "/tmp/my mods/$(x);\nline two.zip";
    // Only the newline that ends the output is removed; the one inside the path must survive.
    fake(tricky + "\n", 0);
    bool ok = false;
    fs::path chosen;
    // The locals are checked right after the call, so the callback has to run before
    // open_file_dialog returns.
    platform::open_file_dialog([&](bool success, const fs::path& p, const std::string&) {
        ok = success;
        chosen = p;
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(chosen.string(), tricky) << "no shell ever sees the path";
    EXPECT_EQ(recorded_argv(), "--file-selection\n");
}

TEST_F(FileDialogTest, MultiplePathsSplitOnTheUnitSeparator) {
    // The hex escape ends at the slash, which is no hex digit. The newline inside the second path
    // must not split it.
    fake("/a b/one.zip\x1F/c/two\n.zip\n", 0);
    FileDialogResult r = platform::run_file_dialog(true);
    ASSERT_EQ(r.outcome, FileDialogResult::Outcome::Chosen);
    ASSERT_EQ(r.paths.size(), 2u);
    EXPECT_EQ(r.paths[0].string(), "/a b/one.zip");
    EXPECT_EQ(r.paths[1].string(), "/c/two\n.zip");
    EXPECT_EQ(recorded_argv(), "--file-selection\n--multiple\n--separator=\x1F\n");
}

TEST_F(FileDialogTest, OutcomesByStatus) {
    struct Case {
        int status;
        FileDialogResult::Outcome outcome;
        const char* error;
    } cases[] = {
        {1, FileDialogResult::Outcome::Cancelled, "cancelled"},
        {5, FileDialogResult::Outcome::Failed, "zenity ended with status 5"},
    };
    for (const Case& c : cases) {
        // The fake prints a path even when it fails, which shows that the exit status decides and
        // the output is dropped.
        fake("/ignored\n", c.status);
        FileDialogResult r = platform::run_file_dialog(false);
        EXPECT_EQ(r.outcome, c.outcome) << c.status;
        EXPECT_EQ(r.error, c.error);
        EXPECT_TRUE(r.paths.empty());
    }
}

TEST_F(FileDialogTest, MissingZenityIsUnavailable) {
    setenv("PATH", dir.string().c_str(), 1); // an empty folder: no zenity anywhere
    // Both flags start at the value that would fail the test, so a callback that never runs cannot
    // pass for a correct one.
    bool called = false, ok = true;
    std::string error;
    platform::open_file_dialog_multiple(
        [&](bool success, const std::vector<fs::path>& paths, const std::string& e) {
            called = true;
            ok = success || !paths.empty();
            error = e;
        });
    EXPECT_TRUE(called);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "unavailable");
}

} // namespace
