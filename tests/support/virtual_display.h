// A private Xvfb server for one test process, like `xvfb-run -a`: the server takes a free display number and
// DISPLAY points at it while it runs. Tests that need a window (swap chains, typed keys) start one.
#pragma once

#include <sys/types.h>

#include <string>

namespace velto_test {

class VirtualDisplay {
public:
    VirtualDisplay() = default;
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    ~VirtualDisplay() { stop(); }

    // Starts the server with one screen of the given size (depth 24) and sets DISPLAY; false when Xvfb
    // could not be started on any free number.
    bool start(const std::string& screen = "640x480x24");
    void stop();
    // ":N" while running.
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

} // namespace velto_test
