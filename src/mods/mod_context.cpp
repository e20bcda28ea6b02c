/*
 * Opens mod packages, decides which of them are active and tracks the ones loaded for a running
 * game. A scan or a single open reads a package into a PreparedMod and then adds it to
 * `opened_mods_`; the other tables refer to mods by their position in that list.
 * `load_mods_config` then applies the stored order and enabled set, and `enable_mod` keeps the
 * user's choices apart from the mods they pull in as dependencies. Changes of state are guarded by
 * `context_mutex_`, stored option values are read under `mod_config_mutex_`, and saving is left to
 * a worker thread fed through `config_queue_`.
 */
#include "mods/mod_context.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <system_error>

#include "mods/mod_config_storage.h"
#include "mods/mod_list.h"
#include "mods/mod_order.h"
#include "mods/parallel_parts.h"

namespace recomp::mods {

namespace {

// Compares numbers only, so two versions that differ just in suffix count as equal and neither is
// below the other. 1.2.9 is below 1.10.0, because the minor parts 2 and 10 are compared as
// integers.
bool version_below(const Version& a, const Version& b) {
    if (a.major != b.major) {
        return a.major < b.major;
    }
    if (a.minor != b.minor) {
        return a.minor < b.minor;
    }
    return a.patch < b.patch;
}

} // namespace

// ---- opened mods ----

ModHandle::ModHandle(const ModContext& context, ModManifest&& manifest_, config::Config&& config_,
                     std::vector<uint64_t>&& game_indices_, std::vector<ModContentTypeId>&& content_types_,
                     std::vector<char>&& thumbnail_)
    : manifest(std::move(manifest_)), config(std::move(config_)), content_types(std::move(content_types_)),
      thumbnail(std::move(thumbnail_)), game_indices(std::move(game_indices_)) {
    // One content type that forbids toggling is enough to pin the whole mod while a game runs. The
    // ids index the context's table unchecked, so they must come from `register_content_type` of
    // the same context.
    for (ModContentTypeId type : content_types) {
        if (!context.content_types()[type].allow_runtime_toggle) {
            runtime_toggleable = false;
        }
    }
}

// The mod's own code exports win over native library exports of the same name. Until `code_handle`
// is set, a name listed in `exports_by_name` cannot be resolved there and the lookup goes on to
// the native ones. `out` is written only on success.
bool ModHandle::get_export_function(const std::string& name, GenericFunction& out) const {
    if (auto it = exports_by_name.find(name); it != exports_by_name.end() && code_handle) {
        out = code_handle->get_function_handle(it->second);
        return true;
    }
    if (auto it = native_library_exports.find(name); it != native_library_exports.end()) {
        out = it->second;
        return true;
    }
    return false;
}

// Events are numbered within their mod and shifted by the base of the mod's code: with a base of
// 40, the local event 3 becomes 43. There is no base before the code handle exists, so the call
// fails until then.
bool ModHandle::get_global_event_index(const std::string& name, uint64_t& out) const {
    auto it = events_by_name.find(name);
    if (it == events_by_name.end() || !code_handle) {
        return false;
    }
    out = code_handle->get_base_event_index() + it->second;
    return true;
}

// ---- construction ----

ModContext::ModContext(std::chrono::milliseconds quiet_period) : quiet_period_(quiet_period) {
    // The built-in types and the container are registered first and the thread starts last,
    // because the registration functions take no lock. The empty type list given for "nrm" makes
    // such a package get checked for every registered content type, including those registered
    // later.
    code_content_type_id_ =
        register_content_type({"mod_syms.bin", false, &on_code_mod_enabled, nullptr, nullptr});
    rom_patch_content_type_id_ = register_content_type({"patch.bps", false, nullptr, nullptr, nullptr});
    register_container_type("nrm", {}, true, false);
    config_save_thread_ = std::thread(mod_config_save_thread, this);
}

ModContext::~ModContext() {
    // The end message is queued and the thread joined while the members still exist, since the
    // worker holds a pointer to this object. Destroying a `std::thread` that is still joinable
    // would terminate the process.
    forget_loaded_context(this);
    config_queue_.enqueue(ModConfigQueueEnd{});
    if (config_save_thread_.joinable()) {
        config_save_thread_.join();
    }
}

// The id is the position in `content_types_`, so entries must never be removed or reordered while
// ids are in use. Scan threads read this table without a lock, so no type may be registered during
// a scan.
ModContentTypeId ModContext::register_content_type(const ModContentType& type) {
    content_types_.push_back(type);
    return content_types_.size() - 1;
}

// Refuses unknown content type ids, an extension containing a dot and an extension that is already
// taken; the first registration stays. The key gets a leading dot to match what
// `path::extension()` returns, so "nrm" is stored as ".nrm". Something like "tar.gz" could never
// match, as `extension()` yields only ".gz".
bool ModContext::register_container_type(const std::string& extension,
                                         const std::vector<ModContentTypeId>& content_types,
                                         bool requires_manifest, bool find_content_root) {
    for (ModContentTypeId id : content_types) {
        if (id >= content_types_.size()) {
            return false;
        }
    }
    if (extension.find('.') != std::string::npos) {
        return false;
    }
    return container_types_
        .emplace("." + extension, ModContainerType{content_types, requires_manifest, find_content_root})
        .second;
}

const ModContainerType* ModContext::find_container_type(const std::string& dotted_extension) const {
    auto it = container_types_.find(dotted_extension);
    return it == container_types_.end() ? nullptr : &it->second;
}

// Games are numbered in the order of registration, from the size before the insertion: the first
// gets 0, the second 1. Registering the same id again changes nothing, so indices already stored
// in mods stay valid.
void ModContext::register_game(const std::string& mod_game_id) {
    mod_game_ids_.emplace(mod_game_id, mod_game_ids_.size());
}

// A later registration for the same id replaces the earlier one. `is_mod_incompatible` treats a
// reason of 0 as no incompatibility, so registering 0 lifts an entry.
void ModContext::register_incompatible_mod(const std::string& mod_id, int32_t reason,
                                           const Version& max_version) {
    incompatible_mods_[mod_id] = IncompatibleMod{reason, max_version};
}

void ModContext::set_mods_config_path(const std::filesystem::path& path) {
    std::lock_guard lock(context_mutex_);
    mods_config_path_ = path;
}

void ModContext::set_mod_config_directory(const std::filesystem::path& path) {
    std::lock_guard lock(context_mutex_);
    mod_config_directory_ = path;
}

std::string ModContext::open_error_text(int error_code) const {
    // The `mods::` qualifier reaches the free function; the bare name would find this member
    // instead.
    return mods::open_error_text(static_cast<ModOpenError>(error_code));
}

// ---- scanning ----

struct ModContext::PreparedMod {
    ModOpenError result = ModOpenError::Good; // a failure met while reading the package
    std::string param;
    // Set when an archive holds none of the content its container type looks for. It is not a
    // failure: `result` stays Good, so this flag has to be tested as well.
    bool not_a_mod = false;
    ModManifest manifest;
    config::Config config = config::Config::construct_mod_config();
    std::vector<ModContentTypeId> found_types;
    std::vector<char> thumbnail;
};

namespace {

// Helper threads of a scan: one per this many entries beyond the first, at most kMaxScanHelpers and
// never more than the cores the process may use beside the calling thread.
constexpr size_t kEntriesPerScanHelper = 4;
constexpr size_t kMaxScanHelpers = 3;

} // namespace

// Replaces the opened mods with those found in the folder and returns the packages that failed to
// open. Reading is spread over threads, while everything that depends on order, such as duplicate
// ids, is decided afterwards on the calling thread. A folder that cannot be listed gives an empty
// list, yet the previous mods are closed all the same.
std::vector<ModOpenFailure> ModContext::scan_mod_folder(const std::filesystem::path& folder) {
    // The previous scan's mods go on the scan's threads, beside the reading of the new ones, each thread
    // taking the next one before it reads packages: closing hundreds of archives is no serial step.
    std::vector<ModHandle> retired = take_opened_mods();
    std::atomic<size_t> next_retired{0};
    // The listing's entries know their own type, so only symbolic links cost a status call here.
    struct Listed {
        std::string name;
        std::filesystem::directory_entry entry;
    };
    std::vector<Listed> entries;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(Listed{it->path().filename().native(), *it});
    }
    // Byte order of the names, so the opening order (and which of two equal ids wins) never depends on
    // the file system.
    std::sort(entries.begin(), entries.end(),
              [](const Listed& a, const Listed& b) { return a.name < b.name; });
    {
        std::lock_guard lock(context_mutex_);
        opened_mods_.reserve(entries.size()); // no ModHandle moves while the list grows
        mod_order_.reserve(entries.size());
    }

    // Every package is read first, on a few threads when there are many (each taking the next entry);
    // the mods are then added one by one in the listing's order, so the outcome is the same as opening
    // them one after the other.
    struct Entry {
        bool skip = false; // not a mod by its kind or extension
        PreparedMod prepared;
        // An exception leaving a thread's function would end the process, so it is kept here and
        // rethrown by the calling thread.
        std::exception_ptr failure;
    };
    // Sized before any thread starts and never resized. Each thread writes only to the slots whose
    // index it drew from `next`, so the slots need no lock.
    std::vector<Entry> prepared(entries.size());
    std::atomic<size_t> next{0};
    const auto prepare_entries = [&] {
        // `fetch_add` hands each index to exactly one thread. The handle is moved into a local, so
        // the old mod is closed at the end of the loop body, on this thread and not when `retired`
        // goes out of scope.
        for (size_t i = next_retired.fetch_add(1); i < retired.size(); i = next_retired.fetch_add(1)) {
            [[maybe_unused]] const ModHandle gone = std::move(retired[i]); // leaves an empty handle behind
        }
        for (size_t i = next.fetch_add(1); i < entries.size(); i = next.fetch_add(1)) {
            Entry& out = prepared[i];
            try {
                const std::filesystem::directory_entry& entry = entries[i].entry;
                // The entry's own type questions, not status(), which always asks the file system again.
                std::error_code status_error;
                const bool regular = entry.is_regular_file(status_error);
                // The second question is asked only if the first one succeeded, because a
                // successful call clears `status_error` and would hide the earlier error. An entry
                // of unknown type is skipped, like one that is neither file nor folder.
                const bool directory = !regular && !status_error && entry.is_directory(status_error);
                if (!status_error && regular) {
                    const ModContainerType* container =
                        find_container_type(entry.path().extension().string());
                    if (container == nullptr) {
                        out.skip = true;
                        continue;
                    }
                    prepare_package(entry.path(), true, container->supported_content_types,
                                    container->requires_manifest, container->find_content_root, out.prepared);
                } else if (!status_error && directory) {
                    // A folder has no container type to describe it. It must therefore carry a
                    // manifest, is checked for every registered content type and gets no search
                    // for a content root.
                    prepare_package(entry.path(), false, {}, true, false, out.prepared);
                } else {
                    out.skip = true;
                }
            } catch (...) {
                out.failure = std::current_exception();
            }
        }
    };
    {
        std::vector<std::thread> helpers;
        // Declared after `helpers` and so destroyed before it, which joins the threads even when
        // an exception leaves this block. The end of the block also guarantees that every slot is
        // filled before the loop below reads it.
        struct JoinAll {
            std::vector<std::thread>& threads;
            ~JoinAll() {
                for (std::thread& thread : threads) {
                    thread.join();
                }
            }
        } join{helpers};
        // One to four entries need no helper, five bring the first and thirteen reach the limit of
        // three. The test for an empty list keeps `size() - 1` from wrapping around.
        const size_t wanted = std::min({kMaxScanHelpers, usable_cores() - 1,
                                        entries.empty() ? 0 : (entries.size() - 1) / kEntriesPerScanHelper});
        for (size_t h = 0; h < wanted; h++) {
            try {
                helpers.emplace_back(prepare_entries);
            } catch (const std::system_error&) {
                break; // fewer helpers: this thread takes whatever they leave
            }
        }
        prepare_entries();
    }

    // Every mod of the scan looks for its stored configuration in one listing of the folder.
    const std::unordered_set<std::string> config_names = list_mod_config_folder();
    // Points at a local, so `ForgetNames` resets it on every way out, including the rethrow below.
    // With a null pointer, `parse_mod_config_storage` looks at the disk itself, as it does for
    // mods opened outside a scan.
    scan_config_names_ = &config_names;
    struct ForgetNames {
        const std::unordered_set<std::string>*& names;
        ~ForgetNames() { names = nullptr; }
    } forget{scan_config_names_};
    std::vector<ModOpenFailure> failures;
    for (size_t i = 0; i < entries.size(); i++) {
        Entry& entry = prepared[i];
        // Rethrown in listing order, so which exception surfaces does not depend on thread timing.
        // Mods added before this entry stay open, and the failures gathered so far are lost to the
        // caller.
        if (entry.failure) {
            std::rethrow_exception(entry.failure);
        }
        const std::filesystem::path& path = entries[i].entry.path();
        const std::string stem = path.stem().string();
        if (entry.skip || entry.prepared.not_a_mod) {
            std::printf("Skipping non-mod %s%s\n", stem.c_str(), path.extension().c_str());
            continue;
        }
        std::string param;
        const ModOpenError result = add_prepared_mod(entry.prepared, param);
        std::printf("Opening mod %s\n", stem.c_str());
        if (result != ModOpenError::Good) {
            failures.push_back(ModOpenFailure{path, static_cast<int>(result), param});
        }
    }
    std::fflush(stdout);
    return failures;
}

// Opens one package outside a scan. For something that is not a mod it returns Good with
// `not_a_mod` set and adds nothing, so callers must look at both.
ModOpenError ModContext::open_mod_from_path(const std::filesystem::path& path, std::string& error_param,
                                            const std::vector<ModContentTypeId>& supported_content_types,
                                            bool requires_manifest, bool find_content_root, bool& not_a_mod) {
    not_a_mod = false;
    error_param.clear();
    std::error_code ec;
    // Asks about the path itself first, so a symbolic link whose target is gone is not reported as
    // ModMissing; it fails in one of the checks after this. A plain file or folder is spared the
    // second status call.
    const std::filesystem::file_status own = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::exists(own)) {
        return ModOpenError::ModMissing;
    }
    const std::filesystem::file_status status =
        std::filesystem::is_symlink(own) ? std::filesystem::status(path, ec) : own;
    if (ec) {
        return ModOpenError::ReadFailed;
    }
    if (!std::filesystem::is_regular_file(status) && !std::filesystem::is_directory(status)) {
        return ModOpenError::NotFileOrFolder;
    }
    PreparedMod prepared;
    prepare_package(path, std::filesystem::is_regular_file(status), supported_content_types,
                    requires_manifest, find_content_root, prepared);
    if (prepared.not_a_mod) {
        not_a_mod = true;
        return ModOpenError::Good;
    }
    return add_prepared_mod(prepared, error_param);
}

// Runs on several scan threads at once, so it reads only the registration tables and writes only
// to `out`. Failures are left in `out.result` and `out.param` for `add_prepared_mod` to report. An
// empty `supported_content_types` means every registered type, and it also switches off the search
// for a content root, which needs file names to look for.
void ModContext::prepare_package(const std::filesystem::path& path, bool archive,
                                 const std::vector<ModContentTypeId>& supported_content_types,
                                 bool requires_manifest, bool find_content_root, PreparedMod& out) const {
    out.manifest.mod_root_path = path;
    ModOpenError error = ModOpenError::Good;
    if (archive) {
        auto handle = std::make_unique<ZipModFileHandle>(path, error);
        if (error != ModOpenError::Good) {
            out.result = error;
            return;
        }
        if (find_content_root && !supported_content_types.empty()) {
            std::vector<std::string> names;
            for (ModContentTypeId id : supported_content_types) {
                names.push_back(content_types_[id].content_filename);
            }
            ZipContentRootResult root = find_zip_content_root(*handle, names);
            switch (root.code) {
            case ZipContentRootCode::NotFound:
                out.not_a_mod = true;
                return;
            case ZipContentRootCode::MultipleRoots:
            case ZipContentRootCode::InvalidRoot:
                // Both failures name the candidate folders in one parameter, joined as "a, b".
                for (size_t i = 0; i < root.roots.size(); i++) {
                    out.param += (i == 0 ? "" : ", ") + root.roots[i];
                }
                out.result = root.code == ZipContentRootCode::MultipleRoots
                                 ? ModOpenError::SeveralContentRoots
                                 : ModOpenError::ContentRootInvalid;
                return;
            case ZipContentRootCode::Found:
                // Must happen before `prepare_from_manifest`, which reads the manifest, the
                // content files and the thumbnail through this handle.
                handle->set_content_root(root.root);
                break;
            }
        }
        out.manifest.file_handle = std::move(handle);
    } else {
        auto handle = std::make_unique<LooseModFileHandle>(path, error, true);
        if (error != ModOpenError::Good) {
            out.result = error;
            return;
        }
        out.manifest.file_handle = std::move(handle);
    }
    prepare_from_manifest(supported_content_types, requires_manifest, out);
}

// Takes the same two steps as a package on disk, without a search for a content root. Any trouble
// opening the archive is reported as NotAZip, whatever the precise error was.
ModOpenError ModContext::open_mod_from_memory(const void* bytes, size_t size, std::string& error_param,
                                              const std::vector<ModContentTypeId>& supported_content_types,
                                              bool requires_manifest) {
    PreparedMod prepared;
    ModOpenError error = ModOpenError::Good;
    auto archive = std::make_unique<ZipModFileHandle>(bytes, size, error);
    if (error != ModOpenError::Good) {
        return ModOpenError::NotAZip;
    }
    prepared.manifest.file_handle = std::move(archive);
    prepare_from_manifest(supported_content_types, requires_manifest, prepared);
    return add_prepared_mod(prepared, error_param);
}

// Needs `out.manifest.file_handle` to be set, as it is used unchecked. It fills the manifest, the
// configuration, the content types present and the thumbnail, and touches no shared state, which
// lets scan threads run it side by side.
void ModContext::prepare_from_manifest(const std::vector<ModContentTypeId>& supported_content_types,
                                       bool requires_manifest, PreparedMod& out) const {
    ModManifest& manifest = out.manifest;
    ModFileHandle& files = *manifest.file_handle;
    bool exists = false;
    const std::vector<char> manifest_bytes = files.read_file("mod.json", exists);
    if (exists) {
        out.result = parse_manifest(manifest, manifest_bytes, out.param, &out.config);
        if (out.result != ModOpenError::Good) {
            return;
        }
    } else if (requires_manifest) {
        out.result = ModOpenError::NoManifest;
        return;
    } else {
        // Without a manifest the mod is named after its file, so "cool.zip" becomes "cool", and it
        // belongs to every game registered so far. The minimum version 0.0.0 keeps `load_mod` from
        // turning it away as too new for the program.
        manifest.mod_id = manifest.mod_root_path.stem().string();
        manifest.display_name = manifest.mod_id;
        manifest.authors = {"Unknown"};
        manifest.minimum_recomp_version = Version{0, 0, 0, {}};
        manifest.version = Version{0, 0, 0, {}};
        manifest.enabled_by_default = true;
        manifest.custom_gamemode = false;
        std::vector<std::pair<uint64_t, std::string>> games;
        for (const auto& [id, index] : mod_game_ids_) {
            games.emplace_back(index, id);
        }
        // Sorts by the index in each pair, which puts the games in registration order whatever
        // order the map yields.
        std::sort(games.begin(), games.end());
        for (auto& game : games) {
            manifest.game_ids.push_back(std::move(game.second));
        }
    }

    // The order of `found_types` is later the order in which the mod's callbacks run: registration
    // order here, the container's own order in the other branch. Finding none is no error; the mod
    // opens without content.
    if (supported_content_types.empty()) {
        for (ModContentTypeId id = 0; id < content_types_.size(); id++) {
            if (files.file_exists(content_types_[id].content_filename)) {
                out.found_types.push_back(id);
            }
        }
    } else {
        for (ModContentTypeId id : supported_content_types) {
            if (files.file_exists(content_types_[id].content_filename)) {
                out.found_types.push_back(id);
            }
        }
    }
    // The DDS picture is preferred, and the PNG is read only when there is none. `exists` is
    // reused from the manifest and no longer speaks of it after this line.
    out.thumbnail = files.read_file("thumb.dds", exists);
    if (!exists) {
        out.thumbnail = files.read_file("thumb.png", exists);
    }
    files.release_open_cache();
}

// The serial half of opening a mod. It fills `opened_mod_ids_` without a lock and hands out
// positions, so two threads must not run it at once. It moves the contents out of `prepared`,
// which can be used only once.
ModOpenError ModContext::add_prepared_mod(PreparedMod& prepared, std::string& error_param) {
    if (prepared.result != ModOpenError::Good) {
        error_param = prepared.param;
        return prepared.result;
    }
    ModManifest& manifest = prepared.manifest;
    // The first mod to claim an id keeps it. In a scan that is the one whose file name sorts first
    // in byte order.
    if (!opened_mod_ids_.insert(manifest.mod_id).second) {
        error_param = manifest.mod_id;
        return ModOpenError::DuplicateModId;
    }
    std::vector<uint64_t> game_indices;
    // A single game that is not registered refuses the whole mod, and that game's id becomes the
    // error parameter. Games must therefore be registered before mods are opened.
    for (const std::string& game : manifest.game_ids) {
        auto it = mod_game_ids_.find(game);
        if (it == mod_game_ids_.end()) {
            error_param = game;
            return ModOpenError::OtherGame;
        }
        game_indices.push_back(it->second);
    }

    config::Config& config = prepared.config;
    // The id has to be set before the stored values are read, because `parse_mod_config_storage`
    // takes the file name from the configuration. Its result is ignored on purpose of order here:
    // a refused file does not keep the mod from opening.
    config.set_id(manifest.mod_id);
    config.set_mod_version(manifest.version.to_string());
    parse_mod_config_storage(manifest.mod_id, config, scan_config_names_);

    // Taken only now, so no disk access happens under the lock. `index` is the position the mod
    // gets from `emplace_back` below, and the maps are filled first because that call moves the
    // manifest away.
    std::lock_guard lock(context_mutex_);
    const size_t index = opened_mods_.size();
    opened_mods_by_id_.emplace(manifest.mod_id, index);
    opened_mods_by_filename_.emplace(manifest.mod_root_path.filename().string(), index);
    opened_mods_.emplace_back(*this, std::move(manifest), std::move(config), std::move(game_indices),
                              std::move(prepared.found_types), std::move(prepared.thumbnail));
    // A new mod goes to the end of the order. `mod_order_positions_` is not extended here, so
    // `get_mod_order_index` can answer -1 for it until the positions are next rebuilt.
    mod_order_.push_back(index);
    return ModOpenError::Good;
}

void ModContext::close_mods() {
    take_opened_mods(); // destroyed here, once the locks are released
}

// Empties the list by swapping, so the slow destruction of the mods happens in the caller, after
// both locks are released. `mod_config_mutex_` is taken inside `context_mutex_`; code needing both
// must keep that order. The loaded-mod tables hold positions in this list and are not cleared
// here, so no game may be loaded at this point.
std::vector<ModHandle> ModContext::take_opened_mods() {
    std::vector<ModHandle> taken;
    std::lock_guard lock(context_mutex_);
    opened_mods_by_id_.clear();
    opened_mods_by_filename_.clear();
    {
        std::lock_guard config_lock(mod_config_mutex_);
        taken.swap(opened_mods_);
    }
    mod_order_.clear();
    mod_order_positions_.clear();
    opened_mod_ids_.clear();
    enabled_mods_.clear();
    auto_enabled_mods_.clear();
    return taken;
}

// Applies the stored list to the opened mods, so it has to run after a scan. The file is read into
// locals between two short locks, and only then are the game mode and the order published.
void ModContext::load_mods_config() {
    std::string game_mode;
    {
        std::lock_guard lock(context_mutex_);
        game_mode = latest_game_mode_;
    }
    std::unordered_set<std::string> enabled;
    std::vector<std::string> stored_order;
    read_mod_list(mods_config_path_, game_mode, enabled, stored_order);

    std::vector<std::string> to_enable;
    {
        std::lock_guard lock(context_mutex_);
        latest_game_mode_ = game_mode;
        std::vector<std::string> ids;
        for (const ModHandle& mod : opened_mods_) {
            ids.push_back(mod.manifest.mod_id);
        }
        std::vector<bool> listed;
        rebuild_mod_order(ids, stored_order, mod_order_, mod_order_positions_, listed);
        for (size_t i = 0; i < opened_mods_.size(); i++) {
            const ModManifest& manifest = opened_mods_[i].manifest;
            // A mod missing from the stored order is new and follows its own default. One that is
            // listed but not enabled was switched off and stays off, even if its manifest asks for
            // `enabled_by_default`.
            if (enabled.contains(manifest.mod_id) || (!listed[i] && manifest.enabled_by_default)) {
                to_enable.push_back(manifest.mod_id);
            }
        }
    }
    // Done after the lock is released, since `enable_mod` takes it itself. The last argument keeps
    // the values just read from being queued for saving again.
    for (const std::string& id : to_enable) {
        enable_mod(id, true, false);
    }
}

// ---- enabling ----

bool ModContext::is_mod_incompatible(const std::string& mod_id, const Version& version) const {
    // A version up to and including the registered maximum is incompatible: with a maximum of
    // 1.2.0, 1.2.0 is refused and 1.2.1 is accepted. A maximum of -1.-1.-1 without a suffix covers
    // every version.
    auto it = incompatible_mods_.find(mod_id);
    if (it == incompatible_mods_.end() || it->second.reason == 0) {
        return false;
    }
    const Version& max = it->second.max_version;
    if (max.major == -1 && max.minor == -1 && max.patch == -1 && max.suffix.empty()) {
        return true;
    }
    return !version_below(max, version);
}

const ModHandle* ModContext::find_opened(const std::string& mod_id) const {
    auto it = opened_mods_by_id_.find(mod_id);
    return it == opened_mods_by_id_.end() ? nullptr : &opened_mods_[it->second];
}

bool ModContext::is_active(const std::string& mod_id) const {
    return enabled_mods_.contains(mod_id) || auto_enabled_mods_.contains(mod_id);
}

// Collects everything `root` needs, directly or through other mods. `into` is both the result and
// the record of what was visited, so rings of dependencies end: if A needs B and B needs A, a walk
// from A adds B and then A itself. An id already in `into` is not followed again. An id that no
// opened mod has is still added, but leads nowhere. Optional and incompatible dependencies are
// neither added nor followed.
template <typename OnAdded>
void ModContext::walk_required(const std::string& root, std::unordered_set<std::string>& into,
                               OnAdded on_added) const {
    std::vector<std::string> stack{root};
    while (!stack.empty()) {
        const std::string id = std::move(stack.back());
        stack.pop_back();
        const ModHandle* mod = find_opened(id);
        if (mod == nullptr) {
            continue;
        }
        for (const Dependency& dependency : mod->manifest.dependencies) {
            if (dependency.optional || into.contains(dependency.mod_id) ||
                is_mod_incompatible(dependency.mod_id, dependency.version)) {
                continue;
            }
            into.insert(dependency.mod_id);
            stack.push_back(dependency.mod_id);
            on_added(dependency.mod_id);
        }
    }
}

// Ids come from the dependency walk too and may belong to no opened mod; those are passed over.
// `enable_mod` calls this with `context_mutex_` held, so the callbacks run under that lock.
void ModContext::call_enabled(const std::string& mod_id) {
    const ModHandle* mod = find_opened(mod_id);
    if (mod == nullptr) {
        return;
    }
    for (ModContentTypeId type : mod->content_types) {
        if (content_types_[type].on_enabled != nullptr) {
            content_types_[type].on_enabled(*this, *mod);
        }
    }
}

void ModContext::call_disabled(const std::string& mod_id) {
    const ModHandle* mod = find_opened(mod_id);
    if (mod == nullptr) {
        return;
    }
    for (ModContentTypeId type : mod->content_types) {
        if (content_types_[type].on_disabled != nullptr) {
            content_types_[type].on_disabled(*this, *mod);
        }
    }
}

// Does nothing, without a report, for an unknown or incompatible mod. While a game is loaded it
// also refuses mods that cannot be toggled at run time or do not belong to that game. A call that
// passes these checks but changes nothing still queues a save when asked to.
void ModContext::enable_mod(const std::string& mod_id, bool enabled, bool trigger_save) {
    std::lock_guard lock(context_mutex_);
    const ModHandle* mod = find_opened(mod_id);
    if (mod == nullptr) {
        return;
    }
    const bool loaded = loaded_game_index_ != -1;
    if (loaded && (!mod->runtime_toggleable ||
                   std::find(mod->game_indices.begin(), mod->game_indices.end(),
                             static_cast<uint64_t>(loaded_game_index_)) == mod->game_indices.end())) {
        return;
    }
    if (is_mod_incompatible(mod_id, mod->manifest.version)) {
        return;
    }

    // Callbacks run only for mods whose activity changes: a mod that was auto-enabled is already
    // active when the user enables it, and one that stays auto-enabled stays active when disabled.
    if (enabled) {
        // Has to be read before the insertion on the next line, after which the mod always counts
        // as active.
        const bool was_active = is_active(mod_id);
        if (enabled_mods_.insert(mod_id).second) {
            if (loaded && !was_active) {
                call_enabled(mod_id);
            }
            // Gathered during the walk and called afterwards, so each callback sees the complete
            // set of active mods. Dependencies the user had enabled already are left out, as their
            // activity does not change.
            std::vector<std::string> newly_active;
            walk_required(mod_id, auto_enabled_mods_, [&](const std::string& id) {
                if (!enabled_mods_.contains(id)) {
                    newly_active.push_back(id);
                }
            });
            if (loaded) {
                for (const std::string& id : newly_active) {
                    call_enabled(id);
                }
            }
        }
    } else if (enabled_mods_.erase(mod_id) != 0) {
        // Dependencies can be shared, so the set is rebuilt from the mods still enabled and not
        // reduced by one mod's needs. If A and B both need C, disabling A keeps C, and disabling B
        // as well drops it.
        std::unordered_set<std::string> recomputed;
        for (const std::string& id : enabled_mods_) {
            walk_required(id, recomputed, [](const std::string&) {});
        }
        if (loaded) {
            if (!recomputed.contains(mod_id)) {
                call_disabled(mod_id);
            }
            // Compares the old automatic set with the new one, which is why `auto_enabled_mods_`
            // is replaced only after this loop. `mod_id` is left out because it was dealt with
            // just above and would otherwise get its callback twice.
            for (const std::string& id : auto_enabled_mods_) {
                if (id != mod_id && !recomputed.contains(id) && !enabled_mods_.contains(id)) {
                    call_disabled(id);
                }
            }
        }
        auto_enabled_mods_ = std::move(recomputed);
    }
    if (trigger_save) {
        config_queue_.enqueue(ModConfigQueueSave{});
    }
}

// ---- queries ----

std::string ModContext::get_mod_display_name(size_t index) const {
    // This index, like those of the next getters, is a position in `opened_mods_` and is not
    // checked. It is not the place in the mod order, which `get_mod_order_index` gives.
    return opened_mods_[index].manifest.display_name;
}

std::filesystem::path ModContext::get_mod_path(size_t index) const {
    return opened_mods_[index].manifest.mod_root_path;
}

std::string ModContext::get_mod_id(size_t index) const {
    return opened_mods_[index].manifest.mod_id;
}

Version ModContext::get_mod_version(size_t index) const {
    return opened_mods_[index].manifest.version;
}

int64_t ModContext::get_mod_order_index(size_t index) const {
    return index < mod_order_positions_.size() ? mod_order_positions_[index] : -1;
}

// Asks about loaded mods, so a dependency that is merely opened or enabled counts as NotLoaded.
// The declared version is a minimum: if 1.2.0 is asked for, a loaded 1.2.0 is Met and 1.1.9 is
// VersionTooOld.
DependencyStatus ModContext::is_dependency_met(size_t index, const std::string& dependency_id) const {
    const ModManifest& manifest = opened_mods_[index].manifest;
    auto declared = manifest.dependencies_by_id.find(dependency_id);
    if (declared == manifest.dependencies_by_id.end()) {
        return DependencyStatus::NotDeclared;
    }
    auto loaded = loaded_mods_by_id_.find(dependency_id);
    if (loaded == loaded_mods_by_id_.end()) {
        return DependencyStatus::NotLoaded;
    }
    if (version_below(opened_mods_[loaded->second].manifest.version,
                      manifest.dependencies[declared->second].version)) {
        return DependencyStatus::VersionTooOld;
    }
    return DependencyStatus::Met;
}

config::ConfigValueVariant ModContext::get_mod_config_value(size_t index, const std::string& option_id) {
    // This lock alone keeps `take_opened_mods` from swapping the list away during the read. An
    // index out of range gives an empty value here, unlike in the getters above.
    std::lock_guard lock(mod_config_mutex_);
    if (index >= opened_mods_.size()) {
        return std::monostate{};
    }
    return opened_mods_[index].config.get_option_value(option_id);
}

// Returns the place in the mod order, not the position in `opened_mods_`, so the result must not
// be passed to the getters that take an index. -1 means the mod is unknown or has no place yet.
int64_t ModContext::find_mod_index(const std::string& mod_id) const {
    auto it = opened_mods_by_id_.find(mod_id);
    return it == opened_mods_by_id_.end() ? -1 : get_mod_order_index(it->second);
}

bool ModContext::is_mod_enabled(const std::string& mod_id) const {
    return enabled_mods_.contains(mod_id);
}

bool ModContext::is_mod_auto_enabled(const std::string& mod_id) const {
    return auto_enabled_mods_.contains(mod_id);
}

// Looks only at the id; whether a given version is affected is for `is_mod_incompatible` to say. 0
// means nothing is registered or the reason itself is 0.
int32_t ModContext::get_incompatibility_reason(const std::string& mod_id) const {
    auto it = incompatible_mods_.find(mod_id);
    return it == incompatible_mods_.end() ? 0 : it->second.reason;
}

std::filesystem::path ModContext::get_mod_filename(const std::string& mod_id) const {
    const ModHandle* mod = find_opened(mod_id);
    return mod == nullptr ? std::filesystem::path{} : mod->manifest.mod_root_path;
}

// An empty string can mean an unknown mod, one without a file handle or simply an empty root.
std::string ModContext::get_mod_content_root(const std::string& mod_id) const {
    const ModHandle* mod = find_opened(mod_id);
    return mod == nullptr || !mod->manifest.file_handle ? std::string{}
                                                        : mod->manifest.file_handle->get_content_root();
}

namespace {
// The values are matched to the fields of ModDetails by position. Several neighbours are strings,
// so a changed order on either side could still compile and swap them.
ModDetails details_of(const ModHandle& mod) {
    const ModManifest& m = mod.manifest;
    return ModDetails{
        m.mod_id,  m.display_name, m.description,          m.short_description,  m.version,
        m.authors, m.dependencies, mod.runtime_toggleable, m.enabled_by_default, m.custom_gamemode};
}
} // namespace

std::optional<ModDetails> ModContext::get_details_for_mod(const std::string& mod_id) const {
    const ModHandle* mod = find_opened(mod_id);
    if (mod == nullptr) {
        return std::nullopt;
    }
    return details_of(*mod);
}

// The pointer leads into `opened_mods_` and dies when the mods are closed or scanned anew, or when
// the list has to grow. Null for an unknown mod.
config::Config* ModContext::get_mod_config(const std::string& mod_id) {
    auto it = opened_mods_by_id_.find(mod_id);
    return it == opened_mods_by_id_.end() ? nullptr : &opened_mods_[it->second].config;
}

const config::ConfigSchema& ModContext::get_mod_config_schema(const std::string& mod_id) const {
    const ModHandle* mod = find_opened(mod_id);
    // The empty schema is a member so that the returned reference stays valid after the call. A
    // reference to an opened mod's schema lasts only as long as that mod's place in the list.
    return mod == nullptr ? empty_config_schema_ : mod->config.get_schema();
}

const std::vector<char>& ModContext::get_mod_thumbnail(const std::string& mod_id) const {
    const ModHandle* mod = find_opened(mod_id);
    return mod == nullptr ? empty_thumbnail_ : mod->thumbnail;
}

config::ConfigValueVariant ModContext::get_mod_config_value_by_id(const std::string& mod_id,
                                                                  const std::string& option_id) {
    auto it = opened_mods_by_id_.find(mod_id);
    if (it == opened_mods_by_id_.end()) {
        return std::monostate{};
    }
    return get_mod_config_value(it->second, option_id);
}

std::string ModContext::get_mod_id_from_filename(const std::filesystem::path& filename) const {
    // The key is the bare file name with its extension, so "cool.nrm" can match while a full path
    // or "cool" alone does not.
    auto it = opened_mods_by_filename_.find(filename.string());
    return it == opened_mods_by_filename_.end() ? std::string{} : opened_mods_[it->second].manifest.mod_id;
}

std::optional<uint64_t> ModContext::game_index_of(const std::string& game_id) const {
    auto it = mod_game_ids_.find(game_id);
    return it == mod_game_ids_.end() ? std::nullopt : std::optional<uint64_t>(it->second);
}

// No game index means no filter, and every mod matches. Callers have to sort out unknown game ids
// beforehand, because `game_index_of` answers those with nothing as well.
bool ModContext::mod_has_game(const ModHandle& mod, std::optional<uint64_t> game_index) const {
    return !game_index ||
           std::find(mod.game_indices.begin(), mod.game_indices.end(), *game_index) != mod.game_indices.end();
}

std::vector<ModDetails> ModContext::get_all_mod_details(const std::string& game_id) const {
    std::vector<ModDetails> result;
    const std::optional<uint64_t> game = game_index_of(game_id);
    // An empty id asks for the mods of all games, an unknown one gets an empty list. Without this
    // test the unknown id would also pass as no filter.
    if (!game_id.empty() && !game) {
        return result;
    }
    for (size_t index : mod_order_) {
        if (mod_has_game(opened_mods_[index], game)) {
            result.push_back(details_of(opened_mods_[index]));
        }
    }
    return result;
}

uint64_t ModContext::count_custom_gamemode_mods(const std::string& game_id, bool include_inactive) const {
    const std::optional<uint64_t> game = game_index_of(game_id);
    if (!game_id.empty() && !game) {
        return 0;
    }
    uint64_t count = 0;
    for (const ModHandle& mod : opened_mods_) {
        if (mod.manifest.custom_gamemode && mod_has_game(mod, game) &&
            (include_inactive || is_active(mod.manifest.mod_id))) {
            count++;
        }
    }
    return count;
}

// ---- order and game mode ----

void ModContext::set_mod_index(const std::string& game_id, const std::string& mod_id, uint64_t target) {
    // `target` counts only mods of the given game, or all mods when `game_id` is empty. In the
    // order A, B, C, moving C to 0 gives C, A, B, and moving A to 2 gives B, C, A. A target beyond
    // the last entry puts the mod at the very end.
    std::lock_guard lock(context_mutex_);
    auto found = opened_mods_by_id_.find(mod_id);
    if (found == opened_mods_by_id_.end()) {
        return;
    }
    const size_t moved = found->second;
    const std::optional<uint64_t> game = game_id.empty() ? std::nullopt : game_index_of(game_id);
    if (!game_id.empty() && !game) {
        return; // an unregistered game has no entries to move among
    }
    // Take the mod out, then insert it before the game's entry that sits at `target` among the others.
    std::vector<size_t> others;
    others.reserve(mod_order_.size());
    size_t own_count_before = 0; // the game's other entries before the mod's own place
    bool seen_own = false;
    for (size_t index : mod_order_) {
        if (index == moved) {
            seen_own = true;
            continue;
        }
        if (!seen_own && mod_has_game(opened_mods_[index], game)) {
            own_count_before++;
        }
        others.push_back(index);
    }
    // A mod already at its target stays exactly where it is. Reinserting it could carry it past
    // neighbouring mods of other games, although its place within its own game would be the same.
    if (own_count_before != target) {
        uint64_t count = 0;
        auto insert_at = others.end();
        for (auto it = others.begin(); it != others.end(); ++it) {
            if (mod_has_game(opened_mods_[*it], game)) {
                if (count == target) {
                    insert_at = it;
                    break;
                }
                count++;
            }
        }
        others.insert(insert_at, moved);
        mod_order_ = std::move(others);
    }
    // The positions are rebuilt before the callbacks, so these see the new order. Both steps and
    // the save happen even if the mod did not move, and the callbacks run with `context_mutex_`
    // held.
    fill_mod_positions(mod_order_, opened_mods_.size(), mod_order_positions_);
    for (ModContentTypeId type : opened_mods_[moved].content_types) {
        if (content_types_[type].on_reordered != nullptr) {
            content_types_[type].on_reordered(*this);
        }
    }
    config_queue_.enqueue(ModConfigQueueSave{});
}

std::string ModContext::get_latest_game_mode() const {
    std::lock_guard lock(context_mutex_);
    return latest_game_mode_;
}

void ModContext::set_latest_game_mode(const std::string& game_mode_id) {
    {
        // The queued message carries no id, so the new mode has to be stored before it is sent.
        std::lock_guard lock(context_mutex_);
        latest_game_mode_ = game_mode_id;
    }
    config_queue_.enqueue(ModConfigSetLatestGamemode{});
}

// ---- loading state ----

void ModContext::set_loaded_game(int64_t game_index) {
    // -1 stands for no loaded game; `enable_mod` then stops running callbacks and lifts its
    // run-time limits. The loaded tables are emptied only in that case, so the end of one game has
    // to be announced before the mods of the next are added.
    std::lock_guard lock(context_mutex_);
    loaded_game_index_ = game_index;
    if (game_index == -1) {
        loaded_mods_by_id_.clear();
        loaded_code_mods_.clear();
    }
}

// Has to come before `load_mod` for the same mod, because `on_code_mod_enabled` finds the mod
// through this table.
void ModContext::add_loaded_mod(size_t opened_index) {
    std::lock_guard lock(context_mutex_);
    loaded_mods_by_id_[opened_mods_[opened_index].manifest.mod_id] = opened_index;
}

// Drops the section addresses of an earlier load, then refuses a mod that needs a newer program,
// before any callback has run. The version needed goes into `error_param`. With a program at
// 1.3.0, a minimum of 1.3.0 loads and 1.4.0 does not.
ModLoadError ModContext::load_mod(size_t opened_index, std::string& error_param) {
    ModHandle& mod = opened_mods_[opened_index];
    mod.section_load_addresses.clear();
    if (version_below(program_version_, mod.manifest.minimum_recomp_version)) {
        error_param = mod.manifest.minimum_recomp_version.to_string();
        return ModLoadError::NeedsNewerRuntime;
    }
    for (ModContentTypeId type : mod.content_types) {
        if (content_types_[type].on_enabled != nullptr) {
            content_types_[type].on_enabled(*this, mod);
        }
    }
    return ModLoadError::Good;
}

// Lists code mods in the order they are enabled, by their position in `opened_mods_`. A mod that
// is not in the loaded table is ignored, for instance a dependency switched on while the game is
// already running.
void ModContext::on_code_mod_enabled(ModContext& context, const ModHandle& mod) {
    auto it = context.loaded_mods_by_id_.find(mod.manifest.mod_id);
    if (it != context.loaded_mods_by_id_.end()) {
        context.loaded_code_mods_.push_back(it->second);
    }
}

} // namespace recomp::mods
