// The real velto with its game editor, as the tests that drive it from outside start it: a virtual X
// display of 1920 x 1080, the test cartridge stored first, the graphics settings written as the options
// menu writes them (developer mode on or off), velto started at once on one of the test game's scenes
// with lavapipe, validation and the present log on, and the mouse and keys typed with xdotool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "screen_text.h"
#include "support/program_run.h"
#include "support/screenshot.h"
#include "support/virtual_display.h"

namespace velto_test {

class VeltoEditorRun {
public:
    // The window velto opens on the screen, centred; the editor stands at its top left.
    static constexpr uint32_t kWindowLeft = 160, kWindowTop = 90, kWindowRight = 1760, kWindowBottom = 990;

    VeltoEditorRun() = default;
    VeltoEditorRun(const VeltoEditorRun&) = delete;
    VeltoEditorRun& operator=(const VeltoEditorRun&) = delete;
    // Removes the test folder unless `keep` was called (a failing test keeps it for a look).
    ~VeltoEditorRun();

    // The display, a test folder and the environment for the scene; the reason when a tool is missing.
    std::optional<std::string> prepare(int scene, const std::string& folderStem);
    // A script that stands first in velto's PATH under `name` (the file dialogs' helpers).
    void addCommand(const std::string& name, const std::string& script);
    // "ro64-imgui.ini" as the editor finds it at its start (its windows' places and sizes).
    void writeEditorLayout(const std::string& ini);
    // A layout with the editor tall enough for every control of its tabs, right of the picture's
    // middle, and the draw call library folded at the bottom left.
    static constexpr const char* kTallEditorLayout =
        "[Window][Game editor]\nPos=700,8\nSize=880,880\nCollapsed=0\n\n"
        "[Window][Draw call library]\nPos=8,760\nSize=276,130\nCollapsed=1\n";
    // Stores the cartridge, writes the graphics settings (the "res_option" given) and starts velto; true once
    // its scenes play.
    bool start(bool developerMode, const std::string& resolution = "Auto");
    void stop() { program_->stop(); }
    void keep() { keep_ = true; }

    void xdotool(const std::string& arguments);
    // A key typed into velto's window, which gets the focus first.
    void key(const std::string& name);
    // The mouse over (x, y) for a few of velto's frames (the editor sees where it is), then a click.
    void click(uint32_t x, uint32_t y, int button = 1);
    // The mouse over (x, y), no click.
    void hover(uint32_t x, uint32_t y);
    Screenshot shoot();
    // The picture once two screenshots with several of velto's presents between them are the same: on a
    // loaded machine the screen can still show a frame half drawn when velto says that its scenes have
    // finished, or the frame before a change of setting, and a reference taken then differs from every
    // later screen.
    Screenshot settledPicture();
    // The same for the screen's rectangle [left, right) x [top, bottom) alone, where the rest of the
    // screen may go on changing (the editor's frame times).
    Screenshot settledPicture(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom);
    // The most presents velto's present log has counted so far (it logs four times a second; 0 before
    // its first line).
    uint64_t presentCount() const;
    // Waits until velto has presented `count` more frames than its log counts now, at most `seconds`:
    // false, with a failure saying so, when it has not.
    bool waitForPresents(uint64_t count, int seconds = 120);
    // Screenshots until one satisfies `done`, at most `seconds`; that one (or the last) in `shot`.
    bool waitForScreen(const std::function<bool(const Screenshot&)>& done, int seconds, Screenshot& shot);
    // Waits until `text` shows inside velto's window: where (the screen is kept when it does not show).
    std::optional<TextPlace> waitForText(const std::string& text, int seconds = 30);
    // The same, for text that may rightly not show: nothing fails when it does not.
    std::optional<TextPlace> lookForText(const std::string& text, int seconds);
    // Waits until `text` shows inside velto's window and clicks it.
    std::optional<TextPlace> clickText(const std::string& text, int seconds = 30);
    // Clicks the switch `label` until velto says it is `state` ("[RO64] label: on"), at most three
    // clicks 30 s apart: a click a slow frame missed is repeated, one that took is never undone.
    bool setSwitch(const std::string& label, const char* state);
    // Waits until `label` shows inside velto's window followed by a number: that number, read off the
    // same screen ("Average Workload: " followed by "12.500000ms" reads 12.5).
    std::optional<double> numberAfter(const std::string& label, int seconds = 30);
    // The system clipboard as another program reads it, once a copy other than the last one read is there
    // (at most 30 seconds; then what it holds).
    std::string clipboard();

    const std::filesystem::path& folder() const { return folder_; }
    ProgramRun& program() { return *program_; }
    std::string output() const { return program_->output(); }

private:
    std::optional<TextPlace> lookFor(const std::string& text, int seconds, Screenshot* last);
    VirtualDisplay display_;
    std::filesystem::path folder_;
    std::optional<ProgramRun> program_;
    bool keep_ = false;
    std::string lastClipboard_; // the copy `clipboard` read last
};

} // namespace velto_test
