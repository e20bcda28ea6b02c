// The supervisor's files: "startup.json" (what came up last, which attempts failed), the user's
// "graphics.json" (read only) and the JSON-lines event log named by VELTO_GRAPHICS_LOG.
//
// Nothing here ever ends the run: a missing, broken or non-object file reads as an empty object, a
// failed write leaves the old file in place, and a log event that cannot be written is dropped.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "game/failover/graphics_api.h"

namespace velto_failover {

inline constexpr const char kProgramName[] = "Pomki-Velto: Recompiled";
inline constexpr const char kProgramId[] = "VeltoRecompiled";

// The application folder: the working folder with "portable.txt", else the program's data folder.
std::filesystem::path app_folder();
std::filesystem::path startup_state_path();
std::filesystem::path graphics_settings_path();

nlohmann::json read_json_object_file(const std::filesystem::path& path);
// Two-space indented, keys sorted, UTF-8 unescaped, one newline; written through a temporary file.
// False on any failure (including text that is not valid UTF-8); the old file stays.
bool write_json_file_atomically(const std::filesystem::path& path, const nlohmann::json& document);

// "auto" or a tryable API name, from "graphics.json", then "startup.json", then the older
// "api_option". Stored option keys match without regard to case, as the settings store reads them.
std::string read_graphics_preference();

// The failed attempt keys of "startup.json": strings whose API part is known, first occurrence kept.
NameList read_failed_graphics_apis();
NameList failed_list_of(const nlohmann::json& document);

// Moves the attempt's key to the end of the failed list (failed) or out of it (succeeded); writes
// only when the document changed.
void record_graphics_attempt(std::string_view api, std::string_view device, bool failed);
// The readiness write: version, preference and the API that came up; written every time.
void record_ready_api(std::string_view api);

// Appends one compact line {fields, "event", "pid", "time_ms"} to VELTO_GRAPHICS_LOG when it is set.
// Text that is not valid UTF-8 is written with replacement characters.
void append_graphics_log_event(std::string_view name, nlohmann::json fields);

} // namespace velto_failover
