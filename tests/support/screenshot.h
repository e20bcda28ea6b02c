// A screenshot of an X display's root window, taken with `xwd` and decoded to 8-bit RGB. Tests that
// check what reaches a window (swap chains, the renderer's presentation, whole programs) compare it
// with pictures they compute themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velto_test {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

struct Screenshot {
    uint32_t width = 0, height = 0;
    std::vector<Rgb> pixels; // row by row from the top left

    const Rgb& at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

// Takes a screenshot of the display (":N"). False, with the reason in `error`, when `xwd` could not run
// or gave an image this decoder does not read (only TrueColor images of 3 or 4 bytes per pixel).
bool takeScreenshot(const std::string& display, Screenshot& shot, std::string& error);

// Screenshots of the display until one satisfies `done`, for at most `seconds`: true with that one in
// `shot`, false with the last (a program's next frames are awaited by what they show, not by a time).
bool waitForScreenshot(const std::string& display, const std::function<bool(const Screenshot&)>& done,
                       int seconds, Screenshot& shot);

// Writes the screenshot as a binary PPM, for a look at what a failing test saw. False when it could not.
bool saveScreenshot(const Screenshot& shot, const std::string& path);

} // namespace velto_test
