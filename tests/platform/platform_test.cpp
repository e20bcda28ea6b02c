/*
 * Runs the platform layer against the real system: memory, thread names, clock, data folder,
 * message boxes, shared libraries and display rates. Steps meant to fault, and the message box
 * without a display, run in a child process that answers through its exit code. The data folder
 * tests change the environment and working folder of the test process itself, so their fixture
 * saves both first and puts them back. The library tests load real files, two of them built for
 * the purpose.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "platform/app_data.h"
#include "platform/clock.h"
#include "platform/display_mode.h"
#include "platform/dynamic_library.h"
#include "platform/message_box.h"
#include "platform/thread_name.h"
#include "platform/virtual_memory.h"
#include "tree_paths.h"

namespace fs = std::filesystem;

namespace {

// Ends the process with code 42 on a memory fault, so a death test sees the fault itself rather than
// a sanitizer's slow report of it.
[[maybe_unused]] void exit_on_fault() {
    struct sigaction action {};
    // _exit may be called from a signal handler; plain exit would run destructors and exit
    // handlers in a process that has just faulted.
    action.sa_handler = [](int) { _exit(42); };
    sigaction(SIGSEGV, &action, nullptr);
    // Which of the two signals reports a bad access depends on the system and the kind of mapping.
    sigaction(SIGBUS, &action, nullptr);
}

TEST(VirtualMemory, ReserveCommitProtectRelease) {
    const size_t page = platform::page_size();
    auto* region = static_cast<uint8_t*>(platform::reserve_memory(page * 4));
    ASSERT_NE(region, nullptr);
    // Half of the four reserved pages become usable. The writes below touch the first and the last
    // byte of that half, and the death test the byte right after it.
    ASSERT_TRUE(platform::commit_memory(region, page * 2));
    region[0] = 7;
    region[page * 2 - 1] = 9;
    // The comma runs the handler's setup first, inside the child, so the test process keeps its
    // own handlers.
    EXPECT_EXIT((exit_on_fault(), region[page * 2] = 1), ::testing::ExitedWithCode(42),
                ""); // past the commit
    // Protects the first page alone; the byte written there earlier must survive the change.
    ASSERT_TRUE(platform::protect_memory(region, page, platform::MemoryAccess::Read));
    EXPECT_EQ(region[0], 7); // still readable
    EXPECT_EXIT((exit_on_fault(), region[0] = 1), ::testing::ExitedWithCode(42), "");
    platform::release_memory(region, page * 4);
    platform::release_memory(nullptr, page); // ignored
}

TEST(ThreadName, KernelKeepsFifteenBytesLogsKeepAll) {
    std::string full, kernel;
    // A thread of its own takes the name, so the test's thread keeps its own. The strings are read
    // after join, which makes the worker's writes visible.
    std::thread worker([&] {
        platform::set_current_thread_name("Game Start Thread");
        full = platform::current_thread_name();
        kernel = platform::kernel_thread_name();
    });
    worker.join();
    EXPECT_EQ(full, "Game Start Thread");
    EXPECT_EQ(kernel, "Game Start Thre");
}

TEST(ThreadName, ShortenedNameNeverSplitsAUtf8Character) {
    std::string kernel;
    std::thread worker([&] {
        platform::set_current_thread_name("Tâche audio  éé"); // the first 'é' straddles byte 15
        kernel = platform::kernel_thread_name();
    });
    worker.join();
    EXPECT_LE(kernel.size(), platform::kKernelThreadNameLength);
    // T takes 1 byte, â 2, "che" 3, the space 1, "audio" 5 and two spaces 2, which is 14. The next
    // character would need bytes 15 and 16, so it is dropped whole and the name ends one byte
    // under the limit.
    EXPECT_EQ(kernel, "Tâche audio  ");
}

TEST(Clock, MonotonicNeverGoesBack) {
    const uint64_t a = platform::monotonic_ns();
    const uint64_t b = platform::monotonic_ns();
    // Equal values are fine: two quick calls may read the same tick.
    EXPECT_LE(a, b);
}

// Runs a body with the working folder and environment set for one case, then restores both.
class AppFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = fs::current_path();
        // The process id keeps test processes running side by side out of each other's folders.
        root_ = fs::temp_directory_path() / ("velto-app-folder-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "work");
        fs::current_path(root_ / "work");
        save("XDG_DATA_HOME", xdg_);
        save("HOME", home_);
    }
    void TearDown() override {
        // Leaves the temporary folder before it is deleted, so the process does not stay in one
        // that is gone.
        fs::current_path(old_cwd_);
        restore("XDG_DATA_HOME", xdg_);
        restore("HOME", home_);
        fs::remove_all(root_);
    }
    static void save(const char* name, std::optional<std::string>& slot) {
        const char* v = std::getenv(name);
        // Copies the text, as a later setenv may invalidate the pointer from getenv. An unset
        // variable is kept apart from an empty one, so restore can unset it again.
        slot = v ? std::optional<std::string>(v) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& slot) {
        if (slot) {
            setenv(name, slot->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    fs::path old_cwd_, root_;
    std::optional<std::string> xdg_, home_;
};

TEST_F(AppFolderTest, ChoosesPortableThenXdgThenHome) {
    setenv("HOME", (root_ / "home").c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(platform::application_data_folder("velto"), root_ / "home" / ".local" / "share" / "velto");
    // A relative path here is ignored, as the XDG rules ask, and the answer stays the one under
    // HOME.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(platform::application_data_folder("velto"), root_ / "home" / ".local" / "share" / "velto");
    setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
    EXPECT_EQ(platform::application_data_folder("velto"), root_ / "xdg" / "velto");
    // The file is empty: its presence in the working folder is enough, and it wins although
    // XDG_DATA_HOME is still set.
    std::ofstream(root_ / "work" / "portable.txt") << "";
    EXPECT_EQ(platform::application_data_folder("velto"), root_ / "work");
}

TEST(MessageBox, SuppressedDialogWritesToStderr) {
    setenv("VELTO_NO_GUI_DIALOG", "1", 1);
    ::testing::internal::CaptureStderr();
    auto outcome = platform::show_message_box(platform::MessageBoxKind::Error, "Title", "Something failed");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ERROR] Title: Something failed\n");
    EXPECT_EQ(outcome, platform::MessageBoxOutcome::WrittenToStderr);
}

TEST(MessageBox, NoDisplayFallsBackToStderr) {
    // A child process, so the environment changes cannot leak into other tests.
    EXPECT_EXIT(
        {
            unsetenv("VELTO_NO_GUI_DIALOG");
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            const auto outcome =
                platform::show_message_box(platform::MessageBoxKind::Warning, "Velto", "no display here");
            std::exit(outcome == platform::MessageBoxOutcome::WrittenToStderr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "\\[WARN\\] Velto: no display here");
}

TEST(MessageBox, SuppressionSwitchValues) {
    const char* old = std::getenv("VELTO_NO_GUI_DIALOG");
    // Copied before the loop overwrites the variable; afterwards old serves only to tell whether
    // it was set.
    std::string saved = old ? old : "";
    struct Case {
        const char* value;
        bool suppressed;
    };
    // "0", an empty value and, further down, no variable at all leave dialogs on; the other values
    // tried turn them off.
    for (const Case& c : {Case{"1", true}, Case{"yes", true}, Case{"0", false}, Case{"", false}}) {
        setenv("VELTO_NO_GUI_DIALOG", c.value, 1);
        EXPECT_EQ(platform::gui_dialogs_suppressed(), c.suppressed) << '"' << c.value << '"';
    }
    unsetenv("VELTO_NO_GUI_DIALOG");
    EXPECT_FALSE(platform::gui_dialogs_suppressed());
    if (old) {
        setenv("VELTO_NO_GUI_DIALOG", saved.c_str(), 1);
    }
}

TEST(DynamicLibrary, LoadsLooksUpAndReportsFailures) {
    std::string error;
    auto libm = platform::DynamicLibrary::open("libm.so.6", error);
    ASSERT_TRUE(libm.loaded()) << error;
    auto cosine = libm.function<double (*)(double)>("cos");
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(libm.symbol("no_such_symbol_here"), nullptr);

    platform::DynamicLibrary moved = std::move(libm);
    // Reads the moved-from object on purpose: it must give up the library, or two objects would
    // each close it.
    EXPECT_FALSE(libm.loaded());
    EXPECT_TRUE(moved.loaded());

    auto missing = platform::DynamicLibrary::open("/nonexistent/mod.so", error);
    EXPECT_FALSE(missing.loaded());
    EXPECT_NE(error.find("/nonexistent/mod.so"), std::string::npos) << error;
    // On Linux a null handle makes dlsym search the whole process, where "cos" may well be found,
    // so an unloaded library has to answer by itself.
    EXPECT_EQ(missing.symbol("cos"), nullptr);
}

// A library in a folder of its own finds the library it needs beside it, as a mod's native library
// does; without that one there, the error names it.
TEST(DynamicLibrary, FindsTheLibrariesItNeedsInItsOwnFolder) {
    // mkdtemp writes the folder's name over the X characters, so this must be an array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/velto-beside-XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);
    const std::filesystem::path library = folder / std::filesystem::path(BESIDE_LIBRARY).filename();
    const std::filesystem::path needed = folder / std::filesystem::path(BESIDE_NEEDED).filename();
    std::filesystem::copy_file(BESIDE_LIBRARY, library);
    std::string error;
    // Tried alone first: the failure shows that the loader finds the needed library nowhere else,
    // so the later success comes from the copy beside it.
    EXPECT_FALSE(platform::DynamicLibrary::open(library, error).loaded());
    EXPECT_NE(error.find(needed.filename().string()), std::string::npos) << error;

    std::filesystem::copy_file(BESIDE_NEEDED, needed);
    {
        // The inner scope unloads the library at its brace, before the check that follows it.
        const auto opened = platform::DynamicLibrary::open(library, error);
        ASSERT_TRUE(opened.loaded()) << error;
        const auto value = opened.function<int (*)()>("beside_library_value");
        ASSERT_NE(value, nullptr);
        // The needed library returns 41 and this one adds 1, so the call really went through both.
        EXPECT_EQ(value(), 42);
    }
    // Unloaded with it: the needed library is not left behind in the process.
    EXPECT_EQ(dlopen(needed.filename().c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    std::filesystem::remove_all(folder);
}

} // namespace

namespace {

// Mode lines as a display's settings list them: the rate the renderer paces to, cut down (the 59 and 119
// are raised to whole tens later).
TEST(DisplayMode, ModeLinesGiveTheirPicturesASecond) {
    struct Case {
        const char* name;
        uint64_t dotClock;
        uint32_t hTotal, vTotal;
        bool doubleScan, interlaced;
        uint32_t rate;
    };
    // The rate is the clock over the product of the totals: 148500000 / (2200 * 1125) = 60.
    // Interlacing doubles it, and before the cut: 29.97 becomes 59.94 and then 59, where cutting
    // first would give 58. Double scan halves it, so with both, 13500000 / (858 * 525) = 29.97
    // gives 29. A total of zero gives 0 instead of a division by zero.
    const Case cases[] = {
        {"1080p60", 148500000, 2200, 1125, false, false, 60},
        {"1080p59.94", 148351648, 2200, 1125, false, false, 59},
        {"1080i30: 60 fields", 74250000, 2200, 1125, false, true, 60},
        {"1080i29.97: 59 fields", 74175824, 2200, 1125, false, true, 59},
        {"480i double scan", 13500000, 858, 525, true, true, 29},
        {"1440p143.9", 586587000, 2720, 1500, false, false, 143},
        {"no totals", 148500000, 0, 1125, false, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::mode_line_rate(c.dotClock, c.hTotal, c.vTotal, c.doubleScan, c.interlaced),
                  c.rate)
            << c.name;
    }
    EXPECT_FALSE(platform::window_display_mode(nullptr).has_value());
}

} // namespace
