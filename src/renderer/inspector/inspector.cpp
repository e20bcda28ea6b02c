/*
 * Runs an ImGui context from SDL events and hands its finished frames to the rhi renderer.
 * `capturesEvent` writes input into ImGui's IO state, `newFrame` opens a frame and takes the frame
 * lock, and `endFrame` builds the draw data, publishes what ImGui wants to capture and releases
 * the lock. `draw` then records the latest finished frame under the same lock. Each `newFrame`
 * therefore needs its `endFrame`, on the same thread, with the windows built in between.
 */
#include "renderer/inspector/inspector.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <iterator>
#include <utility>

#include <imgui.h>

#include "renderer/inspector/imgui_rhi_renderer.h"
#include "renderer/inspector/immediate_draw_context.h"

namespace RO64 {
namespace {

int mouseButtonIndex(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    case SDL_BUTTON_X1:
        return 3;
    case SDL_BUTTON_X2:
        return 4;
    default:
        // Tells the caller to ignore the button, as the result is used as an index into five-entry
        // arrays.
        return -1;
    }
}

void mapKeys(ImGuiIO& io) {
    const std::pair<ImGuiKey, SDL_Scancode> keys[] = {
        {ImGuiKey_Tab, SDL_SCANCODE_TAB},
        {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
        {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT},
        {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
        {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},
        {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
        {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN},
        {ImGuiKey_Home, SDL_SCANCODE_HOME},
        {ImGuiKey_End, SDL_SCANCODE_END},
        {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
        {ImGuiKey_Delete, SDL_SCANCODE_DELETE},
        {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
        {ImGuiKey_Space, SDL_SCANCODE_SPACE},
        {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
        {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},
        {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
        {ImGuiKey_A, SDL_SCANCODE_A},
        {ImGuiKey_C, SDL_SCANCODE_C},
        {ImGuiKey_V, SDL_SCANCODE_V},
        {ImGuiKey_X, SDL_SCANCODE_X},
        {ImGuiKey_Y, SDL_SCANCODE_Y},
        {ImGuiKey_Z, SDL_SCANCODE_Z},
    };
    for (const auto& [key, code] : keys) {
        // ImGui looks up its named keys in `KeysDown` through this map. The values are SDL
        // scancodes because `capturesEvent` indexes `KeysDown` by scancode.
        io.KeyMap[key] = code;
    }
}

} // namespace

Inspector::Inspector(rhi::RenderInterface* renderInterface, rhi::RenderDevice* device,
                     rhi::RenderFormat targetFormat, int32_t graphicsAPI)
    : graphicsAPI_(graphicsAPI), lastFrame_(std::chrono::steady_clock::now()) {
    IMGUI_CHECKVERSION();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGui::StyleColorsDark();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr; // until `setIniPath`
    io.BackendPlatformName = "velto SDL glue";
    io.BackendRendererName = "velto rhi";
    // Tells ImGui it may use a vertex offset per command, which lets one draw list pass 65,536
    // vertices despite 16-bit indices. `ImGuiRhiRenderer::record` keeps that promise by adding
    // `VtxOffset` to each draw.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    // ImGui keeps this address for the clipboard callbacks, so the object must stay where it is
    // while the context lives.
    io.ClipboardUserData = this;
    // Copied text is only stored here; the owner collects it with `takeClipboardText`.
    io.SetClipboardTextFn = [](void* user, const char* text) {
        static_cast<Inspector*>(user)->clipboardOut_ = text != nullptr ? text : "";
    };
    io.GetClipboardTextFn = [](void* user) { return static_cast<Inspector*>(user)->clipboard_.c_str(); };
    mapKeys(io);
    if (graphicsAPI_ == kVulkan && renderInterface != nullptr && device != nullptr) {
        renderer_ = std::make_unique<ImGuiRhiRenderer>(renderInterface, device, targetFormat, *io.Fonts);
    } else {
        // Frames are still built; the atlas only has to exist for them.
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
}

Inspector::~Inspector() {
    // Waits for a frame being built or drawn on another thread before anything is torn down.
    std::lock_guard lock(frameMutex_);
    renderer_.reset();
    ImGui::SetCurrentContext(context_);
    if (!iniPath_.empty()) {
        // The window settings live in the context, so they are written before it is destroyed.
        ImGui::SaveIniSettingsToDisk(iniPath_.c_str());
    }
    ImGui::DestroyContext(context_);
}

void Inspector::makeCurrent() const {
    ImGui::SetCurrentContext(context_);
}

void Inspector::setIniPath(const std::filesystem::path& path) {
    makeCurrent();
    iniPath_ = path.string();
    // ImGui keeps the pointer and not a copy, so it must be set again whenever `iniPath_` changes.
    // An empty path turns the settings file off.
    ImGui::GetIO().IniFilename = iniPath_.empty() ? nullptr : iniPath_.c_str();
}

void Inspector::newFrame(uint32_t width, uint32_t height) {
    // Stays locked until `endFrame`, so `draw` can't read ImGui's state while windows are being
    // built.
    frameMutex_.lock();
    makeCurrent();
    ImGuiIO& io = ImGui::GetIO();
    // At least 1 by 1, even for a minimised window, because the renderer divides by the display
    // size.
    io.DisplaySize = ImVec2(float(std::max(width, 1u)), float(std::max(height, 1u)));
    const auto now = std::chrono::steady_clock::now();
    const float seconds = std::chrono::duration<float>(now - lastFrame_).count();
    // ImGui requires a positive time step after its first frame; two calls within one clock tick
    // get a millisecond instead of 0.
    io.DeltaTime = seconds > 0.0f ? seconds : 1.0f / 1000.0f;
    lastFrame_ = now;
    ImGui::NewFrame();
    ImmediateDrawContext::current().newFrame();
    // This frame sees every press so far; a release that came with its press waits until the frame is
    // built (widgets such as sliders read the button's state while they are built).
    std::fill(std::begin(mousePressUnseen_), std::end(mousePressUnseen_), false);
    std::fill(std::begin(keyPressUnseen_), std::end(keyPressUnseen_), false);
}

void Inspector::endFrame() {
    ImGui::Render();
    ImmediateDrawContext::current().endFrame();
    ImGuiIO& io = ImGui::GetIO();
    // Releases that waited for this frame apply from the next one.
    for (int b = 0; b < 5; b++) {
        // A click that starts and ends between two frames is traced like this: the press sets
        // `MouseDown`, the release is parked, the next frame sees the button down, and this line
        // lifts it so that the frame after sees the release.
        if (std::exchange(mouseReleaseWaiting_[b], false)) {
            io.MouseDown[b] = false;
        }
    }
    for (int k = 0; k < 512; k++) {
        if (std::exchange(keyReleaseWaiting_[k], false)) {
            io.KeysDown[k] = false;
        }
    }
    // Copied out for `capturesEvent`, whose answers therefore reflect the last finished frame and
    // not the one being built.
    wantsKeyboard_ = io.WantCaptureKeyboard;
    wantsMouse_ = io.WantCaptureMouse;
    // -1 means that ImGui isn't using the pointer, so it has no shape to ask for.
    pointerShape_ = io.WantCaptureMouse ? int32_t(ImGui::GetMouseCursor()) : -1;
    frameDone_ = true;
    frameMutex_.unlock();
}

void Inspector::draw(rhi::RenderCommandList* list, const rhi::RenderFramebuffer* framebuffer) {
    std::lock_guard lock(frameMutex_);
    // Nothing is recorded before the first `endFrame`, or without a renderer, as on any API other
    // than Vulkan.
    if (!frameDone_ || renderer_ == nullptr || framebuffer == nullptr) {
        return;
    }
    makeCurrent();
    // ImGui keeps the draw data until its next NewFrame, so the same frame can be recorded more
    // than once. The framebuffer's own size is passed because it may differ from the display size.
    renderer_->record(list, ImGui::GetDrawData(), framebuffer->getWidth(), framebuffer->getHeight());
}

uint32_t Inspector::lastDrawCount() const {
    return renderer_ != nullptr ? renderer_->lastDrawCount() : 0;
}

std::string Inspector::takeClipboardText() {
    // Returns the text once and leaves an empty string, so an empty result means nothing new was
    // copied.
    return std::exchange(clipboardOut_, std::string());
}

bool Inspector::capturesEvent(const SDL_Event& event) {
    // Events are fed to ImGui whether or not it captures them; the return value only tells the
    // caller if the event should be kept from the rest of the program.
    makeCurrent();
    ImGuiIO& io = ImGui::GetIO();
    switch (event.type) {
    case SDL_MOUSEMOTION:
        io.MousePos = ImVec2(float(event.motion.x), float(event.motion.y));
        return wantsMouse_;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        io.MousePos = ImVec2(float(event.button.x), float(event.button.y));
        const int b = mouseButtonIndex(event.button.button);
        if (b >= 0) {
            if (event.type == SDL_MOUSEBUTTONDOWN) {
                io.MouseDown[b] = true;
                mousePressUnseen_[b] = true;
            } else if (mousePressUnseen_[b]) {
                // No frame has seen the press yet. Lifting the button now would lose the click, so
                // `endFrame` does it later.
                mouseReleaseWaiting_[b] = true;
            } else {
                io.MouseDown[b] = false;
            }
        }
        return wantsMouse_;
    }
    case SDL_MOUSEWHEEL:
        // Added up, since several wheel events can arrive between frames; ImGui zeroes the totals
        // when it ends a frame.
        io.MouseWheelH += float(event.wheel.x);
        io.MouseWheel += float(event.wheel.y);
        return wantsMouse_;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const int code = event.key.keysym.scancode;
        // `KeysDown` and the two key flag arrays have 512 entries, so other scancodes are left
        // out. The modifiers below are still updated for them.
        if (code >= 0 && code < 512) {
            if (event.type == SDL_KEYDOWN) {
                io.KeysDown[code] = true;
                keyPressUnseen_[code] = true;
            } else if (keyPressUnseen_[code]) {
                keyReleaseWaiting_[code] = true;
            } else {
                io.KeysDown[code] = false;
            }
        }
        const uint16_t mod = event.key.keysym.mod;
        io.KeyShift = (mod & KMOD_SHIFT) != 0;
        io.KeyCtrl = (mod & KMOD_CTRL) != 0;
        io.KeyAlt = (mod & KMOD_ALT) != 0;
        io.KeySuper = (mod & KMOD_GUI) != 0;
        return wantsKeyboard_;
    }
    case SDL_TEXTINPUT:
        io.AddInputCharactersUTF8(event.text.text);
        return wantsKeyboard_;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
            event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            io.AddFocusEvent(event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
        } else if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
            // ImGui's value for no mouse position, so nothing stays hovered after the pointer
            // leaves the window.
            io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        }
        // Window events are never claimed, so the rest of the program can react to focus changes
        // too.
        return false;
    default:
        return false;
    }
}

} // namespace RO64
