// Guest callbacks: one queued record per registered callback, queued before the element's own
// handling, holding copies; the game-frame drain drops records of destroyed elements.
#include "ui/framework/framework_fixture.h"

namespace {

using namespace recompui;
using framework_test::FrameworkTest;

// Notes how many records waited when its own handler ran.
class Watcher : public Element {
public:
    // The third argument is 0, yet handle_event still reaches process_event, as the count of 2
    // read below shows. The final false means the element takes no text of its own.
    Watcher(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {}
    void process_event(const Event&) override { pending_at_handler = pending_ui_callbacks(); }
    size_t pending_at_handler = 0;
};

class CallbackTest : public FrameworkTest {};

TEST_F(CallbackTest, OneRecordPerCallbackInOrderBeforeTheHandler) {
    ContextId ctx = create_context();
    ctx.open();
    auto* w = ctx.create_element<Watcher>(ctx.get_root_element());
    auto* silent = ctx.create_element<Watcher>(ctx.get_root_element());
    // Runs the updates left by creation while no callback is registered, then empties the shared
    // queue, so the counts below start from zero.
    ctx.process_updates();
    discard_ui_callbacks();
    w->register_callback(ctx, 0x80001000, 7);
    w->register_callback(ctx, 0x80002000, 8);
    w->handle_event(Event::click(12, 34));
    // An element without callbacks adds no record, which is why the total further down is 4 and
    // not 5.
    silent->handle_event(Event::click(1, 1));
    // Read before the text event, whose handler would overwrite the value with 4.
    EXPECT_EQ(w->pending_at_handler, 2u);
    std::string text = "before";
    w->handle_event(Event::text(text));
    text = "after";
    ctx.close();

    std::vector<QueuedCallback> ran;
    // Two events times two callbacks gives 4: records 0 and 1 are the click, 2 and 3 the text,
    // with the 0x80001000 callback first in each pair.
    EXPECT_EQ(drain_ui_callbacks([&](const QueuedCallback& q) { ran.push_back(q); }), 4u);
    ASSERT_EQ(ran.size(), 4u);
    EXPECT_EQ(ran[0].callback.callback, 0x80001000u);
    EXPECT_EQ(ran[1].callback.callback, 0x80002000u);
    EXPECT_EQ(ran[1].callback.userdata, 8u);
    EXPECT_EQ(ran[0].resource, w->get_resource_id());
    EXPECT_FLOAT_EQ(std::get<EventClick>(ran[1].event.variant).y, 34);
    EXPECT_EQ(std::get<EventText>(ran[3].event.variant).text, "before");
}

TEST_F(CallbackTest, DrainDropsRecordsOfDestroyedElements) {
    ContextId ctx = create_context();
    ctx.open();
    auto* gone = ctx.create_element<Watcher>(ctx.get_root_element());
    auto* kept = ctx.create_element<Watcher>(ctx.get_root_element());
    for (Element* e : {static_cast<Element*>(gone), static_cast<Element*>(kept)}) {
        e->register_callback(ctx, 0x80001000, 0);
        // Leaves one record per element, so two wait when the removal below destroys one of their
        // owners.
        e->handle_event(Event::hover(true));
    }
    ResourceId kept_id = kept->get_resource_id();
    // Destroys the element while its record is still queued. The drain has to test the id before
    // handing the record on.
    ctx.get_root_element()->remove_child(gone->get_resource_id());
    ctx.close();
    std::vector<ResourceId> ran;
    drain_ui_callbacks([&](const QueuedCallback& q) { ran.push_back(q.resource); });
    EXPECT_EQ(ran, (std::vector<ResourceId>{kept_id}));
    // The dropped record is consumed as well, not left for the next drain.
    EXPECT_EQ(pending_ui_callbacks(), 0u);
}

TEST(MenuKeyMap, RowsAndReservedKeys) {
    struct Row {
        uint8_t rml;
        MenuAction action;
        int32_t sdl;
    } rows[] = {{72, MenuAction::Accept, 0x0D},         {17, MenuAction::Apply, 0x66},
                {121, MenuAction::Back, 0x4000006A},    {81, MenuAction::Toggle, 0x1B},
                {122, MenuAction::TabLeft, 0x4000006B}, {123, MenuAction::TabRight, 0x4000006C}};
    for (const Row& r : rows) {
        EXPECT_EQ(lookup_key_mapping(r.rml), r.action);
        EXPECT_EQ(get_menu_action_sdl_key(r.action), r.sdl);
    }
    EXPECT_EQ(lookup_key_mapping(90), MenuAction::None);
    // Scancodes 106 to 108 are reserved; 105 and 109 check both edges of that range from outside.
    for (int sc : {105, 106, 107, 108, 109})
        EXPECT_EQ(is_reserved_menu_scancode(sc), sc >= 106 && sc <= 108) << sc;
}

} // namespace
