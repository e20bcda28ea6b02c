// What the host side saw of the game: lines appended by the fakes on whichever thread calls them,
// printed after the game's own report.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace testgame {

class HostLog {
public:
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace testgame
