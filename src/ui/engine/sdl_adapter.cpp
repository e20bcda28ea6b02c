// SDL event conversion, cursors and clipboard.
#include "ui/engine/sdl_adapter.h"

namespace Rml::SDL {

Input::KeyIdentifier ConvertKey(SDL_Keycode key) {
    using namespace Input;
    // The range checks map by offset, which needs consecutive values on both sides: SDLK_c lies 2
    // after SDLK_a and becomes KI_A + 2.
    if (key >= SDLK_a && key <= SDLK_z)
        return KeyIdentifier(KI_A + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9)
        return KeyIdentifier(KI_0 + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return KeyIdentifier(KI_F1 + (key - SDLK_F1));
    // SDL's codes for F13 to F24 do not follow on from F12, so they need a range of their own.
    if (key >= SDLK_F13 && key <= SDLK_F24)
        return KeyIdentifier(KI_F13 + (key - SDLK_F13));
    // Keypad 0 comes after keypad 9 in SDL's numbering, so it cannot join this range and has its
    // own case in the switch.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return KeyIdentifier(KI_NUMPAD1 + (key - SDLK_KP_1));
    switch (key) {
    case SDLK_SPACE:
        return KI_SPACE;
    case SDLK_RETURN:
        return KI_RETURN;
    case SDLK_KP_ENTER:
        return KI_NUMPADENTER;
    case SDLK_ESCAPE:
        return KI_ESCAPE;
    case SDLK_BACKSPACE:
        return KI_BACK;
    case SDLK_TAB:
        return KI_TAB;
    case SDLK_DELETE:
        return KI_DELETE;
    case SDLK_INSERT:
        return KI_INSERT;
    case SDLK_HOME:
        return KI_HOME;
    case SDLK_END:
        return KI_END;
    case SDLK_PAGEUP:
        return KI_PRIOR;
    case SDLK_PAGEDOWN:
        return KI_NEXT;
    case SDLK_LEFT:
        return KI_LEFT;
    case SDLK_RIGHT:
        return KI_RIGHT;
    case SDLK_UP:
        return KI_UP;
    case SDLK_DOWN:
        return KI_DOWN;
    case SDLK_KP_0:
        return KI_NUMPAD0;
    case SDLK_SEMICOLON:
        return KI_OEM_1;
    case SDLK_EQUALS:
        return KI_OEM_PLUS;
    case SDLK_COMMA:
        return KI_OEM_COMMA;
    case SDLK_MINUS:
        return KI_OEM_MINUS;
    case SDLK_PERIOD:
        return KI_OEM_PERIOD;
    case SDLK_SLASH:
        return KI_OEM_2;
    case SDLK_BACKQUOTE:
        return KI_OEM_3;
    case SDLK_LEFTBRACKET:
        return KI_OEM_4;
    case SDLK_BACKSLASH:
        return KI_OEM_5;
    case SDLK_RIGHTBRACKET:
        return KI_OEM_6;
    case SDLK_QUOTE:
        return KI_OEM_7;
    case SDLK_LSHIFT:
        return KI_LSHIFT;
    case SDLK_RSHIFT:
        return KI_RSHIFT;
    case SDLK_LCTRL:
        return KI_LCONTROL;
    case SDLK_RCTRL:
        return KI_RCONTROL;
    case SDLK_LALT:
        return KI_LMENU;
    case SDLK_RALT:
        return KI_RMENU;
    // A key without a counterpart is still passed on by InputEventHandler, as KI_UNKNOWN.
    default:
        return KI_UNKNOWN;
    }
}

int ConvertMouseButton(int b) {
    switch (b) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    // All further buttons share index 3, so the context cannot tell the two side buttons apart.
    default:
        return 3;
    }
}

// SDL's CTRL, SHIFT, ALT and GUI masks each cover the left and the right key, so testing for a
// non-zero result accepts either. Left shift with caps lock on gives KM_SHIFT | KM_CAPSLOCK.
int ConvertModifiers(Uint16 m) {
    int r = 0;
    if (m & KMOD_CTRL)
        r |= Input::KM_CTRL;
    if (m & KMOD_SHIFT)
        r |= Input::KM_SHIFT;
    if (m & KMOD_ALT)
        r |= Input::KM_ALT;
    if (m & KMOD_GUI)
        r |= Input::KM_META;
    if (m & KMOD_CAPS)
        r |= Input::KM_CAPSLOCK;
    if (m & KMOD_NUM)
        r |= Input::KM_NUMLOCK;
    return r;
}

bool InputEventHandler(Context* context, const SDL_Event& ev) {
    // Mouse events are sent with the modifier state read now. Key events carry their own state
    // from the moment of the press, and the cases below use that instead.
    int mods = ConvertModifiers(SDL_GetModState());
    switch (ev.type) {
    case SDL_MOUSEMOTION:
        return context->ProcessMouseMove(ev.motion.x, ev.motion.y, mods);
    case SDL_MOUSEBUTTONDOWN:
        return context->ProcessMouseButtonDown(ConvertMouseButton(ev.button.button), mods);
    case SDL_MOUSEBUTTONUP:
        return context->ProcessMouseButtonUp(ConvertMouseButton(ev.button.button), mods);
    // SDL's wheel is positive away from the user; ours scrolls down for positive values.
    case SDL_MOUSEWHEEL:
        return context->ProcessMouseWheel(Vector2f(float(ev.wheel.x), float(-ev.wheel.y)), mods);
    case SDL_KEYDOWN:
        return context->ProcessKeyDown(ConvertKey(ev.key.keysym.sym), ConvertModifiers(ev.key.keysym.mod));
    case SDL_KEYUP:
        return context->ProcessKeyUp(ConvertKey(ev.key.keysym.sym), ConvertModifiers(ev.key.keysym.mod));
    case SDL_TEXTINPUT:
        return context->ProcessTextInput(ev.text.text);
    case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_LEAVE)
            return context->ProcessMouseLeave();
        // For this event data1 and data2 are the new width and height. The result stays true, so
        // the caller can react to the resize as well.
        if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            context->SetDimensions({ev.window.data1, ev.window.data2});
        return true;
    default:
        return true;
    }
}

// Entries can be null, because SetMouseCursor also stores names for which no cursor was created.
SystemInterface_SDL::~SystemInterface_SDL() {
    for (auto& [name, c] : cursors_)
        if (c)
            SDL_FreeCursor(c);
}

double SystemInterface_SDL::GetElapsedTime() {
    // SDL counts milliseconds, so 1500 ticks become 1.5 seconds.
    return double(SDL_GetTicks64()) / 1000.0;
}

void SystemInterface_SDL::SetMouseCursor(const String& name) {
    // Each name gets its system cursor once and reuses it afterwards. A name not listed below is
    // stored with the arrow, and "pointer" and "hand" hold separate cursor objects of the same
    // shape.
    auto it = cursors_.find(name);
    if (it == cursors_.end()) {
        SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
        if (name == "pointer" || name == "hand")
            id = SDL_SYSTEM_CURSOR_HAND;
        else if (name == "text")
            id = SDL_SYSTEM_CURSOR_IBEAM;
        else if (name == "move")
            id = SDL_SYSTEM_CURSOR_SIZEALL;
        else if (name == "wait")
            id = SDL_SYSTEM_CURSOR_WAIT;
        else if (name == "unavailable")
            id = SDL_SYSTEM_CURSOR_NO;
        // Cursors need the video subsystem. Without it a null is stored, and the check below then
        // leaves the current cursor alone.
        it = cursors_.emplace(name, SDL_WasInit(SDL_INIT_VIDEO) ? SDL_CreateSystemCursor(id) : nullptr).first;
    }
    if (it->second)
        SDL_SetCursor(it->second);
}

void SystemInterface_SDL::SetClipboardText(const String& text) {
    // SDL's clipboard belongs to the video subsystem, so without it both clipboard methods fall
    // back to the base class. They must make the same choice, or text set through one would not be
    // found by the other.
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_SetClipboardText(text.c_str());
    else
        SystemInterface::SetClipboardText(text);
}

void SystemInterface_SDL::GetClipboardText(String& text) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        SystemInterface::GetClipboardText(text);
        return;
    }
    char* raw = SDL_GetClipboardText();
    // SDL returns a buffer the caller must release with SDL_free, so the text is copied first. The
    // null check matters because a string cannot be built from a null pointer.
    text = raw ? raw : "";
    SDL_free(raw);
}

} // namespace Rml::SDL
