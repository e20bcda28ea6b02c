// The mod context: every mod the program knows, which of them are active, in what order, and the
// worker that saves the mod list and mod configurations.
//
// Terms. An opened mod is one package from the mods folder (or from memory) whose manifest was read;
// its opened index is its position in `opened_mods_`, valid until the next close. The mod order is one
// list of opened indices for all games. A mod is active when the user enabled it or when an enabled mod
// requires it (auto-enabled). "Loaded" means the loader has put mods to work for a running game
// (`loaded_game_index_` is not -1); only then do the content types' enable and disable callbacks run,
// and only for mods whose activity actually changes.
//
// Lifecycle. Content and container types are registered first (two content types and ".nrm" by the
// constructor, the program's own by its entry), then the games, then the two paths; only then is the
// mods folder scanned, and `load_mods_config` must follow every scan to restore the enabled mods and the
// order from "mods.json".
//
// Threads and locks. Callers from outside hold the runtime's mod mutex (see mod_api.h), so the methods
// are never entered concurrently through it. `context_mutex_` additionally guards the opened mods, the
// enabled sets, the order and the latest game mode against the save worker; `mod_config_mutex_` guards
// configuration values between their readers and the worker (always taken after `context_mutex_`).
// Content-type callbacks run with `context_mutex_` held and must not call back into locking methods.
//
// The save worker runs from construction to destruction. It snapshots, under the locks, the file path
// and JSON text of each configuration it will write, and writes only those snapshots, so a rescan that
// destroys the opened mods meanwhile is harmless. Destruction queues an end request, which flushes the
// gathered batch before the worker stops.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "config/config.h"
#include "mods/code_handle.h"
#include "mods/config_queue.h"
#include "mods/dynamic_library.h"
#include "mods/file_view.h"
#include "mods/manifest.h"
#include "mods/mod_errors.h"
#include "mods/mod_loading.h"
#include "recompiler/context.h"
#include "recompiler/live/trampoline.h"
#include "runtime/mods_front/mod_front.h"
#include "runtime/version.h"

namespace recomp::mods {

class ModContext;
class ModHandle;

using ModContentTypeId = uint64_t;

struct ModContentType {
    std::string content_filename;
    bool allow_runtime_toggle = false;
    void (*on_enabled)(ModContext&, const ModHandle&) = nullptr;
    void (*on_disabled)(ModContext&, const ModHandle&) = nullptr;
    void (*on_reordered)(ModContext&) = nullptr;
};

struct ModContainerType {
    std::vector<ModContentTypeId> supported_content_types; // empty: every type registered at opening
    bool requires_manifest = false;
    bool find_content_root = false;
};

struct IncompatibleMod {
    int32_t reason = 0;  // 0 none, 1 integrated into the game, 2 update it, 3 uninstall it
    Version max_version; // -1.-1.-1 with no suffix: every version
};

struct ModDetails {
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    Version version;
    std::vector<std::string> authors;
    std::vector<Dependency> dependencies;
    bool runtime_toggleable = false;
    bool enabled_by_default = false;
    bool custom_gamemode = false;
};

enum class DependencyStatus : int32_t {
    Met = 0,
    NotDeclared = 1,
    NotLoaded = 2,
    VersionTooOld = 3,
};

// One opened mod. Movable, not copyable; members are destroyed in reverse order, the manifest (with
// its file handle) last.
class ModHandle {
public:
    ModHandle(const ModContext& context, ModManifest&& manifest, config::Config&& config,
              std::vector<uint64_t>&& game_indices, std::vector<ModContentTypeId>&& content_types,
              std::vector<char>&& thumbnail);
    ModHandle(ModHandle&&) noexcept = default;
    ModHandle& operator=(ModHandle&&) noexcept = default;

    bool get_export_function(const std::string& name, GenericFunction& out) const;
    bool get_global_event_index(const std::string& name, uint64_t& out) const;

    ModManifest manifest;
    config::Config config;
    std::unique_ptr<ModCodeHandle> code_handle;
    std::vector<uint32_t> section_load_addresses;
    std::vector<ModContentTypeId> content_types;
    std::vector<char> thumbnail;
    std::unordered_map<std::string, uint64_t> exports_by_name;
    std::unordered_map<std::string, GuestFunction*> native_library_exports;
    std::vector<std::unique_ptr<DynamicLibrary>>
        native_libraries; // the manifest's, kept even when unloadable
    std::unordered_map<std::string, uint64_t> events_by_name;
    // Filled from the mod's symbol file by each load.
    std::unique_ptr<Recompiler::Context> recompiler_context = std::make_unique<Recompiler::Context>();
    std::vector<uint64_t> game_indices;
    bool runtime_toggleable = true;
};

// Called as a context goes: the handler of unmet imports must not reach it any more.
void forget_loaded_context(const ModContext* context);

class ModContext final : public ModSystemFront {
public:
    static constexpr std::chrono::milliseconds kDefaultQuietPeriod{1000};

    // Registers the built-in content types ("mod_syms.bin" id 0, "patch.bps" id 1) and ".nrm", then
    // starts the save worker, which writes a batch once the queue has been quiet for `quiet_period`.
    explicit ModContext(std::chrono::milliseconds quiet_period = kDefaultQuietPeriod);
    ~ModContext() override;
    ModContext(const ModContext&) = delete;
    ModContext& operator=(const ModContext&) = delete;

    // ---- registries ----
    ModContentTypeId register_content_type(const ModContentType& type);
    // `extension` without its dot. False (nothing changes) for an unknown content type id, an extension
    // holding ".", or one already registered.
    bool register_container_type(const std::string& extension,
                                 const std::vector<ModContentTypeId>& content_types, bool requires_manifest,
                                 bool find_content_root);
    void register_game(const std::string& mod_game_id) override;
    void register_incompatible_mod(const std::string& mod_id, int32_t reason, const Version& max_version);
    void set_mods_config_path(const std::filesystem::path& path) override;
    void set_mod_config_directory(const std::filesystem::path& path) override;

    ModContentTypeId code_content_type_id() const { return code_content_type_id_; }
    ModContentTypeId rom_patch_content_type_id() const { return rom_patch_content_type_id_; }
    const std::vector<ModContentType>& content_types() const { return content_types_; }
    const ModContainerType* find_container_type(const std::string& dotted_extension) const;

    // ---- discovery, opening, enabling ----
    // Closes the opened mods, then opens every entry of `folder` (sorted by name, bytes) that can be a
    // mod. Prints "Opening mod ..." and "Skipping non-mod ..." lines on standard output.
    std::vector<ModOpenFailure> scan_mod_folder(const std::filesystem::path& folder) override;
    void load_mods_config() override;
    std::string open_error_text(int error_code) const override;

    ModOpenError open_mod_from_path(const std::filesystem::path& path, std::string& error_param,
                                    const std::vector<ModContentTypeId>& supported_content_types,
                                    bool requires_manifest, bool find_content_root, bool& not_a_mod);
    // The bytes must stay valid and unchanged while the mod is opened.
    ModOpenError open_mod_from_memory(const void* bytes, size_t size, std::string& error_param,
                                      const std::vector<ModContentTypeId>& supported_content_types,
                                      bool requires_manifest);
    void close_mods();

    void enable_mod(const std::string& mod_id, bool enabled, bool trigger_save);
    bool is_mod_incompatible(const std::string& mod_id, const Version& version) const;

    // ---- queries by opened index (not checked) ----
    size_t num_opened_mods() const { return opened_mods_.size(); }
    const ModHandle& opened_mod(size_t index) const { return opened_mods_[index]; }
    // For the loading steps run one by one (tests, benchmarks).
    ModHandle& opened_mod_for_loading(size_t index) { return opened_mods_[index]; }
    std::string get_mod_display_name(size_t index) const;
    std::filesystem::path get_mod_path(size_t index) const;
    std::string get_mod_id(size_t index) const;
    Version get_mod_version(size_t index) const;
    int64_t get_mod_order_index(size_t index) const;
    DependencyStatus is_dependency_met(size_t index, const std::string& dependency_id) const;
    config::ConfigValueVariant get_mod_config_value(size_t index, const std::string& option_id);

    // ---- queries by mod id ----
    int64_t find_mod_index(const std::string& mod_id) const;
    bool is_mod_enabled(const std::string& mod_id) const;
    bool is_mod_auto_enabled(const std::string& mod_id) const;
    int32_t get_incompatibility_reason(const std::string& mod_id) const;
    std::filesystem::path get_mod_filename(const std::string& mod_id) const;
    std::string get_mod_content_root(const std::string& mod_id) const;
    std::optional<ModDetails> get_details_for_mod(const std::string& mod_id) const;
    config::Config* get_mod_config(const std::string& mod_id);
    const config::ConfigSchema& get_mod_config_schema(const std::string& mod_id) const;
    const std::vector<char>& get_mod_thumbnail(const std::string& mod_id) const;
    config::ConfigValueVariant get_mod_config_value_by_id(const std::string& mod_id,
                                                          const std::string& option_id);
    std::string get_mod_id_from_filename(const std::filesystem::path& filename) const;
    std::vector<ModDetails> get_all_mod_details(const std::string& game_id) const;
    uint64_t count_custom_gamemode_mods(const std::string& game_id, bool include_inactive) const;

    // ---- order and game mode ----
    void set_mod_index(const std::string& game_id, const std::string& mod_id, uint64_t target);
    const std::vector<size_t>& mod_order() const { return mod_order_; }
    std::string get_latest_game_mode() const;
    void set_latest_game_mode(const std::string& game_mode_id);

    // ---- loading state (driven by the mod loader) ----
    // Records the game whose mods are loaded (-1: none) and the mods loaded for it.
    void set_loaded_game(int64_t game_index);
    void add_loaded_mod(size_t opened_index);
    int64_t loaded_game_index() const { return loaded_game_index_; }
    // 2 (parameter: the minimum version) when the program is too old; else runs the mod's `on_enabled`
    // callbacks and answers 0.
    ModLoadError load_mod(size_t opened_index, std::string& error_param);
    static void on_code_mod_enabled(ModContext& context, const ModHandle& mod);
    const std::vector<size_t>& loaded_code_mods() const { return loaded_code_mods_; }

    // ---- loading the enabled mods of a game (mod_loader.cpp, base_patching.cpp) ----
    // Puts the enabled mods of the game to work: placed from `load_address` in console memory,
    // resolved, game functions redirected. `mod_image` is the image as mods see it (empty: hooks are
    // unavailable); it may be the runtime's image, which an image patch replaces but the load keeps alive.
    // Empty result on success, with `bytes_used` the guest bytes the mods occupy; any
    // error record means nothing stays loaded. Called with the runtime's mod mutex held.
    std::vector<ModLoadErrorDetails> load_mods(const std::string& mod_game_id,
                                               const std::string& game_mode_id, uint8_t* rdram,
                                               int32_t load_address, uint32_t& bytes_used,
                                               std::span<const uint8_t> mod_image);
    // Writes every redirected game function back and empties the hook, event and loaded-mod tables.
    void unload_mods();

    CodeModLoadError load_mod_symbols(uint8_t* rdram,
                                      const std::unordered_map<uint32_t, uint16_t>& section_map,
                                      ModHandle& mod, int32_t load_address, bool hooks_available,
                                      uint32_t& bytes_used);
    CodeModLoadError load_mod_code(ModHandle& mod, uint32_t base_event_index, std::string& error_param);
    void check_dependencies(ModHandle& mod, std::vector<std::pair<ModLoadError, std::string>>& errors);
    CodeModLoadError resolve_code_dependencies(
        ModHandle& mod, size_t mod_index,
        const std::unordered_map<GuestFunction*, std::pair<uint16_t, size_t>>& overridden,
        std::string& error_param);
    void
    patch_base_functions(std::vector<ModLoadErrorDetails>& errors, const std::vector<PendingBaseHook>& hooks,
                         const std::unordered_map<uint32_t, uint16_t>& section_map,
                         const std::unordered_map<GuestFunction*, std::pair<uint16_t, size_t>>& overridden,
                         std::span<const uint8_t> mod_image);
    // Puts back every game function redirected into regenerated code, then releases both passes' code.
    void release_regenerated_code();

    // (dependency id, function name) of a loaded mod's import; empty texts when either index is unknown.
    std::pair<std::string, std::string> get_mod_import_info(size_t mod_index, size_t import_index) const;

    // Read by tests and diagnostics.
    const std::unordered_map<GuestFunction*, PatchedFunction>& patched_base_functions() const {
        return patched_base_functions_;
    }
    const std::vector<RegeneratedRedirect>& regenerated_redirects() const { return regenerated_redirects_; }
    size_t hook_slot_registry_size() const { return hook_registry_.size(); }
    uint64_t num_events() const { return num_events_; }

    // The program's version, against which manifests' minimum versions are checked.
    void set_program_version(const Version& version) { program_version_ = version; }

    // Writes of "mods.json" the worker has made (for the worker's observers).
    uint64_t mod_list_writes() const { return mod_list_writes_.load(); }
    // Queues a request for the save worker.
    void queue_save_request(ModConfigQueueItem item) { config_queue_.enqueue(std::move(item)); }

private:
    // Empties the lists of opened mods (under the context's locks) and hands their handles over, so that
    // they can be destroyed without the locks, or beside other work.
    std::vector<ModHandle> take_opened_mods();
    friend void mod_config_save_thread(ModContext* context);
    struct SaveBatch;

    // Opening a mod goes in two steps. Preparing reads the package (handle, content root, manifest and
    // configuration schema, content files, thumbnail) and touches nothing of the context but its
    // registries, so a scan prepares its packages side by side; adding then checks the mod against the
    // opened ones and the games, loads its stored configuration and adds it, one mod after the other.
    struct PreparedMod;
    // `open_mod_from_path` once the kind of the path is known (an archive, else a folder).
    void prepare_package(const std::filesystem::path& path, bool archive,
                         const std::vector<ModContentTypeId>& supported_content_types, bool requires_manifest,
                         bool find_content_root, PreparedMod& out) const;
    void prepare_from_manifest(const std::vector<ModContentTypeId>& supported_content_types,
                               bool requires_manifest, PreparedMod& out) const;
    ModOpenError add_prepared_mod(PreparedMod& prepared, std::string& error_param);
    const ModHandle* find_opened(const std::string& mod_id) const;
    bool is_active(const std::string& mod_id) const;
    // Walks the required dependencies of `root`, adding each to `into`; `on_added` sees each new id.
    template <typename OnAdded>
    void walk_required(const std::string& root, std::unordered_set<std::string>& into,
                       OnAdded on_added) const;
    void call_enabled(const std::string& mod_id);
    void call_disabled(const std::string& mod_id);
    std::optional<uint64_t> game_index_of(const std::string& game_id) const;
    bool mod_has_game(const ModHandle& mod, std::optional<uint64_t> game_index) const;
    void flush_save_batch(SaveBatch& batch);

    std::vector<ModContentType> content_types_;
    std::unordered_map<std::string, ModContainerType> container_types_;
    std::unordered_map<std::string, uint64_t> mod_game_ids_;
    std::vector<ModHandle> opened_mods_;
    std::unordered_map<std::string, size_t> opened_mods_by_id_;
    std::unordered_map<std::string, size_t> opened_mods_by_filename_;
    std::vector<size_t> mod_order_;
    std::vector<int64_t> mod_order_positions_;
    mutable std::mutex context_mutex_;
    std::unordered_set<std::string> opened_mod_ids_;
    std::unordered_set<std::string> enabled_mods_;
    std::unordered_set<std::string> auto_enabled_mods_;
    std::unordered_map<std::string, IncompatibleMod> incompatible_mods_;
    std::unordered_map<std::string, size_t> loaded_mods_by_id_;
    std::chrono::milliseconds quiet_period_;
    ModConfigQueue config_queue_;
    std::filesystem::path mods_config_path_;
    std::filesystem::path mod_config_directory_;
    // The configuration folder's names while a scan runs (listed once for all its mods), else null.
    const std::unordered_set<std::string>* scan_config_names_ = nullptr;
    std::mutex mod_config_mutex_;
    std::vector<size_t> loaded_code_mods_;
    std::unordered_map<HookDefinition, size_t, HookDefinitionHash> hook_registry_;
    std::vector<bool> hook_slot_flags_;
    std::vector<Recompiler::Trampoline> trampolines_;
    std::unordered_map<GuestFunction*, PatchedFunction> patched_base_functions_;
    // The symbol file of the mod being placed (storage kept from one mod to the next).
    ModFileView symbol_view_;

    std::vector<RegeneratedRedirect> regenerated_redirects_;
    std::unique_ptr<ModCodeHandle> regenerated_code_handle_;
    std::unique_ptr<ModCodeHandle> secondary_regenerated_code_handle_;
    config::ConfigSchema empty_config_schema_;
    std::vector<char> empty_thumbnail_;
    uint64_t num_events_ = 0;
    ModContentTypeId code_content_type_id_ = 0;
    ModContentTypeId rom_patch_content_type_id_ = 0;
    int64_t loaded_game_index_ = -1;
    std::string latest_game_mode_;
    Version program_version_;
    std::atomic<uint64_t> mod_list_writes_{0};
    std::thread config_save_thread_; // last: started after every other member exists
};

} // namespace recomp::mods
