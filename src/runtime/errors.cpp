/*
 * Prints failure texts, then either returns to the caller or ends the process. Reporting continues
 * from standard error to a replaceable callback, while the fatal paths end in std::_Exit, so no
 * destructors run.
 */
#include "runtime/errors.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace guestos {

namespace {
std::mutex g_callback_mutex;
ErrorCallback g_error_callback;
} // namespace

void set_error_callback(ErrorCallback callback) {
    std::lock_guard lock(g_callback_mutex);
    g_error_callback = std::move(callback);
}

void report_error(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    ErrorCallback callback;
    {
        // The copy keeps the callable alive if another thread replaces the callback during the
        // call.
        std::lock_guard lock(g_callback_mutex);
        callback = g_error_callback;
    }
    // Called outside the lock: a callback that blocks on a dialog must not hold up other reporters.
    if (callback) {
        callback(text);
    }
}

void fatal_exit(int status, const char* function, const char* file, int line) {
    std::fprintf(stderr, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", status, function,
                 file, line);
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace guestos

namespace {
[[noreturn]] void end_after_stdout_line() {
    // Standard output is usually buffered when redirected to a file, and _Exit need not flush it,
    // so without this the message could be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}
} // namespace

void switch_error(const char* func, uint32_t vram, uint32_t jtbl) {
    std::printf("Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X\n", func, vram, jtbl);
    end_after_stdout_line();
}

void do_break(uint32_t vram) {
    std::printf("Encountered break at original vram 0x%08X\n", vram);
    end_after_stdout_line();
}
