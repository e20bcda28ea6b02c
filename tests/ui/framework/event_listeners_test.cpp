// Handlers named in markup: the instancer splits an attribute value at its first colon, shares one
// listener per value, and attaches nothing for names it does not know (which, in the program, is every
// name: it registers none).
#include <gtest/gtest.h>

#include "ui/core/event_listeners.h"
#include "ui/framework/framework_fixture.h"

namespace {

using recompui::UiEventListener;
using recompui::UiEventListenerInstancer;

void ignore(const std::string&, Rml::Event&) {}

TEST(EventListenerInstancer, SplitsAtTheFirstColonAndSharesOneListenerPerValue) {
    UiEventListenerInstancer instancer;
    instancer.register_callback("open", ignore);
    instancer.register_callback("open:menu", ignore); // never reached: the name ends at the first colon
    const struct {
        const char* value;
        const char* argument; // null: no listener
    } cases[] = {
        {"open", ""},          {"open:", ":"},          {"open:menu:x", ":menu:x"},
        {"opened:x", nullptr}, {"close:open", nullptr}, {"", nullptr},
    };
    for (const auto& c : cases) {
        Rml::EventListener* listener = instancer.InstanceEventListener(c.value, nullptr);
        if (c.argument == nullptr) {
            EXPECT_EQ(listener, nullptr) << c.value;
            continue;
        }
        ASSERT_NE(listener, nullptr) << c.value;
        EXPECT_EQ(static_cast<UiEventListener*>(listener)->argument(), c.argument) << c.value;
        EXPECT_EQ(instancer.InstanceEventListener(c.value, nullptr), listener) << "shared: " << c.value;
    }
}

// The program's instancer is installed with the UI and knows no name: markup handlers stay silent.
class EventListenersInstalled : public framework_test::FrameworkTest {};

TEST_F(EventListenersInstalled, TheProgramsInstancerAttachesNothing) {
    ASSERT_EQ(Rml::GetEventListenerInstancer(), &recompui::ui_state()->event_listener_instancer);
    EXPECT_EQ(Rml::GetEventListenerInstancer()->InstanceEventListener("open:menu", nullptr), nullptr);
    recompui::end_ui();
    EXPECT_EQ(Rml::GetEventListenerInstancer(), nullptr);
    SetUp();
}

} // namespace
