// The two ways the console services fail: a report that returns, and the fatal exit.
#pragma once

#include <string>

namespace guestos::detail {

// Prints the text and hands it to the host's error callback; returns.
void report(const std::string& text);

// Ends the process at once with `status`, naming the function that gave up.
[[noreturn]] void fatal(const char* file, int line, const char* function, int status);

} // namespace guestos::detail

#define GUESTOS_FATAL(function_name, status)                                                                 \
    ::guestos::detail::fatal(__FILE__, __LINE__, function_name, status)
