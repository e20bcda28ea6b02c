// A stream in memory whose lines a test reads back; `lines` hands out what came since its last call.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace diag_test {

class Capture {
public:
    Capture() : file_(open_memstream(&buffer_, &size_)) {}
    ~Capture() {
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
    std::vector<std::string> lines() {
        const std::string all = text();
        std::vector<std::string> result;
        size_t start = taken_;
        for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
            result.push_back(all.substr(start, end - start));
        }
        taken_ = start;
        return result;
    }

private:
    char* buffer_ = nullptr;
    size_t size_ = 0;
    size_t taken_ = 0;
    std::FILE* file_;
};

} // namespace diag_test
