/*
 * Moves callback records from the threads that queue them to the one that drains them, through a
 * single queue that all the queue functions share. A record names its element only by handle, so
 * the element may vanish while the record waits. The key lookups stand apart and scan one constant
 * table.
 */
#include "ui/core/ui_callbacks.h"

#include <concurrentqueue/concurrentqueue.h>

#include "ui/core/ui_context.h"

namespace recompui {
namespace {

moodycamel::ConcurrentQueue<QueuedCallback>& callback_queue() {
    static moodycamel::ConcurrentQueue<QueuedCallback> queue(1024);
    return queue;
}

// An F-key code is its SDL scancode with bit 30 set: 0x4000006A holds 0x6A, or 106, the first
// scancode is_reserved_menu_scancode accepts. Change the two together.
constexpr MenuKeyMapping kMenuKeyMap[] = {
    {72, MenuAction::Accept, 0x0D},         // Return
    {17, MenuAction::Apply, 0x66},          // F
    {121, MenuAction::Back, 0x4000006A},    // F15
    {81, MenuAction::Toggle, 0x1B},         // Escape
    {122, MenuAction::TabLeft, 0x4000006B}, // F16
    {123, MenuAction::TabRight, 0x4000006C} // F17
};

} // namespace

void queue_ui_callback(ResourceId resource, const Event& event, const UICallback& callback) {
    callback_queue().enqueue(QueuedCallback{resource, event, callback});
}

size_t drain_ui_callbacks(const std::function<void(const QueuedCallback&)>& run) {
    size_t ran = 0;
    QueuedCallback record;
    while (callback_queue().try_dequeue(record)) {
        bool alive = false;
        if (context_exists(record.callback.context)) {
            record.callback.context.open();
            alive = record.callback.context.resource_alive(record.resource);
            // Closed again before the runner is called, because opening a context while one is
            // open is fatal and the runner may need to open this one.
            record.callback.context.close();
        }
        if (!alive)
            continue;
        run(record);
        ++ran;
    }
    return ran;
}

size_t pending_ui_callbacks() {
    return callback_queue().size_approx();
}

void discard_ui_callbacks() {
    QueuedCallback record;
    while (callback_queue().try_dequeue(record)) {
    }
}

const MenuKeyMapping* menu_key_map_begin() {
    return std::begin(kMenuKeyMap);
}
const MenuKeyMapping* menu_key_map_end() {
    return std::end(kMenuKeyMap);
}

MenuAction lookup_key_mapping(uint8_t rml_key) {
    for (const MenuKeyMapping& row : kMenuKeyMap)
        if (row.rml_key == rml_key)
            return row.action;
    // Keys without a row give None, as actions without one give 0 below.
    return MenuAction::None;
}

int32_t get_menu_action_sdl_key(MenuAction action) {
    for (const MenuKeyMapping& row : kMenuKeyMap)
        if (row.action == action)
            return row.sdl_key;
    return 0;
}

bool is_reserved_menu_scancode(int scancode) {
    return scancode >= 106 && scancode <= 108;
}

} // namespace recompui
