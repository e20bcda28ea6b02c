// One trace line assembled from its pieces in a buffer of its own and written to standard error with one
// call, so that lines of two threads tracing at the same time never interleave. A piece that does not
// fit ends the line early (marked "...") rather than spilling into the next.
//
// Besides printf-style pieces the line takes text, decimal and fixed-width hex pieces directly: the
// busiest traces are mostly hex words, and formatting them by hand costs a fraction of a format string's
// parse. Each gives the bytes of its printf form ("%s", "%d", "%u", "%0Nx"), cut the same way at the end.
#pragma once

#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace velto_diag {

class TraceLine {
public:
    TraceLine() { text_[0] = '\0'; }

    __attribute__((format(printf, 2, 3))) TraceLine& add(const char* format, ...) {
        va_list arguments;
        va_start(arguments, format);
        vadd(format, arguments);
        va_end(arguments);
        return *this;
    }
    void vadd(const char* format, va_list arguments);

    TraceLine& text(std::string_view piece) {
        append(piece.data(), piece.size());
        return *this;
    }
    TraceLine& dec(int32_t value);   // "%d"
    TraceLine& udec(uint32_t value); // "%u"
    // "%0*x" with `width` 1 to 8: lower-case, at least `width` digits.
    TraceLine& hex(uint32_t value, int width = 8);
    // " LABEL=%08x" and "LABEL=%08x,%08x,%08x", the shapes most pieces take.
    TraceLine& field(std::string_view label, uint32_t word) { return text(label).hex(word); }
    TraceLine& words(uint32_t w0, uint32_t w1, uint32_t w2) {
        return hex(w0).text(",").hex(w1).text(",").hex(w2);
    }

    // Writes the line (which must end in "\n", added when it does not) and, with `flush`, flushes.
    void write(bool flush = true);

    const char* text() const { return text_; }
    size_t size() const { return size_; }

private:
    void append(const char* piece, size_t length);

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
