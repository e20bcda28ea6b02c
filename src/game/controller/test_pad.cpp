/*
 * Plays a text script of button, axis and wait commands into an SDL virtual controller, on a
 * thread the constructor starts. The thread opens the script, waits for SDL's controllers, plugs
 * the pad in, then cuts the input into lines, parsing and playing each before the next. After a
 * button or axis change it polls SDL until the new state shows, because another thread does the
 * updating. The destructor requests a stop, which the waiting loops check, and joins.
 */
#include "game/controller/test_pad.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "input/virtual_controller.h"

namespace velto_controller {

namespace {

using Clock = std::chrono::steady_clock;

// How long SDL may take to pass a change on: the main thread updates the controllers once a frame,
// which a loaded machine can hold up for seconds.
constexpr auto kTakenDeadline = std::chrono::seconds(30);
// Also sets the pace of pause, which sleeps at most five steps, 10 ms, between looks at the stop
// token.
constexpr auto kStep = std::chrono::milliseconds(2);

std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    // A non-blank character exists here, so the second search cannot fail. For "  wait 5\r" the
    // ends are 2 and 7, giving the 6 characters "wait 5". The result views the caller's text and
    // must not outlive it.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The next word of `rest`, taken off its front.
std::string next_word(std::string_view& rest) {
    rest = trimmed(rest);
    // Without a blank the search gives npos, which min turns into the full length, so the last
    // word takes all that remains. An exhausted rest yields an empty word.
    const size_t end = std::min(rest.find_first_of(" \t"), rest.size());
    std::string word(rest.substr(0, end));
    rest.remove_prefix(end);
    return word;
}

bool parse_number(const std::string& word, int low, int high, int& value) {
    const char* end = word.data() + word.size();
    const auto [at, error] = std::from_chars(word.data(), end, value);
    // Requiring at == end rejects "12x". A number outside low..high still lands in value, so
    // callers must go by the result.
    return !word.empty() && error == std::errc() && at == end && value >= low && value <= high;
}

// Sleeps in short steps; false once a stop is asked for.
bool pause(const std::stop_token& stop, Clock::duration length) {
    const Clock::time_point until = Clock::now() + length;
    while (Clock::now() < until) {
        if (stop.stop_requested()) {
            return false;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(kStep * 5, until - Clock::now()));
    }
    return !stop.stop_requested();
}

} // namespace

// Blank and comment lines succeed with the command at its defaults. On failure error is set and
// the command may be half filled, so it must not be played.
bool parse_test_pad_line(std::string_view line, TestPadCommand& command, std::string& error) {
    command = {};
    std::string_view rest = trimmed(line);
    if (rest.empty() || rest.front() == '#') {
        return true;
    }
    // Missing words come out empty. A non-empty number therefore means one word too many for
    // press, hold, release and wait, while axis, which needs a number, checks extra instead.
    const std::string verb = next_word(rest);
    const std::string name = next_word(rest);
    const std::string number = next_word(rest);
    const std::string extra = next_word(rest);
    using Kind = TestPadCommand::Kind;
    if (verb == "press" || verb == "hold" || verb == "release") {
        command.kind = verb == "press" ? Kind::Press : verb == "hold" ? Kind::Hold : Kind::Release;
        command.button = SDL_GameControllerGetButtonFromString(name.c_str());
        if (command.button == SDL_CONTROLLER_BUTTON_INVALID || !number.empty()) {
            error = "\"" + verb + "\" takes one button name, not \"" + std::string(trimmed(line)) + "\"";
            return false;
        }
    } else if (verb == "axis") {
        command.kind = Kind::Axis;
        command.axis = SDL_GameControllerGetAxisFromString(name.c_str());
        if (command.axis == SDL_CONTROLLER_AXIS_INVALID || !extra.empty() ||
            !parse_number(number, -32768, 32767, command.value)) {
            error = "\"axis\" takes an axis name and a value from -32768 to 32767, not \"" +
                    std::string(trimmed(line)) + "\"";
            return false;
        }
    } else if (verb == "wait") {
        command.kind = Kind::Wait;
        // The milliseconds are the second word, hence name; the upper limit is ten minutes.
        if (!number.empty() || !parse_number(name, 0, 600000, command.value)) {
            error =
                "\"wait\" takes milliseconds from 0 to 600000, not \"" + std::string(trimmed(line)) + "\"";
            return false;
        }
    } else {
        error = "unknown command \"" + verb + "\"";
        return false;
    }
    return true;
}

TestPad::TestPad(std::filesystem::path file) : path(std::move(file)) {
    // Started in the body, once the members are initialised, because run reads path at once. The
    // lambda keeps this, so the object must stay where it is.
    thread = std::jthread([this](const std::stop_token& stop) { run(stop); });
}

TestPad::~TestPad() {
    thread.request_stop();
    if (thread.joinable()) {
        // Joining here ends run before any member it uses is destroyed, whatever their order of
        // declaration.
        thread.join();
    }
}

bool TestPad::attach(const std::stop_token& stop) {
    // The window's set-up starts SDL's controllers; the pad waits for it.
    while (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0) {
        if (!pause(stop, std::chrono::milliseconds(10))) {
            return false;
        }
    }
    const SDL_VirtualJoystickDesc desc =
        recompinput::virtual_game_controller(0x7E57, 0x0002, "Velto test pad");
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    // A failed attach and a failed open both end as a null joystick, so one branch reports either.
    joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (joystick == nullptr) {
        std::fprintf(stderr, "[velto] test pad: the virtual controller could not be plugged in: %s\n",
                     SDL_GetError());
        return false;
    }
    std::fprintf(stderr, "[velto] test pad plugged in, playing %s\n", path.c_str());
    return true;
}

bool TestPad::wait_until_taken(const std::stop_token& stop, SDL_GameControllerButton button, bool down) {
    const Clock::time_point deadline = Clock::now() + kTakenDeadline;
    // Setting a virtual button only stores the value; SDL_JoystickGetButton shows it after SDL's
    // next update. A button already in the wanted state returns at once.
    while ((SDL_JoystickGetButton(joystick, button) != 0) != down) {
        if (stop.stop_requested()) {
            return false;
        }
        if (Clock::now() >= deadline) {
            std::fprintf(stderr, "[velto] test pad: SDL did not take button %s %s within 30 s\n",
                         SDL_GameControllerGetStringForButton(button), down ? "down" : "up");
            return false;
        }
        std::this_thread::sleep_for(kStep);
    }
    return true;
}

void TestPad::play(const TestPadCommand& command, const std::stop_token& stop) {
    using Kind = TestPadCommand::Kind;
    switch (command.kind) {
    case Kind::None:
        break;
    case Kind::Press:
        // Down and up each wait for SDL's update, or both would fall into one and no press be seen.
        SDL_JoystickSetVirtualButton(joystick, command.button, 1);
        if (wait_until_taken(stop, command.button, true)) {
            SDL_JoystickSetVirtualButton(joystick, command.button, 0);
            wait_until_taken(stop, command.button, false);
        }
        break;
    case Kind::Hold:
    case Kind::Release:
        // A held button stays down across the following lines until a release or press of the same
        // button lets it up.
        SDL_JoystickSetVirtualButton(joystick, command.button, command.kind == Kind::Hold ? 1 : 0);
        wait_until_taken(stop, command.button, command.kind == Kind::Hold);
        break;
    case Kind::Axis: {
        // The parser's limits are exactly those of Sint16, so the cast keeps the value and the
        // loop below can compare for equality.
        SDL_JoystickSetVirtualAxis(joystick, command.axis, static_cast<Sint16>(command.value));
        const Clock::time_point deadline = Clock::now() + kTakenDeadline;
        while (SDL_JoystickGetAxis(joystick, command.axis) != command.value && !stop.stop_requested() &&
               Clock::now() < deadline) {
            std::this_thread::sleep_for(kStep);
        }
        break;
    }
    case Kind::Wait:
        pause(stop, std::chrono::milliseconds(command.value));
        break;
    }
}

void TestPad::run(const std::stop_token& stop) {
    struct stat info {};
    // A FIFO opened for reading and writing never reads as ended while nobody writes to it.
    const bool fifo = ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
    // Opening comes before attach, so an unreadable script plugs in no controller. On Linux,
    // O_RDWR also keeps the open of a FIFO from blocking until a writer appears, a wait the stop
    // token could not end.
    const int fd = ::open(path.c_str(), (fifo ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "[velto] test pad: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return;
    }
    if (attach(stop)) {
        // Holds the bytes after the last newline, as a read can end mid-line: "press a\nwa" plays
        // the press and keeps "wa" until "it 50\n" completes it.
        std::string pending;
        int line_number = 0;
        char buffer[512];
        while (!stop.stop_requested()) {
            pollfd ready{fd, POLLIN, 0};
            // The 50 ms limit brings the loop back to the stop check while a FIFO is silent.
            if (::poll(&ready, 1, 50) <= 0) {
                continue;
            }
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            const bool ended = got <= 0; // a script's end; its last line may lack its newline
            if (ended && !pending.empty()) {
                pending += '\n';
            } else if (!ended) {
                pending.append(buffer, static_cast<size_t>(got));
            }
            for (size_t end = pending.find('\n'); end != std::string::npos && !stop.stop_requested();
                 end = pending.find('\n')) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                // Blank, comment and rejected lines count too, so the reported number matches the
                // script.
                ++line_number;
                TestPadCommand command;
                std::string error;
                if (parse_test_pad_line(line, command, error)) {
                    play(command, stop);
                } else {
                    std::fprintf(stderr, "[velto] test pad: %s line %d: %s; skipped\n", path.c_str(),
                                 line_number, error.c_str());
                }
            }
            // Tested after the inner loop, so the lines completed by the final read are played
            // before leaving.
            if (ended) {
                break;
            }
        }
        SDL_JoystickClose(joystick); // the controller stays plugged in, as a real one would
        joystick = nullptr;
    }
    ::close(fd);
}

} // namespace velto_controller
