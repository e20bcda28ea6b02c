#include "support/screenshot.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace velto_test {

namespace {

// The byte offsets of the header fields read here (all 32-bit, big-endian).
constexpr size_t kHeaderSize = 0, kWidth = 16, kHeight = 20, kByteOrder = 28, kBitsPerPixel = 44,
                 kBytesPerLine = 48, kRedMask = 56, kGreenMask = 60, kBlueMask = 64, kColors = 76;
constexpr size_t kHeaderEnd = 100;
constexpr size_t kColorEntrySize = 12;

uint8_t channel(uint32_t pixel, uint32_t mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        shift++;
    }
    return uint8_t((pixel >> shift) & 0xFF);
}

} // namespace

bool takeScreenshot(const std::string& display, Screenshot& shot, std::string& error) {
    const std::string command = "xwd -root -silent -display " + display;
    std::vector<uint8_t> data;
    // A busy X server refuses a share of new connections for a moment: xwd then prints nothing.
    for (int attempt = 0; attempt < 10 && data.size() < kHeaderEnd; ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt));
        }
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>/dev/null").c_str(), "r"), pclose);
        if (!pipe) {
            error = "could not run " + command;
            return false;
        }
        data.clear();
        uint8_t chunk[65536];
        for (size_t n; (n = fread(chunk, 1, sizeof(chunk), pipe.get())) > 0;) {
            data.insert(data.end(), chunk, chunk + n);
        }
    }
    if (data.size() < kHeaderEnd) {
        error = "xwd gave " + std::to_string(data.size()) + " bytes";
        return false;
    }
    auto field = [&](size_t offset) {
        return uint32_t(data[offset]) << 24 | uint32_t(data[offset + 1]) << 16 |
               uint32_t(data[offset + 2]) << 8 | data[offset + 3];
    };
    const uint32_t width = field(kWidth), height = field(kHeight), bytesPerLine = field(kBytesPerLine);
    // The header's pixel size decides, not the row pitch: while a window of another visual (a 32-bit
    // one, as Vulkan swap chains take) is on the screen, xwd packs three bytes a pixel into rows still
    // padded to four bytes a pixel, and reading those as four-byte pixels shrinks the picture to three
    // quarters of its width and mixes each pixel's channels with its neighbour's.
    const uint32_t bits = field(kBitsPerPixel);
    const uint32_t bytes = bits == 24 || bits == 32 ? bits / 8 : 0;
    const size_t start = size_t(field(kHeaderSize)) + size_t(field(kColors)) * kColorEntrySize;
    if (bytes == 0 || bytesPerLine < uint64_t(width) * bytes ||
        data.size() < start + size_t(bytesPerLine) * height) {
        error = "unexpected xwd image: " + std::to_string(field(kBitsPerPixel)) + " bits per pixel, " +
                std::to_string(bytesPerLine) + " bytes per line, " + std::to_string(data.size()) + " bytes";
        return false;
    }
    const bool littleEndian = field(kByteOrder) == 0;
    const uint32_t red = field(kRedMask), green = field(kGreenMask), blue = field(kBlueMask);
    shot.width = width;
    shot.height = height;
    shot.pixels.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            const uint8_t* p = data.data() + start + size_t(y) * bytesPerLine + size_t(x) * bytes;
            uint32_t pixel = 0;
            for (uint32_t b = 0; b < bytes; b++) {
                pixel |= uint32_t(p[b]) << (littleEndian ? 8 * b : 8 * (bytes - 1 - b));
            }
            shot.pixels[size_t(y) * width + x] = {channel(pixel, red), channel(pixel, green),
                                                  channel(pixel, blue)};
        }
    }
    return true;
}

bool saveScreenshot(const Screenshot& shot, const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) {
        return false;
    }
    std::fprintf(file.get(), "P6\n%u %u\n255\n", shot.width, shot.height);
    const size_t bytes = shot.pixels.size() * sizeof(Rgb);
    static_assert(sizeof(Rgb) == 3);
    return std::fwrite(shot.pixels.data(), 1, bytes, file.get()) == bytes;
}

bool waitForScreenshot(const std::string& display, const std::function<bool(const Screenshot&)>& done,
                       int seconds, Screenshot& shot) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string error;
    while (std::chrono::steady_clock::now() < deadline) {
        if (takeScreenshot(display, shot, error) && done(shot)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the poll's pace, not a wait for it
    }
    return false;
}

} // namespace velto_test
