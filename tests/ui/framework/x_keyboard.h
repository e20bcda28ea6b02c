// The keyboard of an X display driven through the XTEST extension, for tests that type into a window.
// Kept apart from the tests so that Xlib's macros (None, True, Status...) never meet the menu code.
#pragma once

#include <cstdint>
#include <string>

namespace framework_test {

class XKeyboard {
public:
    XKeyboard() = default;
    XKeyboard(const XKeyboard&) = delete;
    XKeyboard& operator=(const XKeyboard&) = delete;
    ~XKeyboard() { close(); }

    // Connects to the display; empty on success, else what went wrong (no server, no XTEST).
    std::string open(const std::string& display_name);
    // Gives a key code with no symbol the named key symbol (XStringToKeysym's names, "F17") on every
    // level; returns the key code, 0 when the name is unknown or no code is spare.
    unsigned map_spare_key(const char* keysym_name);
    // Waits until the window is mapped (false after about two seconds), then gives it the keyboard
    // focus: no window manager does that on a private display.
    bool focus_window(unsigned long window);
    // Presses and releases the key.
    void tap(unsigned key_code);
    // Disconnects; must come before the server stops, whose loss Xlib treats as fatal.
    void close();

private:
    void* display_ = nullptr;
};

} // namespace framework_test
