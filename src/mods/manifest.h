// A mod's declared identity ("mod.json") and its parser.
//
// `parse_manifest` reads the keys in a fixed order and stops at the first failure, reporting a
// `ModOpenError` and a parameter that names the key or repeats the offending text. Given a mod
// configuration it also builds the configuration's options from "config_schema" and registers the
// dependencies between them; without one (the installer validating a package) the options are only
// checked. The manifest's path and file handle belong to the opener and are left alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "mods/file_handle.h"
#include "mods/mod_errors.h"
#include "runtime/version.h"

namespace recomp::config {
class Config;
}

namespace recomp::mods {

struct Dependency {
    std::string mod_id;
    Version version; // lowest acceptable; 0.0.0 when the entry names none
    bool optional = false;
};
using ModDependency = Dependency;

struct NativeLibraryManifest {
    std::string name; // without the library extension
    std::vector<std::string> exports;
};
using ModNativeLibrary = NativeLibraryManifest;

inline const Version kUnsetVersion{-1, -1, -1, {}};

struct ModManifest {
    std::filesystem::path mod_root_path;
    std::vector<std::string> game_ids;
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    std::vector<std::string> authors;
    std::vector<Dependency> dependencies;                         // required ones first, then optional
    std::unordered_map<std::string, uint64_t> dependencies_by_id; // first occurrence of each id
    Version minimum_recomp_version = kUnsetVersion;
    Version version = kUnsetVersion;
    bool enabled_by_default = false;
    bool custom_gamemode = false;
    std::vector<NativeLibraryManifest> native_libraries;
    std::unique_ptr<ModFileHandle> file_handle;
};

// Fills `manifest` from the bytes of "mod.json". On success the error parameter is left unchanged.
ModOpenError parse_manifest(ModManifest& manifest, const std::vector<char>& bytes, std::string& error_param,
                            config::Config* config);

// "id" or "id:version": the id is "*", "." or a C identifier.
bool parse_dependency(const std::string& text, Dependency& out);

} // namespace recomp::mods
