// A list of host wrappers that stand in the section table in place of game functions.
//
// One entry per line; '#' starts a comment:
//   0xADDRESS QUALIFIED_NAME    the host function QUALIFIED_NAME (a C++ name, "ns::name" or "name")
//                               stands at ADDRESS, which must be the start of a translated function
//
// Calls of a wrapped function go through the function lookup, the section table lists the wrapper at its
// address, and the translation itself is reachable only through a generated list of (address, translation)
// pairs that the program hands to the wrappers when it registers the tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recompiler/context.h"

namespace Recompiler {

struct WrappedFunction {
    uint32_t address = 0;
    std::string wrapper; // qualified C++ name, without a leading "::"
    int line = 0;
};

// False with `error` ("line N: ...") for a malformed line, a name that is no C++ qualified identifier, or an
// address or wrapper listed twice. The entries come out ascending by address.
bool parse_wrapped_list(std::string_view text, std::vector<WrappedFunction>& out, std::string& error);
// The same for a file; the error starts with the path.
bool read_wrapped_list(const std::string& path, std::vector<WrappedFunction>& out, std::string& error);

// Marks the function that starts at each listed address as one calls reach through the lookup. False with
// `error` naming the line when no function, or more than one (overlays linked at one address), starts there.
bool mark_wrapped_functions(Context& context, const std::vector<WrappedFunction>& list, std::string& error);

// The functions with code that start at `address`.
std::vector<size_t> functions_starting_at(const Context& context, uint32_t address);

} // namespace Recompiler
