// The supervisor against real worker processes of the test host (worker_host.cpp).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "failover/failover_fixture.h"
#include "game/failover/supervisor.h"
#include "tree_paths.h"

using namespace velto_failover;

namespace {

struct Outcome {
    int status = -1; // exit status, or 128 + signal
    std::string output;
};

// Runs the worker host as a child process and reads back its status, its output and its event log.
// The environment map is applied to the child at start(), so a test changes it before starting;
// googletest builds a new fixture for each test, so the changes do not carry over.
class Supervisor : public FailoverFolder {
protected:
    void SetUp() override {
        FailoverFolder::SetUp();
        log = folder / "graphics.log";
        environment = {{"VELTO_GRAPHICS_LOG", log.string()},
                       {"VELTO_GRAPHICS_AVAILABLE", "vulkan,opengl"},
                       {"VELTO_GRAPHICS_DEVICES", "|"},
                       {"VELTO_NO_GUI_DIALOG", "1"},
                       {"LC_ALL", ""},
                       {"LC_MESSAGES", ""},
                       {"LANG", "C.UTF-8"}};
    }

    // Forks and runs the worker host without waiting for it. The caller must pass the returned pid
    // to finish(), which reaps it.
    pid_t start(const std::vector<std::string>& args) {
        std::vector<std::string> storage{WORKER_HOST};
        storage.insert(storage.end(), args.begin(), args.end());
        const std::string out = (folder / "output.txt").string();
        const pid_t pid = fork();
        if (pid == 0) {
            for (const auto& [name, value] : environment) {
                // Set in the child alone, with overwrite on, so these values win over inherited
                // ones and the test process keeps its own environment.
                setenv(name.c_str(), value.c_str(), 1);
            }
            // Mode "w" empties output.txt at each start, so finish() sees the text of the latest
            // run and not of earlier ones.
            freopen(out.c_str(), "w", stdout);
            // Standard error becomes a duplicate of standard output, so both share one file offset
            // and neither writes over the other.
            dup2(fileno(stdout), 2);
            std::vector<char*> argv;
            for (std::string& arg : storage) {
                // These pointers point into storage, which must stay unchanged until execv has
                // taken the arguments.
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached when execv fails. _exit leaves without running the exit handlers copied from
            // the test process, and 126 then shows up as the run's status.
            _exit(126);
        }
        return pid;
    }

    Outcome finish(pid_t pid) {
        Outcome run;
        int raw = 0;
        waitpid(pid, &raw, 0);
        // An exit with 7 gives 7; death by SIGSEGV, signal 11, gives 128 + 11 = 139.
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        run.output = read("output.txt");
        return run;
    }

    // Starts the host with the given worker script and waits for it. The script stays in the
    // environment map, so a later start() reuses it until it is replaced.
    Outcome run(const std::string& worker_test, const std::vector<std::string>& args = {}) {
        environment["VELTO_WORKER_TEST"] = worker_test;
        return finish(start(args));
    }

    // The supervisor's events through Python's json module (worker events left out).
    std::string events() {
        const std::string command = "python3 " + READ_LOG + " " + log.string() + " supervisor-only";
        FILE* pipe = popen(command.c_str(), "r");
        std::string text;
        char buffer[512];
        // A line longer than the buffer arrives in pieces, which the appending joins again.
        while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            text += buffer;
        }
        // A failed popen counts as -1, so it fails the test just as a nonzero exit of the reader
        // does. The text read so far is still returned for the caller's comparison.
        EXPECT_EQ(pipe != nullptr ? pclose(pipe) : -1, 0) << "the log did not parse";
        return text;
    }

    std::filesystem::path log;
    std::map<std::string, std::string> environment;
};

} // namespace

TEST_F(Supervisor, StableWorkerPassesItsStatusOn) {
    const Outcome ok = run("ready,stable,exit=7");
    EXPECT_EQ(ok.status, 7) << ok.output;
    EXPECT_EQ(events(), "startup \"vulkan,opengl\" [] \"auto\"\n"
                        "attempt \"vulkan\" \"\"\n"
                        "launcher_ready \"vulkan\" \"\"\n"
                        "stable \"vulkan\" \"\"\n"
                        "exit 7\n");
    const nlohmann::json state = nlohmann::json::parse(read("startup.json"));
    EXPECT_EQ(state["last_successful_api"], "vulkan");
    EXPECT_EQ(state["preference"], "auto");

    // Whatever a stable worker does later is passed on: a crash becomes the supervisor's status.
    EXPECT_EQ(run("ready,stable,segv").status, 128 + SIGSEGV);
}

TEST_F(Supervisor, FailedAttemptsFallOverToTheNextApi) {
    // vulkan exits before readiness, d3d12 crashes, d3d11 crashes after readiness, opengl comes up.
    const Outcome r = run("vulkan:exit=1;d3d12:exit=3;d3d11:ready,segv;opengl:ready,exit=0");
    EXPECT_EQ(r.status, 0) << r.output;
    // The two Direct3D APIs are attempted although the available list names just vulkan and
    // opengl. A crash after readiness is logged under its own event, with 139 = 128 + SIGSEGV, and
    // the fallover goes on as it does after an early exit.
    EXPECT_EQ(events(), "startup \"vulkan,opengl\" [] \"auto\"\n"
                        "attempt \"vulkan\" \"\"\n"
                        "attempt_failed \"vulkan\" 1 \"\" false\n"
                        "attempt \"d3d12\" \"\"\n"
                        "attempt_failed \"d3d12\" 3 \"\" false\n"
                        "attempt \"d3d11\" \"\"\n"
                        "launcher_ready \"d3d11\" \"\"\n"
                        "crashed_after_ready \"d3d11\" 139 \"\"\n"
                        "attempt \"opengl\" \"\"\n"
                        "launcher_ready \"opengl\" \"\"\n"
                        "exit 0\n");
    const nlohmann::json state = nlohmann::json::parse(read("startup.json"));
    // The crash after readiness counts as a failure too, and the names keep the order of the
    // attempts.
    EXPECT_EQ(state["failed_apis"], nlohmann::json({"vulkan", "d3d12", "d3d11"}));
    EXPECT_EQ(state["last_successful_api"], "opengl");

    // The next start tries the pairs that failed last.
    std::filesystem::remove(log);
    // startup.json stays from the first run. Any API would come up under this script, so the one
    // attempted first is the one that ends up running.
    EXPECT_EQ(run("ready,stable,exit=0").status, 0);
    EXPECT_NE(events().find("attempt \"opengl\" \"\"\nlauncher_ready"), std::string::npos);
}

TEST_F(Supervisor, EveryAttemptFailingShowsOneReportInAttemptOrder) {
    // The bar separates the device names. Three APIs are tried on each of the two GPUs and opengl
    // once without a device, which makes 3 * 2 + 1 = 7 attempts.
    environment["VELTO_GRAPHICS_DEVICES"] = "GPU A|GPU B";
    write("startup.json", R"({"failed_apis": ["vulkan|GPU A"]})");
    // The entry without an API name applies to the APIs that have no entry of their own, so vulkan
    // crashes and the others exit with 1.
    const Outcome r = run("vulkan:segv;exit=1");
    EXPECT_EQ(r.status, 1);
    // The remembered failure puts vulkan on GPU A behind the rest of the first group, opengl
    // included, but still ahead of the pairs on GPU B.
    const std::string expected_order = "attempt \"d3d12\" \"GPU A\"\n"
                                       "attempt \"d3d11\" \"GPU A\"\n"
                                       "attempt \"opengl\" \"\"\n"
                                       "attempt \"vulkan\" \"GPU A\"\n"
                                       "attempt \"vulkan\" \"GPU B\"\n"
                                       "attempt \"d3d12\" \"GPU B\"\n"
                                       "attempt \"d3d11\" \"GPU B\"\n";
    std::string attempts;
    std::istringstream lines(events());
    for (std::string line; std::getline(lines, line);) {
        // The trailing space in the prefix keeps "attempt_failed" lines out.
        if (line.rfind("attempt ", 0) == 0) {
            attempts += line + "\n";
        }
    }
    EXPECT_EQ(attempts, expected_order);
    EXPECT_NE(r.output.find("Pomki-Velto: Graphics Error"), std::string::npos) << r.output;
    EXPECT_NE(
        r.output.find("  \u2022 DirectX 12 on GPU A: not found on this computer; could not start (code 1)\n"),
        std::string::npos)
        << r.output;
    // 0x8B is 139, that is 128 + SIGSEGV, shown as eight hexadecimal digits for a crash, while
    // plain exit codes are shown in decimal.
    EXPECT_NE(r.output.find("  \u2022 Vulkan on GPU B: closed unexpectedly (0x0000008B)\n"),
              std::string::npos);
    EXPECT_NE(r.output.find("  \u2022 OpenGL: could not start (code 1)\n"), std::string::npos);
    // The pair that was already listed before the run fails again and is not listed twice.
    EXPECT_EQ(nlohmann::json::parse(read("startup.json"))["failed_apis"].size(), 7u);
}

TEST_F(Supervisor, DialogSpeaksPortugueseUnderAPortugueseLocale) {
    environment["LANG"] = "pt_BR.UTF-8";
    environment["VELTO_TEST_READY_TIMEOUT_MS"] = "2500"; // room for a loaded machine
    const Outcome r = run("vulkan:hang;exit=1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("Pomki-Velto: erro gráfico"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("O Pomki-Velto não pôde iniciar porque nenhuma API gráfica funcionou neste "
                            "computador.\n\nAPIs testadas:\n"),
              std::string::npos);
    // The sentence names 3 minutes even though this run waits 2.5 seconds: the shortened timeout
    // does not change the wording.
    EXPECT_NE(r.output.find("  \u2022 Vulkan: não respondeu em 3 minutos\n"), std::string::npos);
    EXPECT_NE(r.output.find("  \u2022 DirectX 11: não encontrada neste computador; não iniciou (código 1)\n"),
              std::string::npos);
    // 137 is 128 + SIGKILL, the end of the hanging worker. The last field is true here and false
    // for workers that ended by themselves.
    EXPECT_NE(events().find("attempt_failed \"vulkan\" 137 \"\" true\n"), std::string::npos);
    environment["LC_ALL"] = "en_US.UTF-8"; // LC_ALL decides before LANG
    EXPECT_NE(run("exit=1").output.find("APIs tried:"), std::string::npos);
}

TEST(FailureDialog, ReasonsByKind) {
    // The meaning of the number depends on the kind: a system error, an exit code or a crash code.
    // For the timeout it does not appear in the expected line.
    const std::vector<GraphicsAttemptFailure> failures{
        {FailureKind::LaunchFailed, "vulkan", "GPU A", 2},
        {FailureKind::ExitedBeforeReady, "opengl", "", 1},
        {FailureKind::Crashed, "d3d12", "", 0xC0000005u},
        {FailureKind::TimedOut, "d3d11", "", 9},
    };
    // The second argument lists the available APIs, so both Direct3D lines gain the "not found"
    // remark before their own reason. The last argument selects Portuguese.
    const DialogText en = failure_dialog_text(failures, "vulkan,opengl", false);
    EXPECT_NE(en.message.find(
                  "  \u2022 Vulkan on GPU A: the process could not be created (error 2)\n"
                  "  \u2022 OpenGL: could not start (code 1)\n"
                  "  \u2022 DirectX 12: not found on this computer; closed unexpectedly (0xC0000005)\n"
                  "  \u2022 DirectX 11: not found on this computer; did not respond within 3 minutes\n"),
              std::string::npos)
        << en.message;
    const DialogText pt = failure_dialog_text(failures, "vulkan,opengl", true);
    EXPECT_NE(pt.message.find("  \u2022 Vulkan na GPU A: o processo não pôde ser criado (erro 2)\n"),
              std::string::npos);
    EXPECT_NE(pt.message.find("fechou inesperadamente (0xC0000005)"), std::string::npos);
}

TEST_F(Supervisor, MalformedWorkerSwitchesEndWithOne) {
    const std::string regular = (folder / "regular").string();
    write("regular", "x");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Descriptors 1 and 2 are open in the host, but start() has pointed them at output.txt, so
    // they get past the open check and fail the pipe check. 200 and 201 fail the open check
    // itself.
    const Case cases[] = {
        {{"--graphics-worker=auto", "0", "1"}, "not a graphics API"},
        {{"--graphics-worker=metal", "0", "1"}, "not a graphics API"},
        {{"--graphics-worker=vulkan", "5"}, "descriptors are missing"},
        {{"--graphics-worker=vulkan", "5x", "6"}, "\"5x\" is not a file descriptor number"},
        {{"--graphics-worker=vulkan", "-1", "6"}, "is not a file descriptor number"},
        {{"--graphics-worker=vulkan", "99999999999", "6"}, "out of range"},
        {{"--graphics-worker=vulkan", "200", "201"}, "file descriptor 200 is not open"},
        {{"--graphics-worker=vulkan", "1", "2"}, "is not a pipe"},
        {{"--launcher-music-child", "--graphics-worker=vulkan", "3", "4"}, ""},
        {{"--launcher-music-control"}, ""},
    };
    // A switch accepted by mistake would run this script and end with 0, so status 1 shows that
    // the switch was refused.
    environment["VELTO_WORKER_TEST"] = "exit=0";
    for (const Case& c : cases) {
        const Outcome r = finish(start(c.args));
        EXPECT_EQ(r.status, 1) << c.args[0] << " " << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    // A refused switch must not touch the saved state either.
    EXPECT_FALSE(std::filesystem::exists(folder / "startup.json"));
}

// Reads the children of a process from /proc.
static std::vector<pid_t> children_of(pid_t pid) {
    // The kernel lists children by the thread that created them. The thread whose id equals the
    // pid is the main thread, so children forked by other threads would not appear.
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> out;
    for (pid_t child; in >> child;) {
        out.push_back(child);
    }
    return out;
}

// Tells whether a process exists and is not a zombie. A missing stat file reads as empty text and
// gives false.
static bool process_runs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself contain spaces or parentheses, so the
    // last one is searched for. In "812 (a) b) S 1" the state S is two characters after it.
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

TEST_F(Supervisor, WorkerInheritsOnlyTheTwoPipesAndDiesWithTheSupervisor) {
    environment["VELTO_WORKER_TEST"] = "hang";
    // The switch is given twice to check that repeated arguments reach the worker unmerged.
    const pid_t supervisor = start({"--show-console", "--show-console"});
    pid_t worker = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits for the worker's log file as well as its pid, because a child that has just been
    // forked could still show the supervisor's command line and descriptors.
    while (worker < 0 && std::chrono::steady_clock::now() < deadline) {
        const auto children = children_of(supervisor);
        if (!children.empty() &&
            std::filesystem::exists(folder / ("worker-" + std::to_string(children[0]) + ".log"))) {
            worker = children[0];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(worker, 0);
    std::ifstream cmdline("/proc/" + std::to_string(worker) + "/cmdline");
    std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<std::string> parts;
    // Each argument in cmdline ends with a zero byte, so an empty argument would still be kept as
    // a part.
    for (size_t at = 0, end; (end = args.find('\0', at)) != std::string::npos; at = end + 1) {
        parts.push_back(args.substr(at, end - at));
    }
    // The six are the program, the worker switch, two descriptor numbers and the two passed-on
    // switches. The test stops here on a mismatch because the parts are indexed below.
    ASSERT_EQ(parts.size(), 6u) << args;
    EXPECT_EQ(parts[1], "--graphics-worker=vulkan");
    EXPECT_EQ(parts[4], "--show-console");
    EXPECT_EQ(parts[5], "--show-console");

    std::vector<std::string> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(worker) + "/fd")) {
        const std::string fd = entry.path().filename().string();
        if (fd != "0" && fd != "1" && fd != "2") {
            fds.push_back(fd);
            EXPECT_EQ(std::filesystem::read_symlink(entry.path()).string().rfind("pipe:", 0), 0u) << fd;
        }
    }
    // Both lists are sorted as text, where "10" comes before "9"; that does not matter as long as
    // both sides use the same order.
    std::sort(fds.begin(), fds.end());
    std::vector<std::string> expected{parts[2], parts[3]};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(fds, expected);

    // SIGKILL cannot be handled, so the supervisor gets no chance to stop its worker, and the
    // worker's end must come about without its help.
    kill(supervisor, SIGKILL);
    finish(supervisor);
    bool gone = false;
    const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The worker is a grandchild of the test process, so waitpid cannot be used on it and its
    // state is polled from /proc.
    while (!gone && std::chrono::steady_clock::now() < given_up) {
        gone = !process_runs(worker);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "worker " << worker << " outlived its supervisor";
}
