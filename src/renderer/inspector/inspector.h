// Room inspector/ owns the developer inspector, on top of what it inspects: its windows, picking, texts.
// It may include any other room of src/renderer but front/, above it.
//
// The inspector: Dear ImGui windows drawn over the presented frame, for developers (F1 with developer
// mode on). It owns the Dear ImGui context, the rhi renderer of its draw data and the SDL glue.
//
// Three threads use it, always under the present queue's inspector mutex (the outer lock):
//   the event thread   `capturesEvent` writes the input into Dear ImGui's io and says whether the event is
//                      the inspector's; the input host's query (`wantsKeyboard`/`wantsMouse`) answers from
//                      the same flags;
//   the state hub's    `newFrame` ... window building ... `endFrame` (`frameMutex` held in between);
//   thread
//   the present thread `draw` records the last finished frame into the swap chain's pass.
// Nothing here calls SDL: the display size comes from the swap chain, time from the steady clock, and
// clipboard text waits in `takeClipboardText` for the event thread.
//
// Dear ImGui 1.86 reads button and key state only once per frame, so a press and release that arrive
// between two frames would be lost: a release then waits until a frame has seen the press.
//
// `graphicsAPI` 1 (Vulkan) draws; any other value builds frames and draws nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <SDL2/SDL_events.h>

#include "renderer/present/present_overlay.h"
#include "rhi/render_interface.h"

struct ImGuiContext;

namespace RO64 {

class ImGuiRhiRenderer;

class Inspector final : public PresentOverlay {
public:
    static constexpr int32_t kVulkan = 1;
    static constexpr int32_t kNoRenderer = 3;

    Inspector(rhi::RenderInterface* renderInterface, rhi::RenderDevice* device,
              rhi::RenderFormat targetFormat, int32_t graphicsAPI);
    ~Inspector() override;
    Inspector(const Inspector&) = delete;
    Inspector& operator=(const Inspector&) = delete;

    // Dear ImGui keeps window places in this file.
    void setIniPath(const std::filesystem::path& path);
    int32_t graphicsAPI() const { return graphicsAPI_; }

    // Starts a frame of a display `width` x `height` and locks `frameMutex` until `endFrame`.
    void newFrame(uint32_t width, uint32_t height);
    void endFrame();
    // Records the last finished frame into `list`, which has `framebuffer` bound; nothing before the first.
    void draw(rhi::RenderCommandList* list, const rhi::RenderFramebuffer* framebuffer) override;
    uint32_t lastDrawCount() const;

    // Event thread. True when the event is the inspector's (the mouse over its windows, the keyboard in
    // its text fields); motion and button releases reach the inspector in every case.
    bool capturesEvent(const SDL_Event& event);
    bool wantsKeyboard() const { return wantsKeyboard_; }
    bool wantsMouse() const { return wantsMouse_; }
    // The pointer shape (an ImGuiMouseCursor) the last frame asked for while the mouse was over its
    // windows; -1 elsewhere, where the game's and the menus' pointer stays.
    int32_t pointerShape() const { return pointerShape_; }
    // Text the inspector asked to be copied, once; and the system's clipboard text for its pastes. The
    // event thread hands both over, so nothing here calls SDL.
    std::string takeClipboardText();
    void setClipboardText(std::string text) { clipboard_ = std::move(text); }

    ImGuiContext* context() const { return context_; }
    // Makes this inspector's context current on the calling thread's side of the lock.
    void makeCurrent() const;

private:
    int32_t graphicsAPI_;
    ImGuiContext* context_ = nullptr;
    std::unique_ptr<ImGuiRhiRenderer> renderer_;
    std::string iniPath_;
    std::mutex frameMutex_;
    bool frameDone_ = false;
    std::chrono::steady_clock::time_point lastFrame_;
    bool wantsKeyboard_ = false;
    bool wantsMouse_ = false;
    int32_t pointerShape_ = -1;
    // Presses no frame has seen yet, and releases waiting for them.
    bool mousePressUnseen_[5] = {};
    bool mouseReleaseWaiting_[5] = {};
    bool keyPressUnseen_[512] = {};
    bool keyReleaseWaiting_[512] = {};
    std::string clipboard_;
    std::string clipboardOut_;
};

} // namespace RO64
