/*
 * Forwards both failure paths to the runtime's error functions, reordering the arguments for the
 * fatal one.
 */
#include "guestos/report.h"

#include "runtime/errors.h"

namespace guestos::detail {

void report(const std::string& text) {
    report_error(text);
}

void fatal(const char* file, int line, const char* function, int status) {
    fatal_exit(status, function, file, line);
}

} // namespace guestos::detail
