// A controller a test can play from outside the program, for checking a build where no pad can be
// plugged in: with VELTO_TEST_PAD=PATH the program plugs in an SDL virtual game controller and plays the
// lines it reads from PATH on it, a script file read to its end or a FIFO read for as long as the
// program runs. The controller goes the way a real one goes (hot-plug, the input mapping, the menus'
// navigation and the game's reads); nothing here reaches into the menus.
//
// One command a line; blank lines and lines starting with '#' say nothing:
//   press BUTTON       the button down, then up, each taken by SDL's next update of its controllers
//   hold BUTTON / release BUTTON
//   axis AXIS VALUE    VALUE from -32768 to 32767
//   wait MS            a pause, for scripts that must give the program time
// BUTTON and AXIS are SDL's game-controller names ("a", "dpdown", "start", "leftx", "triggerright").
// A line that says nothing known is reported on stderr with its number and skipped.
#pragma once

#include <SDL2/SDL.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

namespace velto_controller {

struct TestPadCommand {
    enum class Kind { None, Press, Hold, Release, Axis, Wait };
    Kind kind = Kind::None; // None: a blank line or a comment
    SDL_GameControllerButton button = SDL_CONTROLLER_BUTTON_INVALID;
    SDL_GameControllerAxis axis = SDL_CONTROLLER_AXIS_INVALID;
    int value = 0; // the axis's value, or the pause in milliseconds
};

// One line of a test pad script; false with the reason when it says nothing known.
bool parse_test_pad_line(std::string_view line, TestPadCommand& command, std::string& error);

// Plays the lines of `path` on a virtual controller from a thread of its own, from the moment SDL's game
// controllers are up until the end of the file or until the object goes. Owned by the main thread.
class TestPad {
public:
    explicit TestPad(std::filesystem::path path);
    ~TestPad();
    TestPad(const TestPad&) = delete;
    TestPad& operator=(const TestPad&) = delete;

private:
    void run(const std::stop_token& stop);
    bool attach(const std::stop_token& stop);
    void play(const TestPadCommand& command, const std::stop_token& stop);
    bool wait_until_taken(const std::stop_token& stop, SDL_GameControllerButton button, bool down);

    std::filesystem::path path;
    SDL_Joystick* joystick = nullptr; // the pad's thread's
    std::jthread thread;
};

} // namespace velto_controller
