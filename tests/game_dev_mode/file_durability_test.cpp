// The developer files as other tools and a crash see them: the written text is what Python's json
// module and jq print for it, every coordinate reads back as its stored float, the write goes through
// write, fsync, rename and a folder fsync, and a save killed at any moment leaves a file that parses
// and equals a saved state.
#include "game_dev_mode/dev_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>

namespace velto_dev_test {
namespace {

using velto_dev_cheats::Direction;
using velto_dev_cheats::Settings;

// Asks the shell's `command -v` and goes by its exit status, so a test can skip on a machine
// without the tool instead of failing.
bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns what the command writes to standard output, read in chunks until the end. A non-zero
// exit is recorded as a failure that names the command, but the output is still returned. If the
// pipe cannot be opened the result is an empty string, so callers must compare the text as well.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            out.append(buffer, n);
        }
        EXPECT_EQ(::pclose(pipe), 0) << command;
    }
    return out;
}

using Interchange = DevState;

TEST_F(Interchange, PythonAndJqPrintTheWrittenTextUnchanged) {
    if (!have("python3") || !have("jq")) {
        GTEST_SKIP() << "python3 or jq missing";
    }
    Settings settings;
    settings.cheats[0] = {true, Direction::left};
    settings.two_players = true;
    ASSERT_TRUE(velto_dev_cheats::save_settings(velto_dev_cheats::settings_path(), settings));
    // jq prints a number with a zero fraction as an integer ("90.0" as "90"), so its list holds none.
    const std::vector<velto_warps::WarpEntry> fractional = {
        {"Caf\xC3\xA9 \"q\" \\ \xE2\x98\x83", {424, -3, 0.1f, -2.7f, 1e-7f, 359.9f}},
        {"second", {161, 32767, 3.4e38f, -1.5f, 0.3f, 12.25f}}};
    ASSERT_TRUE(velto_warps::save_warps(folder / "fractional.json", fractional));
    const std::vector<velto_warps::WarpEntry> whole = {{"w", {200, 0, 10.0f, 0.0f, -0.0f, 90.0f}}};
    ASSERT_TRUE(velto_warps::save_warps(velto_warps::warps_path(), whole));
    const char* python =
        "python3 -c 'import json,sys; "
        "sys.stdout.write(json.dumps(json.load(open(sys.argv[1], encoding=\"utf-8\")), indent=2, "
        "sort_keys=True, ensure_ascii=False) + \"\\n\")' ";
    for (const std::filesystem::path& path :
         {folder / "dev_cheats.json", folder / "fractional.json", folder / "dev_warps.json"}) {
        SCOPED_TRACE(path.filename().string());
        const std::string written = velto_test::read_text(path);
        EXPECT_EQ(run(python + path.string()), written);
        // dev_warps.json holds the `whole` list with values such as 10.0 and 90.0, so only
        // Python's output is compared for it.
        if (path.filename() != "dev_warps.json") {
            EXPECT_EQ(run("jq -S --indent 2 . " + path.string()), written);
        }
    }
    // Every number is the stored float widened: narrowing it again gives the same value.
    const char* widened = "python3 -c 'import json,struct,sys\n"
                          "for e in json.load(open(sys.argv[1]))[\"positions\"]:\n"
                          "  for k in (\"x\",\"y\",\"z\",\"yaw\"):\n"
                          "    v=e[k]; assert struct.unpack(\"f\",struct.pack(\"f\",v))[0]==v, (k,v)\n"
                          "print(\"ok\")' ";
    // 0.1f must stand in the file as 0.10000000149011612, which packs to 32 bits and back
    // unchanged; a plain 0.1 would come back different and trip the assert. Python then exits
    // non-zero and prints no "ok", so both checks notice.
    EXPECT_EQ(run(widened + (folder / "fractional.json").string()), "ok\n");
    EXPECT_EQ(run(widened + (folder / "dev_warps.json").string()), "ok\n");
}

TEST_F(Interchange, SavesWriteSyncRenameAndSyncTheFolder) {
    if (!have("strace")) {
        GTEST_SKIP() << "strace missing";
    }
    // Keeps a traced run that happens to select this test from starting strace again inside
    // itself.
    if (std::getenv("VELTO_DEV_STRACE_CHILD") != nullptr) {
        GTEST_SKIP() << "inside the traced run";
    }
    // Resolved here because inside the shell command /proc/self would name another process, not
    // this test binary.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::filesystem::path log = folder / "strace.txt";
    // The leak check cannot run under ptrace; the traced run only has to show its calls.
    const std::string command = "VELTO_DEV_STRACE_CHILD=1 ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e "
                                "trace=openat,write,fsync,rename -o " +
                                log.string() + " " + self +
                                " --gtest_filter=SettingsFile.SavedSettingsReadBackAndLeaveNoTemporaryFile"
                                " >\"" +
                                (folder / "child.txt").string() + "\" 2>&1";
    // strace passes on the exit status of the program it runs, so a failing child test stops here
    // and its captured output is shown.
    ASSERT_EQ(std::system(command.c_str()), 0) << velto_test::read_text(folder / "child.txt");
    // The calls on the files of interest, in order, each reduced to a word.
    std::ifstream in(log);
    std::string line;
    std::vector<std::string> steps;
    // -1 means no such file has been opened yet; no successful open returns it.
    int tmp_fd = -1;
    int dir_fd = -1;
    while (std::getline(in, line)) {
        // The result follows the last '=' of a strace line: "openat(...) = 5" gives 5, and a
        // failed call gives -1.
        const auto fd_of = [&] { return std::atoi(line.substr(line.rfind('=') + 1).c_str()); };
        if (line.find("openat(") != std::string::npos &&
            line.find("dev_cheats.json.tmp\"") != std::string::npos) {
            tmp_fd = fd_of();
            steps.push_back("open tmp");
        } else if (line.find("openat(") != std::string::npos &&
                   line.find("O_DIRECTORY") != std::string::npos &&
                   line.find("velto-config-") != std::string::npos) {
            // Opening the folder is not a step of its own; the descriptor is kept so that a later
            // fsync on it can be told from others.
            dir_fd = fd_of();
        } else if (tmp_fd >= 0 && line.find("write(" + std::to_string(tmp_fd) + ",") != std::string::npos) {
            // One save may need several write calls, so a run of them counts as one step. `steps`
            // cannot be empty here, since tmp_fd is set only together with "open tmp".
            if (steps.back() != "write") {
                steps.push_back("write");
            }
        } else if (line.find("fsync(") != std::string::npos) {
            const int fd = std::atoi(line.substr(line.find("fsync(") + 6).c_str());
            // An fsync on neither descriptor becomes "fsync other", which makes the final
            // comparison fail.
            steps.push_back(fd == tmp_fd ? "fsync tmp" : fd == dir_fd ? "fsync folder" : "fsync other");
        } else if (line.find("rename(") != std::string::npos &&
                   line.find("dev_cheats.json.tmp") != std::string::npos) {
            steps.push_back("rename");
            // The folder may be opened under the number the temporary file had. If both were 5, an
            // old tmp_fd would turn the folder's fsync into "fsync tmp".
            tmp_fd = -1;
        }
    }
    // The order is the guarantee: the data is on disk before the rename gives it the final name,
    // and the folder's fsync then makes the rename itself last.
    EXPECT_EQ(steps, (std::vector<std::string>{"open tmp", "write", "fsync tmp", "rename", "fsync folder"}));
}

TEST_F(Interchange, AKilledSaveLeavesAFileThatParsesAndEqualsASavedState) {
    const std::filesystem::path path = velto_dev_cheats::settings_path();
    // The two states differ in several fields, so a mixture of them equals neither.
    Settings a;
    a.cheats[0] = {true, Direction::down};
    Settings b;
    b.two_players = true;
    b.character_menu_direction = Direction::left;
    // Saved once up front, so a child killed before its first save still leaves a valid file.
    ASSERT_TRUE(velto_dev_cheats::save_settings(path, a));
    // The fixed seed repeats the same delays in each run, between 200 and 3199 microseconds.
    std::mt19937 rng(42);
    for (int round = 0; round < 25; round++) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop, so it cannot run the fixture's cleanup on the
            // folder the parent still uses; only the kill ends it.
            for (int i = 0;; i++) {
                velto_dev_cheats::save_settings(path, i % 2 ? a : b);
            }
        }
        ::usleep(200 + rng() % 3000);
        ::kill(child, SIGKILL);
        // Waiting for the child makes sure it is gone before the file is read.
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string text = velto_test::read_text(path);
        std::string error;
        const Settings read = velto_dev_cheats::parse_settings(text, &error);
        EXPECT_EQ(error, "") << "round " << round;
        EXPECT_TRUE(read == a || read == b) << "round " << round;
        // Stricter than equal settings: the bytes must be exactly what the writer produces for
        // that state.
        EXPECT_EQ(text, velto_dev_cheats::settings_to_json(read));
    }
}

} // namespace
} // namespace velto_dev_test
