// The save worker: gathers requests until the queue is quiet, then writes what they asked for.
#include "mods/config_queue.h"

#include <set>

#include "config/json_files.h"
#include "mods/mod_context.h"
#include "mods/mod_list.h"

namespace recomp::mods {

// What one batch asks for. The configurations are snapshots (file path and document) taken under the
// locks, so writing them needs nothing of the opened mods.
struct ModContext::SaveBatch {
    std::set<std::string> pending_mods;
    bool list_dirty = false;
    bool running = true;

    void apply(ModConfigQueueItem& item) {
        if (auto* save_mod = std::get_if<ModConfigQueueSaveMod>(&item)) {
            pending_mods.insert(std::move(save_mod->mod_id));
        } else if (std::holds_alternative<ModConfigQueueEnd>(item)) {
            running = false;
        } else {
            list_dirty = true;
        }
    }
    bool empty() const { return pending_mods.empty() && !list_dirty; }
};

void ModContext::flush_save_batch(SaveBatch& batch) {
    struct Snapshot {
        std::filesystem::path path;
        nlohmann::json document;
    };
    std::vector<Snapshot> configs;
    if (!batch.pending_mods.empty()) {
        std::lock_guard lock(context_mutex_);
        for (const std::string& id : batch.pending_mods) {
            auto it = opened_mods_by_id_.find(id);
            if (it == opened_mods_by_id_.end()) {
                continue; // rescanned away meanwhile
            }
            std::lock_guard config_lock(mod_config_mutex_);
            const config::Config& config = opened_mods_[it->second].config;
            std::filesystem::path path = config.get_file_path();
            if (!path.empty()) {
                configs.push_back(Snapshot{std::move(path), config.make_mod_config_json()});
            }
        }
    }
    for (const Snapshot& snapshot : configs) {
        save_json_with_backup(snapshot.path, snapshot.document);
    }
    batch.pending_mods.clear();

    if (batch.list_dirty) {
        batch.list_dirty = false;
        std::unordered_set<std::string> enabled;
        std::vector<std::string> order;
        std::string game_mode;
        std::filesystem::path path;
        {
            std::lock_guard lock(context_mutex_);
            enabled = enabled_mods_;
            for (size_t index : mod_order_) {
                order.push_back(opened_mods_[index].manifest.mod_id);
            }
            game_mode = latest_game_mode_;
            path = mods_config_path_;
        }
        if (!path.empty() && write_mod_list(path, game_mode, enabled, order)) {
            mod_list_writes_++;
        }
    }
}

void mod_config_save_thread(ModContext* context) {
    ModContext::SaveBatch batch;
    ModConfigQueueItem item;
    while (batch.running) {
        context->config_queue_.wait_dequeue(item);
        batch.apply(item);
        while (batch.running && context->config_queue_.wait_dequeue_timed(item, context->quiet_period_)) {
            batch.apply(item);
        }
        // Quiet, or an end request: either way what was gathered is written before anything else.
        if (!batch.empty()) {
            context->flush_save_batch(batch);
        }
    }
}

} // namespace recomp::mods
