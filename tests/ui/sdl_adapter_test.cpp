// SDL events reach the context as engine input.
#include <cstring>

#include "ui/engine/sdl_adapter.h"
#include "ui_test_support.h"

namespace {

// Tests the SDL adapter from two sides: the conversion functions are called directly with SDL
// codes, and whole SDL_Event values go through InputEventHandler to see how a loaded document
// reacts. The routing test is one sequence over one document, so later events rely on what earlier
// ones left behind: the mouse position picks the box that the wheel scrolls, and the focus picks
// the field that text and keys reach.
TEST(SdlAdapter, KeyAndButtonConversion) {
    using namespace Rml::Input;
    struct Case {
        SDL_Keycode sdl;
        KeyIdentifier key;
    } cases[] = {
        {SDLK_a, KI_A},
        {SDLK_z, KI_Z},
        {SDLK_0, KI_0},
        {SDLK_RETURN, KI_RETURN},
        {SDLK_ESCAPE, KI_ESCAPE},
        {SDLK_TAB, KI_TAB},
        {SDLK_F1, KI_F1},
        {SDLK_F15, KI_F15},
        {SDLK_F17, KI_F17},
        {SDLK_LEFT, KI_LEFT},
        {SDLK_KP_ENTER, KI_NUMPADENTER},
        {SDLK_BACKSPACE, KI_BACK},
        {SDLK_KP_5, KI_NUMPAD5},
        {SDLK_CAPSLOCK, KI_UNKNOWN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Rml::SDL::ConvertKey(c.sdl), c.key) << SDL_GetKeyName(c.sdl);
    // SDL numbers left, middle and right 1, 2 and 3, but the engine wants 0, 2 and 1, so
    // subtracting one would swap the right and middle buttons.
    EXPECT_EQ(Rml::SDL::ConvertMouseButton(SDL_BUTTON_LEFT), 0);
    EXPECT_EQ(Rml::SDL::ConvertMouseButton(SDL_BUTTON_RIGHT), 1);
    EXPECT_EQ(Rml::SDL::ConvertMouseButton(SDL_BUTTON_MIDDLE), 2);
    EXPECT_EQ(Rml::SDL::ConvertModifiers(KMOD_LCTRL | KMOD_RSHIFT), KM_CTRL | KM_SHIFT);
}

class SdlRouting : public velto_ui_test::EngineTest {};

TEST_F(SdlRouting, MouseKeysTextAndLeave) {
    Rml::ElementDocument* doc = Load(
        "<style>div { display: block; } #s { width: 100px; height: 50px; overflow-y: auto; } #s div { "
        "height: 200px; }"
        " scrollbarvertical { width: 8px; } input { display: block; width: 100px; height: 20px; }</style>"
        "<div id='s'><div id='t'></div></div><input id='i' type='text'/>");
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 10;
    e.motion.y = 10;
    Rml::SDL::InputEventHandler(context, e);
    EXPECT_TRUE(doc->GetElementById("t")->IsPseudoClassSet("hover"));
    // SDL_Event is a union, so it is cleared before each reuse to keep fields of the last event
    // from being read as part of the next.
    e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = -1; // towards the user: scroll down
    // The handler returns false here, where the 200px child of the 50px box leaves the wheel
    // something to scroll.
    EXPECT_FALSE(Rml::SDL::InputEventHandler(context, e));
    EXPECT_GT(doc->GetElementById("s")->GetScrollTop(), 0);
    e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_LEAVE;
    Rml::SDL::InputEventHandler(context, e);
    EXPECT_FALSE(doc->GetElementById("t")->IsPseudoClassSet("hover"));

    doc->GetElementById("i")->Focus();
    e = {};
    e.type = SDL_TEXTINPUT;
    std::strcpy(e.text.text, "ok");
    Rml::SDL::InputEventHandler(context, e);
    e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_BACKSPACE;
    Rml::SDL::InputEventHandler(context, e);
    EXPECT_EQ(doc->GetElementById("i")->GetAttribute("value", std::string()), "o");
}

} // namespace
