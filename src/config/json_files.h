// JSON documents kept in files with backups (settings pages, mod configurations, "mods.json",
// "controls.json").
//
// Text form: four-space indentation, object members in byte order of their keys, UTF-8 without escapes,
// no line break after the last brace. A reader accepts one JSON value at the start of the file (text after
// it is not examined) and never lets a parse error escape.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace recomp {

// The document's text as the settings files store it.
std::string json_text(const nlohmann::json& document);

// Parses one JSON value from the stream, which is taken over and closed. False when the stream is not
// good (the file could not be opened) or the text does not parse.
bool read_json_stream(std::ifstream stream, nlohmann::json& document);

// Reads `path`, or "<path>.bak" when `path` cannot be opened or parsed.
bool read_json_with_backup(const std::filesystem::path& path, nlohmann::json& document);

// Writes the document through the temporary output and replaces `path`, keeping the previous file as
// "<path>.bak". False (with the previous file and backup kept) when anything fails.
bool save_json_with_backup(const std::filesystem::path& path, const nlohmann::json& document);

} // namespace recomp
