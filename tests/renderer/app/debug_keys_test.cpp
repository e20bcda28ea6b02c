// The renderer's debug keys reach SDL's queue only when the renderer did nothing with them: the window's
// event filter drops a key its listener acted on, so neither the game's input nor the menus see it, and
// passes everything else on to the filter installed before it.
#include "renderer/front/application_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace RO64 {
namespace {

// Acts on F3 and F4, as the renderer does when it has a present queue and a texture cache.
class KeyListener final : public ApplicationWindow::Listener {
public:
    bool usesWindowMessageFilter() override { return true; }
    bool sdlEventFilter(SDL_Event* event) override {
        if (event->type != SDL_KEYDOWN) {
            return false;
        }
        seen.push_back(event->key.keysym.scancode);
        return event->key.keysym.scancode == SDL_SCANCODE_F3 || event->key.keysym.scancode == SDL_SCANCODE_F4;
    }
    std::vector<SDL_Scancode> seen;
};

int earlier_filter_calls = 0;
int earlier_filter(void*, SDL_Event* event) {
    earlier_filter_calls += event->type == SDL_KEYDOWN;
    return 1;
}

void push_key(SDL_Scancode code) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = code;
    event.key.keysym.sym = SDL_GetKeyFromScancode(code);
    SDL_PushEvent(&event);
}

std::vector<SDL_Scancode> queued_keys() {
    std::vector<SDL_Scancode> keys;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_KEYDOWN) {
            keys.push_back(event.key.keysym.scancode);
        }
    }
    return keys;
}

TEST(DebugKeys, AKeyTheRendererActedOnNeverReachesTheQueue) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_SetEventFilter(earlier_filter, nullptr);
    {
        KeyListener listener;
        ApplicationWindow window;
        window.setup(nullptr, &listener);
        window.sdlCheckFilterInstallation();
        for (SDL_Scancode code :
             {SDL_SCANCODE_F1, SDL_SCANCODE_F2, SDL_SCANCODE_F3, SDL_SCANCODE_F4, SDL_SCANCODE_A}) {
            push_key(code);
        }
        EXPECT_EQ(queued_keys(),
                  (std::vector<SDL_Scancode>{SDL_SCANCODE_F1, SDL_SCANCODE_F2, SDL_SCANCODE_A}));
        EXPECT_EQ(listener.seen.size(), 5u);
        EXPECT_EQ(earlier_filter_calls, 3) << "the keys passed on still reach the earlier filter";
        window.removeListener();
    }
    SDL_EventFilter filter = nullptr;
    void* userdata = nullptr;
    ASSERT_TRUE(SDL_GetEventFilter(&filter, &userdata));
    EXPECT_EQ(filter, &earlier_filter) << "removing the listener puts the earlier filter back";
    push_key(SDL_SCANCODE_F3);
    EXPECT_EQ(queued_keys(), (std::vector<SDL_Scancode>{SDL_SCANCODE_F3}));
    SDL_SetEventFilter(nullptr, nullptr);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// SDL drops the queue when a filter is set: keys pressed just before the window's filter comes in stay
// queued, in their order, and the filter still sees them.
TEST(DebugKeys, InstallingTheFilterKeepsTheKeysAlreadyQueued) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    {
        KeyListener listener;
        ApplicationWindow window;
        window.setup(nullptr, &listener);
        for (SDL_Scancode code : {SDL_SCANCODE_DOWN, SDL_SCANCODE_F3, SDL_SCANCODE_RETURN}) {
            push_key(code);
        }
        window.sdlCheckFilterInstallation();
        push_key(SDL_SCANCODE_UP);
        EXPECT_EQ(queued_keys(),
                  (std::vector<SDL_Scancode>{SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, SDL_SCANCODE_UP}));
        EXPECT_EQ(listener.seen.size(), 4u);
        window.removeListener();
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

} // namespace
} // namespace RO64
