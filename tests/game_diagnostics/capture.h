// A stream in memory whose lines a test reads back: all of them, or those since the last take.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace diag_test {

// Gives code that prints to a FILE* a growing memory buffer, flushed before each read so that the
// pointer and size are current.
class Capture {
public:
    Capture() : file_(open_memstream(&buffer_, &size_)) {}
    ~Capture() {
        // Closing comes first because the stream may still write to the buffer, which then belongs
        // to this object to free.
        std::fclose(file_);
        std::free(buffer_);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    std::FILE* file() const { return file_; }
    std::string text() {
        std::fflush(file_);
        return std::string(buffer_, size_);
    }
    std::vector<std::string> lines() { return lines_from(0); }
    std::vector<std::string> take_lines() {
        std::vector<std::string> result = lines_from(taken_);
        taken_ = text().size();
        return result;
    }

private:
    std::vector<std::string> lines_from(size_t start) {
        const std::string all = text();
        std::vector<std::string> result;
        for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
            result.push_back(all.substr(start, end - start));
        }
        return result;
    }

    // Must stay declared before file_: members initialise in order, and these defaults would
    // overwrite what open_memstream stored.
    char* buffer_ = nullptr;
    size_t size_ = 0;
    size_t taken_ = 0;
    std::FILE* file_;
};

} // namespace diag_test
