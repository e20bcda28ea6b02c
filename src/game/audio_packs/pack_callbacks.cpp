/*
 * Connects the mod system's enable, disable and reorder events to the pack runtime, with the mod
 * id as the key. Enabling works out where the files lie, wraps one shared `PackFiles` in a read
 * and a size callback, parses through them and activates the result. The pack keeps the read
 * callback, so that reader lives as long as the pack does and can serve later loads.
 */
#include "game/audio_packs/pack_callbacks.h"

#include <cstdio>
#include <memory>

#include "game/audio_packs/pack.h"
#include "game/audio_packs/pack_runtime.h"
#include "mods/mod_context.h"
#include "ui/core/program.h"

namespace velto_audio_mod {

void on_enabled(recomp::mods::ModContext& context, const recomp::mods::ModHandle& mod) {
    const recomp::mods::ModManifest& manifest = mod.manifest;
    // The pack opens its own reader: the mod's handle closes when the mods folder is scanned again.
    std::filesystem::path root = manifest.mod_root_path;
    // Stays empty for a folder, whose own path replaces the root below; `PackFiles` then uses pack
    // paths unchanged.
    std::string content_root;
    bool is_zip = false;
    if (auto* zip = dynamic_cast<recomp::mods::ZipModFileHandle*>(manifest.file_handle.get())) {
        is_zip = true;
        content_root = zip->get_content_root();
    } else if (auto* folder = dynamic_cast<recomp::mods::LooseModFileHandle*>(manifest.file_handle.get())) {
        root = folder->folder();
    }
    auto files = std::make_shared<PackFiles>(root, content_root, is_zip);
    ReadFileFunction read = [files](const std::string& path, uint64_t limit) {
        return files->read(path, limit);
    };
    SizeFunction size = [files](const std::string& path) -> std::optional<uint64_t> {
        const PackFileStat stat = files->stat(path);
        return stat.found ? std::optional<uint64_t>(stat.size) : std::nullopt;
    };
    std::string error;
    std::shared_ptr<Pack> pack = parse_pack_manifest(read, error, size);
    if (pack != nullptr) {
        // The mod's index becomes the pack's order: when two packs replace the same sequence, the
        // smaller index is asked first.
        activate_pack(manifest.mod_id, static_cast<uint64_t>(context.find_mod_index(manifest.mod_id)),
                      std::move(pack));
        return;
    }
    const std::string message = "Unable to enable audio mod " + manifest.display_name + ": " + error;
    std::fprintf(stderr, "[audio-mod] %s\n", message.c_str());
    recompui::message_box(message);
}

void on_disabled(recomp::mods::ModContext&, const recomp::mods::ModHandle& mod) {
    deactivate_pack(mod.manifest.mod_id);
}

void on_reordered(recomp::mods::ModContext& context) {
    reorder_active_packs([&context](const std::string& mod_id) {
        return static_cast<uint64_t>(context.find_mod_index(mod_id));
    });
}

} // namespace velto_audio_mod
