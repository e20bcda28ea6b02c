// The developer-mode files ("dev_cheats.json", "dev_warps.json"): reading them whole with a size
// limit, parsing them with the parse error's text kept, and writing them through an atomic replace.
//
// A file that exists but cannot be used (too large, not JSON, the wrong shape, or entries the reader
// had to skip) is "broken": its readers report "<file>: <message>" once on standard error with their
// tag, and the first write after that moves the old bytes aside to "<file>.broken" (or
// "<file>.broken.N" when that name is taken) instead of overwriting them. A missing file is not broken.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velto_dev_files {

inline constexpr size_t kMaxFileBytes = 1u << 20;

struct FileText {
    bool exists = false;
    std::string text;  // the whole file when it could be read within the limit
    std::string error; // why an existing file could not be read; empty otherwise
};
FileText read_file(const std::filesystem::path& path);

// Parses with exceptions and comments off. Null with `error` set when the text is not JSON.
std::optional<nlohmann::json> parse_json(std::string_view text, std::string& error);

// Sorted keys, indent 2, non-ASCII as UTF-8, one "\n" at the end. Null (with `error`) when the value
// holds text that is not valid UTF-8.
std::optional<std::string> serialise(const nlohmann::json& value, std::string& error);

// Remembers that the file at `path` is broken and prints "<tag> <file>: <message>" on stderr.
void report_broken(const std::filesystem::path& path, std::string_view tag, const std::string& message);
bool is_broken(const std::filesystem::path& path);

// Moves a broken file aside (once), then replaces `path` atomically with `text`. False with `error`
// set on any failure; the file at `path` is then unchanged.
bool write_file(const std::filesystem::path& path, std::string_view text, std::string& error);

// The name of the file, for messages ("dev_cheats.json: ...").
std::string file_label(const std::filesystem::path& path);

} // namespace velto_dev_files
