// One trace line assembled from its pieces in a buffer of its own and written to standard error with one
// call, so that lines of two threads tracing at the same time never interleave. A piece that does not
// fit ends the line early (marked "...") rather than spilling into the next.
#pragma once

#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace velto_diag {

class TraceLine {
public:
    __attribute__((format(printf, 2, 3))) TraceLine& add(const char* format, ...) {
        va_list arguments;
        va_start(arguments, format);
        vadd(format, arguments);
        va_end(arguments);
        return *this;
    }
    void vadd(const char* format, va_list arguments);

    // Writes the line (which must end in "\n", added when it does not) and, with `flush`, flushes.
    void write(bool flush = true);

    const char* text() const { return text_; }
    size_t size() const { return size_; }

private:
    static constexpr size_t kCapacity = 4096;
    char text_[kCapacity];
    size_t size_ = 0;
    bool full_ = false;
};

// The steady clock the traces stamp their lines with, in nanoseconds.
inline int64_t trace_clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace velto_diag
