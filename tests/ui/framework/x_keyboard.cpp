/*
 * Finds an unused key code on an X display, gives it a symbol and then fakes presses of it, so
 * that a window receives them like real typing. A successful open comes first, since the other
 * steps work on the connection it stores. Requests end with a sync, so the server has handled them
 * before the caller goes on.
 */
#include "ui/framework/x_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace framework_test {
namespace {

Display* as_display(void* d) {
    return static_cast<Display*>(d);
}

} // namespace

void XKeyboard::close() {
    if (display_ != nullptr)
        XCloseDisplay(as_display(display_));
    display_ = nullptr;
}

std::string XKeyboard::open(const std::string& display_name) {
    Display* x = XOpenDisplay(display_name.c_str());
    if (x == nullptr)
        return "cannot reach the display " + display_name;
    display_ = x;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(x, &event_base, &error_base, &major, &minor))
        return "the display has no XTEST extension";
    return {};
}

unsigned XKeyboard::map_spare_key(const char* keysym_name) {
    Display* x = as_display(display_);
    KeySym sym = XStringToKeysym(keysym_name);
    if (x == nullptr || sym == NoSymbol)
        return 0;
    int min = 0, max = 0;
    XDisplayKeycodes(x, &min, &max);
    int per_code = 0;
    KeySym* syms = XGetKeyboardMapping(x, KeyCode(min), max - min + 1, &per_code);
    int found = 0;
    for (int code = max; code >= min && found == 0; --code) {
        bool empty = true;
        // The table holds per_code symbols for each code, starting at min. With min 8 and 7
        // symbols per code, code 10 starts at index 14. A code is spare only if all its levels are
        // empty; once mapped it no longer is, so the next call finds another.
        for (int level = 0; level < per_code; ++level)
            empty = empty && syms[(code - min) * per_code + level] == NoSymbol;
        if (empty)
            found = code;
    }
    XFree(syms);
    if (found == 0)
        return 0;
    XChangeKeyboardMapping(x, found, 1, &sym, 1);
    XSync(x, False);
    return XkbKeycodeToKeysym(x, KeyCode(found), 0, 0) == sym ? unsigned(found) : 0;
}

bool XKeyboard::focus_window(unsigned long window) {
    Display* x = as_display(display_);
    XWindowAttributes attributes{};
    for (int i = 0; i < 200; ++i) {
        if (XGetWindowAttributes(x, window, &attributes) && attributes.map_state == IsViewable) {
            // X refuses focus for a window that is not viewable, and Xlib's default handler ends
            // the program on such an error, hence the check first.
            XSetInputFocus(x, window, RevertToParent, CurrentTime);
            XSync(x, False);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void XKeyboard::tap(unsigned key_code) {
    Display* x = as_display(display_);
    XTestFakeKeyEvent(x, key_code, True, CurrentTime);
    XTestFakeKeyEvent(x, key_code, False, CurrentTime);
    XSync(x, False);
}

} // namespace framework_test
