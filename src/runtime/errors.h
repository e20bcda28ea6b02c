// The runtime's ways of failing.
//
// `guestos::report_error` prints and hands the text to the host's error callback, then returns: the
// caller decides what follows. `guestos::fatal_exit` ends the process at once. `switch_error` and
// `do_break` are called by translated code when its control flow becomes impossible; they print to
// standard output and end the process with exit code 1.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace guestos {

// Shows an error text to the player; must accept calls from any thread.
using ErrorCallback = std::function<void(const std::string& text)>;

void set_error_callback(ErrorCallback callback);

// Prints the text and "\n" to standard error, then passes it to the error callback when one is set.
void report_error(const std::string& text);

// Prints "Exiting with exit status '%i'. Function %s, at file %s:%i\n" to standard error and ends the
// process with that status without running exit handlers.
[[noreturn]] void fatal_exit(int status, const char* function, const char* file, int line);

} // namespace guestos

// Ends the process through guestos::fatal_exit, naming the calling function and place.
#define GUESTOS_FATAL_EXIT(status) ::guestos::fatal_exit((status), __func__, __FILE__, __LINE__)

// A computed jump left its jump table.
[[noreturn]] void switch_error(const char* func, uint32_t vram, uint32_t jtbl);
// The game's code executed a break instruction (e.g. the trap after a division by zero).
[[noreturn]] void do_break(uint32_t vram);
