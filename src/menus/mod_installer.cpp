/*
 * Installs mods in two phases, so that installed files stay untouched until the caller decides.
 * start_mod_installation opens each given archive, stages it whole or entry by entry under a
 * ".new" name beside its final path, and fills the installation with pending records and error
 * texts. After that the caller runs either finish_pending_mod_installs, which renames the staged
 * files into place, or cancel_pending_mod_installs, which deletes them. One Staging object is
 * shared by all archives of a request and carries the claimed paths and the bytes used so far.
 */
#include "menus/mod_installer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <system_error>

#include "mods/file_handle.h"
#include "mods/manifest.h"
#include "mods/mod_api.h"
#include "mods/mod_errors.h"
#include "runtime/app_folder.h"
#include "runtime/mods_front/mod_front.h"

namespace recompui {

namespace fs = std::filesystem;
using recomp::mods::ModOpenError;
using recomp::mods::ZipModFileHandle;

namespace {

// The one copy of the limits for the whole process, created on first use. It is returned by
// reference so that set_mod_install_limits can overwrite it; no lock guards it.
ModInstallLimits& limits() {
    static ModInstallLimits current;
    return current;
}

std::string file_name_of(const fs::path& path) {
    return path.filename().string();
}

// Going through u8string makes the bytes UTF-8 on every platform. Only the last extension is
// dropped: "pack.v2.rtz" gives "pack.v2".
std::string stem_utf8(const fs::path& path) {
    std::u8string text = path.stem().u8string();
    return std::string(text.begin(), text.end());
}

// The suffix goes after the full name and does not replace the extension, so "a.rtz" and "a.nrm"
// get the separate staged names "a.rtz.new" and "a.nrm.new". It is appended byte by byte and so
// should be plain ASCII.
fs::path with_suffix(const fs::path& path, const char* suffix) {
    std::u8string text = path.u8string();
    for (const char* c = suffix; *c != '\0'; ++c) {
        text.push_back(char8_t(*c));
    }
    return fs::path(text);
}

bool is_package_extension(const fs::path& path) {
    return path.extension() == ".rtz" || path.extension() == ".nrm";
}

// The error_code overload does not throw on a file system error, and a file that is already gone
// is no error, so callers can use this for cleanup without checking first.
void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// A path that cannot be examined counts as not existing.
bool exists_quietly(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// The incompatibility message, or empty when the mod system knows nothing against the version.
std::string incompatibility_of(const std::string& mod_id, const recomp::Version& version,
                               const fs::path& named) {
    // An empty id means that no manifest was parsed and no fallback applied, so there is nothing
    // to look up.
    if (mod_id.empty() || !recomp::mods::is_mod_incompatible(mod_id, version)) {
        return {};
    }
    std::string text = "Ignoring ";
    text += file_name_of(named);
    text += " for installation. ";
    text += recomp::mods::get_incompatibility_reason_text(recomp::mods::get_incompatibility_reason(mod_id));
    return text;
}

// Fills the record from the archive's "mod.json": true when it parsed, false when it did not; absent
// when there is none.
enum class ManifestRead { Absent, Parsed, Broken };
ManifestRead read_manifest(ZipModFileHandle& archive, PendingModInstall& record) {
    bool exists = false;
    std::vector<char> bytes = archive.read_file("mod.json", exists);
    if (!exists) {
        // An entry that is there but could not be read is Broken, not Absent. The difference
        // matters to the callers: only Absent lets them accept an archive by its "ro64.json"
        // instead.
        return archive.file_exists("mod.json") ? ManifestRead::Broken : ManifestRead::Absent;
    }
    recomp::mods::ModManifest manifest;
    std::string param;
    // The record is filled only after a successful parse, so a broken manifest leaves the id empty
    // and the later incompatibility check finds nothing to report.
    if (recomp::mods::parse_manifest(manifest, bytes, param, nullptr) != ModOpenError::Good) {
        return ManifestRead::Broken;
    }
    record.mod_id = manifest.mod_id;
    record.display_name = manifest.display_name;
    record.version = manifest.version;
    return ManifestRead::Parsed;
}

bool has_top_level_entry_ignoring_case(const ZipModFileHandle& archive, const std::string& wanted) {
    for (uint64_t i = 0; i < archive.entry_count(); ++i) {
        std::string name;
        // Comparing the whole name keeps the match at the top level: "sub/ro64.json" has 13
        // characters against 9 and is passed over.
        if (!archive.entry_name(i, name) || name.size() != wanted.size()) {
            continue;
        }
        // tolower needs the cast, because a negative char value would be undefined behaviour.
        if (std::equal(name.begin(), name.end(), wanted.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return true;
        }
    }
    return false;
}

// The final path of a bundle entry inside the mods folder, or empty when the name must be passed
// over: absolute, a drive or root, "." or ".." components, a backslash, or a folder on the way that
// is a symbolic link.
fs::path entry_target(const fs::path& mods, const std::string& name) {
    // A name that ends in '/' is a folder entry and has no content to stage.
    if (name.empty() || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos ||
        !recomp::mods::is_safe_relative_name(name) || name.back() == '/') {
        return {};
    }
    fs::path relative(std::u8string(name.begin(), name.end()));
    if (relative.has_root_name() || relative.has_root_directory()) {
        return {};
    }
    // Tests each folder on the way but not the last component, which is the file itself: for
    // "sub/a.nrm" only mods/sub is looked at. Writing through a linked folder could land outside
    // the mods folder. A folder that does not exist is not a link and passes.
    fs::path walk = mods;
    for (auto it = relative.begin(); it != relative.end(); ++it) {
        if (std::next(it) == relative.end()) {
            break;
        }
        walk /= *it;
        std::error_code ec;
        if (fs::is_symlink(walk, ec)) {
            return {};
        }
    }
    return mods / relative;
}

// The whole installation's state while phase one runs.
struct Staging {
    ModInstallation& out;
    fs::path mods;
    std::set<fs::path> targets; // every final path staged so far in this installation
    uint64_t total_bytes = 0;

    // Refuses a target staged already in this installation; true when it is new.
    bool claim(const fs::path& target) {
        // Two records for one final path would share a single staged file, so the second one is
        // refused with an error and the first one stays.
        if (!targets.insert(target).second) {
            out.errors.push_back(file_name_of(target) + " is included more than once.");
            return false;
        }
        return true;
    }

    // Streams one entry to `staged`; false (staged copy removed) on any failure or past a limit.
    bool extract(ZipModFileHandle& archive, uint64_t index, const fs::path& staged, bool& could_create) {
        // Tells the caller whether the file could be opened at all, so that it can choose between
        // the "unable to write" and the "failed to install" message.
        could_create = false;
        std::FILE* file = std::fopen(staged.c_str(), "wb");
        if (file == nullptr) {
            return false;
        }
        could_create = true;
        bool write_failed = false;
        uint64_t entry_limit = limits().per_entry;
        // What is left for this installation, held at 0 once it is used up, since the unsigned
        // subtraction would otherwise wrap. With a limit of 100, 70 bytes used and an entry limit
        // of 50, room is 30 and the entry may take at most 30.
        uint64_t room = limits().per_installation > total_bytes ? limits().per_installation - total_bytes : 0;
        uint64_t written = 0;
        bool ok = archive.extract_entry(index, std::min(entry_limit, room),
                                        [&](uint64_t offset, const char* data, size_t length) {
                                            if (std::fseek(file, long(offset), SEEK_SET) != 0 ||
                                                std::fwrite(data, 1, length, file) != length) {
                                                // Remembered separately, so a failed write counts as
                                                // a failure whatever extract_entry returns.
                                                write_failed = true;
                                                return false;
                                            }
                                            written += length;
                                            return true;
                                        });
        // Closing flushes the buffered data, so a full disk may show up only here. The file also
        // has to be closed before it is removed, as Windows does not delete a file opened this
        // way.
        if (std::fclose(file) != 0) {
            write_failed = true;
        }
        if (!ok || write_failed) {
            remove_quietly(staged);
            return false;
        }
        total_bytes += written;
        return true;
    }
};

// Keeps the archive as a single file under its own name. All checks on its content come before the
// copy, so a refused archive has not used up any of the byte limit or claimed its target.
void stage_whole_archive(Staging& staging, const fs::path& source, ZipModFileHandle& archive) {
    fs::path target = staging.mods / source.filename();
    fs::path staged = staged_path(target);
    PendingModInstall record;
    bool valid = false;
    ManifestRead manifest = read_manifest(archive, record);
    if (manifest == ManifestRead::Parsed) {
        record.target_path = target;
        valid = true;
    } else if (manifest == ManifestRead::Absent &&
               (source.extension() == ".rtz" || source.extension() == ".zip") &&
               archive.file_exists("ro64.json")) {
        // Without a manifest the file name has to identify the mod: "Forest.rtz" becomes id and
        // display name "Forest" with version 0.0.0. A ".nrm" file does not get this fallback and
        // needs a manifest that parses.
        record.mod_id = record.display_name = stem_utf8(target);
        record.version = recomp::Version{0, 0, 0, {}};
        record.target_path = target;
        valid = true;
    }
    if (std::string reason = incompatibility_of(record.mod_id, record.version, source); !reason.empty()) {
        staging.out.errors.push_back(reason);
        return;
    }
    if (!valid) {
        staging.out.errors.push_back(source.string() + " is not a mod.");
        remove_quietly(staged);
        return;
    }
    if (!staging.claim(target)) {
        return;
    }
    uint64_t size = 0;
    std::error_code ec;
    size = fs::file_size(source, ec);
    // The inner min keeps the remaining room from going below zero: with a limit of 100 and 120
    // bytes used, room is 0 and any file with content is refused. The order of the tests means
    // that the copy starts only when the size is known and fits. copy_options::none makes an
    // existing staged file an error instead of overwriting it.
    if (ec || size > limits().per_installation - std::min(limits().per_installation, staging.total_bytes) ||
        !fs::copy_file(source, staged, fs::copy_options::none, ec) || ec) {
        staging.out.errors.push_back("Unable to install " + file_name_of(source) + " to mod directory.");
        return;
    }
    staging.total_bytes += size;
    // Describes the state at staging time for the caller; commit_staged_file looks for the target
    // again by itself.
    record.replaces_existing = exists_quietly(target);
    staging.out.pending_installs.push_back(std::move(record));
}

// Picks the packages and native libraries out of a bundle and passes over other entries without an
// error. Libraries are collected first and given to a package after the loop, because they may
// come before it in the archive.
void stage_bundle_entries(Staging& staging, const fs::path& source, ZipModFileHandle& archive) {
    bool found = false;
    // An index and not a pointer, since pending_installs can move its elements when it grows.
    int64_t first_package = -1;
    std::vector<fs::path> libraries;
    for (uint64_t index = 0; index < archive.entry_count(); ++index) {
        std::string name;
        if (!archive.entry_name(index, name)) {
            continue;
        }
        if (name.size() > 1023) {
            name.resize(1023);
        }
        fs::path target = entry_target(staging.mods, name);
        if (target.empty()) {
            continue;
        }
        fs::path staged = staged_path(target);
        if (is_package_extension(target)) {
            // Set before the package is checked, so a bundle whose packages all fail reports those
            // failures without "No mods found" on top.
            found = true;
            if (!staging.claim(target)) {
                continue;
            }
            bool created = false;
            if (!staging.extract(archive, index, staged, created)) {
                staging.out.errors.push_back(created ? "Failed to install " + file_name_of(source) +
                                                           " to mod directory."
                                                     : std::string("Unable to write to mod directory."));
                continue;
            }
            PendingModInstall record;
            bool valid = false;
            std::string invalid =
                "Invalid mod (" + file_name_of(target) + ") in " + file_name_of(source) + ".";
            {
                ModOpenError error = ModOpenError::Good;
                // The manifest can be read only from the extracted copy, so the package is staged
                // first and judged afterwards. The handle lives in this inner block and is gone
                // before the checks below may remove the file.
                ZipModFileHandle package(staged, error);
                if (error != ModOpenError::Good) {
                    staging.out.errors.push_back(invalid);
                    remove_quietly(staged);
                    continue;
                }
                ManifestRead manifest = read_manifest(package, record);
                if (manifest == ManifestRead::Parsed) {
                    record.target_path = target;
                    valid = true;
                } else if (manifest == ManifestRead::Absent && target.extension() == ".rtz" &&
                           has_top_level_entry_ignoring_case(package, "ro64.json")) {
                    // Same fallback as for a whole archive, with the name taken from the entry:
                    // "packs/Forest.rtz" gets the id "Forest".
                    record.mod_id = record.display_name = stem_utf8(target);
                    record.target_path = target;
                    valid = true;
                }
            }
            if (std::string reason = incompatibility_of(record.mod_id, record.version, target);
                !reason.empty()) {
                staging.out.errors.push_back(reason);
                remove_quietly(staged);
            } else if (valid) {
                record.replaces_existing = exists_quietly(target);
                staging.out.pending_installs.push_back(std::move(record));
                // Only a ".nrm" package can own the bundle's libraries, and the first accepted one
                // in archive order is remembered. The record was just pushed, so its index is the
                // size minus 1.
                if (first_package < 0 && target.extension() == ".nrm") {
                    first_package = int64_t(staging.out.pending_installs.size() - 1);
                }
            } else {
                staging.out.errors.push_back(invalid);
                remove_quietly(staged);
            }
        } else if (is_native_library_path(target)) {
            if (!staging.claim(target)) {
                continue;
            }
            bool created = false;
            if (!staging.extract(archive, index, staged, created)) {
                staging.out.errors.push_back("Failed to install " + file_name_of(source) +
                                             " to mod directory.");
                continue;
            }
            libraries.push_back(target);
        }
    }
    if (!libraries.empty()) {
        // Finishing and cancelling reach files only through the pending records. Libraries without
        // a package to own them would stay behind as ".new" files, so their staged copies are
        // deleted here.
        if (first_package < 0) {
            for (const fs::path& library : libraries) {
                remove_quietly(staged_path(library));
            }
        } else {
            // All libraries go to the one remembered package: a bundle with a.nrm, b.nrm and x.dll
            // attaches x.dll to a.nrm. The package then counts as replacing something even if only
            // one of its libraries exists already.
            PendingModInstall& package = staging.out.pending_installs[size_t(first_package)];
            for (const fs::path& library : libraries) {
                package.extra_files.push_back(library);
                if (exists_quietly(library)) {
                    package.replaces_existing = true;
                }
            }
        }
    }
    if (!found) {
        staging.out.errors.push_back("No mods found in " + file_name_of(source) + ".");
    }
}

// Swaps the files by renaming within one folder. For an installed "a.rtz": it becomes "a.rtz.old",
// "a.rtz.new" becomes "a.rtz", and then the ".old" file is deleted. If the first rename fails, the
// installed file keeps its name and the staged copy is dropped.
void commit_staged_file(const fs::path& target, std::vector<std::string>& errors) {
    fs::path staged = staged_path(target);
    fs::path backup = backup_path(target);
    std::error_code ec;
    bool had_target = fs::exists(target, ec);
    if (had_target) {
        // A backup left from an earlier run would be in the way of the rename on some platforms.
        remove_quietly(backup);
        fs::rename(target, backup, ec);
        if (ec) {
            remove_quietly(staged);
            errors.push_back("Unable to rename " + file_name_of(target) + ".");
            return;
        }
    }
    fs::rename(staged, target, ec);
    if (!ec) {
        remove_quietly(backup);
        return;
    }
    remove_quietly(staged);
    // The previous file gets its old name back when the new one could not take it; with no
    // previous file there is nothing to restore.
    if (had_target) {
        std::error_code back;
        fs::rename(backup, target, back);
    }
    errors.push_back("Unable to rename " + file_name_of(target) + ".");
}

} // namespace

// Both phases work out this name from the target, so the records store final paths only. Staging,
// committing and cancelling must agree on it.
fs::path staged_path(const fs::path& target) {
    return with_suffix(target, ".new");
}

fs::path backup_path(const fs::path& target) {
    return with_suffix(target, ".old");
}

// The comparison is case-sensitive. It serves both to refuse loose libraries and to find the
// libraries inside a bundle.
bool is_native_library_path(const fs::path& path) {
    return path.extension() == ".dll" || path.extension() == ".so";
}

void set_mod_install_limits(ModInstallLimits new_limits) {
    limits() = new_limits;
}

ModInstallLimits mod_install_limits() {
    return limits();
}

// Clearing the pending list forgets staged files without deleting them, so an earlier installation
// in the same object has to be finished or cancelled first.
void start_mod_installation(const std::vector<fs::path>& paths, ModInstallation& installation) {
    installation.errors.clear();
    installation.pending_installs.clear();
    for (const fs::path& path : paths) {
        // This pass runs before anything is staged, so one loose library refuses the whole
        // request: for a.rtz and b.dll nothing is written and a single error is returned.
        if (is_native_library_path(path)) {
            installation.errors.push_back("The provided mod(s) must be installed without extracting the ZIP "
                                          "file(s). Please install the mod ZIP file(s) directly.");
            return;
        }
    }
    // Created once for the whole request, so duplicates and the byte limit are counted across all
    // given archives.
    Staging staging{installation, recomp::get_mods_folder(), {}, 0};
    for (const fs::path& path : paths) {
        ModOpenError error = ModOpenError::Good;
        ZipModFileHandle archive(path, error);
        if (error != ModOpenError::Good) {
            installation.errors.push_back(file_name_of(path) + " is not a valid zip or mod.");
            // A file that cannot be opened is reported and the remaining ones are still tried.
            continue;
        }
        fs::path extension = path.extension();
        if (extension == ".rtz" || extension == ".nrm") {
            stage_whole_archive(staging, path, archive);
        } else if (extension == ".zip") {
            // A zip is either one mod or a bundle. A single content root means one mod that is
            // kept zipped, no root means that its entries are searched for packages, and any other
            // result is an error that lists the folders found.
            recomp::mods::ZipContentRootResult root =
                recomp::mods::find_zip_content_root(archive, {"ro64.json", "audio.json"});
            switch (root.code) {
            case recomp::mods::ZipContentRootCode::Found:
                // Has to be set before staging, which asks the archive for "mod.json" and
                // "ro64.json" by their bare names.
                archive.set_content_root(root.root);
                stage_whole_archive(staging, path, archive);
                break;
            case recomp::mods::ZipContentRootCode::NotFound:
                stage_bundle_entries(staging, path, archive);
                break;
            default: {
                std::string text = file_name_of(path) + ": ";
                text +=
                    recomp::mods::open_error_text(root.code == recomp::mods::ZipContentRootCode::MultipleRoots
                                                      ? ModOpenError::SeveralContentRoots
                                                      : ModOpenError::ContentRootInvalid);
                for (const std::string& folder : root.roots) {
                    text += " [" + folder + "]";
                }
                installation.errors.push_back(text);
                break;
            }
            }
        } else {
            stage_bundle_entries(staging, path, archive);
        }
    }
}

// A failed file adds its error and the loop goes on, so the other mods are still installed. Each
// package is committed before its libraries.
void finish_pending_mod_installs(const ModInstallation& installation, std::vector<std::string>& errors) {
    errors.clear();
    for (const PendingModInstall& install : installation.pending_installs) {
        commit_staged_file(install.target_path, errors);
        for (const fs::path& extra : install.extra_files) {
            commit_staged_file(extra, errors);
        }
    }
}

// Deletes staged copies only; installed files have not been changed at this point. Removal is
// silent, so errors comes back empty.
void cancel_pending_mod_installs(const ModInstallation& installation, std::vector<std::string>& errors) {
    errors.clear();
    for (const PendingModInstall& install : installation.pending_installs) {
        remove_quietly(staged_path(install.target_path));
        for (const fs::path& extra : install.extra_files) {
            remove_quietly(staged_path(extra));
        }
    }
}

} // namespace recompui
