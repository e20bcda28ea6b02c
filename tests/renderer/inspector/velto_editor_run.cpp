/*
 * Runs velto in a temporary folder on an X display of its own, works it with xdotool and reads the
 * results back from screenshots, the log and the clipboard. Preparation comes first, since it
 * creates the display, the folder and the program object that the other calls use; extra commands
 * and an editor layout go in before the start. Waiting is done by polling the screen or the count
 * of presented frames in the log, not by fixed delays. A text or number that is not found marks
 * the folder to be kept, which the destructor then respects.
 */
#include "velto_editor_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tree_paths.h"

namespace fs = std::filesystem;

namespace velto_test {

namespace {

// How far from the mouse a control's hover colour is looked for, in pixels.
constexpr uint32_t kLitReach = 6;

const std::string kBin = VELTO_BINARY_DIR + "/bin/";

// The resolution goes into the JSON as it stands, so it must be a plain option name without quotes
// or backslashes.
std::string graphicsSettings(bool developerMode, const std::string& resolution) {
    return std::string(
               R"({"api_option": "Auto", "ar_option": "Original", "cutscene_aspect_ratio_mode": "Clamp16x9",
"developer_mode": )") +
           (developerMode ? "true" : "false") +
           R"(, "distant_detail": "Off", "ds_option": 0, "graphics_backend": "auto", "hpfb_option": "Off",
"hr_option": "Clamp16x9", "interpolation": false, "msaa_option": "None", "object_distance": "Original",
"res_option": ")" +
           resolution + R"(", "rr_manual_value": 30, "rr_option": "Manual", "show_fps_counter": false,
"texture_streaming": "Off", "wm_option": "Windowed"})";
}

fs::path settingsFolder(const fs::path& folder) {
    return folder / "data" / "VeltoRecompiled";
}

} // namespace

VeltoEditorRun::~VeltoEditorRun() {
    // A kept folder holds velto's output too, for a look at what it did.
    if (keep_ && program_ && !folder_.empty()) {
        // Stopped before its output is read, so that the file holds the log up to the end.
        program_->stop();
        std::ofstream(folder_ / "velto-output.txt") << program_->output();
        std::fprintf(stderr, "velto's output: %s\n", (folder_ / "velto-output.txt").c_str());
    }
    // The program goes before the folder it was given is removed.
    program_.reset();
    if (!folder_.empty() && !keep_) {
        // With an error code the removal reports failure instead of throwing, and an exception
        // leaving a destructor would end the process.
        std::error_code error;
        fs::remove_all(folder_, error);
    }
}

// Returns nothing on success and the reason on failure, so a result that holds a value means the
// run cannot go on.
std::optional<std::string> VeltoEditorRun::prepare(int scene, const std::string& folderStem) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) {
        return "needs xdotool";
    }
    if (!display_.start("1920x1080x24")) {
        return "Xvfb is not available";
    }
    std::string pattern = (fs::temp_directory_path() / (folderStem + "-XXXXXX")).string();
    // mkdtemp replaces the six X characters in the string itself, hence the writable buffer. The
    // folder is remembered only after this succeeds, so the destructor does not touch a path that
    // was not created.
    if (mkdtemp(pattern.data()) == nullptr) {
        return "no test folder";
    }
    folder_ = pattern;
    auto environment = veltoEnvironment(folder_);
    environment.insert({{"VELTO_AUTO_START", "1"},
                        {"VELTO_TESTGAME_SCENE", std::to_string(scene)},
                        {"VELTO_VULKAN_VALIDATION", "1"},
                        {"VELTO_DIAG_PRESENT_LOG", "1"}});
    program_.emplace(folder_, environment);
    return std::nullopt;
}

// Puts a script ahead of the system's commands on velto's PATH, so one of the same name takes the
// place of the real command. It needs the program object from prepare, and must come before start,
// as a running process keeps the environment it was launched with.
void VeltoEditorRun::addCommand(const std::string& name, const std::string& script) {
    const fs::path bin = folder_ / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / name) << script;
    fs::permissions(bin / name, fs::perms::owner_all);
    std::string& path = program_->environment()["PATH"];
    // The folder is put in front once; a second command finds the prefix already there and only
    // adds its file. The rest of the path is this process's own PATH.
    if (path.rfind(bin.string() + ":", 0) != 0) {
        const char* outer = std::getenv("PATH");
        path = bin.string() + ":" + (outer != nullptr ? outer : "/usr/bin:/bin");
    }
}

void VeltoEditorRun::writeEditorLayout(const std::string& ini) {
    // The renderer keeps its own files in a folder of its own.
    const fs::path renderer = folder_ / "data" / "ro64";
    // Opening a file for writing does not create missing folders.
    fs::create_directories(renderer);
    std::ofstream(renderer / "ro64-imgui.ini") << ini;
}

// Uses the one program object twice: first for the tool that stores the test game, which has to
// end with 0, then for velto itself. The settings file is written in between, so it is in place
// when velto launches. Success means that the log has said the scenes are finished.
bool VeltoEditorRun::start(bool developerMode, const std::string& resolution) {
    program_->start(kBin + "velto-store-rom", {VELTO_BINARY_DIR + "/testgame/testgame.z64"});
    const int stored = program_->wait(60);
    EXPECT_EQ(stored, 0) << program_->output();
    if (stored != 0) {
        return false;
    }
    fs::create_directories(settingsFolder(folder_));
    std::ofstream(settingsFolder(folder_) / "graphics.json") << graphicsSettings(developerMode, resolution);
    program_->start(kBin + "velto", {});
    const bool playing = program_->waitFor("finished its scenes", 400);
    EXPECT_TRUE(playing) << program_->output();
    return playing;
}

// The arguments pass through a shell, so a caller must quote names with spaces, as the window
// search in key does. A failing command is recorded as a test failure, but the test goes on.
void VeltoEditorRun::xdotool(const std::string& arguments) {
    EXPECT_EQ(
        std::system(("DISPLAY=" + display_.name() + " xdotool " + arguments + " >/dev/null 2>&1").c_str()), 0)
        << arguments;
}

void VeltoEditorRun::key(const std::string& name) {
    // The search waits for the window to exist and hands it to windowfocus; the key press after it
    // names no window and goes to the one in focus.
    xdotool("search --sync --name 'Pomki-Velto: Recompiled' windowfocus --sync");
    xdotool("key " + name);
}

void VeltoEditorRun::hover(uint32_t x, uint32_t y) {
    xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
}

void VeltoEditorRun::click(uint32_t x, uint32_t y, int button) {
    // Taken before the mouse moves, so that the hover colour shows up as a difference.
    const Screenshot before = shoot();
    hover(x, y);
    // The editor has seen the mouse there once what it points at lights up (a hovered button, tab, header
    // or field); what does not light up within two seconds, such as plain text or the game's picture,
    // once velto has presented a few frames since the mouse came.
    auto lit = [&](const Screenshot& shot) {
        if (shot.width != before.width || shot.height != before.height) {
            return false;
        }
        // Clamped at 0 because the unsigned subtraction would wrap near the edge: y = 3 starts at
        // row 0, while y = 100 covers rows 94 to 105.
        for (uint32_t py = y > kLitReach ? y - kLitReach : 0; py < std::min(y + kLitReach, shot.height);
             py++) {
            for (uint32_t px = x > kLitReach ? x - kLitReach : 0; px < std::min(x + kLitReach, shot.width);
                 px++) {
                if (!(shot.at(px, py) == before.at(px, py))) {
                    return true;
                }
            }
        }
        return false;
    };
    Screenshot shot;
    if (!waitForScreen(lit, 2, shot)) {
        waitForPresents(3);
    }
    // Carries no coordinates: the click lands where hover left the mouse.
    xdotool("click " + std::to_string(button));
}

Screenshot VeltoEditorRun::shoot() {
    Screenshot shot;
    std::string error;
    EXPECT_TRUE(takeScreenshot(display_.name(), shot, error)) << error;
    return shot;
}

Screenshot VeltoEditorRun::settledPicture() {
    return settledPicture(0, 0, UINT32_MAX, UINT32_MAX);
}

// Takes screenshots until two in a row agree inside the rectangle, and returns the later one;
// changes outside it do not count. Right and bottom are exclusive and cut to the screenshot's
// size, which is how UINT32_MAX stands for the whole picture.
Screenshot VeltoEditorRun::settledPicture(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
    const auto same = [&](const Screenshot& a, const Screenshot& b) {
        if (a.width != b.width || a.height != b.height) {
            return false;
        }
        for (uint32_t y = top; y < std::min(bottom, a.height); y++) {
            for (uint32_t x = left; x < std::min(right, a.width); x++) {
                if (!(a.at(x, y) == b.at(x, y))) {
                    return false;
                }
            }
        }
        return true;
    };
    // Ten presents: a screenshot may catch a present half done, and a changed setting can take a few
    // frames to reach the screen. Most pictures settle at the first comparison.
    constexpr uint64_t kPresentsApart = 10;
    Screenshot last = shoot();
    for (int attempt = 0; attempt < 30; attempt++) {
        // If frames stop coming, the wait has already recorded the failure, and the last picture
        // is returned as it is.
        if (!waitForPresents(kPresentsApart)) {
            return last;
        }
        Screenshot next = shoot();
        if (same(last, next)) {
            return next;
        }
        last = std::move(next);
    }
    ADD_FAILURE() << "the picture changed between every two of 31 screenshots " << kPresentsApart
                  << " presents apart";
    return last;
}

// Searches the whole output on each call and gives 0 while no count has been logged.
uint64_t VeltoEditorRun::presentCount() const {
    // The supervisor logs too, and counts nothing: the highest count is the graphics worker's.
    const std::string text = output();
    const std::string line = "[velto-present] count=";
    uint64_t most = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        most = std::max<uint64_t>(most, std::strtoull(text.c_str() + at + line.size(), nullptr, 10));
    }
    return most;
}

// Waits for at least this many frames, often more, since it sees only logged counts. With 120
// logged and 3 wanted, a new line saying 180 sets the start, and the wait ends at the first line
// that says 183 or more.
bool VeltoEditorRun::waitForPresents(uint64_t count, int seconds) {
    // The count logged last may be a log period old: the frames are counted from the first line that
    // says more, which was logged after this call.
    const uint64_t logged = presentCount();
    std::optional<uint64_t> from;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (uint64_t seen = logged; !from || seen < *from + count; seen = presentCount()) {
        if (!from && seen > logged) {
            from = seen;
            continue;
        }
        // Looked at only after the loop condition, so a count that arrives just past the deadline
        // still succeeds.
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "velto presented " << (from ? seen - *from : 0) << " of the " << count
                          << " frames awaited within " << seconds << " s (present log at " << seen << ")";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the poll's pace
    }
    return true;
}

bool VeltoEditorRun::waitForScreen(const std::function<bool(const Screenshot&)>& done, int seconds,
                                   Screenshot& shot) {
    return waitForScreenshot(display_.name(), done, seconds, shot);
}

// A missing text is a normal answer here, whereas waitForText records a failure and saves the
// screen.
std::optional<TextPlace> VeltoEditorRun::lookForText(const std::string& text, int seconds) {
    return lookFor(text, seconds, nullptr);
}

std::optional<TextPlace> VeltoEditorRun::waitForText(const std::string& text, int seconds) {
    Screenshot shot;
    const std::optional<TextPlace> place = lookFor(text, seconds, &shot);
    EXPECT_TRUE(place.has_value()) << "\"" << text << "\" is not on the screen (screen.ppm)";
    if (!place) {
        // Without this the destructor would delete the folder, and the screenshot saved on the
        // next line with it.
        keep_ = true;
        saveScreenshot(shot, (folder_ / "screen.ppm").string());
    }
    return place;
}

// The result travels in place, which the predicate sets anew for each screenshot; when time runs
// out it is empty because the last search found nothing. Callers that want the last screenshot
// pass a pointer, others null.
std::optional<TextPlace> VeltoEditorRun::lookFor(const std::string& text, int seconds, Screenshot* last) {
    std::optional<TextPlace> place;
    Screenshot shot;
    waitForScreen(
        [&](const Screenshot& s) {
            place = findText(s, text, kWindowLeft, kWindowTop, kWindowRight, kWindowBottom);
            return place.has_value();
        },
        seconds, shot);
    if (last != nullptr) {
        *last = std::move(shot);
    }
    return place;
}

// The place returned is where the text stood before the click, which may have changed the screen.
std::optional<TextPlace> VeltoEditorRun::clickText(const std::string& text, int seconds) {
    const std::optional<TextPlace> place = waitForText(text, seconds);
    if (place) {
        click(place->centerX(), place->centerY());
    }
    return place;
}

// Clicks until the log confirms the wanted state, at most three times. If a click switches the
// wrong way, the wait runs out and the next click switches back. The label is both looked for on
// the screen and expected in the log line, so the two must read alike. Three clicks without the
// line return false and record nothing here.
bool VeltoEditorRun::setSwitch(const std::string& label, const char* state) {
    for (int attempt = 0; attempt < 3; attempt++) {
        if (!clickText(label)) {
            return false;
        }
        if (program().waitFor("[RO64] " + label + ": " + state, 30)) {
            return true;
        }
    }
    return false;
}

// Reading begins right behind the label, so the label must include the colon or space before the
// number. Only digits and the point are read: a minus sign there gives no figures at all.
std::optional<double> VeltoEditorRun::numberAfter(const std::string& label, int seconds) {
    std::string figures;
    Screenshot shot;
    waitForScreen(
        [&](const Screenshot& s) {
            const std::optional<TextPlace> place =
                findText(s, label, kWindowLeft, kWindowTop, kWindowRight, kWindowBottom);
            // Emptied when the label is not there, so figures from an earlier screenshot cannot
            // linger.
            figures = place ? textAfter(s, *place, label, "0123456789.") : std::string();
            return !figures.empty();
        },
        seconds, shot);
    EXPECT_FALSE(figures.empty()) << "no number after \"" << label << "\" (screen.ppm)";
    if (figures.empty()) {
        keep_ = true;
        saveScreenshot(shot, (folder_ / "screen.ppm").string());
        return std::nullopt;
    }
    return std::stod(figures);
}

std::string VeltoEditorRun::clipboard() {
    // A copy reaches the system clipboard with velto's next event, as a player's next move of the mouse;
    // it is there once the clipboard holds text other than the last copy read.
    xdotool("mousemove_relative --sync 1 1");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string text;
    for (;;) {
        // The owner answers the request while it pumps its events; xclip waits for the answer.
        FILE* pipe = ::popen(
            ("DISPLAY=" + display_.name() + " timeout 30 xclip -o -selection clipboard 2>/dev/null").c_str(),
            "r");
        if (pipe == nullptr) {
            return {};
        }
        text.clear();
        char buffer[256];
        for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) {
            // Appends by length, since fread does not end the buffer with a zero.
            text.append(buffer, n);
        }
        ::pclose(pipe);
        // The same text copied twice in a row cannot be told from the old copy: the loop then runs
        // to its deadline and returns that text. At the deadline the result may also be empty.
        if ((!text.empty() && text != lastClipboard_) || std::chrono::steady_clock::now() >= until) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the poll's pace
    }
    // Remembered for the next call, which waits for something different from this.
    lastClipboard_ = text;
    return text;
}

} // namespace velto_test
