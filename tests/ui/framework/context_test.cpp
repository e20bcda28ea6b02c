// Contexts and handles: the slot map's numbering and reuse, the fatal misuse paths, resource
// lifetimes, batched updates and the locking between threads.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ui/core/slot_map.h"
#include "ui/framework/framework_fixture.h"

namespace {

using namespace recompui;
using framework_test::FrameworkTest;
using framework_test::Recorder;

TEST(SlotMapTest, KeysReuseAndWrap) {
    SlotMap<int> map;
    uint32_t first = map.allocate();
    // The version sits above the 20 index bits: 0x00100000 is version 1, index 0. Versions start
    // at 1, so even the first key differs from zero.
    EXPECT_EQ(first, 0x00100000u);
    EXPECT_EQ(map.allocate(), 0x00100001u);

    // 64 waiting frees are not enough for reuse; the 65th makes the oldest come back, version 2.
    std::vector<uint32_t> keys{first};
    // Indexes 0 and 1 are taken, so these 64 keys get 2 to 65. With the first key in front, the
    // vector holds index 0 and then 2 to 65; index 1 is not in it and stays in use.
    for (int i = 0; i < 64; ++i)
        keys.push_back(map.allocate());
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(map.erase(keys[i]));
    EXPECT_EQ(handle_index(map.allocate()), 66u) << "64 waiting: a fresh slot";
    // Frees index 65, the 65th waiting slot. That lets the oldest, index 0, come back.
    ASSERT_TRUE(map.erase(keys[64]));
    uint32_t reused = map.allocate();
    EXPECT_EQ(reused, 0x00200000u) << "65 waiting: the oldest freed key, version raised by one";
    EXPECT_EQ(map.lookup(first), nullptr) << "the old version no longer resolves";
    EXPECT_NE(map.lookup(reused), nullptr);
    EXPECT_FALSE(map.erase(first)) << "a stale key erases nothing";
}

TEST(SlotMapTest, VersionWrapsToOneNeverZero) {
    SlotMap<int> map;
    // Keep 65 other keys waiting so every erase of the watched slot is reused at once.
    uint32_t watched = map.allocate();
    // These keys are freed once and then pass through the queue again and again, which keeps
    // enough slots waiting for reuse to go on.
    std::vector<uint32_t> others;
    for (int i = 0; i < 65; ++i)
        others.push_back(map.allocate());
    for (uint32_t k : others)
        map.erase(k);
    uint32_t key = watched;
    // Each round raises the watched version by one: 1022 rounds take it from 1 to 1023, and the
    // last one wraps it. Zero is skipped, so a live key cannot equal the null handle, not even at
    // index 0.
    for (int round = 0; round < 1023; ++round) {
        ASSERT_TRUE(map.erase(key));
        // Cycle the queue until the watched index comes back.
        do {
            key = map.allocate();
            // Other slots are freed again as soon as they come out, so the number waiting does not
            // shrink and the watched slot reaches the front.
            if (handle_index(key) != 0)
                map.erase(key);
        } while (handle_index(key) != 0);
        ASSERT_NE(handle_version(key), 0u);
    }
    EXPECT_EQ(handle_version(key), 1u) << "erased at 1023, back at 1";
    EXPECT_NE(map.lookup(key), nullptr);
}

TEST(SlotMapTest, IterationSkipsErasedAndVisitsInIndexOrder) {
    SlotMap<int> map;
    std::vector<uint32_t> keys;
    for (int i = 0; i < 5; ++i) {
        keys.push_back(map.allocate());
        // allocate hands out a key for an empty slot; the value is put in separately through
        // lookup.
        map.lookup(keys.back())->emplace(i);
    }
    map.erase(keys[1]);
    map.erase(keys[3]);
    std::vector<int> seen;
    map.for_each([&](uint32_t, int& v) { seen.push_back(v); });
    EXPECT_EQ(seen, (std::vector<int>{0, 2, 4}));
    // The size counts live entries and not the slots ever handed out: 5 less 2 erased.
    EXPECT_EQ(map.size(), 3u);
}

// Every index a key can name is handed out whatever the page size, values stay where they were put
// while later pages come, and the key after the last is refused.
template <typename Map> void fill_to_the_last_index() {
    Map map;
    const uint32_t first = map.allocate();
    map.lookup(first)->emplace(7);
    // Takes the address of the stored value itself, through the pointer and the holder that lookup
    // returns, to compare again once the map is full.
    const int* placed = &**map.lookup(first);
    uint32_t last = first, refused = 0;
    // Index 0 is already taken, so the loop runs from 1 up to the mask and asks for the rest of
    // the 2^20 keys.
    for (uint32_t i = 1; i <= kHandleIndexMask; ++i) {
        last = map.allocate();
        // Null results are counted and checked once after the loop, which avoids up to a million
        // separate failure messages.
        refused += last == kNullHandle;
    }
    EXPECT_EQ(refused, 0u);
    // No slot was freed, so the final key still has version 1: index 0xFFFFF gives 0x001FFFFF.
    EXPECT_EQ(last, kHandleIndexMask | (1u << kHandleVersionShift));
    EXPECT_EQ(&**map.lookup(first), placed) << "a value moved when pages were added";
    EXPECT_EQ(*placed, 7);
    // The index bits are used up here. A null handle must come back, since a larger index would
    // run into the version bits.
    EXPECT_EQ(map.allocate(), kNullHandle);
}

TEST(SlotMapTest, EveryPageSizeReachesTheWholeKeyRange) {
    fill_to_the_last_index<SlotMap<int>>();
    fill_to_the_last_index<SlotMap<int, 64>>();
}

class ContextTest : public FrameworkTest {};

TEST_F(ContextTest, NewContextHandleNumbering) {
    ContextId ctx = create_context();
    ctx.open();
    // Elements, styles and other resources draw from one numbering per context. The root takes
    // index 0, the style index 1 and the next id index 2.
    EXPECT_EQ(ctx.get_root_element()->get_resource_id().slot_id, 0x00100000u);
    EXPECT_EQ(ctx.create_style()->get_resource_id().slot_id, 0x00100001u);
    // This id carries the extra bit 0x40000000, above the version bits; below it are version 1 and
    // index 2 as usual.
    EXPECT_EQ(ctx.create_resource_id(true).slot_id, 0x40100002u);
    ctx.close();

    ContextId other = create_context();
    other.open();
    // The second context starts over, with index 1 next after its root. Slot ids are therefore
    // unique inside one context only.
    EXPECT_EQ(other.create_resource_id(true).slot_id, 0x40100001u);
    other.close();
}

TEST_F(ContextTest, ElementsGetTypedIdsAndOneUpdate) {
    ContextId ctx = create_context();
    ctx.open();
    auto* e = ctx.create_element<Recorder>(ctx.get_root_element());
    // The slot id is written in decimal: 0x00100001 would read "Element-1048577".
    EXPECT_EQ(e->get_id(), "Element-" + std::to_string(e->get_resource_id().slot_id));
    EXPECT_EQ(e->get_base()->GetId(), e->get_id());
    // Queued twice, the element still gets one Update in the pass. Processing also empties the
    // queue, so the second pass adds nothing.
    ctx.queue_element_update(e->get_resource_id());
    ctx.queue_element_update(e->get_resource_id());
    Style* style = ctx.create_style();
    ctx.queue_element_update(style->get_resource_id()); // accepted, skipped
    ctx.process_updates();
    EXPECT_EQ(e->count(EventType::Update), 1);
    ctx.process_updates();
    EXPECT_EQ(e->count(EventType::Update), 1);
    ctx.close();
}

// Element ids are numbered within each context, so two contexts built alike hold elements of the same
// id: a context answers with its own focused element only, never with its twin of another context's.
TEST_F(ContextTest, TheFocusedElementIsAskedOfItsOwnContextOnly) {
    // Both contexts go through the same steps in the same order, which is what makes their element
    // ids equal.
    const auto build = [](ContextId ctx) {
        ctx.open();
        auto* button = ctx.create_element<Recorder>(ctx.get_root_element());
        button->enable_focus();
        ctx.close();
        return button;
    };
    ContextId behind = create_context();
    ContextId front = create_context();
    Recorder* hidden_twin = build(behind);
    Recorder* focused = build(front);
    ASSERT_EQ(hidden_twin->get_id(), focused->get_id()) << "the contexts no longer number alike";
    show_context(behind, false);
    show_context(front, false);
    frame_pass();
    front.open();
    focused->focus();
    EXPECT_EQ(front.get_focused_element(), focused);
    front.close();
    behind.open();
    // A search by id alone would find the twin here, because the engine's focused element has the
    // same id. The lookup must also check which document that element belongs to.
    EXPECT_EQ(behind.get_focused_element(), nullptr) << "the context behind answered with its twin";
    behind.close();
}

TEST_F(ContextTest, DestroyedHandlesAreSkippedByQueuedWork) {
    ContextId ctx = create_context();
    ctx.open();
    auto* text = ctx.create_element<Element>(ctx.get_root_element(), 0u, "div", true);
    ResourceId id = text->get_resource_id();
    // The text is plain and not markup: "<" is escaped and the line break becomes a br tag.
    text->set_text("a < b\nc");
    EXPECT_EQ(text->get_base()->GetInnerRML(), "") << "text waits for the context's updates";
    ctx.process_updates();
    EXPECT_EQ(text->get_base()->GetInnerRML(), "a &lt; b<br/>c");

    // Two kinds of work, a text and an update, wait for the element when it is destroyed. Both
    // hold its id, which must fail to resolve in process_updates before anything touches the
    // element.
    text->set_text("gone");
    ctx.queue_element_update(id);
    ctx.get_root_element()->remove_child(id);
    ctx.process_updates(); // nothing to do, nothing touched
    EXPECT_FALSE(ctx.resource_alive(id));
    ctx.close();
}

TEST_F(ContextTest, TextIgnoredWithoutCanSetText) {
    ContextId ctx = create_context();
    ctx.open();
    // The last argument decides whether the element takes text. With false, set_text has no
    // effect, even after the updates have run.
    auto* plain = ctx.create_element<Element>(ctx.get_root_element(), 0u, "div", false);
    plain->set_text("nothing");
    ctx.process_updates();
    EXPECT_EQ(plain->get_base()->GetInnerRML(), "");
    ctx.close();
}

TEST_F(ContextTest, SetParentAttachesADetachedElement) {
    ContextId ctx = create_context();
    ctx.open();
    Document* root = ctx.get_root_element();
    // Without a parent the element exists in the context but has no place in the document until
    // set_parent gives it one.
    auto* loose = ctx.create_element<Element>(nullptr);
    EXPECT_EQ(loose->get_base()->GetParentNode(), nullptr);
    auto* holder = ctx.create_element<Element>(root);
    loose->set_parent(holder);
    EXPECT_EQ(loose->get_base()->GetParentNode(), holder->get_base());
    ASSERT_EQ(holder->get_children().size(), 1u);
    EXPECT_EQ(holder->get_children()[0], loose);

    auto* other = ctx.create_element<Element>(root);
    // Moving must also take the element off the old parent's child list; otherwise two parents
    // would list the same child.
    loose->set_parent(other);
    EXPECT_TRUE(holder->get_children().empty());
    EXPECT_EQ(loose->get_base()->GetParentNode(), other->get_base());
    ctx.close();
}

TEST_F(ContextTest, ChildOfTextElementIsNotTracked) {
    ContextId ctx = create_context();
    ctx.open();
    auto* label = ctx.create_element<Element>(ctx.get_root_element(), 0u, "div", true);
    // The engine's tree gets the child but the text element's own list does not, so code that
    // walks get_children will not meet it.
    auto* inner = ctx.create_element<Element>(label);
    EXPECT_EQ(inner->get_base()->GetParentNode(), label->get_base());
    EXPECT_TRUE(label->get_children().empty());
    ctx.close();
}

TEST_F(ContextTest, DestroyingAChildUnlinksItFromItsParent) {
    ContextId ctx = create_context();
    ctx.open();
    auto* parent = ctx.create_element<Element>(ctx.get_root_element());
    auto* child = ctx.create_element<Element>(parent);
    // The parent holds the child twice, in its own list and in the engine's tree, and both links
    // have to go.
    ctx.destroy_resource(child);
    EXPECT_TRUE(parent->get_children().empty());
    EXPECT_EQ(parent->get_base()->GetNumChildren(), 0);
    ctx.destroy_resource(parent); // would reach the freed child if the link stayed
    ctx.close();
}

TEST_F(ContextTest, LooseElementLeavesTheListWhenDestroyed) {
    ContextId ctx = create_context();
    ctx.open();
    // The root's shim is the one shim every context has; children made under it are loose.
    auto* shim = static_cast<Element*>(ctx.get_resource(ctx.get_root_element()->get_resource_id()));
    ASSERT_TRUE(shim->is_shim());
    auto* loose = ctx.create_element<Element>(shim);
    ctx.destroy_resource(loose);
    ctx.close();
    destroy_all_contexts(); // reads the loose list; ASan catches a destroyed entry
}

TEST_F(ContextTest, DisabledStatePropagates) {
    ContextId ctx = create_context();
    ctx.open();
    auto* parent = ctx.create_element<Element>(ctx.get_root_element());
    // The mask asks for Enable events, which the recorders count below.
    auto* child = ctx.create_element<Recorder>(parent, event_bit(EventType::Enable));
    auto* grandchild = ctx.create_element<Recorder>(child, event_bit(EventType::Enable));
    // The change travels down two levels. The grandchild gets the attribute and a single event
    // whose active flag is false.
    parent->set_enabled(false);
    EXPECT_TRUE(grandchild->get_base()->HasAttribute("disabled"));
    ASSERT_EQ(grandchild->count(EventType::Enable), 1);
    EXPECT_FALSE(std::get<EventEnable>(grandchild->events.back().variant).active);
    // The child now has its own reason to be disabled. Enabling the parent again lifts only the
    // parent's, so nothing changes for the grandchild.
    child->set_enabled(false);
    parent->set_enabled(true);
    EXPECT_FALSE(child->is_enabled());
    EXPECT_TRUE(grandchild->get_base()->HasAttribute("disabled"));
    EXPECT_EQ(grandchild->count(EventType::Enable), 1) << "still disabled through the child: no event";
    ctx.close();
}

TEST_F(ContextTest, StyleStatesApplyWhenAllTheirNamesAreOn) {
    ContextId ctx = create_context();
    ctx.open();
    auto* e = ctx.create_element<Element>(ctx.get_root_element());
    e->set_opacity(1.0f);
    EXPECT_FLOAT_EQ(e->properties().at(Rml::PropertyId::Opacity).Get<float>(), 1.0f);
    Style hover_disabled, hover, later;
    hover_disabled.set_opacity(0.2f);
    hover.set_opacity(0.5f);
    hover.set_width(10, Unit::Px);
    later.set_opacity(0.7f);
    // Needs both names at once, so hover alone leaves this style out.
    e->add_style(&hover_disabled, {hover_state, disabled_state});
    e->add_style(&hover, hover_state);
    e->add_style(&later, hover_state);
    auto opacity = [&] { return e->get_base()->GetLocalProperty(Rml::PropertyId::Opacity)->Get<float>(); };
    e->set_style_enabled(hover_state, true);
    // States are on or off and are not counted: after being enabled twice, hover is gone with the
    // single disable below.
    e->set_style_enabled(hover_state, true);
    EXPECT_FLOAT_EQ(opacity(), 0.7f) << "the later-attached style wins";
    // The 0.2 style now applies too, but it was attached first, so the last attached one, 0.7,
    // still decides.
    e->set_style_enabled(disabled_state, true);
    EXPECT_FLOAT_EQ(opacity(), 0.7f);
    // Disabled is still on, yet the first style needs hover as well. No state style is left, so
    // the element's own 1.0 returns.
    e->set_style_enabled(hover_state, false);
    EXPECT_FLOAT_EQ(opacity(), 1.0f) << "back to the element's own value";
    EXPECT_NE(e->get_base()->GetLocalProperty(Rml::PropertyId::Width), nullptr)
        << "a property only a state sets keeps its value";
    e->set_style_enabled(hover_state, true);
    // An own value set during a state goes into the element's properties, where the state's width
    // of 10 does not appear. It has to outlast the state, as the last check shows.
    e->set_opacity(0.9f);
    EXPECT_FLOAT_EQ(e->properties().at(Rml::PropertyId::Opacity).Get<float>(), 0.9f);
    EXPECT_FALSE(e->properties().count(Rml::PropertyId::Width)) << "the state's own are not the element's";
    e->set_style_enabled(hover_state, false);
    EXPECT_FLOAT_EQ(opacity(), 0.9f) << "an own value set while a state was on";
    ctx.close();
}

TEST_F(ContextTest, InputValueConversions) {
    // Returns whatever value the test puts in, so the element's conversions can be tried on each
    // alternative without a real widget.
    struct Valued : Element {
        using Element::Element;
        InputValue value;
        InputValue get_input_value() const override { return value; }
    };
    ContextId ctx = create_context();
    ctx.open();
    auto* e = ctx.create_element<Valued>(ctx.get_root_element());
    // For the integer, fractions are cut (2.9 gives 2), negatives become 0 and 1e20 stops at the
    // largest value. The limits must be applied before the cast, which C++ leaves undefined
    // outside the target's range. The float form keeps sign and fraction.
    struct Case {
        InputValue in;
        uint32_t u32;
        float f;
    } cases[] = {
        {std::monostate{}, 0, 0.0f}, {2.9, 2, 2.9f}, {uint32_t(7), 7, 7.0f}, {-3.5f, 0, -3.5f},
        {1e20, 0xFFFFFFFF, 1e20f},
    };
    for (const Case& c : cases) {
        e->value = c.in;
        EXPECT_EQ(e->get_input_value_u32(), c.u32);
        EXPECT_FLOAT_EQ(e->get_input_value_float(), c.f);
    }
    ctx.close();
}

// An open context holds the engine's document lock until close: other threads opening any context,
// and the pump's drawing, wait, so nobody renders a document that a game thread is changing.
TEST_F(ContextTest, OpenContextKeepsOtherThreadsOut) {
    ContextId ctx = create_context();
    ContextId other = create_context();
    show_context(other);
    // The three attempts are opening the same context, opening another one, and drawing a frame;
    // each must wait for the one lock.
    for (auto attempt : {std::function<void()>([&] { ctx.open(), ctx.close(); }),
                         std::function<void()>([&] { other.open(), other.close(); }),
                         std::function<void()>([&] { frame_pass(); })}) {
        ctx.open();
        std::atomic<bool> done{false};
        std::thread t([&] {
            attempt();
            done = true;
        });
        // Gives the other thread time to reach the lock. A thread that starts late still leaves
        // done false, so a slow machine cannot make the check fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(done);
        // Must come before the join: the thread waits for this lock, and joining first would hang
        // the test.
        ctx.close();
        t.join();
        EXPECT_TRUE(done);
    }
}

TEST_F(ContextTest, QueriesOnUnknownContextsAreQuiet) {
    ContextId bogus{0x00F00123};
    // Unlike open, these calls accept a handle that names nothing: the getter answers false and
    // the setter does nothing.
    EXPECT_FALSE(bogus.captures_input());
    bogus.set_captures_input(true);
    EXPECT_FALSE(bogus.captures_input());
    EXPECT_EQ(get_context_from_document(nullptr), ContextId::null());
    // Closing when no context is open returns the null handle here, whereas get_current_context
    // ends the process in that case.
    EXPECT_EQ(try_close_current_context(), ContextId::null());
    ContextId ctx = create_context();
    EXPECT_EQ(get_context_from_document(ctx.get_document()), ctx);
    ctx.open();
    // False tells the caller that it did not open the context and so has no close to do. The
    // context is still open, as the next call confirms by closing it.
    EXPECT_FALSE(ctx.open_if_not_open());
    EXPECT_EQ(try_close_current_context(), ctx);
}

// A handle kept past end_ui must not name a context made after the next start_ui.
TEST_F(ContextTest, HandlesKeptAcrossARestartStayStale) {
    // Handles pile up over the rounds, so the third context is compared with both earlier ones and
    // not just with the last.
    std::vector<ContextId> kept;
    for (int restart = 0; restart < 3; ++restart) {
        ContextId ctx = create_context();
        for (ContextId old : kept) {
            EXPECT_NE(ctx, old) << "restart " << restart;
            EXPECT_FALSE(context_exists(old)) << "restart " << restart;
        }
        EXPECT_TRUE(context_exists(ctx));
        kept.push_back(ctx);
        // Calling the fixture's own steps ends the UI and starts it again inside one test. Ending
        // on SetUp leaves a running UI for the final TearDown.
        TearDown();
        SetUp();
    }
}

// Each misuse ends the process with status 1 after "[ERROR] Fatal error in mod - <text>." on stdout.
struct Misuse {
    uint32_t code;
    void (*run)();
};

// Returns a closed context, so a row that uses the result directly tests a call with nothing open.
ContextId fresh() {
    return create_context();
}

// Several rows come in pairs: first the call with no context open, then the same call while a
// different one is open, as with 6 and 7 or 10 and 11. Codes 4 and 21 are raised directly through
// context_error.
const Misuse kMisuses[] = {
    {0,
     [] {
         auto c = fresh();
         c.open();
         c.open();
     }},
    {1, [] { ContextId{0x00F00001}.open(); }},
    {2, [] { fresh().close(); }},
    {3,
     [] {
         // Differs from code 2 in that a context is open, just not the one being closed.
         auto a = fresh(), b = fresh();
         a.open();
         b.close();
     }},
    {4, [] { context_error(4); }},
    {5, [] { get_current_context(); }},
    {6, [] { fresh().create_resource_id(true); }},
    {7,
     [] {
         auto a = fresh(), b = fresh();
         a.open();
         b.create_style();
     }},
    {8, [] { fresh().queue_element_update(ResourceId{0x40100001}); }},
    {9,
     [] {
         auto a = fresh();
         a.open();
         // The index could exist, but the version part is one that a new context has not handed
         // out, so the id does not belong here.
         a.queue_element_update(ResourceId{0x40F00001});
     }},
    {10,
     [] {
         auto a = fresh();
         a.queue_set_text(a.get_root_element(), "x");
     }},
    {11,
     [] {
         auto a = fresh(), b = fresh();
         a.open();
         b.queue_set_text(a.get_root_element(), "x");
     }},
    {12, [] { fresh().get_resource(ResourceId{0x00100000}); }},
    {13,
     [] {
         auto a = fresh();
         a.open();
         a.get_resource(ResourceId{0x00F00001});
     }},
    {14, [] { fresh().destroy_resource(ResourceId{0x00100000}); }},
    {15,
     [] {
         auto a = fresh(), b = fresh();
         a.open();
         b.destroy_resource(ResourceId{0x00100000});
     }},
    {16,
     [] {
         auto a = fresh();
         a.open();
         auto* s = a.create_style();
         // The id is copied first, because the style object is gone after the first destroy and
         // could not be asked for it.
         ResourceId id = s->get_resource_id();
         a.destroy_resource(id);
         a.destroy_resource(id);
     }},
    {17, [] { ContextId{0x00F00001}.get_document(); }},
    {18, [] { ContextId{0x00F00001}.get_autofocus_element(); }},
    {19, [] { ContextId{0x00F00001}.set_autofocus_element(nullptr); }},
    {20, [] { fresh().process_updates(); }},
    {21, [] { context_error(21); }},
};

// Combines the UI fixture with one row of the table, so each misuse is a test of its own with a
// freshly started UI.
class ContextDeathTest : public FrameworkTest, public ::testing::WithParamInterface<Misuse> {};

TEST_P(ContextDeathTest, EndsWithTheCodesMessage) {
    // Starts the test program anew for the child process and does not just fork it, so the child
    // does not inherit locks held by threads it lacks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Misuse& m = GetParam();
    // The expected text is a regular expression, so the brackets and the closing full stop are
    // escaped.
    std::string expected =
        std::string("\\[ERROR\\] Fatal error in mod - ") + context_error_message(m.code) + "\\.";
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO); // stdout is what we check; gtest reads stderr
            m.run();
        },
        ::testing::ExitedWithCode(1), expected);
}

// Names the tests by code, so a failure shows the misuse and not just its position in the table.
INSTANTIATE_TEST_SUITE_P(Codes, ContextDeathTest, ::testing::ValuesIn(kMisuses),
                         [](const auto& info) { return "code" + std::to_string(info.param.code); });

TEST(ContextErrorText, UnknownCodesShareOneText) {
    // 21 is the first code without its own text and 0xFFFFFFFF the largest possible. Both must get
    // the shared text, so no code may read past the end of the known messages.
    EXPECT_STREQ(context_error_message(21), "Unknown UI context error");
    EXPECT_STREQ(context_error_message(0xFFFFFFFF), "Unknown UI context error");
    EXPECT_STREQ(context_error_message(9),
                 "Attempted to update a UI element in a different UI context than the one that's open");
}

} // namespace
