// Requests to the mod configuration save worker.
//
// Producers (enabling, reordering, starting a game, the context's destructor) push records; the worker
// gathers them until the queue has been quiet for its quiet period and then writes each requested mod
// configuration, then "mods.json", once per batch. An end request flushes what was gathered and stops
// the worker.
#pragma once

#include <string>
#include <variant>

#include <concurrentqueue/blockingconcurrentqueue.h>

namespace recomp::mods {

struct ModConfigQueueSaveMod {
    std::string mod_id;
};
struct ModConfigQueueSave {};
struct ModConfigQueueEnd {};
struct ModConfigSetLatestGamemode {};

using ModConfigQueueItem =
    std::variant<ModConfigQueueSaveMod, ModConfigQueueSave, ModConfigQueueEnd, ModConfigSetLatestGamemode>;
using ModConfigQueue = moodycamel::BlockingConcurrentQueue<ModConfigQueueItem>;

class ModContext;

// The worker's body; returns after taking an end request (having flushed its batch).
void mod_config_save_thread(ModContext* context);

} // namespace recomp::mods
