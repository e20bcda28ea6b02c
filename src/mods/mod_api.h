// The program's one mod context and the public functions that reach it.
//
// Each function locks the runtime's mod mutex (`mod_mutex()`, plain, not recursive), calls the
// context's method of the same name and unlocks; none may be called from a content-type callback or
// with the mod mutex already held. The program entry calls `install_mod_context` once, before game
// registration and before the runtime starts, and hands `prepare_mods` to the console services.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "guestos/start.h"
#include "mods/mod_context.h"

namespace recomp::mods {

// The context of the process: created on first use, destroyed at exit (stopping the save worker).
ModContext& program_mod_context();

// Makes the program's context the runtime's mod system (replaying games registered earlier) and tells
// it the program's version.
void install_mod_context(const Version& program_version);

// The console services' mod preparation: creates the mod folders, scans the mods folder and applies
// "mods.json".
void prepare_mods();

// The start's mod step (guestos::GameServices::load_mods): loads the enabled mods of the game into the
// program's context under the mod mutex, with the current image as mods see it, and names each failed
// mod by its display name (its id when no opened mod has it).
guestos::ModLoadResult load_mods_for_start(uint8_t* rdram, const guestos::GameBoot& game,
                                           const std::string& game_mode, uint32_t load_address);
// Undoes it (the game is over); takes the mod mutex.
void unload_mods();

ModContentTypeId register_content_type(const ModContentType& type);
bool register_container_type(const std::string& extension, const std::vector<ModContentTypeId>& content_types,
                             bool requires_manifest, bool find_content_root);
void register_incompatible_mod(const std::string& mod_id, int32_t reason, const Version& max_version);
void close_mods();
// Asks for a save of "mods.json".
void enable_mod(const std::string& mod_id, bool enabled);
bool is_mod_enabled(const std::string& mod_id);
bool is_mod_auto_enabled(const std::string& mod_id);
bool is_mod_incompatible(const std::string& mod_id, const Version& version);
int32_t get_incompatibility_reason(const std::string& mod_id);
std::string get_mod_display_name(size_t mod_index);
std::filesystem::path get_mod_path(size_t mod_index);
std::string get_mod_id(size_t mod_index);
Version get_mod_version(size_t mod_index);
DependencyStatus is_dependency_met(size_t mod_index, const std::string& dependency_id);
config::Config* get_mod_config(const std::string& mod_id);
config::ConfigValueVariant get_mod_config_value(size_t mod_index, const std::string& option_id);
config::ConfigValueVariant get_mod_config_value(const std::string& mod_id, const std::string& option_id);
config::ConfigSchema get_mod_config_schema(const std::string& mod_id);
std::vector<char> get_mod_thumbnail(const std::string& mod_id);
std::string get_latest_game_mode();
void set_latest_game_mode(const std::string& game_mode_id);
std::string get_mod_id_from_filename(const std::filesystem::path& filename);
std::filesystem::path get_mod_filename(const std::string& mod_id);
std::string get_mod_content_root(const std::string& mod_id);
int64_t find_mod_index(const std::string& mod_id);
std::optional<ModDetails> get_details_for_mod(const std::string& mod_id);
std::vector<ModDetails> get_all_mod_details(const std::string& game_id);
uint64_t count_custom_gamemode_mods(const std::string& game_id, bool include_inactive);
void set_mod_index(const std::string& game_id, const std::string& mod_id, uint64_t target);

} // namespace recomp::mods
